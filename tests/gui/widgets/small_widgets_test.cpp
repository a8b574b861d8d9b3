/*
 * Checks arrow buttons, bitmap buttons, icons, separators and exclusive button groups. Clicks go
 * through the fixture's window at points inside the widgets' rectangles, and the outcome is read
 * from a range, the pressed states or a log of signals. Drawing is checked after a paint, by
 * single pixels or by the box of pixels that differ from the background. The group tests also
 * cover lifetimes, with a button destroyed before its group and a group destroyed before its
 * button.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/widgets/arrow_button.h"
#include "gui/widgets/bitmap_button.h"
#include "gui/widgets/button.h"
#include "gui/widgets/button_group.h"
#include "gui/widgets/icon.h"
#include "gui/widgets/separator.h"
#include "os/memory.h"
#include "support/gui_widget_test.h"

using namespace GUI;

namespace {

struct SmallWidgetTest : GuiWidgetTest {
	// The box of every pixel inside p_area that is not the root container's
	// background.
	Rect drawn_box(const Rect &p_area) {
		// The reference colour comes from the painted frame, so paint first and keep widgets away
		// from (250, 250).
		const Color bg = painter.pixel(250, 250);
		// The box starts inside out, so the first differing pixel sets all four sides; if there is
		// none, x1 stays -1 and the result is an empty Rect.
		int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
		for (int y = p_area.pos.y; y < p_area.pos.y + p_area.size.y; y++) {
			for (int x = p_area.pos.x; x < p_area.pos.x + p_area.size.x; x++) {
				if (painter.pixel(x, y) != bg) {
					x0 = std::min(x0, x);
					y0 = std::min(y0, y);
					x1 = std::max(x1, x);
					y1 = std::max(y1, y);
				}
			}
		}
		// Both ends are inclusive, hence the + 1: columns 3 to 96 are 94 wide.
		return x1 < 0 ? Rect() : Rect(Point(x0, y0), Point(x1 - x0 + 1, y1 - y0 + 1));
	}
};

TEST_F(SmallWidgetTest, ArrowButtonStepsItsRange) {
	ArrowButton *up = add(memnew(ArrowButton(UP)), Rect(Point(0, 0), Point(20, 20)));
	EXPECT_EQ(up->get_type(), "ArrowButton");
	click(Point(10, 10)); // no range: nothing happens
	Range r;
	r.set(10);
	up->set_range(&r);
	up->set_range(&r); // one connection however often
	click(Point(10, 10));
	// An up arrow lowers the value by one step. A second connection from the repeated set_range
	// would have made it 8.
	EXPECT_EQ(r.get(), 9);
	// With page increment on, a click moves by a quarter of the page: 20 / 4 = 5.
	r.set_page(20);
	up->set_page_increment(true);
	click(Point(10, 10));
	EXPECT_EQ(r.get(), 4); // 9 - 5 = 4

	ArrowButton *right = add(memnew(ArrowButton(RIGHT)), Rect(Point(50, 0), Point(20, 20)));
	right->set_range(&r);
	click(Point(60, 10));
	// The page increment belongs to the button and not to the range, so this one still moves by 1.
	EXPECT_EQ(r.get(), 5);
}

TEST_F(SmallWidgetTest, ArrowButtonAutoHide) {
	ArrowButton *b = add(memnew(ArrowButton(DOWN)), Rect(Point(0, 0), Point(20, 20)));
	Range r;
	b->set_range(&r);
	b->set_auto_hide(true);
	EXPECT_TRUE(b->is_visible()); // checked at the next range change
	// A page of 100 covers the whole range of 0 to 100 and hides the button; raising the maximum
	// to 101 leaves one unit to scroll.
	r.set_page(100);
	EXPECT_FALSE(b->is_visible());
	r.set_max(101);
	EXPECT_TRUE(b->is_visible());
}

TEST_F(SmallWidgetTest, ArrowButtonDrawsAnArrowWithoutBitmaps) {
	ArrowButton *b = add(memnew(ArrowButton(UP)), Rect(Point(0, 0), Point(30, 30)));
	ArrowButton *bare = add(memnew(ArrowButton(UP, true)), Rect(Point(100, 0), Point(30, 30)));
	ASSERT_EQ(b->get_bitmap(), -1);
	const int a = skin.get_constant(C_ARROWBUTTON_ARROW_SIZE);
	const int d = skin.get_constant(C_ARROWBUTTON_DISPLACEMENT);
	Point box = painter.get_stylebox_min_size(skin.get_stylebox(SB_ARROWBUTTON_NORMAL), false);
	ASSERT_GT(a, 0);
	EXPECT_EQ(b->get_minimum_size(), Point(box.x + a + d, box.y + a + d));
	// With the second constructor argument true, the arrow's size is left out of the minimum, but
	// the arrow is still drawn, as the pixel count below shows.
	EXPECT_EQ(bare->get_minimum_size(), Point(box.x + d, box.y + d));
	paint();
	Color arrow = skin.get_color(COLOR_ARROWBUTTON_ARROW_COLOR);
	int arrow_pixels = 0;
	for (int y = 0; y < 30; y++) {
		for (int x = 100; x < 130; x++) {
			arrow_pixels += painter.pixel(x, y) == arrow;
		}
	}
	// A loose lower bound shows that an arrow is there without fixing its exact shape.
	EXPECT_GT(arrow_pixels, 10);
}

TEST_F(SmallWidgetTest, BitmapButtonFallsBackToItsNormalBitmap) {
	int normal = painter.make_bitmap(Point(12, 8), Color(10, 200, 10));
	BitmapButton *b = add(memnew(BitmapButton(normal)), Rect(Point(0, 0), Point(40, 40)));
	EXPECT_EQ(b->get_type(), "Base Button");
	EXPECT_EQ(b->get_minimum_size(), Point(12, 8));
	paint();
	EXPECT_EQ(painter.pixel(11, 7), Color(10, 200, 10));
	// Moves the pointer over the button and then holds it down; with no bitmap for those states,
	// the normal one has to show.
	window.mouse_motion(Point(5, 5), Point(), 0);
	window.mouse_button(Point(5, 5), BUTTON_LEFT, true, 0);
	paint();
	EXPECT_EQ(painter.pixel(11, 7), Color(10, 200, 10));
	window.mouse_button(Point(5, 5), BUTTON_LEFT, false, 0);

	int icon = painter.make_bitmap(Point(4, 4), Color(200, 10, 10));
	b->set_icon_bitmap(icon);
	paint();
	// The 4 x 4 icon is centred in the 40 x 40 button, so it starts at (40 - 4) / 2 = 18.
	EXPECT_EQ(painter.pixel(18, 18), Color(200, 10, 10));
}

TEST_F(SmallWidgetTest, IconWithoutBitmap) {
	Icon *none = add(memnew(Icon(-1)), Rect(Point(0, 0), Point(20, 20)));
	EXPECT_EQ(none->get_type(), "Icon");
	EXPECT_EQ(none->get_minimum_size(), Point(0, 0));
	EXPECT_EQ(none->get_bitmap(), -1);
	paint();
	EXPECT_EQ(drawn_box(Rect(Point(0, 0), Point(20, 20))), Rect());

	int bmp = painter.make_bitmap(Point(6, 4), Color(9, 9, 200));
	none->set_bitmap(bmp);
	EXPECT_EQ(none->get_minimum_size(), Point(6, 4));
	paint();
	// The bitmap is centred at its own size: (20 - 6) / 2 = 7 and (20 - 4) / 2 = 8.
	EXPECT_EQ(drawn_box(Rect(Point(0, 0), Point(20, 20))), Rect(Point(7, 8), Point(6, 4)));
}

TEST_F(SmallWidgetTest, SeparatorRule) {
	// The literal numbers below rest on these two skin values, so a changed skin stops the test
	// here.
	ASSERT_EQ(skin.get_constant(C_SEPARATOR_EXTRA_MARGIN), 3);
	ASSERT_EQ(painter.get_stylebox_min_size(skin.get_stylebox(SB_SEPARATOR), false).y, 4);
	Separator *h = add(memnew(HSeparator), Rect(Point(0, 0), Point(100, 20)));
	EXPECT_EQ(h->get_type(), "Frame");
	EXPECT_EQ(h->get_minimum_size().y, 10);
	paint();
	// The line is inset by 3 at both ends, 100 - 6 = 94, and its 4 pixels are centred in the
	// height of 20, from y = 8.
	EXPECT_EQ(drawn_box(Rect(Point(0, 0), Point(100, 20))), Rect(Point(3, 8), Point(94, 4)));

	Separator *v = add(memnew(VSeparator), Rect(Point(200, 0), Point(20, 100)));
	Point ms = painter.get_stylebox_min_size(skin.get_stylebox(SB_SEPARATOR), false);
	EXPECT_EQ(v->get_minimum_size().x, ms.x + 6);
}

// Logs the group's signal and the button's toggles in order.
struct GroupLog : public SignalTarget {
	std::vector<std::string> events;
	ButtonGroup *group = nullptr;
	// When set, the handler calls back into the group during its own signal, to test reentry.
	bool nest = false;
	void current(int p_index) {
		events.push_back("current " + std::to_string(p_index));
		if (nest) {
			group->set_current(0); // ignored while the group updates
		}
	}
	void toggled(bool p_on) { events.push_back(std::string("toggled ") + (p_on ? "1" : "0")); }
};

TEST_F(SmallWidgetTest, ButtonGroupIsExclusive) {
	ButtonGroup group;
	Button *b[3];
	for (int i = 0; i < 3; i++) {
		// The buttons start 30 apart, so y = 40 hits the second and y = 70 the third.
		b[i] = add(memnew(Button("x")), Rect(Point(0, 30 * i), Point(40, 25)));
		group.add_button(b[i]);
	}
	// The first button added becomes the current one, and joining a group turns on toggle mode.
	EXPECT_EQ(group.get_current(), 0);
	EXPECT_TRUE(b[0]->is_toggle_mode());
	EXPECT_FALSE(b[1]->is_pressed());

	GroupLog log;
	log.group = &group;
	group.current_button_changed_signal.connect(&log, &GroupLog::current);
	// Only the third button's toggles are logged, so the release of the first leaves no entry.
	b[2]->toggled_signal.connect(&log, &GroupLog::toggled);
	click(Point(10, 70));
	EXPECT_EQ(group.get_current(), 2);
	EXPECT_FALSE(b[0]->is_pressed());
	EXPECT_EQ(log.events, (std::vector<std::string>{ "current 2", "toggled 1" }));

	// The current button stays pressed and both signals come again.
	log.events.clear();
	click(Point(10, 70));
	EXPECT_TRUE(b[2]->is_pressed());
	EXPECT_EQ(log.events, (std::vector<std::string>{ "current 2", "toggled 1" }));

	log.events.clear();
	log.nest = true;
	group.set_current(-1);
	EXPECT_EQ(group.get_current(), -1);
	// The handler's nested set_current(0) adds no second event and does not replace -1. The third
	// button's release by the group sends no toggled signal either.
	EXPECT_EQ(log.events, (std::vector<std::string>{ "current -1" }));
	log.nest = false;

	// A removed button keeps its toggle mode but acts alone: one click presses it, the next
	// releases it, and the group stays silent.
	group.remove(b[1]);
	log.events.clear();
	click(Point(10, 40));
	EXPECT_TRUE(b[1]->is_pressed());
	click(Point(10, 40));
	EXPECT_FALSE(b[1]->is_pressed());
	EXPECT_TRUE(log.events.empty());
}

TEST_F(SmallWidgetTest, ButtonGroupForgetsADestroyedButton) {
	ButtonGroup group;
	Button *first = add(memnew(Button("a")), Rect(Point(0, 0), Point(40, 25)));
	Button *second = add(memnew(Button("b")), Rect(Point(0, 30), Point(40, 25)));
	group.add_button(first);
	group.add_button(second);
	top->remove_frame(first);
	memdelete(first);
	EXPECT_EQ(group.get_current(), -1); // would read the freed button otherwise
	click(Point(10, 40));
	// Indices close up after a removal, so the second button is now number 0.
	EXPECT_EQ(group.get_current(), 0);
	group.set_current(-1);
	EXPECT_FALSE(second->is_pressed());
}

TEST_F(SmallWidgetTest, ButtonGroupDiesBeforeItsButtons) {
	Button *b = add(memnew(Button("a")), Rect(Point(0, 0), Point(40, 25)));
	{
		ButtonGroup group;
		group.add_button(b);
	}
	click(Point(10, 10)); // no connection to the dead group is left
	// The button was pressed as the group's first and outlives it in toggle mode, so a single
	// click releases it.
	EXPECT_FALSE(b->is_pressed());
}

} // namespace
