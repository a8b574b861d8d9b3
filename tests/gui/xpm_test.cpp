/*
 * Feeds small XPM pictures to the test painter's load_xpm and checks the pixels, the reports and
 * the number of bitmaps made. A picture is an array of lines: a header with width, height, colour
 * count and characters per pixel, then the colour lines, then one line per pixel row. A good
 * picture gives a bitmap index of 0 or more, a refused one gives -1. The refusal tests also check
 * that no bitmap was created before the fault was found.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "support/error_capture.h"
#include "support/gui_reports.h"
#include "support/test_painter.h"

using namespace GUI;

template <int N>
static int load(TestPainter &p, const char *const (&lines)[N]) {
	// N is deduced from the array, so the line count passed on matches the picture.
	return p.load_xpm(lines, N);
}

TEST(GuiXpm, ReadsColoursKeysAndTransparency) {
	TestPainter p;
	// Three by two pixels, five colours, two characters per pixel: each row is six characters
	// long. Magenta marks transparency in either letter case, while None comes out as opaque
	// black.
	const char *const xpm[] = {
		"3\t2 5 2  9 9", // tabs are blanks; the hotspot is ignored
		".. c #FF8000",
		"## c   #ff00ff",
		"xx c None",
		".. c #000000", // a second line for the same key: the first wins
		"%% c #FF00FF",
		"..##xx",
		"zz..%%",
	};
	ErrorCapture cap;
	int bm = load(p, xpm);
	ASSERT_GE(bm, 0);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_TRUE(p.bitmaps[(size_t)bm].alpha);
	EXPECT_EQ(p.get_bitmap_size(bm), Point(3, 2));
	EXPECT_EQ(p.get_bitmap_pixel(bm, Point(0, 0)), Color(255, 128, 0, 255));
	EXPECT_EQ(p.get_bitmap_pixel(bm, Point(1, 0)), Color(0, 0, 0, 0));
	EXPECT_EQ(p.get_bitmap_pixel(bm, Point(2, 0)), Color(0, 0, 0, 255));
	EXPECT_EQ(p.get_bitmap_pixel(bm, Point(0, 1)), Color(0, 0, 0, 255)); // unknown key
	EXPECT_EQ(p.get_bitmap_pixel(bm, Point(1, 1)), Color(255, 128, 0, 255));
	EXPECT_EQ(p.get_bitmap_pixel(bm, Point(2, 1)), Color(0, 0, 0, 0));
	// Each of the 3 x 2 pixels is written once, the transparent and unknown ones included.
	EXPECT_EQ(p.pixel_writes, 6);
}

TEST(GuiXpm, PartialHexAndOpaqueImages) {
	TestPainter p;
	// Hex reading stops at the first bad digit, so 12G456 keeps red 0x12 and leaves green and blue
	// at 0, although 56 is valid. The second line has no c entry, so its key becomes black.
	// Neither is transparent, hence no alpha.
	const char *const xpm[] = {
		"2 1 2 1",
		"a c #12G456",
		"b m #FFFFFF",
		"ab",
	};
	int bm = load(p, xpm);
	ASSERT_GE(bm, 0);
	EXPECT_FALSE(p.bitmaps[(size_t)bm].alpha);
	EXPECT_EQ(p.get_bitmap_pixel(bm, Point(0, 0)), Color(0x12, 0, 0, 255));
	EXPECT_EQ(p.get_bitmap_pixel(bm, Point(1, 0)), Color(0, 0, 0, 255));
}

TEST(GuiXpm, ZeroCharactersPerPixelUsesTheFirstColour) {
	TestPainter p;
	// With keys of no characters each pixel matches the first colour line, and an empty string is
	// a complete row.
	const char *const xpm[] = { "2 2 2 0", " c #0000FF", " c #00FF00", "", "" };
	int bm = load(p, xpm);
	ASSERT_GE(bm, 0);
	EXPECT_EQ(p.get_bitmap_pixel(bm, Point(1, 1)), Color(0, 0, 255, 255));
}

TEST(GuiXpm, RefusalsInOrder) {
	// Where a header breaks two limits, the message shows which check runs first: colours before
	// characters per pixel, width before height. No colours at all ends the load silently, even
	// with a size of 0 x 0.
	const struct {
		const char *header;
		const char *message; // empty: refused silently
	} cases[] = {
		{ "1 1 32767 6 ", "XPM data wth colors > 32766 not supported" },
		{ "1 1 1 6", "XPM data with characters per pixel > 5 " },
		{ "32768 40000 1 1", "Image width > 32767 pixels for data\n" },
		{ "1 40000 1 1", "Image height > 32767 pixels for data\n" },
		{ "0 0 0 1", "" },
		{ "1 1  1 1", "" }, // two blanks: an empty part reads as 0 colours
		{ "1 1 -1 1", "XPM data with negative colors or characters per pixel" },
		{ "1 1 1 -2", "XPM data with negative colors or characters per pixel" },
		{ "0 1 1 1", "XPM image size below 1 pixel" },
		{ "1 -1 1 1", "XPM image size below 1 pixel" },
		{ "1 3 1 1", "XPM data has fewer lines than announced" },
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.header);
		TestPainter p;
		// These lines complete a valid 1 x 1 picture, so the header alone causes each refusal. A
		// height of 3 would need 1 + 1 + 3 = 5 lines.
		const char *const xpm[] = { c.header, "a c #FFFFFF", "a" };
		ErrorCapture cap;
		EXPECT_EQ(load(p, xpm), -1);
		EXPECT_EQ(p.created_bitmaps, 0);
		if (c.message[0]) {
			EXPECT_EQ(gui_messages(cap), std::vector<std::string>{ c.message });
			EXPECT_EQ(gui_source(cap.last()), "gui/base/painter.cpp");
		} else {
			EXPECT_EQ(cap.count(), 0u);
		}
	}
}

TEST(GuiXpm, ShortLinesAreRefusedWithoutReadingPastThem) {
	// Two characters per pixel and a width of 2 need 4 characters a row, so "aaa" is refused. A
	// null line is reported like one that is too short.
	const struct {
		std::vector<const char *> lines;
		const char *message;
	} cases[] = {
		{ { "2 1 1 2", "a", "aaaa" }, "XPM color line shorter than characters per pixel" },
		{ { "2 1 1 2", nullptr, "aaaa" }, "XPM color line shorter than characters per pixel" },
		{ { "2 2 1 2", "aa c #FFFFFF", "aaaa", "aaa" }, "XPM pixel row shorter than width" },
		{ { "2 1 1 1", "a c #FFFFFF", nullptr }, "XPM pixel row shorter than width" },
		{ { "2 1 2 1", "a c #FFFFFF" }, "XPM data has fewer lines than announced" },
	};
	for (const auto &c : cases) {
		TestPainter p;
		// Copies on the heap, so that reading past a line's end is caught.
		std::vector<std::unique_ptr<char[]>> owned;
		// These raw pointers stay valid while owned grows, because growing moves the unique_ptrs
		// and not the arrays they hold.
		std::vector<const char *> lines;
		for (const char *l : c.lines) {
			if (!l) {
				lines.push_back(nullptr);
				continue;
			}
			size_t n = strlen(l) + 1;
			owned.emplace_back(new char[n]);
			memcpy(owned.back().get(), l, n);
			lines.push_back(owned.back().get());
		}
		ErrorCapture cap;
		EXPECT_EQ(p.load_xpm(lines.data(), (int)lines.size()), -1);
		EXPECT_EQ(gui_messages(cap), std::vector<std::string>{ c.message });
		EXPECT_EQ(p.created_bitmaps, 0);
	}
	TestPainter p;
	ErrorCapture cap;
	EXPECT_EQ(p.load_xpm(nullptr, 3), -1);
	const char *const one[] = { "1 1 1 1" };
	EXPECT_EQ(p.load_xpm(one, 0), -1);
	// One report for the null array and one for the line count of 0.
	EXPECT_EQ(cap.count(), 2u);
}

TEST(GuiXpm, FailedBitmapIsReturned) {
	TestPainter p;
	// The test painter refuses bitmaps beyond 4096 x 4096 pixels.
	std::vector<const char *> lines = { "5000 5000 1 0", " c #FFFFFF" };
	// Header, one colour line and 5000 empty rows satisfy the line count, and 5000 is under the
	// 32767 limit, so only creating the bitmap can fail.
	lines.resize(2 + 5000, "");
	EXPECT_EQ(p.load_xpm(lines.data(), (int)lines.size()), -1);
	EXPECT_EQ(p.pixel_writes, 0);
}
