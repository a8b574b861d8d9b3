/*
 * Checks how a container keeps its child frames: list order, tab order, drawing, hits, placement,
 * minimum sizes, and who frees a frame. The fixture hangs three overlapping probes under a root
 * container in a window. Probes write to a shared log when drawn, and the tests compare that log,
 * the painter's recorded calls and the window's focus with expected values. Refused calls are read
 * back as report texts through an ErrorCapture, which has to exist before the call it watches. The
 * later tests follow ownership: deleting, clearing, moving between windows, and attempts to pull a
 * held frame out of its tree.
 */
#include <gtest/gtest.h>

#include "gui/base/skin.h"
#include "support/error_capture.h"
#include "support/gui_reports.h"
#include "support/gui_test_frames.h"
#include "support/gui_window_inspector.h"
#include "support/test_painter.h"

using namespace GUI;
typedef TestPainter TP;

namespace {

// The raw pointers are borrowed: the window frees the root, and the root frees its children.
// PlumbingOnAHeldFrameIsRefused deletes the tree itself and calls SetUp again, so SetUp must give
// every pointer a new value.
struct ContainerFixture : GuiWindowTest {
	ManualContainer *root = nullptr;
	std::vector<std::string> log;
	ProbeWidget *a = nullptr, *b = nullptr, *c = nullptr;

	void SetUp() override {
		root = memnew(ManualContainer);
		// The root enters the window first, so the children added below join a tree that already
		// has one.
		window.set_root_frame(root);
		window.set_size(Point(100, 100));
		a = memnew(ProbeWidget("A", &log));
		b = memnew(ProbeWidget("B", &log));
		c = memnew(ProbeWidget("C", &log));
		// All three overlap around (10, 10).
		root->add(a, Rect(Point(0, 0), Point(20, 20)));
		root->add(b, Rect(Point(5, 5), Point(20, 20)));
		root->add(c, Rect(Point(8, 8), Point(20, 20)));
		for (ProbeWidget *w : { a, b, c }) {
			// The focus tests count on all three being candidates for tabbing and for the
			// directional search.
			w->set_focus_mode(FOCUS_ALL);
		}
	}
};

// log has no default, so instances are value-initialized with {} and given a log before any signal
// can reach on_deleted.
struct OrderLog : SignalTarget {
	std::vector<std::string> *log;
	std::string name;
	void on_deleted() { log->push_back("deleted " + name); }
};

} // namespace

// A new child goes to the head of the list, so walking from the head gives C, B, A. Tab order runs
// from the tail and so follows the order of adding. Drawing starts at the head too, which puts A
// on top, and hit testing has to agree by preferring A.
TEST_F(ContainerFixture, ChildOrderTabOrderDrawingAndHits) {
	std::vector<Frame *> iterated;
	for (ChildIterator it = root->first_child(); !it.end(); it = root->next_child(it)) {
		iterated.push_back(*it);
	}
	EXPECT_EQ(iterated, (std::vector<Frame *>{ c, b, a }));
	EXPECT_EQ(root->get_element_list()->frame_ptr, c);
	EXPECT_EQ(root->get_element_list_end()->frame_ptr, a);

	// A null start means "from the outside": forward it gives the first frame in tab order,
	// backward the last.
	EXPECT_EQ(root->next_in_focus(nullptr), a);
	EXPECT_EQ(root->next_in_focus(a), b);
	EXPECT_EQ(root->next_in_focus(b), c);
	EXPECT_EQ(root->next_in_focus(c), a); // wraps at the root
	EXPECT_EQ(root->prev_in_focus(nullptr), c);
	EXPECT_EQ(root->prev_in_focus(c), b);
	EXPECT_EQ(root->prev_in_focus(b), a);
	EXPECT_EQ(root->prev_in_focus(a), c);

	paint_window(window, painter, Rect(Point(), Point(100, 100)));
	EXPECT_EQ(log, (std::vector<std::string>{ "draw C", "draw B", "draw A" }));
	Point local;
	// The point lies in all three rects, so the one drawn last wins. The local position is
	// relative to the frame found.
	EXPECT_EQ(root->get_child_at_pos(Point(10, 10), Point(100, 100), &local), a);
	EXPECT_EQ(local, Point(10, 10));
	// A ends at 20, while B (5 to 25) and C (8 to 28) both contain 22. B is drawn over C, and the
	// local position is 22 - 5 = 17.
	EXPECT_EQ(root->get_child_at_pos(Point(22, 22), Point(100, 100), &local), b);
	EXPECT_EQ(local, Point(17, 17));
	EXPECT_EQ(root->get_child_at_pos(Point(60, 60), Point(100, 100), &local), nullptr);
}

