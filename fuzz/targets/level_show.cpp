// The whole way a downloaded level goes to the screen: the level read as
// MapServer::load_map_response reads it (a fresh level, strings in the
// in-memory form), the sample game's check (level.check of
// data/scripts/level.lua, run in a Lua state of its own on the level's
// answers), then what showing it costs, counted (Map::count_show_cost) and
// built: every bundle in play mode, then every bundle in edit mode, each
// with its arrays made and filled as generate_bundle fills them. A level
// that passes both the read and the check must be within the show bounds,
// the bundles built must hold what the count said, and the count's cell
// surfaces must be each stored cell's theme's own model as the catalogue
// holds it; any of these failing ends the run.
//
// The object database holds one content pack, "packs/fuzz", whose themes
// "packs/fuzz/f0" onwards are the sample game's (fuzz_game_themes: the
// themes content.lua lists, with their models and editor models, and a
// marker), so that an input's blocks unpack and cost as the game's do, and
// whose item types "packs/fuzz/i0" and "packs/fuzz/i1" are stored item
// scenes, so that an input's items are placed as the game places them.
// The seeds (fuzz/seeds/make_seeds.cpp) hold levels at and just past each
// show bound; the length limit, time and memory bounds of the run
// (level_show.options) are set from what those take in this build.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fileio/deserializer_buffer.h"
#include "fuzz_support.h"
#include "game3/map.h"
#include "game3/map_data.h"
#include "lua/lua_manager.h"
#include "os/memory.h"
#include "scene/nodes/dummy_node.h"
#include "types/iapi/iapi_persist.h"

