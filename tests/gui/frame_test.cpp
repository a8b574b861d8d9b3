/*
 * Checks the behaviour of single frames: defaults, skin lookups with overrides, update requests,
 * focus, destruction and style box drawing. The first tests use a widget on its own, where lookups
 * fall back to fixed values; the others hang widgets under the root of a 200 by 100 window. There
 * the inspector reads the window's queued update rectangles and its size-changed flag, which are
 * reset between steps so that an expectation sees the effect of one action.
 */
#include <gtest/gtest.h>

#include "gui/base/skin.h"
#include "support/error_capture.h"
#include "support/gui_test_frames.h"
#include "support/gui_window_inspector.h"
#include "support/test_painter.h"

using namespace GUI;

namespace {

struct WindowFixture : GuiWindowTest {
	ManualContainer *root = nullptr;

	// Setting the root and the size can queue updates of their own, so the queue is emptied last
	// and a test starts with none.
	void SetUp() override {
		root = memnew(ManualContainer);
		window.set_root_frame(root);
		window.set_size(Point(200, 100));
		WindowInspector::clear_update_rects(window);
	}
	std::vector<Rect> queued() const { return WindowInspector::update_rects(window); }
};

// Checks the state at the moment the signal arrives. A null parent, window or log switches off the
// part that uses it.
struct DeletionWatcher : SignalTarget {
	Container *parent = nullptr;
	Frame *frame = nullptr;
	Window *window = nullptr;
	std::vector<std::string> *log = nullptr;
	std::string name;
	void on_deleted() {
		// Already out of its parent, still known to its window.
		EXPECT_FALSE(parent && parent->is_child(frame));
		if (window) {
			EXPECT_EQ(window->get_focused_child(), frame);
		}
		if (log) {
			log->push_back("deleted " + name);
		}
	}
};

} // namespace

TEST(GuiWidget, NewWidgetDefaults) {
	ProbeWidget w;
	EXPECT_EQ(w.get_minimum_size(), Point(0, 0));
	EXPECT_TRUE(w.is_visible());
	EXPECT_TRUE(w.can_fill_horizontal());
	EXPECT_TRUE(w.can_fill_vertical());
	EXPECT_EQ(w.get_focus_mode(), FOCUS_NONE);
	EXPECT_FALSE(w.is_clipping());
	EXPECT_TRUE(w.has_bg_on_updates());
	Point hotspot(5, 5);
	EXPECT_EQ(w.get_cursor(Point(), &hotspot), -1);
	EXPECT_EQ(hotspot, Point(0, 0));
	EXPECT_EQ(w.get_type(), String("Frame"));
	EXPECT_EQ(w.get_global_pos(), Point(0, 0));
	EXPECT_EQ(w.get_painter(), nullptr);
	EXPECT_TRUE(w.is_far_parent_of(&w));
	EXPECT_FALSE(w.is_far_parent_of(nullptr));

	Point local;
	EXPECT_EQ(w.get_child_at_pos(Point(0, 0), Point(10, 10), &local), &w);
	// The area is half open: with a size of 10, position 9 hits, while 10 and -1 miss.
	EXPECT_EQ(w.get_child_at_pos(Point(9, 9), Point(10, 10), &local), &w);
	EXPECT_EQ(local, Point(9, 9));
	EXPECT_EQ(w.get_child_at_pos(Point(10, 3), Point(10, 10), &local), nullptr);
	EXPECT_EQ(w.get_child_at_pos(Point(-1, 0), Point(10, 10), nullptr), nullptr);
}

