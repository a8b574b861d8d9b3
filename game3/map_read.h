// What the files of the level's property form share (map.cpp,
// map_read.cpp, map_indexes.cpp): the look-ups of stored paths, the word a
// floor's stored form holds for each cell, the table of the level's own
// properties, what reading each costs, may hold and when it is applied, and
// the cache a read keeps of what it looked up and loaded while it applies a
// level.
#ifndef GAME3_MAP_READ_H
#define GAME3_MAP_READ_H

#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "game3/map.h"
#include "types/iapi/iapi_db.h"

namespace Quillmere {

class StrictReader;

// The object database of the registry; null without one.
IAPI_DB *object_db();
// The path an object is stored under, and the ID of a stored path; the
// empty path and -1 without a database or without one stored there.
String path_of(const IRef<IAPI> &p_object);
int id_of(const String &p_path);

// The position a lookup holds for p_key; null without one.
const int *find_text(const TextLookup &p_lookup, const String &p_key);

// What keeping one property of a level read takes besides its name and its
// value: the pair and its place in the queue.
const int64_t PAIR_MEMORY = (int64_t)sizeof(std::pair<String, Variant>) + 32;

// A cell as a floor's stored words hold it ("floor/<n>": each row's number
// and cell count, then a word per cell): one 32-bit word of its column
// (bits 24-31), the floor-list position of its theme (bits 8-23, a place in
// "floor_cp_index" and "floor_name_index"), its flags (bits 2-7) and its
// orientation (bits 0-1). Every word written or read goes through
// pack_cell_word and unpack_cell_word.
struct CellWord {
	int col;
	int theme_position;
	int flags;
	int orientation;
};

// The word of p_cell; each field is cut to its bits.
constexpr uint32_t pack_cell_word(const CellWord &p_cell) {
	return ((uint32_t)(p_cell.col & 0xFF) << 24) | ((uint32_t)(p_cell.theme_position & 0xFFFF) << 8) | ((uint32_t)(p_cell.flags & 0x3F) << 2) |
			(uint32_t)(p_cell.orientation & 3);
}

constexpr CellWord unpack_cell_word(uint32_t p_word) {
	return CellWord{ (int)(p_word >> 24), (int)((p_word >> 8) & 0xFFFF), (int)((p_word >> 2) & 0x3F), (int)(p_word & 3) };
}

// The level's own properties, in the order the property list gives them
// (and the writer writes them).
enum PropertyId {
	PROPERTY_SIZE,
	PROPERTY_CP_INDEX,
	PROPERTY_FLOOR_CP_INDEX,
	PROPERTY_FLOOR_NAME_INDEX,
	PROPERTY_ITEM_CP_INDEX,
	PROPERTY_ITEM_NAME_INDEX,
	PROPERTY_FLOOR,
	PROPERTY_ITEM,
	PROPERTY_NAME,
	PROPERTY_DESCRIPTION,
	PROPERTY_SKYBOX,
	PROPERTY_SONG,
	PROPERTY_GAMEPLAY_SCRIPT,
	PROPERTY_COUNT
};

// The blocks of the dynamic pool applying a property takes.
enum PropertyBlocks {
	BLOCKS_NONE,
	// The list an index fills.
	BLOCKS_LIST,
	// A block for each occupied row of a floor's words.
	BLOCKS_ROWS
};

// When a level read applies a property. What showing the level costs is
// counted from its grid alone, so the grid and what its cells are read
// through (the size and the indexes) are applied first; everything else
// (items, texts, skybox, gameplay script, and the script's own properties)
// only once that count is within the bounds, so that a level refused by it
// places no item, loads nothing more and runs nothing.
enum PropertyPhase {
	APPLY_BEFORE_COUNT,
	APPLY_AFTER_COUNT
};

// One of the level's own properties. The read's charging and bounds, set's
// and get's dispatch and the property list all go by this table, so that
// they name the same properties.
struct LevelProperty {
	PropertyId id;
	// The name, or with prefix set the start of the names ("floor/<n>",
	// "item/<key>" and "item/<key>/properties"). A property of one name
	// names one thing: the writer names it once, and a read leaves out a
	// copy named again, so that nothing is looked up, loaded or run twice.
	const char *name;
	bool prefix;
	Variant::Type type;
	// The most elements its value may hold; -1 for no bound of its own.
	int max_entries;
	// What applying it makes besides its value, per element of the value;
	// for "item/" per item placed (the scene of "item/<key>").
	int64_t entry_memory;
	PropertyBlocks blocks;
	PropertyPhase phase;
};

// The rows of the level's own properties, one for each PropertyId at its
// place (map_read.cpp).
extern const LevelProperty LEVEL_PROPERTIES[PROPERTY_COUNT];

// The row of p_path; null for a property the level does not know (the
// gameplay script's).
const LevelProperty *level_property(const String &p_path);

// Whether p_size names 0 to 255 floors of 1 to 255 columns and rows, as
// a stored level does; checked before converting.
bool is_level_size(const Vector3 &p_size);

// Whether a level read may apply p_value to the property: within its
// entry bound, a size the level can take, a gameplay script inside the
// gameplay folder. Decided while the stream is read, so that a level
// breaking any of them is refused whole.
bool is_within_bounds(const LevelProperty &p_property, const Variant &p_value);

// The blocks of the dynamic pool applying a property makes.
int applied_blocks(const LevelProperty &p_property, const Variant &p_value);

// What applying a property makes besides its value: the lists and lookups
// an index fills, the scene of an item it places.
int64_t applied_memory(const LevelProperty &p_property, const String &p_path, const Variant &p_value);

// Reads the property pairs of a level stream up to its end, as every level
// read does before it applies any: each value is checked against its
// property's bounds (a value past one makes the stream corrupt) and what
// keeping and applying it takes is charged to p_reader's budgets. The pairs
// are kept in r_pairs (a property named twice once), or dropped without
// it, and then no text of a value but the gameplay script's name is
// decoded (each is checked and charged as ever). With r_index_entries the index bound is not enforced: the longest
// index read is given there instead, for the caller to ask of the budget
// with the other figures. False for a corrupt stream, or one past p_reader's
// budgets. r_whole is set to whether the stream was read to its end: a
// read that stopped before it charged only part of what the stream asks.
bool read_level_pairs(StrictReader &p_reader, std::deque<std::pair<String, Variant> > *r_pairs, int64_t *r_index_entries = nullptr,
		bool *r_whole = nullptr);

// A catalogue theme not looked up yet, in LookupCache::themes.
const uint32_t THEME_NOT_LOOKED_UP = 0xFFFFFFFF;

// What one read, write or count of a level looked up in the object
// database so far.
struct Map::LookupCache {
	// The IDs of the paths named, by the object database's form of the
	// path; -1 for a path that names nothing.
	TextLookup ids;
	// The stored objects loaded (packs), by ID.
	std::map<int, IRef<IAPI> > objects;
	// The stored item scenes, as loaded: each item placed gets a copy.
	std::map<int, IRef<MapItemScene> > item_scenes;
	// The catalogue theme of each floor-list position that cell words
	// named (Cell::FLOOR_EMPTY when it does not unpack), and last of all
	// that of any position past the list; made afresh when a floor is read
	// after the indexes changed.
	std::vector<uint32_t> themes;
	// The stored path of each object ID a write asked for.
	std::map<int, String> paths;
	// While a write runs: the indexes it builds and names stored objects
	// through, its own rather than the level's (Map::write_properties).
	Indexes *written = nullptr;
};

// Gives the level a lookup cache while it lives, unless one is in place:
// the outermost scope (a whole load_stream, serialize or count_cost, or
// one set) owns it. The owner also lets the lookups and loads share what
// the object database opens for them (one connection of the SQL store, not
// one per query).
class Map::LookupScope {
	const Map *map;
	LookupCache own;
	bool owner;
	IAPI_DB *db;

public:
	explicit LookupScope(const Map *p_map) :
			map(p_map), owner(p_map->lookups == nullptr), db(nullptr) {
		if (owner) {
			map->lookups = &own;
			db = object_db();
			if (db) {
				db->begin_lookups();
			}
		}
	}
	~LookupScope() {
		if (owner) {
			map->lookups = nullptr;
			// A database the read replaced is left alone: it may be gone.
			if (db && db == object_db()) {
				db->end_lookups();
			}
		}
	}
	LookupScope(const LookupScope &) = delete;
	LookupScope &operator=(const LookupScope &) = delete;
};

} // namespace Quillmere

#endif
