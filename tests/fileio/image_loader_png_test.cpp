/*
 * Checks the PNG loader against real files that the external convert tool writes from known raw
 * pixels. Pixels go out through convert_to_png, come back through load_path or load_bytes, and are
 * compared byte for byte, or by colour for palette files. The failure tests start from a good file
 * and cut, alter or relabel it, then check both the error code and, in most cases, the reported
 * message. An ErrorCapture is created or cleared just before the loads it judges, so its counts
 * and last message belong to them alone.
 */
#include <gtest/gtest.h>

#include "fileio/image_loader_png.h"
#include "os/file_access.h"
#include "png_test_support.h"
#include "support/error_capture.h"

using namespace fileio_test;

namespace {

class ImageLoaderPNGTest : public FileTest {
protected:
	ImageLoader_PNG loader;

	// Hands the loader a path and a file object that has not been opened, so the loader does the
	// opening and must leave the object closed again, whether or not the load succeeded. The check
	// is an EXPECT because a fatal ASSERT cannot be used in a function that returns a value, and
	// the object still has to be freed.
	Error load_path(const std::string &p_path, Image &r_image) {
		FileAccess *f = FileAccess::create();
		Error err = loader.load_image(str(p_path), &r_image, f);
		EXPECT_FALSE(f->is_open());
		memdelete(f);
		return err;
	}

