/*
 * Drives windows over a TestPainter and checks how a window finds its services, how areas to
 * repaint are gathered, and how a root frame is owned and sizes its window. A window built on a
 * painter is its own root; one built on a parent gets the painter through that parent.
 * WindowInspector shows the gathered areas, and ManualContainer has a settable minimum size, so
 * the expected values can be worked out by hand.
 */
#include <gtest/gtest.h>

#include "gui/base/skin.h"
#include "support/error_capture.h"
#include "support/gui_reports.h"
#include "support/gui_test_frames.h"
#include "support/gui_window_inspector.h"
#include "support/test_painter.h"

using namespace GUI;

TEST(GuiWindowStandIn, RootServicesAndNoRoot) {
	TestPainter painter;
	Skin skin;
	Window root(&painter, nullptr, &skin);
	EXPECT_EQ(root.get_root(), &root);
	EXPECT_EQ(root.get_painter(), &painter);
	EXPECT_EQ(root.get_skin(), &skin);
	EXPECT_EQ(root.get_timer(), nullptr);
	EXPECT_EQ(root.get_mode(), Window::MODE_NORMAL);
	Window below(&root);
	EXPECT_EQ(below.get_painter(), &painter);

	Window orphan;
	// Each of the three getters reports once, in call order, and the update rect adds a different
	// message, so the list below has four entries.
	ErrorCapture cap;
	EXPECT_EQ(orphan.get_painter(), nullptr);
	EXPECT_EQ(orphan.get_timer(), nullptr);
	EXPECT_EQ(orphan.get_skin(), nullptr);
	orphan.add_update_rect(Rect(Point(), Point(1, 1)));
	EXPECT_EQ(gui_messages(cap), (std::vector<std::string>{ "No root", "No root", "No root", "Not Root!" }));
	EXPECT_EQ(gui_source(cap.last()), "gui/base/window.cpp");
}

TEST(GuiWindowStandIn, DirtyAreasMerge) {
	TestPainter painter;
	Window root(&painter, nullptr, nullptr);
	root.add_update_rect(Rect(Point(0, 0), Point(10, 10)));
	// Sharing the edge x = 10 is enough to merge: 0..10 and 10..20 become one area 20 wide.
	root.add_update_rect(Rect(Point(10, 0), Point(10, 10)));
	EXPECT_EQ(WindowInspector::update_rects(root), std::vector<Rect>{ Rect(Point(0, 0), Point(20, 10)) });
	root.add_update_rect(Rect(Point(2, 2), Point(3, 3)));
	EXPECT_EQ(WindowInspector::update_rects(root), std::vector<Rect>{ Rect(Point(0, 0), Point(20, 10)) });
	root.add_update_rect(Rect(Point(50, 50), Point(5, 5)));
	EXPECT_EQ(WindowInspector::update_rects(root).size(), 2u);
	// Touching both: everything folds into one.
	root.add_update_rect(Rect(Point(20, 10), Point(30, 40)));
	// The new area runs from (20, 10) to (50, 50) and meets each of the others only at a corner;
	// the union ends at 50 + 5 = 55 on both axes.
	EXPECT_EQ(WindowInspector::update_rects(root), std::vector<Rect>{ Rect(Point(0, 0), Point(55, 55)) });
	WindowInspector::clear_update_rects(root);
	// The list has just been emptied, so finding it empty below shows that neither call recorded
	// an area.
	root.set_no_local_updates(true);
	root.update(Rect(Point(0, 0), Point(5, 5)));
	root.add_update_rect(Rect(Point(0, 0), Point(5, 5)));
	EXPECT_TRUE(WindowInspector::update_rects(root).empty());
}

TEST(GuiWindowStandIn, RootFrameIsSetOnceAndSizesFollowItsMinimum) {
	TestPainter painter;
	Skin skin;
	Window root(&painter, nullptr, &skin);
	ManualContainer *frame = memnew(ManualContainer);
	frame->needed = Point(50, 20);
	root.set_size(Point(10, 10));
	EXPECT_EQ(root.get_size(), Point(10, 10));
	root.set_root_frame(frame);
	EXPECT_EQ(frame->get_window(), &root);
	EXPECT_EQ(root.get_root_frame(), frame);
	EXPECT_EQ(root.get_size(), Point(50, 20));
	EXPECT_EQ(frame->layouts, 2);
	// The minimum holds for each axis alone: 60 exceeds 50 and is kept, 5 is raised to 20.
	root.set_size(Point(60, 5));
	EXPECT_EQ(root.get_size(), Point(60, 20));
	ManualContainer *second = memnew(ManualContainer);
	root.set_root_frame(second);
	EXPECT_EQ(root.get_root_frame(), frame);
	// A refused frame does not pass to the window, so the test still has to free it.
	memdelete(second);
	// The root container asks its window for a size.
	frame->top_size_adjust_signal.call(Size(80, 30));
	EXPECT_EQ(root.get_size(), Point(80, 30));
}

// The window frees its root frame: a frame that a container holds, or that
// is another window's root, is refused (it would be freed twice).
TEST(GuiWindowStandIn, AFrameAlreadyInATreeIsNoRootFrame) {
	TestPainter painter;
	Skin skin;
	ErrorCapture errors;
	Window *first = memnew(Window(&painter, nullptr, &skin));
	Window *second = memnew(Window(&painter, nullptr, &skin));
	ManualContainer *top = memnew(ManualContainer);
	first->set_root_frame(top);
	ManualContainer *held = memnew(ManualContainer);
	top->add(held, Rect(Point(0, 0), Point(10, 10)));
	// One frame sits in a container and the other is already a root; both refusals leave the
	// second window without a frame.
	for (Container *taken : { (Container *)held, (Container *)top }) {
		second->set_root_frame(taken);
		EXPECT_EQ(second->get_root_frame(), nullptr);
		EXPECT_EQ(gui_message(errors.last()), "Trying to make a frame that is already in a tree a window's root frame");
	}
	EXPECT_EQ(held->get_window(), first);
	memdelete(second);
	memdelete(first); // frees top and held, once each
}
