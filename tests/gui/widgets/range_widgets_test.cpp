/*
 * Checks how a widget binds to a range, and how sliders and scroll bars turn pointer, wheel and
 * key input into range values. The binding tests read a log of hook calls, while the others
 * compare the range with pixel arithmetic on widgets of known size. Mouse input goes through the
 * window, so a drag needs a press, then motion, then a release; keys are passed straight to the
 * widget. Where a test checks that a widget lets go of its range, it takes the widget out of its
 * parent, deletes it and then changes the range.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/slider.h"
#include "os/keyboard.h"
#include "os/memory.h"
#include "support/gui_widget_test.h"

using namespace GUI;

namespace {

struct RangeWidgetTest : GuiWidgetTest {};

// Logs redraw requests and the binding hook in order.
class HookedOwner : public RangeOwner {
public:
	std::vector<std::string> log;
	// Logs first and then runs the base version, so the widget still gets its normal redraw
	// request.
	void update() override {
		log.push_back("update");
		RangeOwner::update();
	}
	void range_ptr_changed() override { log.push_back("ptr"); }
	void value_changed(double p_value) override { log.push_back("value " + std::to_string((int)p_value)); }
};

TEST_F(RangeWidgetTest, OwnerBindsAndDeletesItsPrivateRange) {
	HookedOwner loose;
	EXPECT_TRUE(loose.is_range_owned());
	EXPECT_EQ(loose.get_range()->get_max(), 100);
	Range shared;
	// The second argument says whether the widget owns the range; false leaves the deletion of
	// shared to the caller.
	loose.set_range(&shared, false); // deletes the private range (ASan checks)
	EXPECT_EQ(loose.get_range(), &shared);
	EXPECT_TRUE(loose.log.empty()); // no parent: no redraw, no hook

	HookedOwner *inside = add(memnew(HookedOwner), Rect(Point(0, 0), Point(10, 10)));
	inside->set_range(&shared, false);
	// Inside a parent, one rebinding gives one redraw request and then the hook, with no
	// value_changed call.
	EXPECT_EQ(inside->log, (std::vector<std::string>{ "update", "ptr" }));

	inside->set_range(nullptr, true);
	EXPECT_EQ(inside->get_range(), nullptr);
	// Passing true with a null range still leaves the widget owning nothing.
	EXPECT_FALSE(inside->is_range_owned());
}

TEST_F(RangeWidgetTest, RebindingLeavesTheOldSharedRangeAlone) {
	Range first, second;
	HookedOwner *w = add(memnew(HookedOwner), Rect(Point(0, 0), Point(10, 10)));
	w->set_range(&first, false);
	w->set_range(&second, false);
	// Drops the entries made by the two bindings, so that only changes of the ranges are logged
	// from here on.
	w->log.clear();
	first.set(5);
	EXPECT_TRUE(w->log.empty());
	second.set(7);
	// The value hook runs before the redraw request.
	EXPECT_EQ(w->log, (std::vector<std::string>{ "value 7", "update" }));
}

TEST_F(RangeWidgetTest, RebindingTheOwnedRangeKeepsItAlive) {
	HookedOwner *w = add(memnew(HookedOwner), Rect(Point(0, 0), Point(10, 10)));
	RangeBase *own = w->get_range();
	// Binding the same range again with false hands its ownership to the test. Deleting the
	// previous private range here, as for a different pointer, would leave the widget with a
	// dangling one.
	w->set_range(own, false);
	EXPECT_EQ(w->get_range(), own);
	EXPECT_FALSE(w->is_range_owned());
	own->set(3); // still alive and connected
	EXPECT_EQ(w->log.back(), "update");
	top->remove_frame(w);
	memdelete(w);
	own->set(4); // the widget left no connection behind
	// The widget gave up ownership, so the test has to free the range itself.
	memdelete(own);
}

TEST_F(RangeWidgetTest, AutoHideFollowsTheScrollableExtent) {
	ScrollBar *bar = add(memnew(ScrollBar(VERTICAL)), Rect(Point(0, 0), Point(18, 100)));
	// With the limits 0 and 100, a page of 100 leaves nothing to scroll, so the bar hides. A
	// maximum of 101 leaves one unit and shows it, and a maximum below the page hides it again.
	bar->get_range()->set_page(100);
	bar->set_auto_hide(true);
	EXPECT_FALSE(bar->is_visible());
	bar->get_range()->set_max(101);
	EXPECT_TRUE(bar->is_visible());
	bar->get_range()->set_max(50);
	EXPECT_FALSE(bar->is_visible());
	bar->set_auto_hide(false);
	// Turning the option off brings a hidden bar back, though its range still has nothing to
	// scroll.
	EXPECT_TRUE(bar->is_visible());
}

TEST_F(RangeWidgetTest, SliderGeometryAndTypes) {
	Slider *h = add(memnew(HSlider), Rect(Point(0, 0), Point(100, 18)));
	EXPECT_EQ(skin.get_constant(C_SLIDER_GRABBER_SIZE), 14);
	EXPECT_EQ(h->get_minimum_size(), Point(18, 18));
	EXPECT_EQ(h->get_type(), "Frame");
	EXPECT_EQ(h->get_focus_mode(), FOCUS_ALL);
	EXPECT_FALSE(h->can_fill_vertical());
	h->get_range()->set(50);
	EXPECT_EQ(h->get_grabber_offset(), 41); // free = 100 - 14 - 4 = 82

	Slider *v = add(memnew(VSlider), Rect(Point(0, 0), Point(18, 100)));
	// The vertical offset counts from the top and runs against the value: 0 gives the full free
	// length of 82, and 100 gives 0.
	EXPECT_EQ(v->get_grabber_offset(), 82); // value 0 sits at the bottom
	v->get_range()->set(100);
	EXPECT_EQ(v->get_grabber_offset(), 0);
	EXPECT_FALSE(v->can_fill_horizontal());

	// The grabber is drawn as a 14 x 14 box: the track's colour shows
	// beside it and the grabber's inside.
	painter.clear_screen(Color(0));
	paint_window(window, painter, Rect(Point(), Point(300, 300)));
	Color track = painter.pixel(60, 9);
	// The margin of 2, the offset of 41 and half of the 14 pixel grabber give x = 50. The grabber
	// covers x = 43 to 56, so x = 60 is bare track.
	Color grabber = painter.pixel(2 + 41 + 7, 9);
	EXPECT_NE(track, grabber);
	EXPECT_EQ(painter.pixel(2 + 41, 2 + 13), painter.pixel(2 + 41 + 13, 2));
}

TEST_F(RangeWidgetTest, SliderPressDoesNotJumpAndDragFollowsThePointer) {
	Slider *h = add(memnew(HSlider), Rect(Point(0, 0), Point(100, 18)));
	// Step 0 keeps fractions; a step of 1 would round the dragged value and miss the expected
	// ratio.
	h->get_range()->set_step(0);
	h->get_range()->set(10);
	window.mouse_button(Point(70, 9), BUTTON_LEFT, true, 0);
	EXPECT_EQ(h->get_range()->get(), 10);
	window.mouse_motion(Point(90, 9), Point(20, 0), BUTTON_MASK_LEFT);
	// The drag adds its distance to the value held at the press: 20 of the 82 free pixels on top
	// of 0.1.
	EXPECT_NEAR(h->get_range()->get_unit_value(), 0.1 + 20.0 / 82, 1e-5);
	window.mouse_button(Point(90, 9), BUTTON_LEFT, false, 0);
	// Motion after the release must not move the value any more.
	window.mouse_motion(Point(10, 9), Point(-80, 0), 0);
	EXPECT_NEAR(h->get_range()->get_unit_value(), 0.1 + 20.0 / 82, 1e-5);

	// Upward on a vertical slider raises the value.
	Slider *v = add(memnew(VSlider), Rect(Point(200, 0), Point(18, 100)));
	v->get_range()->set_step(0);
	window.mouse_button(Point(209, 90), BUTTON_LEFT, true, 0);
	window.mouse_motion(Point(209, 70), Point(0, -20), BUTTON_MASK_LEFT);
	EXPECT_NEAR(v->get_range()->get_unit_value(), 20.0 / 82, 1e-5);
	window.mouse_button(Point(209, 70), BUTTON_LEFT, false, 0);
}

TEST_F(RangeWidgetTest, SliderWithoutFreeTrackStaysFinite) {
	// The grabber's 14 pixels and the margins' 4 use up the whole width of 18. The free length is
	// 0, and dividing by it would give an infinite value or a NaN.
	Slider *h = add(memnew(HSlider), Rect(Point(0, 0), Point(18, 18)));
	EXPECT_EQ(h->get_click_pos(Point(9, 9)), 0);
	window.mouse_button(Point(9, 9), BUTTON_LEFT, true, 0);
	window.mouse_motion(Point(12, 9), Point(3, 0), BUTTON_MASK_LEFT);
	window.mouse_button(Point(12, 9), BUTTON_LEFT, false, 0);
	EXPECT_EQ(h->get_range()->get(), 0);
}

TEST_F(RangeWidgetTest, SliderWheelAndKeys) {
	Slider *h = add(memnew(HSlider), Rect(Point(0, 0), Point(100, 18)));
	Slider *v = add(memnew(VSlider), Rect(Point(200, 0), Point(18, 100)));
	click(Point(50, 9), BUTTON_WHEEL_UP);
	click(Point(50, 9), BUTTON_WHEEL_UP);
	click(Point(50, 9), BUTTON_WHEEL_DOWN);
	EXPECT_EQ(h->get_range()->get(), 1);

	struct Case {
		Slider *s;
		int key;
		bool handled;
		double value;
	};
	// The rows build on each other: h starts at 1 from the wheel and v at 0. Arrow keys across a
	// slider's axis are reported as not handled and leave the value alone.
	const Case cases[] = {
		{ h, KEY_RIGHT, true, 2 },
		{ h, KEY_LEFT, true, 1 },
		{ h, KEY_UP, false, 1 },
		{ h, KEY_END, true, 100 },
		{ h, KEY_HOME, true, 0 },
		{ v, KEY_UP, true, 1 },
		{ v, KEY_DOWN, true, 0 },
		{ v, KEY_LEFT, false, 0 },
		{ v, KEY_a, false, 0 },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.s->key(0, c.key, true, false, 0), c.handled) << c.key;
		EXPECT_EQ(c.s->get_range()->get(), c.value) << c.key;
		EXPECT_FALSE(c.s->key(0, c.key, false, false, 0));
	}
}

TEST_F(RangeWidgetTest, ScrollBarGrabberGeometry) {
	// A length of 104 less margins of 4 leaves 100 pixels for the range of 100, so one unit is one
	// pixel in the sizes and offsets below.
	ScrollBar *bar = add(memnew(VScrollBar), Rect(Point(0, 0), Point(18, 104)));
	EXPECT_EQ(bar->get_type(), "ScrollBar");
	EXPECT_EQ(bar->get_minimum_size(), Point(18, 4));
	EXPECT_EQ(bar->get_margins_size(), 4);
	EXPECT_EQ(bar->get_grabber_size(), 10); // page 0 still gets the constant
	bar->get_range()->set_page(25);
	EXPECT_EQ(bar->get_grabber_size(), 25);
	bar->get_range()->set(75);
	EXPECT_EQ(bar->get_grabber_offset(), 75);
	// The range now has no extent to take a share of, and the grabber falls back to one pixel.
	bar->get_range()->set_max(0);
	EXPECT_EQ(bar->get_grabber_size(), 1);

	ScrollBar *h = add(memnew(HScrollBar), Rect(Point(0, 200), Point(104, 18)));
	EXPECT_EQ(h->get_minimum_size(), Point(4, 18));
}

TEST_F(RangeWidgetTest, ScrollBarDrawsTheGrabberOnePixelLonger) {
	ScrollBar *bar = add(memnew(VScrollBar), Rect(Point(0, 0), Point(18, 104)));
	bar->get_range()->set_page(25);
	bar->get_range()->set(75);
	painter.clear_screen(Color(0));
	paint_window(window, painter, Rect(Point(), Point(300, 300)));
	// Grabber from y = 2 + 75 to 2 + 75 + 26 - 1; the track shows above.
	Color grabber = painter.pixel(9, 2 + 75 + 13);
	EXPECT_NE(painter.pixel(9, 40), grabber);
	EXPECT_EQ(painter.pixel(9, 2 + 75 + 12), grabber);
}

TEST_F(RangeWidgetTest, ScrollBarPagesDragsAndWheels) {
	ScrollBar *bar = add(memnew(VScrollBar), Rect(Point(0, 0), Point(18, 104)));
	RangeBase *r = bar->get_range();
	r->set_page(20);
	r->set(40);
	// A click on the track moves by one page of 20, from 40 to 60 and then back.
	click(Point(9, 90)); // below the grabber (40..60)
	EXPECT_EQ(r->get(), 60);
	click(Point(9, 10)); // above
	EXPECT_EQ(r->get(), 40);
	window.mouse_button(Point(9, 50), BUTTON_LEFT, true, 0); // on it: a drag
	EXPECT_EQ(r->get(), 40);
	window.mouse_motion(Point(9, 60), Point(0, 10), BUTTON_MASK_LEFT);
	EXPECT_EQ(r->get(), 50);
	window.mouse_motion(Point(9, 300), Point(0, 240), BUTTON_MASK_LEFT);
	EXPECT_EQ(r->get(), 80); // stops at max - page
	window.mouse_button(Point(9, 300), BUTTON_LEFT, false, 0);

	r->set(40);
	click(Point(9, 50), BUTTON_WHEEL_UP);
	// A wheel step is a quarter of the page: 20 / 4 = 5.
	EXPECT_EQ(r->get(), 35);
	click(Point(9, 50), BUTTON_WHEEL_DOWN);
	EXPECT_EQ(r->get(), 40);

	ScrollBar *h = add(memnew(HScrollBar), Rect(Point(0, 200), Point(104, 18)));
	h->get_range()->set_page(20);
	h->get_range()->set(40);
	click(Point(50, 209), BUTTON_WHEEL_UP);
	// On a horizontal bar, wheel up raises the value, while on the vertical bar it lowers it.
	EXPECT_EQ(h->get_range()->get(), 45);
}

TEST_F(RangeWidgetTest, ScrollBarKeysGrowDownward) {
	ScrollBar *v = add(memnew(VScrollBar), Rect(Point(0, 0), Point(18, 104)));
	v->get_range()->set(10);
	// Up lowers the value here, the reverse of the vertical slider, because a scroll bar's values
	// grow downward.
	EXPECT_TRUE(v->key(0, KEY_UP, true, false, 0));
	EXPECT_EQ(v->get_range()->get(), 9);
	EXPECT_TRUE(v->key(0, KEY_DOWN, true, false, 0));
	EXPECT_EQ(v->get_range()->get(), 10);
	v->get_range()->set_page(10);
	EXPECT_TRUE(v->key(0, KEY_END, true, false, 0));
	// End stops one page short of the maximum: 100 - 10 = 90.
	EXPECT_EQ(v->get_range()->get(), 90);
	EXPECT_FALSE(v->key(0, KEY_HOME, false, false, 0));
}

TEST_F(RangeWidgetTest, ScrollBarFocusDefault) {
	ScrollBar::set_can_focus_by_default(false);
	ScrollBar plain(VERTICAL);
	// The default is shared by all scroll bars and read when one is built, so plain keeps its mode
	// after this change. Ending on true also leaves that setting for tests that run later in the
	// process.
	ScrollBar::set_can_focus_by_default(true);
	ScrollBar focusing(VERTICAL);
	EXPECT_EQ(plain.get_focus_mode(), FOCUS_NONE);
	EXPECT_EQ(focusing.get_focus_mode(), FOCUS_ALL);
}

} // namespace
