/*
 * Writes images to PNG bytes in memory with PNG_MemCompress and reads them back, comparing pixels,
 * header fields and the exact error reports. Noise images from make_image feed most tests, and
 * outside tools check the output or supply files from another writer. The failure tests cover
 * refused formats, lack of memory, and truncated or damaged bytes, where the result must be an
 * empty array or an empty image. The last test also runs ImageLoader_PNG on the same bytes, since
 * both readers must bound what a chunk can allocate.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fileio/image_loader_png.h"
#include "fileio/png_mem_compress.h"
#include "os/file_access.h"
#include "png_test_support.h"
#include "support/allocation_watch.h"
#include "support/error_capture.h"
#include "support/failing_pools.h"

using namespace fileio_test;

namespace {

class PNGMemCompressTest : public FileTest {};

// The pixel size of the format decides how many noise bytes are made. The same arguments give the
// same image, so a test can vary the content through p_seed.
Image make_image(int p_width, int p_height, Image::Format p_format, unsigned p_seed = 1) {
	Bytes pixels = test_pixels(p_width, p_height, Image::get_format_pixel_size(p_format), p_seed);
	return Image(p_width, p_height, p_format, to_dvector(pixels));
}

TEST_F(PNGMemCompressTest, RoundTripKeepsEveryFormat) {
	for (const PNGKind &k : png_kinds) {
		SCOPED_TRACE(k.raw);
		Image image = make_image(13, 11, k.format);
		ErrorCapture cap;
		DVector<Uint8> png = PNG_MemCompress::compress(image);
		// Stops the test when the output is too short for the signature and header bytes indexed
		// below.
		ASSERT_GT(png.size(), 8);
		Bytes bytes = to_bytes(png);
		EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), (Bytes{ 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' }));
		// The signature takes 8 bytes, the chunk length and type 8, and width and height 8, so the
		// bit depth is at offset 24 and the colour type at 25.
		EXPECT_EQ(bytes[24], 8);
		EXPECT_EQ(bytes[25], k.color_type);

		Image back = PNG_MemCompress::uncompress(png);
		EXPECT_EQ(back.get_width(), 13);
		EXPECT_EQ(back.get_height(), 11);
		EXPECT_EQ(back.get_format(), k.format);
		EXPECT_EQ(image_bytes(back), image_bytes(image));
		EXPECT_EQ(cap.count(), 0u);
	}
}

// The written files are checked by tools that share no code with the writer.
TEST_F(PNGMemCompressTest, OutputPassesPngcheckAndDecodesElsewhere) {
	REQUIRE_TOOL("pngcheck");
	REQUIRE_TOOL("convert");
	for (const PNGKind &k : png_kinds) {
		SCOPED_TRACE(k.raw);
		Image image = make_image(64, 33, k.format, 7);
		std::string path = dir / (std::string(k.raw) + ".png");
		write_file(path, to_bytes(PNG_MemCompress::compress(image)));
		EXPECT_TRUE(run("pngcheck -q '" + path + "' >/dev/null"));
		std::string decoded = run_output("convert '" + path + "' -depth 8 " + k.raw + ":-");
		// Built from iterators rather than as C text, because raw samples may contain 0 bytes.
		EXPECT_EQ(Bytes(decoded.begin(), decoded.end()), image_bytes(image));
	}
}

TEST_F(PNGMemCompressTest, IndexedImagesAreNotWritten) {
	for (Image::Format f : { Image::FORMAT_INDEXED, Image::FORMAT_INDEXED_ALPHA }) {
		Image image(4, 4, f);
		ErrorCapture cap;
		EXPECT_EQ(PNG_MemCompress::compress(image).size(), 0);
		EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Method/Function Failed, returning: DVector<Uint8>()" });
	}
}

// Libpng refuses a zero-sized image; the armed error return ends the write.
TEST_F(PNGMemCompressTest, LibpngErrorEndsTheWrite) {
	ErrorCapture cap;
	EXPECT_EQ(PNG_MemCompress::compress(Image()).size(), 0);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "[write_png_file] Error during init_io", "Method/Function Failed, returning: DVector<Uint8>()" }));
}

// Without memory for the file, while it is written or for the result it is
// copied into, the writer gives nothing; the same image is written whole
// once the memory is back.
TEST_F(PNGMemCompressTest, NoMemoryForTheFileGivesNothing) {
	struct Case {
		const char *name;
		// SIZE_MAX takes this limit out of play, as no size is above it.
		size_t refuse_above;
		int refuse_growth_nth;
		std::vector<std::string> messages;
	};
	const Case cases[] = {
		// The file grows in a block of the static pool of 64 KiB and more.
		{ "file being written", 60000, 0, { "[write_png_file] Error during init_io", "Method/Function Failed, returning: DVector<Uint8>()" } },
		{ "result", SIZE_MAX, 1,
				{ "Condition ' mem.is_null() ' failed. returned: MID()", "Condition ' mem.is_null() ' failed. returned: ERR_OUT_OF_MEMORY",
						"Condition ' !copied ' failed. returned: DVector<Uint8>()" } },
	};
	// The pixels take 40 * 30 * 4 = 4800 bytes, far below the limit of 60000, so the first case
	// hits the block the file is written into and not the image.
	Image image = make_image(40, 30, Image::FORMAT_RGBA, 3);
	for (const Case &c : cases) {
		ErrorCapture cap;
		DVector<Uint8> png;
		{
			// Lives only in this block: the memory is back before the last check compresses the
			// image again. png is declared outside so that the result outlasts it.
			FailingPools pools;
			pools.refuse_above = c.refuse_above;
			pools.refuse_growth_nth = c.refuse_growth_nth;
			png = PNG_MemCompress::compress(image);
			// Exactly one refusal: the writer gives up at the first one and does not try again.
			EXPECT_EQ(pools.refused(), 1) << c.name;
		}
		EXPECT_EQ(png.size(), 0) << c.name;
		EXPECT_EQ(cap.messages(), c.messages) << c.name;
		EXPECT_EQ(image_bytes(PNG_MemCompress::uncompress(PNG_MemCompress::compress(image))), image_bytes(image)) << c.name;
	}
}

TEST_F(PNGMemCompressTest, ReadsFilesOfOtherWriters) {
	REQUIRE_TOOL("convert");
	Bytes pixels = test_pixels(10, 3, 2);
	ASSERT_TRUE(convert_to_png(dir, "ga", pixels, 10, 3, "graya", 4));
	Image image = PNG_MemCompress::uncompress(to_dvector(read_file(dir / "ga")));
	EXPECT_EQ(image.get_format(), Image::FORMAT_GRAYSCALE_ALPHA);
	EXPECT_EQ(image_bytes(image), pixels);
}

TEST_F(PNGMemCompressTest, RefusalsGiveAnEmptyImage) {
	REQUIRE_TOOL("convert");
	Bytes pixels = test_pixels(4, 4, 3);
	ASSERT_TRUE(convert_to_png(dir, "deep", pixels, 4, 4, "rgb", 2, 16));

	ErrorCapture cap;
	// Another bit depth: refused without a report.
	EXPECT_TRUE(PNG_MemCompress::uncompress(to_dvector(read_file(dir / "deep"))).empty());
	EXPECT_EQ(cap.count(), 0u);

	Bytes huge = to_bytes(PNG_MemCompress::compress(make_image(2, 2, Image::FORMAT_RGB)));
	// The CRC is made valid again, so the reader gets past the header and it is the size check
	// that refuses the width of 5000.
	set_png_size(huge, 5000, 3);
	EXPECT_TRUE(PNG_MemCompress::uncompress(to_dvector(huge)).empty());
	EXPECT_EQ(cap.last(), "Condition ' width<1 || width>Image::MAX_WIDTH || height<1 || height>Image::MAX_HEIGHT ' failed. returned: Image()");
}

// Reading past the end of the bytes is reported and stops the decoder; no
// prefix of a file aborts or reads out of bounds.
TEST_F(PNGMemCompressTest, TruncatedBytes) {
	Image image = make_image(20, 7, Image::FORMAT_RGBA);
	Bytes png = to_bytes(PNG_MemCompress::compress(image));
	// The longest prefix tried has iend - 1 bytes, which still cuts the last byte of the chunk
	// before IEND.
	size_t iend = find_chunk(png, "IEND");
	for (size_t len = 0; len < iend; len++) {
		ErrorCapture cap;
		Image back = PNG_MemCompress::uncompress(to_dvector(Bytes(png.begin(), png.begin() + (long)len)));
		EXPECT_TRUE(back.empty()) << len;
		// The read function reports the missing bytes first, then uncompress reports its own
		// failure.
		std::vector<std::string> want = { "Condition ' (_readstr->ofs + length) > len ' failed.", "Method/Function Failed, returning: Image()" };
		EXPECT_EQ(cap.messages(), want) << len;
	}
}

TEST_F(PNGMemCompressTest, CorruptBytes) {
	Image image = make_image(8, 8, Image::FORMAT_RGB);
	Bytes png = to_bytes(PNG_MemCompress::compress(image));
	size_t iend = find_chunk(png, "IEND");
	for (size_t at = 0; at < iend; at++) {
		Bytes bad = png;
		// XOR with a mask that is not 0 changes any byte, so the first signature byte 0x89 becomes
		// 0x2c. bad is a fresh copy each time, so one byte at a time is wrong.
		bad[at] ^= 0xa5;
		ErrorCapture cap;
		EXPECT_TRUE(PNG_MemCompress::uncompress(to_dvector(bad)).empty()) << "byte " << at;
	}
}

} // namespace

namespace {

// p_png with a text chunk of p_length bytes inserted after its header.
Bytes with_text_chunk(const Bytes &p_png, uint32_t p_length) {
	// The 12 extra bytes are the length, type and CRC fields of 4 bytes each; what is left of the
	// 'a' fill becomes the text.
	Bytes chunk(12 + (size_t)p_length, 'a');
	put_be32(chunk, 0, p_length);
	memcpy(&chunk[4], "tEXt", 4);
	// Copies 8 bytes to include the 0 that separates keyword from text, so p_length must be at
	// least 8.
	memcpy(&chunk[8], "Comment", 8);
	// A PNG chunk's CRC covers its type and data but not its length field, hence the start at
	// offset 4.
	put_be32(chunk, 8 + p_length, (uint32_t)crc32(0, &chunk[4], 4 + p_length));
	Bytes out = p_png;
	// The header chunk is 13 bytes of data plus 12 of framing, so with IHDR at offset 8 the text
	// goes in at 33.
	size_t after_header = find_chunk(p_png, "IHDR") + 12 + 13;
	out.insert(out.begin() + (long)after_header, chunk.begin(), chunk.end());
	return out;
}

Error load_with_loader(const Bytes &p_bytes, Image &r_image) {
	ImageLoader_PNG loader;
	FileAccessMemory mem;
	EXPECT_EQ(mem.open(to_dvector(p_bytes), FileAccess::READ), OK);
	// The path is empty, so the pixels can come only from the memory file.
	return loader.load_image(String(), &r_image, &mem);
}

} // namespace

// A chunk that claims gigabytes is refused before they are allocated, by
// both readers; real ancillary chunks still load.
TEST_F(PNGMemCompressTest, ChunkAllocationsAreBoundedInEveryReader) {
	const char *root = getenv("ENGINE_SOURCE_DIR");
	Bytes repro = read_file(std::string(root ? root : ".") + "/fuzz/regressions/png/png-huge-text-chunk.png");
	// Signature and header chunk take 8 + 25 = 33 bytes, so only 8 more follow: whatever size a
	// chunk claims there, its data is not present.
	ASSERT_EQ(repro.size(), 41u);
	{
		LargestAllocation largest;
		ErrorCapture cap;
		Image image;
		EXPECT_EQ(load_with_loader(repro, image), ERR_FILE_CORRUPT);
		EXPECT_TRUE(image.empty());
		EXPECT_TRUE(PNG_MemCompress::uncompress(to_dvector(repro)).empty());
		// The bound is checked only where allocations can be measured; the refusals above are
		// checked in any case.
		if (largest.available()) {
			EXPECT_LT(largest.bytes(), (size_t)64 * 1024 * 1024);
		}
	}

	Image picture = make_image(6, 5, Image::FORMAT_RGBA);
	Bytes png = to_bytes(PNG_MemCompress::compress(picture));
	Bytes commented = with_text_chunk(png, 1024 * 1024);
	ErrorCapture cap;
	Image loaded;
	EXPECT_EQ(load_with_loader(commented, loaded), OK);
	EXPECT_EQ(image_bytes(loaded), image_bytes(picture));
	EXPECT_EQ(image_bytes(PNG_MemCompress::uncompress(to_dvector(commented))), image_bytes(picture));
	EXPECT_EQ(cap.count(), 0u);
}
