/*
 * Checks how style boxes resolve their margins and how a painter draws them in each mode.
 * TestPainter keeps both a pixel canvas and a list of the calls made, so the tests compare final
 * colours as well as the order, position and source area of single draw steps. The margin tests
 * come first, because the drawing tests rely on the same margins to place rings, corners and
 * tiles. The last test checks that a custom draw method survives copying and storage in a Skin.
 */
#include <gtest/gtest.h>

#include "gui/base/skin.h"
#include "support/test_painter.h"

using namespace GUI;
typedef TestPainter TP;

TEST(GuiStyleBox, ConstructorsAndResolvedMargins) {
	TestPainter p;
	StyleBox none;
	EXPECT_EQ(none.mode, StyleBox::MODE_NONE);
	EXPECT_EQ(none.flat.margin, 1);
	EXPECT_TRUE(none.draw_center);
	EXPECT_EQ(none.bitmap, -1);
	for (int m = 0; m < 4; m++) {
		EXPECT_EQ(none.margins[m], -1);
		// The unset margin falls back to what the mode provides, and MODE_NONE provides 0, even
		// though flat.margin holds 1.
		EXPECT_EQ(p.get_stylebox_margin(none, (Margin)m), 0);
	}
	StyleBox frame(3, Color(1), Color(2));
	EXPECT_EQ(frame.mode, StyleBox::MODE_FLAT);
	EXPECT_FALSE(frame.draw_center);
	EXPECT_FALSE(frame.flat.blend);
	EXPECT_EQ(frame.flat.center, Color(0, 0, 0, 255));
	EXPECT_EQ(frame.margins[MARGIN_BOTTOM], 3);
	StyleBox filled(2, Color(9), Color(1), Color(2));
	EXPECT_TRUE(filled.draw_center);
	EXPECT_TRUE(filled.flat.blend);
	EXPECT_EQ(filled.flat.center, Color(9));

	StyleBox box(2, Color(9), Color(1), Color(2));
	box.margins[MARGIN_LEFT] = 5;
	box.margins[MARGIN_TOP] = box.margins[MARGIN_RIGHT] = box.margins[MARGIN_BOTTOM] = -1;
	// The left side uses its own 5, and the sides at -1 take flat.margin, which is 2. The offset
	// is left and top, (5, 2), and the minimum size is 5 + 2 by 2 + 2.
	EXPECT_EQ(p.get_stylebox_offset(box), Point(5, 2));
	EXPECT_EQ(p.get_stylebox_min_size(box), Point(7, 4));
	box.flat.margin = -3;
	// A negative flat.margin is raised to 0 when resolved, so it can never make a box smaller.
	EXPECT_EQ(p.get_stylebox_margin(box, MARGIN_TOP), 0);
}

TEST(GuiStyleBox, BitmapMinimumAndMargins) {
	TestPainter p;
	StyleBox box;
	box.mode = StyleBox::MODE_BITMAP;
	box.bitmap = p.make_bitmap(Point(10, 12), Color(255));
	int bm[4] = { 2, 3, 4, -1 };
	for (int m = 0; m < 4; m++) {
		box.bitmap_margins[m] = bm[m];
	}
	// Only the margins count without the centre: 2 + 4 across, and 3 down because the bottom one
	// is unset.
	EXPECT_EQ(p.get_stylebox_min_size(box, false), Point(6, 3));
	EXPECT_EQ(p.get_stylebox_min_size(box, true), Point(6 + 4, 3 + 10));
	box.mode = StyleBox::MODE_FLAT_BITMAP;
	// In this mode the request to include the centre adds nothing to the minimum.
	EXPECT_EQ(p.get_stylebox_min_size(box, true), Point(6, 3));
	box.bitmap = 77;
	// The offset still resolves with an unknown bitmap, as the margins are stored in the box.
	// Drawing then does nothing at all.
	EXPECT_EQ(p.get_stylebox_offset(box), Point(2, 3));
	p.draw_stylebox(box, Point(0, 0), Point(20, 20));
	EXPECT_TRUE(p.calls.empty());
}