	// The opposite arrangement to load_path: the file is already open over the bytes and the path
	// is empty.
	Error load_bytes(const Bytes &p_bytes, Image &r_image) {
		FileAccessMemory mem;
		EXPECT_EQ(mem.open(to_dvector(p_bytes), FileAccess::READ), OK);
		return loader.load_image(String(), &r_image, &mem);
	}
};

TEST_F(ImageLoaderPNGTest, EachEightBitFormatWithItsExactPixels) {
	REQUIRE_TOOL("convert");
	for (const PNGKind &k : png_kinds) {
		SCOPED_TRACE(k.raw);
		Bytes pixels = test_pixels(7, 5, k.pixel_size);
		ASSERT_TRUE(convert_to_png(dir, k.raw, pixels, 7, 5, k.raw, k.color_type));
		Bytes png = read_file(dir / k.raw);
		// Byte 25 is the colour type: 8 signature bytes, 8 for the chunk length and type, 8 for
		// width and height, then the depth at 24. Without this check a file of another type would
		// test the wrong case.
		ASSERT_EQ(png[25], k.color_type) << "convert wrote another colour type";

		ErrorCapture cap;
		Image image;
		ASSERT_EQ(load_path(dir / k.raw, image), OK);
		EXPECT_EQ(image.get_width(), 7);
		EXPECT_EQ(image.get_height(), 5);
		EXPECT_EQ(image.get_format(), k.format);
		EXPECT_EQ(image_bytes(image), pixels);

		Image from_memory;
		ASSERT_EQ(load_bytes(png, from_memory), OK);
		EXPECT_EQ(from_memory.get_format(), k.format);
		EXPECT_EQ(image_bytes(from_memory), pixels);
		EXPECT_EQ(cap.count(), 0u);
	}
}

// Palette files give the indices alone; each index names the colour of the
// source pixel in the file's palette.
TEST_F(ImageLoaderPNGTest, PaletteKeepsIndices) {
	REQUIRE_TOOL("convert");
	const unsigned char colors[4][3] = { { 255, 0, 0 }, { 0, 128, 0 }, { 0, 0, 255 }, { 200, 200, 17 } };
	Bytes rgb;
	for (int i = 0; i < 6 * 4; i++) {
		// The first four pixels pick colours 0, 3, 2 and 1, so all four entries are in use.
		const unsigned char *c = colors[(i * 7 + i / 5) % 4];
		rgb.insert(rgb.end(), c, c + 3);
	}
	ASSERT_TRUE(convert_to_png(dir, "pal", rgb, 6, 4, "rgb", 3));
	Bytes png = read_file(dir / "pal");
	ASSERT_EQ(png[25], 3);
	Bytes palette = png_palette(png);

	Image image;
	ASSERT_EQ(load_path(dir / "pal", image), OK);
	EXPECT_EQ(image.get_format(), Image::FORMAT_INDEXED);
	Bytes indices = image_bytes(image);
	ASSERT_EQ(indices.size(), 24u);
	for (size_t i = 0; i < indices.size(); i++) {
		// The encoder may order the palette as it likes, so colours are compared rather than index
		// values. Index 2, for example, covers palette bytes 6 to 8, and the assertion keeps that
		// range inside the palette.
		size_t p = (size_t)indices[i] * 3;
		ASSERT_LT(p + 2, palette.size());
		EXPECT_EQ(Bytes(palette.begin() + (long)p, palette.begin() + (long)p + 3), Bytes(rgb.begin() + (long)i * 3, rgb.begin() + (long)i * 3 + 3)) << i;
	}
}

TEST_F(ImageLoaderPNGTest, OtherDepthsAreRefused) {
	REQUIRE_TOOL("convert");
	struct DepthCase {
		const char *raw;
		int color_type;
		int depth;
	};
	const DepthCase cases[] = {
		{ "rgb", 2, 16 },
		{ "gray", 0, 16 },
		{ "gray", 0, 1 },
		{ "gray", 0, 2 },
		{ "gray", 0, 4 },
	};
	int n = 0;
	for (const DepthCase &c : cases) {
		SCOPED_TRACE(std::to_string(c.depth) + " bit " + c.raw);
		std::string name = "depth" + std::to_string(n++);
		Bytes pixels(8 * 2 * (c.color_type == 2 ? 3 : 1));
		for (size_t i = 0; i < pixels.size(); i++) {
			// Black and full white can be represented exactly at each depth in the table, from 1
			// to 16 bits.
			pixels[i] = (i & 1) ? 255 : 0;
		}
		ASSERT_TRUE(convert_to_png(dir, name, pixels, 8, 2, c.raw, c.color_type, c.depth));
		ASSERT_EQ(read_file(dir / name)[24], c.depth) << "convert wrote another depth";

		ErrorCapture cap;
		Image image;
		EXPECT_EQ(load_path(dir / name, image), ERR_UNAVAILABLE);
		EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Unavailable Depth" });
		EXPECT_TRUE(image.empty());
	}
}

TEST_F(ImageLoaderPNGTest, MemoryFileStaysOpenForItsOwner) {
	REQUIRE_TOOL("convert");
	Bytes pixels = test_pixels(3, 3, 4);
	ASSERT_TRUE(convert_to_png(dir, "m", pixels, 3, 3, "rgba", 6));
	FileAccessMemory mem;
	ASSERT_EQ(mem.open(to_dvector(read_file(dir / "m")), FileAccess::READ), OK);
	Image image;
	EXPECT_EQ(loader.load_image(String(), &image, &mem), OK);
	// The loader did not open this file, so it must not close it, unlike the one in load_path.
	EXPECT_TRUE(mem.is_open());
	EXPECT_EQ(image_bytes(image), pixels);
}

TEST_F(ImageLoaderPNGTest, MissingFile) {
	FileAccess *probe = FileAccess::create();
	// Opening the missing file directly shows which error the platform gives; the loader must pass
	// on that same code.
	Error open_err = probe->open(str(dir / "missing.png"), FileAccess::READ);
	memdelete(probe);
	ASSERT_NE(open_err, OK);

	ErrorCapture cap;
	Image image;
	EXPECT_EQ(load_path(dir / "missing.png", image), open_err);
	EXPECT_EQ(cap.last(), "Condition ' err ' failed. returned: err");
	EXPECT_EQ(cap.reports().back().file, "fileio/image_loader_png.cpp");
}

// Every prefix of a file: an error, never an abort or a read out of bounds;
// only the end chunk may be missing.
TEST_F(ImageLoaderPNGTest, TruncatedFilesAreCorrupt) {
	REQUIRE_TOOL("convert");
	Bytes pixels = test_pixels(9, 6, 3);
	ASSERT_TRUE(convert_to_png(dir, "t", pixels, 9, 6, "rgb", 2));
	Bytes png = read_file(dir / "t");
	size_t iend = find_chunk(png, "IEND");
	// An end chunk has no data: 4 bytes each for length, type and checksum make 12. The offset
	// found is thus that of its length field.
	ASSERT_EQ(iend, png.size() - 12);
	for (size_t len = 0; len < png.size(); len++) {
		SCOPED_TRACE(len);
		Bytes cut(png.begin(), png.begin() + (long)len);
		ErrorCapture cap;
		Image from_memory;
		Error mem_err = load_bytes(cut, from_memory);
		write_file(dir / "cut", cut);
		Image from_file;
		Error file_err = load_path(dir / "cut", from_file);
		if (len < iend) {
			EXPECT_EQ(mem_err, ERR_FILE_CORRUPT);
			EXPECT_EQ(file_err, ERR_FILE_CORRUPT);
			// Both loads share this capture, so the last message is the one from the file load.
			EXPECT_EQ(cap.last(), "PNG data corrupt or truncated");
			EXPECT_TRUE(from_memory.empty());
		} else {
			EXPECT_EQ(mem_err, OK);
			EXPECT_EQ(file_err, OK);
			EXPECT_EQ(image_bytes(from_file), pixels);
		}
	}
}

// A byte changed anywhere before the end chunk breaks a checksum or the
// structure: each is an error, never an abort.
TEST_F(ImageLoaderPNGTest, CorruptFilesAreCorrupt) {
	REQUIRE_TOOL("convert");
	Bytes pixels = test_pixels(9, 6, 4);
	ASSERT_TRUE(convert_to_png(dir, "c", pixels, 9, 6, "rgba", 6));
	Bytes png = read_file(dir / "c");
	size_t iend = find_chunk(png, "IEND");
	for (size_t at = 0; at < iend; at++) {
		Bytes bad = png;
		// XOR with a nonzero value guarantees that the byte really changes.
		bad[at] ^= 0x5a;
		ErrorCapture cap;
		Image image;
		Error err = load_bytes(bad, image);
		// A changed bit depth or colour type is refused as such.
		if (err != ERR_UNAVAILABLE) {
			EXPECT_EQ(err, ERR_FILE_CORRUPT) << "byte " << at;
		}
		EXPECT_TRUE(image.empty()) << "byte " << at;
	}

	ErrorCapture cap;
	Image image;
	// Ten bytes are enough to fill the 8-byte signature, so this fails on content, while the empty
	// input below fails on length.
	EXPECT_EQ(load_bytes(Bytes{ 'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g', '\n' }, image), ERR_FILE_CORRUPT);
	EXPECT_EQ(load_bytes(Bytes(), image), ERR_FILE_CORRUPT);
}

// Sizes beyond what an Image holds are refused after the header, before
// anything is allocated for the pixels.
TEST_F(ImageLoaderPNGTest, SizeLimits) {
	REQUIRE_TOOL("convert");
	// The two widths sit on either side of the limit: 4097 must be refused and 4096 must load.
	ASSERT_TRUE(run("convert -size 4097x1 xc:black -strip -define png:color-type=0 -define png:bit-depth=8 'png:" + (dir / "wide") + "'"));
	ASSERT_TRUE(run("convert -size 4096x2 xc:white -strip -define png:color-type=0 -define png:bit-depth=8 'png:" + (dir / "edge") + "'"));
	const std::string size_report = "Condition ' width<1 || width>Image::MAX_WIDTH || height<1 || height>Image::MAX_HEIGHT ' failed. returned: ERR_UNAVAILABLE";

	ErrorCapture cap;
	Image image;
	EXPECT_EQ(load_path(dir / "wide", image), ERR_UNAVAILABLE);
	EXPECT_EQ(cap.last(), size_report);
	EXPECT_TRUE(image.empty());

	// A header claiming 100000 x 100000 (40 GB of pixels) over a tiny file.
	Bytes huge = read_file(dir / "edge");
	set_png_size(huge, 100000, 100000);
	cap.clear();
	EXPECT_EQ(load_bytes(huge, image), ERR_UNAVAILABLE);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ size_report });

	// Clearing drops the size report of the previous load, so the zero count below speaks for the
	// edge file only.
	cap.clear();
	EXPECT_EQ(load_path(dir / "edge", image), OK);
	EXPECT_EQ(image.get_width(), 4096);
	EXPECT_EQ(image.get_height(), 2);
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(ImageLoaderPNGTest, NeedsAFileObject) {
	ErrorCapture cap;
	Image image;
	// A null file object must give an error code and exactly one report; no PNG is needed, as the
	// path is never created here.
	EXPECT_EQ(loader.load_image(str(dir / "x.png"), &image, nullptr), ERR_INVALID_PARAMETER);
	EXPECT_EQ(cap.count(), 1u);
}

} // namespace
