#ifndef TESTS_FILEIO_PNG_TEST_SUPPORT_H
#define TESTS_FILEIO_PNG_TEST_SUPPORT_H

#include <zlib.h>

#include <string>
#include <vector>

#include "fileio_test_support.h"
#include "types/image/image.h"

namespace fileio_test {

// A PNG colour type as ImageMagick writes it from raw samples.
struct PNGKind {
	const char *raw; // ImageMagick's raw sample format
	int color_type;
	Image::Format format;
	int pixel_size;
};

const PNGKind png_kinds[] = {
	{ "gray", 0, Image::FORMAT_GRAYSCALE, 1 },
	{ "graya", 4, Image::FORMAT_GRAYSCALE_ALPHA, 2 },
	{ "rgb", 2, Image::FORMAT_RGB, 3 },
	{ "rgba", 6, Image::FORMAT_RGBA, 4 },
};

// Pixels that no filter or palette can make trivial.
inline Bytes test_pixels(int p_width, int p_height, int p_pixel_size, unsigned p_seed = 1) {
	return noise_bytes((size_t)p_width * p_height * p_pixel_size, p_seed);
}

// Writes raw samples to a PNG with ImageMagick's convert. p_depth is the
// PNG bit depth asked for.
inline bool convert_to_png(const TempDir &p_dir, const std::string &p_name, const Bytes &p_raw, int p_width, int p_height,
		const char *p_raw_format, int p_color_type, int p_depth = 8) {
	std::string raw = p_dir / (p_name + ".raw");
	write_file(raw, p_raw);
	std::string cmd = "convert -size " + std::to_string(p_width) + "x" + std::to_string(p_height) + " -depth 8 " +
			p_raw_format + ":'" + raw + "' -strip -define png:color-type=" + std::to_string(p_color_type) +
			" -define png:bit-depth=" + std::to_string(p_depth) + " 'png:" + (p_dir / p_name) + "'";
	return run(cmd);
}

inline uint32_t be32(const Bytes &p_bytes, size_t p_at) {
	return ((uint32_t)p_bytes[p_at] << 24) | ((uint32_t)p_bytes[p_at + 1] << 16) | ((uint32_t)p_bytes[p_at + 2] << 8) | p_bytes[p_at + 3];
}

inline void put_be32(Bytes &p_bytes, size_t p_at, uint32_t p_value) {
	p_bytes[p_at] = (unsigned char)(p_value >> 24);
	p_bytes[p_at + 1] = (unsigned char)(p_value >> 16);
	p_bytes[p_at + 2] = (unsigned char)(p_value >> 8);
	p_bytes[p_at + 3] = (unsigned char)p_value;
}

// Offset of the first chunk of the given type (its length field); 0 when
// there is none.
inline size_t find_chunk(const Bytes &p_png, const char *p_type) {
	size_t at = 8;
	while (at + 8 <= p_png.size()) {
		uint32_t len = be32(p_png, at);
		if (memcmp(&p_png[at + 4], p_type, 4) == 0) {
			return at;
		}
		at += 12 + (size_t)len;
	}
	return 0;
}

// The palette (RGB triples) of a palette PNG.
inline Bytes png_palette(const Bytes &p_png) {
	size_t at = find_chunk(p_png, "PLTE");
	if (!at) {
		return Bytes();
	}
	uint32_t len = be32(p_png, at);
	return Bytes(p_png.begin() + (long)at + 8, p_png.begin() + (long)at + 8 + len);
}

// Rewrites the width and height in IHDR, with a valid CRC.
inline void set_png_size(Bytes &p_png, uint32_t p_width, uint32_t p_height) {
	size_t at = find_chunk(p_png, "IHDR");
	put_be32(p_png, at + 8, p_width);
	put_be32(p_png, at + 12, p_height);
	uint32_t crc = (uint32_t)crc32(0, &p_png[at + 4], 4 + 13);
	put_be32(p_png, at + 8 + 13, crc);
}

inline Bytes image_bytes(const Image &p_image) {
	return to_bytes(p_image.get_data());
}

} // namespace fileio_test

#endif
