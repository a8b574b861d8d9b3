#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "types/dvector.h"
#include "types/variant.h"

namespace {

// One million records of the kinds that properties and level data carry
// most: numbers, booleans, short strings, vectors, colours, small integer
// arrays and pairs in variant arrays. The peer is a plain memcpy of the
// same bytes: the floor for moving them at all.
const int RECORDS = 1000000;

std::vector<Variant> mixed_records() {
	std::vector<Variant> v;
	v.reserve(RECORDS);
	DVector<int> ints;
	for (int i = 0; i < 4; i++) {
		ints.push_back(i * 7);
	}
	DVector<Variant> pair;
	pair.push_back(Variant(1));
	pair.push_back(Variant("x"));
	for (int i = 0; i < RECORDS; i++) {
		switch (i % 8) {
			case 0:
				v.push_back(Variant(i));
				break;
			case 1:
				v.push_back(Variant(i * 0.5));
				break;
			case 2:
				v.push_back(Variant((i & 1) == 0));
				break;
			case 3:
				v.push_back(Variant("item_name"));
				break;
			case 4:
				v.push_back(Variant(Vector3((float)i, 1.0f, -2.0f)));
				break;
			case 5:
				v.push_back(Variant(Color(1, 2, 3, 4)));
				break;
			case 6: {
				Variant a;
				a.set_int_array(ints);
				v.push_back(a);
			} break;
			default: {
				Variant a;
				a.set_variant_array(pair);
				v.push_back(a);
			} break;
		}
	}
	return v;
}

const std::vector<Variant> &records() {
	static const std::vector<Variant> r = mixed_records();
	return r;
}

const std::vector<unsigned char> &record_bytes() {
	static const std::vector<unsigned char> bytes = [] {
		SerializerArray s;
		for (const Variant &v : records()) {
			s.add_variant(v);
		}
		const DVector<Uint8> &a = s.get_array();
		std::vector<unsigned char> b((size_t)a.size());
		DVectorRead<unsigned char> guard(a);
		memcpy(b.data(), guard.ptr(), b.size());
		return b;
	}();
	return bytes;
}

void BM_VariantBinaryWrite(benchmark::State &state) {
	const std::vector<Variant> &values = records();
	for (auto _ : state) {
		SerializerArray s;
		for (const Variant &v : values) {
			s.add_variant(v);
		}
		benchmark::DoNotOptimize(s.get_array().size());
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)record_bytes().size());
	state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_VariantBinaryWrite)->Unit(benchmark::kMillisecond);

void BM_VariantBinaryRead(benchmark::State &state) {
	const std::vector<unsigned char> &bytes = record_bytes();
	// Records are decoded one after the other into the same variant, as a
	// property stream applies them: the dynamic pool holds at most 32768
	// blocks, far fewer than the arrays among a million records.
	Variant v;
	for (auto _ : state) {
		DeserializerBuffer d(bytes.data(), (int)bytes.size());
		for (int i = 0; i < RECORDS; i++) {
			d.get_variant(v);
		}
		benchmark::DoNotOptimize(v);
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
	state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_VariantBinaryRead)->Unit(benchmark::kMillisecond);

// The peer: the same bytes copied once.
void BM_MemcpySameBytes(benchmark::State &state) {
	const std::vector<unsigned char> &bytes = record_bytes();
	std::vector<unsigned char> out(bytes.size());
	for (auto _ : state) {
		memcpy(out.data(), bytes.data(), bytes.size());
		benchmark::DoNotOptimize(out.data());
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
	state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMillisecond);

} // namespace
