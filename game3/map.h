// The level: its grid of floors, rows and cells, the items placed on cells, and the Map holding them.
//
// Map's members are defined by concern: map.cpp the grid, items, skybox,
// gameplay script, editor record and property form (get, set, the property
// list, a floor's words, the level file); map_read.cpp the read of a level
// stream (load_stream, deserialize) and the cache a read looks stored paths
// up through; map_indexes.cpp the indexes of stored paths and pack_cell;
// map_bundles.cpp the far geometry and what showing the level costs;
// map_budget.cpp the table of what a level costs over its whole life
// (map_budget.h); map_write.cpp the level write and the count of a level
// (count_cost) it runs.
// MapRender (map_render.h) draws a level, asking MapFloorCover
// (map_floor_cover.h) which bundles a whole floor hides, and MapCollision
// (map_collision.h) makes it solid.
#ifndef GAME3_MAP_H
#define GAME3_MAP_H

#include <cstdint>
#include <map>
#include <vector>

#include "game3/map_item_scene.h"
#include "render/material.h"
#include "render/mesh.h"
#include "render/texture.h"
#include "scene/nodes/scene_node.h"
#include "types/dvector.h"
#include "types/iapi/iapi.h"
#include "types/iapi/iref.h"
#include "types/iapi/script.h"
#include "types/image/color.h"
#include "types/math/matrix4.h"
#include "types/math/rect3.h"
#include "types/math/vector3.h"
#include "types/string/ustring.h"
#include "types/table.h"

class Deserializer;
class Serializer;

namespace Quillmere {

class MapData;
struct LevelCost;

// As the orientation of a cell or an item, n (0 to 3) is n quarter turns
// about the vertical axis. TOP and BOTTOM only name the vertical directions.
enum CellOrientation {
	CELL_RIGHT = 0,
	CELL_BACK = 1,
	CELL_LEFT = 2,
	CELL_FRONT = 3,
	CELL_TOP = 4,
	CELL_BOTTOM = 5,
	CELL_ORIENTATION_MAX = 6
};

// Packed cell position: bits 0-7 floor, 8-15 column, 16-23 row. Ascending
// keys run by row, then column, then floor.
typedef uint32_t ItemMapPosition;

// Packed to four bytes: a stored cell costs its four fields and no padding.
struct __attribute__((packed)) Cell {
	enum {
		FLOOR_EMPTY = 65535
	};

	// Flags in the low 6 bits, orientation in the top 2 bits of one byte.
	uint8_t floor_flags : 6;
	uint8_t floor_orientation : 2;
	uint16_t floor_theme;
	uint8_t col;

	bool is_empty() const { return floor_theme == FLOOR_EMPTY; }

	Cell() :
			floor_flags(0), floor_orientation(CELL_LEFT), floor_theme(FLOOR_EMPTY), col(0) {}
};

static_assert(sizeof(Cell) == 4, "a cell is one byte of flags and orientation, a 16-bit theme and an 8-bit column");

// The occupied cells of one row, in strictly ascending column; a row
// without cells holds no storage.
class Row : public DVector<Cell> {
public:
	// Index of the cell of column p_col, else the index where it would be
	// inserted; -1 for a row without cells.
	int find(int p_col) const;
};

// One storey of a level: a fixed grid of columns by rows (each 1 to 255,
// set at construction), stored as one sorted Row per row, so empty cells
// cost nothing. Cells are read and written by value through get_cell and
// set_cell (a null or empty cell clears the place); a position outside the
// grid is reported and changes nothing. Owned and replaced by its Map.
class Floor {
	int column_count;
	int row_count;
	Row *rows;

	Floor(const Floor &) = delete;
	Floor &operator=(const Floor &) = delete;

public:
	enum {
		DEFAULT_COLUMNS = 100,
		DEFAULT_ROWS = 100
	};

	int get_column_count() const { return column_count; }
	int get_row_count() const { return row_count; }
	Row *get_row(int p_row);
	Cell get_cell(int p_column, int p_row) const;
	void set_cell(int p_column, int p_row, const Cell *p_cell);
	bool is_empty() const;

	Floor(int p_columns = DEFAULT_COLUMNS, int p_rows = DEFAULT_ROWS);
	~Floor();
};

// An item placed on a cell: a plain value; copies share the references.
struct Item {
	int orientation;
	IRef<MapItemScene> node;
	IRef<IAPI> content_pack;
	int points;