TEST(GuiWidget, LookupsOutsideAWindowGiveDefaults) {
	ProbeWidget w;
	w.add_font_override(1, 2);
	w.add_color_override(3, 5);
	EXPECT_EQ(w.font(1), -1);
	EXPECT_EQ(w.bitmap(1), -1);
	EXPECT_EQ(w.constant(5), 0);
	EXPECT_EQ(w.color(3), Color(0, 0, 0, 255));
	EXPECT_EQ(w.stylebox(SB_BUTTON_NORMAL).mode, StyleBox::MODE_NONE);
	w.set_minimum_size(Point(50, 10));
	w.content = Point(30, 20);
	// Without a window the content of (30, 20) is not counted. Inside one, the same values give
	// (50, 20), the larger of each coordinate.
	EXPECT_EQ(w.get_minimum_size(), Point(50, 10));
	w.check_minimum_size();
	w.adjust_minimum_size();
	w.update();
	w.set_focus_mode(FOCUS_ALL);
	w.get_focus();
	EXPECT_FALSE(w.has_focus());
}

TEST_F(WindowFixture, OverridesNewestFirstWithoutChaining) {
	ProbeWidget *w = memnew(ProbeWidget);
	root->add(w, Rect(Point(0, 0), Point(10, 10)));
	skin.set_color(7, Color(7, 7, 7));
	skin.set_color(0, Color(1, 1, 1));
	skin.set_color(5, Color(5, 5, 5));
	w->add_color_override(3, 0);
	w->add_color_override(3, 7);
	EXPECT_EQ(w->color(3), Color(7, 7, 7));
	ProbeWidget *v = memnew(ProbeWidget);
	root->add(v, Rect());
	v->add_color_override(3, 0);
	v->add_color_override(0, 5);
	// An override is followed one step only: 3 leads to the skin's colour 0, and v's own override
	// of 0 by 5 is not applied to that result.
	EXPECT_EQ(v->color(3), Color(1, 1, 1));
	EXPECT_EQ(v->color(0), Color(5, 5, 5));
	v->add_stylebox_override(SB_EMPTY, SB_BUTTON_NORMAL);
	v->add_font_override(1, 40);
	v->add_constant_override(C_BOX_CONTAINER_DEFAULT_SEPARATION, C_LINE_EDIT_MIN_WIDTH);
	v->add_bitmap_override(0, BITMAP_UPDOWN);
	EXPECT_EQ(v->stylebox(SB_EMPTY).flat.center, Color(150, 150, 150));
	EXPECT_EQ(v->font(1), 0);
	EXPECT_EQ(v->constant(C_BOX_CONTAINER_DEFAULT_SEPARATION), 70);
	EXPECT_EQ(v->bitmap(0), 0);

	w->set_minimum_size(Point(50, 10));
	w->content = Point(30, 20);
	EXPECT_EQ(w->get_minimum_size(), Point(50, 20));
	EXPECT_EQ(w->get_painter(), &painter);
}

TEST_F(WindowFixture, UpdateQueuesTheVisibleFrameOnly) {
	ManualContainer *box = memnew(ManualContainer);
	root->add(box, Rect(Point(20, 10), Point(100, 50)));
	box->resize_tree(Point(100, 50));
	ProbeWidget *w = memnew(ProbeWidget);
	box->add(w, Rect(Point(5, 6), Point(30, 20)));
	w->resize_tree(Point(30, 20));
	EXPECT_EQ(w->get_global_pos(), Point(25, 16));
	EXPECT_EQ(w->get_assigned_size(), Point(30, 20));

	// An area of zero width stands for the whole frame. The next request has a real area, which is
	// queued moved by the frame's global position: (2, 3) + (25, 16) = (27, 19).
	w->update(true, Rect(Point(2, 2), Point(0, 5)));
	EXPECT_EQ(queued(), std::vector<Rect>{ Rect(Point(25, 16), Point(30, 20)) });
	WindowInspector::clear_update_rects(window);
	w->update(true, Rect(Point(2, 3), Point(4, 5)));
	EXPECT_EQ(queued(), std::vector<Rect>{ Rect(Point(27, 19), Point(4, 5)) });
	WindowInspector::clear_update_rects(window);

	box->hide();
	w->update();
	EXPECT_TRUE(queued().empty());
	EXPECT_EQ(w->get_global_pos(), Point(0, 0) + Point(0, 0) + Point(5, 6)); // a hidden parent sits at (0, 0)
	box->show();
	WindowInspector::clear_update_rects(window);
	WindowInspector::set_tree_size_changed(window, false);
	// Showing a frame that is already visible may touch neither the queue nor the flag; the second
	// hide below is held to the same rule.
	box->show();
	EXPECT_TRUE(queued().empty());
	EXPECT_FALSE(WindowInspector::tree_size_changed(window));
	w->hide();
	EXPECT_TRUE(WindowInspector::tree_size_changed(window));
	WindowInspector::clear_update_rects(window);
	WindowInspector::set_tree_size_changed(window, false);
	w->hide();
	EXPECT_TRUE(queued().empty());
	EXPECT_FALSE(WindowInspector::tree_size_changed(window));
}

