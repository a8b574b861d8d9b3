#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "drivers/libc/file_access_posix.h"
#include "fileio/md5sum.h"

// MD5 of a 100 MB file through MD5Checksum::compute(path), against coreutils
// md5sum on the same file (a process of its own, so both are timed by the
// wall clock). The file is read from the page cache in both.

namespace {

const size_t FILE_SIZE = 100 * 1024 * 1024;

struct BenchFile {
	std::string dir;
	std::string path;

	BenchFile() {
		char tmpl[] = "/tmp/quillmere-bench-md5-XXXXXX";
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
		unsigned int x = 777;
		for (size_t written = 0; written < FILE_SIZE; written += block.size()) {
			for (unsigned char &b : block) {
				x = x * 1103515245u + 12345u;
				b = (unsigned char)(x >> 16);
			}
			fwrite(block.data(), 1, block.size(), f);
		}
		fclose(f);
	}
	~BenchFile() {
		unlink(path.c_str());
		rmdir(dir.c_str());
	}
};

BenchFile &bench_file() {
	static BenchFile file;
	return file;
}

void BM_MD5ComputePath(benchmark::State &state) {
	FileAccessPosix::set_as_default();
	String path(bench_file().path.c_str());
	for (auto _ : state) {
		MD5Checksum::Digest d = MD5Checksum::compute(path);
		benchmark::DoNotOptimize(d);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)FILE_SIZE);
}
BENCHMARK(BM_MD5ComputePath)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Md5sumTool(benchmark::State &state) {
	std::string cmd = "md5sum '" + bench_file().path + "' >/dev/null";
	for (auto _ : state) {
		if (std::system(cmd.c_str()) != 0) {
			state.SkipWithError("md5sum failed");
			break;
		}
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)FILE_SIZE);
}
BENCHMARK(BM_Md5sumTool)->UseRealTime()->Unit(benchmark::kMillisecond);

// The digest alone, over bytes already in memory.
void BM_MD5ComputeBuffer(benchmark::State &state) {
	std::vector<unsigned char> data(16 * 1024 * 1024, 0x5a);
	for (auto _ : state) {
		MD5Checksum::Digest d = MD5Checksum::compute(data.data(), (int)data.size());
		benchmark::DoNotOptimize(d);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_MD5ComputeBuffer)->Unit(benchmark::kMillisecond);

} // namespace
