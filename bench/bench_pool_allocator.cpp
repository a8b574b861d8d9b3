#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "types/pool_allocator.h"

// The worst compaction of a 32 MB pool: 4 KB blocks fill it, every other one
// is freed, and a block larger than any gap forces every remaining block
// (16 MB) down over the gaps. The peer is memmove of the same blocks to the
// same places, without the allocator's bookkeeping (x_memmove is the ratio).

namespace {

const int POOL_SIZE = 32 << 20;
const int BLOCK = 4096;
const int BLOCKS = POOL_SIZE / BLOCK;

double memmove_seconds = 0;

void BM_MemmoveBlocks(benchmark::State &state) {
	std::vector<unsigned char> region((size_t)POOL_SIZE, 1);
	double total = 0;
	for (auto _ : state) {
		auto start = std::chrono::steady_clock::now();
		// Block 2k + 1 goes to slot k, as compaction moves it.
		for (int k = 0; k < BLOCKS / 2; k++) {
			memmove(region.data() + (size_t)k * BLOCK, region.data() + (size_t)(2 * k + 1) * BLOCK, BLOCK);
		}
		benchmark::ClobberMemory();
		double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		state.SetIterationTime(t);
		total += t;
	}
	memmove_seconds = total / (double)state.iterations();
	state.SetBytesProcessed((int64_t)state.iterations() * (POOL_SIZE / 2));
}
BENCHMARK(BM_MemmoveBlocks)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PoolCompaction(benchmark::State &state) {
	PoolAllocator pool(4, POOL_SIZE, false, BLOCKS + 1);
	std::vector<int> ids((size_t)BLOCKS);
	double total = 0;
	for (auto _ : state) {
		// Blocks hold data, as samples do.
		for (int i = 0; i < BLOCKS; i++) {
			ids[(size_t)i] = pool.alloc(BLOCK);
			memset(pool.get(ids[(size_t)i]), i, BLOCK);
		}
		for (int i = 0; i < BLOCKS; i += 2) {
			pool.free(ids[(size_t)i]);
		}
		auto start = std::chrono::steady_clock::now();
		int big = pool.alloc(2 * BLOCK);
		benchmark::DoNotOptimize(big);
		double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		state.SetIterationTime(t);
		total += t;
		if (big < 0) {
			state.SkipWithError("compaction failed");
			break;
		}
		pool.free(big);
		for (int i = 1; i < BLOCKS; i += 2) {
			pool.free(ids[(size_t)i]);
		}
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (POOL_SIZE / 2));
	if (memmove_seconds > 0) {
		state.counters["x_memmove"] = total / (double)state.iterations() / memmove_seconds;
	}
}
BENCHMARK(BM_PoolCompaction)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
