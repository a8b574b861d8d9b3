/*
 * Checks how the box, stack, fixed, center and grid containers place their children and what
 * minimum size they report for themselves. A test makes a container the root of a window, adds
 * probe widgets with chosen minimum sizes, and lets check_size_updates run the pending layout
 * before it reads places. To impose an area of its own, a test calls resize_tree directly. Refused
 * operations are checked by the captured error messages and by what stayed as it was.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "gui/base/skin.h"
#include "gui/containers/box_container.h"
#include "gui/containers/center_container.h"
#include "gui/containers/fixed_container.h"
#include "gui/containers/grid_container.h"
#include "gui/containers/stack_container.h"
#include "support/error_capture.h"
#include "support/gui_reports.h"
#include "support/gui_test_frames.h"
#include "support/test_painter.h"

using namespace GUI;

namespace {

// A window of the given size whose root container is the container under
// test, so that every layout runs as the window runs it.
struct LayoutFixture : GuiWindowTest {

	// The window takes over p_root and frees it at its own end, so the tests do not delete the
	// container. Children are added after this call.
	void install(Container *p_root, Point p_size) {
		window.set_size(p_size);
		window.set_root_frame(p_root);
	}
	static ProbeWidget *probe(Point p_min) {
		ProbeWidget *w = memnew(ProbeWidget);
		w->set_minimum_size(p_min);
		return w;
	}
	// Reads the rectangle the container keeps for the child. It can differ from the size the child
	// was given, which the fixed and center tests read with get_size_cache.
	static Rect slot(Container *p_parent, Frame *p_child) { return Rect(p_parent->get_child_pos(p_child), p_parent->get_child_size(p_child)); }
};

struct RaiseLog : SignalTarget {
	std::vector<int> raised;
	void on_raised(int p_index) { raised.push_back(p_index); }
};

} // namespace

TEST_F(LayoutFixture, BoxSharesByRatioWithRemainderToTheFirstAdded) {
	// Of the 100 pixels, two separations of 2 and the first child's 10 leave 86 for the expanders.
	// Ratios 1 and 1 give 43 each. Ratios 1 and 2 give 28 and 57, rounded down, which is 85 in
	// all; the pixel left over goes to the first child although its ratio is 0, making it 11 high.
	const struct {
		int ratios[3];
		Rect expected[3];
	} cases[] = {
		{ { 0, 1, 1 }, { Rect(Point(0, 0), Point(40, 10)), Rect(Point(0, 12), Point(40, 43)), Rect(Point(0, 57), Point(40, 43)) } },
		{ { 0, 1, 2 }, { Rect(Point(0, 0), Point(40, 11)), Rect(Point(0, 13), Point(40, 28)), Rect(Point(0, 43), Point(40, 57)) } },
	};
	for (const auto &c : cases) {
		TestPainter p(Point(300, 300));
		Window w(&p, nullptr, &skin);
		VBoxContainer *box = memnew(VBoxContainer);
		box->set_separation(2);
		w.set_size(Point(40, 100));
		w.set_root_frame(box);
		ProbeWidget *children[3];
		for (int i = 0; i < 3; i++) {
			children[i] = probe(Point(5, 10));
			box->add_frame(children[i], c.ratios[i]);
		}
		w.check_size_updates();
		for (int i = 0; i < 3; i++) {
			EXPECT_EQ(slot(box, children[i]), c.expected[i]) << i;
			EXPECT_EQ(children[i]->get_size_cache(), c.expected[i].size);
		}
		EXPECT_EQ(box->get_minimum_size(), Point(5, 34));
	}
}

TEST_F(LayoutFixture, BoxShortagesAndDroppedExpanders) {
	VBoxContainer *box = memnew(VBoxContainer);
	box->set_separation(0);
	install(box, Point(20, 100));
	ProbeWidget *a = probe(Point(0, 10)), *b = probe(Point(0, 60)), *c = probe(Point(0, 10));
	box->add_frame(a, 0);
	box->add_frame(b, 1);
	box->add_frame(c, 1);
	window.check_size_updates();
	// B's share (45) is below its minimum: B gets 60, C the rest (30).
	EXPECT_EQ(slot(box, a), Rect(Point(0, 0), Point(20, 10)));
	EXPECT_EQ(slot(box, b), Rect(Point(0, 10), Point(20, 60)));
	EXPECT_EQ(slot(box, c), Rect(Point(0, 70), Point(20, 30)));

	// Fixed children that do not fit: nothing moves, nothing is reported.
	ErrorCapture cap;
	box->resize_tree(Point(20, 5));
	EXPECT_EQ(slot(box, b), Rect(Point(0, 10), Point(20, 60)));
	EXPECT_EQ(cap.count(), 0u);
	// Running out while fixing expanders: reported, nothing moves.
	c->set_minimum_size(Point(0, 35));
	// After A's 10 pixels 80 remain, 40 for each expander. B needs 60 and is held at that, which
	// leaves 20 for C, whose minimum is now 35.
	box->resize_tree(Point(20, 90));
	EXPECT_EQ(gui_messages(cap), std::vector<std::string>{ "Negative stretchable space" });
	EXPECT_EQ(gui_source(cap.last()), "gui/containers/box_container.cpp");
	EXPECT_EQ(slot(box, c), Rect(Point(0, 70), Point(20, 30)));

	// Every expander dropped: packed from the top, the rest left empty.
	c->set_minimum_size(Point(0, 10));
	b->set_minimum_size(Point(0, 20));
	box->resize_tree(Point(20, 150));
	EXPECT_EQ(slot(box, a), Rect(Point(0, 0), Point(20, 10)));
	// The 140 pixels after A split into 70 each, more than either minimum, so C starts at 10 + 70
	// = 80.
	EXPECT_EQ(slot(box, c).pos.y, 10 + 70);
}

TEST_F(LayoutFixture, BoxHiddenChildrenSkinSeparationAndCentring) {
	HBoxContainer *box = memnew(HBoxContainer);
	install(box, Point(100, 50));
	ProbeWidget *a = probe(Point(10, 0)), *b = probe(Point(10, 0)), *c = probe(Point(10, 20));
	box->add_frame(a, 0);
	box->add_frame(b, 1);
	box->add_frame(c, 0);
	c->set_fill_vertical(false);
	window.check_size_updates();
	// Separation -1 reads the skin's constant, 2.
	EXPECT_EQ(slot(box, a), Rect(Point(0, 0), Point(10, 50)));
	// Two separations and the two fixed widths take 24 of the 100, so B gets 76 and C starts at 12
	// + 76 + 2 = 90. C does not fill vertically: it keeps its height of 20, centred at (50 - 20) /
	// 2 = 15.
	EXPECT_EQ(slot(box, b), Rect(Point(12, 0), Point(76, 50)));
	EXPECT_EQ(slot(box, c), Rect(Point(90, 15), Point(10, 20)));
	b->hide();
	window.check_size_updates();
	EXPECT_EQ(slot(box, a), Rect(Point(0, 0), Point(10, 50)));
	// The hidden child gives up its separation as well as its width, so C follows A after one gap,
	// at 10 + 2. Without a visible expander the remaining 78 pixels stay empty.
	EXPECT_EQ(slot(box, c), Rect(Point(12, 15), Point(10, 20)));
	EXPECT_EQ(box->get_minimum_size(), Point(22, 20));

	// Across a vertical box of width 50, a non-filling child of width 20
	// sits at x 15.
	VBoxContainer detached;
	Container::Element e;
	ProbeWidget w;
	w.set_minimum_size(Point(20, 5));
	w.set_fill_horizontal(false);
	e.frame_ptr = &w;
	e.set_rect(Rect(Point(0, 0), Point(50, 5)));
	EXPECT_EQ(e.rect, Rect(Point(15, 0), Point(20, 5)));

	ErrorCapture cap;
	box->add_frame(a, 3);
	EXPECT_EQ(gui_messages(cap), std::vector<std::string>{ "Child already has a parent!" });
}

TEST_F(LayoutFixture, StackRaisesAndHides) {
	StackContainer *stack = memnew(StackContainer);
	install(stack, Point(50, 50));
	RaiseLog log;
	stack->child_raised_signal.connect(&log, &RaiseLog::on_raised);
	ProbeWidget *a = probe(Point(5, 30)), *b = probe(Point(20, 5)), *c = probe(Point(1, 1));
	stack->add_frame(a);
	stack->add_frame(b);
	stack->add_frame(c);
	// The first child added becomes the raised one and later ones are hidden on entry. The stack's
	// minimum comes from the raised child alone: (5, 30), not the (20, 30) that would cover all
	// three.
	EXPECT_TRUE(a->is_visible());
	EXPECT_FALSE(b->is_visible());
	EXPECT_FALSE(c->is_visible());
	EXPECT_EQ(stack->get_minimum_size_internal(), Point(5, 30));
	stack->raise(1);
	EXPECT_TRUE(b->is_visible());
	EXPECT_FALSE(a->is_visible());
	window.check_size_updates();
	EXPECT_EQ(slot(stack, b), Rect(Point(0, 0), Point(50, 50)));
	// An index past the end hides every child and emits nothing, while raise_frame with a frame
	// from outside the stack hides every child and emits -1. So the log below has no entry for
	// this call.
	stack->raise(5);
	EXPECT_FALSE(a->is_visible() || b->is_visible() || c->is_visible());
	ProbeWidget stranger;
	stack->raise_frame(c);
	EXPECT_TRUE(c->is_visible());
	stack->raise_frame(&stranger);
	EXPECT_FALSE(c->is_visible());
	EXPECT_EQ(log.raised, (std::vector<int>{ 1, 2, -1 }));
	EXPECT_EQ(stack->get_minimum_size_internal(), Point(0, 0));

	// Raised on adding: position 0, the others hidden, nothing emitted.
	stack->raise(2);
	ProbeWidget *d = probe(Point(1, 1));
	stack->add_frame(d, true);
	EXPECT_TRUE(d->is_visible());
	EXPECT_FALSE(c->is_visible());
	// D went in at position 0, so index 0 keeps it visible; at the end of the list it would have
	// given way to A here. The log gains 2 and 0 from the raise calls alone.
	stack->raise(0);
	EXPECT_TRUE(d->is_visible());
	EXPECT_EQ(log.raised, (std::vector<int>{ 1, 2, -1, 2, 0 }));
}

TEST_F(LayoutFixture, FixedPlacesAtPositionsAndIgnoresItsSize) {
	FixedContainer *fixed = memnew(FixedContainer);
	install(fixed, Point(10, 10));
	ProbeWidget *a = probe(Point(8, 6)), *b = probe(Point(8, 6));
	fixed->add_frame(a, Point(5, 7));
	fixed->add_frame(b, Point(30, 2), Point(20, 4));
	b->hide();
	window.check_size_updates();
	// A reaches (5 + 8, 7 + 6) = (13, 13) and the hidden B (30 + 20, 2 + 6) = (50, 8). The larger
	// of each coordinate gives (50, 13), and the window grows from (10, 10) to fit.
	EXPECT_EQ(fixed->get_minimum_size(), Point(50, 13));
	EXPECT_EQ(window.get_size(), Point(50, 13));
	EXPECT_EQ(a->get_size_cache(), Point(8, 6));
	EXPECT_EQ(b->get_size_cache(), Point(20, 6)); // hidden children are laid out too
	EXPECT_EQ(fixed->get_child_pos(b), Point(30, 2));
	// get_child_size returns the size as it was set; the height of 4 is raised to the widget's
	// minimum of 6 only in the layout.
	EXPECT_EQ(fixed->get_child_size(b), Point(20, 4));
	EXPECT_EQ(a->get_global_pos(), Point(5, 7));
	fixed->set_child_pos(a, Point(100, 0));
	fixed->set_child_size(a, Point(3, 50));
	window.check_size_updates();
	EXPECT_EQ(window.get_size(), Point(108, 50));
	ProbeWidget stranger;
	fixed->set_child_pos(&stranger, Point(1, 1));
	EXPECT_EQ(fixed->get_child_pos(&stranger), Point(0, 0));
	EXPECT_EQ(fixed->get_child_size(&stranger), Point(0, 0));
}

TEST_F(LayoutFixture, CenterPlacesOneChild) {
	CenterContainer *center = memnew(CenterContainer);
	install(center, Point(100, 40));
	ProbeWidget *w = probe(Point(30, 10));
	center->set_frame(w);
	window.check_size_updates();
	EXPECT_EQ(slot(center, w), Rect(Point(35, 15), Point(30, 10)));
	center->set_expand_h(true);
	EXPECT_TRUE(center->has_expand_h());
	window.check_size_updates();
	center->resize_tree(Point(100, 40));
	EXPECT_EQ(slot(center, w), Rect(Point(0, 15), Point(100, 10)));
	w->set_fill_horizontal(false);
	center->resize_tree(Point(100, 40));
	EXPECT_EQ(slot(center, w), Rect(Point(35, 15), Point(30, 10)));
	EXPECT_EQ(w->get_size_cache(), Point(100, 10)); // sized by the area, not the rect

	ErrorCapture cap;
	ProbeWidget *second = probe(Point(1, 1));
	center->set_frame(second);
	EXPECT_EQ(gui_messages(cap), std::vector<std::string>{ "Only ONE child allowed into CenterContainers..." });
	EXPECT_EQ(gui_source(cap.last()), "gui/containers/center_container.cpp");
	EXPECT_EQ(center->get_element_list()->frame_ptr, w);
	// The refused frame was not taken over by the container, so the test still has to free it.
	memdelete(second);
}

// A child's minimum size may be a script's override, and a container's
// separation and a child's place a script's to set: every container sums
// and places them wide, holds its minimum size to the int sizes and lays
// out and draws without overflowing.
TEST_F(LayoutFixture, HugeChildrenKeepSizesWithinTheIntSizes) {
	const Point huge(INT_MAX, INT_MAX);
	struct Case {
		const char *name;
		std::function<Container *()> make;
		Point min;
	};
	const Case cases[] = {
		{ "vertical box", [huge] {
			 VBoxContainer *b = memnew(VBoxContainer);
			 b->add_frame(probe(huge));
			 b->add_frame(probe(huge), 1);
			 b->set_separation(INT_MAX);
			 return b;
		 },
				huge },
		{ "horizontal box of three", [huge] {
			 HBoxContainer *b = memnew(HBoxContainer);
			 b->add_frame(probe(huge), 1);
			 b->add_frame(probe(huge), 1);
			 b->add_frame(probe(Point(1, 1)), 1);
			 return b;
		 },
				huge },
		{ "grid", [huge] {
			 GridContainer *g = memnew(GridContainer(2));
			 for (int i = 0; i < 4; i++) {
				 g->add_frame(probe(huge), true, true);
			 }
			 g->set_separation(INT_MAX);
			 return g;
		 },
				huge },
		{ "fixed, placed far", [] {
			 FixedContainer *f = memnew(FixedContainer);
			 // The far edge lies at INT_MAX - 5 + 10, five past the largest int, so the sum has to
			 // be held at INT_MAX.
			 f->add_frame(probe(Point(10, 10)), Point(INT_MAX - 5, INT_MAX - 5));
			 return f;
		 },
				Point(INT_MAX, INT_MAX) },
		{ "centre", [huge] {
			 CenterContainer *c = memnew(CenterContainer);
			 c->set_frame(probe(huge));
			 return c;
		 },
				huge },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Window own(&painter, nullptr, &skin); // frees the root at the end
		Container *root = c.make();
		own.set_size(Point(100, 50));
		own.set_root_frame(root);
		own.check_size_updates();
		EXPECT_EQ(root->get_minimum_size(), c.min);
		root->resize_tree(Point(100, 50));
		paint_window(own, painter, Rect(Point(), Point(300, 300)));
	}
}
