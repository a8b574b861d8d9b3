// Lua values converted to Variants from tables a script built: nested,
// shared between tables, containing themselves, sparse, with keys that are
// not array indices. The input is a list of table operations, made through
// the Lua API as a script's assignments would make them; the first table is
// then converted as a script value handed to the engine is.
//
// Operations (one byte, then its operands): new table; t[k] = number,
// string, boolean, nil or another table; t.name = value.

#include <string>

#include "fuzz_support.h"
#include "lua/lua_manager.h"
#include "lua/lua_value.h"

namespace {

const int MAX_TABLES = 100;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_begin();
	lua_State *L = lua_newstate(lua_alloc, nullptr);
	if (!L) {
		return 0;
	}
	// Stack slot 1 holds the tables made so far, as pool[1..count].
	lua_newtable(L);
	lua_newtable(L);
	lua_rawseti(L, 1, 1);
	int count = 1;

	FuzzInput in(p_data, p_size);
	while (!in.at_end()) {
		uint8_t op = in.u8();
		if (op % 8 == 0) {
			if (count < MAX_TABLES) {
				lua_newtable(L);
				lua_rawseti(L, 1, ++count);
			}
			continue;
		}
		int target = in.u8() % count + 1;
		lua_rawgeti(L, 1, target);
		// The key: an array index 1..64 mostly, a far index or a name.
		uint8_t k = in.u8();
		if (k < 0xF0) {
			lua_pushnumber(L, (k % 64) + 1);
		} else if (k < 0xF8) {
			lua_pushnumber(L, (double)in.u32());
		} else {
			lua_pushstring(L, "name");
		}
		switch (op % 8) {
			case 1:
				lua_pushnumber(L, (double)(int32_t)in.u32() / 16.0);
				break;
			case 2: {
				size_t len = in.u8() % 16;
				std::string text;
				for (size_t i = 0; i < len; i++) {
					text += (char)in.u8();
				}
				lua_pushlstring(L, text.data(), text.size());
			} break;
			case 3:
				lua_pushboolean(L, in.u8() & 1);
				break;
			case 4:
				lua_pushnil(L);
				break;
			default:
				// Another table (or the same one).
				lua_rawgeti(L, 1, in.u8() % count + 1);
				break;
		}
		lua_settable(L, -3);
		lua_pop(L, 1);
	}

	lua_rawgeti(L, 1, 1);
	Variant value = tolua_toVariant(L, -1, nullptr);
	lua_pop(L, 1);
	lua_close(L);
	fuzz_verdict(value.get_type() == Variant::VARIANT_ARRAY);
	return 0;
}
