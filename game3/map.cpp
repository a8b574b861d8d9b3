// The level: its floors of cells, the items placed on them, its skybox,
// gameplay script and editor state, and its property form (get, set and the
// property list a stored level is written and read by). The read of a whole
// level stream, with its property table, costs and cache, is in
// map_read.cpp, the indexes of stored paths in map_indexes.cpp, the far
// geometry in map_bundles.cpp.

#include "game3/map.h"

#include <vector>

#include "fileio/deserializer_file.h"
#include "fileio/serializer_file.h"
#include "os/file_access.h"

#include "game3/map_data.h"
#include "game3/map_read.h"
#include "os/memory.h"
#include "scene/main/scene_main_loop.h"
#include "types/error_macros.h"
#include "types/iapi/iapi_persist.h"

namespace Quillmere {

namespace {

// Binary search of a row for a column: true with the cell's index, else
// false with the index at which such a cell would be inserted.
bool search_row(const Cell *p_cells, int p_count, int p_col, int &r_index) {
	int lo = 0;
	int hi = p_count - 1;
	int mid = hi / 2;
	int last = 0;
	while (hi >= lo) {
		int k = p_cells[mid].col;
		if (k == p_col) {
			r_index = mid;
			return true;
		}
		if (p_col < k) {
			hi = mid - 1;
		} else {
			lo = mid + 1;
		}
		last = mid;
		mid = (lo + hi) / 2;
	}
	int at = (p_cells[last].col < p_col) ? last + 1 : last;
	r_index = at > p_count ? p_count : at;
	return false;
}

} // namespace

/* Row */

int Row::find(int p_col) const {
	DVectorRead<Cell> cells(*this);
	if (cells.size() <= 0) {
		return -1;
	}
	int index = 0;
	search_row(cells.ptr(), cells.size(), p_col, index);
	return index;
}

/* Floor */

Floor::Floor(int p_columns, int p_rows) :
		column_count(0), row_count(0), rows(nullptr) {
	ERR_FAIL_COND(p_columns <= 0, "p_columns<= 0");
	ERR_FAIL_COND(p_rows <= 0, "p_rows<= 0");
	ERR_FAIL_COND(p_columns > Map::MAX_COLUMNS, "p_columns > 0xFF");
	ERR_FAIL_COND(p_rows > Map::MAX_ROWS, "p_rows > 0xFF");
	rows = memnew_arr(Row, p_rows);
	if (!rows) {
		return;
	}
	column_count = p_columns;
	row_count = p_rows;
}

Floor::~Floor() {
	if (rows) {
		memdelete_arr(rows);
	}
}

Row *Floor::get_row(int p_row) {
	ERR_FAIL_INDEX_V(p_row, row_count, nullptr, "p_row", "row_count");
	return &rows[p_row];
}

Cell Floor::get_cell(int p_column, int p_row) const {
	ERR_FAIL_INDEX_V(p_column, column_count, Cell(), "p_column", "column_count");
	ERR_FAIL_INDEX_V(p_row, row_count, Cell(), "p_row", "row_count");
	DVectorRead<Cell> cells(rows[p_row]);
	Cell found;
	int index = 0;
	if (cells.size() > 0 && search_row(cells.ptr(), cells.size(), p_column, index)) {
		found = cells.ptr()[index];
	}
	return found;
}

void Floor::set_cell(int p_column, int p_row, const Cell *p_cell) {
	ERR_FAIL_INDEX(p_column, column_count, "p_column", "column_count");
	ERR_FAIL_INDEX(p_row, row_count, "p_row", "row_count");
	Row &row = rows[p_row];
	int count = row.size();
	int index = 0;
	bool found = false;
	if (count > 0) {
		DVectorRead<Cell> cells(row);
		found = cells.size() > 0 && search_row(cells.ptr(), cells.size(), p_column, index);
	}

	if (p_cell && !p_cell->is_empty()) {
		Cell cell = *p_cell;
		cell.col = (uint8_t)p_column;
		if (found) {
			row.set(index, cell);
			return;
		}
		if (row.resize(count + 1) != OK) {
			return;
		}
		DVectorWrite<Cell> cells(row);
		if (!cells.ptr()) {
			return;
		}
		for (int i = count; i > index; i--) {
			cells.ptr()[i] = cells.ptr()[i - 1];
		}
		cells.ptr()[index] = cell;
		return;
	}

	if (found) {
		// Removing the last cell gives up the row's storage.
		row.remove(index);
	}
}

bool Floor::is_empty() const {
	for (int i = 0; i < row_count; i++) {
		if (rows[i].size() > 0) {
			return false;
		}
	}
	return true;
}

/* Map::Edit */

Map::Edit::Edit() :
		edit_mode(false),
		current_floor(-1),
		current_row(-1),
		current_col(-1),
		active_level(0),
		floors_below_count(30),
		floors_above_count(30),
		cursor_width(0),
		cursor_height(0),
		grid_color(0, 0, 0, 255),
		cursor_color(0, 0, 0, 255),
		selection_color(0, 0, 0, 255),
		selection_floor(-1),
		selection_start_col(-1),
		selection_start_row(-1),
		selection_end_col(-1),
		selection_end_row(-1),
		grid_visible(true),
		path_visible(true),
		total_used_points(0) {}

/* Map */

Map::Map(float p_floor_height, float p_cell_size, int p_floors, int p_columns, int p_rows) :
		floor_count(0),
		floors(nullptr),
		floor_height(p_floor_height),
		cell_size(p_cell_size),
		// Play-mode sizes until bundles are first generated: the bundle index
		// of every set_cell divides by them.
		bundle_size_cr(BUNDLE_SIZE_CR_PLAY_MODE),
		bundle_size_floor(BUNDLE_SIZE_FLOOR_PLAY_MODE),
		id(-1),
		next_level_id(0),
		map_data(MapData::get_singleton()),
		lookups(nullptr) {
	ERR_FAIL_COND(p_floors < 1 || p_floors > MAX_FLOORS, "p_floors <1 || p_floors>0xFF");
	set_map_size(p_floors, p_columns, p_rows);
}

Map::~Map() {
	delete_floors();
}

bool Map::is_type(String p_type) const {
	return p_type == "Quillmere::Map" || p_type == "IAPI" || IAPI::is_type(p_type);
}

Floor *Map::get_floor(int p_floor) {
	ERR_FAIL_INDEX_V(p_floor, floor_count, nullptr, "p_floor", "floor_count");
	return floors[p_floor];
}

int Map::get_column_count() const {
	ERR_FAIL_COND_V(floor_count <= 0, 0, "floor_count<=0", "0");
	return floors[0]->get_column_count();
}

int Map::get_row_count() const {
	ERR_FAIL_COND_V(floor_count <= 0, 0, "floor_count<=0", "0");
	return floors[0]->get_row_count();
}

Cell Map::get_cell(int p_floor, int p_column, int p_row) {
	ERR_FAIL_INDEX_V(p_floor, floor_count, Cell(), "p_floor", "floor_count");
	return floors[p_floor]->get_cell(p_column, p_row);
}

Cell Map::get_cell_or_empty(int p_floor, int p_column, int p_row) const {
	if (p_floor < 0 || p_floor >= floor_count) {
		return Cell();
	}
	if (p_column < 0 || p_column >= floors[0]->get_column_count() || p_row < 0 || p_row >= floors[0]->get_row_count()) {
		return Cell();
	}
	return floors[p_floor]->get_cell(p_column, p_row);
}

int Map::get_stored_cell_count() const {
	int count = 0;
	for (int f = 0; f < floor_count; f++) {
		Floor *floor = floors[f];
		for (int r = 0; r < floor->get_row_count(); r++) {
			count += floor->get_row(r)->size();
		}
	}
	return count;
}

int Map::get_highest_stored_theme() const {
	int highest = -1;
	for_each_stored_cell([&](int, int, const Cell &p_cell) {
		if (p_cell.floor_theme > highest) {
			highest = p_cell.floor_theme;
		}
	});
	return highest;
}

void Map::set_cell(int p_floor, int p_column, int p_row, const Cell *p_cell) {
	ERR_FAIL_INDEX(p_floor, floor_count, "p_floor", "floor_count");
	Floor *floor = floors[p_floor];
	floor->set_cell(p_column, p_row, p_cell);
	if (p_column >= 0 && p_column < floor->get_column_count() && p_row >= 0 && p_row < floor->get_row_count()) {
		mark_bundles_around(p_floor, p_column, p_row);
	}
}

void Map::delete_floors() {
	if (floors) {
		for (int i = 0; i < floor_count; i++) {
			memdelete(floors[i]);
		}
		memdelete_arr(floors);
	}
	floors = nullptr;
	floor_count = 0;
}

void Map::set_map_size(int p_floors, int p_columns, int p_rows) {
	// More floors cannot be addressed by the item key.
	ERR_FAIL_COND(p_floors < 0 || p_floors > MAX_FLOORS, "p_floors < 0 || p_floors > 0xFF");
	delete_floors();
	if (p_floors > 0) {
		floors = memnew_arr(Floor *, p_floors);
		if (floors) {
			for (int i = 0; i < p_floors; i++) {
				floors[i] = memnew(Floor(p_columns, p_rows));
			}
			floor_count = p_floors;
		}
	}
	bundles.clear();
}

void Map::clear() {
	set_script(String());
	for (int f = 0; f < floor_count; f++) {
		Floor *floor = floors[f];
		for (int r = 0; r < floor->get_row_count(); r++) {
			floor->get_row(r)->clear();
		}
	}
	item_map.clear();
	// Every child of the item parent goes, item of this level or not.
	// Without an item parent the reference reports, as add_item's does, and
	// the rest is emptied all the same.
	Node *parent = item_parent.ptr();
	if (parent) {
		for (int i = parent->get_child_count() - 1; i >= 0; i--) {
			IRef<Node> child = parent->get_child_by_index(i);
			parent->remove_child(child);
			if (!child.is_null()) {
				child->set("script", Variant());
			}
		}
	}
	id = -1;
	edit.total_used_points = 0;
	name = String();
	description = String();
	song = String();
	bundles.clear();
}

void Map::release_content() {
	clear();
	delete_floors();
	set_skybox(IRef<SceneNode>());
	indexes = Indexes();
	bundle_material = IRef<Material>();
	edit = Edit();
}

void Map::release() {
	release_content();
	item_parent = IRef<Node>();
}

Error Map::refuse_read(Error p_error, const String &p_why, bool p_applied) {
	read_refusal = p_why;
	String text = "Level refused: " + p_why + "; nothing of it is kept.";
	ERR_PRINT(text.utf8().get_data());
	if (p_applied) {
		release_content();
	}
	return p_error;
}

ItemMapPosition Map::item_pos(int p_floor, int p_col, int p_row) {
	return (ItemMapPosition)(p_floor & 0xFF) | ((ItemMapPosition)(p_col & 0xFF) << 8) | ((ItemMapPosition)(p_row & 0xFF) << 16);
}

void Map::get_location(unsigned int p_key, int &r_floor, int &r_col, int &r_row) {
	r_floor = (int)(p_key & 0xFF);
	r_col = (int)((p_key >> 8) & 0xFF);
	r_row = (int)((p_key >> 16) & 0xFF);
}

Matrix4 Map::get_position_for_item(int p_floor, int p_col, int p_row, CellOrientation p_orientation) const {
	Matrix4 m;
	m.set_translation(Vector3(((float)p_col + 0.5f) * cell_size, (float)p_floor * floor_height, ((float)p_row + 0.5f) * cell_size));
	float angle = (float)((double)p_orientation * 3.14159265358979323846 / 2.0);
	m.rotate_y(angle);
	return m;
}

void Map::find_item_type(int p_id, int &r_floor, int &r_col, int &r_row) const {
	r_floor = -1;
	r_col = -1;
	r_row = -1;
	ERR_FAIL_COND(p_id == -1, "p_id == -1");
	for (ItemMap::const_iterator it = item_map.begin(); it != item_map.end(); ++it) {
		const IRef<MapItemScene> &node = it->second.node;
		if (!node.is_null() && node->get_ID() == p_id) {
			get_location(it->first, r_floor, r_col, r_row);
			return;
		}
	}
}

/* items */

void Map::add_item(int p_floor, int p_col, int p_row, Item &p_item, const Variant &p_param_names, const Variant &p_param_values) {
	ItemMapPosition key = item_pos(p_floor, p_col, p_row);
	if (item_map.count(key)) {
		remove_item(p_floor, p_col, p_row);
	}
	ERR_FAIL_COND(p_item.node.is_null(), "!p_item.node");

	// Without an item parent the reference reports and nothing is attached;
	// a scene that already has a parent is refused by the node.
	Node *parent = item_parent.ptr();
	if (parent) {
		parent->add_child(IRef<Node>(p_item.node));
	}
	p_item.node->set_map(IRef<Map>(this));

	Item &entry = item_map[key];
	entry.orientation = p_item.orientation;
	entry.node = p_item.node;
	entry.content_pack = p_item.content_pack;
	entry.points = p_item.points;

	p_item.node->set_local_matrix(get_position_for_item(p_floor, p_col, p_row, (CellOrientation)p_item.orientation));
	p_item.node->set_position(p_floor, p_col, p_row, p_item.orientation);

	// Counted before the parameters are checked: the item is placed either
	// way, and removing it takes its points off again.
	edit.total_used_points += p_item.points;

	Variant::Type names_type = p_param_names.get_type();
	if (names_type != Variant::STRING_ARRAY && names_type != Variant::VARIANT_ARRAY) {
		return;
	}
	ERR_FAIL_COND(p_param_values.get_type() != Variant::VARIANT_ARRAY, "p_param_values.get_type() != Variant::VARIANT_ARRAY");
	ERR_FAIL_COND(p_param_values.size() != p_param_names.size(), "p_param_values.size() != p_param_names.size()");
	int count = p_param_names.size();
	for (int i = 0; i < count; i++) {
		p_item.node->set(p_param_names.array_get(i).get_string(), p_param_values.array_get(i));
	}
}

void Map::remove_item(int p_floor, int p_col, int p_row) {
	ItemMap::iterator it = item_map.find(item_pos(p_floor, p_col, p_row));
	if (it == item_map.end()) {
		return;
	}
	edit.total_used_points -= it->second.points;
	IRef<MapItemScene> node = it->second.node;
	if (!node.is_null()) {
		node->set("script", Variant(String()));
		IRef<Node> parent = node->get_parent();
		if (!parent.is_null()) {
			parent->remove_child(IRef<Node>(node));
		}
	}
	item_map.erase(it);
}

bool Map::has_item(int p_floor, int p_col, int p_row) const {
	return item_map.count(item_pos(p_floor, p_col, p_row)) > 0;
}

Item Map::get_item(int p_floor, int p_col, int p_row) const {
	ItemMap::const_iterator it = item_map.find(item_pos(p_floor, p_col, p_row));
	return it == item_map.end() ? Item() : it->second;
}

Vector3 Map::find_item_pos(int p_id) const {
	int floor, col, row;
	find_item_type(p_id, floor, col, row);
	if (floor == -1) {
		return Vector3();
	}
	ItemMap::const_iterator it = item_map.find(item_pos(floor, col, row));
	if (it == item_map.end() || it->second.node.is_null()) {
		return Vector3();
	}
	return it->second.node->get_global_matrix().get_translation();
}

void Map::notify_items() {
	if (item_parent.is_null()) {
		return;
	}
	// A copy: a handler may place or remove items.
	ItemMap items = item_map;
	for (ItemMap::iterator it = items.begin(); it != items.end(); ++it) {
		if (!it->second.node.is_null()) {
			it->second.node->call("edit_mode_changed", List<Variant>());
		}
	}
}

/* skybox */

void Map::set_skybox(IRef<SceneNode> p_skybox) {
	if (!skybox.is_null()) {
		IRef<Node> parent = skybox->get_parent();
		if (!parent.is_null()) {
			parent->remove_child(IRef<Node>(skybox));
		}
	}
	skybox = p_skybox;
	if (skybox.is_null()) {
		return;
	}
	SceneMainLoop *loop = SceneMainLoop::get_singleton();
	IRef<SceneNode> tree = loop ? loop->get_scene_tree() : IRef<SceneNode>();
	// Without a scene tree the skybox is kept and attached nowhere.
	ERR_FAIL_COND(tree.is_null(), "tree.is_null()");
	tree->add_child(IRef<Node>(skybox));
}

int Map::get_bundle_idx(int p_floor, int p_row, int p_col) const {
	int columns = floor_count > 0 ? floors[0]->get_column_count() : 0;
	int rows = floor_count > 0 ? floors[0]->get_row_count() : 0;
	int bundle_cols = columns / bundle_size_cr + 1;
	int bundle_rows = rows / bundle_size_cr + 1;
	const int64_t layer = (int64_t)bundle_rows * bundle_cols;
	return held_to_int((int64_t)(p_floor / bundle_size_floor) * layer + (int64_t)(p_row / bundle_size_cr) * bundle_cols + p_col / bundle_size_cr);
}

/* gameplay script */

void Map::set_script(String p_name) {
	String path;
	ERR_FAIL_COND(!resolve_gameplay_script(p_name, path), "!resolve_gameplay_script(p_name, path)");
	if (!script_api.is_null()) {
		script_api->call("unload", List<Variant>());
	}
	script = IRef<Script>();
	script_api = IRef<ScriptInstance>();
	gameplay_script = String();
	if (path.length() == 0) {
		return;
	}
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	if (persist) {
		script = persist->instance_type("ScriptLua", Table<String, Variant>());
	}
	ERR_FAIL_COND(script.is_null(), "!script");
	ERR_FAIL_COND(script->load(path) != OK, "script->load(p_script) != OK");
	script_api = script->instance(IRef<IAPI>(this));
	ERR_FAIL_COND(script_api.is_null(), "!script_api");
	script_api->construct();
	gameplay_script = p_name;
}

IRef<IAPI> Map::get_game_iapi() const {
	return script_api;
}

/* editor record */

void Map::set_edit_mode(bool p_mode) {
	if (p_mode != edit.edit_mode) {
		// Bundle sizes depend on the mode.
		bundles.clear();
	}
	edit.edit_mode = p_mode;
	notify_items();
}

void Map::edit_set_current_cell(int p_floor, int p_col, int p_row, int p_cursor_width, int p_cursor_height) {
	edit.current_floor = p_floor;
	edit.current_col = p_col;
	edit.current_row = p_row;
	edit.cursor_width = p_cursor_width;
	edit.cursor_height = p_cursor_height;
}

void Map::edit_set_selection(int p_floor, int p_start_col, int p_start_row, int p_end_col, int p_end_row) {
	edit.selection_floor = p_floor;
	edit.selection_start_col = p_start_col;
	edit.selection_start_row = p_start_row;
	edit.selection_end_col = p_end_col;
	edit.selection_end_row = p_end_row;
}

void Map::edit_set_active_level(int p_level) {
	edit.active_level = p_level;
	notify_items();
}

void Map::edit_set_floors_visible(int p_below, int p_above) {
	edit.floors_below_count = p_below;
	edit.floors_above_count = p_above;
	notify_items();
}

void Map::edit_set_floor_materials(IRef<Material> p_below, IRef<Material> p_above) {
	edit.material_floor_below = p_below;
	edit.material_floor_above = p_above;
}

/* property form */

namespace {

// An array made with the elements given; NIL when there are none, which
// is how a level holds an empty index. The variant refuses (and reports) an
// array of no elements, so an empty list is never handed to it: a level
// without items or packs is written and read without a report.
Variant string_array(const std::vector<String> &p_items) {
	if (p_items.empty()) {
		return Variant();
	}
	Variant v(Variant::STRING_ARRAY, (int)p_items.size());
	for (size_t i = 0; i < p_items.size(); i++) {
		v.array_set_string((int)i, p_items[i]);
	}
	return v;
}

Variant int_array(const std::vector<int> &p_items) {
	if (p_items.empty()) {
		return Variant();
	}
	Variant v(Variant::INT_ARRAY, (int)p_items.size());
	for (size_t i = 0; i < p_items.size(); i++) {
		v.array_set_int((int)i, p_items[i]);
	}
	return v;
}

bool array_has_name(const Variant &p_names, const String &p_name) {
	int n = p_names.size();
	for (int i = 0; i < n; i++) {
		if (p_names.array_get(i).get_string() == p_name) {
			return true;
		}
	}
	return false;
}

} // namespace

void Map::save_grid_array(int p_floor, Variant &r_out) const {
	if (p_floor < 0 || p_floor >= floor_count) {
		return;
	}
	Floor *floor = floors[p_floor];
	// The floor-list position of each theme, looked up once per call.
	std::vector<int> theme_positions;
	const int UNKNOWN = -1, UNRESOLVED = -2;
	std::vector<int> out;
	for (int r = 0; r < floor->get_row_count(); r++) {
		Row *row = floor->get_row(r);
		int n = row->size();
		if (n == 0) {
			continue;
		}
		size_t head = out.size();
		out.push_back(r);
		out.push_back(0);
		int written = 0;
		DVectorRead<Cell> cells(*row);
		for (int i = 0; i < cells.size(); i++) {
			const Cell &cell = cells.ptr()[i];
			if (theme_positions.size() <= cell.floor_theme) {
				theme_positions.resize((size_t)cell.floor_theme + 1, UNKNOWN);
			}
			int &position = theme_positions[cell.floor_theme];
			if (position == UNKNOWN) {
				Cell probe;
				probe.floor_theme = cell.floor_theme;
				uint32_t word = pack_cell(probe);
				// pack_cell's answer for a theme without a place in the list.
				position = word == 0xFFFFFFFF ? UNRESOLVED : unpack_cell_word(word).theme_position;
			}
			// A cell whose theme has no scene path cannot be written: it
			// is left out, and the row's count counts what was written.
			if (position == UNRESOLVED) {
				ERR_REPORT_COND("floor_lookup.has(theme_path)");
				continue;
			}
			out.push_back((int)pack_cell_word(CellWord{ cell.col, position, cell.floor_flags, cell.floor_orientation }));
			written++;
		}
		if (written == 0) {
			out.resize(head);
		} else {
			out[head + 1] = written;
		}
	}
	if (out.empty()) {
		return;
	}
	DVector<int> words;
	if (words.resize((int)out.size()) != OK) {
		return;
	}
	{
		DVectorWrite<int> w(words);
		if (!w.ptr()) {
			return;
		}
		for (size_t i = 0; i < out.size(); i++) {
			w.ptr()[i] = out[i];
		}
	}
	r_out.set_int_array(words);
}

void Map::unpack_cell(Cell &r_cell, unsigned int p_word) {
	CellWord stored = unpack_cell_word(p_word);
	int p = stored.theme_position;
	ERR_FAIL_INDEX(p, indexes.floor_list.size(), "index", "floor_list.size()");
	FloorIndex entry = indexes.floor_list.get(p);
	ERR_FAIL_COND(entry.content_pack.is_null(), "!cp");
	ERR_FAIL_COND(!map_data, "!map_data");
	int base = map_data->get_pack_index(entry.content_pack);
	ERR_FAIL_COND(base == -1, "base == -1");
	List<Variant> args;
	args.push_back(Variant(entry.name));
	int index = entry.content_pack->call("get_floor_index", args).get_int();
	ERR_FAIL_COND(index < 0, "index < 0");
	int64_t theme = (int64_t)base + index;
	ERR_FAIL_INDEX(theme, map_data->get_floor_count(), "theme", "map_data->get_floor_count()");
	r_cell.col = (uint8_t)stored.col;
	r_cell.floor_theme = (uint16_t)theme;
	r_cell.floor_flags = (uint8_t)stored.flags;
	r_cell.floor_orientation = (uint8_t)stored.orientation;
}

void Map::load_grid_array(int p_floor, const Variant &p_value) {
	ERR_FAIL_COND(p_value.get_type() != Variant::INT_ARRAY, "p_value.get_type() != Variant::INT_ARRAY");
	ERR_FAIL_INDEX(p_floor, get_floor_count(), "floor_num", "get_floor_count()");
	Floor *floor = floors[p_floor];
	DVector<int> words = p_value.get_int_array();
	DVectorRead<int> guard(words);
	const int *w = guard.ptr();
	int64_t s = guard.size();
	int64_t c = 0;
	// Words of one theme position unpack alike: each position is looked up
	// once per level read, as long as the indexes stay. Positions past the
	// floor list all fail alike and share the last place.
	LookupScope scope(this);
	std::vector<uint32_t> &themes = lookups->themes;
	size_t listed = (size_t)indexes.floor_list.size();
	if (themes.size() != listed + 1) {
		themes.assign(listed + 1, THEME_NOT_LOOKED_UP);
	}
	while (c < s) {
		if (c + 2 > s) {
			ERR_FAIL_INDEX(c + 2, s + 1, "curr+2", "p_value.size()+1");
		}
		int row = w[c];
		int64_t n = w[c + 1];
		if (c + 2 + n < 0 || c + 2 + n > s) {
			ERR_FAIL_INDEX(c + 2 + n, s + 1, "curr + col_count", "p_value.size()+1");
		}
		for (int64_t i = 0; i < n; i++) {
			CellWord stored = unpack_cell_word((uint32_t)w[c + 2 + i]);
			// A pack's script answering a lookup may have changed the
			// indexes: the positions are then looked up afresh.
			if (themes.size() != listed + 1) {
				listed = (size_t)indexes.floor_list.size();
				themes.assign(listed + 1, THEME_NOT_LOOKED_UP);
			}
			size_t position = (size_t)stored.theme_position;
			size_t slot = position < listed ? position : listed;
			uint32_t theme = themes[slot];
			if (theme == THEME_NOT_LOOKED_UP) {
				// The position alone decides the theme.
				Cell probe;
				unpack_cell(probe, pack_cell_word(CellWord{ 0, stored.theme_position, 0, 0 }));
				theme = probe.floor_theme;
				if (themes.size() == listed + 1) {
					themes[slot] = theme;
				}
			}
			// A word that does not unpack was reported; its cell is skipped
			// rather than emptying column 0.
			if (theme == Cell::FLOOR_EMPTY) {
				continue;
			}
			Cell cell;
			cell.floor_theme = (uint16_t)theme;
			cell.col = (uint8_t)stored.col;
			cell.floor_flags = (uint8_t)stored.flags;
			cell.floor_orientation = (uint8_t)stored.orientation;
			floor->set_cell(cell.col, row, &cell);
		}
		c += 2 + (n > 0 ? n : 0);
	}
}

void Map::get_property_list(List<PropertyInfo> *p_list) const {
	const uint32_t usage = USAGE_GENERAL | USAGE_DATABASE | USAGE_EDITING;
	for (const LevelProperty &property : LEVEL_PROPERTIES) {
		if (property.id == PROPERTY_FLOOR) {
			// The floors that hold cells.
			for (int f = 0; f < floor_count; f++) {
				if (!floors[f]->is_empty()) {
					p_list->push_back(PropertyInfo(property.type, String(property.name) + String::num(f), usage));
				}
			}
		} else if (property.id == PROPERTY_ITEM) {
			// Each item, then its editable values.
			for (ItemMap::const_iterator it = item_map.begin(); it != item_map.end(); ++it) {
				String name = String(property.name) + String::num(it->first);
				p_list->push_back(PropertyInfo(property.type, name, usage));
				p_list->push_back(PropertyInfo(property.type, name + "/properties", usage));
			}
		} else {
			p_list->push_back(PropertyInfo(property.type, property.name, usage));
		}
	}
	if (!script_api.is_null()) {
		script_api->get_property_list(p_list);
	}
}

namespace {

// The parts of a stored "item/<key>[/<what>]" path: the item's key, whether
// the path names the item itself and whether it names its "properties".
struct StoredItemPath {
	ItemMapPosition key;
	bool whole;
	bool properties;
};

StoredItemPath parse_stored_item_path(const String &p_path) {
	String rest = p_path.substr(5, p_path.length() - 5);
	int slash = rest.find("/");
	String key_text = slash >= 0 ? rest.substr(0, slash) : rest;
	StoredItemPath out;
	out.key = (ItemMapPosition)key_text.to_int();
	out.whole = slash < 0;
	out.properties = slash >= 0 && rest.substr(slash + 1, rest.length() - slash - 1) == "properties";
	return out;
}

} // namespace

Variant Map::get(String p_path) const {
	const LevelProperty *property = level_property(p_path);
	if (!property) {
		if (!script_api.is_null()) {
			return script_api->get(p_path);
		}
		return Variant();
	}
	switch (property->id) {
		case PROPERTY_SIZE: {
			int columns = get_column_count();
			int rows = get_row_count();
			return Variant(Vector3((float)columns, (float)floor_count, (float)rows));
		}
		case PROPERTY_CP_INDEX: {
			// Rebuilt here, so that what follows it in a write names what
			// the level holds now.
			Indexes &saver = saver_indexes();
			index_packs(saver);
			std::vector<String> names;
			for (int i = 0; i < saver.cp_list.size(); i++) {
				names.push_back(saver.cp_list.get(i).name);
			}
			return string_array(names);
		}
		case PROPERTY_FLOOR_CP_INDEX:
		case PROPERTY_ITEM_CP_INDEX: {
			bool floors_wanted = property->id == PROPERTY_FLOOR_CP_INDEX;
			const Indexes &saver = saver_indexes();
			int n = floors_wanted ? saver.floor_list.size() : saver.item_list.size();
			std::vector<int> positions;
			for (int i = 0; i < n; i++) {
				IRef<IAPI> pack = floors_wanted ? saver.floor_list.get(i).content_pack : saver.item_list.get(i).content_pack;
				const int *pos = find_text(saver.cp_lookup, stored_path(pack));
				positions.push_back(pos ? *pos : -1);
			}
			return int_array(positions);
		}
		case PROPERTY_FLOOR_NAME_INDEX:
		case PROPERTY_ITEM_NAME_INDEX: {
			bool floors_wanted = property->id == PROPERTY_FLOOR_NAME_INDEX;
			const Indexes &saver = saver_indexes();
			int n = floors_wanted ? saver.floor_list.size() : saver.item_list.size();
			std::vector<String> names;
			for (int i = 0; i < n; i++) {
				names.push_back(floors_wanted ? saver.floor_list.get(i).name : saver.item_list.get(i).name);
			}
			return string_array(names);
		}
		case PROPERTY_FLOOR: {
			int f = p_path.substr(6, p_path.length() - 6).to_int();
			ERR_FAIL_INDEX_V(f, floor_count, Variant(), "floor_num", "floor_count");
			Variant out;
			save_grid_array(f, out);
			return out;
		}
		case PROPERTY_ITEM: {
			StoredItemPath item_path = parse_stored_item_path(p_path);
			int f, c, r;
			get_location(item_path.key, f, c, r);
			ERR_FAIL_INDEX_V(f, floor_count, Variant(), "floor", "floor_count");
			ERR_FAIL_INDEX_V(c, get_column_count(), Variant(), "col", "get_column_count()");
			ERR_FAIL_INDEX_V(r, get_row_count(), Variant(), "row", "get_row_count()");
			ItemMap::const_iterator it = item_map.find(item_path.key);
			ERR_FAIL_COND_V(it == item_map.end(), Variant(), "it == item_map.end()", "Variant()");
			const Item &item = it->second;
			if (item_path.whole) {
				const int *pos = find_text(saver_indexes().item_lookup, stored_path(IRef<IAPI>(item.node)));
				Variant out(Variant::VARIANT_ARRAY, 2);
				out.array_set(0, Variant(pos ? *pos : -1));
				out.array_set(1, Variant(item.orientation));
				return out;
			}
			if (item.node.is_null()) {
				return Variant();
			}
			Variant names = item.node->get("editable_values");
			Variant::Type t = names.get_type();
			if ((t != Variant::STRING_ARRAY && t != Variant::VARIANT_ARRAY) || !item_path.properties) {
				return Variant();
			}
			int m = names.size();
			Variant out(Variant::VARIANT_ARRAY, m * 2);
			for (int i = 0; i < m; i++) {
				String name = names.array_get(i).get_string();
				out.array_set(i * 2, Variant(name));
				out.array_set(i * 2 + 1, item.node->get(name));
			}
			return out;
		}
		case PROPERTY_DESCRIPTION:
			return Variant(description);
		case PROPERTY_NAME:
			return Variant(name);
		case PROPERTY_SONG:
			return Variant(song);
		case PROPERTY_SKYBOX:
			// Without a skybox: the empty path, which loads as no change.
			return Variant(path_of(IRef<IAPI>(skybox)));
		case PROPERTY_GAMEPLAY_SCRIPT:
			return Variant(gameplay_script);
		case PROPERTY_COUNT:
			break;
	}
	return Variant();
}

// One "item/" entry of a stored level: "item/<key>" places the item,
// "item/<key>/properties" sets the editable values of the item placed there.
void Map::set_stored_item(const String &p_path, const Variant &p_value) {
	StoredItemPath item_path = parse_stored_item_path(p_path);
	int f, c, r;
	get_location(item_path.key, f, c, r);
	ERR_FAIL_INDEX(f, floor_count, "floor", "floor_count");
	ERR_FAIL_INDEX(c, get_column_count(), "col", "get_column_count()");
	ERR_FAIL_INDEX(r, get_row_count(), "row", "get_row_count()");
	if (item_path.whole) {
		// Two integers: the item-type position and the orientation.
		ERR_FAIL_COND(p_value.get_type() != Variant::VARIANT_ARRAY || p_value.size() < 2,
				"p_value.get_type() != Variant::VARIANT_ARRAY || p_value.size() < 2");
		int ilid = p_value.array_get(0).get_int();
		// add_item takes the orientation as a CellOrientation: a value
		// outside it is refused before anything is made.
		int orientation = p_value.array_get(1).get_int();
		ERR_FAIL_COND(orientation < 0 || orientation >= CELL_ORIENTATION_MAX, "orientation < 0 || orientation >= CELL_ORIENTATION_MAX");
		ItemIndex entry;
		if (ilid >= 0 && ilid < indexes.item_list.size()) {
			entry = indexes.item_list.get(ilid);
		} else {
			ERR_PRINT("Index ilid out of size (item_list.size()).");
		}
		ERR_FAIL_COND(entry.content_pack.is_null(), "!item_list[ilid].content_pack");
		List<Variant> args;
		args.push_back(Variant(entry.name));
		int item_index = entry.content_pack->call("get_item_index", args).get_int();
		ERR_FAIL_COND(item_index == -1, "item_index == -1");
		Item item;
		item.node = make_item_scene(stored_id(entry.name));
		item.orientation = orientation;
		item.content_pack = entry.content_pack;
		item.points = entry.content_pack->get(String("items/") + String::num(item_index) + "/points").get_int();
		add_item(f, c, r, item, Variant(), Variant());
		return;
	}
	ItemMap::iterator it = item_map.find(item_path.key);
	ERR_FAIL_COND(it == item_map.end(), "it == item_map.end()");
	if (!item_path.properties) {
		return;
	}
	IRef<MapItemScene> node = it->second.node;
	if (node.is_null()) {
		return;
	}
	// Only what the item declares editable may be set from a stored level.
	Variant editable = node->get("editable_values");
	int n = p_value.size();
	for (int i = 0; i + 1 < n; i += 2) {
		String name_i = p_value.array_get(i).get_string();
		if (!array_has_name(editable, name_i)) {
			ERR_REPORT_COND("!editable_values.has(name)");
			continue;
		}
		node->set(name_i, p_value.array_get(i + 1));
	}
}

void Map::set(String p_path, const Variant &p_value) {
	const LevelProperty *property = level_property(p_path);
	if (!property) {
		if (!script_api.is_null()) {
			script_api->set(p_path, p_value);
		}
		return;
	}
	switch (property->id) {
		case PROPERTY_SIZE: {
			Vector3 size = p_value.get_vector3();
			// Checked before converting: a stored level names 0 to 255 floors
			// of 1 to 255 columns and rows.
			bool valid = is_level_size(size);
			ERR_FAIL_COND(!valid, "!size_in_range");
			set_map_size((int)size.y, (int)size.x, (int)size.z);
			return;
		}
		case PROPERTY_CP_INDEX: {
			int n = p_value.size();
			ERR_FAIL_COND(n > MAX_INDEX_ENTRIES, "n > MAX_INDEX_ENTRIES");
			// A pack named again is the object loaded before; a pack the
			// catalogue holds (the same stored pack, in whichever object) is
			// registered no second time.
			LookupScope scope(this);
			// A list that cannot grow (reported) leaves the index as it was.
			ERR_FAIL_COND(indexes.cp_list.resize(n) != OK, "cp_list.resize(n) != OK");
			lookups->themes.clear();
			indexes.cp_lookup.clear();
			for (int i = 0; i < n; i++) {
				String path = p_value.array_get(i).get_string();
				int cpid = stored_id(path);
				ERR_FAIL_COND(cpid == -1, "cpid == -1");
				CPIndex ci;
				ci.name = path;
				ci.content_pack = load_stored(cpid);
				ERR_FAIL_COND(ci.content_pack.is_null(), "!ci.content_pack");
				MapData *registry = MapData::get_singleton();
				if (!registry || registry->get_pack_index(ci.content_pack) == -1) {
					ci.content_pack->call("load_map_data", List<Variant>());
				}
				indexes.cp_list.set(i, ci);
				indexes.cp_lookup[path] = i;
			}
			return;
		}
		case PROPERTY_FLOOR_CP_INDEX:
		case PROPERTY_ITEM_CP_INDEX: {
			bool floors_wanted = property->id == PROPERTY_FLOOR_CP_INDEX;
			int n = p_value.size();
			ERR_FAIL_COND(n > MAX_INDEX_ENTRIES, "n > MAX_INDEX_ENTRIES");
			if (lookups) {
				lookups->themes.clear();
			}
			// A list that cannot grow (reported) leaves the index as it was.
			if (floors_wanted) {
				ERR_FAIL_COND(indexes.floor_list.resize(n) != OK, "floor_list.resize(n) != OK");
				indexes.floor_lookup.clear();
			} else {
				ERR_FAIL_COND(indexes.item_list.resize(n) != OK, "item_list.resize(n) != OK");
				indexes.item_lookup.clear();
			}
			for (int i = 0; i < n; i++) {
				int c = p_value.array_get(i).get_int();
				ERR_FAIL_INDEX(c, indexes.cp_list.size(), "cpid", "cp_list.size()");
				IRef<IAPI> pack = indexes.cp_list.get(c).content_pack;
				if (floors_wanted) {
					FloorIndex e = indexes.floor_list.get(i);
					e.content_pack = pack;
					indexes.floor_list.set(i, e);
				} else {
					ItemIndex e = indexes.item_list.get(i);
					e.content_pack = pack;
					indexes.item_list.set(i, e);
				}
			}
			return;
		}
		case PROPERTY_FLOOR_NAME_INDEX:
		case PROPERTY_ITEM_NAME_INDEX: {
			bool floors_wanted = property->id == PROPERTY_FLOOR_NAME_INDEX;
			int n = floors_wanted ? indexes.floor_list.size() : indexes.item_list.size();
			int given = p_value.size();
			if (lookups) {
				lookups->themes.clear();
			}
			for (int i = 0; i < n && i < given; i++) {
				String name_i = p_value.array_get(i).get_string();
				if (floors_wanted) {
					FloorIndex e = indexes.floor_list.get(i);
					e.name = name_i;
					indexes.floor_list.set(i, e);
					indexes.floor_lookup[name_i] = i;
				} else {
					ItemIndex e = indexes.item_list.get(i);
					e.name = name_i;
					indexes.item_list.set(i, e);
					indexes.item_lookup[name_i] = i;
				}
			}
			return;
		}
		case PROPERTY_FLOOR: {
			if (p_value.get_type() == Variant::NIL) {
				return;
			}
			int f = p_path.substr(6, p_path.length() - 6).to_int();
			ERR_FAIL_INDEX(f, get_floor_count(), "floor_num", "get_floor_count()");
			load_grid_array(f, p_value);
			return;
		}
		case PROPERTY_ITEM:
			set_stored_item(p_path, p_value);
			return;
		case PROPERTY_DESCRIPTION:
			description = p_value.get_string();
			return;
		case PROPERTY_NAME:
			name = p_value.get_string();
			return;
		case PROPERTY_SONG:
			song = p_value.get_string();
			return;
		case PROPERTY_SKYBOX: {
			String path = p_value.get_string();
			if (path.length() == 0) {
				return;
			}
			int sbid = id_of(path);
			ERR_FAIL_COND(sbid == -1, "sbid == -1");
			IAPI_Persist *persist = IAPI_Persist::get_singleton();
			set_skybox(IRef<SceneNode>(persist->load(sbid)));
			return;
		}
		case PROPERTY_GAMEPLAY_SCRIPT:
			set_script(p_value.get_string());
			return;
		case PROPERTY_COUNT:
			break;
	}
}

IAPI::PropertyHint Map::get_property_hint(String p_path) const {
	if (!script_api.is_null()) {
		return script_api->get_property_hint(p_path);
	}
	return PropertyHint();
}

Variant Map::call(String p_method, const List<Variant> &p_args) {
	if (!script_api.is_null()) {
		return script_api->call(p_method, p_args);
	}
	return Variant();
}

void Map::get_method_list(List<MethodInfo> *p_list) const {
	if (!script_api.is_null()) {
		script_api->get_method_list(p_list);
	}
}

const std::vector<String> &Map::get_inline_types() {
	static const std::vector<String> types;
	return types;
}

Error Map::serialize_to_file(String p_path) {
	// A level that is not written leaves the file as it was: it is refused
	// before the file is opened (and emptied).
	Error refused = check_writable();
	if (refused != OK) {
		return refused;
	}
	FileAccess *file = FileAccess::create();
	ERR_FAIL_COND_V(!file, ERR_FILE_CANT_OPEN, "!file", "ERR_FILE_CANT_OPEN");
	Error err = file->open(p_path, FileAccess::WRITE);
	if (err != OK) {
		memdelete(file);
		ERR_FAIL_COND_V(err != OK, err, "err != OK", "err");
	}
	Serializer_File writer(file);
	err = serialize(&writer, FILE_USAGE_FLAGS);
	memdelete(file);
	return err;
}

Error Map::load_from_file(String p_path) {
	FileAccess *file = FileAccess::create();
	ERR_FAIL_COND_V(!file, ERR_FILE_CANT_OPEN, "!file", "ERR_FILE_CANT_OPEN");
	Error err = file->open(p_path, FileAccess::READ);
	if (err != OK) {
		memdelete(file);
		ERR_FAIL_COND_V(err != OK, err, "err != OK", "err");
	}
	Error result;
	{
		Deserializer_File reader(file);
		result = load_stream(&reader, false);
	}
	memdelete(file);
	// Rebuilt whatever the stream held, so that callers between the load
	// and the next drawing pass see the loaded level's bundles; a refused
	// level is left as the refusal left it.
	if (result == OK || result == ERR_FILE_CORRUPT) {
		generate_bundles();
	}
	return result;
}

} // namespace Quillmere
