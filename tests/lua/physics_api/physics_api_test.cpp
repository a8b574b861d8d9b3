// The physics and collision classes of the script API, run in the engine's
// own Lua state: every test function of api_physics.lua is one case.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "drivers/sdl/mutex_sdl.h"
#include "lua/prelude_harness.h"
#include "lua/lua_value.h"
#include "physics/broad_phase_basic.h"
#include "physics/physics.h"
#include "physics/physics_body.h"
#include "types/iapi/iapi_persist.h"

using namespace prelude_test;

namespace {

const char *const SCRIPT = "api_physics.lua";

// world_contact_sum(physics, volume, transform, vector [, mask]): the sum of
// the separations of the contacts that the world's own query reports (at
// most 32), and their number, as the test's reference.
int lua_world_contact_sum(lua_State *L) {
	Physics *physics = static_cast<Physics *>(tolua_tousertype(L, 1, nullptr));
	IRef<Volume> volume = IRef<IObj>(tolua_toiobj(L, 2, nullptr));
	const Matrix4 *transform = static_cast<const Matrix4 *>(tolua_tousertype(L, 3, nullptr));
	const Vector3 *vector = static_cast<const Vector3 *>(tolua_tousertype(L, 4, nullptr));
	Uint32 mask = lua_isnumber(L, 5) ? (Uint32)lua_tonumber(L, 5) : PhysicsBody::FLAGS_ALL;
	if (!physics || !transform || !vector) {
		return luaL_error(L, "world_contact_sum: bad arguments");
	}
	BroadPhase::ContactData contacts[32];
	int count = 0;
	physics->intersect_volume_and_fetch_contacts(volume, *transform, *vector, contacts, &count, 32, mask);
	Vector3 sum;
	for (int i = 0; i < count; i++) {
		sum = sum + contacts[i].dir;
	}
	lua_pushnumber(L, sum.x);
	lua_pushnumber(L, sum.y);
	lua_pushnumber(L, sum.z);
	lua_pushnumber(L, count);
	return 4;
}

class PhysicsApi : public ScriptCase, public ::testing::WithParamInterface<std::string> {
	Mutex *(*saved_mutex)() = nullptr;
	BroadPhase *(*saved_broad_phase)() = nullptr;

protected:
	std::unique_ptr<IAPI_Persist> persist;

	void SetUp() override {
		saved_mutex = Mutex::create_func;
		Mutex_SDL::set_as_default();
		saved_broad_phase = BroadPhase::create_func;
		BroadPhaseBasic::set_as_default();
		persist.reset(new IAPI_Persist);
		ScriptCase::SetUp();
	}

	void prepare(lua_State *p_state) override {
		lua_register(p_state, "world_contact_sum", lua_world_contact_sum);
	}

	void TearDown() override {
		// Lua lets go of its objects before the registry of their
		// reference records goes.
		ScriptCase::TearDown();
		L = nullptr;
		persist.reset();
		BroadPhase::create_func = saved_broad_phase;
		Mutex::create_func = saved_mutex;
	}
};

TEST_P(PhysicsApi, Case) {
	run_case(SCRIPT, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lua, PhysicsApi, ::testing::ValuesIn(lua_cases(SCRIPT)), case_name);

// A script that cannot be found or read would silently give no cases.
TEST(PhysicsApiScript, IsFound) {
	EXPECT_GE(lua_cases(SCRIPT).size(), 8u) << scripts_dir();
}

} // namespace
