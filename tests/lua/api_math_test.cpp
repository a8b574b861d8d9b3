// The vector math part of the script API: the test functions of
// api_math.lua, each one case in the engine's own state.

#include <gtest/gtest.h>

#include "prelude_harness.h"

using namespace prelude_test;

namespace {

class ApiMathScript : public ScriptCase, public ::testing::WithParamInterface<std::string> {};

TEST_P(ApiMathScript, Case) {
	run_case("api_math.lua", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lua, ApiMathScript, ::testing::ValuesIn(lua_cases("api_math.lua")), case_name);

TEST(ApiMathScripts, AreFound) {
	EXPECT_EQ(lua_cases("api_math.lua").size(), 7u) << scripts_dir();
}

} // namespace