TEST(GuiStyleBox, FlatRingsBlendAndCornerOrder) {
	TestPainter p(Point(16, 16), Color(7));
	StyleBox box(2, Color(150, 150, 150), Color(250, 250, 250), Color(50, 50, 50), true);
	p.draw_stylebox(box, Point(1, 1), Point(10, 8));
	EXPECT_EQ(p.pixel(1, 1), Color(250, 250, 250));
	EXPECT_EQ(p.pixel(10, 1), Color(250, 250, 250)); // top-right takes the up-left colour
	EXPECT_EQ(p.pixel(1, 8), Color(250, 250, 250)); // bottom-left too
	EXPECT_EQ(p.pixel(10, 8), Color(50, 50, 50));
	// The inner of two rings is mixed half and half with the centre: 250 / 2 + 150 / 2 = 200, and
	// on the dark side 50 / 2 + 150 / 2 = 100.
	EXPECT_EQ(p.pixel(2, 2), Color(200, 200, 200));
	EXPECT_EQ(p.pixel(9, 7), Color(100, 100, 100));
	EXPECT_EQ(p.pixel(5, 5), Color(150, 150, 150));
	EXPECT_EQ(p.pixel(11, 5), Color(7));
	auto fills = p.calls_of(TP::CALL_FILL_RECT);
	// Two rings of four edges each, plus one fill for the centre.
	ASSERT_EQ(fills.size(), 9u);
	EXPECT_EQ(fills[0].pos, Point(1, 8)); // bottom row first
	EXPECT_EQ(fills[1].pos, Point(10, 1)); // then the right column
	EXPECT_EQ(fills[8].pos, Point(3, 3));
	EXPECT_EQ(fills[8].size, Point(6, 4));

	// Each product is truncated on its own: 255*2/3 + 0*1/3 = 170, 255/3 = 85.
	TestPainter q(Point(8, 8));
	StyleBox odd(3, Color(0, 0, 0), Color(255, 255, 255), Color(255, 255, 255), true);
	q.draw_stylebox(odd, Point(0, 0), Point(8, 8));
	EXPECT_EQ(q.pixel(1, 1), Color(170, 170, 170));
	EXPECT_EQ(q.pixel(2, 2), Color(85, 85, 85));
}

TEST(GuiStyleBox, FlatEdgeCases) {
	TestPainter p(Point(8, 8), Color(7));
	StyleBox one(1, Color(1, 2, 3), Color(4, 5, 6));
	p.draw_stylebox(one, Point(2, 2), Point(1, 1));
	// A box of one pixel has no room for a ring, so the centre colour fills it.
	EXPECT_EQ(p.pixel(2, 2), Color(1, 2, 3));
	EXPECT_EQ(p.pixel(3, 2), Color(7));

	p.clear_calls();
	StyleBox flat0(0, Color(9, 9, 9), Color(1), Color(2));
	p.draw_stylebox(flat0, Point(0, 0), Point(4, 4));
	// With margin 0 there are no rings, and the centre is a single fill of the full size.
	ASSERT_EQ(p.calls.size(), 1u);
	EXPECT_EQ(p.calls[0].size, Point(4, 4));
	p.clear_calls();
	flat0.draw_center = false;
	p.draw_stylebox(flat0, Point(0, 0), Point(4, 4));
	EXPECT_TRUE(p.calls.empty());

	// A huge margin costs what the box's size needs, with the same pixels.
	TestPainter small(Point(8, 8)), huge(Point(8, 8));
	StyleBox a(4, Color(3), Color(200), Color(100), true);
	StyleBox b = a;
	b.flat.margin = 100000000;
	b.flat.center = Color(3);
	small.draw_stylebox(a, Point(0, 0), Point(5, 5));
	huge.draw_stylebox(b, Point(0, 0), Point(5, 5));
	// A box 5 pixels wide has room for at most 3 rings of 4 fills, plus the centre, so the work
	// must not grow with the margin.
	EXPECT_LE(huge.calls.size(), 4u * 3u + 1u);
	EXPECT_EQ(huge.pixel(0, 0), Color(200));
	EXPECT_EQ(huge.pixel(4, 4), Color(100));

	// Clipped: nothing outside the clip.
	TestPainter c(Point(8, 8), Color(7));
	c.draw_stylebox(StyleBox(1, Color(9), Color(1), Color(2)), Point(0, 0), Point(8, 8), Rect(Point(0, 0), Point(3, 8)));
	EXPECT_EQ(c.pixel(0, 0), Color(1));
	// The clip is 3 pixels wide, so column 2 is the last one painted and column 3 keeps the
	// background.
	EXPECT_EQ(c.pixel(3, 3), Color(7));
	EXPECT_EQ(c.pixel(2, 3), Color(9));
}

