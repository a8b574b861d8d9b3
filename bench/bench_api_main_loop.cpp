// InputEvent.key.scancode read through the script API (two variable reads:
// the key record, then its scancode) against a raw lua_CFunction reading the
// same field in the same run.

#include <benchmark/benchmark.h>

#include "lua_call_bench.h"
#include "main/input_event.h"

namespace {

using namespace lua_call_bench;

int plain_key_scancode(lua_State *L) {
	const InputEvent *event = static_cast<const InputEvent *>(lua_touserdata(L, 1));
	lua_pushnumber(L, event->key.scancode);
	return 1;
}

void BM_ApiInputEventKeyScancode(benchmark::State &state) {
	Registry registry;
	lua_State *L = api_state();
	run(L, "ev = InputEvent() ev.type = InputEvent.KEY ev.key.scancode = 65"
		   " function loop(n) local a for i = 1, n do a = ev.key.scancode end return a end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_ApiInputEventKeyScancode)->Unit(benchmark::kMillisecond);

void BM_PlainInputEventKeyScancode(benchmark::State &state) {
	Registry registry;
	InputEvent event;
	event.type = InputEvent::KEY;
	event.key.scancode = 65;
	lua_State *L = api_state();
	lua_register(L, "plain_key_scancode", plain_key_scancode);
	lua_pushlightuserdata(L, &event);
	lua_setglobal(L, "ev");
	run(L, "function loop(n) local a for i = 1, n do a = plain_key_scancode(ev) end return a end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_PlainInputEventKeyScancode)->Unit(benchmark::kMillisecond);

} // namespace
