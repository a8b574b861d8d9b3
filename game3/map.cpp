#include "game3/map.h"

#include "game3/map_data.h"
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
	int count = size();
	if (count <= 0) {
		return -1;
	}
	read_lock();
	int index = 0;
	search_row(read(), count, p_col, index);
	read_unlock();
	return index;
}

/* Floor */

Floor::Floor(int p_columns, int p_rows) :
		column_count(0), row_count(0), rows(nullptr) {
	ERR_FAIL_COND(p_columns <= 0, "p_columns<= 0");
	ERR_FAIL_COND(p_rows <= 0, "p_rows<= 0");
	ERR_FAIL_COND(p_columns > 0xFF, "p_columns > 0xFF");
	ERR_FAIL_COND(p_rows > 0xFF, "p_rows > 0xFF");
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
	const Row &row = rows[p_row];
	int count = row.size();
	if (count == 0) {
		return Cell();
	}
	Cell found;
	int index = 0;
	row.read_lock();
	const Cell *cells = row.read();
	if (search_row(cells, count, p_column, index)) {
		found = cells[index];
	}
	row.read_unlock();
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
		row.read_lock();
		found = search_row(row.read(), count, p_column, index);
		row.read_unlock();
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
		row.write_lock();
		Cell *cells = row.write();
		for (int i = count; i > index; i--) {
			cells[i] = cells[i - 1];
		}
		cells[index] = cell;
		row.write_unlock();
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
		map_data(MapData::get_singleton()) {
	ERR_FAIL_COND(p_floors < 1 || p_floors > 0xFF, "p_floors <1 || p_floors>0xFF");
	set_map_size(p_floors, p_columns, p_rows);
}

Map::~Map() {
	delete_floors();
}

bool Map::is_type(String p_type) const {
	return p_type == "Quillmere::Map" || p_type == "IAPI" || IAPI::is_type(p_type);
}

void Map::set(String, const Variant &) {
}

Variant Map::get(String) const {
	return Variant();
}

void Map::get_property_list(List<PropertyInfo> *) const {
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

void Map::set_cell(int p_floor, int p_column, int p_row, const Cell *p_cell) {
	ERR_FAIL_INDEX(p_floor, floor_count, "p_floor", "floor_count");
	Floor *floor = floors[p_floor];
	floor->set_cell(p_column, p_row, p_cell);
	if (p_column >= 0 && p_column < floor->get_column_count() && p_row >= 0 && p_row < floor->get_row_count()) {
		request_bundle_refresh(get_bundle_idx(p_floor, p_row, p_column));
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
	// More than 255 floors cannot be addressed by the item key.
	ERR_FAIL_COND(p_floors < 0 || p_floors > 0xFF, "p_floors < 0 || p_floors > 0xFF");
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
	bundles.resize(0);
}

void Map::clear() {
	set_script(String());
	for (int f = 0; f < floor_count; f++) {
		Floor *floor = floors[f];
		for (int r = 0; r < floor->get_row_count(); r++) {
			floor->get_row(r)->resize(0);
		}
	}
	item_map.clear();
	// Every child of the item parent goes, item of this level or not.
	if (!item_parent.is_null()) {
		for (int i = item_parent->get_child_count() - 1; i >= 0; i--) {
			IRef<Node> child = item_parent->get_child_by_index(i);
			item_parent->remove_child(child);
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
	bundles.resize(0);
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
	return (p_floor / bundle_size_floor) * bundle_rows * bundle_cols + (p_row / bundle_size_cr) * bundle_cols + p_col / bundle_size_cr;
}

void Map::request_bundle_refresh(int p_idx) {
	if (bundles.size() == 0) {
		return;
	}
	BundleBlock block = bundles.get(p_idx);
	block.needs_refresh = true;
	bundles.set(p_idx, block);
}

/* gameplay script */

void Map::set_script(String p_path) {
	if (!script_api.is_null()) {
		script_api->call("unload", List<Variant>());
	}
	script = IRef<Script>();
	script_api = IRef<ScriptInstance>();
	gameplay_script = String();
	if (p_path.length() == 0) {
		return;
	}
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	if (persist) {
		script = persist->instance_type("ScriptLua", Table<String, Variant>());
	}
	ERR_FAIL_COND(script.is_null(), "!script");
	ERR_FAIL_COND(script->load(p_path) != OK, "script->load(p_script) != OK");
	script_api = script->instance(IRef<IAPI>(this));
	ERR_FAIL_COND(script_api.is_null(), "!script_api");
	script_api->construct();
	gameplay_script = p_path;
}

IRef<IAPI> Map::get_game_iapi() const {
	return script_api;
}

/* editor record */

void Map::set_edit_mode(bool p_mode) {
	if (p_mode != edit.edit_mode) {
		// Bundle sizes depend on the mode.
		bundles.resize(0);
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

} // namespace Quillmere
