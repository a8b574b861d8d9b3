// Calls into the GUI framework classes of the script API against raw
// lua_CFunctions making the same engine call in the same run, and the cost of
// the engine calling a Lua widget's operation.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "gui/base/frame.h"
#include "gui/base/gui_types.h"
#include "lua/bindings/corvane.h"
#include "lua/lua_manager.h"
#include "lua/lua_value.h"

namespace {

const int CALLS = 10000000;

lua_State *api_state() {
	lua_State *L = lua_newstate(lua_alloc, nullptr);
	luaL_openlibs(L);
	tolua_corvane_open(L);
	return L;
}

void run(lua_State *L, const char *p_code) {
	if (luaL_dostring(L, p_code) != 0) {
		fprintf(stderr, "%s\n", lua_tostring(L, -1));
		lua_pop(L, 1);
	}
}

void lua_loop(benchmark::State &state, lua_State *L) {
	for (auto _ : state) {
		run(L, "loop(10000000)");
	}
	state.SetItemsProcessed(state.iterations() * CALLS);
}

// Peer: the rectangle and the point travel as light userdata, the engine call
// is the same.
int plain_has_point(lua_State *L) {
	const GUI::Rect *r = static_cast<const GUI::Rect *>(lua_touserdata(L, 1));
	const GUI::Point *p = static_cast<const GUI::Point *>(lua_touserdata(L, 2));
	lua_pushboolean(L, r->has_point(*p));
	return 1;
}

void BM_ApiRectHasPoint(benchmark::State &state) {
	lua_State *L = api_state();
	run(L, "r = GUI.Rect(GUI.Point(0, 0), GUI.Point(10, 10)) p = GUI.Point(3, 4)"
		   " function loop(n) local c = 0 for i = 1, n do if r:has_point(p) then c = c + 1 end end return c end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_ApiRectHasPoint)->Unit(benchmark::kMillisecond);

void BM_PlainRectHasPoint(benchmark::State &state) {
	lua_State *L = api_state();
	GUI::Rect r(GUI::Point(0, 0), GUI::Point(10, 10));
	GUI::Point p(3, 4);
	lua_register(L, "plain_has_point", plain_has_point);
	lua_pushlightuserdata(L, &r);
	lua_setglobal(L, "r");
	lua_pushlightuserdata(L, &p);
	lua_setglobal(L, "p");
	run(L, "function loop(n) local c = 0 for i = 1, n do if plain_has_point(r, p) then c = c + 1 end end return c end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_PlainRectHasPoint)->Unit(benchmark::kMillisecond);

// The engine asking a Lua widget for its minimum size (get_minimum_size_internal
// overridden in Lua, arg 1) against the engine's own widget (arg 0), 100 000
// times per iteration.
void BM_WidgetMinimumSizeDispatch(benchmark::State &state) {
	lua_State *L = api_state();
	run(L, "w = GUI.Lua__Widget() w:tolua__set_instance({ get_minimum_size_internal = function(self) return GUI.Point(3, 4) end })"
		   " plain = GUI.Widget()");
	lua_getglobal(L, state.range(0) ? "w" : "plain");
	GUI::Widget *w = static_cast<GUI::Widget *>(tolua_tousertype(L, -1, nullptr));
	lua_pop(L, 1);
	int sum = 0;
	for (auto _ : state) {
		for (int i = 0; i < 100000; i++) {
			sum += w->get_minimum_size_internal().x;
		}
		lua_gc(L, LUA_GCSTEP, 0);
	}
	benchmark::DoNotOptimize(sum);
	state.SetItemsProcessed(state.iterations() * 100000);
	lua_close(L);
}
BENCHMARK(BM_WidgetMinimumSizeDispatch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
