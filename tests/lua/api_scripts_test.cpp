// The script API's tables as scripts see them: every test function of the
// api_<area>.lua scripts is one case, run in the engine's own state.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_script_cases.h"

using namespace prelude_test;

namespace {

const char *const SCRIPTS[] = { "api_core.lua", "api_math.lua", "api_main_loop.lua" };

class ApiScript : public ScriptCase, public ::testing::WithParamInterface<std::string> {};

TEST_P(ApiScript, Case) {
	std::pair<std::string, std::string> parts = api_case_parts(GetParam());
	run_case(parts.first, parts.second);
}

INSTANTIATE_TEST_SUITE_P(Lua, ApiScript, ::testing::ValuesIn(api_cases(SCRIPTS)), api_case_name);

// A script that cannot be found or read would silently give no cases.
TEST(ApiScripts, AreFound) {
	EXPECT_EQ(lua_cases("api_core.lua").size(), 5u) << scripts_dir();
	EXPECT_EQ(lua_cases("api_math.lua").size(), 7u) << scripts_dir();
	EXPECT_EQ(lua_cases("api_main_loop.lua").size(), 6u) << scripts_dir();
}

} // namespace
