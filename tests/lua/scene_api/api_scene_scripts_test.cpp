// The scene tree, visual node and script runtime classes as scripts see
// them: every test function of api_scene.lua and api_runtime.lua is one
// case, run in the engine's own state.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "../api_script_cases.h"
#include "scene_script_case.h"

using namespace prelude_test;

namespace {

const char *const SCRIPTS[] = { "api_scene.lua", "api_runtime.lua" };

class SceneApiScript : public SceneScriptCase, public ::testing::WithParamInterface<std::string> {};

TEST_P(SceneApiScript, Case) {
	std::pair<std::string, std::string> parts = api_case_parts(GetParam());
	run_case(parts.first, parts.second);
}

INSTANTIATE_TEST_SUITE_P(Lua, SceneApiScript, ::testing::ValuesIn(api_cases(SCRIPTS)), api_case_name);

// A script that cannot be found or read would silently give no cases.
TEST(SceneApiScripts, AreFound) {
	EXPECT_GE(lua_cases("api_scene.lua").size(), 1u) << scripts_dir();
	EXPECT_GE(lua_cases("api_runtime.lua").size(), 1u) << scripts_dir();
}

} // namespace