TEST_F(WindowFixture, FocusFollowsWindowAndHiding) {
	std::vector<std::string> log;
	ProbeWidget *a = memnew(ProbeWidget("a", &log));
	ProbeWidget *b = memnew(ProbeWidget("b", &log));
	root->add(a, Rect(Point(0, 0), Point(10, 10)));
	root->add(b, Rect(Point(10, 0), Point(10, 10)));
	a->get_focus();
	EXPECT_EQ(window.get_focused_child(), nullptr);
	a->set_focus_mode(FOCUS_CLICK);
	b->set_focus_mode(FOCUS_ALL);
	a->get_focus();
	EXPECT_TRUE(a->has_focus());
	a->hide();
	// The focus moves to the first Tab stop without a focus_enter.
	EXPECT_EQ(window.get_focused_child(), b);
	EXPECT_EQ(log, (std::vector<std::string>{ "enter a", "leave a" }));

	Window other(&painter, nullptr, &skin);
	// A belongs to the first window, so the other one can neither focus it nor take it over.
	other.set_focus(a);
	EXPECT_EQ(other.get_focused_child(), nullptr);
	a->set_window(&other);
	EXPECT_EQ(a->get_window(), &window);
}

TEST_F(WindowFixture, DestructionLeavesParentThenSignalsThenNotifies) {
	ProbeWidget *w = memnew(ProbeWidget);
	w->set_focus_mode(FOCUS_CLICK);
	root->add(w, Rect(Point(0, 0), Point(10, 10)));
	w->get_focus();
	DeletionWatcher watcher;
	watcher.parent = root;
	watcher.frame = w;
	watcher.window = &window;
	w->deleted_signal.connect(&watcher, &DeletionWatcher::on_deleted);
	// During the signal the watcher finds the frame gone from root but still focused in the
	// window. The window lets go of it only afterwards, so the focus is null once this returns.
	memdelete(w);
	EXPECT_FALSE(root->first_child().frame);
	EXPECT_EQ(window.get_focused_child(), nullptr);
}

TEST_F(WindowFixture, ButtonStyleBoxThroughTheWindow) {
	ProbeWidget *w = memnew(ProbeWidget);
	w->stylebox_id = SB_BUTTON_NORMAL;
	root->add(w, Rect(Point(10, 20), Point(30, 12)));
	paint_window(window, painter, Rect(Point(), Point(200, 100)));
	// The frame covers x 10 to 39 and y 20 to 31. Two one-pixel borders surround the centre, light
	// at the upper left (250, then 200) and dark at the lower right (50 outermost, then 100 inside
	// it).
	EXPECT_EQ(painter.pixel(10, 20), Color(250, 250, 250));
	EXPECT_EQ(painter.pixel(11, 21), Color(200, 200, 200));
	EXPECT_EQ(painter.pixel(20, 25), Color(150, 150, 150));
	EXPECT_EQ(painter.pixel(39, 31), Color(50, 50, 50));
	EXPECT_EQ(painter.pixel(38, 30), Color(100, 100, 100));
	EXPECT_EQ(painter.pixel(40, 31), Color(200, 200, 200)); // the root's background
	ASSERT_EQ(w->drawn.size(), 1u);
	// pos is in window coordinates, while exposed is in the frame's own.
	EXPECT_EQ(w->drawn[0].pos, Point(10, 20));
	EXPECT_EQ(w->drawn[0].exposed, Rect(Point(0, 0), Point(30, 12)));
}
