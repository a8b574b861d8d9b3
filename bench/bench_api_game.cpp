// The level layer's bound calls from Lua against a plain lua_CFunction that
// makes the same engine call in the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "game3/map.h"
#include "lua/bindings/corvane.h"
#include "lua/lua_manager.h"
#include "lua/lua_value.h"
#include "lua_call_bench.h"
#include "os/memory.h"

namespace {

using namespace lua_call_bench;

// The peer: the level's userdata and three numbers, the same engine call,
// the cell's theme back as a number; no checks, no copy handed to Lua.
int raw_get_cell(lua_State *L) {
	Quillmere::Map *map = *static_cast<Quillmere::Map **>(lua_touserdata(L, 1));
	Quillmere::Cell cell = map->get_cell((int)lua_tonumber(L, 2), (int)lua_tonumber(L, 3), (int)lua_tonumber(L, 4));
	lua_pushnumber(L, cell.floor_theme);
	return 1;
}

// The same for a call whose result is a number: what the call costs without
// the copy of a cell handed to Lua and collected again.
int raw_get_floor_count(lua_State *L) {
	Quillmere::Map *map = *static_cast<Quillmere::Map **>(lua_touserdata(L, 1));
	lua_pushnumber(L, map->get_floor_count());
	return 1;
}

// A level with a few cells set, the bound loop and the peer's loop.
const char *const SETUP =
		"m = Quillmere.Map(2, 2, 4, 64, 64)"
		" c = Quillmere.Cell() c.floor_theme = 3"
		" for i = 0, 63 do m:set_cell(1, i, i, c) end"
		" function bound(n) local s = 0 for i = 1, n do local k = i % 64 s = s + m:get_cell(1, k, k).floor_theme end return s end"
		" function raw(n) local s = 0 for i = 1, n do local k = i % 64 s = s + raw_get_cell(m, 1, k, k) end return s end"
		" function bound_number(n) local s = 0 for i = 1, n do s = s + m:get_floor_count() end return s end"
		" function raw_number(n) local s = 0 for i = 1, n do s = s + raw_get_floor_count(m) end return s end";

struct Fixture {
	BenchOwner *owner = new BenchOwner;
	lua_State *L = api_state();
	Fixture() {
		lua_register(L, "raw_get_cell", raw_get_cell);
		lua_register(L, "raw_get_floor_count", raw_get_floor_count);
		run(L, SETUP);
	}
	~Fixture() {
		run(L, "m = nil c = nil");
		lua_close(L);
		delete owner;
	}
	double seconds(const char *p_call) {
		auto start = std::chrono::steady_clock::now();
		run(L, p_call);
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	}
};

// Quillmere.Map:get_cell (a Cell copy handed to Lua, its field read).
void BM_MapGetCellBound(benchmark::State &state) {
	Fixture f;
	for (auto _ : state) {
		run(f.L, "bound(10000000)");
	}
	state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(BM_MapGetCellBound)->Unit(benchmark::kMillisecond);

void BM_MapGetCellRawPeer(benchmark::State &state) {
	Fixture f;
	for (auto _ : state) {
		run(f.L, "raw(10000000)");
	}
	state.SetItemsProcessed(state.iterations() * CALLS);
}
BENCHMARK(BM_MapGetCellRawPeer)->Unit(benchmark::kMillisecond);

// Both loops in one run: the ratio, and the fixed cost per bound call.
void BM_MapGetCellRatio(benchmark::State &state) {
	Fixture f;
	double bound = 0, raw = 0;
	for (auto _ : state) {
		bound += f.seconds("bound(10000000)");
		raw += f.seconds("raw(10000000)");
	}
	state.counters["ratio_bound_to_raw"] = bound / raw;
	state.counters["extra_ns_per_call"] = (bound - raw) * 1e9 / ((double)state.iterations() * CALLS);
}
BENCHMARK(BM_MapGetCellRatio)->Unit(benchmark::kMillisecond)->Iterations(1);

// Quillmere.Map:get_floor_count against its raw peer: the fixed cost of a
// bound call whose result is a plain number.
void BM_MapGetFloorCountRatio(benchmark::State &state) {
	Fixture f;
	double bound = 0, raw = 0;
	for (auto _ : state) {
		bound += f.seconds("bound_number(10000000)");
		raw += f.seconds("raw_number(10000000)");
	}
	state.counters["ratio_bound_to_raw"] = bound / raw;
	state.counters["extra_ns_per_call"] = (bound - raw) * 1e9 / ((double)state.iterations() * CALLS);
}
BENCHMARK(BM_MapGetFloorCountRatio)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
