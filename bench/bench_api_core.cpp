// Bound calls of the core, object-model and platform tables from a Lua loop,
// each against a raw lua_CFunction making the same engine call in the same
// run: the difference is the cost of the generated wrapper (argument checks,
// conversions) per call.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "fileio/iapi_data.h"
#include "lua/bindings/corvane.h"
#include "lua/lua_manager.h"
#include "lua/lua_value.h"
#include "lua_call_bench.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "types/math/matrix4.h"
#include "types/variant.h"

namespace {

using lua_call_bench::api_state;
using lua_call_bench::CALLS;
using lua_call_bench::run;

// Hands out reference records to engine objects, as the persistence registry
// does at run time.
class BenchOwner : public IObjOwner {
	enum {
		RECORDS = 1024
	};
	IObjShared records[RECORDS] = {};

public:
	void _lock() override {}
	void _unlock() override {}
	IObjShared *allocate_ishared(IObj *p_obj) override {
		for (int i = 0; i < RECORDS; i++) {
			if (!records[i].obj) {
				records[i].check++;
				records[i].refcount = 0;
				records[i].thread_safe = false;
				records[i].obj = p_obj;
				return &records[i];
			}
		}
		return nullptr;
	}
	void deallocate_ishared(IObjShared *p_shared) override {
		p_shared->check++;
		p_shared->obj = nullptr;
	}
};

template <class T>
T *object_at(lua_State *L, int p_index) {
	return static_cast<T *>(*static_cast<void **>(lua_touserdata(L, p_index)));
}

// The raw peers: the engine call and the push of its result, nothing else.
int raw_get_int(lua_State *L) {
	lua_pushnumber(L, object_at<Variant>(L, 1)->get_int());
	return 1;
}

int raw_inverse(lua_State *L) {
	Matrix4 *result = memnew(Matrix4(object_at<Matrix4>(L, 1)->inverse()));
	tolua_pushusertype(L, result, "Matrix4");
	tolua_register_gc(L, lua_gettop(L));
	return 1;
}

int raw_iapi_get(lua_State *L) {
	IAPI *object = object_at<IAPI>(L, 1);
	tolua_pushVariant(L, object->get(String::utf8(lua_tostring(L, 2))));
	return 1;
}

int raw_get_8(lua_State *L) {
	lua_pushnumber(L, object_at<FileAccessMemory>(L, 1)->get_8());
	return 1;
}

// One pair per bound call: the Lua loop calls `call` CALLS times on the
// object `o` made by `setup`; the peer calls the raw function instead.
struct Case {
	const char *setup;
	const char *bound_loop;
	const char *raw_loop;
	lua_CFunction raw;
};

const Case CASES[] = {
	{ "o = Variant(7)", "for i = 1, n do s = s + o:get_int() end", "for i = 1, n do s = s + raw(o) end", raw_get_int },
	{ "o = Matrix4() o:rotate_x(0.5) o:translate(1, 2, 3)", "for i = 1, n do local m = o:inverse() end",
			"for i = 1, n do local m = raw(o) end", raw_inverse },
	{ "o = IAPIData() o:set('speed', 3)", "for i = 1, n do s = s + o:get('speed') end",
			"for i = 1, n do s = s + raw(o, 'speed') end", raw_iapi_get },
	{ "local b = DVector_Uint8_() b:resize(n) o = FileAccessMemory() o:open(b)",
			"o:seek(0) for i = 1, n do s = s + o:get_8() end", "o:seek(0) for i = 1, n do s = s + raw(o) end",
			raw_get_8 },
};

void measure(benchmark::State &state, const Case &p_case, bool p_bound) {
	BenchOwner *owner = new BenchOwner;
	lua_State *L = api_state();
	lua_register(L, "raw", p_case.raw);
	char code[512];
	snprintf(code, sizeof(code), "n = %d %s function loop() local s = 0 %s return s end", CALLS, p_case.setup,
			p_bound ? p_case.bound_loop : p_case.raw_loop);
	run(L, code);
	for (auto _ : state) {
		run(L, "loop()");
	}
	state.SetItemsProcessed(state.iterations() * CALLS);
	lua_close(L);
	delete owner;
}

void BM_VariantGetInt_Bound(benchmark::State &state) { measure(state, CASES[0], true); }
void BM_VariantGetInt_Raw(benchmark::State &state) { measure(state, CASES[0], false); }
void BM_Matrix4Inverse_Bound(benchmark::State &state) { measure(state, CASES[1], true); }
void BM_Matrix4Inverse_Raw(benchmark::State &state) { measure(state, CASES[1], false); }
void BM_IAPIDataGet_Bound(benchmark::State &state) { measure(state, CASES[2], true); }
void BM_IAPIDataGet_Raw(benchmark::State &state) { measure(state, CASES[2], false); }
void BM_FileAccessMemoryGet8_Bound(benchmark::State &state) { measure(state, CASES[3], true); }
void BM_FileAccessMemoryGet8_Raw(benchmark::State &state) { measure(state, CASES[3], false); }

BENCHMARK(BM_VariantGetInt_Bound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VariantGetInt_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Matrix4Inverse_Bound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Matrix4Inverse_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IAPIDataGet_Bound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IAPIDataGet_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileAccessMemoryGet8_Bound)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileAccessMemoryGet8_Raw)->Unit(benchmark::kMillisecond);

} // namespace
