/*
 * Times the in-memory PNG codec and the convert command on the same picture. Whichever benchmark
 * first asks for the shared fixture builds it, before its own timed loop: the pixels in memory, a
 * raw dump of them, and a PNG made by the codec itself, so both decoders read the same PNG bytes.
 * The fixture lives until the process exits, when its temporary directory goes too.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fileio/png_mem_compress.h"

// PNG compress and uncompress of a 4096 x 4096 RGBA image in memory, against
// ImageMagick's convert doing the same from and to files (so its figures
// include starting the process and the file I/O, a few milliseconds).

namespace {

const int SIDE = 4096;

struct BenchImage {
	std::string dir;
	std::string raw_path;
	std::string png_path;
	Image image;
	DVector<Uint8> png;

	BenchImage() {
		char tmpl[] = "/tmp/quillmere-bench-png-XXXXXX";
		char *made = mkdtemp(tmpl);
		if (!made) {
			abort();
		}
		dir = made;
		raw_path = dir + "/image.rgba";
		png_path = dir + "/image.png";

		// Smooth gradients with a little noise: compressible, but not
		// trivially so.
		DVector<Uint8> data;
		if (data.resize(SIDE * SIDE * 4) != OK) {
			abort();
		}
		{
			DVectorWrite<Uint8> out(data);
			Uint8 *p = out.ptr();
			unsigned x = 99;
			for (int y = 0; y < SIDE; y++) {
				for (int i = 0; i < SIDE; i++) {
					x = x * 1103515245u + 12345u;
					int noise = (int)((x >> 16) & 7);
					// All four channels share one noise value from 0 to 7, and the cast wraps sums
					// past 255. At i = 4095 red is 255 plus noise, so noise 7 gives 262, stored as
					// 6. Alpha stays between 227 and 255.
					p[0] = (Uint8)((i >> 4) + noise);
					p[1] = (Uint8)((y >> 4) + noise);
					p[2] = (Uint8)(((i + y) >> 5) + noise);
					p[3] = (Uint8)(255 - (noise << 2));
					p += 4;
				}
			}
		}
		image.create(SIDE, SIDE, Image::FORMAT_RGBA, data);

		FILE *f = fopen(raw_path.c_str(), "wb");
		if (!f) {
			abort();
		}
		{
			DVectorRead<Uint8> bytes(data);
			fwrite(bytes.ptr(), 1, (size_t)bytes.size(), f);
		}
		fclose(f);

		png = PNG_MemCompress::compress(image);
		f = fopen(png_path.c_str(), "wb");
		if (!f) {
			abort();
		}
		{
			DVectorRead<Uint8> bytes(png);
			fwrite(bytes.ptr(), 1, (size_t)bytes.size(), f);
		}
		fclose(f);
	}
	~BenchImage() {
		unlink(raw_path.c_str());
		unlink(png_path.c_str());
		// The convert benchmarks write these two. If they did not run, unlink just fails, but a
		// file left behind would make the rmdir below fail.
		unlink((dir + "/out.png").c_str());
		unlink((dir + "/out.rgba").c_str());
		rmdir(dir.c_str());
	}
};

BenchImage &bench_image() {
	static BenchImage image;
	return image;
}

void BM_PNGCompress(benchmark::State &state) {
	const Image &image = bench_image().image;
	int64_t out = 0;
	for (auto _ : state) {
		DVector<Uint8> png = PNG_MemCompress::compress(image);
		out = png.size();
		benchmark::DoNotOptimize(out);
	}
	state.counters["png_bytes"] = (double)out;
	// Counts raw pixels, 67,108,864 bytes per iteration, not PNG bytes, so the rates of all four
	// benchmarks compare directly.
	state.SetBytesProcessed((int64_t)state.iterations() * SIDE * SIDE * 4);
}
BENCHMARK(BM_PNGCompress)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_PNGUncompress(benchmark::State &state) {
	const DVector<Uint8> &png = bench_image().png;
	for (auto _ : state) {
		Image image = PNG_MemCompress::uncompress(png);
		benchmark::DoNotOptimize(image);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * SIDE * SIDE * 4);
}
BENCHMARK(BM_PNGUncompress)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ConvertCompress(benchmark::State &state) {
	BenchImage &b = bench_image();
	// A raw RGBA file has no header, so convert must be told the size and depth. Colour type 6
	// makes it write RGBA, as the source is.
	std::string cmd = "convert -size " + std::to_string(SIDE) + "x" + std::to_string(SIDE) + " -depth 8 rgba:'" + b.raw_path +
			"' -define png:color-type=6 'png:" + b.dir + "/out.png'";
	for (auto _ : state) {
		if (std::system(cmd.c_str()) != 0) {
			state.SkipWithError("convert failed");
			break;
		}
	}
	FILE *f = fopen((b.dir + "/out.png").c_str(), "rb");
	if (f) {
		fseek(f, 0, SEEK_END);
		state.counters["png_bytes"] = (double)ftell(f);
		fclose(f);
	}
	state.SetBytesProcessed((int64_t)state.iterations() * SIDE * SIDE * 4);
}
// Wall time is needed here: convert runs in a child process, whose work this process's own CPU
// time leaves out.
BENCHMARK(BM_ConvertCompress)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ConvertUncompress(benchmark::State &state) {
	BenchImage &b = bench_image();
	std::string cmd = "convert '" + b.png_path + "' -depth 8 'rgba:" + b.dir + "/out.rgba'";
	for (auto _ : state) {
		if (std::system(cmd.c_str()) != 0) {
			state.SkipWithError("convert failed");
			break;
		}
	}
	state.SetBytesProcessed((int64_t)state.iterations() * SIDE * SIDE * 4);
}
BENCHMARK(BM_ConvertUncompress)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