TEST_F(ContainerFixture, AddAndRemoveReports) {
	ErrorCapture cap;
	// A refused add returns null instead of a list element.
	EXPECT_EQ(root->add_frame_internal(a, false), nullptr);
	// Added to the root so that it is freed with the tree.
	ManualContainer *other = memnew(ManualContainer);
	root->add(other, Rect());
	EXPECT_EQ(other->add_frame_internal(b, true), nullptr);
	// A held frame keeps its parent, so it cannot be added twice either.
	a->set_parent(nullptr);
	// The set_parent above was refused, so A still has its parent and this add fails for the same
	// reason as the first.
	EXPECT_EQ(root->add_frame_internal(a, false), nullptr);
	a->set_parent(root);
	// On the stack and held by no container, so removing it has to be reported and leave the list
	// alone.
	ProbeWidget stranger;
	root->remove_frame(&stranger);
	EXPECT_EQ(gui_messages(cap), (std::vector<std::string>{ "Child already has a parent!", "Child already has a parent!",
										 "Trying to take a frame from the container that holds it",
										 "Child already has a parent!", "Trying to delete unexisting frame" }));
	EXPECT_EQ(gui_source(cap.last()), "gui/base/container.cpp");
	EXPECT_EQ(root->get_element_list_end()->frame_ptr, a);
}

TEST_F(ContainerFixture, HiddenChildrenAreSkippedButStillHeld) {
	a->hide();
	// Hiding leaves the child in the list; what changes is that layout, focus, hits and drawing
	// pass over it.
	EXPECT_TRUE(root->is_child(a));
	EXPECT_EQ(root->get_child_size(a), Point(0, 0));
	EXPECT_EQ(root->get_child_pos(a), Point(0, 0));
	EXPECT_EQ(root->get_child_pos(b), Point(5, 5));
	EXPECT_EQ(root->next_in_focus(nullptr), b);
	// (2, 2) lies in A alone, since B starts at 5, so nothing takes the hit in its place. The last
	// argument may be null when the local position isn't wanted.
	EXPECT_EQ(root->get_child_at_pos(Point(2, 2), Point(100, 100), nullptr), nullptr);
	log.clear();
	paint_window(window, painter, Rect(Point(), Point(100, 100)));
	EXPECT_EQ(log, (std::vector<std::string>{ "draw C", "draw B" }));
}

TEST(GuiContainerElement, PlacementRule) {
	ProbeWidget w;
	w.set_minimum_size(Point(10, 4));
	Container::Element e;
	e.frame_ptr = &w;
	// Both fill flags are still at their defaults here, and the frame takes the whole rect.
	e.set_rect(Rect(Point(0, 0), Point(21, 9)));
	EXPECT_EQ(e.rect, Rect(Point(0, 0), Point(21, 9)));
	w.set_fill_horizontal(false);
	w.set_fill_vertical(false);
	e.set_rect(Rect(Point(0, 0), Point(21, 9)));
	// An axis that does not fill gets the minimum size, centred: (21 - 10) / 2 = 5 and (9 - 4) / 2
	// = 2, rounded down.
	EXPECT_EQ(e.rect, Rect(Point(5, 2), Point(10, 4)));
	w.set_fill_vertical(true);
	e.set_rect(Rect(Point(1, 1), Point(4, 9)));
	// The slot is 4 wide but the frame needs 10, so it keeps 10 and sticks out 3 on both sides: 1
	// + (4 - 10) / 2 = -2. Vertically it fills, so it takes y = 1 and height 9 as given.
	EXPECT_EQ(e.rect, Rect(Point(-2, 1), Point(10, 9)));
}

