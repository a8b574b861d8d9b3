/*
 * Checks how TextView breaks text into lines, places the glyphs and reports its minimum size and
 * scroll range. The fixture puts a view into top, rebuilds its word cache and reads the line count
 * from the view's range, while glyphs() draws the view alone and reads the positions back from the
 * painter's recorded calls. The expected numbers rest on a font 10 high whose letters and gaps are
 * 4 wide, so each can be worked out by hand. The last two tests make fonts of their own, with
 * sizes close to the limit of int.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "gui/base/skin.h"
#include "gui/widgets/text_view.h"
#include "os/memory.h"
#include "support/gui_widget_test.h"

using namespace GUI;

namespace {

struct TextViewTest : GuiWidgetTest {
	// resize_tree gives the view its size at once, without waiting for a layout pass, so a test
	// can ask for lines and glyphs as soon as this returns.
	TextView *add(TextView *p_view, const Point &p_size) {
		top->add(p_view, Rect(Point(0, 0), p_size));
		p_view->resize_tree(p_size);
		return p_view;
	}
	// Glyph positions of the view drawn alone over p_size.
	std::vector<Point> glyphs(TextView *p_view, const Point &p_size) {
		// The calls and both stacks are emptied first, so nothing from an earlier draw is counted
		// or shifts this one. The pushed rect starts at 0, 0, which makes the recorded positions
		// view coordinates.
		painter.clear_calls();
		painter.reset_local_rect_stack();
		painter.reset_clip_rect_stack();
		painter.push_local_rect(Rect(Point(), p_size));
		p_view->draw(Point(), p_size, Rect(Point(), p_size));
		painter.pop_local_rect();
		std::vector<Point> out;
		// Glyphs are drawn as regions of the font's bitmap, so picking this kind of call leaves
		// out filled rectangles. The gaps between words give no call.
		for (const TestPainter::Call &c : painter.calls_of(TestPainter::CALL_DRAW_BITMAP_REGION)) {
			out.push_back(c.pos);
		}
		return out;
	}
	// The range's maximum is the number of lines, which the rebuild brings up to date first.
	int lines(TextView *p_view) {
		p_view->regenerate_word_cache();
		return (int)p_view->get_range()->get_max();
	}
};

TEST_F(TextViewTest, EmptyTextIsOneLine) {
	TextView *v = add(memnew(TextView("")), Point(100, 50));
	EXPECT_EQ(v->get_type(), "TextView");
	// With no word the width is 0, but the one empty line still takes the font's height.
	EXPECT_EQ(v->get_minimum_size(), Point(0, 10));
	EXPECT_EQ(v->get_range()->get_max(), 1);
	EXPECT_TRUE(glyphs(v, Point(100, 50)).empty());
}

TEST_F(TextViewTest, WrapsWithoutSplittingWords) {
	struct Case {
		const char *text;
		int width;
		int lines;
	};
	const Case cases[] = {
		{ "a\nb", 100, 2 },
		{ "a\n\nb", 100, 3 },
		{ "aa bb cc", 24, 2 }, // "aa bb" fits, "cc" starts line 2
		{ "aa bb cc", 20, 3 }, // reaching W already moves the word
		{ "abc de fg", 4, 2 }, // narrower than the first word: line 1 empty
		{ "aa bb cc", 0, 1 }, // no width: only line feeds break
		{ "  a \t\t b  ", 100, 1 },
	};
	// At width 24, "aa bb" ends at 5 * 4 = 20 and stays on one line. At width 20 the same end is
	// no longer below the width, so bb moves down, and cc then does the same.
	for (const Case &c : cases) {
		TextView *v = add(memnew(TextView(c.text)), Point(c.width, 50));
		EXPECT_EQ(lines(v), c.lines) << c.text << " in " << c.width;
		top->remove_frame(v);
		memdelete(v);
	}
}

TEST_F(TextViewTest, SeparatorsCollapseIntoOneGap) {
	TextView *v = add(memnew(TextView("  a \t\t b  ")), Point(100, 50));
	// The leading blanks are dropped and the run in the middle counts as one gap: a covers 0 to 4,
	// the gap 4 to 8 and b 8 to 12. The trailing blanks add nothing to the 12.
	EXPECT_EQ(glyphs(v, Point(100, 50)), (std::vector<Point>{ Point(0, 0), Point(8, 0) }));
	EXPECT_EQ(v->get_minimum_size(), Point(12, 10)); // the last line's width
}

TEST_F(TextViewTest, NarrowViewLeavesTheFirstLineEmpty) {
	TextView *v = add(memnew(TextView("abc de")), Point(4, 50));
	// abc is 12 wide and goes to the second line, y 10. de follows it there after one gap, from x
	// 16.
	EXPECT_EQ(glyphs(v, Point(4, 50)), (std::vector<Point>{ Point(0, 10), Point(4, 10), Point(8, 10), Point(16, 10), Point(20, 10) }));
}

TEST_F(TextViewTest, PageIsThePreviousRebuildsLineCount) {
	TextView *v = add(memnew(TextView("a\nb\nc")), Point(100, 50));
	// The page is set from the line count as it stood before the rebuild: the first rebuild still
	// finds 0, the second finds the 3 lines counted by the first.
	v->regenerate_word_cache();
	EXPECT_EQ(v->get_range()->get_page(), 0);
	v->regenerate_word_cache();
	EXPECT_EQ(v->get_range()->get_page(), 3);
}

TEST_F(TextViewTest, RebuildAfterLongerAndShorterTextsMatchesAFreshView) {
	// A long, a short and again a longer text pass through the same cache. Entries left over from
	// an earlier text would show as positions or a line count that differ from the fresh view's.
	TextView *v = add(memnew(TextView("many short words in a long text that wraps onto several lines")), Point(40, 100));
	v->regenerate_word_cache();
	v->set_text("ab cd");
	v->regenerate_word_cache();
	v->set_text("ab cd ef gh ij kl mn op qr st uv");
	v->regenerate_word_cache();
	std::vector<Point> reused = glyphs(v, Point(40, 100));
	TextView *fresh = add(memnew(TextView("ab cd ef gh ij kl mn op qr st uv")), Point(40, 100));
	fresh->regenerate_word_cache();
	EXPECT_EQ(reused, glyphs(fresh, Point(40, 100)));
	EXPECT_EQ(v->get_range()->get_max(), fresh->get_range()->get_max());
}

TEST_F(TextViewTest, ValueIsTheFirstLineShown) {
	TextView *v = add(memnew(TextView("a\nb\nc\nd")), Point(100, 20));
	v->regenerate_word_cache();
	// Value 2 skips a and b. The first line shown is placed at y 0, so c lands there and d at 10.
	v->get_range()->set(2);
	std::vector<Point> g = glyphs(v, Point(100, 20));
	// Lines 3 and 4 ("c", "d"), and at most 20 / 10 + 1 lines.
	EXPECT_EQ(g, (std::vector<Point>{ Point(0, 0), Point(0, 10) }));
}

TEST_F(TextViewTest, Alignment) {
	struct Case {
		TextView::Align align;
		std::vector<Point> first_line;
	};
	// "aa bb" is 20 wide in a 40-wide view; "cc" (second paragraph) alone.
	const Case cases[] = {
		{ TextView::ALIGN_LEFT, { Point(0, 0), Point(4, 0), Point(12, 0), Point(16, 0) } },
		{ TextView::ALIGN_CENTER, { Point(10, 0), Point(14, 0), Point(22, 0), Point(26, 0) } },
		{ TextView::ALIGN_RIGHT, { Point(20, 0), Point(24, 0), Point(32, 0), Point(36, 0) } },
		{ TextView::ALIGN_FILL, { Point(0, 0), Point(4, 0), Point(32, 0), Point(36, 0) } },
	};
	// The spare width is 40 - 20 = 20. Centring shifts the line by 10, right alignment by 20, and
	// filling puts all of it into the gap, which moves bb from 12 to 32.
	for (const Case &c : cases) {
		TextView *v = add(memnew(TextView("aa bb\ncc", c.align)), Point(40, 50));
		std::vector<Point> g = glyphs(v, Point(40, 50));
		// Four glyphs of the first line and two of the second. This is an ASSERT because the
		// iterator range and g[4] below need them to exist.
		ASSERT_EQ(g.size(), 6u);
		EXPECT_EQ(std::vector<Point>(g.begin(), g.begin() + 4), c.first_line) << c.align;
		if (c.align == TextView::ALIGN_FILL || c.align == TextView::ALIGN_LEFT) {
			EXPECT_EQ(g[4], Point(0, 10)); // a single word stays at x 0
		}
		top->remove_frame(v);
		memdelete(v);
	}
}

// Counts redraw requests.
class CountingView : public TextView {
public:
	int updates = 0;
	using TextView::TextView;
	void update() override {
		updates++;
		TextView::update();
	}
};

TEST_F(TextViewTest, SameTextKeepsTheCache) {
	CountingView *v = memnew(CountingView("abc"));
	add(v, Point(100, 50));
	v->get_minimum_size();
	// Building and adding the view may ask for redraws of their own, so counting starts here.
	v->updates = 0;
	v->set_text("abc");
	EXPECT_EQ(v->updates, 0);
	v->set_text("abcd");
	EXPECT_EQ(v->updates, 1);
	EXPECT_EQ(v->get_minimum_size(), Point(16, 10));
	v->set_resizeable(false);
	EXPECT_EQ(v->get_minimum_size_internal(), Point(0, 0));
}

TEST_F(TextViewTest, NoFontHeightDividesNothing) {
	// Font -1 leaves no line height to divide by. The rebuild is done twice because with a usable
	// font the second one would set the page to 2, the line count of the first.
	skin.set_font(FONT_TEXT_VIEW, -1);
	TextView *v = add(memnew(TextView("a b\nc")), Point(100, 50));
	v->regenerate_word_cache();
	v->regenerate_word_cache();
	EXPECT_EQ(v->get_range()->get_page(), 0);
	EXPECT_TRUE(glyphs(v, Point(100, 50)).empty());
}

// A font's height times the line count is computed wide: a tall font and a
// long text give the largest height the layout holds, and the lines drawn
// are those whose baseline is a coordinate.
TEST_F(TextViewTest, TallFontsKeepHeightsWithinTheIntSizes) {
	struct Case {
		const char *name;
		int height;
		int ascent;
		const char *text;
		Point size;
		int min_height;
		std::vector<int> glyph_ys;
	};
	const int tall = 1 << 30;
	const Case cases[] = {
		{ "normal", 10, 8, "a\nb\nc", Point(100, 50), 30, { 0, 10, 20 } },
		{ "one line of a tall font", tall, 8, "a", Point(100, 50), tall, { 0 } },
		{ "tall font, long text", tall, 8, "a\nb\nc", Point(100, INT_MAX), INT_MAX, { 0, tall } },
		{ "tall font and ascent", tall, tall, "a\nb", Point(100, INT_MAX), INT_MAX, { 0 } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		int f = painter.create_font(c.height, c.ascent);
		ASSERT_GE(f, 0);
		int glyph = painter.make_bitmap(Point(4, 4), Color(255));
		for (char ch : { 'a', 'b', 'c' }) {
			painter.font_add_char(f, ch, glyph, Rect(Point(0, 0), Point(4, 4)), 0);
		}
		skin.set_font(FONT_TEXT_VIEW, f);
		TextView *v = add(memnew(TextView(c.text)), Point(100, 50));
		EXPECT_EQ(v->get_minimum_size(), Point(4, c.min_height));
		std::vector<int> ys;
		// The view is laid out at 100 x 50 but drawn over c.size, whose INT_MAX height keeps the
		// line at 2^30 in view.
		for (const Point &at : glyphs(v, c.size)) {
			ys.push_back(at.y);
		}
		EXPECT_EQ(ys, c.glyph_ys);
		top->remove_frame(v);
		memdelete(v);
		painter.erase_font(f);
	}
}

// Glyph widths are summed wide: wide glyphs in one word give the widest
// size the layout holds, and the glyphs drawn are those whose place is a
// coordinate.
TEST_F(TextViewTest, WideGlyphsKeepWidthsWithinTheIntSizes) {
	const int wide = 1 << 30;
	struct Case {
		const char *name;
		const char *text;
		TextView::Align align;
		int min_width;
		std::vector<int> glyph_xs;
	};
	// For the centred case the line starts at (100 - 2147483647) / 2 = -1073741773, and the second
	// glyph lies 2^30 further on, at 51. Both fit an int, so both are drawn.
	const Case cases[] = {
		{ "normal", "aa aa", TextView::ALIGN_LEFT, 20, { 0, 4, 12, 16 } },
		{ "normal, right", "aa aa", TextView::ALIGN_RIGHT, 20, { 80, 84, 92, 96 } },
		{ "two wide glyphs", "ww", TextView::ALIGN_LEFT, INT_MAX, { 0, wide } },
		{ "three wide glyphs", "www", TextView::ALIGN_LEFT, INT_MAX, { 0, wide } },
		// A word's width is held to INT_MAX where the line is placed.
		{ "two wide glyphs, right", "ww", TextView::ALIGN_RIGHT, INT_MAX, { 100 - INT_MAX, 100 - INT_MAX + wide } },
		{ "two wide glyphs, centred", "ww", TextView::ALIGN_CENTER, INT_MAX, { (100 - INT_MAX) / 2, (100 - INT_MAX) / 2 + wide } },
	};
	int f = painter.create_font(10, 8);
	ASSERT_GE(f, 0);
	int glyph = painter.make_bitmap(Point(4, 4), Color(255));
	painter.font_add_char(f, 'a', glyph, Rect(Point(0, 0), Point(4, 4)), 0);
	// The space has a glyph too, yet no x is expected for it: a gap only moves the next word on,
	// from 8 to 12 in "aa aa".
	painter.font_add_char(f, ' ', glyph, Rect(Point(0, 0), Point(4, 4)), 0);
	painter.font_add_char(f, 'w', glyph, Rect(Point(0, 0), Point(wide, 4)), 0);
	skin.set_font(FONT_TEXT_VIEW, f);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		TextView *v = add(memnew(TextView(c.text)), Point(100, 50));
		v->set_align(c.align);
		EXPECT_EQ(v->get_minimum_size().x, c.min_width);
		std::vector<int> xs;
		// Only x is compared, so it does not matter which line a word wider than the view ends up
		// on.
		for (const Point &at : glyphs(v, Point(100, 50))) {
			xs.push_back(at.x);
		}
		EXPECT_EQ(xs, c.glyph_xs);
		top->remove_frame(v);
		memdelete(v);
	}
	painter.erase_font(f);
}

} // namespace
