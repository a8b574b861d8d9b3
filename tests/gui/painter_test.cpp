/*
 * Drives the painter's drawing code through a TestPainter, which records the calls that reach the
 * device level and also keeps pixels to read back. A test sets up a painter, clears the recorded
 * calls, draws, and then compares the calls with places worked out by hand; clearing matters
 * because the record otherwise keeps growing. The clip and local rectangle stacks, the font table,
 * text and shapes are covered in turn. Refused operations are judged by their return value and by
 * the messages an ErrorCapture collects.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "support/error_capture.h"
#include "support/gui_reports.h"
#include "support/test_painter.h"

using namespace GUI;
typedef TestPainter TP;

TEST(GuiPainterStacks, ClipPushMovesByLocalAndCuts) {
	TestPainter p(Point(100, 80));
	// The corners (-5, -5) and (15, 15) are cut by the display, which leaves (0, 0) to (15, 15).
	p.push_clip_rect(Rect(Point(-5, -5), Point(20, 20)));
	EXPECT_EQ(p.get_clip_rect(), Rect(Point(0, 0), Point(15, 15)));
	p.push_local_rect(Rect(Point(10, 10), Point(30, 30)));
	// Local rectangles add up their positions, 10 + 5 = 15, but keep their full size even where
	// they stick out of the one below.
	p.push_local_rect(Rect(Point(5, 5), Point(50, 50))); // not cut by its base
	EXPECT_EQ(p.get_local_rect(), Rect(Point(15, 15), Point(50, 50)));
	p.clear_calls();
	// The clip top ends at 15, just where the local top begins, so the two only touch and the cut
	// keeps the place (15, 15) with no area.
	p.push_clip_rect(Rect(Point(-10, -10), Point(100, 100)));
	ASSERT_EQ(p.calls.size(), 1u);
	EXPECT_TRUE(p.calls[0].enabled);
	// Moved to (5, 5, 100, 100), cut by the local top, then by the clip top.
	EXPECT_EQ(p.calls[0].rect, Rect(Point(15, 15), Point(0, 0)));
	// A clip outside its parent: (0, 0, 0, 0) with clipping on.
	p.push_clip_rect(Rect(Point(60, 60), Point(5, 5)));
	// An empty clip is not the same as no clip: if the zero rectangle were taken for clipping
	// being off, the fill below would reach the display.
	EXPECT_TRUE(p.has_clip_rect());
	EXPECT_EQ(p.get_clip_rect(), Rect());
	p.draw_fill_rect(Point(0, 0), Point(50, 50), Color(255));
	for (int y = 0; y < 80; y++) {
		for (int x = 0; x < 100; x++) {
			ASSERT_EQ(p.pixel(x, y), Color(0)) << x << "," << y;
		}
	}
	p.pop_clip_rect();
	p.pop_clip_rect();
	EXPECT_EQ(p.get_clip_rect(), Rect(Point(0, 0), Point(15, 15)));
	p.pop_local_rect();
	p.pop_local_rect();
	// With nothing pushed, the local rectangle is the whole display.
	EXPECT_EQ(p.get_local_rect(), Rect(Point(0, 0), Point(100, 80)));
}

TEST(GuiPainterStacks, FullAndEmptyStacks) {
	TestPainter p(Point(1000, 1000));
	ErrorCapture cap;
	for (int i = 0; i < 128; i++) {
		// Each push is one narrower than the last, so the width on top tells which push it came
		// from: the 128th has 500 - 127 = 373.
		p.push_clip_rect(Rect(Point(0, 0), Point(500 - i, 500)));
	}
	EXPECT_EQ(cap.count(), 0u);
	// The 129th push is refused and must leave the top as it was, so exactly 128 pops empty the
	// stack afterwards.
	p.push_clip_rect(Rect(Point(0, 0), Point(1, 1)));
	EXPECT_EQ(gui_messages(cap), std::vector<std::string>{ "Clip Rect stack is Full!" });
	EXPECT_EQ(gui_source(cap.last()), "gui/base/painter.cpp");
	EXPECT_EQ(p.get_clip_rect(), Rect(Point(0, 0), Point(373, 500)));
	for (int i = 0; i < 128; i++) {
		p.pop_clip_rect();
	}
	EXPECT_FALSE(p.has_clip_rect());
	// Popping the last clip still makes a device call, with an empty rectangle.
	EXPECT_EQ(p.calls.back().rect, Rect());
	cap.clear();
	p.pop_clip_rect();
	p.pop_local_rect();
	EXPECT_EQ(gui_messages(cap), (std::vector<std::string>{ "Clip Rect stack is Empty!", "Local Rect stack is Empty!" }));
	// One push too many again, adding one report to the two from the empty pops. The x positions
	// add up by 1 for each accepted push, so 128 shows that the last one had no effect.
	for (int i = 0; i < 129; i++) {
		p.push_local_rect(Rect(Point(1, 0), Point(5, 5)));
	}
	EXPECT_EQ(cap.count(), 3u);
	EXPECT_EQ(p.get_local_rect(), Rect(Point(128, 0), Point(5, 5)));
}

// A font of height 10 and ascent 8 with two glyphs: 'A' is 3 x 6 with offset 2, 'B' is 5 x 7 with
// offset 1. A glyph's top lies at baseline - ascent + offset, and the expected places in the tests
// below follow from these numbers.
struct FontFixture : ::testing::Test {
	TestPainter p{ Point(64, 32), Color(0) };
	int font = -1;
	int glyph_bitmap = -1;

	void SetUp() override {
		font = p.create_font(10, 8);
		glyph_bitmap = p.make_bitmap(Point(16, 16), Color(255));
		p.font_add_char(font, 'A', glyph_bitmap, Rect(Point(0, 0), Point(3, 6)), 2);
		p.font_add_char(font, 'B', glyph_bitmap, Rect(Point(4, 0), Point(5, 7)), 1);
		p.clear_calls();
	}
};

TEST_F(FontFixture, CreateTakesLowestFreeIdAndStopsAt32) {
	// Starts at 1 because the fixture's own font already holds id 0.
	for (int i = 1; i < 6; i++) {
		EXPECT_EQ(p.create_font(10, 8), i);
	}
	p.erase_font(3);
	EXPECT_FALSE(p.is_font_valid(3));
	// The freed id 3 is used again before 6, the next id that was never given out.
	EXPECT_EQ(p.create_font(12, 9), 3);
	while (p.create_font(1, 1) != 31) {
	}
	ErrorCapture cap;
	// With ids 0 to 31 taken, a full table is told by -1 alone and reports no error.
	EXPECT_EQ(p.create_font(1, 1), -1);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_FALSE(p.is_font_valid(-1));
	EXPECT_FALSE(p.is_font_valid(32));
}

TEST_F(FontFixture, MetricsAndInvalidIds) {
	EXPECT_EQ(p.get_font_height(font), 10);
	EXPECT_EQ(p.get_font_ascent(font), 8);
	EXPECT_EQ(p.get_font_descent(font), 2);
	// A character without a glyph adds nothing: 3 + 0 + 5 = 8.
	EXPECT_EQ(p.get_font_string_width(font, "AxB"), 8);
	EXPECT_EQ(p.get_font_string_width(font, "xyz"), 0);
	EXPECT_EQ(p.get_font_char_width(font, 'x'), 0);
	ErrorCapture cap;
	// The three metrics answer -1 for an invalid font but the string width answers 0, and all four
	// report it.
	EXPECT_EQ(p.get_font_height(7), -1);
	EXPECT_EQ(p.get_font_ascent(-1), -1);
	EXPECT_EQ(p.get_font_descent(40), -1);
	EXPECT_EQ(p.get_font_string_width(7, "A"), 0);
	EXPECT_EQ(gui_messages(cap), std::vector<std::string>(4, "Invalid Font"));
	cap.clear();
	// Unlike the calls above, the width of a single character gives -1 without a report, and
	// erasing a font that does not exist is silent too.
	EXPECT_EQ(p.get_font_char_width(7, 'A'), -1);
	p.erase_font(7);
	p.erase_font_and_bitmaps(7);
	EXPECT_EQ(cap.count(), 0u);
	p.font_add_char(7, 'C', glyph_bitmap, Rect(), 0);
	p.font_add_char(font, 'C', 99, Rect(), 0);
	EXPECT_EQ(gui_messages(cap), (std::vector<std::string>{ "Invalid font", "Invalid bitmap" }));
	// The refused bitmap left no glyph behind for 'C'.
	EXPECT_EQ(p.get_font_char_width(font, 'C'), 0);
}

TEST_F(FontFixture, GlyphsReplaceAndShareChains) {
	// Adding a character again replaces its glyph, so the width is 9 and no longer 3.
	p.font_add_char(font, 'A', glyph_bitmap, Rect(Point(0, 0), Point(9, 6)), 0);
	EXPECT_EQ(p.get_font_string_width(font, "A"), 9);
	// 65 and 321 share chain 65 yet stay distinct.
	p.font_add_char(font, 321, glyph_bitmap, Rect(Point(0, 0), Point(4, 4)), 0);
	EXPECT_EQ(p.get_font_char_width(font, 65), 9);
	EXPECT_EQ(p.get_font_char_width(font, 321), 4);
	// 577 is 65 + 512 and so falls in with 65 and 321, but it has no glyph; the lookup must
	// compare the full code and not take the first glyph it finds.
	EXPECT_EQ(p.get_font_char_width(font, 577), 0);
	p.erase_font_and_bitmaps(font);
	EXPECT_FALSE(p.is_bitmap_valid(glyph_bitmap));
	EXPECT_FALSE(p.is_font_valid(font));
}

TEST_F(FontFixture, DrawTextRight) {
	p.draw_text(font, Point(10, 20), "AxB", Color(255, 0, 0));
	auto draws = p.calls_of(TP::CALL_DRAW_BITMAP_REGION);
	ASSERT_EQ(draws.size(), 2u);
	// The baseline is at 20, so the top is 20 - 8 + 2 = 14. The next glyph starts at 10 + 3 = 13,
	// as the 'x' between them takes no room.
	EXPECT_EQ(draws[0].pos, Point(10, 20 - 8 + 2));
	EXPECT_EQ(draws[0].rect, Rect(Point(0, 0), Point(3, 6)));
	EXPECT_EQ(draws[1].pos, Point(13, 20 - 8 + 1));
	EXPECT_EQ(draws[0].color, Color(255, 0, 0));
	// The glyph's pixels land tinted.
	EXPECT_EQ(p.pixel(10, 14), Color(255, 0, 0, 255));
	EXPECT_EQ(p.pixel(10, 13), Color(0));

	p.clear_calls();
	p.draw_text(font, Point(0, 10), "AB", Color(0), 0);
	EXPECT_TRUE(p.calls_of(TP::CALL_DRAW_BITMAP_REGION).empty());
	// 'A' ends at 3 and fits in 7, but 'B' would end at 8 and is left out whole instead of being
	// cut. A width of 8 is met exactly and lets both through.
	p.draw_text(font, Point(0, 10), "xAB", Color(0), 7);
	EXPECT_EQ(p.calls_of(TP::CALL_DRAW_BITMAP_REGION).size(), 1u);
	p.clear_calls();
	p.draw_text(font, Point(0, 10), "AB", Color(0), 8);
	EXPECT_EQ(p.calls_of(TP::CALL_DRAW_BITMAP_REGION).size(), 2u);

	ErrorCapture cap;
	p.draw_text(9, Point(0, 0), "A");
	wchar_t c = 'A';
	p.draw_char(9, Point(0, 0), c, Color(0));
	EXPECT_EQ(gui_messages(cap), std::vector<std::string>(2, "Invalid Font"));
	p.clear_calls();
	p.draw_char(font, Point(5, 9), c, Color(0));
	ASSERT_EQ(p.calls.size(), 1u);
	EXPECT_EQ(p.calls[0].pos, Point(5, 3));
}

TEST_F(FontFixture, DrawTextDownAndUnsupportedDirections) {
	p.draw_text(font, Point(30, 2), "AB", DOWN, Color(255));
	auto draws = p.calls_of(TP::CALL_DRAW_BITMAP_ROTATED);
	ASSERT_EQ(draws.size(), 2u);
	// Drawn downwards, the glyph's height and ascent work along x: 30 - 6 + 8 - 2 = 30. The width
	// moves the pen along y, which puts 'B' at 2 + 3 = 5.
	EXPECT_EQ(draws[0].pos, Point(30 - 6 + 8 - 2, 2));
	EXPECT_EQ(draws[1].pos, Point(30 - 7 + 8 - 1, 5));
	EXPECT_EQ(draws[0].dir, DOWN);
	// The 3 x 6 glyph lies on its side: 6 wide, 3 high, its top facing +x.
	EXPECT_EQ(p.pixel(30, 2), Color(255));
	EXPECT_EQ(p.pixel(35, 4), Color(255));
	EXPECT_EQ(p.pixel(36, 2), Color(0));
	EXPECT_EQ(p.pixel(29, 2), Color(0));

	ErrorCapture cap;
	p.clear_calls();
	p.draw_text(font, Point(0, 10), "AxB", LEFT, Color(0), 7);
	EXPECT_TRUE(p.calls.empty());
	// Once per glyph met before the clip width ran out: the sum advances.
	EXPECT_EQ(gui_messages(cap), std::vector<std::string>(1, "Only drawing text right and down is supported as for now"));
	cap.clear();
	// Without a clip width both 'A' and 'B' are reached and report; 'x' has no glyph to complain
	// about.
	p.draw_text(font, Point(0, 10), "AxB", UP);
	EXPECT_EQ(cap.count(), 2u);
}

// Positions, ascents, glyph offsets and widths are a script's to give: the
// places of glyphs are computed wide, a glyph whose place is past every
// coordinate is not drawn, and a clip width is met by the wide sum.
TEST_F(FontFixture, TextFarOffDrawsTheGlyphsWhosePlaceIsACoordinate) {
	p.font_add_char(font, 'W', glyph_bitmap, Rect(Point(0, 0), Point(INT_MAX, 6)), 0);
	// An ascent is subtracted from the baseline, so the high font throws glyphs far up and the low
	// one far down.
	const int high = p.create_font(10, INT_MAX);
	const int low = p.create_font(10, INT_MIN);
	for (int f : { high, low }) {
		p.font_add_char(f, 'A', glyph_bitmap, Rect(Point(0, 0), Point(3, 6)), 2);
	}
	// The offset counts as a large unsigned number: 0 - 8 + 4294967295 is past INT_MAX, so 'T' is
	// not drawn. Read as -1 it would land at -9. Its width still moves the pen, which is why 'A'
	// follows at x = 3.
	p.font_add_char(font, 'T', glyph_bitmap, Rect(Point(0, 0), Point(3, 6)), 0xffffffffu);
	struct Case {
		const char *name;
		int font;
		Point pos;
		const char *text;
		Direction dir;
		int clip_w;
		std::vector<Point> places;
	};
	// A place is checked after the whole sum, so a glyph left out does not stop the ones that can
	// still be placed. In "ABA" the second 'A' would start at INT_MAX - 3 + 3 + 5 and is dropped.
	// In "WW" with a clip width of INT_MAX the first glyph meets the width exactly and the second
	// goes past it.
	const Case cases[] = {
		{ "normal", font, Point(10, 20), "AB", RIGHT, -1, { Point(10, 14), Point(13, 13) } },
		{ "at the right end", font, Point(INT_MAX - 3, 20), "ABA", RIGHT, -1, { Point(INT_MAX - 3, 14), Point(INT_MAX, 13) } },
		{ "far left", font, Point(INT_MIN, 20), "AB", RIGHT, -1, { Point(INT_MIN, 14), Point(INT_MIN + 3, 13) } },
		{ "above every line", font, Point(0, INT_MIN), "AB", RIGHT, -1, {} },
		{ "at the bottom", font, Point(0, INT_MAX), "AB", RIGHT, -1, { Point(0, INT_MAX - 6), Point(3, INT_MAX - 7) } },
		{ "a glyph's top past every line", font, Point(0, 0), "TA", RIGHT, -1, { Point(3, -6) } },
		{ "an ascent past the top", high, Point(0, -10), "A", RIGHT, -1, {} },
		{ "an ascent past the bottom", low, Point(0, 10), "A", RIGHT, -1, {} },
		{ "wide glyphs", font, Point(0, 20), "WWA", RIGHT, -1, { Point(0, 12), Point(INT_MAX, 12) } },
		{ "wide glyphs within a clip width", font, Point(0, 20), "WW", RIGHT, INT_MAX, { Point(0, 12) } },
		{ "down at the bottom", font, Point(30, INT_MAX - 2), "AB", DOWN, -1, { Point(30 - 6 + 8 - 2, INT_MAX - 2) } },
		{ "down past the right", font, Point(INT_MAX, 2), "AB", DOWN, -1, { Point(INT_MAX, 2), Point(INT_MAX, 5) } },
		{ "down, an ascent past the right", high, Point(INT_MAX, 2), "A", DOWN, -1, {} },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		p.clear_calls();
		p.draw_text(c.font, c.pos, c.text, c.dir, Color(255), c.clip_w);
		// Calls of all kinds are gathered, so rotated glyphs are compared too and a stray call
		// would fail the case.
		std::vector<Point> places;
		for (const auto &call : p.calls) {
			places.push_back(call.pos);
		}
		EXPECT_EQ(places, c.places);
	}
	// One glyph by itself: the same places.
	struct CharCase {
		const char *name;
		int font;
		Point pos;
		std::vector<Point> places;
	};
	// At the corner the top is INT_MAX - 8 + 2 = INT_MAX - 6, still a coordinate although the
	// baseline is the last one.
	const CharCase chars[] = {
		{ "normal", font, Point(5, 9), { Point(5, 3) } },
		{ "above every line", font, Point(0, INT_MIN), {} },
		{ "an ascent past the top", high, Point(0, -10), {} },
		{ "an ascent past the bottom", low, Point(0, 10), {} },
		{ "at the corner", font, Point(INT_MAX, INT_MAX), { Point(INT_MAX, INT_MAX - 6) } },
	};
	for (const CharCase &c : chars) {
		SCOPED_TRACE(c.name);
		p.clear_calls();
		const wchar_t ch = 'A';
		p.draw_char(c.font, c.pos, ch, Color(255));
		std::vector<Point> places;
		for (const auto &call : p.calls) {
			places.push_back(call.pos);
		}
		EXPECT_EQ(places, c.places);
	}
}

// A script draws shapes through the painter with any int places and sizes:
// nothing overflows, and a shape costs what of it can be seen on the 64 x 32
// display, not its size.
TEST(GuiPainterShapes, FarAndHugeShapesCostWhatCanBeSeen) {
	struct Case {
		const char *name;
		// Receives the painter made for the case and the id of a 4 x 4 white bitmap in it.
		std::function<void(TestPainter &, int)> draw;
		size_t most_calls;
		Point lit; // a pixel the shape covers, or (-1, -1)
	};
	const Point none(-1, -1);
	// All three colours are white, so a lit pixel reads the same whichever part of the box covers
	// it. The margin of INT_MAX is used as it stands by one case and lowered by the others.
	const StyleBox flat(INT_MAX, Color(255), Color(255), Color(255), false);
	StyleBox bitmap;
	bitmap.mode = StyleBox::MODE_BITMAP;
	bitmap.draw_center = true;
	// The bitmap's id is set inside the case, because the bitmap is made in a painter that does
	// not exist yet.
	for (int &m : bitmap.bitmap_margins) {
		m = 1;
	}
	// The ceilings follow the display, not the shape: 64 columns for a circle, 32 rows for an
	// arrow, 64 * 32 tiles of one pixel, and 4 * (64 + 32) + 1 = 385 for a box of many rings.
	// "tiles over every place" allows no call, since INT_MIN + INT_MAX = -1 ends it just before
	// the display.
	const Case cases[] = {
		// Places near the ends of the int coordinates.
		{ "clipped fill at the right end", [](TestPainter &p, int) { p.draw_fill_rect(Point(INT_MAX - 1, 0), Point(10, 10), Color(255), Rect(Point(0, 0), Point(INT_MAX, 9))); }, 1, none },
		{ "tiles at the right end", [](TestPainter &p, int bm) { p.draw_tiled_bitmap_region(bm, Rect(Point(0, 0), Point(3, 3)), Rect(Point(INT_MAX - 1, 0), Point(10, 10)), Point(INT_MIN, 0), Color(255)); }, 0, none },
		{ "circle over every column", [](TestPainter &p, int) { p.draw_circle(Point(INT_MIN, -10), Point(INT_MAX, 40), Color(255)); }, 64, Point(32, 16) },
		{ "arrow over every row", [](TestPainter &p, int) { p.draw_arrow(Point(0, 0), Point(INT_MAX, INT_MAX), UP, Color(255)); }, 0, none },
		{ "arrow at the right end", [](TestPainter &p, int) { p.draw_arrow(Point(INT_MAX - 4, 0), Point(8, 8), RIGHT, Color(255), false); }, 8, none },
		{ "flat box at the right end", [flat](TestPainter &p, int) {
			StyleBox b = flat;
			b.flat.margin = 2;
			p.draw_stylebox(b, Point(INT_MAX - 1, 0), Point(10, 10)); }, 16, none },
		{ "bitmap box at the right end", [bitmap](TestPainter &p, int bm) {
			StyleBox b = bitmap;
			b.bitmap = bm;
			p.draw_stylebox(b, Point(INT_MAX - 2, INT_MAX - 2), Point(10, 10)); }, 4, none },
		// Sizes far past the display.
		{ "tiles of one pixel", [](TestPainter &p, int bm) { p.draw_tiled_bitmap_region(bm, Rect(Point(0, 0), Point(1, 1)), Rect(Point(-1000, -1000), Point(2000, 2000)), Point(), Color(255)); }, 64 * 32, Point(63, 31) },
		{ "circle of many columns", [](TestPainter &p, int) { p.draw_circle(Point(-100000, -10), Point(100000, 40), Color(255)); }, 64, Point(0, 16) },
		{ "arrow of many rows", [](TestPainter &p, int) { p.draw_arrow(Point(0, -2000), Point(64, 4000), DOWN, Color(255), false); }, 32, Point(32, 0) },
		{ "flat box of many rings", [flat](TestPainter &p, int) {
			StyleBox b = flat;
			b.flat.margin = 100000;
			p.draw_stylebox(b, Point(-100000, -100000), Point(200000, 200000)); }, 4 * (64 + 32) + 1, Point(20, 20) },
		{ "flat box of many rings, far wide and low", [flat](TestPainter &p, int) {
			// Only 10 high, the box shows its top edge at row 4 across the whole display, while
			// its left and right sides lie far outside.
			StyleBox b = flat;
			b.flat.margin = 100000;
			p.draw_stylebox(b, Point(-100000, 4), Point(200000, 10)); }, 4 * (64 + 32) + 1, Point(30, 4) },
		{ "tiles over every place", [](TestPainter &p, int bm) { p.draw_tiled_bitmap_region(bm, Rect(Point(0, 0), Point(1, 1)), Rect(Point(INT_MIN, INT_MIN), Point(INT_MAX, INT_MAX)), Point(), Color(255)); }, 0, none },
		{ "tiles over the display and on", [](TestPainter &p, int bm) { p.draw_tiled_bitmap_region(bm, Rect(Point(0, 0), Point(1, 1)), Rect(Point(0, 0), Point(INT_MAX, INT_MAX)), Point(), Color(255)); }, 64 * 32, Point(0, 0) },
		{ "flat box of every ring", [flat](TestPainter &p, int) { p.draw_stylebox(flat, Point(-(1 << 30), 3), Point(INT_MAX, INT_MAX)); }, 4 * (64 + 32) + 1, Point(10, 3) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// A new painter for each case, so a pixel lit by one shape cannot pass for the next.
		TestPainter p(Point(64, 32));
		const int bm = p.make_bitmap(Point(4, 4), Color(255));
		p.clear_calls();
		c.draw(p, bm);
		// An upper bound only, as drawing with fewer calls is fine; the pixel below keeps a shape
		// from passing by drawing nothing at all.
		EXPECT_LE(p.calls.size(), c.most_calls);
		if (c.lit.x >= 0) {
			EXPECT_EQ(p.pixel(c.lit.x, c.lit.y), Color(255));
		}
	}
}

// Glyph widths and ascents are a script's to give: the width of a string
// and a font's descent are computed wide and held to the int sizes.
TEST_F(FontFixture, WideGlyphsAndFarAscentsKeepMetricsWithinTheIntSizes) {
	p.font_add_char(font, 'W', glyph_bitmap, Rect(Point(0, 0), Point(INT_MAX, 6)), 0);
	p.font_add_char(font, 'N', glyph_bitmap, Rect(Point(0, 0), Point(INT_MIN, 6)), 0);
	EXPECT_EQ(p.get_font_string_width(font, "AB"), 8);
	EXPECT_EQ(p.get_font_string_width(font, "WW"), INT_MAX);
	EXPECT_EQ(p.get_font_string_width(font, "NN"), INT_MIN);
	// The sum is held to int only at its end: 2 * INT_MAX + 2 * INT_MIN = -2. Held after each
	// glyph, it would stop at INT_MAX, fall to -1 and end at INT_MIN.
	EXPECT_EQ(p.get_font_string_width(font, "WWNN"), -2);
	// The descent is height - ascent, and 10 - INT_MIN is past INT_MAX.
	EXPECT_EQ(p.get_font_descent(p.create_font(10, INT_MIN)), INT_MAX);
	EXPECT_EQ(p.get_font_descent(p.create_font(INT_MIN, 10)), INT_MIN);
}

// Widths of the filled rectangles in the order they were drawn, which for these arrows is from the
// top row down.
static std::vector<int> row_widths(const TestPainter &p) {
	std::vector<int> widths;
	for (const auto &c : p.calls_of(TP::CALL_FILL_RECT)) {
		widths.push_back(c.size.x);
	}
	return widths;
}

TEST(GuiPainterShapes, Arrows) {
	TestPainter p(Point(32, 32));
	p.draw_arrow(Point(0, 0), Point(8, 8), UP, Color(255), false);
	EXPECT_EQ(row_widths(p), (std::vector<int>{ 1, 1, 3, 3, 5, 5, 7, 7 }));
	auto rows = p.calls_of(TP::CALL_FILL_RECT);
	EXPECT_EQ(rows[0].pos, Point(3, 0));
	// The widest row covers columns 0 to 6, so an arrow 8 wide leaves its last column free and has
	// a single middle column at x = 3.
	EXPECT_EQ(rows[7].pos, Point(0, 7));
	EXPECT_EQ(p.pixel(3, 0), Color(255));
	EXPECT_EQ(p.pixel(2, 0), Color(0));

	p.clear_calls();
	p.draw_arrow(Point(0, 0), Point(8, 8), UP, Color(255), true);
	// The last argument halves the arrow's height: 4 rows in place of 8, centred by starting at (8
	// - 4) / 2 = 2.
	EXPECT_EQ(row_widths(p), (std::vector<int>{ 1, 3, 5, 7 }));
	EXPECT_EQ(p.calls_of(TP::CALL_FILL_RECT)[0].pos, Point(3, 2));

	p.clear_calls();
	p.draw_arrow(Point(0, 0), Point(8, 8), DOWN, Color(255), false);
	EXPECT_EQ(row_widths(p), (std::vector<int>{ 7, 7, 5, 5, 3, 3, 1, 1 }));

	p.clear_calls();
	p.draw_arrow(Point(0, 0), Point(4, 4), LEFT, Color(255), false);
	// Row 0 is empty; the tip is row 2.
	EXPECT_EQ(row_widths(p), (std::vector<int>{ -1, 1, 3, 1 }));
	p.clear_calls();
	p.draw_arrow(Point(0, 0), Point(4, 4), RIGHT, Color(255), false);
	EXPECT_EQ(row_widths(p), (std::vector<int>{ -1, 1, 3, 1 }));
	// Both sideways arrows have the same widths, so the position tells them apart: here the
	// longest row starts at x = 1 and its tip is at x = 3.
	EXPECT_EQ(p.calls_of(TP::CALL_FILL_RECT)[2].pos, Point(1, 2));

	p.clear_calls();
	// Sizes too small to hold an arrow, one of them with no width, make no call at all.
	p.draw_arrow(Point(0, 0), Point(1, 1), UP, Color(255), false);
	p.draw_arrow(Point(0, 0), Point(0, 5), UP, Color(255), false);
	EXPECT_TRUE(p.calls.empty());
}

TEST(GuiPainterShapes, CircleAndClippedFill) {
	TestPainter p(Point(32, 32));
	// The two points are opposite corners; with both at x = 5 the circle has no width, and any
	// column drawn has no height.
	p.draw_circle(Point(5, 2), Point(5, 20), Color(255));
	for (const auto &c : p.calls_of(TP::CALL_FILL_RECT)) {
		EXPECT_EQ(c.size.y, 0);
	}
	EXPECT_EQ(p.pixel(5, 10), Color(0));
	p.clear_calls();
	// The corners may come in reverse order. Columns 0 to 10 are both included, which makes 11;
	// the outermost has height 0 and the middle one the full 10.
	p.draw_circle(Point(10, 10), Point(0, 0), Color(255));
	auto cols = p.calls_of(TP::CALL_FILL_RECT);
	ASSERT_EQ(cols.size(), 11u);
	EXPECT_EQ(cols[0].size.y, 0);
	EXPECT_EQ(cols[5].pos, Point(5, 0));
	EXPECT_EQ(cols[5].size, Point(1, 10));
	p.clear_calls();
	p.draw_fill_rect(Point(0, 0), Point(10, 10), Color(255), Rect(Point(8, 2), Point(10, 3)));
	ASSERT_EQ(p.calls.size(), 1u);
	EXPECT_EQ(p.calls[0].pos, Point(8, 2));
	EXPECT_EQ(p.calls[0].size, Point(2, 3));
	p.clear_calls();
	// The clip starts at x = 10, where the fill ends, so nothing is left and no call is made.
	p.draw_fill_rect(Point(0, 0), Point(10, 10), Color(255), Rect(Point(10, 2), Point(10, 3)));
	EXPECT_TRUE(p.calls.empty());
}

TEST(GuiPainterShapes, TiledBitmapRegion) {
	TestPainter p(Point(64, 32));
	int bm = p.make_bitmap(Point(16, 8), Color(255));
	// The offset is a point of the tile grid in the target's coordinates, not a shift from its
	// corner. Tiles begin at x = 3, 11, 19 and 27, so the target's left edge at 10 is 7 into a
	// tile and shows its last column. The widths 1 + 8 + 8 + 3 fill the 20.
	p.draw_tiled_bitmap_region(bm, Rect(Point(0, 0), Point(8, 4)), Rect(Point(10, 0), Point(20, 4)), Point(3, 0), Color(255));
	auto tiles = p.calls_of(TP::CALL_DRAW_BITMAP_REGION);
	ASSERT_EQ(tiles.size(), 4u);
	EXPECT_EQ(tiles[0].pos, Point(10, 0));
	EXPECT_EQ(tiles[0].rect, Rect(Point(7, 0), Point(1, 4)));
	EXPECT_EQ(tiles[1].pos, Point(11, 0));
	EXPECT_EQ(tiles[1].rect, Rect(Point(0, 0), Point(8, 4)));
	EXPECT_EQ(tiles[3].pos, Point(27, 0));
	EXPECT_EQ(tiles[3].rect, Rect(Point(0, 0), Point(3, 4)));

	p.clear_calls();
	// An offset beyond the target's corner has to wrap to a positive start: 10 - 15 = -5 becomes 3
	// in a tile 8 wide, and 5 - 7 = -2 becomes 2 in one 4 high. Two columns and two rows make the
	// four pieces.
	p.draw_tiled_bitmap_region(bm, Rect(Point(0, 0), Point(8, 4)), Rect(Point(10, 5), Point(8, 4)), Point(15, 7), Color(255));
	tiles = p.calls_of(TP::CALL_DRAW_BITMAP_REGION);
	ASSERT_EQ(tiles.size(), 4u);
	EXPECT_EQ(tiles[0].pos, Point(10, 5));
	EXPECT_EQ(tiles[0].rect, Rect(Point(3, 2), Point(5, 2)));

	p.clear_calls();
	// Here the whole 16 x 8 bitmap is the tile and the grid starts at the target's own corner, so
	// a target of the same size takes a single piece.
	p.draw_tiled_bitmap(bm, Rect(Point(4, 4), Point(16, 8)), Color(255));
	tiles = p.calls_of(TP::CALL_DRAW_BITMAP_REGION);
	ASSERT_EQ(tiles.size(), 1u);
	EXPECT_EQ(tiles[0].pos, Point(4, 4));
	p.clear_calls();
	// An invalid bitmap and a source without width both end before any tile is drawn; a tile 0
	// wide could not step across the target.
	p.draw_tiled_bitmap_region(99, Rect(Point(0, 0), Point(8, 4)), Rect(Point(0, 0), Point(8, 4)), Point(), Color(255));
	p.draw_tiled_bitmap_region(bm, Rect(Point(0, 0), Point(0, 4)), Rect(Point(0, 0), Point(8, 4)), Point(), Color(255));
	EXPECT_TRUE(p.calls.empty());
}