TEST(GuiContainerElement, AnElementWithoutAFrameTakesTheRectAsGiven) {
	Container::Element e;
	// With no frame there are no fill flags and no minimum size to consult.
	e.set_rect(Rect(Point(3, 4), Point(21, 9)));
	EXPECT_EQ(e.rect, Rect(Point(3, 4), Point(21, 9)));
}

TEST_F(ContainerFixture, DrawTreeClipsExposesAndBalances) {
	// B alone clips, so the clip calls recorded below can be put down to it.
	b->set_clipping(true);
	// The stacks start from one known local rect, and the calls are cleared after pushing it, so
	// what is recorded belongs to draw_tree.
	painter.reset_clip_rect_stack();
	painter.reset_local_rect_stack();
	painter.push_local_rect(Rect(Point(), Point(100, 100)));
	painter.clear_calls();
	log.clear();
	// The exposed area touches A's right edge only at x = 20: A is still
	// visited (edge-inclusive) but gets no draw_tree (no area left).
	root->draw_tree(Point(0, 0), Point(100, 100), Rect(Point(20, 10), Point(30, 10)));
	EXPECT_EQ(log, (std::vector<std::string>{ "draw C", "draw B" }));
	ASSERT_EQ(c->drawn.size(), 1u);
	EXPECT_EQ(c->drawn[0].pos, Point(8, 8));
	// Exposed areas reach a child cut to its rect and in its own coordinates. The area spans x 20
	// to 50 and y 10 to 20; C spans 8 to 28, so x 20 to 28 is left, which is 12 from C's left edge
	// and 8 wide.
	EXPECT_EQ(c->drawn[0].exposed, Rect(Point(12, 2), Point(8, 10)));
	ASSERT_EQ(b->drawn.size(), 1u);
	// B ends at x = 25, leaving 5 columns that start 15 from its left edge.
	EXPECT_EQ(b->drawn[0].exposed, Rect(Point(15, 5), Point(5, 10)));
	EXPECT_TRUE(a->drawn.empty());
	std::vector<std::string> stack_ops;
	for (const auto &call : painter.calls) {
		// Other kinds of call are passed over; the order of pushes and pops is what matters here.
		if (call.kind == TP::CALL_SET_LOCAL_RECT) {
			stack_ops.push_back("local");
		} else if (call.kind == TP::CALL_SET_CLIP_RECT) {
			stack_ops.push_back(call.enabled ? "clip" : "noclip");
		}
	}
	// C: local push and pop; B: local and clip pushed, both popped; A:
	// pushed and popped without drawing.
	EXPECT_EQ(stack_ops, (std::vector<std::string>{ "local", "local", "local", "clip", "local", "noclip", "local", "local" }));
	// Back to the rect pushed at the start: an unmatched push or pop would show here.
	EXPECT_EQ(painter.get_local_rect(), Rect(Point(), Point(100, 100)));
	EXPECT_FALSE(painter.has_clip_rect());
}

TEST_F(ContainerFixture, MarginOffsetMovesChildren) {
	StyleBox frame(3, Color(9), Color(1), Color(2));
	root->set_stylebox_override(frame);
	// Addresses are compared, since the question is which box is used, not whether two boxes look
	// alike.
	EXPECT_EQ(&root->container_stylebox() != &skin.get_stylebox(SB_ROOT_CONTAINER), true);
	EXPECT_EQ(root->get_margin_offset(), Point(3, 3));
	// The margin of 3 is added to the stored position, 5 + 3 = 8, and hits must shift with it.
	EXPECT_EQ(root->get_child_pos(b), Point(8, 8));
	EXPECT_EQ(b->get_global_pos(), Point(8, 8));
	// A now ends at 23, so (24, 24) misses it and falls to B, which spans 8 to 28. Without the
	// offset, B would still be hit but A would end at 20.
	EXPECT_EQ(root->get_child_at_pos(Point(24, 24), Point(100, 100), nullptr), b);
	root->needed = Point(40, 30);
	root->set_minimum_size(Point(10, 50));
	// Per axis the larger of two sizes wins: needed plus margins on both sides (40 + 6 = 46, 30 +
	// 6 = 36) against the set minimum (10, 50).
	EXPECT_EQ(root->get_minimum_size(), Point(46, 50));
	ManualContainer detached;
	detached.needed = Point(40, 30);
	detached.set_minimum_size(Point(10, 50));
	// Outside a window neither the needed size nor a margin counts, which leaves the set minimum.
	EXPECT_EQ(detached.get_minimum_size(), Point(10, 50));
	EXPECT_EQ(detached.get_margin_offset(), Point(0, 0));
	EXPECT_EQ(detached.get_type(), String("Container"));
}

