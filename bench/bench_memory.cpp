#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "os/memory.h"

namespace {

// Small deterministic generator, so every run churns the same slots.
struct XorShift {
	uint64_t s = 0x9E3779B97F4A7C15ull;
	uint64_t next() {
		s ^= s << 13;
		s ^= s >> 7;
		s ^= s << 17;
		return s;
	}
};

const int RECORDS = 32768;

// Dynamic pool 0 filled to the given occupancy (per mille of its 32768
// records); each iteration frees a random block and allocates a new one,
// so the allocator's search runs against a table that stays that full.
void BM_DynamicPoolChurn(benchmark::State &state) {
	int held_count = (int)(RECORDS * state.range(0) / 1000);
	std::vector<MID> held;
	held.reserve(held_count);
	for (int i = 0; i < held_count; i++) {
		held.push_back(Memory::alloc_dynamic(32, "bench"));
	}
	// Free records scattered through the table rather than all at its end.
	XorShift rng;
	for (int i = 0; i < held_count; i++) {
		int j = (int)(rng.next() % held_count);
		Memory::free_dynamic(held[j]);
		held[j] = Memory::alloc_dynamic(32, "bench");
	}
	for (auto _ : state) {
		int j = (int)(rng.next() % held_count);
		Memory::free_dynamic(held[j]);
		held[j] = Memory::alloc_dynamic(32, "bench");
		benchmark::DoNotOptimize(held[j]);
	}
	for (const MID &m : held) {
		Memory::free_dynamic(m);
	}
	char label[32];
	snprintf(label, sizeof(label), "occupancy %.1f%%", state.range(0) / 10.0);
	state.SetLabel(label);
}
BENCHMARK(BM_DynamicPoolChurn)->Arg(500)->Arg(900)->Arg(990)->Arg(999);

// The same churn on plain malloc/free, the peer.
void BM_MallocChurn(benchmark::State &state) {
	int held_count = (int)(RECORDS * state.range(0) / 1000);
	std::vector<void *> held(held_count);
	for (void *&p : held) {
		p = malloc(32);
	}
	XorShift rng;
	for (auto _ : state) {
		int j = (int)(rng.next() % held_count);
		free(held[j]);
		held[j] = malloc(32);
		benchmark::DoNotOptimize(held[j]);
	}
	for (void *p : held) {
		free(p);
	}
}
BENCHMARK(BM_MallocChurn)->Arg(500)->Arg(900)->Arg(990)->Arg(999);

// The handle discipline around one access: lock, get, unlock.
void BM_DynamicLockGetUnlock(benchmark::State &state) {
	MID m = Memory::alloc_dynamic(64, "bench");
	for (auto _ : state) {
		Memory::lock(m);
		benchmark::DoNotOptimize(Memory::get(m));
		Memory::unlock(m);
	}
	Memory::free_dynamic(m);
}
BENCHMARK(BM_DynamicLockGetUnlock);

void BM_StaticAllocFree(benchmark::State &state) {
	size_t bytes = (size_t)state.range(0);
	for (auto _ : state) {
		void *p = Memory::alloc_static(bytes, "");
		benchmark::DoNotOptimize(p);
		Memory::free_static(p);
	}
}
BENCHMARK(BM_StaticAllocFree)->Arg(16)->Arg(256)->Arg(4096);

void BM_MallocFree(benchmark::State &state) {
	size_t bytes = (size_t)state.range(0);
	for (auto _ : state) {
		void *p = malloc(bytes);
		benchmark::DoNotOptimize(p);
		free(p);
	}
}
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(256)->Arg(4096);

struct Obj {
	int a = 1;
	double b = 2.0;
};

void BM_MemnewMemdelete(benchmark::State &state) {
	for (auto _ : state) {
		Obj *o = memnew(Obj);
		benchmark::DoNotOptimize(o);
		memdelete(o);
	}
}
BENCHMARK(BM_MemnewMemdelete);

void BM_NewDelete(benchmark::State &state) {
	for (auto _ : state) {
		Obj *o = new Obj;
		benchmark::DoNotOptimize(o);
		delete o;
	}
}
BENCHMARK(BM_NewDelete);

} // namespace