	Item() :
			orientation(0), points(0) {}
};

// Levels come from outside (a level server, a file, the cache, the object
// database), so a level never picks a script file: its "gameplay_script"
// is only the plain name of a script in the data directory's folder
// GAMEPLAY_SCRIPT_FOLDER, which holds the scripts the game ships for levels
// and nothing else. The name is 1 to GAMEPLAY_SCRIPT_STEM_MAX ASCII letters,
// digits, '_' or '-', the first a letter or digit, then ".lua".
constexpr char GAMEPLAY_SCRIPT_FOLDER[] = "res://gameplay/";
constexpr int GAMEPLAY_SCRIPT_STEM_MAX = 64;

// The one way from a level's "gameplay_script" text to the script opened:
// true with the path inside the folder in r_path, or with an empty r_path
// for the empty text (no gameplay script); false for any other text. The
// path given is checked as it will be opened: one segment below the folder,
// no scheme but "res://", no ':' or '\\'.
bool resolve_gameplay_script(const String &p_name, String &r_path);

// The lookups keyed by a level's own text (its packs', themes' and items'
// paths): a sorted map, whose cost follows the length of the texts and the
// logarithm of their count, whatever they hash to. A Table keeps keys of
// one hash in one chain, and texts of one String::hash are easy to make
// ("BB" and "C!").
typedef std::map<String, int> TextLookup;

// A level: its floors of cells, the items placed on cells, the far geometry
// in bundles, the gameplay script and the editor's state. It is an IAPI
// object, so a stored level is its property list written in order and read
// back through set ("size" first, then the indexes, cells and items; see
// get_property_list), and properties it does not know go to the gameplay
// script. Load through load_stream / load_from_file, which check the whole
// stream before changing the level, and leave it empty when what showing
// it costs passes the bounds (counted from its grid before any item is
// placed or script run). Change cells through set_cell, which
// marks the bundles around the cell for refresh, and items through add_item
// and remove_item, which attach and detach the item's scene under the item
// parent (set that first). MapRender draws it and MapCollision makes it
// solid.
class Map : public IAPI {
public:
	// Walked in ascending key order: by row, then column, then floor.
	typedef std::map<ItemMapPosition, Item> ItemMap;

	enum {
		DEFAULT_FLOORS = 100,
		DEFAULT_FLOOR_HEIGHT = 2,
		DEFAULT_CELL_SIZE = 2
	};

	enum {
		BUNDLE_SIZE_CR_PLAY_MODE = 10,
		BUNDLE_SIZE_CR_DESIGN_MODE = 10,
		BUNDLE_SIZE_FLOOR_PLAY_MODE = 10,
		BUNDLE_SIZE_FLOOR_DESIGN_MODE = 1
	};

	// One bundle of the level's far geometry.
	struct BundleBlock {
		IRef<Mesh> mesh;
		// The pass that drew the bundle as its mesh (or found it without
		// faces), and the pass that chose to draw its cells as their own
		// models instead.
		int last_pass;
		int near_pass;
		Rect3 aabb;
		bool needs_refresh;
		// Whether the builder ran to the end for the bundle: a built bundle
		// without a mesh has no face, and covers its cells with nothing.
		bool built;

		BundleBlock() :
				last_pass(0), near_pass(0), needs_refresh(false), built(false) {}
	};

	// The cells of one bundle that the builder gives a face, for drawing
	// them as their own models (see get_bundle_faced_cells).
	struct FacedCells {
		enum {
			MAX_CELLS = 1024
		};
		// Bit index_of(column, floor, row, ...) for each cell given a face.
		uint64_t bits[MAX_CELLS / 64];
		int cells;
		// The surfaces of their own models (the editor model in edit mode
		// where the theme has one).
		int surfaces;

		bool has(int p_i) const { return p_i >= 0 && p_i < MAX_CELLS && (bits[p_i / 64] >> (p_i % 64)) & 1; }
		// The bit of the level's cell (p_col, p_floor, p_row) in its bundle
		// of p_width columns and rows and p_height floors: its offset from
		// the bundle's corner, column outermost and row innermost, the
		// builder's order.
		static int index_of(int p_col, int p_floor, int p_row, int p_width, int p_height) {
			return ((p_col % p_width) * p_height + p_floor % p_height) * p_width + p_row % p_width;
		}
	};

