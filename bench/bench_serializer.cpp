#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fileio/serializer_array.h"
#include "types/dvector.h"

namespace {

// The memory writer grows its array geometrically, so writing n values one
// by one takes time linear in n (the Complexity fit shows it), as pushing
// the same bytes into a std::vector does.

std::vector<unsigned int> int_values(int p_n) {
	std::vector<unsigned int> v((size_t)p_n);
	for (int i = 0; i < p_n; i++) {
		v[(size_t)i] = (unsigned int)i * 2654435761u;
	}
	return v;
}

// An INT_ARRAY as the variant binary form lays it out: count, then values.
void BM_SerializerArrayIntArray(benchmark::State &state) {
	int n = (int)state.range(0);
	std::vector<unsigned int> values = int_values(n);
	for (auto _ : state) {
		SerializerArray s;
		s.add_uint32((unsigned int)n);
		s.add_uint32_array(values.data(), n);
		benchmark::DoNotOptimize(s.get_array().size());
	}
	state.SetBytesProcessed(state.iterations() * (4 + 4 * (int64_t)n));
	state.SetComplexityN(n);
}
BENCHMARK(BM_SerializerArrayIntArray)->Arg(250000)->Arg(500000)->Arg(1000000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_StdVectorIntArray(benchmark::State &state) {
	int n = (int)state.range(0);
	std::vector<unsigned int> values = int_values(n);
	for (auto _ : state) {
		std::vector<uint8_t> out;
		auto put32 = [&out](uint32_t v) {
			out.push_back((uint8_t)v);
			out.push_back((uint8_t)(v >> 8));
			out.push_back((uint8_t)(v >> 16));
			out.push_back((uint8_t)(v >> 24));
		};
		put32((uint32_t)n);
		for (int i = 0; i < n; i++) {
			put32(values[(size_t)i]);
		}
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed(state.iterations() * (4 + 4 * (int64_t)n));
	state.SetComplexityN(n);
}
BENCHMARK(BM_StdVectorIntArray)->Arg(250000)->Arg(500000)->Arg(1000000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// A byte array written byte by byte: the worst case for growth.
void BM_SerializerArrayBytes(benchmark::State &state) {
	int n = (int)state.range(0);
	for (auto _ : state) {
		SerializerArray s;
		s.add_uint32((unsigned int)n);
		for (int i = 0; i < n; i++) {
			s.add_uint8((unsigned char)i);
		}
		benchmark::DoNotOptimize(s.get_array().size());
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)n);
	state.SetComplexityN(n);
}
BENCHMARK(BM_SerializerArrayBytes)->Arg(2500000)->Arg(5000000)->Arg(10000000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_StdVectorBytes(benchmark::State &state) {
	int n = (int)state.range(0);
	for (auto _ : state) {
		std::vector<uint8_t> out;
		for (int k = 0; k < 4; k++) {
			out.push_back((uint8_t)(n >> (8 * k)));
		}
		for (int i = 0; i < n; i++) {
			out.push_back((uint8_t)i);
		}
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)n);
	state.SetComplexityN(n);
}
BENCHMARK(BM_StdVectorBytes)->Arg(2500000)->Arg(5000000)->Arg(10000000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// The same 10 MB handed over in one step.
void BM_SerializerArrayByteBlock(benchmark::State &state) {
	int n = (int)state.range(0);
	std::vector<unsigned char> data((size_t)n, 0x5A);
	for (auto _ : state) {
		SerializerArray s;
		s.add_uint32((unsigned int)n);
		s.add_uint8_array(data.data(), n);
		benchmark::DoNotOptimize(s.get_array().size());
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)n);
}
BENCHMARK(BM_SerializerArrayByteBlock)->Arg(10000000)->Unit(benchmark::kMillisecond);

void BM_StdVectorByteBlock(benchmark::State &state) {
	int n = (int)state.range(0);
	std::vector<unsigned char> data((size_t)n, 0x5A);
	for (auto _ : state) {
		std::vector<uint8_t> out;
		for (int k = 0; k < 4; k++) {
			out.push_back((uint8_t)(n >> (8 * k)));
		}
		out.insert(out.end(), data.begin(), data.end());
		benchmark::DoNotOptimize(out.data());
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)n);
}
BENCHMARK(BM_StdVectorByteBlock)->Arg(10000000)->Unit(benchmark::kMillisecond);

// For comparison: the array resized to its exact new size on every 4-byte
// write, which is what geometric growth replaces.
void BM_DVectorExactResizeIntArray(benchmark::State &state) {
	int n = (int)state.range(0);
	std::vector<unsigned int> values = int_values(n);
	for (auto _ : state) {
		DVector<Uint8> out;
		for (int i = 0; i < n; i++) {
			int at = out.size();
			if (out.resize(at + 4) != OK) {
				abort();
			}
			out.write_lock();
			Uint8 *w = out.write();
			for (int k = 0; k < 4; k++) {
				w[at + k] = (Uint8)(values[(size_t)i] >> (8 * k));
			}
			out.write_unlock();
		}
		benchmark::DoNotOptimize(out.size());
	}
	state.SetBytesProcessed(state.iterations() * 4 * (int64_t)n);
	state.SetComplexityN(n);
}
BENCHMARK(BM_DVectorExactResizeIntArray)->Arg(250000)->Arg(500000)->Arg(1000000)->Complexity()->Unit(benchmark::kMillisecond);

} // namespace