namespace {

const char *const PACK_PATH = FUZZ_PACK_PATH;
const int PACK_ID = 1;
// The item scenes: "<pack>/i<n>" is stored under FIRST_ITEM_ID + n.
const int FIRST_ITEM_ID = 2;
const int ITEM_TYPES = 2;

// The item type a stored path names; -1 for none.
int item_type(const String &p_path) {
	for (int i = 0; i < ITEM_TYPES; i++) {
		if (p_path == String(PACK_PATH) + "/i" + String::num(i)) {
			return i;
		}
	}
	return -1;
}

int theme_count() {
	return (int)fuzz_game_themes().size();
}

void fail(const char *p_why) {
	fprintf(stderr, "level_show: %s\n", p_why);
	abort();
}

// The pack: registers its themes with the catalogue, and answers a theme's
// number by its path.
class FuzzPack : public IAPI {
public:
	String get_type() const override { return "FuzzPack"; }
	bool is_type(String p_type) const override { return p_type == "FuzzPack" || IAPI::is_type(p_type); }
	void set(String, const Variant &) override {}
	// An item's points, as the sample pack answers them.
	Variant get(String p_path) const override {
		for (int i = 0; i < ITEM_TYPES; i++) {
			if (p_path == "items/" + String::num(i) + "/points") {
				return Variant(10 + i);
			}
		}
		return Variant();
	}
	void get_property_list(List<PropertyInfo> *) const override {}
	Variant call(String p_method, const List<Variant> &p_args) override {
		Quillmere::MapData *data = Quillmere::MapData::get_singleton();
		if (p_method == "get_item_index" && p_args.size() == 1) {
			return Variant(item_type(p_args.begin()->get().get_string()));
		}
		if (p_method == "load_map_data" && data) {
			data->add_content_pack(IRef<IAPI>(this));
			fuzz_add_game_themes(data, data->get_content_pack_count() - 1);
			return Variant();
		}
		if (p_method == "get_floor_index" && p_args.size() == 1) {
			String name = p_args.begin()->get().get_string();
			for (int i = 0; i < theme_count(); i++) {
				if (name == String(PACK_PATH) + "/f" + String::num(i)) {
					return Variant(i);
				}
			}
			return Variant(-1);
		}
		return Variant();
	}
	static IAPIRef make(const String &, const Table<String, Variant> &) { return IAPIRef(memnew(FuzzPack)); }
};

// The object database: the pack and its item scenes, read-only.
class PackDB : public IAPI_DB {
	static bool is_item(int p_id) { return p_id >= FIRST_ITEM_ID && p_id < FIRST_ITEM_ID + ITEM_TYPES; }
	static bool is_stored(int p_id) { return p_id == PACK_ID || is_item(p_id); }

public:
	Error save(IRef<IAPI>, String) override { return FAILED; }
	// A loaded object carries its stored ID, as the SQL store's do; an item
	// scene is stored empty.
	Error load(IRef<IAPI> p_iapi, int p_id) override {
		if (!is_stored(p_id) || p_iapi.is_null()) {
			return FAILED;
		}
		p_iapi->set_ID(p_id);
		return OK;
	}
	Error get_type(int p_id, String &r_type) override {
		if (!is_stored(p_id)) {
			return FAILED;
		}
		r_type = p_id == PACK_ID ? "FuzzPack" : "Quillmere::MapItemScene";
		return OK;
	}
	int get_ID(String p_path) override {
		int item = item_type(p_path);
		return p_path == PACK_PATH ? PACK_ID : item >= 0 ? FIRST_ITEM_ID + item : -1;
	}
	String get_path(int p_id) override {
		return p_id == PACK_ID ? String(PACK_PATH) : is_item(p_id) ? String(PACK_PATH) + "/i" + String::num(p_id - FIRST_ITEM_ID) : String();
	}
	Error set_path(int, String) override { return FAILED; }
	Error get_creation_params(int p_id, Table<String, Variant> &) override { return is_stored(p_id) ? OK : FAILED; }
	Error get_listing(List<ListingElement> *, ListingMode, String, bool) override { return FAILED; }
};

IAPIRef make_item_scene(const String &, const Table<String, Variant> &) {
	return IAPIRef(memnew(Quillmere::MapItemScene));
}

// A method of the level as the script sees it: the level is the closure's
// upvalue, the answer a number.
template <int (*F)(const Quillmere::Map &)>
int level_method(lua_State *L) {
	const Quillmere::Map *map = (const Quillmere::Map *)lua_touserdata(L, lua_upvalueindex(1));
	lua_pushnumber(L, F(*map));
	return 1;
}
int floors_of(const Quillmere::Map &p_map) { return p_map.get_floor_count(); }
int columns_of(const Quillmere::Map &p_map) { return p_map.get_column_count(); }
int rows_of(const Quillmere::Map &p_map) { return p_map.get_row_count(); }
int highest_of(const Quillmere::Map &p_map) { return p_map.get_highest_stored_theme(); }
int cells_of(const Quillmere::Map &p_map) { return p_map.get_stored_cell_count(); }
int themes_of(const Quillmere::Map &) {
	Quillmere::MapData *data = Quillmere::MapData::get_singleton();
	return data ? data->get_floor_count() : 0;
}

void set_method(lua_State *L, const Quillmere::Map &p_map, const char *p_name, lua_CFunction p_f) {
	lua_pushlightuserdata(L, (void *)&p_map);
	lua_pushcclosure(L, p_f, 1);
	lua_setfield(L, -2, p_name);
}

int singleton(lua_State *L) {
	lua_pushvalue(L, lua_upvalueindex(1));
	return 1;
}

// What the check asks of the engine: Quillmere.MapData:get_singleton()
// and the catalogue's size.
void engine_globals(lua_State *L, const void *p_map) {
	const Quillmere::Map &map = *(const Quillmere::Map *)p_map;
	lua_newtable(L); // Quillmere
	lua_newtable(L); // MapData
	lua_newtable(L); // the catalogue
	set_method(L, map, "get_floor_count", level_method<themes_of>);
	lua_pushcclosure(L, singleton, 1);
	lua_setfield(L, -2, "get_singleton");
	lua_setfield(L, -2, "MapData");
	lua_setglobal(L, "Quillmere");
}

// level.check of the sample game on the level; a Lua error (the game would
// stop) ends the run.
bool game_check(const Quillmere::Map &p_map) {
	lua_State *L = fuzz_open_game_module("level.lua", engine_globals, &p_map);
	lua_getfield(L, -1, "check");
	lua_newtable(L);
	set_method(L, p_map, "get_floor_count", level_method<floors_of>);
	set_method(L, p_map, "get_column_count", level_method<columns_of>);
	set_method(L, p_map, "get_row_count", level_method<rows_of>);
	set_method(L, p_map, "get_highest_stored_theme", level_method<highest_of>);
	set_method(L, p_map, "get_stored_cell_count", level_method<cells_of>);
	if (lua_pcall(L, 1, 2, 0) != 0) {
		fprintf(stderr, "level_show: level.check raised: %s\n", lua_tostring(L, -1));
		fail("the check raised an error");
	}
	bool ok = lua_toboolean(L, -2) != 0;
	if (!ok && !lua_isstring(L, -1)) {
		fail("the check refused without a reason");
	}
	lua_close(L);
	return ok;
}

// Every bundle of the level's current mode, built as generate_bundle builds
// it: generate_bundles (without a renderer it stops after each bundle's
// counting pass), then each bundle's faces counted and written into arrays
// made at that size, cell by stored cell, so that the cost follows what the
// level stores. Gives the faces and the bundles that got any, and the
// surfaces of the stored cells' own models.
void build_bundles(Quillmere::Map &p_map, int64_t &r_faces, int64_t &r_bundles, int64_t &r_surfaces) {
	r_faces = 0;
	r_bundles = 0;
	r_surfaces = 0;
	p_map.generate_bundles();
	int count = p_map.get_bundles()->size();
	std::vector<int> totals((size_t)count, 0);
	struct Place {
		int floor, col, row, bundle;
	};
	std::vector<Place> cells;
	for (int f = 0; f < p_map.get_floor_count(); f++) {
		Quillmere::Floor *floor = p_map.get_floor(f);
		for (int r = 0; r < floor->get_row_count(); r++) {
			Quillmere::Row *row = floor->get_row(r);
			for (int i = 0; i < row->size(); i++) {
				int c = row->get(i).col;
				int idx = p_map.get_bundle_idx(f, r, c);
				if (idx < 0 || idx >= count) {
					fail("a cell outside every bundle");
				}
				totals[(size_t)idx] += p_map.add_bundle_cell_faces(c, f, r, nullptr, nullptr, nullptr);
				r_surfaces += fuzz_theme_surfaces(row->get(i).floor_theme);
				cells.push_back({ f, c, r, idx });
			}
		}
	}
	std::vector<std::vector<double> > vertices((size_t)count), uvs((size_t)count), normals((size_t)count);
	std::vector<int> written((size_t)count, 0);
	for (int i = 0; i < count; i++) {
		if (totals[(size_t)i] > 0) {
			vertices[(size_t)i].assign((size_t)totals[(size_t)i] * 3, 0.0);
			uvs[(size_t)i].assign((size_t)totals[(size_t)i] * 2, 0.0);
			normals[(size_t)i].assign((size_t)totals[(size_t)i] * 3, 0.0);
			r_bundles++;
			r_faces += totals[(size_t)i] / 6;
		}
	}
	for (const Place &p : cells) {
		size_t b = (size_t)p.bundle;
		int at = written[b];
		if (at >= totals[b]) {
			continue;
		}
		written[b] += p_map.add_bundle_cell_faces(p.col, p.floor, p.row, &vertices[b][(size_t)at * 3], &uvs[b][(size_t)at * 2], &normals[b][(size_t)at * 3]);
	}
	for (int i = 0; i < count; i++) {
		if (written[(size_t)i] != totals[(size_t)i]) {
			fail("a bundle's arrays hold other faces than its count");
		}
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	IAPI_Persist *persist = fuzz_setup_memory_persist();
	static PackDB db;
	static bool registered = false;
	if (!registered) {
		persist->register_type("FuzzPack", FuzzPack::make, false, IAPI::MethodInfo(), "");
		persist->register_type("Quillmere::MapItemScene", make_item_scene, false, IAPI::MethodInfo(), "");
		// The catalogue of the game, made once as the game makes it; the
		// pack's themes are read from the game's script once, here.
		memnew(Quillmere::MapData);
		fuzz_game_themes();
		registered = true;
	}
	persist->set_db(&db);
	fuzz_begin();
	if (p_size > (size_t)INT_MAX) {
		return 0;
	}
	// A fresh level, as the game reads a download into.
	IRef<Quillmere::Map> map(memnew(Quillmere::Map));
	map->set_map_data(Quillmere::MapData::get_singleton());
	// The items go under a parent of their own, as the game's do.
	IRef<Node> items(memnew(DummyNode));
	map->set_item_parent(items);
	Error err;
	{
		DeserializerBuffer reader(p_data, (int)p_size);
		err = map->load_stream(&reader, true);
	}
	// A pack already registered is not registered again.
	if (Quillmere::MapData::get_singleton()->get_floor_count() > theme_count()) {
		fprintf(stderr, "level_show: %d themes\n", Quillmere::MapData::get_singleton()->get_floor_count());
		fail("the catalogue grew past the pack's themes");
	}
	bool shown = err == OK && game_check(*map.ptr());
	if (shown) {
		Quillmere::Map::ShowCost cost = map->count_show_cost();
		if (!Quillmere::Map::show_cost_fits(cost)) {
			fail("a level the read and the check passed costs more to show than the bounds");
		}
		int64_t faces, bundles, surfaces;
		build_bundles(*map.ptr(), faces, bundles, surfaces);
		if (faces != cost.play_faces || bundles != cost.play_bundles) {
			fail("the play-mode bundles are not what the count said");
		}
		if (surfaces != cost.cell_surfaces) {
			fail("the cells' own models are not what the count said");
		}
		map->set_edit_mode(true);
		build_bundles(*map.ptr(), faces, bundles, surfaces);
		if (faces != cost.edit_faces || bundles != cost.edit_bundles) {
			fail("the edit-mode bundles are not what the count said");
		}
	}
	fuzz_verdict(shown && fuzz_report_count() == 0);
	return 0;
}