TEST_F(ContainerFixture, FocusSearchEdgesAndWrap) {
	// best goes in as the distance to beat and comes out as the distance found, so it is reset
	// before a fresh search.
	int best = 9999999;
	// A bottom edge at pos.y counts; pos.y + 1 does not.
	EXPECT_EQ(root->find_closest_focusable_to(Point(0, 20), UP, best), a);
	EXPECT_EQ(best, 0);
	best = 9999999;
	EXPECT_EQ(root->find_closest_focusable_to(Point(0, 19), UP, best), nullptr);
	// Equal distances: the first found (head to tail) stays.
	best = 9999999;
	EXPECT_EQ(root->find_closest_focusable_to(Point(6, 30), UP, best), c);
	best = 9999999;
	EXPECT_EQ(root->find_closest_focusable_to(Point(8, 0), DOWN, best), b);
	// Distances are squared. The result matches B's corner (5, 5), 3 across and 5 down from (8,
	// 0), although x = 8 lies within B's width. C's corner (8, 8) would give 64.
	EXPECT_EQ(best, 9 + 25);
	// Nothing is nearer than the limit passed in, so the search comes back empty.
	best = 1;
	EXPECT_EQ(root->find_closest_focusable_to(Point(8, 0), DOWN, best), nullptr);

	ManualContainer *only_root = memnew(ManualContainer);
	Window w2(&painter, nullptr, &skin);
	w2.set_root_frame(only_root);
	ManualContainer *inner = memnew(ManualContainer);
	only_root->add(inner, Rect(Point(0, 0), Point(50, 50)));
	ProbeWidget *f = memnew(ProbeWidget);
	f->set_focus_mode(FOCUS_ALL);
	inner->add(f, Rect(Point(1, 1), Point(5, 5)));
	EXPECT_EQ(only_root->next_in_focus(nullptr), f);
	// The search leaves inner, wraps at the root and comes back to the one focusable frame there
	// is.
	EXPECT_EQ(inner->next_in_focus(f), f);
	EXPECT_EQ(inner->prev_in_focus(f), f);
}

TEST_F(ContainerFixture, MinimumSizeChangesMarkTheWindow) {
	// The mark stays set until cleared, so it is cleared by hand to tie the next one to a single
	// call.
	WindowInspector::set_tree_size_changed(window, false);
	root->check_minimum_size();
	EXPECT_TRUE(WindowInspector::tree_size_changed(window));
	ManualContainer *inner = memnew(ManualContainer);
	root->add(inner, Rect(Point(0, 0), Point(10, 10)));
	EXPECT_TRUE(WindowInspector::tree_size_changed(window));
	WindowInspector::set_tree_size_changed(window, false);
	inner->needed = Point(500, 10);
	ProbeWidget *w = memnew(ProbeWidget);
	inner->add(w, Rect());
	// Adding w may have set the mark again. After this, the mark has to come from w's own check,
	// two levels below the root.
	WindowInspector::set_tree_size_changed(window, false);
	w->check_minimum_size();
	EXPECT_TRUE(WindowInspector::tree_size_changed(window));
	// A real relayout: a window too small for its root takes exactly the
	// root's minimum, in both directions.
	root->needed = Point(150, 20);
	window.check_size_updates();
	// The window was 100 by 100: the width grows to 150 and the height drops to 20.
	EXPECT_EQ(window.get_size(), Point(150, 20));
	EXPECT_EQ(root->get_size_cache(), Point(150, 20));
	// The relayout also clears the mark, so the next change can be noticed.
	EXPECT_FALSE(WindowInspector::tree_size_changed(window));
}

