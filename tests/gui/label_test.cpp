#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "gui/base/skin.h"
#include "gui/widgets/label.h"
#include "support/gui_test_frames.h"
#include "support/gui_window_inspector.h"

using namespace GUI;

namespace {

// A root window whose container holds one label of 100 x 40; every glyph of
// the test font is 4 wide, the font 10 high with ascent 8.
struct LabelTest : ::testing::Test {
	TestPainter painter{ Point(300, 300), Color(0) };
	Skin skin;
	Window window{ &painter, nullptr, &skin };
	ManualContainer *top = nullptr;
	int font = -1;
	int glyph = -1;

	void SetUp() override {
		font = painter.create_font(10, 8);
		glyph = painter.make_bitmap(Point(16, 16), Color(255));
		for (int ch = 32; ch < 127; ch++) {
			painter.font_add_char(font, ch, glyph, Rect(Point(0, 0), Point(4, 6)), 0);
		}
		ASSERT_EQ(skin.get_font(FONT_LABEL), font);
		top = memnew(ManualContainer);
		window.set_root_frame(top);
	}

	Label *add(Label *p_label) {
		top->add(p_label, Rect(Point(0, 0), Point(100, 40)));
		p_label->resize_tree(Point(100, 40));
		return p_label;
	}
	// Draws the label alone and returns the positions of its text calls.
	std::vector<Point> text_positions(Label *p_label) {
		painter.clear_calls();
		painter.reset_local_rect_stack();
		painter.reset_clip_rect_stack();
		painter.push_local_rect(Rect(Point(), Point(100, 40)));
		p_label->draw(Point(), Point(100, 40), Rect(Point(), Point(100, 40)));
		painter.pop_local_rect();
		std::vector<Point> out;
		for (const TestPainter::Call &c : painter.calls_of(TestPainter::CALL_DRAW_BITMAP_REGION)) {
			out.push_back(c.pos);
		}
		return out;
	}
};

TEST_F(LabelTest, LinesSplitOnlyAtLineFeed) {
	const int m = skin.get_constant(C_LABEL_MARGIN);
	ASSERT_EQ(m, 3);
	struct Case {
		const char *text;
		Point min;
	};
	const Case cases[] = {
		{ "", Point(6, 6) },
		{ "ab", Point(6 + 8, 6 + 10) },
		{ "ab\n", Point(6 + 8, 6 + 20) },
		{ "a\r\nabc\n\nx", Point(6 + 12, 6 + 40) },
	};
	for (const Case &c : cases) {
		Label *l = add(memnew(Label(c.text)));
		EXPECT_EQ(l->get_minimum_size(), c.min) << c.text;
		top->remove_frame(l);
		memdelete(l);
	}
	Label *empty = add(memnew(Label()));
	EXPECT_TRUE(text_positions(empty).empty());
	EXPECT_EQ(empty->get_type(), "Label");
}

TEST_F(LabelTest, AlignmentAndShadow) {
	Label *l = add(memnew(Label("ab", Label::ALIGN_LEFT)));
	EXPECT_EQ(text_positions(l), (std::vector<Point>{ Point(3, 3), Point(7, 3) })); // baseline 11, glyph top 0 -> y 3
	l->set_shadow_size(2);
	EXPECT_EQ(l->get_minimum_size(), Point(6 + 8 + 4, 6 + 10 + 4));
	std::vector<Point> p = text_positions(l);
	ASSERT_EQ(p.size(), 10u); // four shadow copies, then the text
	EXPECT_EQ(p[8], Point(5, 5));
	EXPECT_EQ(p[0], Point(7, 5));
	EXPECT_EQ(p[2], Point(3, 5));
	EXPECT_EQ(p[4], Point(5, 7));
	EXPECT_EQ(p[6], Point(5, 3));
	l->set_shadow_size(0);
	l->set_align(Label::ALIGN_RIGHT);
	EXPECT_EQ(text_positions(l).front(), Point(100 - 3 - 8, 3));
	l->set_shadow_offset(Point(3, 0));
	p = text_positions(l);
	ASSERT_EQ(p.size(), 4u);
	EXPECT_EQ(p[2], Point(100 - 3 - 8 - 3, 3)); // the text, 3 further left
	EXPECT_EQ(p[0], Point(100 - 3 - 8, 3)); // its shadow 3 to the right
	l->set_shadow_offset(Point());
	l->set_align(Label::ALIGN_CENTER);
	EXPECT_EQ(text_positions(l).front(), Point((100 - 8) / 2, 3));
}

TEST_F(LabelTest, SameTextNeitherRebuildsNorRedraws) {
	Label *l = add(memnew(Label("ab")));
	window.check_for_updates();
	l->set_text("ab");
	EXPECT_TRUE(WindowInspector::update_rects(window).empty());
	l->set_text("abc");
	EXPECT_FALSE(WindowInspector::update_rects(window).empty());
	EXPECT_EQ(l->get_text(), "abc");
}

TEST_F(LabelTest, CustomLabelUsesItsOwnFont) {
	int big = painter.create_font(20, 16);
	for (int ch = 32; ch < 127; ch++) {
		painter.font_add_char(big, ch, glyph, Rect(Point(0, 0), Point(9, 6)), 0);
	}
	CustomLabel *c = memnew(CustomLabel("ab"));
	c->set_font(big);
	Label *l = add(c);
	EXPECT_EQ(l->get_minimum_size(), Point(6 + 18, 6 + 20));
	EXPECT_EQ(l->get_type(), "Label");
	EXPECT_EQ(text_positions(l).front(), Point(3, 3)); // ascent 16 over a baseline at 3 + 16
}

// A font's height times the line count is computed wide: a tall font and a
// long text give the largest height the layout holds, and the lines drawn
// are those whose baseline is a coordinate.
TEST_F(LabelTest, TallFontsKeepHeightsWithinTheIntSizes) {
	const int m = skin.get_constant(C_LABEL_MARGIN);
	const int tall = 1 << 30;
	struct Case {
		const char *name;
		int height;
		const char *text;
		int min_height;
		std::vector<int> glyph_ys;
	};
	const Case cases[] = {
		{ "normal", 10, "a\nb\nc", 2 * m + 30, { m, m + 10, m + 20 } },
		{ "one line of a tall font", tall, "a", 2 * m + tall, { m } },
		{ "tall font, long text", tall, "a\nb\nc", INT_MAX, { m, m + tall } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		int f = painter.create_font(c.height, 8);
		ASSERT_GE(f, 0);
		for (char ch : { 'a', 'b', 'c' }) {
			painter.font_add_char(f, ch, glyph, Rect(Point(0, 0), Point(4, 6)), 0);
		}
		skin.set_font(FONT_LABEL, f);
		Label *l = add(memnew(Label(c.text)));
		EXPECT_EQ(l->get_minimum_size(), Point(2 * m + 4, c.min_height));
		std::vector<int> ys;
		for (const Point &at : text_positions(l)) {
			ys.push_back(at.y);
		}
		EXPECT_EQ(ys, c.glyph_ys);
		top->remove_frame(l);
		memdelete(l);
		painter.erase_font(f);
	}
}

// The shadow's size and offset are a script's to set: the places of the
// text and its copies are computed wide, and a copy placed past every
// coordinate is not drawn.
TEST_F(LabelTest, ShadowsFarOffKeepPlacesWithinTheIntCoordinates) {
	const int m = skin.get_constant(C_LABEL_MARGIN);
	struct Case {
		const char *name;
		Label::Align align;
		int size;
		Point offset;
		std::vector<Point> places; // of the copies, then the text
	};
	const Case cases[] = {
		{ "normal", Label::ALIGN_LEFT, 1, Point(1, 1), { Point(m + 2, m + 1), Point(m, m + 1), Point(m + 1, m + 2), Point(m + 1, m), Point(m, m) } },
		{ "offset far left", Label::ALIGN_LEFT, 0, Point(INT_MIN, 0), { Point(m, m) } },
		{ "offset far up: the line is past every coordinate", Label::ALIGN_LEFT, 0, Point(0, INT_MIN), {} },
		{ "large size, offset far left", Label::ALIGN_LEFT, 1 << 30, Point(INT_MIN, 1 << 30),
				{ Point(m, m + (1 << 30)), Point(m + (1 << 30), m) } },
		{ "large size, right", Label::ALIGN_RIGHT, INT_MAX, Point(1, INT_MAX),
				{ Point(100 - m - 4 + 1 + INT_MIN, m), Point(100 - m - 4 + INT_MIN, m) } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Label *l = add(memnew(Label("a", c.align)));
		l->set_shadow_size(c.size);
		l->set_shadow_offset(c.offset);
		EXPECT_EQ(text_positions(l), c.places);
		top->remove_frame(l);
		memdelete(l);
	}
}

} // namespace
