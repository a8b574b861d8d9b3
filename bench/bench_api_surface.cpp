// Surface:get_array_len through the script API against a raw lua_CFunction
// making the same engine call in the same run. The surface is the OpenGL
// driver's, holding its arrays in memory (no context is needed for that).

#include <benchmark/benchmark.h>

#include <cstdio>

#include "drivers/opengl/surface_gl14.h"
#include "drivers/sdl/mutex_sdl.h"
#include "lua/bindings/corvane.h"
#include "lua/lua_manager.h"
#include "lua/lua_value.h"
#include "lua_call_bench.h"
#include "types/iapi/iapi_persist.h"

namespace {

using namespace lua_call_bench;

IRef<Surface> make_surface() {
	IRef<Surface> s(memnew(Surface_GL14));
	s->create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX, 0, 3);
	return s;
}

int plain_get_array_len(lua_State *L) {
	Surface *s = static_cast<Surface *>(lua_touserdata(L, 1));
	lua_pushnumber(L, s->get_array_len());
	return 1;
}

void BM_ApiSurfaceGetArrayLen(benchmark::State &state) {
	Registry registry;
	lua_State *L = api_state();
	IRef<Surface> s = make_surface();
	tolua_pushiobj(L, IRef<IObj>(s), "Surface", false);
	lua_setglobal(L, "surface");
	run(L, "function loop(n) local c = 0 for i = 1, n do c = c + surface:get_array_len() end return c end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_ApiSurfaceGetArrayLen)->Unit(benchmark::kMillisecond);

void BM_PlainSurfaceGetArrayLen(benchmark::State &state) {
	Registry registry;
	lua_State *L = api_state();
	IRef<Surface> s = make_surface();
	lua_register(L, "plain_get_array_len", plain_get_array_len);
	lua_pushlightuserdata(L, s.ptr());
	lua_setglobal(L, "surface");
	run(L, "function loop(n) local c = 0 for i = 1, n do c = c + plain_get_array_len(surface) end return c end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_PlainSurfaceGetArrayLen)->Unit(benchmark::kMillisecond);

} // namespace
