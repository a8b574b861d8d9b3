// Physics:intersect_segment through the script API against a raw
// lua_CFunction making the same engine call in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "collision/convex_polygon_volume.h"
#include "drivers/sdl/mutex_sdl.h"
#include "lua/bindings/corvane.h"
#include "lua/lua_manager.h"
#include "lua/lua_value.h"
#include "lua_call_bench.h"
#include "physics/broad_phase_basic.h"
#include "physics/physics.h"
#include "physics/static_body.h"
#include "types/iapi/iapi_persist.h"

namespace {

using namespace lua_call_bench;

// A world of 64 static boxes on a grid; the segment runs down through one.
const char *WORLD = "world = Physics()"
					" bodies = {}"
					" for i = 0, 63 do"
					"  local b = StaticBody(ConvexPolygonVolume(Vector3(1, 1, 1)))"
					"  local m = Matrix4() m:load_translate((i % 8) * 4, 0, math.floor(i / 8) * 4)"
					"  b:set_transform(m) world:register_body(b) bodies[#bodies + 1] = b"
					" end"
					" world:process(0.01)"
					" from, to, point, normal = Vector3(12, 10, 12), Vector3(12, -10, 12), Vector3(), Vector3()";

// The peer: the world travels as a light userdata, the vectors as the same
// userdata the script API made; the engine call is the same.
int plain_intersect_segment(lua_State *L) {
	Physics *world = static_cast<Physics *>(lua_touserdata(L, 1));
	const Vector3 &from = *static_cast<const Vector3 *>(tolua_tousertype(L, 2, nullptr));
	const Vector3 &to = *static_cast<const Vector3 *>(tolua_tousertype(L, 3, nullptr));
	Vector3 &point = *static_cast<Vector3 *>(tolua_tousertype(L, 4, nullptr));
	Vector3 &normal = *static_cast<Vector3 *>(tolua_tousertype(L, 5, nullptr));
	PhysicsBody *hit = world->intersect_segment(from, to, point, normal, PhysicsBody::FLAGS_ALL);
	tolua_pushusertype(L, (void *)hit, "PhysicsBody");
	return 1;
}

void BM_ApiPhysicsIntersectSegment(benchmark::State &state) {
	Registry registry;
	BroadPhaseBasic::set_as_default();
	lua_State *L = api_state();
	run(L, WORLD);
	run(L, "function loop(n) local hit for i = 1, n do hit = world:intersect_segment(from, to, point, normal) end"
		   " return hit end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_ApiPhysicsIntersectSegment)->Unit(benchmark::kMillisecond);

void BM_PlainPhysicsIntersectSegment(benchmark::State &state) {
	Registry registry;
	BroadPhaseBasic::set_as_default();
	lua_State *L = api_state();
	run(L, WORLD);
	lua_register(L, "plain_intersect_segment", plain_intersect_segment);
	lua_getglobal(L, "world");
	lua_pushlightuserdata(L, tolua_tousertype(L, -1, nullptr));
	lua_setglobal(L, "raw_world");
	lua_pop(L, 1);
	run(L, "function loop(n) local hit for i = 1, n do hit = plain_intersect_segment(raw_world, from, to, point, normal)"
		   " end return hit end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_PlainPhysicsIntersectSegment)->Unit(benchmark::kMillisecond);

} // namespace
