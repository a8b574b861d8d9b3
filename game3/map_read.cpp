// The level read: the table of the level's own properties, what reading
// each costs and may hold, the check of a level's gameplay-script name, the
// cache through which a read looks up each stored path, loads each pack and
// item scene once and gives every item placed a copy of its scene, and the
// read of a whole level stream: checked, bounded and paid for before it is
// applied.

#include "game3/map_read.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "fileio/deserializer_buffer.h"
#include "game3/map_budget.h"
#include "game3/strict_reader.h"
#include "os/memory.h"
#include "types/error_macros.h"
#include "types/iapi/iapi_copy.h"
#include "types/iapi/iapi_persist.h"

namespace Quillmere {

/* stored paths */

IAPI_DB *object_db() {
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	return persist ? persist->get_db() : nullptr;
}

String path_of(const IRef<IAPI> &p_object) {
	IAPI_DB *db = object_db();
	if (!db || p_object.is_null()) {
		return String();
	}
	return db->get_path(p_object->get_ID());
}

int id_of(const String &p_path) {
	IAPI_DB *db = object_db();
	return db ? db->get_ID(p_path) : -1;
}

/* the level's own properties */

namespace {

// What one entry of a lookup keyed by text takes: the tree node of the key
// and its position.
const int64_t LOOKUP_ENTRY_MEMORY = (int64_t)sizeof(std::pair<const String, int>) + 4 * (int64_t)sizeof(void *);

// The rows of a floor's words that hold cells, each counted once: an
// occupied row is a block of its own.
int occupied_rows(const Variant &p_words) {
	if (p_words.get_type() != Variant::INT_ARRAY) {
		return 0;
	}
	DVector<int> words = p_words.get_int_array();
	DVectorRead<int> guard(words);
	const int *w = guard.ptr();
	int64_t size = guard.size();
	bool seen[256] = {};
	int rows = 0;
	for (int64_t c = 0; w && c + 2 <= size;) {
		int row = w[c];
		int64_t n = w[c + 1];
		if (n < 0 || c + 2 + n > size) {
			break;
		}
		if (n > 0 && row >= 0 && row < 256 && !seen[row]) {
			seen[row] = true;
			rows++;
		}
		c += 2 + n;
	}
	return rows;
}

} // namespace

constexpr LevelProperty LEVEL_PROPERTIES[] = {
	{ PROPERTY_SIZE, "size", false, Variant::VECTOR3, -1, 0, BLOCKS_NONE, APPLY_BEFORE_COUNT },
	{ PROPERTY_CP_INDEX, "cp_index", false, Variant::STRING_ARRAY, Map::MAX_INDEX_ENTRIES,
			(int64_t)sizeof(Map::CPIndex) + LOOKUP_ENTRY_MEMORY, BLOCKS_LIST, APPLY_BEFORE_COUNT },
	{ PROPERTY_FLOOR_CP_INDEX, "floor_cp_index", false, Variant::INT_ARRAY, Map::MAX_INDEX_ENTRIES, (int64_t)sizeof(Map::FloorIndex),
			BLOCKS_LIST, APPLY_BEFORE_COUNT },
	{ PROPERTY_FLOOR_NAME_INDEX, "floor_name_index", false, Variant::STRING_ARRAY, Map::MAX_INDEX_ENTRIES, LOOKUP_ENTRY_MEMORY,
			BLOCKS_NONE, APPLY_BEFORE_COUNT },
	{ PROPERTY_ITEM_CP_INDEX, "item_cp_index", false, Variant::INT_ARRAY, Map::MAX_INDEX_ENTRIES, (int64_t)sizeof(Map::ItemIndex),
			BLOCKS_LIST, APPLY_BEFORE_COUNT },
	{ PROPERTY_ITEM_NAME_INDEX, "item_name_index", false, Variant::STRING_ARRAY, Map::MAX_INDEX_ENTRIES, LOOKUP_ENTRY_MEMORY,
			BLOCKS_NONE, APPLY_BEFORE_COUNT },
	{ PROPERTY_FLOOR, "floor/", true, Variant::INT_ARRAY, -1, 0, BLOCKS_ROWS, APPLY_BEFORE_COUNT },
	{ PROPERTY_ITEM, "item/", true, Variant::VARIANT_ARRAY, -1, Map::ITEM_MEMORY, BLOCKS_NONE, APPLY_AFTER_COUNT },
	{ PROPERTY_NAME, "name", false, Variant::STRING, -1, 0, BLOCKS_NONE, APPLY_AFTER_COUNT },
	{ PROPERTY_DESCRIPTION, "description", false, Variant::STRING, -1, 0, BLOCKS_NONE, APPLY_AFTER_COUNT },
	{ PROPERTY_SKYBOX, "skybox", false, Variant::STRING, -1, 0, BLOCKS_NONE, APPLY_AFTER_COUNT },
	{ PROPERTY_SONG, "song", false, Variant::STRING, -1, 0, BLOCKS_NONE, APPLY_AFTER_COUNT },
	{ PROPERTY_GAMEPLAY_SCRIPT, "gameplay_script", false, Variant::STRING, -1, 0, BLOCKS_NONE, APPLY_AFTER_COUNT },
};

namespace {

constexpr bool properties_in_order() {
	for (int i = 0; i < PROPERTY_COUNT; i++) {
		if (LEVEL_PROPERTIES[i].id != i) {
			return false;
		}
	}
	return true;
}
static_assert(sizeof(LEVEL_PROPERTIES) / sizeof(LEVEL_PROPERTIES[0]) == PROPERTY_COUNT, "a row for each property");
static_assert(properties_in_order(), "each property's row at its place");

} // namespace

const LevelProperty *level_property(const String &p_path) {
	for (const LevelProperty &p : LEVEL_PROPERTIES) {
		if (p.prefix ? p_path.find(p.name) == 0 : p_path == p.name) {
			return &p;
		}
	}
	return nullptr;
}

bool is_level_size(const Vector3 &p_size) {
	// Each figure converts to at most its bound (a fraction is cut off).
	return std::isfinite(p_size.x) && std::isfinite(p_size.y) && std::isfinite(p_size.z) && p_size.y > -1 &&
			p_size.y < Map::MAX_FLOORS + 1 && p_size.x >= 1 && p_size.x < Map::MAX_COLUMNS + 1 && p_size.z >= 1 &&
			p_size.z < Map::MAX_ROWS + 1;
}

bool is_within_bounds(const LevelProperty &p_property, const Variant &p_value) {
	if (p_property.max_entries >= 0 && p_value.size() > p_property.max_entries) {
		return false;
	}
	if (p_property.id == PROPERTY_SIZE) {
		return is_level_size(p_value.get_vector3());
	}
	if (p_property.id == PROPERTY_GAMEPLAY_SCRIPT) {
		String script_path;
		return resolve_gameplay_script(p_value.get_string(), script_path);
	}
	return true;
}

int applied_blocks(const LevelProperty &p_property, const Variant &p_value) {
	switch (p_property.blocks) {
		case BLOCKS_LIST:
			return 1;
		case BLOCKS_ROWS:
			return occupied_rows(p_value);
		case BLOCKS_NONE:
			break;
	}
	return 0;
}

int64_t applied_memory(const LevelProperty &p_property, const String &p_path, const Variant &p_value) {
	if (p_property.id == PROPERTY_ITEM) {
		// "item/<key>" places the item; "item/<key>/properties" makes nothing.
		return p_path.find("/", 5) < 0 ? p_property.entry_memory : 0;
	}
	return (int64_t)p_value.size() * p_property.entry_memory;
}

/* gameplay script */

namespace {

// Whether p_path opens a file directly inside the gameplay folder: the
// folder's prefix, then one segment that is not empty, "." or "..", with no
// separator, drive colon or control code.
bool is_in_gameplay_folder(const String &p_path) {
	String folder = GAMEPLAY_SCRIPT_FOLDER;
	if (p_path.find(folder) != 0) {
		return false;
	}
	String rest = p_path.substr(folder.length(), p_path.length() - folder.length());
	if (rest.length() == 0 || rest == "." || rest == "..") {
		return false;
	}
	for (int i = 0; i < rest.length(); i++) {
		String::CharType c = rest[i];
		if (c < 32 || c == 127 || c == '/' || c == '\\' || c == ':') {
			return false;
		}
	}
	return true;
}

} // namespace

bool resolve_gameplay_script(const String &p_name, String &r_path) {
	r_path = String();
	int n = p_name.length();
	if (n == 0) {
		return true;
	}
	static const int suffix = 4;
	if (n <= suffix || n > GAMEPLAY_SCRIPT_STEM_MAX + suffix || p_name.substr(n - suffix, suffix) != ".lua") {
		return false;
	}
	for (int i = 0; i < n - suffix; i++) {
		String::CharType c = p_name[i];
		bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
		if (!alnum && (i == 0 || (c != '_' && c != '-'))) {
			return false;
		}
	}
	// The check is made on the path as it will be opened.
	String path = String(GAMEPLAY_SCRIPT_FOLDER) + p_name;
	if (!is_in_gameplay_folder(path)) {
		return false;
	}
	r_path = path;
	return true;
}

/* the read's cache */

int Map::stored_id(const String &p_path) {
	IAPI_DB *db = object_db();
	if (!lookups || !db) {
		return id_of(p_path);
	}
	// Cached by the path the database looks up, so that every spelling of
	// one path (blanks, doubled, leading or trailing slashes) is one lookup.
	String key = db->normalise_path(p_path);
	TextLookup::iterator it = lookups->ids.find(key);
	if (it == lookups->ids.end()) {
		it = lookups->ids.insert(std::make_pair(key, db->get_ID(p_path))).first;
	}
	return it->second;
}

IRef<IAPI> Map::load_stored(int p_id) {
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	if (!persist || p_id == -1) {
		return IRef<IAPI>();
	}
	if (!lookups) {
		return persist->load(p_id);
	}
	std::map<int, IRef<IAPI> >::iterator it = lookups->objects.find(p_id);
	if (it == lookups->objects.end()) {
		it = lookups->objects.insert(std::make_pair(p_id, persist->load(p_id))).first;
	}
	return it->second;
}

namespace {

// A new, empty item scene, or null with a report when memory or the object
// records have run out. An object no reference could take is deleted here:
// nothing else would.
IRef<MapItemScene> new_item_scene() {
	MapItemScene *scene = memnew(MapItemScene);
	ERR_FAIL_COND_V(!scene, IRef<MapItemScene>(), "!scene", "IRef<MapItemScene>()");
	IRef<MapItemScene> held(scene);
	if (held.is_null()) {
		memdelete(scene);
		ERR_PRINT("No item scene can be made: the object records have run out.");
	}
	return held;
}

} // namespace

IRef<MapItemScene> Map::make_item_scene(int p_id) {
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	if (!persist || p_id == -1) {
		return IRef<MapItemScene>();
	}
	LookupScope scope(this);
	std::map<int, IRef<MapItemScene> >::iterator it = lookups->item_scenes.find(p_id);
	if (it == lookups->item_scenes.end()) {
		IRef<MapItemScene> fresh = new_item_scene();
		IRef<IAPI> loaded;
		if (!fresh.is_null()) {
			loaded = persist->load(p_id, IRef<IAPI>(fresh));
		}
		it = lookups->item_scenes.insert(std::make_pair(p_id, IRef<MapItemScene>(loaded))).first;
	}
	IRef<MapItemScene> source = it->second;
	if (source.is_null()) {
		return source;
	}
	// The loaded scene itself stays unplaced, so that every item starts
	// from the stored state whatever was done to the items before it.
	IRef<MapItemScene> item = new_item_scene();
	if (item.is_null()) {
		return item;
	}
	// A copy cut short (memory ran out) is let go, never placed half made.
	if (copy_stored_form(IRef<IAPI>(source), IRef<IAPI>(item), IAPI::USAGE_DATABASE) != OK) {
		return IRef<MapItemScene>();
	}
	// The copy stands for the stored scene, as the loaded scene does.
	item->set_ID(p_id);
	return item;
}

/* the read of a level stream */

namespace {

// The number a path holds from p_from on, up to its end or the next '/':
// decimal digits only, at most p_max; -1 for anything else.
int64_t path_number(const String &p_path, int p_from, int64_t p_max) {
	int64_t n = 0;
	int i = p_from;
	for (; i < p_path.length() && p_path[i] != '/'; i++) {
		String::CharType c = p_path[i];
		if (c < '0' || c > '9' || i - p_from >= 10) {
			return -1;
		}
		n = n * 10 + (c - '0');
	}
	return i == p_from || n > p_max ? -1 : n;
}

// What a level stream names, checked whole once every pair is read: each
// place a cell word, an item or an index names lies inside the grid and
// the lists the same stream makes, and each orientation is one of its
// enumeration, so that nothing the read applies takes a value its type
// cannot hold. The writer's own mark for an object without a stored path
// (-1 in an index or an item) is taken, and the read reports it as before.
class LevelNames {
	bool sized = false;
	int64_t floors = 0, columns = 0, rows = 0;
	bool named[PROPERTY_COUNT] = {};
	int64_t length[PROPERTY_COUNT] = {};
	int64_t most_pack = -1, most_theme = -1, most_item_type = -1;
	int64_t most_floor = -1, most_col = -1, most_row = -1;
	std::set<int64_t> items;
	std::vector<int64_t> edited;
	bool bad = false;

