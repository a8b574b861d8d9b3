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
// The object database holds the level targets' content pack
// (fuzz_setup_level_pack): its themes are the sample game's (the themes
// content.lua lists, with their models and editor models, and a marker), so
// that an input's blocks unpack and cost as the game's do, and its item
// types are stored item scenes, so that an input's items are placed as the
// game places them.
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
#include "level_pack.h"
#include "game3/map.h"
#include "game3/map_data.h"
#include "lua/lua_manager.h"
#include "os/memory.h"
#include "scene/nodes/dummy_node.h"

namespace {

int theme_count() {
	return (int)fuzz_game_themes().size();
}

void fail(const char *p_why) {
	fprintf(stderr, "level_show: %s\n", p_why);
	abort();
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
	fuzz_setup_level_pack(fuzz_setup_memory_persist());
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