TEST_F(ContainerFixture, DestroyingDestroysChildrenFirst) {
	ManualContainer *inner = memnew(ManualContainer);
	root->add(inner, Rect());
	std::vector<std::string> order;
	OrderLog l1{}, l2{}, l3{};
	l1.log = l2.log = l3.log = &order;
	ProbeWidget *x = memnew(ProbeWidget);
	ProbeWidget *y = memnew(ProbeWidget);
	inner->add(x, Rect());
	inner->add(y, Rect());
	l1.name = "x";
	l2.name = "y";
	l3.name = "inner";
	x->deleted_signal.connect(&l1, &OrderLog::on_deleted);
	y->deleted_signal.connect(&l2, &OrderLog::on_deleted);
	inner->deleted_signal.connect(&l3, &OrderLog::on_deleted);
	// y holds the focus when it dies, so the window has to drop that pointer as well.
	y->set_focus_mode(FOCUS_CLICK);
	y->get_focus();
	memdelete(inner);
	// Children go from the head of the list, so y, added last, is first. The container's own
	// signal comes after theirs.
	EXPECT_EQ(order, (std::vector<std::string>{ "deleted y", "deleted x", "deleted inner" }));
	EXPECT_EQ(window.get_focused_child(), nullptr);
	EXPECT_FALSE(root->is_child(inner));
}

TEST_F(ContainerFixture, ClearHandsTheChildrenBack) {
	ManualContainer *inner = memnew(ManualContainer);
	root->add(inner, Rect());
	ProbeWidget *x = memnew(ProbeWidget);
	inner->add(x, Rect(Point(1, 1), Point(4, 4)));
	ManualContainer *kept = memnew(ManualContainer);
	ProbeWidget *deep = memnew(ProbeWidget);
	inner->add(kept, Rect());
	// deep sits two levels below inner, to show that the window link is cleared through the whole
	// subtree.
	kept->add(deep, Rect());
	deep->set_focus_mode(FOCUS_CLICK);
	deep->get_focus();
	ErrorCapture cap;
	inner->clear();
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_FALSE(inner->first_child().frame);
	for (Frame *f : { (Frame *)x, (Frame *)kept, (Frame *)deep }) {
		EXPECT_EQ(f->get_window(), nullptr);
	}
	EXPECT_EQ(x->get_parent(), nullptr);
	// Clearing lets go of direct children and leaves the subtrees under them intact.
	EXPECT_EQ(deep->get_parent(), kept);
	EXPECT_EQ(window.get_focused_child(), nullptr);
	// The frames outlive their old container and may be added again.
	memdelete(inner);
	EXPECT_NE(root->add(x, Rect()), nullptr);
	EXPECT_EQ(x->get_window(), &window);
	// Nothing has held kept since the clear, so it is freed by hand, and deep goes with it.
	memdelete(kept);
	EXPECT_EQ(cap.count(), 0u);
}

namespace {

// What the frame tree's own plumbing does, asked of a frame from outside.
struct Plumbing {
	const char *name;
	void (*call)(ContainerFixture &f, ManualContainer *other, Window *elsewhere);
	const char *refusal;
};

const Plumbing plumbing[] = {
	{ "a held frame's parent cleared", [](ContainerFixture &f, ManualContainer *, Window *) { f.a->set_parent(nullptr); },
			"Trying to take a frame from the container that holds it" },
	{ "a held frame given another parent", [](ContainerFixture &f, ManualContainer *other, Window *) { f.a->set_parent(other); },
			"Trying to take a frame from the container that holds it" },
	{ "the focused held frame's window cleared", [](ContainerFixture &f, ManualContainer *, Window *) { f.a->set_window(nullptr); },
			"Trying to take a frame in a tree out of its window" },
	{ "the root frame's window cleared", [](ContainerFixture &f, ManualContainer *, Window *) { f.root->set_window(nullptr); },
			"Trying to take a frame in a tree out of its window" },
	{ "a frame of a windowless container given a window",
			[](ContainerFixture &, ManualContainer *other, Window *elsewhere) {
				// Held by other from the next line on, and freed with it.
				ProbeWidget *w = memnew(ProbeWidget);
				other->add(w, Rect());
				w->set_window(elsewhere);
			},
			"Trying to take a frame in a tree out of its window" },
};

} // namespace