	void place(int64_t p_floor, int64_t p_col, int64_t p_row) {
		most_floor = std::max(most_floor, p_floor);
		most_col = std::max(most_col, p_col);
		most_row = std::max(most_row, p_row);
	}

	void floor_words(int64_t p_floor, const Variant &p_words) {
		if (p_words.get_type() == Variant::NIL) {
			return;
		}
		DVector<int> words = p_words.get_int_array();
		DVectorRead<int> guard(words);
		const int *w = guard.ptr();
		int64_t size = guard.size();
		for (int64_t c = 0; c < size;) {
			if (c + 2 > size || w[c] < 0 || w[c + 1] < 0 || c + 2 + w[c + 1] > size) {
				bad = true;
				return;
			}
			int64_t n = w[c + 1];
			for (int64_t i = 0; i < n; i++) {
				CellWord cell = unpack_cell_word((uint32_t)w[c + 2 + i]);
				place(p_floor, cell.col, w[c]);
				most_theme = std::max(most_theme, (int64_t)cell.theme_position);
			}
			c += 2 + n;
		}
	}

	void positions(const Variant &p_index) {
		if (p_index.get_type() == Variant::NIL) {
			return;
		}
		DVector<int> entries = p_index.get_int_array();
		DVectorRead<int> guard(entries);
		for (int i = 0; i < guard.size(); i++) {
			bad = bad || guard.ptr()[i] < -1;
			most_pack = std::max(most_pack, (int64_t)guard.ptr()[i]);
		}
	}