	// Persistence indexes: content packs, floor themes and item types by
	// their object-database paths.
	struct CPIndex {
		String name;
		IRef<IAPI> content_pack;
	};
	struct FloorIndex {
		IRef<IAPI> content_pack;
		String name;
	};
	struct ItemIndex {
		IRef<IAPI> content_pack;
		String name;
	};
	// The three indexes a stored level names its packs, themes and item
	// types through, each path listed once, and the lookup of each list
	// from a path to its position.
	struct Indexes {
		TextLookup item_lookup;
		DVector<ItemIndex> item_list;
		TextLookup cp_lookup;
		DVector<CPIndex> cp_list;
		TextLookup floor_lookup;
		DVector<FloorIndex> floor_list;
	};

	enum {
		// What one level read may take in memory (see load_stream): as much
		// as the largest level download (MapServer::MAX_BODY_SIZE).
		READ_MEMORY_BUDGET = 64 * 1024 * 1024,
		// The blocks of the dynamic pool one level read may take (its arrays
		// while it reads, a block for each occupied row of the level it
		// makes): a quarter of the pool's 32768, so that the level shown and
		// the one read beside it leave the rest of the game half the pool.
		READ_BLOCK_BUDGET = 8192,
		// What placing one stored item is charged in a level read: its
		// scene's nodes (the sample crate, a root and a mesh node, takes
		// about 9 KB).
		ITEM_MEMORY = 10 * 1024,
		// The most entries a level's pack, theme or item index (and each
		// name index) holds: as many themes as the catalogue can hold
		// (MapData::MAX_FLOORS). A level read holding a longer one is
		// refused whole.
		MAX_INDEX_ENTRIES = 16384,
		// The most floors, and columns and rows of a floor, a level has: a
		// stored level's size names no more (an item's key gives each one
		// byte), and every way of sizing a level refuses more.
		MAX_FLOORS = 255,
		MAX_COLUMNS = 255,
		MAX_ROWS = 255
	};

	// What showing a level costs, counted from its stored cells by the
	// bundle builder's own counting (count_show_cost), before any bundle or
	// mesh is made.
	struct ShowCost {
		// The faces of every bundle, in play mode and in edit mode (where
		// boxes keep the faces towards the floors above and below).
		int64_t play_faces;
		int64_t edit_faces;
		// The bundles that get a mesh in each mode: a draw each per frame.
		int64_t play_bundles;
		int64_t edit_bundles;
		// The surfaces of the cells' own models one frame can draw: each
		// stored cell at most once, with its theme's model or editor model
		// (edit mode draws the editor model of every cell of the floors in
		// view, play mode the model of each near cell with a bundle face and
		// of each TYPE_FLOOR_NONE cell). MapRender keeps one frame's draws
		// within the render list whatever this count.
		int64_t cell_surfaces;
	};

	// What showing a level read from outside may cost (see load_stream): a
	// level whose count passes any bound is refused whole. Chosen so that
	// any level the read accepts is checked, drawn in play mode and then in
	// edit mode within 2 s of CPU and 64 MB (optimised build); a bundle face
	// is two triangles of 8 reals a corner in the renderer's arrays.
	static constexpr int64_t MAX_SHOW_PLAY_FACES = 65536;
	static constexpr int64_t MAX_SHOW_EDIT_FACES = 65536;
	static constexpr int64_t MAX_SHOW_PLAY_BUNDLES = 4096;
	static constexpr int64_t MAX_SHOW_EDIT_BUNDLES = 12288;
	static constexpr int64_t MAX_SHOW_CELL_SURFACES = 65536;

	// The level editor's state.
	struct Edit {
		bool edit_mode;
		int current_floor;
		int current_row;
		int current_col;
		int active_level;
		int floors_below_count;
		int floors_above_count;
		int cursor_width;
		int cursor_height;
		Color grid_color;
		Color cursor_color;
		Color selection_color;
		int selection_floor;
		int selection_start_col;
		int selection_start_row;
		int selection_end_col;
		int selection_end_row;
		IRef<Material> material_floor_below;
		IRef<Material> material_floor_above;
		IRef<Material> current_floor_material;
		IRef<Material> current_cell_material;
		IRef<Material> grid_material;
		IRef<Texture> grid_texture;
		bool grid_visible;
		bool path_visible;
		IRef<Material> cursor_material;
		int total_used_points;

