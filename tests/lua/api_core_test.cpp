// The core value types of the script API: the test functions of
// api_core.lua, each one case in the engine's own state.

#include <gtest/gtest.h>

#include "prelude_harness.h"

using namespace prelude_test;

namespace {

class ApiCoreScript : public ScriptCase, public ::testing::WithParamInterface<std::string> {};

TEST_P(ApiCoreScript, Case) {
	run_case("api_core.lua", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lua, ApiCoreScript, ::testing::ValuesIn(lua_cases("api_core.lua")), case_name);

TEST(ApiCoreScripts, AreFound) {
	EXPECT_EQ(lua_cases("api_core.lua").size(), 5u) << scripts_dir();
}

} // namespace
