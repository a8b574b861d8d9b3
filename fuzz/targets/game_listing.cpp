// The sample game's reader of the level server's listing: the Lua function
// parse_listing of data/scripts/net.lua, run in a Lua state of its own on
// the input as the reply text. It must answer a list of levels or nil and a
// reason; a Lua error (the game would stop) ends the run.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "lua/lua_manager.h"

namespace {

const std::string &net_script() {
	static std::string text;
	if (text.empty()) {
		const char *root = getenv("ENGINE_SOURCE_DIR");
		std::ifstream in(std::string(root ? root : ".") + "/data/scripts/net.lua", std::ios::binary);
		text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
		if (text.empty()) {
			fprintf(stderr, "game_listing: data/scripts/net.lua not found (set ENGINE_SOURCE_DIR)\n");
			abort();
		}
	}
	return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_begin();
	const std::string &script = net_script();
	lua_State *L = lua_newstate(lua_alloc, nullptr);
	if (!L) {
		return 0;
	}
	lua_pushcfunction(L, luaopen_base);
	lua_call(L, 0, 0);
	lua_pushcfunction(L, luaopen_string);
	lua_call(L, 0, 0);
	lua_pushcfunction(L, luaopen_table);
	lua_call(L, 0, 0);
	lua_pushcfunction(L, luaopen_math);
	lua_call(L, 0, 0);
	if (luaL_loadbuffer(L, script.data(), script.size(), "net.lua") != 0 || lua_pcall(L, 0, 1, 0) != 0) {
		fprintf(stderr, "game_listing: net.lua: %s\n", lua_tostring(L, -1));
		abort();
	}
	lua_getfield(L, -1, "parse_listing");
	lua_pushlstring(L, (const char *)p_data, p_size);
	if (lua_pcall(L, 1, 2, 0) != 0) {
		fprintf(stderr, "game_listing: parse_listing raised: %s\n", lua_tostring(L, -1));
		abort();
	}
	bool loaded = lua_istable(L, -2);
	if (!loaded && !lua_isstring(L, -1)) {
		fprintf(stderr, "game_listing: a refusal without a reason\n");
		abort();
	}
	lua_close(L);
	fuzz_verdict(loaded);
	return 0;
}