		Edit();
	};

private:
	// A bundle's index or origin cell for a script's far cell or index is
	// computed in 64 bits and held to int: past every bundle and cell, as
	// the exact value would be.
	static int held_to_int(int64_t p_value) { return p_value > INT32_MAX ? INT32_MAX : (p_value < INT32_MIN ? INT32_MIN : (int)p_value); }

	int floor_count;
	Floor **floors;
	float floor_height;
	float cell_size;
	ItemMap item_map;
	DVector<BundleBlock> bundles;
	int bundle_size_cr;
	int bundle_size_floor;
	int id;
	int next_level_id;
	String description;
	String name;
	Edit edit;
	IRef<Node> item_parent;
	IRef<Script> script;
	IRef<ScriptInstance> script_api;
	String gameplay_script;
	MapData *map_data;
	// The level's indexes: what a read's stream gave them (or a script's
	// set), through which the read unpacks cells and places items. A get
	// of "cp_index" outside a write rebuilds them from what the level
	// holds, which a const get may do; a write, and so a count, builds its
	// own instead (write_properties) and leaves these as they were.
	mutable Indexes indexes;
	IRef<SceneNode> skybox;
	String song;
	// While the level is read, written or counted: what it looked up in the
	// object database so far (map_read.h), so that each stored path is
	// resolved, and each pack and item scene loaded, once per operation.
	struct LookupCache;
	mutable LookupCache *lookups;
	class LookupScope;
	// The path an object is stored under, looked up once per write.
	String stored_path(const IRef<IAPI> &p_object) const;
	// The level's property list written through p_serializer (the stream
	// every writer writes, and the count reads), with indexes of the
	// write's own: the level itself is not changed.
	Error write_properties(Serializer *p_serializer, unsigned int p_usage_mask) const;
	// The indexes a get answers and packs cells and items through: the
	// write's own during a write, else the level's.
	Indexes &saver_indexes() const;
	// OK when the level may be written; else ERR_INVALID_DATA, reported
	// with get_show_refusal's text. With r_stream, the stream the count
	// wrote (in a SerializerArray's form, FILE_USAGE_FLAGS) is kept there.
	Error check_writable(DVector<Uint8> *r_stream = nullptr) const;
	LevelCost count_cost_keeping(DVector<Uint8> *r_stream) const;
	// Lets go of everything the level holds but its item parent (see
	// release).
	void release_content();
	// Why the last read refused its level (see get_read_refusal).
	String read_refusal;
	// Every refusal of a level read goes through here, whatever refused it
	// (a corrupt stream, a figure past its bound, memory running out):
	// p_why, in the words a status line shows, is reported ("Level
	// refused: <p_why>; nothing of it is kept.") and kept for
	// get_read_refusal, and a level that the read had begun to apply
	// (p_applied) is let go (release_content), so that a refused read
	// leaves nothing of its stream. Gives p_error.
	Error refuse_read(Error p_error, const String &p_why, bool p_applied);
	// The figures of count_cost that the stream the writer writes costs
	// the read (memory, pool blocks, stream bytes, index entries, refused
	// records), with the show figures 0: the level is written
	// (write_properties) and the stream read by the read's own check
	// (read_level_pairs), which makes nothing. It changes nothing of the
	// level, so the read runs it on the level it applied as it stands.
	LevelCost count_stream_cost(DVector<Uint8> *r_stream = nullptr) const;

	Map(const Map &) = delete;
	Map &operator=(const Map &) = delete;

public:
	// The material the far bundles are drawn with; scripts set it directly.
	IRef<Material> bundle_material;

