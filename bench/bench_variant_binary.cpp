#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/file_access_posix.h"
#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "game3/variant_file.h"
#include "types/dvector.h"
#include "types/variant.h"
#include "types/variant_binary.h"

namespace {

// One million records of the kinds that properties and level data carry
// most: numbers, booleans, short strings, vectors, colours, small integer
// arrays and pairs in variant arrays. The peer is a plain memcpy of the
// same bytes: the floor for moving them at all. The same records walked
// (walk_variant, how outside data is checked) against reading them; and a
// file of them beside 16 MB of level bytes opened as data only (every
// value walked) against reading the file's bytes once.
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

// The same records walked (walk_variant): each read as the reader reads it
// and dropped, the elements of number arrays passed over. The peer is
// reading them (BM_VariantBinaryRead).
void BM_VariantBinaryWalk(benchmark::State &state) {
	const std::vector<unsigned char> &bytes = record_bytes();
	for (auto _ : state) {
		DeserializerBuffer d(bytes.data(), (int)bytes.size());
		for (int i = 0; i < RECORDS; i++) {
			walk_variant(&d);
		}
		benchmark::DoNotOptimize(d.get_remaining_bytes());
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)bytes.size());
	state.SetItemsProcessed(state.iterations() * RECORDS);
}
BENCHMARK(BM_VariantBinaryWalk)->Unit(benchmark::kMillisecond);

// A file of data from outside as the level cache holds it, the million
// records in one variant array beside 16 MB of level bytes and a name,
// written once.
const std::string &data_file() {
	static std::string path;
	if (path.empty()) {
		FileAccessPosix::set_as_default();
		// Saving renames the written file over its place.
		DirAccessDirent::set_as_default();
		char dir[] = "/tmp/bench-variant-XXXXXX";
		if (!mkdtemp(dir)) {
			abort();
		}
		path = std::string(dir) + "/cache";
		static std::string made = dir;
		atexit([] { std::filesystem::remove_all(made); });
		DVector<Variant> all;
		if (all.resize(RECORDS) != OK) {
			abort();
		}
		{
			DVectorWrite<Variant> w(all);
			for (int i = 0; i < RECORDS; i++) {
				w.ptr()[i] = records()[(size_t)i];
			}
		}
		Variant list;
		list.set_variant_array(all);
		VariantFile vf;
		vf.set("records", list);
		vf.set("level", Variant(Variant::BYTE_ARRAY, 16 * 1024 * 1024));
		vf.set("name", Variant("Level"));
		if (vf.save(String(path.c_str())) != OK) {
			abort();
		}
	}
	return path;
}

// Opening that file as data only: the head, then every value walked
// before any is taken. The peer reads the file's bytes once.
void BM_VariantFileOpenDataOnly(benchmark::State &state) {
	String path(data_file().c_str());
	for (auto _ : state) {
		VariantFile vf;
		if (vf.load_data_only(path) != OK) {
			state.SkipWithError("refused");
			break;
		}
		benchmark::DoNotOptimize(vf.has_var("name"));
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)std::filesystem::file_size(data_file()));
}
BENCHMARK(BM_VariantFileOpenDataOnly)->Unit(benchmark::kMillisecond);

void BM_PlainReadDataFile(benchmark::State &state) {
	const std::string &path = data_file();
	std::vector<char> buf(1 << 16);
	for (auto _ : state) {
		FILE *f = fopen(path.c_str(), "rb");
		size_t total = 0;
		size_t n;
		while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) {
			total += n;
		}
		fclose(f);
		benchmark::DoNotOptimize(total);
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)std::filesystem::file_size(path));
}
BENCHMARK(BM_PlainReadDataFile)->Unit(benchmark::kMillisecond);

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
