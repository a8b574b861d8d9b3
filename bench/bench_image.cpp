/*
 * Times pixel format conversion, mipmapping and resizing of one large picture, through Image and
 * through plain loops. Both sides start from a source built on first use by the same byte formula,
 * so they read the same pixels, and no benchmark changes that source. Each timed pass makes its
 * own result, so allocation, and for in-place operations the copy of the source, count in the
 * figure. Throughput is stated in source bytes on both sides, whatever the size of the result.
 * Each Image case has a peer except the bilinear resize to nearly full size.
 */
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "types/image/image.h"

// Image operations on a 4096 x 4096 RGBA image, next to the same work done
// by plain loops over a std::vector as the peer.

namespace {

const int SIZE = 4096;

// Arrays of 48 and 64 MB are above glibc's largest mmap threshold, so every
// one would be a fresh mapping whose first touch faults page by page; on a
// virtual machine that cost swamps the pixel loops. Keeping big blocks on
// the heap lets both sides reuse memory and the figures show the work itself.
const bool heap_tuned = [] {
	// The lambda initialises a namespace-scope constant, so this runs before main and thus before
	// the first benchmark allocates.
	mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
	// Without a high trim threshold, freeing a large array at the top of the heap could give its
	// pages back, and the next iteration would fault them in again.
	mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
	return true;
}();

// The cast keeps the low eight bits. For x = 100, y = 0, c = 0: 700 ^ 12 = 688, which is stored as
// 176.
Uint8 pattern(int x, int y, int c) {
	return (Uint8)((x * 7 + y * 13 + c * 31) ^ (x >> 3));
}

// The first call fills the image and later calls return the same one, so callers must copy it
// before an operation that works in place.
const Image &source_image() {
	static Image img;
	if (img.empty()) {
		DVector<unsigned char> data;
		if (data.resize(SIZE * SIZE * 4) != OK) {
			abort();
		}
		{
			// The inner block ends the write access before the array is handed to create().
			DVectorWrite<unsigned char> pixels(data);
			unsigned char *w = pixels.ptr();
			for (int y = 0; y < SIZE; y++) {
				for (int x = 0; x < SIZE; x++) {
					for (int c = 0; c < 4; c++) {
						w[((int64_t)y * SIZE + x) * 4 + c] = pattern(x, y, c);
					}
				}
			}
		}
		img.create(SIZE, SIZE, Image::FORMAT_RGBA, data);
	}
	return img;
}

const std::vector<Uint8> &source_vector() {
	static std::vector<Uint8> v;
	if (v.empty()) {
		v.resize((size_t)SIZE * SIZE * 4);
		for (int y = 0; y < SIZE; y++) {
			for (int x = 0; x < SIZE; x++) {
				for (int c = 0; c < 4; c++) {
					v[((size_t)y * SIZE + x) * 4 + c] = pattern(x, y, c);
				}
			}
		}
	}
	return v;
}

// Counts 4096 * 4096 * 4 = 67,108,864 bytes per iteration. The cast comes first so that the
// product is 64-bit: 32 iterations already exceed a 32-bit int.
void set_bytes(benchmark::State &state) {
	state.SetBytesProcessed((int64_t)state.iterations() * SIZE * SIZE * 4);
}

// Image

void BM_Image_ConvertRGBAtoRGB(benchmark::State &state) {
	const Image &src = source_image();
	for (auto _ : state) {
		// convert() changes its object, so each pass needs a new RGBA copy; without it, later
		// passes would start from RGB.
		Image img = src;
		img.convert(Image::FORMAT_RGB);
		benchmark::DoNotOptimize(img);
	}
	set_bytes(state);
}
BENCHMARK(BM_Image_ConvertRGBAtoRGB)->Unit(benchmark::kMillisecond);

void BM_Image_ConvertRGBAtoGray(benchmark::State &state) {
	const Image &src = source_image();
	for (auto _ : state) {
		Image img = src;
		img.convert(Image::FORMAT_GRAYSCALE);
		benchmark::DoNotOptimize(img);
	}
	set_bytes(state);
}
BENCHMARK(BM_Image_ConvertRGBAtoGray)->Unit(benchmark::kMillisecond);

void BM_Image_Mipmap(benchmark::State &state) {
	const Image &src = source_image();
	for (auto _ : state) {
		Image dst;
		// The source is const here and the result goes to a new image, so no copy is needed.
		src.make_mipmap(dst);
		benchmark::DoNotOptimize(dst);
	}
	set_bytes(state);
}
BENCHMARK(BM_Image_Mipmap)->Unit(benchmark::kMillisecond);

void BM_Image_ResizeNearestHalf(benchmark::State &state) {
	const Image &src = source_image();
	for (auto _ : state) {
		Image img = src;
		img.resize(SIZE / 2, SIZE / 2, Image::INTERPOLATE_NEAREST);
		benchmark::DoNotOptimize(img);
	}
	set_bytes(state);
}
BENCHMARK(BM_Image_ResizeNearestHalf)->Unit(benchmark::kMillisecond);

void BM_Image_ResizeBilinearHalf(benchmark::State &state) {
	const Image &src = source_image();
	for (auto _ : state) {
		Image img = src;
		img.resize(SIZE / 2, SIZE / 2, Image::INTERPOLATE_BILINEAR);
		benchmark::DoNotOptimize(img);
	}
	set_bytes(state);
}
BENCHMARK(BM_Image_ResizeBilinearHalf)->Unit(benchmark::kMillisecond);

void BM_Image_ResizeBilinearSame4095(benchmark::State &state) {
	// Nearly the full size: one new pixel per source pixel.
	const Image &src = source_image();
	for (auto _ : state) {
		Image img = src;
		img.resize(SIZE - 1, SIZE - 1, Image::INTERPOLATE_BILINEAR);
		benchmark::DoNotOptimize(img);
	}
	set_bytes(state);
}
BENCHMARK(BM_Image_ResizeBilinearSame4095)->Unit(benchmark::kMillisecond);

// Peer: the same work over std::vector with hand-written loops.

void BM_Peer_ConvertRGBAtoRGB(benchmark::State &state) {
	const std::vector<Uint8> &src = source_vector();
	for (auto _ : state) {
		// The vector zero-fills its storage before the loop writes it, and that cost is part of
		// the peer's time.
		std::vector<Uint8> dst((size_t)SIZE * SIZE * 3);
		const Uint8 *s = src.data();
		Uint8 *d = dst.data();
		for (size_t i = 0; i < (size_t)SIZE * SIZE; i++) {
			d[0] = s[0];
			d[1] = s[1];
			d[2] = s[2];
			s += 4;
			d += 3;
		}
		benchmark::DoNotOptimize(dst.data());
	}
	set_bytes(state);
}
BENCHMARK(BM_Peer_ConvertRGBAtoRGB)->Unit(benchmark::kMillisecond);

void BM_Peer_ConvertRGBAtoGray(benchmark::State &state) {
	const std::vector<Uint8> &src = source_vector();
	for (auto _ : state) {
		std::vector<Uint8> dst((size_t)SIZE * SIZE);
		const Uint8 *s = src.data();
		for (size_t i = 0; i < (size_t)SIZE * SIZE; i++) {
			// The sum is an int of at most 765, so it cannot wrap before the division, which
			// rounds down: 10, 20, 31 gives 20.
			dst[i] = (Uint8)((s[0] + s[1] + s[2]) / 3);
			s += 4;
		}
		benchmark::DoNotOptimize(dst.data());
	}
	set_bytes(state);
}
BENCHMARK(BM_Peer_ConvertRGBAtoGray)->Unit(benchmark::kMillisecond);

void BM_Peer_Mipmap(benchmark::State &state) {
	const std::vector<Uint8> &src = source_vector();
	const int half = SIZE / 2;
	for (auto _ : state) {
		std::vector<Uint8> dst((size_t)half * half * 4);
		for (int y = 0; y < half; y++) {
			const Uint8 *r0 = src.data() + (size_t)(2 * y) * SIZE * 4;
			const Uint8 *r1 = r0 + (size_t)SIZE * 4;
			Uint8 *d = dst.data() + (size_t)y * half * 4;
			for (int x = 0; x < half; x++) {
				for (int c = 0; c < 4; c++) {
					// One step in x covers two source pixels, 8 bytes, and the + 4 reaches the
					// right-hand one. Four bytes sum to at most 1020, so the shift gives at most
					// 255, rounded down.
					d[x * 4 + c] = (Uint8)((r0[x * 8 + c] + r0[x * 8 + 4 + c] + r1[x * 8 + c] + r1[x * 8 + 4 + c]) >> 2);
				}
			}
		}
		benchmark::DoNotOptimize(dst.data());
	}
	set_bytes(state);
}
BENCHMARK(BM_Peer_Mipmap)->Unit(benchmark::kMillisecond);

void BM_Peer_ResizeNearestHalf(benchmark::State &state) {
	const std::vector<Uint8> &src = source_vector();
	const int half = SIZE / 2;
	for (auto _ : state) {
		std::vector<Uint8> dst((size_t)half * half * 4);
		Uint8 *d = dst.data();
		for (int y = 0; y < half; y++) {
			// Multiplying before dividing keeps the ratio exact in integers: row 3 reads source
			// row 3 * 4096 / 2048 = 6.
			const Uint8 *row = src.data() + (size_t)(y * SIZE / half) * SIZE * 4;
			for (int x = 0; x < half; x++) {
				memcpy(d, row + (size_t)(x * SIZE / half) * 4, 4);
				d += 4;
			}
		}
		benchmark::DoNotOptimize(dst.data());
	}
	set_bytes(state);
}
BENCHMARK(BM_Peer_ResizeNearestHalf)->Unit(benchmark::kMillisecond);

void BM_Peer_ResizeBilinearHalf(benchmark::State &state) {
	const std::vector<Uint8> &src = source_vector();
	const int half = SIZE / 2;
	for (auto _ : state) {
		std::vector<Uint8> dst((size_t)half * half * 4);
		Uint8 *d = dst.data();
		for (int y = 0; y < half; y++) {
			// At exactly half size this is 2 * y, so the fractions are zero and the blend returns
			// p00, yet its arithmetic is still carried out.
			float sy = y * (float)SIZE / half;
			int y0 = (int)sy;
			// Keeps the neighbour inside the image when y0 is the last row; x1 does the same for
			// columns.
			int y1 = y0 + 1 < SIZE ? y0 + 1 : y0;
			float fy = sy - y0;
			for (int x = 0; x < half; x++) {
				float sx = x * (float)SIZE / half;
				int x0 = (int)sx;
				int x1 = x0 + 1 < SIZE ? x0 + 1 : x0;
				float fx = sx - x0;
				const Uint8 *p00 = src.data() + ((size_t)y0 * SIZE + x0) * 4;
				const Uint8 *p10 = src.data() + ((size_t)y0 * SIZE + x1) * 4;
				const Uint8 *p01 = src.data() + ((size_t)y1 * SIZE + x0) * 4;
				for (int c = 0; c < 4; c++) {
					// Averages a vertical and a horizontal blend, without reading the diagonal
					// neighbour. With p00 = 100, p01 = 120, p10 = 140 and both fractions 0.5, it
					// gives (200 + 10 + 20) / 2 = 115.
					float v = (2.0f * p00[c] + fy * (p01[c] - p00[c]) + fx * (p10[c] - p00[c])) / 2.0f;
					d[c] = (Uint8)(int)v;
				}
				d += 4;
			}
		}
		benchmark::DoNotOptimize(dst.data());
	}
	set_bytes(state);
}
BENCHMARK(BM_Peer_ResizeBilinearHalf)->Unit(benchmark::kMillisecond);

} // namespace