	String get_type() const override { return "Quillmere::Map"; }
	bool is_type(String p_type) const override;

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;
	PropertyHint get_property_hint(String p_path) const override;
	Variant call(String p_method, const List<Variant> &p_args) override;
	void get_method_list(List<MethodInfo> *p_list) const override;
	// Parses the whole stream before applying it: a corrupt stream changes
	// nothing and gives ERR_FILE_CORRUPT.
	Error deserialize(Deserializer *p_deserializer) override;
	// Writes the level only when the game's own readers take it back: a
	// level past a bound of its budget (get_show_refusal) writes no byte
	// and gives ERR_INVALID_DATA with a report, so that no writer (the
	// object database, an upload, the cache, a level file) stores or sends
	// it and what was stored stays. Each stored object the level names is
	// looked up once a write, on one connection of the object database
	// (map_write.cpp); get_dependency_list looks them up the same way.
	Error serialize(Serializer *p_serializer, unsigned int p_usage_mask = USAGE_SERIALIZE) const override;
	// Lists nothing: the level names every stored object by path, and a
	// level holding an object is not written (see map_write.cpp).
	void get_dependency_list(List<int> *p_list) override;
	// What the level costs as it stands (map_budget.h): what the level read
	// would charge for the stream the writer writes, and what showing it
	// costs.
	LevelCost count_cost() const;
	// Why the last load_stream refused its level, in the words a status
	// line shows after "refused: ": each figure past its bound for a level
	// refused for what it costs, in get_show_refusal's words ("at least"
	// before a figure counted only up to where the read stopped); "its
	// stream is corrupt"; or which memory ran out. Empty after a read that
	// took its level.
	String get_read_refusal() const { return read_refusal; }
	// Why the game's readers would refuse this level: each figure of
	// count_cost past its bound in the budget, as "<figure> <count> past
	// its bound <bound>" (cost_refusal, "at least <count>" where the
	// count's check stopped at a record it refuses), joined by ", "; empty
	// when the level may be written. The editor refuses an edit that makes
	// it non-empty.
	String get_show_refusal() const;

	/* property form */

	enum {
		// USAGE_GENERAL | USAGE_DATABASE | USAGE_NETWORK
		FILE_USAGE_FLAGS = 11
	};

	Error serialize_to_file(String p_path);
	Error load_from_file(String p_path);
	// p_memory_strings: strings in the in-memory form (count + 1, bytes, 0).
	// p_clear_first: the level is cleared once the stream proved sound.
	// A level comes from outside (a level server, a file, the cache), so
	// its stream may hold inline objects only of the types in
	// get_inline_types(); a record of any other type makes the stream
	// corrupt before the object is made, and so does a record naming a
	// stored object by ID, before anything is loaded.
	// A level the read takes is one count_cost says fits, so that every
	// writer writes it again. What a refused read leaves: a stream refused
	// before any of it is applied (corrupt; past the memory, pool-block or
	// index bound of the budget as it is read; memory running out) leaves
	// the level as it was; once applying began (a pool ran out, showing it
	// passes a show bound, or the level as applied, written as the writers
	// write it, passes any bound), the level is let go: no floors, cells,
	// items, indexes, texts, skybox or script, its item parent kept. Either
	// way nothing of the refused stream stays, and get_read_refusal names
	// why: the figures past their bounds of a level refused for what it
	// costs (ERR_INVALID_DATA), a corrupt stream (ERR_FILE_CORRUPT), memory
	// running out (ERR_OUT_OF_MEMORY).
	Error load_stream(Deserializer *p_source, bool p_memory_strings, bool p_clear_first = false);
	// The types the level writer itself writes inline: none. The level's
	// own properties name its packs, themes, items and skybox by path; an
	// object that an item or script property answers would be written
	// inline (or by ID when stored), and a level holding one is refused on
	// reading.
	static const std::vector<String> &get_inline_types();
	// A cell and its stored word (CellWord, map_read.h), whose theme is its
	// place in the floor list (saver_indexes' in pack_cell, the level's in
	// unpack_cell): 0xFFFFFFFF for a theme without one; a word
	// whose place names no catalogue theme is reported and changes nothing.
	uint32_t pack_cell(const Cell &p_cell) const;
	void unpack_cell(Cell &r_cell, unsigned int p_word);
	void save_grid_array(int p_floor, Variant &r_out) const;
	void load_grid_array(int p_floor, const Variant &p_value);
	// set of an "item/" property: places a stored item or sets its
	// editable values.
	void set_stored_item(const String &p_path, const Variant &p_value);
	// The ID of a stored path, and the stored object of an ID (a pack),
	// each looked up once per level read (every spelling the object
	// database takes for one path is one lookup); -1 / null when there is
	// none.
	int stored_id(const String &p_path);
	IRef<IAPI> load_stored(int p_id);
	// A new item scene as loading the stored scene p_id gives it: the
	// stored scene is loaded once per level read and every item placed
	// gets a copy of it; null when it does not load.
	IRef<MapItemScene> make_item_scene(int p_id);
	// Build r_indexes afresh from what the level holds (index_packs all
	// three, the floor and item lists first).
	void index_floors(Indexes &r_indexes) const;
	void index_items(Indexes &r_indexes) const;
	void index_packs(Indexes &r_indexes) const;

