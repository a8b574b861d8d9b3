/*
 * Checks Image: its byte layouts, pixel access, creation limits, conversion, cropping, resizing,
 * flipping, mipmaps and normal maps. The helpers build small images from raw bytes or a fill
 * function, and read them back either as the whole byte array, palette included, or pixel by
 * pixel. Color values are compared as text, so a mismatch prints all four channels. ErrorCapture
 * checks both that a refused call reports the expected condition and that a valid one reports
 * nothing. Several cases keep a copy of an image, because copies share their array until one of
 * them is written.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error_capture.h"
#include "types/image/image.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// The vector has to be locked before its write pointer is taken and unlocked before it is handed
// on.
DVector<unsigned char> make_bytes(const Bytes &p_bytes) {
	DVector<unsigned char> v;
	EXPECT_EQ(v.resize((int)p_bytes.size()), OK);
	v.write_lock();
	unsigned char *w = v.write();
	for (size_t i = 0; i < p_bytes.size(); i++) {
		w[i] = p_bytes[i];
	}
	v.write_unlock();
	return v;
}

// Copies the bytes out under the read lock, so the result stays usable after the unlock.
Bytes bytes_of(const DVector<unsigned char> &p_vector) {
	Bytes out;
	int n = p_vector.size();
	p_vector.read_lock();
	const unsigned char *r = p_vector.read();
	for (int i = 0; i < n; i++) {
		out.push_back(r[i]);
	}
	p_vector.read_unlock();
	return out;
}

Bytes bytes_of(const Image &p_image) {
	return bytes_of(p_image.get_data());
}

std::string str(const Color &c) {
	return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
			std::to_string(c.a) + ")";
}

std::string str(int r, int g, int b, int a) {
	return str(Color(r, g, b, a));
}

// An image of the given format whose pixel (x, y) comes from p_fill.
template <class F>
Image make_image(int p_w, int p_h, Image::Format p_format, F p_fill) {
	// Pixels go through put_pixel, so the stored bytes are already reduced to the format: a gray
	// image keeps one level per pixel, not the color that p_fill returned.
	Image img(p_w, p_h, p_format);
	for (int y = 0; y < p_h; y++) {
		for (int x = 0; x < p_w; x++) {
			img.put_pixel(x, y, p_fill(x, y));
		}
	}
	return img;
}

// Row-major gray levels of a gray image.
Image gray_image(int p_w, int p_h, const Bytes &p_levels) {
	// Uses the constructor that takes data, so its size limits and its check for short data apply.
	return Image(p_w, p_h, Image::FORMAT_GRAYSCALE, make_bytes(p_levels));
}

// Reads through get_pixel, which gives equal r, g and b for gray and indexed images. One channel
// is enough, and a palette at the end of the array stays out of the result.
Bytes gray_levels(const Image &p_image) {
	Bytes out;
	for (int y = 0; y < p_image.get_height(); y++) {
		for (int x = 0; x < p_image.get_width(); x++) {
			out.push_back(p_image.get_pixel(x, y).r);
		}
	}
	return out;
}

const Image::Format ALL_FORMATS[] = {
	Image::FORMAT_GRAYSCALE,
	Image::FORMAT_GRAYSCALE_ALPHA,
	Image::FORMAT_RGB,
	Image::FORMAT_RGBA,
	Image::FORMAT_INDEXED,
	Image::FORMAT_INDEXED_ALPHA,
};

} // namespace

TEST(Image, EmptyImage) {
	Image img;
	EXPECT_EQ(img.get_format(), Image::FORMAT_GRAYSCALE);
	EXPECT_EQ(img.get_width(), 0);
	EXPECT_EQ(img.get_height(), 0);
	EXPECT_TRUE(img.empty());
	EXPECT_EQ(img.get_data().size(), 0);
}

// 3 x 2 is 6 pixels, at 1, 2, 3 or 4 bytes each. The indexed formats append a palette of 256
// entries, 768 bytes for three channels and 1024 for four. The unknown formats 9 and -1 hold no
// bytes but keep the size and format they were given.
TEST(Image, ByteCountPerFormat) {
	struct Case {
		int format;
		int bytes; // for 3 x 2 pixels
	} cases[] = {
		{ Image::FORMAT_GRAYSCALE, 6 },
		{ Image::FORMAT_GRAYSCALE_ALPHA, 12 },
		{ Image::FORMAT_RGB, 18 },
		{ Image::FORMAT_RGBA, 24 },
		{ Image::FORMAT_INDEXED, 6 + 768 },
		{ Image::FORMAT_INDEXED_ALPHA, 6 + 1024 },
		{ 9, 0 },
		{ -1, 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.format);
		Image img(3, 2, (Image::Format)c.format);
		EXPECT_EQ(img.get_data().size(), c.bytes);
		EXPECT_EQ(img.get_width(), 3);
		EXPECT_EQ(img.get_height(), 2);
		EXPECT_EQ(img.get_format(), c.format);
	}
}

TEST(Image, NewPixelsStartZeroAndCreateKeepsOldBytes) {
	Image img(2, 1, Image::FORMAT_RGBA);
	EXPECT_EQ(bytes_of(img), Bytes(8, 0));
	img.put_pixel(0, 0, Color(1, 2, 3, 4));
	img.put_pixel(1, 0, Color(5, 6, 7, 8));
	// The array grows from 8 to 12 bytes: the first 8 stay and the added 4 are zero. Bytes are
	// kept by position in the array, not by pixel, so a new width can move them to other
	// coordinates.
	img.create(3, 1, Image::FORMAT_RGBA);
	EXPECT_EQ(img.get_width(), 3);
	EXPECT_EQ(bytes_of(img), (Bytes{ 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0 }));
	// No size check on this form: sizes beyond 4096 are taken.
	Image wide(5000, 2, Image::FORMAT_GRAYSCALE);
	EXPECT_EQ(wide.get_width(), 5000);
	EXPECT_EQ(wide.get_data().size(), 10000);
}

// Gray and indexed formats store the mean of the channels, (30 + 60 + 90) / 3 = 60. Formats
// without alpha read back 255 for it.
TEST(Image, PixelRoundTripPerFormat) {
	struct Case {
		Image::Format format;
		Bytes stored; // bytes of pixel (1, 0) after writing (30, 60, 90, 200)
		std::string read;
	} cases[] = {
		{ Image::FORMAT_GRAYSCALE, { 60 }, str(60, 60, 60, 255) },
		{ Image::FORMAT_GRAYSCALE_ALPHA, { 60, 200 }, str(60, 60, 60, 200) },
		{ Image::FORMAT_RGB, { 30, 60, 90 }, str(30, 60, 90, 255) },
		{ Image::FORMAT_RGBA, { 30, 60, 90, 200 }, str(30, 60, 90, 200) },
		{ Image::FORMAT_INDEXED, { 60 }, str(60, 60, 60, 255) },
		{ Image::FORMAT_INDEXED_ALPHA, { 60 }, str(60, 60, 60, 255) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.format);
		ErrorCapture cap;
		Image img(2, 1, c.format);
		img.put_pixel(1, 0, Color(30, 60, 90, 200));
		EXPECT_EQ(str(img.get_pixel(1, 0)), c.read);
		Bytes all = bytes_of(img);
		// The length of the expected bytes is also the pixel size, so pixel (1, 0) lies between
		// bpp and 2 * bpp. For the indexed formats this leaves the palette unexamined.
		size_t bpp = c.stored.size();
		EXPECT_EQ(Bytes(all.begin() + bpp, all.begin() + 2 * bpp), c.stored);
		// Pixel (0, 0) is untouched.
		EXPECT_EQ(Bytes(all.begin(), all.begin() + bpp), Bytes(bpp, 0));
		EXPECT_EQ(cap.count(), 0u);
	}
	// The gray level is the full-precision mean: white stays 255.
	Image gray(1, 1, Image::FORMAT_GRAYSCALE);
	gray.put_pixel(0, 0, Color(255, 255, 255));
	EXPECT_EQ(bytes_of(gray), Bytes{ 255 });
}

TEST(Image, IndexedReadsAsGray) {
	// Two index bytes and no palette. Reading a pixel returns the index itself as gray and does
	// not look a color up.
	Image img(2, 1, Image::FORMAT_INDEXED, make_bytes({ 7, 200 }));
	EXPECT_EQ(str(img.get_pixel(0, 0)), str(7, 7, 7, 255));
	EXPECT_EQ(str(img.get_pixel(1, 0)), str(200, 200, 200, 255));
}

// Each bad coordinate is tried with a read and a write, hence two reports. Column is checked
// before row, so (5, 5) reports p_x alone. The read returns opaque black and the write changes
// nothing.
TEST(Image, PixelAccessOutOfRange) {
	Image img = make_image(3, 2, Image::FORMAT_RGBA, [](int, int) { return Color(1, 2, 3, 4); });
	Bytes before = bytes_of(img);
	struct Case {
		int x, y;
		const char *message;
	} cases[] = {
		{ -1, 0, "Index p_x out of size (width)." },
		{ 3, 0, "Index p_x out of size (width)." },
		{ 0, -1, "Index p_y out of size (height)." },
		{ 0, 2, "Index p_y out of size (height)." },
		{ 5, 5, "Index p_x out of size (width)." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
		ErrorCapture cap;
		EXPECT_EQ(str(img.get_pixel(c.x, c.y)), str(0, 0, 0, 255));
		img.put_pixel(c.x, c.y, Color(9, 9, 9, 9));
		ASSERT_EQ(cap.count(), 2u);
		EXPECT_EQ(cap.reports()[0].message, c.message);
		EXPECT_EQ(cap.reports()[0].file, "types/image/image.cpp");
		EXPECT_EQ(cap.reports()[1].message, c.message);
		// The writer is a header operation.
		EXPECT_EQ(cap.reports()[1].file, "types/image/image.h");
	}
	EXPECT_EQ(bytes_of(img), before);

	ErrorCapture cap;
	// Width is 0, so even (0, 0) is out of range.
	Image empty;
	EXPECT_EQ(str(empty.get_pixel(0, 0)), str(0, 0, 0, 255));
	EXPECT_EQ(cap.last(), "Index p_x out of size (width).");
}

TEST(Image, CopiesShareUntilWritten) {
	Image a = make_image(2, 2, Image::FORMAT_RGB, [](int x, int y) { return Color(x, y, 1); });
	Image b = a;
	// The write has to give b an array of its own first, or the pixel of a would change too.
	b.put_pixel(0, 0, Color(50, 50, 50));
	EXPECT_EQ(str(a.get_pixel(0, 0)), str(0, 0, 1, 255));
	EXPECT_EQ(str(b.get_pixel(0, 0)), str(50, 50, 50, 255));

	// Nor is an image changed through the array it was built from or handed out.
	DVector<unsigned char> src = make_bytes({ 1, 2, 3, 4 });
	Image c(2, 2, Image::FORMAT_GRAYSCALE, src);
	src.set(0, 99);
	DVector<unsigned char> out = c.get_data();
	out.set(1, 98);
	EXPECT_EQ(bytes_of(c), (Bytes{ 1, 2, 3, 4 }));
}

// The check is that the size minus one lies within the limit, which rejects 0, negative sizes and
// 4097 together. INT32_MIN is included because subtracting one from it does not fit in an int.
// Width comes first, so 0 x 0 gives one report.
TEST(Image, CreateFromDataChecksSize) {
	struct Case {
		int w, h;
		const char *message;
	} cases[] = {
		{ 4097, 1, "Index p_width-1 out of size (MAX_WIDTH)." },
		{ 0, 1, "Index p_width-1 out of size (MAX_WIDTH)." },
		{ -5, 1, "Index p_width-1 out of size (MAX_WIDTH)." },
		{ INT32_MIN, 1, "Index p_width-1 out of size (MAX_WIDTH)." },
		{ 1, 4097, "Index p_height-1 out of size (MAX_HEIGHT)." },
		{ 1, 0, "Index p_height-1 out of size (MAX_HEIGHT)." },
		{ 1, INT32_MIN, "Index p_height-1 out of size (MAX_HEIGHT)." },
		{ 0, 0, "Index p_width-1 out of size (MAX_WIDTH)." },
	};
	// Shared by all cases. It is large enough for the 1 x 1 and smaller sizes, and the size limits
	// are tested before the length of the data matters, as the single message shows.
	DVector<unsigned char> data = make_bytes(Bytes(64, 5));
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
		ErrorCapture cap;
		Image img(c.w, c.h, Image::FORMAT_RGB, data);
		ASSERT_EQ(cap.messages(), std::vector<std::string>{ c.message });
		EXPECT_EQ(img.get_width(), 0);
		EXPECT_EQ(img.get_height(), 0);
		EXPECT_EQ(img.get_format(), Image::FORMAT_GRAYSCALE);
		EXPECT_TRUE(img.empty());
	}

	// create keeps the old byte array on failure, but no pixel is reachable.
	ErrorCapture cap;
	// Its 2 x 2 x 4 = 16 bytes are what get_data still returns after the failed create, although
	// size and format are back to those of an empty image.
	Image img(2, 2, Image::FORMAT_RGBA);
	img.create(4097, 1, Image::FORMAT_RGB, data);
	EXPECT_EQ(cap.last(), "Index p_width-1 out of size (MAX_WIDTH).");
	EXPECT_EQ(img.get_width(), 0);
	EXPECT_EQ(img.get_height(), 0);
	EXPECT_EQ(img.get_format(), Image::FORMAT_GRAYSCALE);
	EXPECT_EQ(img.get_data().size(), 16);
	img.get_pixel(0, 0);
	EXPECT_EQ(cap.last(), "Index p_x out of size (width).");

	// Limits are inclusive.
	cap.clear();
	Image big(4096, 1, Image::FORMAT_GRAYSCALE, make_bytes(Bytes(4096, 1)));
	EXPECT_EQ(big.get_width(), 4096);
	EXPECT_EQ(cap.count(), 0u);
}

TEST(Image, CreateFromShortDataIsRefused) {
	ErrorCapture cap;
	// 4 x 4 RGBA needs 64 bytes.
	Image img(4, 4, Image::FORMAT_RGBA, make_bytes(Bytes(63, 1)));
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' p_data.size()<pixel_bytes ' failed." });
	EXPECT_EQ(img.get_width(), 0);
	EXPECT_EQ(img.get_height(), 0);
	EXPECT_TRUE(img.empty());

	// On create the old image's array stays, unreachable through pixels.
	cap.clear();
	Image old(1, 1, Image::FORMAT_RGB);
	// 4096 x 4096 is within the size limits, so this gets past them and fails on the 16 bytes of
	// data.
	old.create(4096, 4096, Image::FORMAT_RGBA, make_bytes(Bytes(16, 1)));
	EXPECT_EQ(cap.last(), "Condition ' p_data.size()<pixel_bytes ' failed.");
	EXPECT_EQ(old.get_width(), 0);
	EXPECT_EQ(old.get_data().size(), 3);
	// Inside the size that was asked for but refused. The report shows that the width really went
	// back to 0.
	old.put_pixel(4095, 4095, Color());
	EXPECT_EQ(cap.last(), "Index p_x out of size (width).");

	// Exactly the pixel bytes, or more, are taken; the palette may be left out.
	cap.clear();
	// Only missing pixel bytes count as short. The 16 indexes pass without the 768 palette bytes,
	// and the unknown format needs 0 bytes, so an empty array will do. The longer array is kept
	// whole, with its 36 surplus bytes.
	Image exact(4, 4, Image::FORMAT_RGBA, make_bytes(Bytes(64, 1)));
	Image longer(4, 4, Image::FORMAT_RGBA, make_bytes(Bytes(100, 1)));
	Image indexes(4, 4, Image::FORMAT_INDEXED, make_bytes(Bytes(16, 1)));
	Image unknown(4, 4, (Image::Format)9, DVector<unsigned char>());
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(exact.get_width(), 4);
	EXPECT_EQ(longer.get_data().size(), 100);
	EXPECT_EQ(str(longer.get_pixel(3, 3)), str(1, 1, 1, 1));
	EXPECT_EQ(str(indexes.get_pixel(3, 3)), str(1, 1, 1, 255));
	EXPECT_EQ(str(unknown.get_pixel(3, 3)), str(0, 0, 0, 255));
	EXPECT_EQ(cap.count(), 0u);
}

// This form has no 4096 limit, but the byte count must fit in an int. 100000 x 100000 x 4 is
// 40,000,000,000, far above 2147483647. With INT32_MAX on both sides the count even exceeds a
// signed 64-bit integer, so a wrapped product must not pass as a small size.
TEST(Image, UnsizableImageIsRefused) {
	struct Case {
		int w, h;
		const char *message;
	} cases[] = {
		{ -1, 5, "Condition ' p_width<0 || p_height<0 ' failed." },
		{ 5, -1, "Condition ' p_width<0 || p_height<0 ' failed." },
		{ 100000, 100000, "Condition ' size>INT_MAX ' failed." },
		{ INT32_MAX, INT32_MAX, "Condition ' size>INT_MAX ' failed." },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
		ErrorCapture cap;
		Image img(c.w, c.h, Image::FORMAT_RGBA);
		EXPECT_EQ(cap.messages(), std::vector<std::string>{ c.message });
		EXPECT_EQ(img.get_width(), 0);
		EXPECT_EQ(img.get_height(), 0);
		EXPECT_TRUE(img.empty());

		// create leaves an existing image as it was.
		Image old(1, 1, Image::FORMAT_RGB);
		// Here a refused create keeps size, format and bytes, while the form that takes data
		// resets the size and format.
		old.create(c.w, c.h, Image::FORMAT_RGBA);
		EXPECT_EQ(cap.last(), c.message);
		EXPECT_EQ(old.get_width(), 1);
		EXPECT_EQ(old.get_format(), Image::FORMAT_RGB);
		EXPECT_EQ(old.get_data().size(), 3);
	}
}

// The first chain loses information step by step: (30, 60, 90, 7) becomes gray 60 with alpha 7,
// RGB then drops the alpha, and RGBA brings it back as 255.
TEST(Image, Convert) {
	Image rgba = make_image(2, 1, Image::FORMAT_RGBA, [](int x, int) {
		return x == 0 ? Color(30, 60, 90, 7) : Color(255, 255, 255, 200);
	});
	Image img = rgba;
	img.convert(Image::FORMAT_GRAYSCALE_ALPHA);
	EXPECT_EQ(img.get_format(), Image::FORMAT_GRAYSCALE_ALPHA);
	EXPECT_EQ(bytes_of(img), (Bytes{ 60, 7, 255, 200 }));
	img.convert(Image::FORMAT_RGB);
	EXPECT_EQ(bytes_of(img), (Bytes{ 60, 60, 60, 255, 255, 255 }));
	img.convert(Image::FORMAT_RGBA);
	EXPECT_EQ(bytes_of(img), (Bytes{ 60, 60, 60, 255, 255, 255, 255, 255 }));
	// The source image was shared and stays as it was.
	EXPECT_EQ(bytes_of(rgba), (Bytes{ 30, 60, 90, 7, 255, 255, 255, 200 }));

	// Every format read back from gray gives the same gray.
	Image gray = gray_image(3, 1, { 0, 77, 255 });
	for (Image::Format f : ALL_FORMATS) {
		SCOPED_TRACE(f);
		Image g = gray;
		g.convert(f);
		EXPECT_EQ(g.get_width(), 3);
		EXPECT_EQ(g.get_data().size(), Image::get_image_data_size(3, 1, f));
		// Back to gray, so that formats of different byte counts can be compared with the same
		// three levels.
		g.convert(Image::FORMAT_GRAYSCALE);
		EXPECT_EQ(bytes_of(g), (Bytes{ 0, 77, 255 }));
	}

	// An unknown format holds no bytes and reads opaque black.
	ErrorCapture cap;
	// Format 9 keeps the width of 3 but has no storage. The write is dropped without a report, so
	// converting to RGB afterwards yields 3 x 3 zero bytes, not the color that was written.
	Image none = gray;
	none.convert((Image::Format)9);
	EXPECT_EQ(none.get_format(), 9);
	EXPECT_EQ(none.get_width(), 3);
	EXPECT_TRUE(none.empty());
	EXPECT_EQ(str(none.get_pixel(2, 0)), str(0, 0, 0, 255));
	none.put_pixel(2, 0, Color(1, 2, 3));
	none.convert(Image::FORMAT_RGB);
	EXPECT_EQ(bytes_of(none), Bytes(9, 0));
	EXPECT_EQ(cap.count(), 0u);
}

TEST(Image, PalettesAreNeverLeftUnset) {
	// Converting to an indexed format stores gray levels as indexes, so the
	// palette is the gray ramp.
	Image img = make_image(2, 1, Image::FORMAT_RGB, [](int, int) { return Color(30, 60, 90); });
	img.convert(Image::FORMAT_INDEXED_ALPHA);
	Bytes b = bytes_of(img);
	ASSERT_EQ(b.size(), 2u + 1024u);
	EXPECT_EQ(Bytes(b.begin(), b.begin() + 2), (Bytes{ 60, 60 }));
	// Palette entry i starts at 2 + 4 * i, after the two index bytes. On the ramp it holds i, i, i
	// and alpha 255.
	for (int i : { 0, 1, 128, 255 }) {
		EXPECT_EQ(Bytes(b.begin() + 2 + 4 * i, b.begin() + 6 + 4 * i), (Bytes{ (unsigned char)i, (unsigned char)i, (unsigned char)i, 255 }));
	}

	// A palette that is there travels through crop, resize, mipmap and the
	// change between the two indexed formats.
	Bytes data = { 1, 2, 3, 4 };
	// Entries differ from the gray ramp and their alpha stays below 255, so a palette that was
	// rebuilt instead of copied would show up. Entry 200 is 55, 200, 9, 100.
	for (int i = 0; i < 256; i++) {
		data.insert(data.end(), { (unsigned char)(255 - i), (unsigned char)i, 9, (unsigned char)(i / 2) });
	}
	Bytes palette(data.begin() + 4, data.end());
	Image indexed(2, 2, Image::FORMAT_INDEXED_ALPHA, make_bytes(data));

	Image cropped = indexed;
	// 3 x 3 makes 9 index bytes, so the palette has to move from offset 4 to offset 9.
	cropped.crop(3, 3, false);
	Bytes cb = bytes_of(cropped);
	ASSERT_EQ(cb.size(), 9u + 1024u);
	EXPECT_EQ(Bytes(cb.begin() + 9, cb.end()), palette);

	Image resized = indexed;
	resized.resize(1, 1, Image::INTERPOLATE_NEAREST);
	Bytes rb = bytes_of(resized);
	ASSERT_EQ(rb.size(), 1u + 1024u);
	EXPECT_EQ(Bytes(rb.begin() + 1, rb.end()), palette);

	Image mip;
	indexed.make_mipmap(mip);
	Bytes mb = bytes_of(mip);
	ASSERT_EQ(mb.size(), 1u + 1024u);
	// The four indexes are averaged as if they were gray levels: 10 / 4 gives 2. The palette plays
	// no part in it.
	EXPECT_EQ(mb[0], (1 + 2 + 3 + 4) / 4);
	EXPECT_EQ(Bytes(mb.begin() + 1, mb.end()), palette);

	Image three = indexed;
	// Each entry shrinks from four bytes to three, so entry 200 moves to 4 + 3 * 200. Its alpha of
	// 100 is dropped here, which is why converting back gives 255.
	three.convert(Image::FORMAT_INDEXED);
	Bytes tb = bytes_of(three);
	ASSERT_EQ(tb.size(), 4u + 768u);
	EXPECT_EQ(Bytes(tb.begin(), tb.begin() + 4), (Bytes{ 1, 2, 3, 4 }));
	EXPECT_EQ(Bytes(tb.begin() + 4 + 3 * 200, tb.begin() + 4 + 3 * 201), (Bytes{ 55, 200, 9 }));
	three.convert(Image::FORMAT_INDEXED_ALPHA);
	tb = bytes_of(three);
	EXPECT_EQ(Bytes(tb.begin() + 4 + 4 * 200, tb.begin() + 4 + 4 * 201), (Bytes{ 55, 200, 9, 255 }));

	// Indexes handed in without a palette get the gray ramp on the first
	// operation that makes a new array.
	Image bare(2, 1, Image::FORMAT_INDEXED, make_bytes({ 5, 6 }));
	bare.crop(1, 1, false);
	Bytes bb = bytes_of(bare);
	ASSERT_EQ(bb.size(), 1u + 768u);
	EXPECT_EQ(bb[0], 5);
	EXPECT_EQ(Bytes(bb.begin() + 1 + 3 * 6, bb.begin() + 1 + 3 * 7), (Bytes{ 6, 6, 6 }));
}

TEST(Image, Crop) {
	// Red encodes the column and green the row, so a pixel shows where it came from after it has
	// moved.
	Image src = make_image(3, 2, Image::FORMAT_RGB, [](int x, int y) { return Color(10 + x, 20 + y, 30); });

	Image grown = src;
	grown.crop(5, 4, true);
	EXPECT_EQ(grown.get_width(), 5);
	EXPECT_EQ(grown.get_height(), 4);
	EXPECT_EQ(grown.get_data().size(), 5 * 4 * 3);
	for (int y = 0; y < 4; y++) {
		for (int x = 0; x < 5; x++) {
			SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
			// Centring shifts the old image by (5 - 3) / 2 = 1 column and (4 - 2) / 2 = 1 row, so
			// it fills columns 1 to 3 and rows 1 to 2.
			bool inside = x >= 1 && x <= 3 && y >= 1 && y <= 2;
			Color expected = inside ? Color(10 + x - 1, 20 + y - 1, 30) : Color(0, 0, 0, 255);
			EXPECT_EQ(str(grown.get_pixel(x, y)), str(expected));
		}
	}

	// (2 - 3) / 2 truncates to 0: the first two columns stay.
	Image shrunk = src;
	shrunk.crop(2, 2, true);
	EXPECT_EQ(str(shrunk.get_pixel(0, 0)), str(10, 20, 30, 255));
	EXPECT_EQ(str(shrunk.get_pixel(1, 1)), str(11, 21, 30, 255));

	// Shrinking by two keeps the middle; an odd growth pads right and bottom.
	Image row = gray_image(5, 1, { 1, 2, 3, 4, 5 });
	// The shift is (3 - 5) / 2 = -1, so one column is lost on each side.
	row.crop(3, 1, true);
	EXPECT_EQ(gray_levels(row), (Bytes{ 2, 3, 4 }));
	Image dot = gray_image(1, 1, { 9 });
	// The shifts are (4 - 1) / 2 = 1 and (2 - 1) / 2 = 0. The pixel lands at (1, 0), with two
	// empty columns to its right and one empty row below.
	dot.crop(4, 2, true);
	EXPECT_EQ(gray_levels(dot), (Bytes{ 0, 9, 0, 0, 0, 0, 0, 0 }));

	// Uncentred: old pixels stay at their place.
	Image corner = src;
	// Grows in width and shrinks in height at once: column 3 is new and black, and the second row
	// is cut off.
	corner.crop(4, 1, false);
	EXPECT_EQ(str(corner.get_pixel(0, 0)), str(10, 20, 30, 255));
	EXPECT_EQ(str(corner.get_pixel(2, 0)), str(12, 20, 30, 255));
	EXPECT_EQ(str(corner.get_pixel(3, 0)), str(0, 0, 0, 255));

	// Borders are opaque black in every format that has alpha.
	Image ga(1, 1, Image::FORMAT_GRAYSCALE_ALPHA, make_bytes({ 7, 8 }));
	ga.crop(2, 1, false);
	EXPECT_EQ(bytes_of(ga), (Bytes{ 7, 8, 0, 255 }));
	Image rgba(1, 1, Image::FORMAT_RGBA, make_bytes({ 1, 2, 3, 4 }));
	rgba.crop(1, 2, false);
	EXPECT_EQ(bytes_of(rgba), (Bytes{ 1, 2, 3, 4, 0, 0, 0, 255 }));

	// An empty image crops to an all-black canvas.
	Image empty;
	empty.crop(2, 1, true);
	EXPECT_EQ(bytes_of(empty), (Bytes{ 0, 0 }));
}

// Crop and resize make the same checks in the same order, so each case expects its message twice.
// Width is tested before height: -3 x 0 and 4097 x 4097 both report the width. A refused call
// leaves size and bytes alone.
TEST(Image, CropAndResizeChecks) {
	struct Case {
		int w, h;
		const char *message;
	} cases[] = {
		{ 0, 5, "Condition ' p_width<=0 ' failed." },
		{ -3, 0, "Condition ' p_width<=0 ' failed." },
		{ 5, 0, "Condition ' p_height<=0 ' failed." },
		{ 5, -1, "Condition ' p_height<=0 ' failed." },
		{ 4097, 5, "Condition ' p_width>MAX_WIDTH ' failed." },
		{ 4097, 4097, "Condition ' p_width>MAX_WIDTH ' failed." },
		{ 5, 4097, "Condition ' p_height>MAX_HEIGHT ' failed." },
	};
	Image src = gray_image(2, 2, { 1, 2, 3, 4 });
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
		ErrorCapture cap;
		Image a = src;
		a.crop(c.w, c.h, true);
		Image b = src;
		b.resize(c.w, c.h, Image::INTERPOLATE_BILINEAR);
		EXPECT_EQ(cap.messages(), (std::vector<std::string>{ c.message, c.message }));
		for (Image *img : { &a, &b }) {
			EXPECT_EQ(img->get_width(), 2);
			EXPECT_EQ(img->get_height(), 2);
			EXPECT_EQ(bytes_of(*img), (Bytes{ 1, 2, 3, 4 }));
		}
	}

	// The same size changes nothing, not even the shared array.
	ErrorCapture cap;
	Image same = src;
	same.crop(2, 2, true);
	same.resize(2, 2, Image::INTERPOLATE_BILINEAR);
	// The equal size ends the call before the interpolation is looked at, so the invalid value 7
	// raises no report.
	same.resize(2, 2, (Image::Interpolation)7);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(bytes_of(same), (Bytes{ 1, 2, 3, 4 }));
}

// Each new pixel takes the source pixel at its position times old size / new size, rounded down.
// From 2 to 5 columns, x = 0 to 4 gives 0, 0.4, 0.8, 1.2 and 1.6, so sources 0, 0, 0, 1, 1. Both
// new rows come from the one old row.
TEST(Image, ResizeNearest) {
	Image img = gray_image(2, 1, { 10, 20 });
	img.resize(5, 2, Image::INTERPOLATE_NEAREST);
	EXPECT_EQ(gray_levels(img), (Bytes{ 10, 10, 10, 20, 20, 10, 10, 10, 20, 20 }));

	// A step of 2 reads columns 0 and 2, and the skipped levels 2 and 4 do not blend in.
	Image down = gray_image(4, 1, { 1, 2, 3, 4 });
	down.resize(2, 1, Image::INTERPOLATE_NEAREST);
	EXPECT_EQ(gray_levels(down), (Bytes{ 1, 3 }));

	Image rgba(1, 1, Image::FORMAT_RGBA, make_bytes({ 1, 2, 3, 4 }));
	rgba.resize(2, 1, Image::INTERPOLATE_NEAREST);
	EXPECT_EQ(bytes_of(rgba), (Bytes{ 1, 2, 3, 4, 1, 2, 3, 4 }));
}

TEST(Image, ResizeBilinear) {
	// Each channel: (2 c00 + fy (c01 - c00) + fx (c10 - c00)) / 2, truncated,
	// with the +1 sample dropped on the last source column or row.
	Image row = gray_image(2, 1, { 0, 100 });
	row.resize(4, 1, Image::INTERPOLATE_BILINEAR);
	// At x = 1, fx is 0.5: (2 * 0 + 0.5 * 100) / 2 = 25. Columns 2 and 3 both start from the last
	// source column, which has no right neighbor, and stay 100.
	EXPECT_EQ(gray_levels(row), (Bytes{ 0, 25, 100, 100 }));

	Image sq = gray_image(2, 2, { 0, 100, 200, 50 });
	sq.resize(4, 4, Image::INTERPOLATE_BILINEAR);
	EXPECT_EQ(sq.get_pixel(0, 0).r, 0);
	// (0 + 0.5 * 200 + 0.5 * 100) / 2 = 75. The diagonal neighbor 50 has no part in the formula.
	EXPECT_EQ(sq.get_pixel(1, 1).r, 75);
	// Source row 1 is the last, so only the right neighbor counts: (400 + 0.5 * (50 - 200)) / 2 =
	// 162.5, cut to 162.
	EXPECT_EQ(sq.get_pixel(1, 2).r, 162);
	// Source column 1 is the last, so only the neighbor below counts: (200 + 0.5 * (50 - 100)) / 2
	// = 87.5, cut to 87.
	EXPECT_EQ(sq.get_pixel(2, 1).r, 87);
	EXPECT_EQ(sq.get_pixel(3, 0).r, 100);
	EXPECT_EQ(sq.get_pixel(3, 3).r, 50);

	// All four channels blend; the alpha too.
	Image rgba(2, 1, Image::FORMAT_RGBA, make_bytes({ 0, 10, 20, 255, 100, 110, 120, 55 }));
	rgba.resize(4, 1, Image::INTERPOLATE_BILINEAR);
	// Alpha falls from 255 to 55 between the pixels: (510 + 0.5 * (55 - 255)) / 2 = 205.
	EXPECT_EQ(str(rgba.get_pixel(1, 0)), str(25, 35, 45, 205));

	// A non-power-of-two factor: 1/3 rounded to single precision.
	Image third = gray_image(1, 2, { 0, 90 });
	third.resize(1, 3, Image::INTERPOLATE_BILINEAR);
	// Row 1 samples at 2/3: (0 + 2/3 * 90) / 2 = 30. The result is truncated, so a fraction
	// slightly too low would give 29.
	EXPECT_EQ(gray_levels(third), (Bytes{ 0, 30, 90 }));
}

TEST(Image, ResizeIndexedAndBadInterpolation) {
	// FORMAT_INDEXED is always resized by nearest; FORMAT_INDEXED_ALPHA is not.
	Image idx(2, 1, Image::FORMAT_INDEXED, make_bytes({ 0, 100 }));
	idx.resize(4, 1, Image::INTERPOLATE_BILINEAR);
	EXPECT_EQ(gray_levels(idx), (Bytes{ 0, 0, 100, 100 }));
	Image idx_bad(2, 1, Image::FORMAT_INDEXED, make_bytes({ 0, 100 }));
	// Passes with an invalid interpolation, because this format is switched to nearest before the
	// value would be refused.
	idx_bad.resize(4, 1, (Image::Interpolation)7);
	EXPECT_EQ(gray_levels(idx_bad), (Bytes{ 0, 0, 100, 100 }));
	Image idxa(2, 1, Image::FORMAT_INDEXED_ALPHA, make_bytes({ 0, 100 }));
	idxa.resize(4, 1, Image::INTERPOLATE_BILINEAR);
	// The indexes themselves are blended, so 25 is an index that the source did not contain.
	EXPECT_EQ(gray_levels(idxa), (Bytes{ 0, 25, 100, 100 }));

	// An unknown interpolation would leave the new pixels unset: refused.
	ErrorCapture cap;
	Image img = gray_image(2, 1, { 0, 100 });
	img.resize(4, 1, (Image::Interpolation)2);
	EXPECT_EQ(cap.last(), "Condition ' p_interpolation!=INTERPOLATE_NEAREST && p_interpolation!=INTERPOLATE_BILINEAR ' failed.");
	EXPECT_EQ(img.get_width(), 2);
	EXPECT_EQ(gray_levels(img), (Bytes{ 0, 100 }));

	// Nothing to sample in an empty image: refused rather than read.
	cap.clear();
	Image empty;
	// Differs from crop, which accepts an empty image and fills the new one with black.
	empty.resize(4, 4, Image::INTERPOLATE_NEAREST);
	EXPECT_EQ(cap.last(), "Condition ' width<=0 || height<=0 ' failed.");
	EXPECT_EQ(empty.get_width(), 0);
	EXPECT_TRUE(empty.empty());
}

// The order of the rows is reversed, top to bottom, while the pixels within a row keep theirs. The
// copy must not change with it, and an empty image is left as it is.
TEST(Image, FlipH) {
	Image img = gray_image(2, 3, { 1, 2, 3, 4, 5, 6 });
	Image copy = img;
	img.flip_h();
	EXPECT_EQ(gray_levels(img), (Bytes{ 5, 6, 3, 4, 1, 2 }));
	EXPECT_EQ(gray_levels(copy), (Bytes{ 1, 2, 3, 4, 5, 6 }));

	// With three bytes per pixel, whole pixels have to change places: a flip by single bytes would
	// also reverse the channels.
	Image rgb(1, 2, Image::FORMAT_RGB, make_bytes({ 1, 2, 3, 4, 5, 6 }));
	rgb.flip_h();
	EXPECT_EQ(bytes_of(rgb), (Bytes{ 4, 5, 6, 1, 2, 3 }));

	Image empty;
	empty.flip_h();
	EXPECT_TRUE(empty.empty());
}

TEST(Image, MakeMipmap) {
	// 5 x 3: the odd last column and row are not used.
	Bytes data;
	// The 99s and 200s mark the column and row that must be ignored; either would visibly raise an
	// average.
	const int levels[3][5] = { { 10, 21, 30, 41, 99 }, { 12, 20, 33, 40, 99 }, { 200, 200, 200, 200, 200 } };
	const int alphas[3][5] = { { 255, 254, 0, 0, 0 }, { 253, 252, 1, 2, 0 }, { 0, 0, 0, 0, 0 } };
	for (int y = 0; y < 3; y++) {
		for (int x = 0; x < 5; x++) {
			data.push_back((unsigned char)levels[y][x]);
			data.push_back((unsigned char)alphas[y][x]);
		}
	}
	Image src(5, 3, Image::FORMAT_GRAYSCALE_ALPHA, make_bytes(data));
	// Size and format are deliberately wrong, to show that the destination is replaced completely.
	Image dst(7, 7, Image::FORMAT_RGB);
	src.make_mipmap(dst);
	EXPECT_EQ(dst.get_width(), 2);
	EXPECT_EQ(dst.get_height(), 1);
	EXPECT_EQ(dst.get_format(), Image::FORMAT_GRAYSCALE_ALPHA);
	// (10+21+12+20)/4 = 15.75 and (255+254+253+252)/4 = 253.5, truncated.
	EXPECT_EQ(bytes_of(dst), (Bytes{ 15, 253, 36, 0 }));

	ErrorCapture cap;
	Image thin = gray_image(1, 8, Bytes(8, 1));
	Image flat = gray_image(8, 1, Bytes(8, 1));
	Image untouched = gray_image(1, 1, { 42 });
	thin.make_mipmap(untouched);
	flat.make_mipmap(untouched);
	// Both sides are 0 here, and the report names the height, so height is checked before width.
	// After a refusal the destination keeps its old content.
	Image().make_mipmap(untouched);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' width<=1 ' failed.",
									  "Condition ' height<=1 ' failed.", "Condition ' height<=1 ' failed." }));
	EXPECT_EQ(untouched.get_width(), 1);
	EXPECT_EQ(bytes_of(untouched), Bytes{ 42 });

	// An image may be its own destination.
	Image self = gray_image(2, 2, { 4, 8, 12, 16 });
	// The four source levels must be read before the destination is overwritten: (4 + 8 + 12 + 16)
	// / 4 = 10.
	self.make_mipmap(self);
	EXPECT_EQ(self.get_width(), 1);
	EXPECT_EQ(bytes_of(self), Bytes{ 10 });
}

TEST(Image, MakeNormalMap) {
	ErrorCapture cap;
	Image empty;
	empty.make_normal_map(1.0f);
	EXPECT_EQ(cap.last(), "Condition ' empty() ' failed.");
	EXPECT_EQ(empty.get_format(), Image::FORMAT_GRAYSCALE);
	EXPECT_TRUE(empty.empty());

	// A flat height map points straight out of the image.
	Image flat = gray_image(3, 2, Bytes(6, 77));
	flat.make_normal_map(5.0f);
	EXPECT_EQ(flat.get_format(), Image::FORMAT_RGB);
	EXPECT_EQ(flat.get_width(), 3);
	EXPECT_EQ(flat.get_height(), 2);
	Bytes expected;
	for (int i = 0; i < 6; i++) {
		// 128 stands for no tilt in x or y, and 255 for a normal that points fully outwards.
		expected.insert(expected.end(), { 128, 128, 255 });
	}
	EXPECT_EQ(bytes_of(flat), expected);

	// Rising to the right tilts the normal to the left; strength steepens it.
	Image ramp = make_image(3, 1, Image::FORMAT_RGBA, [](int x, int) { return Color(x * 100, x * 100, x * 100, 0); });
	// Copied before ramp is converted in place, so both maps start from the same heights 0, 100,
	// 200.
	Image steep = ramp;
	ramp.make_normal_map(1.0f);
	steep.make_normal_map(4.0f);
	Color n = ramp.get_pixel(1, 0);
	Color s = steep.get_pixel(1, 0);
	EXPECT_LT(n.r, 128);
	// With a single row there is no vertical slope, so green stays at its neutral value for either
	// strength.
	EXPECT_EQ(n.g, 128);
	EXPECT_LT(s.r, n.r);
	EXPECT_LT(s.b, n.b);
	// By now ramp is already an RGB normal map, not the height image. With strength 0 the slopes
	// vanish whatever the input, so the result is flat.
	Image none = ramp;
	none.make_normal_map(0.0f);
	EXPECT_EQ(str(none.get_pixel(1, 0)), str(128, 128, 255, 255));
	// Only the empty image at the start was reported; the later conversions raised nothing.
	EXPECT_EQ(cap.count(), 1u);
}
