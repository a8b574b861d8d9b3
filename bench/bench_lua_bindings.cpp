#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "lua/bindings/corvane.h"
#include "lua/bindings/lua_signal_handler_corvane.h"
#include "lua/lua_manager.h"
#include "lua/lua_value.h"
#include "lua/left_to_nobody_cases.h"
#include "lua_call_bench.h"
#include "main/main.h"
#include "os/memory.h"
#include "support/counting_pool.h"
#include "types/iapi/iapi_layer.h"
#include "types/math/vector3.h"

namespace {

using namespace lua_call_bench;

// The same work as Vector3:dot, as a plain C function on two tables.
int plain_dot(lua_State *L) {
	lua_rawgeti(L, 1, 1);
	lua_rawgeti(L, 1, 2);
	lua_rawgeti(L, 1, 3);
	lua_rawgeti(L, 2, 1);
	lua_rawgeti(L, 2, 2);
	lua_rawgeti(L, 2, 3);
	float d = (float)(lua_tonumber(L, -6) * lua_tonumber(L, -3) + lua_tonumber(L, -5) * lua_tonumber(L, -2) +
			lua_tonumber(L, -4) * lua_tonumber(L, -1));
	lua_pushnumber(L, d);
	return 1;
}

void BM_LuaBoundMethodDot(benchmark::State &state) {
	lua_State *L = api_state();
	run(L, "a = Vector3(1, 2, 3) b = Vector3(4, 5, 6)"
		   " function loop(n) local s = 0 for i = 1, n do s = s + a:dot(b) end return s end");
	for (auto _ : state) {
		run(L, "loop(10000000)");
	}
	state.SetItemsProcessed(state.iterations() * 10000000);
	lua_close(L);
}
BENCHMARK(BM_LuaBoundMethodDot)->Unit(benchmark::kMillisecond);

// The peer: a plain lua_CFunction doing the same work.
void BM_LuaPlainFunctionDot(benchmark::State &state) {
	lua_State *L = api_state();
	lua_register(L, "plain_dot", plain_dot);
	run(L, "a = { 1, 2, 3 } b = { 4, 5, 6 }"
		   " function loop(n) local s = 0 for i = 1, n do s = s + plain_dot(a, b) end return s end");
	for (auto _ : state) {
		run(L, "loop(10000000)");
	}
	state.SetItemsProcessed(state.iterations() * 10000000);
	lua_close(L);
}
BENCHMARK(BM_LuaPlainFunctionDot)->Unit(benchmark::kMillisecond);

void BM_SignalToLuaEmit(benchmark::State &state) {
	lua_State *L = api_state();
	Signal<Method1<float> > signal;
	tolua_pushusertype(L, &signal, "Signal<Method1<float> >");
	lua_setglobal(L, "sig");
	run(L, "total = 0 h = LuaSignalHandler:create()"
		   " h:connect_signal(sig, 'Signal<Method1<float> >', function(t) total = total + t end)");
	for (auto _ : state) {
		for (int i = 0; i < 1000000; i++) {
			signal.call(0.5f);
		}
	}
	state.SetItemsProcessed(state.iterations() * 1000000);
	run(L, "h:clear_connections()");
	lua_close(L);
}
BENCHMARK(BM_SignalToLuaEmit)->Unit(benchmark::kMillisecond);

// Creates and drops a million engine objects (plain and subclassed in Lua)
// and reports the static memory left over after collection.
void BM_EngineObjectChurn(benchmark::State &state) {
	BenchOwner *owner = new BenchOwner;
	lua_State *L = api_state();
	run(L, "function churn(n) for i = 1, n do local o = IAPI_Layer() if i % 1000 == 0 then collectgarbage('step') end end end");
	lua_gc(L, LUA_GCCOLLECT, 0);
	lua_gc(L, LUA_GCCOLLECT, 0);
	size_t before = Memory::get_static_mem_usage();
	for (auto _ : state) {
		run(L, "churn(1000000)");
	}
	lua_gc(L, LUA_GCCOLLECT, 0);
	lua_gc(L, LUA_GCCOLLECT, 0);
	size_t after = Memory::get_static_mem_usage();
	state.counters["leftover_bytes"] = (double)after - (double)before;
	state.SetItemsProcessed(state.iterations() * 1000000);
	lua_close(L);
	delete owner;
}
BENCHMARK(BM_EngineObjectChurn)->Unit(benchmark::kMillisecond)->Iterations(1);

// The frames of a script that makes and drops what the sample game's frame
// does (a dozen vectors and matrices: the character's pose read back, the
// camera's look-at, the panel's projection), FRAMES a run: with the
// collector step at each frame's end, as the frame loop runs it, against
// the same frames without it (Lua's own pacing alone). Reports the time a
// frame, Lua's heap and the dynamic pool at the end. p_extra is more of the
// frame's script.
const int FRAMES = 20000;

void script_frames(benchmark::State &state, bool p_step, const char *p_extra = "") {
	Registry registry;
	lua_State *L;
	{
		LuaManager manager;
		L = manager.get_lua_state();
		std::string code = "pose = Matrix4() pose:set_translation(Vector3(1, 2, 3))"
						   " function frame()"
						   "  local dir = Vector3(0, 0, 0)"
						   "  local p"
						   "  for i = 1, 3 do p = (pose * pose):get_translation() end"
						   "  local eye = Vector3(p.x - 5, p.y + 8, p.z + 6)"
						   "  local m = Matrix4() m:set_lookat(eye, p, Vector3(0, 1, 0))"
						   "  local ortho = Matrix4() ortho:set_orthogonal(0, 800, 600, 0, -1, 1)"
						   "  local camera, world = Matrix4(), Matrix4() ";
		run(L, (code + p_extra + " end").c_str());
		for (auto _ : state) {
			for (int i = 0; i < FRAMES; i++) {
				lua_getglobal(L, "frame");
				lua_call(L, 0, 0);
				if (p_step) {
					Main::frame_end_func();
				}
			}
		}
		state.SetItemsProcessed(state.iterations() * FRAMES);
		state.counters["lua_kb_at_end"] = lua_gc(L, LUA_GCCOUNT, 0);
		state.counters["dynamic_kb_at_end"] = (double)(Memory::get_dynamic_mem_usage() / 1024);
	}
	lua_close(L);
}

void BM_ScriptFrames_Stepped(benchmark::State &state) {
	script_frames(state, true);
}
BENCHMARK(BM_ScriptFrames_Stepped)->Unit(benchmark::kMillisecond);

void BM_ScriptFrames_Unstepped(benchmark::State &state) {
	script_frames(state, false);
}
BENCHMARK(BM_ScriptFrames_Unstepped)->Unit(benchmark::kMillisecond);

// The same frames each also making and dropping a 256 x 256 image, whose
// pixels (256 KB) are counted towards the step when the image is handed to
// Lua: what the step costs when it frees what values hold. Without the step
// the frames would pile up the pixels (5 GB a run), so there is no peer.
void BM_ScriptFrames_Image_Stepped(benchmark::State &state) {
	script_frames(state, true, "local image = Image(256, 256, Image.FORMAT_RGBA)");
}
BENCHMARK(BM_ScriptFrames_Image_Stepped)->Unit(benchmark::kMillisecond);

// Each shape in which a script ties toolkit objects to one another and
// drops them (tests/lua/left_to_nobody_cases.h), ten thousand rounds, with
// a full collection every hundred: the engine's static pool (Lua's heap
// included) after the first thousand and after the last, a block count of
// the pool's own. Reports the time a round and the bytes a round left
// (0 when nothing is left to nobody).
void BM_LeftToNobody(benchmark::State &state) {
	const LeftToNobodyCase &shape = LEFT_TO_NOBODY_CASES[state.range(0)];
	state.SetLabel(shape.name);
	MemoryPoolStatic *previous = MemoryPoolStatic::get_singleton();
	CountingPool *pool = new CountingPool;
	lua_State *L = api_state();
	run(L, shape.script);
	run(L, "function rounds(n) for i = 1, n do round() if i % 100 == 0 then collectgarbage() end end"
		   " collectgarbage() collectgarbage() end");
	const int first = 1000;
	const int all = 10000;
	double grown = 0;
	for (auto _ : state) {
		run(L, ("rounds(" + std::to_string(first) + ")").c_str());
		size_t after_first = pool->live_bytes;
		run(L, ("rounds(" + std::to_string(all - first) + ")").c_str());
		grown = ((double)pool->live_bytes - (double)after_first) / (all - first);
	}
	state.counters["bytes_left_a_round"] = grown;
	state.SetItemsProcessed(state.iterations() * all);
	lua_close(L);
	MemoryPoolStatic::singleton = previous;
	delete pool;
}
BENCHMARK(BM_LeftToNobody)
		->DenseRange(0, (int)(sizeof(LEFT_TO_NOBODY_CASES) / sizeof(LEFT_TO_NOBODY_CASES[0])) - 1)
		->Unit(benchmark::kMillisecond)
		->Iterations(1);

// Scroll bars holding ranges the script made, dropped together and taken
// by one full collection: each range is finalized while its holder's peer
// still holds it, and asks only after its own holders. Twice the count
// costs twice the time (the holds of the state are not walked per range).
void BM_HoldsDroppedTogether(benchmark::State &state) {
	lua_State *L = api_state();
	const std::string make = "t = {} for i = 1, " + std::to_string(state.range(0)) +
			" do local s = GUI.ScrollBar(GUI.VERTICAL) s:set_range(GUI.Range()) t[i] = s end";
	for (auto _ : state) {
		state.PauseTiming();
		run(L, make.c_str());
		state.ResumeTiming();
		run(L, "t = nil collectgarbage()");
	}
	state.SetItemsProcessed(state.iterations() * state.range(0));
	lua_close(L);
}
BENCHMARK(BM_HoldsDroppedTogether)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