	virtual String get_name() const { return "Map"; }

	/* grid */

	int get_floor_count() const { return floor_count; }
	Floor *get_floor(int p_floor);
	int get_column_count() const;
	int get_row_count() const;
	float get_floor_height() const { return floor_height; }
	float get_cell_size() const { return cell_size; }

	Cell get_cell(int p_floor, int p_column, int p_row);
	Cell get_cell_or_empty(int p_floor, int p_column, int p_row) const;
	// The occupied cells, counted from the rows' storage: the cost follows
	// what is stored, never the grid's size.
	int get_stored_cell_count() const;
	// The highest floor theme of an occupied cell; -1 without any.
	int get_highest_stored_theme() const;
	// p_each(floor, row, cell) for every occupied cell, floor by floor and
	// row by row, read from the rows' storage.
	template <class Each>
	void for_each_stored_cell(Each p_each) const {
		for (int f = 0; f < floor_count; f++) {
			Floor *floor = floors[f];
			for (int r = 0; r < floor->get_row_count(); r++) {
				DVectorRead<Cell> cells(*floor->get_row(r));
				for (int i = 0; i < cells.size(); i++) {
					p_each(f, r, cells.ptr()[i]);
				}
			}
		}
	}
	void set_cell(int p_floor, int p_column, int p_row, const Cell *p_cell);

	void set_map_size(int p_floors, int p_columns, int p_rows);
	void delete_floors();
	void clear();
	// Lets go of everything the level holds, at once rather than when its
	// last reference goes: its items (taken out of the item parent, their
	// scripts cut), cells and floors (0 floors after), bundles and their
	// meshes, pack, theme and item indexes, gameplay script, skybox (taken
	// out of the scene), texts, editor materials and the item parent. For a
	// level that is replaced or refused: a script's handle on it stays safe
	// to use and sees an empty level of no floors.
	void release();

	void set_id(int p_id) { id = p_id; }
	int get_id() const { return id; }
	void set_next_level_id(int p_id) { next_level_id = p_id; }
	int get_next_level_id() const { return next_level_id; }

	void set_map_data(MapData *p_data) { map_data = p_data; }
	MapData *get_map_data() const { return map_data; }

	static ItemMapPosition item_pos(int p_floor, int p_col, int p_row);
	static void get_location(unsigned int p_key, int &r_floor, int &r_col, int &r_row);
	Matrix4 get_position_for_item(int p_floor, int p_col, int p_row, CellOrientation p_orientation) const;
	void find_item_type(int p_id, int &r_floor, int &r_col, int &r_row) const;

	/* items */

	void add_item(int p_floor, int p_col, int p_row, Item &p_item, const Variant &p_param_names = Variant(), const Variant &p_param_values = Variant());
	void remove_item(int p_floor, int p_col, int p_row);
	bool has_item(int p_floor, int p_col, int p_row) const;
	Item get_item(int p_floor, int p_col, int p_row) const;
	Vector3 find_item_pos(int p_id) const;
	const ItemMap *get_item_map() const { return &item_map; }
	void notify_items();
	void set_item_parent(IRef<Node> p_parent) { item_parent = p_parent; }
	IRef<Node> get_item_parent() const { return item_parent; }

	/* skybox */

	void set_skybox(IRef<SceneNode> p_skybox);
	IRef<SceneNode> get_skybox() const { return skybox; }

	/* bundles (map_bundles.cpp) */

