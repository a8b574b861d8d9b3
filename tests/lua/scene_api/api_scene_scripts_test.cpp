// The scene tree, visual node and script runtime classes as scripts see
// them: every test function of api_scene.lua and api_runtime.lua is one
// case, run in the engine's own state.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "scene_script_case.h"

using namespace prelude_test;

namespace {

const char *const SCRIPTS[] = { "api_scene.lua", "api_runtime.lua" };

// "<script>/<function>" for every function of every script.
std::vector<std::string> api_cases() {
	std::vector<std::string> cases;
	for (const char *script : SCRIPTS) {
		for (const std::string &name : lua_cases(script)) {
			cases.push_back(std::string(script) + "/" + name);
		}
	}
	return cases;
}

std::string api_case_name(const ::testing::TestParamInfo<std::string> &p_info) {
	std::string name = p_info.param;
	for (char &c : name) {
		if (!isalnum((unsigned char)c)) {
			c = '_';
		}
	}
	return name;
}

class SceneApiScript : public SceneScriptCase, public ::testing::WithParamInterface<std::string> {};

TEST_P(SceneApiScript, Case) {
	const std::string &param = GetParam();
	size_t slash = param.find('/');
	run_case(param.substr(0, slash), param.substr(slash + 1));
}

INSTANTIATE_TEST_SUITE_P(Lua, SceneApiScript, ::testing::ValuesIn(api_cases()), api_case_name);

// A script that cannot be found or read would silently give no cases.
TEST(SceneApiScripts, AreFound) {
	EXPECT_GE(lua_cases("api_scene.lua").size(), 1u) << scripts_dir();
	EXPECT_GE(lua_cases("api_runtime.lua").size(), 1u) << scripts_dir();
}

} // namespace