// A frame stays where its holder keeps it: its container frees it and is told
// of its end, and its window keeps pointers to it, so taking it out by these
// calls alone would leave them dangling.
TEST_F(ContainerFixture, PlumbingOnAHeldFrameIsRefused) {
	for (const Plumbing &p : plumbing) {
		SCOPED_TRACE(p.name);
		// gtest has already run SetUp for the first row.
		if (&p != plumbing) {
			SetUp(); // the last row took the tree down
		}
		// With a focused, the window holds a pointer of its own to it, which a refused call must
		// leave in place.
		a->get_focus();
		ManualContainer *other = memnew(ManualContainer);
		Window elsewhere(&painter, nullptr, &skin);
		ErrorCapture cap;
		p.call(*this, other, &elsewhere);
		EXPECT_EQ(gui_message(cap.last()), p.refusal);
		EXPECT_EQ(a->get_parent(), root);
		EXPECT_EQ(a->get_window(), &window);
		EXPECT_EQ(root->get_window(), &window);
		EXPECT_EQ(window.get_focused_child(), a);
		// Each goes once, and nothing points at what went.
		memdelete(a);
		EXPECT_FALSE(root->is_child(a));
		EXPECT_EQ(window.get_focused_child(), nullptr);
		memdelete(other);
		memdelete(root);
		EXPECT_EQ(window.get_root_frame(), nullptr);
	}
}

// A frame that no container holds may leave its window; the window forgets
// it then (its focus among the rest).
TEST_F(ContainerFixture, AFreeFrameLeavingItsWindowIsForgotten) {
	ProbeWidget *free_frame = memnew(ProbeWidget);
	// Linked to the window directly, with no parent, which is why it may also be unlinked again
	// below.
	free_frame->set_window(&window);
	free_frame->set_focus_mode(FOCUS_ALL);
	free_frame->get_focus();
	ASSERT_EQ(window.get_focused_child(), free_frame);
	free_frame->set_window(nullptr);
	EXPECT_EQ(window.get_focused_child(), nullptr);
	memdelete(free_frame);
}

// A frame a caller linked to one window, added to another window's tree,
// moves there: the window it left forgets it, and the one it is in is told
// of its end.
TEST_F(ContainerFixture, AFreeFrameAddedToAnotherWindowsTreeMovesThere) {
	Window elsewhere(&painter, nullptr, &skin);
	ProbeWidget *moved = memnew(ProbeWidget);
	moved->set_focus_mode(FOCUS_ALL);
	moved->set_window(&elsewhere);
	moved->get_focus();
	ASSERT_EQ(elsewhere.get_focused_child(), moved);
	// Adding replaces the old window link. Had elsewhere kept its focus pointer, that pointer
	// would dangle once moved is deleted.
	root->add(moved, Rect(Point(50, 50), Point(20, 20)));
	EXPECT_EQ(moved->get_window(), &window);
	EXPECT_EQ(elsewhere.get_focused_child(), nullptr);
	moved->get_focus();
	ASSERT_EQ(window.get_focused_child(), moved);
	memdelete(moved);
	EXPECT_EQ(window.get_focused_child(), nullptr);
}

// A window frees its root frame: no container adopts it besides.
TEST_F(ContainerFixture, AWindowsRootFrameIsNobodysChild) {
	// On the heap so that it can be deleted within the test, taking other_root along while the
	// root is still alive.
	Window *elsewhere = memnew(Window(&painter, nullptr, &skin));
	ManualContainer *other_root = memnew(ManualContainer);
	elsewhere->set_root_frame(other_root);
	ErrorCapture cap;
	root->add(other_root, Rect(Point(0, 0), Point(20, 20)));
	EXPECT_EQ(gui_message(cap.last()), "Trying to add a window's root frame");
	EXPECT_FALSE(root->is_child(other_root));
	EXPECT_EQ(other_root->get_window(), elsewhere);
	memdelete(elsewhere);
}