TEST(GuiStyleBox, NineSliceOrderAnchorsAndClip) {
	TestPainter p(Point(64, 64));
	StyleBox box;
	box.mode = StyleBox::MODE_BITMAP;
	box.draw_center = false; // ignored by bitmap boxes
	box.bitmap = p.make_bitmap(Point(10, 10), Color(255));
	box.bitmap_margins[MARGIN_LEFT] = 2;
	box.bitmap_margins[MARGIN_TOP] = 3;
	box.bitmap_margins[MARGIN_RIGHT] = 4;
	box.bitmap_margins[MARGIN_BOTTOM] = 1;
	// The box covers x 5 to 24 and y 5 to 16, which puts the right corners at 25 - 4 = 21 and the
	// bottom ones at 17 - 1 = 16. The clip ends before x 14.
	p.draw_stylebox(box, Point(5, 5), Point(20, 12), Rect(Point(5, 5), Point(9, 12)));
	auto d = p.calls_of(TP::CALL_DRAW_BITMAP_REGION);
	ASSERT_GE(d.size(), 4u);
	// Corners at full size, not cut to the clip.
	EXPECT_EQ(d[0].pos, Point(5, 5));
	EXPECT_EQ(d[0].rect, Rect(Point(0, 0), Point(2, 3)));
	EXPECT_EQ(d[1].pos, Point(21, 5));
	EXPECT_EQ(d[1].rect, Rect(Point(6, 0), Point(4, 3)));
	EXPECT_EQ(d[2].pos, Point(5, 16));
	EXPECT_EQ(d[2].rect, Rect(Point(0, 9), Point(2, 1)));
	EXPECT_EQ(d[3].pos, Point(21, 16));
	// Top edge: tiles of the 4-pixel centre slice from x 7, cut at x 14.
	EXPECT_EQ(d[4].pos, Point(7, 5));
	EXPECT_EQ(d[4].rect, Rect(Point(2, 0), Point(4, 3)));
	EXPECT_EQ(d[5].pos, Point(11, 5));
	// The second tile starts at 11 and only 3 of its 4 columns fit before the clip ends.
	EXPECT_EQ(d[5].rect, Rect(Point(2, 0), Point(3, 3)));
	// Then the bottom edge, anchored at its own corner.
	EXPECT_EQ(d[6].pos, Point(7, 16));
	EXPECT_EQ(d[6].rect, Rect(Point(2, 9), Point(4, 1)));
	// The centre is tiled last although draw_center is clear.
	EXPECT_EQ(d.back().rect.pos, Point(2, 3));
	EXPECT_EQ(d.back().pos, Point(11, 5 + 3 + 6)); // second row of 6-pixel tiles
	for (const auto &c : d) {
		EXPECT_EQ(c.color, Color(255, 255, 255, 255));
	}
}

static void count_calls(const Rect &, Painter *) {
}

// Counts the calls it receives, so a test can tell a method that was only stored from one that was
// run.
struct CustomTarget : SignalTarget {
	int hits = 0;
	void on_draw(const Rect &, Painter *) { hits++; }
};

TEST(GuiStyleBox, CustomMethodDrawsNothingAndIsCloned) {
	(void)count_calls;
	TestPainter p;
	CustomTarget target;
	StyleBox box;
	box.mode = StyleBox::MODE_CUSTOM_METHOD;
	box.custom_draw_method = Method2<const Rect &, Painter *>(&target, &CustomTarget::on_draw);
	p.draw_stylebox(box, Point(0, 0), Point(10, 10));
	EXPECT_TRUE(p.calls.empty());
	// Drawing a box in this mode does not run its method; it runs only when called directly, as
	// below.
	EXPECT_EQ(target.hits, 0);
	StyleBox copy = box;
	// Clearing the original after the copy shows that the copy holds its own binding to the
	// target.
	box.custom_draw_method = Method2<const Rect &, Painter *>();
	copy.custom_draw_method.call(Rect(), &p);
	EXPECT_EQ(target.hits, 1);

	Skin skin;
	skin.set_stylebox(SB_EMPTY, copy);
	skin.get_stylebox(SB_EMPTY).custom_draw_method.call(Rect(), &p);
	EXPECT_EQ(target.hits, 2);
}
