// The script API's tables as scripts see them: every test function of the
// api_<area>.lua scripts is one case, run in the engine's own state.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prelude_harness.h"

using namespace prelude_test;

namespace {

const char *const SCRIPTS[] = { "api_core.lua", "api_math.lua", "api_main_loop.lua" };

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

class ApiScript : public ScriptCase, public ::testing::WithParamInterface<std::string> {};

TEST_P(ApiScript, Case) {
	const std::string &param = GetParam();
	size_t slash = param.find('/');
	run_case(param.substr(0, slash), param.substr(slash + 1));
}

INSTANTIATE_TEST_SUITE_P(Lua, ApiScript, ::testing::ValuesIn(api_cases()), api_case_name);

// A script that cannot be found or read would silently give no cases.
TEST(ApiScripts, AreFound) {
	EXPECT_EQ(lua_cases("api_core.lua").size(), 5u) << scripts_dir();
	EXPECT_EQ(lua_cases("api_math.lua").size(), 7u) << scripts_dir();
	EXPECT_EQ(lua_cases("api_main_loop.lua").size(), 6u) << scripts_dir();
}

} // namespace
