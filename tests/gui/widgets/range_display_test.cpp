/*
 * Checks a progress bar, an up-down control and a value label, widgets that show or change the
 * number held by a range. A test adds a widget to the fixture's window, changes the range or sends
 * mouse events through the window, and reads back the value, the minimum size, the painter's
 * pixels or its recorded glyph calls. Pixels and glyphs are only current after a paint, so a test
 * repaints before it looks at them.
 */
#include <gtest/gtest.h>

#include "gui/widgets/progress_bar.h"
#include "gui/widgets/updown.h"
#include "gui/widgets/value_label.h"
#include "os/memory.h"
#include "support/gui_widget_test.h"

using namespace GUI;

namespace {

struct RangeDisplayTest : GuiWidgetTest {};

// Counts redraw requests.
class CountingBar : public ProgressBar {
public:
	int updates = 0;
	void update() override {
		updates++;
		ProgressBar::update();
	}
};

TEST_F(RangeDisplayTest, ProgressBarFillAndText) {
	ProgressBar *bar = add(memnew(ProgressBar), Rect(Point(0, 0), Point(104, 24)));
	EXPECT_EQ(bar->get_type(), "Frame");
	const StyleBox &frame = skin.get_stylebox(SB_PROGRESSBAR_FRAME);
	Point m = painter.get_stylebox_min_size(frame, false);
	int left = painter.get_stylebox_margin(frame, MARGIN_LEFT);
	int top_margin = painter.get_stylebox_margin(frame, MARGIN_TOP);
	EXPECT_EQ(bar->get_minimum_size(), Point(m.x, m.y + 10 + 2 * skin.get_constant(C_PROGRESSBAR_MARGIN)));

	paint();
	EXPECT_EQ(glyph_count(), 2); // "0%"
	// Sampled at 0%, with nothing filled yet, as the reference for the unfilled part.
	Color empty = painter.pixel(left + 1, top_margin + 1);

	bar->get_range()->set(50);
	paint();
	int inner = 104 - m.x;
	// Half of the inner width is filled: left + fill - 1 is the last filled column, left + fill
	// the first empty one.
	int fill = (int)(0.5 * inner);
	EXPECT_EQ(painter.pixel(left + 1, top_margin + 1), Color(70, 100, 255));
	EXPECT_EQ(painter.pixel(left + fill - 1, top_margin + 1), Color(70, 100, 255));
	EXPECT_EQ(painter.pixel(left + fill, top_margin + 1), empty);
	std::vector<TestPainter::Call> glyphs = painter.calls_of(TestPainter::CALL_DRAW_BITMAP_REGION);
	ASSERT_EQ(glyphs.size(), 3u); // "50%" centred
	EXPECT_EQ(glyphs[0].pos.x, left + (inner - 12) / 2);
}

TEST_F(RangeDisplayTest, ProgressBarSuffixWaitsForTheNextRedraw) {
	CountingBar *bar = add(memnew(CountingBar), Rect(Point(0, 0), Point(104, 24)));
	bar->updates = 0;
	bar->set_suffix(" units");
	EXPECT_EQ(bar->updates, 0);
	paint();
	EXPECT_EQ(glyph_count(), 7);
	ProgressBar loose;
	EXPECT_EQ(loose.get_minimum_size_internal(), Point(0, 0));
}

TEST_F(RangeDisplayTest, UpDownSteps) {
	UpDown *ud = add(memnew(UpDown), Rect(Point(0, 0), Point(14, 24)));
	EXPECT_EQ(ud->get_type(), "UpDown");
	EXPECT_EQ(ud->get_minimum_size(), Point(14, 24));
	RangeBase *r = ud->get_range();
	r->set_page(10);
	r->set(50);
	struct Case {
		int y, button;
		double value;
	};
	// The rows run in order on one range, which starts at 50. The left button moves by 1 and the
	// middle one by the page of 10, up or down by the half that is hit; the wheel ignores the
	// half. The right button jumps to an end, and the upper end is 100 - 10 = 90.
	const Case cases[] = {
		{ 11, BUTTON_LEFT, 51 },
		{ 12, BUTTON_LEFT, 50 }, // y = height / 2 is the lower half
		{ 2, BUTTON_MIDDLE, 60 },
		{ 20, BUTTON_MIDDLE, 50 },
		{ 2, BUTTON_WHEEL_UP, 51 },
		{ 20, BUTTON_WHEEL_UP, 52 },
		{ 2, BUTTON_WHEEL_DOWN, 51 },
		{ 2, BUTTON_RIGHT, 90 },
		{ 20, BUTTON_RIGHT, 0 },
	};
	for (const Case &c : cases) {
		window.mouse_button(Point(7, c.y), c.button, true, 0);
		window.mouse_button(Point(7, c.y), c.button, false, 0);
		EXPECT_EQ(r->get(), c.value) << c.y << " " << c.button;
	}
	paint();
	EXPECT_FALSE(painter.calls.empty());
}

TEST_F(RangeDisplayTest, ValueLabelReservesEveryValue) {
	ValueLabel *label = add(memnew(ValueLabel), Rect(Point(0, 0), Point(100, 20)));
	EXPECT_EQ(label->get_minimum_size(), Point(0, 0));
	paint();
	EXPECT_EQ(glyph_count(), 0);
	const int m2 = 2 * skin.get_constant(C_LABEL_MARGIN);
	struct Case {
		double min, max, step;
		int chars;
	};
	// chars is the longest text in the range, at 4 pixels a character: 0 to 1 by 0.25 needs
	// "0.25", and the reversed limits -5 and -200 need "-200".
	const Case cases[] = {
		{ 0, 100, 1, 3 },
		{ -100, 5, 1, 4 },
		{ 0, 1, 0.25, 4 },
		{ -5, -200, 1, 4 },
		{ 0, 0, 1, 1 },
	};
	Range r;
	label->set_range(&r);
	for (const Case &c : cases) {
		r.config(c.min, c.max, c.min, c.step);
		EXPECT_EQ(label->get_minimum_size(), Point(c.chars * 4 + m2, 10 + m2)) << c.min << ".." << c.max;
	}
	r.config(0, 100, 42, 1);
	label->set_suffix("kg");
	// The value is 42, yet the three digits of 100 stay reserved; the two suffix letters add 8.
	EXPECT_EQ(label->get_minimum_size().x, 3 * 4 + m2 + 8);
	label->set_align(ValueLabel::ALIGN_RIGHT);
	paint();
	std::vector<TestPainter::Call> glyphs = painter.calls_of(TestPainter::CALL_DRAW_BITMAP_REGION);
	ASSERT_EQ(glyphs.size(), 4u);
	EXPECT_EQ(glyphs[3].pos.x + 4, 100 - skin.get_constant(C_LABEL_MARGIN));
}

TEST_F(RangeDisplayTest, ValueLabelLetsGoOfItsOldRange) {
	ValueLabel *label = add(memnew(ValueLabel), Rect(Point(0, 0), Point(100, 20)));
	Range *old = memnew(Range);
	Range current;
	label->set_range(old);
	label->set_range(&current);
	old->config(-1000, 1000, 0, 1); // must not resize the label
	EXPECT_EQ(label->get_minimum_size().x, 3 * 4 + 2 * skin.get_constant(C_LABEL_MARGIN));
	memdelete(old);
	top->remove_frame(label);
	memdelete(label);
	current.set(4); // the label left no connection behind
}

} // namespace
