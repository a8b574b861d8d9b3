#ifndef BENCH_LUA_CALL_BENCH_H
#define BENCH_LUA_CALL_BENCH_H

// What the script API benchmarks share: a Lua state with the engine's
// bindings, a Lua loop of CALLS calls measured against a raw lua_CFunction
// making the same call in the same run, and the owners of the reference
// records that engine objects made from Lua need.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "drivers/sdl/mutex_sdl.h"
#include "lua/bindings/corvane.h"
#include "lua/lua_manager.h"
#include "lua/lua_value.h"
#include "types/iapi/iapi_persist.h"

namespace lua_call_bench {

const int CALLS = 10000000;

// The object registry hands out the reference records, as at run time.
struct Registry {
	IAPI_Persist *persist;
	Registry() {
		Mutex_SDL::set_as_default();
		persist = new IAPI_Persist;
	}
	~Registry() { delete persist; }
};

// Hands out reference records to engine objects, as the persistence registry
// does at run time.
class BenchOwner : public IObjOwner {
	enum {
		RECORDS = 32768
	};
	IObjShared records[RECORDS] = {};
	int last = 0;

public:
	void _lock() override {}
	void _unlock() override {}
	IObjShared *allocate_ishared(IObj *p_obj) override {
		for (int i = 0; i < RECORDS; i++) {
			IObjShared &r = records[(last + i) % RECORDS];
			if (!r.obj) {
				r.check++;
				r.refcount = 0;
				r.thread_safe = false;
				r.obj = p_obj;
				last = (last + i) % RECORDS;
				return &r;
			}
		}
		return nullptr;
	}
	void deallocate_ishared(IObjShared *p_shared) override {
		p_shared->check++;
		p_shared->obj = nullptr;
	}
};

inline lua_State *api_state() {
	lua_State *L = lua_newstate(lua_alloc, nullptr);
	luaL_openlibs(L);
	tolua_corvane_open(L);
	return L;
}

inline void run(lua_State *L, const char *p_code) {
	if (luaL_dostring(L, p_code) != 0) {
		fprintf(stderr, "%s\n", lua_tostring(L, -1));
		lua_pop(L, 1);
	}
}

// One call of loop(CALLS) per iteration: CALLS bound calls.
inline void lua_loop(benchmark::State &state, lua_State *L) {
	for (auto _ : state) {
		run(L, "loop(10000000)");
	}
	state.SetItemsProcessed(state.iterations() * CALLS);
}

} // namespace lua_call_bench

#endif
