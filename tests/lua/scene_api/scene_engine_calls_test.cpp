// Lua scene classes driven by the engine's own calls.

#include <gtest/gtest.h>

#include <string>

#include "render/renderer.h"
#include "scene/nodes/mesh_node.h"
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

int draw_node(lua_State *L) {
	VisualNode *node = static_cast<VisualNode *>(lua_touserdata(L, lua_upvalueindex(1)));
	SpatialRenderData data;
	node->draw(data);
	return 0;
}

// A mesh node whose Lua class defines no draw cannot fall back to the
// engine's drawing: drawing it raises the pure-virtual error.
TEST_F(SceneEngineCalls, AttachedMeshNodeWithoutDrawRaisesWhenDrawn) {
	ASSERT_TRUE(run_file(scripts_dir() + "/check.lua", 0));
	ASSERT_EQ(luaL_dostring(L, "class('BareMesh', Lua__MeshNode) bare = BareMesh:new() return bare"), 0)
			<< lua_tostring(L, -1);
	MeshNode *node = static_cast<MeshNode *>(tolua_tousertype(L, -1, nullptr));
	ASSERT_NE(node, nullptr);
	lua_pop(L, 1);
	lua_pushlightuserdata(L, static_cast<VisualNode *>(node));
	lua_pushcclosure(L, draw_node, 1);
	ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
	EXPECT_STREQ(lua_tostring(L, -1), "pure-virtual method MeshNode::draw not implemented.");
	lua_pop(L, 1);
	// Defining draw in the class makes it the node's drawing.
	ASSERT_EQ(luaL_dostring(L, "function BareMesh:draw(data) self.drawn = tolua.type(data) end"), 0);
	lua_pushlightuserdata(L, static_cast<VisualNode *>(node));
	lua_pushcclosure(L, draw_node, 1);
	ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
	ASSERT_EQ(luaL_dostring(L, "return bare.drawn"), 0);
	EXPECT_STREQ(lua_tostring(L, -1), "const SpatialRenderData");
	lua_pop(L, 1);
	ASSERT_EQ(luaL_dostring(L, "bare = nil BareMesh = nil"), 0);
}

} // namespace