	void item(const String &p_path, const Variant &p_value) {
		const int KEY_FROM = 5;
		int64_t key = path_number(p_path, KEY_FROM, 0xFFFFFF);
		if (key < 0) {
			bad = true;
			return;
		}
		int slash = p_path.find("/", KEY_FROM);
		if (slash >= 0) {
			String rest = p_path.substr(slash + 1, p_path.length() - slash - 1);
			if (rest == "properties") {
				bad = bad || (p_value.get_type() != Variant::VARIANT_ARRAY && p_value.get_type() != Variant::NIL);
				edited.push_back(key);
			}
			return;
		}
		// The item-type position and the orientation.
		if (p_value.get_type() != Variant::VARIANT_ARRAY || p_value.size() < 2 || p_value.array_get(0).get_type() != Variant::INT ||
				p_value.array_get(1).get_type() != Variant::INT) {
			bad = true;
			return;
		}
		int64_t type = p_value.array_get(0).get_int();
		int64_t orientation = p_value.array_get(1).get_int();
		bad = bad || type < -1 || orientation < 0 || orientation >= CELL_ORIENTATION_MAX;
		most_item_type = std::max(most_item_type, type);
		int floor, col, row;
		Map::get_location((unsigned int)key, floor, col, row);
		place(floor, col, row);
		items.insert(key);
	}

public:
	void note(const LevelProperty &p_property, const String &p_path, const Variant &p_value) {
		PropertyId id = p_property.id;
		bool first = !named[id];
		named[id] = true;
		Variant::Type type = p_value.get_type();
		switch (id) {
			case PROPERTY_SIZE:
				if (first) {
					Vector3 size = p_value.get_vector3();
					sized = true;
					columns = (int64_t)size.x;
					floors = (int64_t)size.y;
					rows = (int64_t)size.z;
				}
				return;
			case PROPERTY_CP_INDEX:
			case PROPERTY_FLOOR_NAME_INDEX:
			case PROPERTY_ITEM_NAME_INDEX:
			case PROPERTY_FLOOR_CP_INDEX:
			case PROPERTY_ITEM_CP_INDEX:
				if (type != p_property.type && type != Variant::NIL) {
					bad = true;
					return;
				}
				if (first) {
					length[id] = p_value.size();
					if (id == PROPERTY_FLOOR_CP_INDEX || id == PROPERTY_ITEM_CP_INDEX) {
						positions(p_value);
					}
				}
				return;
			case PROPERTY_FLOOR: {
				const int NUMBER_FROM = 6;
				int64_t floor = path_number(p_path, NUMBER_FROM, 254);
				if (floor < 0 || p_path.find("/", NUMBER_FROM) >= 0 || (type != p_property.type && type != Variant::NIL)) {
					bad = true;
					return;
				}
				floor_words(floor, p_value);
				most_floor = std::max(most_floor, floor);
				return;
			}
			case PROPERTY_ITEM:
				item(p_path, p_value);
				return;
			default:
				return;
		}
	}