	DVector<BundleBlock> *get_bundles() { return &bundles; }
	int get_bundle_size_cr() const { return bundle_size_cr; }
	int get_bundle_size_floor() const { return bundle_size_floor; }
	int get_bundle_idx(int p_floor, int p_row, int p_col) const;
	void get_bundle_pos(int p_idx, int &r_floor, int &r_row, int &r_col) const;
	void request_bundle_refresh(int p_idx);
	void request_bundle_refresh_at(int p_floor, int p_row, int p_col);
	void generate_bundles();
	void generate_bundle(int p_idx);
	void generate_bundle_at(int p_floor, int p_row, int p_col);
	void refresh_bundles();
	IRef<Material> get_bundle_material() const { return bundle_material; }
	void set_bundle_material(IRef<Material> p_material) { bundle_material = p_material; }
	// Column, floor, row order, unlike the other bundle operations.
	int generate_bundle_internal(int p_col, int p_floor, int p_row, Variant &r_vertices, Variant &r_uvs, Variant &r_normals);
	int add_bundle_cell(int p_col, int p_floor, int p_row, int p_offset, Variant &r_vertices, Variant &r_uvs, Variant &r_normals);
	// What showing the level costs (see ShowCost): the faces each mode's
	// bundles would get, counted without building any; the cost follows the
	// stored cells, never the grid's size.
	ShowCost count_show_cost() const;
	// Whether a cost is within the show bounds of the level budget (map_budget.h).
	static bool show_cost_fits(const ShowCost &p_cost);
	// The cells of a built bundle that get a face, read as the builder reads
	// them. False for an index out of the table or a bundle larger than
	// FacedCells holds.
	bool get_bundle_faced_cells(int p_idx, FacedCells &r_faced) const;
	// The same faces written straight into arrays of 3, 2 and 3 reals per
	// vertex (null arrays: only count).
	int add_bundle_cell_faces(int p_col, int p_floor, int p_row, double *r_vertices, double *r_uvs, double *r_normals) const;
	// Marks the bundle of a changed cell and those of its six neighbours,
	// whose faces towards it may appear or vanish.
	void mark_bundles_around(int p_floor, int p_col, int p_row);

	/* gameplay script */

	// p_name: as "gameplay_script" holds it (see resolve_gameplay_script);
	// a name the resolver refuses is reported and changes nothing.
	void set_script(String p_name);
	IRef<IAPI> get_game_iapi() const;
	String get_gameplay_script() const { return gameplay_script; }

	/* editor record */

	const Edit *get_edit_data() const { return &edit; }
	void set_edit_mode(bool p_mode);
	bool is_edit_mode() const { return edit.edit_mode; }
	void edit_set_current_cell(int p_floor, int p_col, int p_row, int p_cursor_width, int p_cursor_height);
	void edit_set_selection(int p_floor, int p_start_col, int p_start_row, int p_end_col, int p_end_row);
	void edit_set_active_level(int p_level);
	void edit_set_floors_visible(int p_below, int p_above);
	void edit_set_grid_color(const Color &p_color) { edit.grid_color = p_color; }
	void edit_set_cursor_color(const Color &p_color) { edit.cursor_color = p_color; }
	void edit_set_selection_color(const Color &p_color) { edit.selection_color = p_color; }
	void edit_set_floor_materials(IRef<Material> p_below, IRef<Material> p_above);
	void edit_set_current_floor_material(IRef<Material> p_material) { edit.current_floor_material = p_material; }
	void edit_set_current_cell_material(IRef<Material> p_material) { edit.current_cell_material = p_material; }
	void edit_set_grid_material(IRef<Material> p_material) { edit.grid_material = p_material; }
	void edit_set_cursor_material(IRef<Material> p_material) { edit.cursor_material = p_material; }
	void edit_set_grid_texture(IRef<Texture> p_texture) { edit.grid_texture = p_texture; }
	void edit_set_grid_visible(bool p_visible) { edit.grid_visible = p_visible; }
	bool edit_is_grid_visible() const { return edit.grid_visible; }
	void edit_set_path_visible(bool p_visible) { edit.path_visible = p_visible; }
	int edit_get_total_used_points() const { return edit.total_used_points; }

	Map(float p_floor_height = DEFAULT_FLOOR_HEIGHT, float p_cell_size = DEFAULT_CELL_SIZE, int p_floors = DEFAULT_FLOORS,
			int p_columns = Floor::DEFAULT_COLUMNS, int p_rows = Floor::DEFAULT_ROWS);
	~Map() override;
};

} // namespace Quillmere

#endif
