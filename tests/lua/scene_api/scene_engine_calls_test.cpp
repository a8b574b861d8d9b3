// Lua scene classes driven by the engine's own calls.

#include <gtest/gtest.h>

#include <string>

#include "lua/lua_deferred.h"
#include "render/renderer.h"
#include "scene/nodes/visual_node.h"
#include "scene/nodes/node.h"
#include "scene_script_case.h"

using namespace prelude_test;

namespace {

class SceneEngineCalls : public SceneScriptCase {
protected:
	// Runs the two scripts and calls the script's function p_name, leaving
	// its p_results results.
	bool call_script_function(const char *p_name, int p_results) {
		if (!run_file(scripts_dir() + "/check.lua", 0) || !run_file(scripts_dir() + "/api_scene.lua", 1)) {
			return false;
		}
		lua_getfield(L, -1, p_name);
		lua_remove(L, -2);
		if (lua_pcall(L, 0, p_results, 0) != 0) {
			ADD_FAILURE() << lua_tostring(L, -1);
			lua_pop(L, 1);
			return false;
		}
		return true;
	}

	std::string field_of(int p_index, const char *p_field) {
		lua_getfield(L, p_index, p_field);
		std::string text = lua_isnil(L, -1) ? "nil" : lua_toboolean(L, -1) ? "true" : "false";
		lua_pop(L, 1);
		return text;
	}
};

// The engine calls init on both controllers; only the follow node's override
// class passes it on to Lua.
TEST_F(SceneEngineCalls, InitReachesLuaExceptOnTheFpsController) {
	ASSERT_TRUE(call_script_function("make_camera_controllers", 2));
	Node *fps = static_cast<Node *>(tolua_tousertype(L, -2, nullptr));
	Node *follow = static_cast<Node *>(tolua_tousertype(L, -1, nullptr));
	ASSERT_NE(fps, nullptr);
	ASSERT_NE(follow, nullptr);
	fps->init();
	follow->init();
	EXPECT_EQ(field_of(-2, "init_ran"), "nil");
	EXPECT_EQ(field_of(-1, "init_ran"), "true");
	// The follow node's own init still ran: it holds its camera as a child.
	EXPECT_EQ(follow->get_child_count(), 1);
	lua_pop(L, 2);
}

// A bound operation that draws the node from engine code: an error of the
// node's Lua drawing comes back to it once the engine has returned.
int draw_node(lua_State *L) {
	ToluaBoundCall bound(L);
	VisualNode *node = static_cast<VisualNode *>(lua_touserdata(L, lua_upvalueindex(1)));
	SpatialRenderData data;
	node->draw(data);
	bound.raise_kept();
	return 0;
}

// A visual node whose Lua class defines no draw has nothing to fall back to
// (the mesh node's own drawing is not one either): drawing it raises the
// pure-virtual error. Defining draw in the class makes it the node's drawing.
TEST_F(SceneEngineCalls, AttachedVisualNodesWithoutDrawRaiseWhenDrawn) {
	struct Case {
		const char *override_class;
		const char *error;
	};
	const Case cases[] = {
		{ "Lua__MeshNode", "pure-virtual method MeshNode::draw not implemented." },
		{ "Lua__VisualNode", "pure-virtual method VisualNode::draw not implemented." },
	};
	ASSERT_TRUE(run_file(scripts_dir() + "/check.lua", 0));
	for (const Case &c : cases) {
		SCOPED_TRACE(c.override_class);
		std::string make = std::string("class('Bare', ") + c.override_class + ") bare = Bare:new() return bare";
		ASSERT_EQ(luaL_dostring(L, make.c_str()), 0) << lua_tostring(L, -1);
		VisualNode *node = static_cast<VisualNode *>(tolua_tousertype(L, -1, nullptr));
		ASSERT_NE(node, nullptr);
		lua_pop(L, 1);
		lua_pushlightuserdata(L, node);
		lua_pushcclosure(L, draw_node, 1);
		ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
		EXPECT_STREQ(lua_tostring(L, -1), c.error);
		lua_pop(L, 1);
		ASSERT_EQ(luaL_dostring(L, "function Bare:draw(data) self.drawn = tolua.type(data) end"), 0);
		lua_pushlightuserdata(L, node);
		lua_pushcclosure(L, draw_node, 1);
		ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
		ASSERT_EQ(luaL_dostring(L, "return bare.drawn"), 0);
		EXPECT_STREQ(lua_tostring(L, -1), "const SpatialRenderData");
		lua_pop(L, 1);
		ASSERT_EQ(luaL_dostring(L, "bare = nil Bare = nil collectgarbage() collectgarbage()"), 0);
	}
}

} // namespace