	// Whether everything named lies inside what the stream makes.
	bool holds() const {
		if (bad) {
			return false;
		}
		// The lists the indexes make, and what their entries name.
		if (length[PROPERTY_FLOOR_NAME_INDEX] != length[PROPERTY_FLOOR_CP_INDEX] ||
				length[PROPERTY_ITEM_NAME_INDEX] != length[PROPERTY_ITEM_CP_INDEX] || most_pack >= length[PROPERTY_CP_INDEX] ||
				most_theme >= length[PROPERTY_FLOOR_CP_INDEX] || most_item_type >= length[PROPERTY_ITEM_CP_INDEX]) {
			return false;
		}
		// Without its size the stream is applied to the grid in place,
		// whose set reports a place outside it.
		if (sized && (most_floor >= floors || most_col >= columns || most_row >= rows)) {
			return false;
		}
		for (int64_t key : edited) {
			if (!items.count(key)) {
				return false;
			}
		}
		return true;
	}
};

} // namespace

bool read_level_pairs(StrictReader &p_reader, std::deque<std::pair<String, Variant> > *r_pairs, int64_t *r_index_entries, bool *r_whole) {
	bool named[PROPERTY_COUNT] = {};
	LevelNames names;
	if (r_whole) {
		*r_whole = false;
	}
	p_reader.get_string();
	if (p_reader.has_failed()) {
		return false;
	}
	while (true) {
		String path = p_reader.get_string();
		if (p_reader.has_failed()) {
			return false;
		}
		if (path.length() == 0) {
			break;
		}
		const LevelProperty *property = level_property(path);
		// A check that keeps no pair looks at no text of a value but the
		// gameplay script's name: the others (a description of megabytes,
		// the index paths, a script's values) are checked and charged
		// without being decoded.
		p_reader.set_texts_unread(!r_pairs && !(property && property->id == PROPERTY_GAMEPLAY_SCRIPT));
		Variant value;
		Error read = p_reader.get_variant(value);
		p_reader.set_texts_unread(false);
		if (read != OK) {
			return false;
		}
		// Every bound of the level's own properties is decided here: an
		// index longer than it may be, a size the level cannot take, a
		// script outside the gameplay folder make the whole stream corrupt,
		// and nothing of it is applied or run.
		if (property && r_index_entries && property->max_entries >= 0) {
			if (value.size() > *r_index_entries) {
				*r_index_entries = value.size();
			}
			LevelProperty unbounded = *property;
			unbounded.max_entries = -1;
			if (!is_within_bounds(unbounded, value)) {
				return false;
			}
		} else if (property && !is_within_bounds(*property, value)) {
			return false;
		}
		// Everything is kept until the whole stream is read: the pair, and
		// what applying it will make, come out of the read's budget.
		int64_t memory = PAIR_MEMORY + (property ? applied_memory(*property, path, value) : 0);
		if (!p_reader.reserve_memory(memory, property ? applied_blocks(*property, value) : 0)) {
			return false;
		}
		if (property) {
			names.note(*property, path, value);
		}
		bool single = property && !property->prefix;
		if (r_pairs && (!single || !named[property->id])) {
			r_pairs->push_back(std::make_pair(path, value));
		}
		if (single) {
			named[property->id] = true;
		}
	}
	if (r_whole) {
		*r_whole = true;
	}
	return names.holds();
}

namespace {

// The level read's strict reader, which keeps what it had charged when a
// budget refused a request: the figure the refusal names, a lower bound of
// what the whole stream would charge, since the read stops there.
class ChargingReader : public StrictReader {
	int64_t memory_passed = -1;
	int64_t blocks_passed = -1;

public:
	ChargingReader(Deserializer *p_in, bool p_memory_strings) :
			StrictReader(p_in, p_memory_strings, &Map::get_inline_types(), LEVEL_BUDGET[FIGURE_MEMORY].bound,
					LEVEL_BUDGET[FIGURE_POOL_BLOCKS].bound) {}

