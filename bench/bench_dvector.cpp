/*
 * Compares filling and summing an int array through DVector with the same work on std::vector, at
 * 1024, 65536 and 1048576 elements. Allocation and the initial fill for the read runs stay outside
 * the timed loops, while DVector's lock and unlock are inside them.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "types/dvector.h"

namespace {

// Bulk access takes one direct-access lock and works on the element pointer;
// it should cost what the same loop over a std::vector costs.

void BM_DVectorBulkWrite(benchmark::State &state) {
	int n = (int)state.range(0);
	DVector<int> v;
	// A failed resize ends the program, since the loop below would write past the storage.
	if (v.resize(n) != OK) {
		abort();
	}
	for (auto _ : state) {
		v.write_lock();
		// The pointer is fetched once under the lock and used only until the unlock.
		int *p = v.write();
		for (int i = 0; i < n; i++) {
			p[i] = i * 3 + 1;
		}
		v.write_unlock();
		// Makes the compiler treat the written elements as observed, so the fill cannot be
		// dropped.
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DVectorBulkWrite)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);

void BM_StdVectorBulkWrite(benchmark::State &state) {
	int n = (int)state.range(0);
	std::vector<int> v(n);
	for (auto _ : state) {
		int *p = v.data();
		for (int i = 0; i < n; i++) {
			p[i] = i * 3 + 1;
		}
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdVectorBulkWrite)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);

void BM_DVectorBulkRead(benchmark::State &state) {
	int n = (int)state.range(0);
	DVector<int> v;
	if (v.resize(n) != OK) {
		abort();
	}
	v.write_lock();
	for (int i = 0; i < n; i++) {
		v.write()[i] = i;
	}
	v.write_unlock();
	for (auto _ : state) {
		v.read_lock();
		const int *p = v.read();
		// Needs 64 bits: for 1048576 elements the sum is 549755289600.
		int64_t sum = 0;
		for (int i = 0; i < n; i++) {
			sum += p[i];
		}
		v.read_unlock();
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DVectorBulkRead)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);

void BM_StdVectorBulkRead(benchmark::State &state) {
	int n = (int)state.range(0);
	std::vector<int> v(n);
	for (int i = 0; i < n; i++) {
		v[i] = i;
	}
	for (auto _ : state) {
		const int *p = v.data();
		int64_t sum = 0;
		for (int i = 0; i < n; i++) {
			sum += p[i];
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdVectorBulkRead)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20);

} // namespace
