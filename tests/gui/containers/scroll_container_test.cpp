/*
 * Checks that a scroll container keeps its two ranges in step with its child and its viewport. On
 * each axis the child's size becomes the range's maximum and the viewport's size its page, and the
 * child is placed at the negative of the range's value. ScrollBox puts scroll bars on these same
 * ranges and shows a bar while the content overflows.
 */
#include <gtest/gtest.h>

#include "gui/containers/scroll_container.h"
#include "gui/widgets/scroll_bar.h"
#include "os/keyboard.h"
#include "os/memory.h"
#include "support/gui_widget_test.h"

using namespace GUI;

namespace {

struct ScrollTest : GuiWidgetTest {};

// A frame that logs wheel presses reaching it after its child.
class WheelProbe : public ManualContainer {
public:
	int wheels = 0;
	void mouse_button(const Point &, int p_button, bool p_pressed, int) override {
		wheels += p_pressed && (p_button == BUTTON_WHEEL_UP || p_button == BUTTON_WHEEL_DOWN);
	}
};

TEST_F(ScrollTest, RangesFollowChildAndViewport) {
	ScrollContainer *sc = memnew(ScrollContainer);
	ProbeWidget *child = memnew(ProbeWidget("c"));
	child->content = Point(300, 40);
	sc->set_frame(child);
	ProbeWidget *second = memnew(ProbeWidget("d"));
	sc->set_frame(second); // ignored
	memdelete(second);
	add(sc, Rect(Point(0, 0), Point(100, 50)));
	EXPECT_TRUE(sc->is_clipping());
	RangeBase *h = sc->get_h_range();
	RangeBase *v = sc->get_v_range();
	EXPECT_EQ(h->get_max(), 300);
	EXPECT_EQ(h->get_page(), 100);
	EXPECT_EQ(v->get_max(), 40);
	EXPECT_EQ(v->get_page(), 50);
	EXPECT_EQ(sc->get_child_size(child), Point(300, 40));
	EXPECT_EQ(sc->get_child_pos(child), Point(0, 0));
	EXPECT_EQ(sc->get_minimum_size_internal(), Point(0, 0));

	h->set(250);
	// The value stops at maximum less page, 300 - 100 = 200, and the child moves left by as much.
	EXPECT_EQ(h->get(), 200);
	EXPECT_EQ(sc->get_child_pos(child).x, -200);

	child->content = Point(300, 40);
	sc->resize_tree(Point(400, 50));
	// The viewport of 400 is wider than the child, so nothing is left to scroll and the old value
	// of 200 falls to 0.
	EXPECT_EQ(h->get(), 0);
	EXPECT_EQ(sc->get_child_size(child).x, 300);
	sc->set_expand_h(true);
	sc->resize_tree(Point(400, 50));
	EXPECT_EQ(h->get_max(), 400);
	EXPECT_EQ(h->get_page(), 400);
	EXPECT_EQ(sc->get_child_size(child).x, 400);

	sc->set_scroll_h(false);
	// An axis that does not scroll has to show its child whole, so the width of 300 becomes the
	// minimum; the vertical axis still scrolls and asks for 0.
	EXPECT_EQ(sc->get_minimum_size_internal(), Point(300, 0));
}

TEST_F(ScrollTest, WheelScrollsAnEighthAndStops) {
	WheelProbe *outer = memnew(WheelProbe);
	add(outer, Rect(Point(0, 0), Point(200, 200)));
	ScrollContainer *sc = memnew(ScrollContainer);
	ProbeWidget *child = memnew(ProbeWidget("c"));
	child->content = Point(400, 400);
	sc->set_frame(child);
	outer->add(sc, Rect(Point(0, 0), Point(80, 80)));
	sc->resize_tree(Point(80, 80));
	RangeBase *h = sc->get_h_range();
	RangeBase *v = sc->get_v_range();
	h->set_step(0);
	v->set_step(0);
	click(Point(10, 10), BUTTON_WHEEL_DOWN);
	// One click moves by an eighth of the page: 80 / 8 = 10.
	EXPECT_EQ(v->get(), 10);
	click(Point(10, 10), BUTTON_WHEEL_UP);
	EXPECT_EQ(v->get(), 0);
	click(Point(10, 10), BUTTON_WHEEL_UP, KEY_MASK_ALT);
	EXPECT_EQ(h->get(), 10); // wheel up goes right
	click(Point(10, 10), BUTTON_WHEEL_DOWN, KEY_MASK_ALT);
	EXPECT_EQ(h->get(), 0);
	EXPECT_EQ(outer->wheels, 0);
	EXPECT_EQ(sc->get_child_pos(child), Point(0, 0));
}

TEST_F(ScrollTest, ScrollBoxShowsABarOnlyWhileContentOverflows) {
	ScrollBox *box = memnew(ScrollBox(false));
	ProbeWidget *child = memnew(ProbeWidget("c"));
	child->content = Point(50, 50);
	box->set_frame(child);
	top->needed = Point(300, 300);
	add(box, Rect(Point(0, 0), Point(150, 150)));
	window.check_for_updates();
	EXPECT_EQ(box->get_v_scrollbar()->get_range(), box->get_v_range());
	EXPECT_EQ(box->get_h_scrollbar()->get_range(), box->get_h_range());
	EXPECT_FALSE(box->get_v_scrollbar()->is_visible());
	EXPECT_FALSE(box->get_h_scrollbar()->is_visible());
	child->content = Point(50, 500);
	// Writing content does not notify the container. This call makes it take up the new height of
	// 500, which exceeds the viewport, while the width of 50 still fits.
	box->get_scroll_container()->check_minimum_size();
	EXPECT_TRUE(box->get_v_scrollbar()->is_visible());
	EXPECT_FALSE(box->get_h_scrollbar()->is_visible());
}

TEST_F(ScrollTest, ScrollBoxWithArrowsDies) {
	ScrollBox *box = memnew(ScrollBox(true));
	add(box, Rect(Point(0, 0), Point(150, 150)));
	// Once out of its parent, the box is the test's to delete. There is no explicit expectation:
	// the test passes if the destructors finish.
	top->remove_frame(box);
	memdelete(box); // bars and arrows outlive no range they use
}

} // namespace