	bool reserve_memory(int64_t p_bytes, int p_blocks) override {
		if (!has_failed() && p_bytes >= 0 && p_blocks >= 0) {
			if (p_bytes > get_memory_left()) {
				memory_passed = LEVEL_BUDGET[FIGURE_MEMORY].bound - get_memory_left() + p_bytes;
			}
			if (p_blocks > get_blocks_left()) {
				blocks_passed = LEVEL_BUDGET[FIGURE_POOL_BLOCKS].bound - get_blocks_left() + p_blocks;
			}
		}
		return StrictReader::reserve_memory(p_bytes, p_blocks);
	}

	// What the read charged, with the index entries it read: past a bound
	// by the request that passed it. A read that stopped before the
	// stream's end (p_whole false) counted part of it: its figures are
	// then lower bounds.
	LevelCost charged(int64_t p_index_entries, bool p_whole) const {
		LevelCost cost = {};
		cost.figures[FIGURE_MEMORY] = memory_passed >= 0 ? memory_passed : LEVEL_BUDGET[FIGURE_MEMORY].bound - get_memory_left();
		cost.figures[FIGURE_POOL_BLOCKS] = blocks_passed >= 0 ? blocks_passed : LEVEL_BUDGET[FIGURE_POOL_BLOCKS].bound - get_blocks_left();
		cost.figures[FIGURE_INDEX_ENTRIES] = p_index_entries;
		for (LevelFigure figure : { FIGURE_MEMORY, FIGURE_POOL_BLOCKS, FIGURE_INDEX_ENTRIES }) {
			cost.lower_bound[figure] = !p_whole;
		}
		return cost;
	}
};

} // namespace

Error Map::load_stream(Deserializer *p_source, bool p_memory_strings, bool p_clear_first) {
	read_refusal = String();
	// A pool that runs out anywhere in the read (its arrays, the cells, the
	// item scenes and their copies, the object records) fails the whole
	// read.
	uint32_t refused_before = Memory::get_refused_requests();
	auto ran_out = [&]() { return Memory::get_refused_requests() != refused_before; };
	ChargingReader reader(p_source, p_memory_strings);
	std::deque<std::pair<String, Variant> > pairs;
	// The index bound is asked of the table with the others once the
	// stream is read, so that a refusal names it.
	int64_t index_entries = 0;
	bool whole = false;
	bool sound = read_level_pairs(reader, &pairs, &index_entries, &whole);
	if (ran_out()) {
		return refuse_read(ERR_OUT_OF_MEMORY, "memory ran out while its stream was read", false);
	}
	LevelCost charged = reader.charged(index_entries, whole);
	if (!cost_fits(charged)) {
		return refuse_read(ERR_INVALID_DATA, cost_refusal(charged), false);
	}
	if (!sound) {
		return refuse_read(ERR_FILE_CORRUPT, "its stream is corrupt", false);
	}
	if (p_clear_first) {
		clear();
	}
	LookupScope scope(this);
	const char *const RAN_OUT = "memory or the object records ran out while it was read";
	// The grid and its indexes first: what showing the level costs is
	// counted from them, before any item is placed or any script runs.
	std::vector<size_t> later;
	for (size_t i = 0; i < pairs.size(); i++) {
		const LevelProperty *property = level_property(pairs[i].first);
		if (!property || property->phase == APPLY_AFTER_COUNT) {
			later.push_back(i);
			continue;
		}
		set(pairs[i].first, pairs[i].second);
		// What was applied is let go at once: the cells a floor's words
		// make take the place of the words.
		pairs[i].second = Variant();
		if (ran_out()) {
			return refuse_read(ERR_OUT_OF_MEMORY, RAN_OUT, true);
		}
	}
	// Showing the level is paid for before it is shown: a level whose
	// bundles or cells would cost more to draw than the budget allows is
	// refused whole, before any bundle is built or item placed.
	LevelCost shown = shown_cost(count_show_cost());
	if (!cost_fits(shown)) {
		return refuse_read(ERR_INVALID_DATA, cost_refusal(shown), true);
	}
	// Then the items, texts, skybox and gameplay script, in the stream's
	// order (the script's own properties after the script).
	for (size_t i = 0; i < later.size(); i++) {
		set(pairs[later[i]].first, pairs[later[i]].second);
		pairs[later[i]].second = Variant();
		if (ran_out()) {
			return refuse_read(ERR_OUT_OF_MEMORY, RAN_OUT, true);
		}
	}
	// The level as applied costs the writers more than the stream it came
	// from cost the read: every item gets its editable values and its
	// type's name, the texts their stored form. A level they would refuse
	// is refused here, before it is shown, so that the level on screen can
	// always be saved and edited. The count writes with indexes of its
	// own: the level keeps those its stream gave it.
	pairs.clear();
	LevelCost written = count_stream_cost();
	if (ran_out()) {
		return refuse_read(ERR_OUT_OF_MEMORY, RAN_OUT, true);
	}
	if (!cost_fits(written)) {
		return refuse_read(ERR_INVALID_DATA, cost_refusal(written), true);
	}
	return OK;
}

Error Map::deserialize(Deserializer *p_deserializer) {
	return load_stream(p_deserializer, dynamic_cast<DeserializerBuffer *>(p_deserializer) != nullptr);
}

} // namespace Quillmere
