// An engine object's end reads nothing a script answers: a script class
// whose get_ID deletes its own object, raises, or lets go of its last
// handle is ended every way a script ends one, under the sanitizers. The
// classes come from the declaration lists (api_grammar.gen.h): every
// engine-object class whose override class answers get_ID, with no list
// here.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api_grammar.gen.h"
#include "lua/bindings/corvane.h"
#include "lua/lua_manager.h"
#include "main/main.h"
#include "support/scene_env.h"

namespace {

const char *const END = R"lua(
-- The override classes whose get_ID a script answers, with what makes one.
function answering_classes()
	local list = {}
	for _, c in ipairs(API.classes) do
		if c.override and #c.override.ctors > 0 then
			for _, op in ipairs(c.override.ops) do
				if op[1] == "get_ID" then
					list[#list + 1] = c
				end
			end
		end
	end
	return list
end
local function at_path(path)
	local t = _G
	for part in string.gmatch(path, "[^.]+") do
		t = t[part]
		if t == nil then return nil end
	end
	return t
end
-- Plain values for every argument; nil for an object.
local function value(kind)
	local k = string.match(kind, "^(%a+)")
	if k == "n" then return 0 end
	if k == "b" then return false end
	if k == "s" then return "s" end
	if k == "t" then return {} end
	return nil
end
function make(c)
	local cls = at_path(c.override[1])
	for _, params in ipairs(c.override.ctors) do
		local args = { n = #params }
		for i, kind in ipairs(params) do
			args[i] = value(kind)
		end
		local ok, o = pcall(cls, unpack(args, 1, args.n))
		if ok and type(o) == "userdata" then
			return o
		end
	end
	return nil
end
-- What the override does when asked its ID.
ACTIONS = {
	delete = function(self) self:delete() return 7 end,
	raise = function() error("raised by get_ID") end,
	delete_and_raise = function(self) self:delete() error("raised by get_ID after its delete") end,
	collect = function() O = nil collectgarbage() return 7 end,
}
-- How the script ends the object.
ENDS = {
	delete = function() local o = O O = nil o:delete() end,
	collect = function() O = nil collectgarbage() collectgarbage() end,
	variant = function()
		-- A variant's reference is the last one.
		local v = Variant(O)
		O:delete()
		O = nil
		v:clear()
		collectgarbage()
	end,
}
-- Ends one object of class index i, whose get_ID takes action a, by e.
function run(i, a, e)
	local c = answering_classes()[i]
	O = make(c)
	if not O then return "unmade" end
	O:tolua__set_instance({ get_ID = ACTIONS[a] })
	pcall(ENDS[e])
	O = nil
	collectgarbage()
	return "ended"
end
)lua";

class IObjEnd : public SceneEnvTest {
protected:
	void SetUp() override {
		SceneEnvTest::SetUp();
		Main::register_engine_types();
	}

	LuaManager manager;

	lua_State *open() {
		lua_State *L = manager.create_lua_state();
		if (!L) {
			return nullptr;
		}
		for (const char *chunk : { API_GRAMMAR, END }) {
			if (luaL_loadbuffer(L, chunk, strlen(chunk), "end") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
				ADD_FAILURE() << lua_tostring(L, -1);
				lua_close(L);
				return nullptr;
			}
		}
		return L;
	}

	static std::string eval(lua_State *L, const std::string &p_expression) {
		std::string code = "return " + p_expression;
		if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
			std::string err = lua_tostring(L, -1);
			lua_pop(L, 1);
			return "error: " + err;
		}
		std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
		lua_pop(L, 1);
		return value;
	}
};

TEST_F(IObjEnd, AGetIDOverrideThatDeletesOrRaisesLeavesTheEndWhole) {
	lua_State *L = open();
	ASSERT_NE(L, nullptr);
	int count = std::stoi(eval(L, "tostring(#answering_classes())"));
	lua_close(L);
	// Most engine-object classes let a script answer get_ID.
	ASSERT_GT(count, 20);
	int ended = 0;
	for (int i = 1; i <= count; i++) {
		// One state per class, closed after its runs: the close ends what
		// the runs left.
		lua_State *S = open();
		ASSERT_NE(S, nullptr);
		std::string what = eval(S, "answering_classes()[" + std::to_string(i) + "].type");
		for (const char *action : { "delete", "raise", "delete_and_raise", "collect" }) {
			for (const char *end : { "delete", "collect", "variant" }) {
				// Named before it runs: a sanitizer's report ends the program.
				fprintf(stderr, "end: %s, get_ID %s, ended by %s\n", what.c_str(), action, end);
				std::string result = eval(S, "run(" + std::to_string(i) + ", '" + action + "', '" + end + "')");
				EXPECT_TRUE(result == "ended" || result == "unmade") << what << ": " << result;
				ended += result == "ended";
			}
		}
		lua_close(S);
	}
	EXPECT_GT(ended, 20 * 12);
}

} // namespace
