// The cost of ending handles at the free path (lua/bindings/corvane_parts.cpp):
// a bound call whose result is a handle on an object the script does not own
// (its address named) against the same push without naming, and a free
// through the memory layer with its hook installed and many addresses named
// against the plain pool's free. Each pair runs in one benchmark, which
// reports the ratio and the extra nanoseconds per call.

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "lua/bindings/binding_support.h"
#include "lua_call_bench.h"
#include "os/memory.h"
#include "types/math/face3.h"
#include "types/math/vector3.h"

namespace {

using namespace lua_call_bench;

// The objects whose members the calls hand out.
const int OBJECTS = 4096;
std::vector<Face3> faces(OBJECTS);

// A handle on a member of the face at the index given, as a variable's
// getter gives it: named, or pushed as before naming.
int named_vertex(lua_State *L) {
	int i = (int)lua_tonumber(L, 1) % OBJECTS;
	corvane_push_named(L, &faces[i].vertex[1], "Vector3");
	return 1;
}

int plain_vertex(lua_State *L) {
	int i = (int)lua_tonumber(L, 1) % OBJECTS;
	tolua_pushusertype(L, &faces[i].vertex[1], "Vector3");
	return 1;
}

const char *const LOOPS =
		" function named(n, k) local s = 0 for i = 1, n do s = s + named_vertex(i % k).y end return s end"
		" function plain(n, k) local s = 0 for i = 1, n do s = s + plain_vertex(i % k).y end return s end";

double seconds(lua_State *L, const char *p_call) {
	auto start = std::chrono::steady_clock::now();
	run(L, p_call);
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Handles on one address (tolua gives the same userdata back: the naming
// finds it named), and on 4096 addresses in turn (a new userdata each time
// the collector took the last one, named anew).
void BM_NamedHandlePushRatio(benchmark::State &state) {
	lua_State *L = api_state();
	lua_register(L, "named_vertex", named_vertex);
	lua_register(L, "plain_vertex", plain_vertex);
	run(L, LOOPS);
	const int calls = 2000000;
	char named_call[64], plain_call[64];
	snprintf(named_call, sizeof(named_call), "named(%d, %d)", calls, (int)state.range(0));
	snprintf(plain_call, sizeof(plain_call), "plain(%d, %d)", calls, (int)state.range(0));
	double named = 0, plain = 0;
	for (auto _ : state) {
		named += seconds(L, named_call);
		plain += seconds(L, plain_call);
	}
	state.counters["ratio_named_to_plain"] = named / plain;
	state.counters["extra_ns_per_call"] = (named - plain) * 1e9 / ((double)state.iterations() * calls);
	lua_close(L);
}
BENCHMARK(BM_NamedHandlePushRatio)->Arg(1)->Arg(OBJECTS)->Unit(benchmark::kMillisecond)->Iterations(3);

// A bound method call (Vector3:dot), which also ends the handles another
// thread's free left, against a plain C function doing the same work: the
// check is one load of a flag.
int plain_dot(lua_State *L) {
	const Vector3 *a = (const Vector3 *)tolua_tousertype(L, 1, nullptr);
	const Vector3 *b = (const Vector3 *)tolua_tousertype(L, 2, nullptr);
	lua_pushnumber(L, a->dot(*b));
	return 1;
}

void BM_BoundMethodCallRatio(benchmark::State &state) {
	lua_State *L = api_state();
	lua_register(L, "plain_dot", plain_dot);
	run(L, "a = Vector3(1, 2, 3) b = Vector3(4, 5, 6)"
		   " function bound(n) local s = 0 for i = 1, n do s = s + a:dot(b) end return s end"
		   " function raw(n) local s = 0 for i = 1, n do s = s + plain_dot(a, b) end return s end");
	double bound = 0, raw = 0;
	for (auto _ : state) {
		bound += seconds(L, "bound(5000000)");
		raw += seconds(L, "raw(5000000)");
	}
	state.counters["ratio_bound_to_raw"] = bound / raw;
	state.counters["extra_ns_per_call"] = (bound - raw) * 1e9 / ((double)state.iterations() * 5000000);
	lua_close(L);
}
BENCHMARK(BM_BoundMethodCallRatio)->Unit(benchmark::kMillisecond)->Iterations(3);

// Frees of 64-byte objects through the memory layer, with the free hook
// installed and the given count of addresses named elsewhere (none in the
// freed blocks), against the same allocations freed by the pool alone.
void BM_FreeRatio(benchmark::State &state) {
	lua_State *L = api_state();
	lua_register(L, "named_vertex", named_vertex);
	int named_count = (int)state.range(0);
	char keep[128];
	snprintf(keep, sizeof(keep), "held = {} for i = 0, %d do held[#held + 1] = named_vertex(i) end", named_count - 1);
	if (named_count > 0) {
		run(L, keep);
	}
	struct Block {
		char bytes[64];
	};
	const int frees = 2000000;
	std::vector<Block *> blocks(256);
	MemoryPoolStatic *pool = MemoryPoolStatic::get_singleton();
	double hooked = 0, plain = 0;
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		for (int i = 0; i < frees; i++) {
			Block *&b = blocks[i & 255];
			if (b) {
				memdelete(b);
			}
			b = memnew(Block);
		}
		auto middle = std::chrono::steady_clock::now();
		for (int i = 0; i < frees; i++) {
			Block *&b = blocks[i & 255];
			pool->free(b);
			b = (Block *)pool->alloc(sizeof(Block), "");
		}
		auto end = std::chrono::steady_clock::now();
		hooked += std::chrono::duration<double>(middle - start).count();
		plain += std::chrono::duration<double>(end - middle).count();
	}
	for (Block *&b : blocks) {
		pool->free(b);
		b = nullptr;
	}
	state.counters["named"] = (double)corvane_named_count();
	state.counters["ratio_hooked_to_plain"] = hooked / plain;
	state.counters["extra_ns_per_free"] = (hooked - plain) * 1e9 / ((double)state.iterations() * frees);
	lua_close(L);
}
BENCHMARK(BM_FreeRatio)->Arg(0)->Arg(OBJECTS)->Unit(benchmark::kMillisecond)->Iterations(3);

// The free of a block with a named address in it: the handle is marked
// deleted (the Lua work of ending it), against the same object pushed
// without naming, whose handle would be left pointing at freed memory.
void BM_FreeOfNamedBlock(benchmark::State &state) {
	lua_State *L = api_state();
	const int rounds = 100000;
	double named = 0, plain = 0;
	for (auto _ : state) {
		for (int pass = 0; pass < 2; pass++) {
			auto start = std::chrono::steady_clock::now();
			for (int i = 0; i < rounds; i++) {
				Vector3 *v = memnew(Vector3(1, 2, 3));
				if (pass == 0) {
					corvane_push_named(L, v, "Vector3");
				} else {
					// Another hierarchy's box table, cleared as a delete
					// would: no handle names the object.
					tolua_pushusertype(L, v, "Plane");
					*(void **)lua_touserdata(L, -1) = nullptr;
				}
				lua_pop(L, 1);
				memdelete(v);
				if ((i & 1023) == 0) {
					lua_gc(L, LUA_GCSTEP, 0);
				}
			}
			double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
			(pass == 0 ? named : plain) += s;
		}
	}
	state.counters["ratio_named_to_plain"] = named / plain;
	state.counters["extra_ns_per_free"] = (named - plain) * 1e9 / ((double)state.iterations() * rounds);
	lua_close(L);
}
BENCHMARK(BM_FreeOfNamedBlock)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
