// A local level cache file, read as a game reads its cache: the file lies in
// the cache directory as res://local/map_1, beside a cached level written by
// the engine (map_2), the file cut in half (map_3) and a folder; the cache
// is listed (MapServer::get_local_listing, as a script calls it), the
// screenshot of level 1 read (get_local_screenshot), and level 1 loaded
// by its number (load_local_map(1, level)) into a level made as the game
// makes one (the default size, an item parent), which empties it first.
// Every one of these reads the file as data within the bounds of a level
// read (at most MapServer::MAX_CACHE_NAMES names, the read's memory and
// block budget). The listing is Lua source the game runs: it must compile
// and give a table of records whatever the files hold. The verdict is the
// level's load alone.
//
// The engine's own registry is there (fuzz_setup_engine_types): whatever a
// value of the file names inline or by ID meets every creatable engine type
// the game has, scripts aside, with every path it opens kept inside the
// scratch directory. Over it lies the level targets' content pack
// (fuzz_setup_level_pack): the file's themes and item types resolve, so its
// cells and items are placed.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "level_pack.h"
#include "game3/map.h"
#include "game3/map_server.h"
#include "game3/variant_file.h"
#include "lua/lua_manager.h"
#include "os/memory.h"
#include "scene/nodes/dummy_node.h"
#include "types/global_vars.h"

namespace {

// The cache directory's parent, made once with the engine's cached level
// (map_2) and a folder in it; the settings point res:// at it.
const std::string &cache_root() {
	static std::string root;
	static IRef<GlobalVars> settings;
	if (root.empty()) {
		root = fuzz_scratch_dir() + "/cache";
		std::filesystem::create_directories(root + "/local/folder");
		settings = IRef<GlobalVars>(memnew(GlobalVars));
		settings->set("path/resources", String::utf8(root.c_str()));
		// The settings store put its own path translator over the jail.
		fuzz_setup_engine_types();
		IRef<Quillmere::Map> map(memnew(Quillmere::Map(2, 2, 2, 3, 4)));
		map->set("name", Variant(String("Cached")));
		map->set_id(2);
		Table<String, Variant> entry;
		entry.set("map", Variant(IObjRef(map)));
		entry.set("id", Variant(2));
		entry.set("name", Variant(String("Cached")));
		entry.set("designer", Variant(String("]]\n[==[")));
		Quillmere::MapServer server("127.0.0.1");
		if (server.store_local_map(entry) != OK) {
			fprintf(stderr, "level_cache: cannot write the cached level\n");
			abort();
		}
	}
	return root;
}

// The listing must be Lua that gives a table of tables.
void check_listing(const String &p_listing) {
	CharString text = p_listing.utf8();
	lua_State *L = lua_newstate(lua_alloc, nullptr);
	if (!L) {
		return;
	}
	if (luaL_loadbuffer(L, text.get_data(), (size_t)text.length(), "listing") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
		fprintf(stderr, "level_cache: the listing is not Lua: %s\n", lua_tostring(L, -1));
		abort();
	}
	if (!lua_istable(L, -1)) {
		fprintf(stderr, "level_cache: the listing gives no table\n");
		abort();
	}
	int n = (int)lua_objlen(L, -1);
	for (int i = 1; i <= n; i++) {
		lua_rawgeti(L, -1, i);
		if (!lua_istable(L, -1)) {
			fprintf(stderr, "level_cache: listing record %d is not a table\n", i);
			abort();
		}
		lua_pop(L, 1);
	}
	lua_close(L);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_setup_level_pack(fuzz_setup_engine_types());
	const std::string &root = cache_root();
	fuzz_begin();
	if (p_size > (size_t)INT_MAX) {
		return 0;
	}
	std::string path = root + "/local/map_1";
	if (!fuzz_write_file(path, p_data, p_size) || !fuzz_write_file(root + "/local/map_3", p_data, p_size / 2)) {
		return 0;
	}
	// The listing and the screenshot of a damaged cache may report, but
	// must neither fail nor give broken text; the verdict is the level's
	// alone, so their reports are cleared.
	{
		Quillmere::MapServer server("127.0.0.1");
		check_listing(server.get_local_listing());
		Image shot = server.get_local_screenshot(1);
		(void)shot;
	}
	fuzz_begin();
	// The game's own call: the level by its number, from the cache's file.
	IRef<Quillmere::Map> map(memnew(Quillmere::Map));
	map->set_item_parent(IRef<Node>(memnew(DummyNode)));
	Error err;
	{
		Quillmere::MapServer server("127.0.0.1");
		err = server.load_local_map(1, map);
	}
	fuzz_verdict(err == OK && fuzz_report_count() == 0);
	return 0;
}
