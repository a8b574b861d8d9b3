/*
 * Measures sequential reading of one generated file, opening and closing it in each iteration. The
 * file is created by the first benchmark that asks for it and shared by the rest, so its creation
 * is not timed.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/libc/file_access_posix.h"
#include "os/memory.h"

// Reading a 100 MB file through FileAccessPosix::get_buffer, plain and
// scrambled, against plain fread with the same chunk size.

namespace {

// A whole number of the 1 MiB blocks written below, so the file has exactly this size, and of
// CHUNK, which makes 1600 reads.
const size_t FILE_SIZE = 100 * 1024 * 1024;
const int CHUNK = 64 * 1024;

// The test file, made once in a fresh temporary directory and removed at exit.
struct BenchFile {
	std::string dir;
	std::string path;

	BenchFile() {
		// A writable array, because mkdtemp replaces the X characters in place.
		char tmpl[] = "/tmp/quillmere-bench-XXXXXX";
		char *made = mkdtemp(tmpl);
		if (!made) {
			abort();
		}
		dir = made;
		path = dir + "/data.bin";
		FILE *f = fopen(path.c_str(), "wb");
		if (!f) {
			abort();
		}
		std::vector<unsigned char> block(1024 * 1024);
		unsigned int x = 12345;
		for (size_t written = 0; written < FILE_SIZE; written += block.size()) {
			for (unsigned char &b : block) {
				// A fixed start value gives the same contents on each run. The unsigned product
				// wraps, and the byte is taken from bit 16 up because the low bits of such a
				// generator repeat quickly.
				x = x * 1103515245u + 12345u;
				b = (unsigned char)(x >> 16);
			}
			fwrite(block.data(), 1, block.size(), f);
		}
		fclose(f);
	}
	~BenchFile() {
		// The file goes first, as rmdir removes only an empty directory.
		unlink(path.c_str());
		rmdir(dir.c_str());
	}
};

const BenchFile &bench_file() {
	static BenchFile file;
	return file;
}

void read_through_file_access(benchmark::State &state, bool p_scrambled) {
	const BenchFile &file = bench_file();
	// Selected before FileAccess::create is called, so that the POSIX implementation is the one
	// measured.
	FileAccessPosix::set_as_default();
	std::vector<Uint8> buf(CHUNK);
	String path(file.path.c_str());
	for (auto _ : state) {
		FileAccess *fa = FileAccess::create();
		// Both modes read the same file. The bytes that come out are not checked; only the time
		// matters.
		fa->set_encrypt(p_scrambled);
		if (fa->open(path, FileAccess::READ) != OK) {
			state.SkipWithError("open failed");
			memdelete(fa);
			break;
		}
		size_t left = FILE_SIZE;
		while (left > 0) {
			// Asks for a full chunk or for what is left, so the requests add up to exactly
			// FILE_SIZE.
			int n = (int)(left < (size_t)CHUNK ? left : (size_t)CHUNK);
			fa->get_buffer(buf.data(), n);
			left -= (size_t)n;
		}
		benchmark::DoNotOptimize(buf.data());
		fa->close();
		memdelete(fa);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)FILE_SIZE);
}

void BM_FileAccessPosix_GetBuffer_Plain(benchmark::State &state) {
	read_through_file_access(state, false);
}
BENCHMARK(BM_FileAccessPosix_GetBuffer_Plain)->Unit(benchmark::kMillisecond);

void BM_FileAccessPosix_GetBuffer_Scrambled(benchmark::State &state) {
	read_through_file_access(state, true);
}
BENCHMARK(BM_FileAccessPosix_GetBuffer_Scrambled)->Unit(benchmark::kMillisecond);

void BM_Fread(benchmark::State &state) {
	const BenchFile &file = bench_file();
	std::vector<unsigned char> buf(CHUNK);
	for (auto _ : state) {
		FILE *f = fopen(file.path.c_str(), "rb");
		if (!f) {
			state.SkipWithError("fopen failed");
			break;
		}
		// Stops at the first read that returns 0, which takes one call more than the 1600 that
		// deliver data.
		while (fread(buf.data(), 1, CHUNK, f) > 0) {
			benchmark::DoNotOptimize(buf.data());
		}
		fclose(f);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)FILE_SIZE);
}
BENCHMARK(BM_Fread)->Unit(benchmark::kMillisecond);

} // namespace
