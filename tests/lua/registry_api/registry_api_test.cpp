// The type registry of the script API as the engine's Lua state holds it:
// every test function of api_registry.lua is one case.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lua/prelude_harness.h"

using namespace prelude_test;

namespace {

const char *const SCRIPT = "api_registry.lua";

class RegistryApi : public ScriptCase, public ::testing::WithParamInterface<std::string> {};

TEST_P(RegistryApi, Case) {
	run_case(SCRIPT, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lua, RegistryApi, ::testing::ValuesIn(lua_cases(SCRIPT)), case_name);

// A script that cannot be found would silently give no cases.
TEST(RegistryApiScript, IsFound) {
	EXPECT_EQ(lua_cases(SCRIPT).size(), 3u) << scripts_dir();
}

} // namespace
