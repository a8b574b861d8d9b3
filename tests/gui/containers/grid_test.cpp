/*
 * Checks how a grid turns its children's minimum sizes into column widths, row heights and cell
 * positions, including spare width, hidden children and a cache that cannot be allocated. The
 * fixture makes the grid the root of a window, adds probes, and reads their cells back through
 * slot. Layout runs through the window's check_size_updates or directly through resize_tree, and
 * positions are meaningful after one of them. One test swaps the program's memory pool for one
 * that can refuse allocations.
 */
#include <gtest/gtest.h>

#include "gui/base/skin.h"
#include "gui/containers/grid_container.h"
#include "os/memory_pool_static.h"
#include "support/engine_env.h"
#include "support/error_capture.h"
#include "support/gui_test_frames.h"
#include "support/test_painter.h"

using namespace GUI;

namespace {

struct GridFixture : GuiWindowTest {
	GridContainer *grid = nullptr;

	// Must run before add and slot, which use grid unchecked. The window owns the grid from here
	// on.
	void make(int p_columns, Point p_size) {
		grid = memnew(GridContainer(p_columns));
		window.set_size(p_size);
		window.set_root_frame(grid);
	}
	// p_h and p_v ask the child's column and row to expand; without them, cells keep their
	// minimum.
	ProbeWidget *add(Point p_min, bool p_h = false, bool p_v = false) {
		ProbeWidget *w = memnew(ProbeWidget);
		w->set_minimum_size(p_min);
		grid->add_frame(w, p_h, p_v);
		return w;
	}
	// The rect the child occupies as the grid reports it, which can be smaller than its cell when
	// the child does not fill.
	Rect slot(Frame *p_child) { return Rect(grid->get_child_pos(p_child), grid->get_child_size(p_child)); }
};

// Forwards to the program's pool, refusing every allocation while failing.
struct FailingPool : MemoryPoolStatic {
	// Null until install, so install has to come before any allocation, and before the destructor,
	// which writes this pointer back as the singleton.
	MemoryPoolStatic *previous;
	bool failing = false;

	FailingPool() :
			previous(nullptr) {}
	void install(MemoryPoolStatic *p_previous) {
		previous = p_previous;
		MemoryPoolStatic::singleton = this;
	}
	~FailingPool() override { MemoryPoolStatic::singleton = previous; }
	void set_debug_level(int) override {}
	// Refusal is limited to new blocks: realloc and free still go through, so memory handed out
	// earlier can be released while failing.
	void *alloc(size_t p_bytes, const char *p_description) override { return failing ? nullptr : previous->alloc(p_bytes, p_description); }
	void *realloc(void *p_ptr, size_t p_bytes) override { return previous->realloc(p_ptr, p_bytes); }
	void free(void *p_ptr) override { previous->free(p_ptr); }
	size_t get_total_mem_used() override { return 0; }
	int get_alloc_count() override { return 0; }
	void *get_alloc_ptr(int) override { return nullptr; }
	const char *get_alloc_description(int) override { return ""; }
	size_t get_alloc_size(int) override { return 0; }
	void debug_print_all_memory() override {}
};

} // namespace

TEST_F(GridFixture, FailedCacheAllocationLaysNothingOut) {
	// Read before install: afterwards the singleton is the failing pool, and it would forward to
	// itself without end.
	MemoryPoolStatic *program_pool = MemoryPoolStatic::singleton;
	FailingPool pool;
	pool.install(program_pool);
	make(1, Point(20, 40));
	ProbeWidget *a = add(Point(5, 5));
	ProbeWidget *b = add(Point(5, 5));
	window.check_size_updates();
	Rect before = slot(b);
	// The first row takes 5 plus a separation of 2, so the second starts at 7.
	EXPECT_EQ(before, Rect(Point(0, 7), Point(5, 5)));
	ErrorCapture cap;
	pool.failing = true;
	a->hide(); // one row fewer: the row cache must be made again
	grid->resize_tree(Point(20, 40));
	EXPECT_GT(cap.count(), 0u);
	EXPECT_EQ(grid->get_minimum_size_internal(), Point(0, 0));
	b->hide();
	b->show();
	// Without a new cache nothing is placed, so b keeps its old cell even though a no longer takes
	// up a row.
	EXPECT_EQ(slot(b), before);
	pool.failing = false;
	grid->resize_tree(Point(20, 40));
	// With memory back, b is alone and moves up into the first row.
	EXPECT_EQ(slot(b).pos, Point(0, 0));
}

// A column count past the bound is cut to it with a report: the column
// cache made up front stays bounded. The children still sit in one row.
TEST_F(GridFixture, ColumnsPastTheBoundAreCutToIt) {
	ErrorCapture cap;
	make(100000000, Point(200, 40));
	EXPECT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' p_columns > MAX_COLUMNS ' failed.");
	add(Point(5, 5));
	ProbeWidget *b = add(Point(5, 5));
	window.check_size_updates();
	// y = 0 for the second child means the cut count still allows at least two columns.
	EXPECT_EQ(slot(b).pos.y, 0);
	EXPECT_EQ(cap.count(), 1u);
}

TEST_F(GridFixture, ColumnsRowsAndSeparations) {
	// The width fits exactly: columns of 30 and 40 with 2 between them. The height of 10 is too
	// small, so the window has to grow.
	make(2, Point(72, 10));
	ProbeWidget *w[5];
	const Point mins[5] = { Point(30, 5), Point(40, 6), Point(10, 3), Point(20, 4), Point(25, 8) };
	for (int i = 0; i < 5; i++) {
		w[i] = add(mins[i]);
	}
	window.check_size_updates();
	// Rows: 6 + 2, 4 + 2 and 8 (the last row takes no separation).
	EXPECT_EQ(grid->get_minimum_size(), Point(72, 22));
	EXPECT_EQ(window.get_size(), Point(72, 22));
	EXPECT_EQ(slot(w[0]), Rect(Point(0, 0), Point(30, 6)));
	EXPECT_EQ(slot(w[1]), Rect(Point(32, 0), Point(40, 6)));
	EXPECT_EQ(slot(w[2]), Rect(Point(0, 8), Point(30, 4)));
	// The third row starts at 8 + 6 = 14. The child needs 25 but fills its column's 30.
	EXPECT_EQ(slot(w[4]), Rect(Point(0, 14), Point(30, 8)));
	EXPECT_EQ(w[4]->get_size_cache(), Point(30, 8));

	// Hiding the first child moves every later one a cell back.
	w[0]->hide();
	window.check_size_updates();
	EXPECT_EQ(slot(w[1]).pos, Point(0, 0));
	// The cells are now w[1], w[2] over w[3], w[4], so the first column is max(40, 20) = 40 wide
	// and the second starts at 42.
	EXPECT_EQ(slot(w[2]).pos.x, 42);
}

TEST_F(GridFixture, ExpandingColumnsShareWhatIsLeft) {
	make(2, Point(100, 10));
	ProbeWidget *a = add(Point(30, 10), true);
	ProbeWidget *b = add(Point(40, 10));
	window.check_size_updates();
	// The minimum is 30 + 2 + 40 = 72, and the column that expands gets the other 28: 30 + 28 =
	// 58.
	EXPECT_EQ(slot(a), Rect(Point(0, 0), Point(58, 10)));
	EXPECT_EQ(slot(b), Rect(Point(60, 0), Point(40, 10)));

	GridContainer *both = memnew(GridContainer(2));
	ProbeWidget *c = memnew(ProbeWidget);
	ProbeWidget *d = memnew(ProbeWidget);
	c->set_minimum_size(Point(30, 10));
	d->set_minimum_size(Point(40, 10));
	both->add_frame(c, true, false);
	both->add_frame(d, true, false);
	Window w2(&painter, nullptr, &skin);
	w2.set_size(Point(101, 10));
	w2.set_root_frame(both);
	w2.check_size_updates();
	// 29 left: 14 each, one pixel stays empty at the right.
	EXPECT_EQ(Rect(both->get_child_pos(c), both->get_child_size(c)), Rect(Point(0, 0), Point(44, 10)));
	// The second column starts at 44 + 2 = 46 and is 40 + 14 = 54 wide, ending at 100 of 101.
	EXPECT_EQ(Rect(both->get_child_pos(d), both->get_child_size(d)), Rect(Point(46, 0), Point(54, 10)));
}

TEST_F(GridFixture, NonFillingChildIsCentredInItsCell) {
	make(1, Point(30, 10));
	ProbeWidget *w = add(Point(10, 10), true); // its column expands
	w->set_fill_horizontal(false);
	grid->resize_tree(Point(30, 10));
	// Centred in a cell of 30: (30 - 10) / 2 = 10. The size cache below still holds the full cell.
	EXPECT_EQ(slot(w), Rect(Point(10, 0), Point(10, 10)));
	EXPECT_EQ(w->get_size_cache(), Point(30, 10));
}

TEST_F(GridFixture, EdgeCases) {
	// A column count of 0 is treated as 1, which is why b lands below a.
	make(0, Point(10, 10));
	ProbeWidget *a = add(Point(5, 5));
	ProbeWidget *b = add(Point(5, 5));
	window.check_size_updates();
	// One column; it does not expand, so its cells keep the minimum width.
	EXPECT_EQ(slot(a), Rect(Point(0, 0), Point(5, 5)));
	EXPECT_EQ(slot(b), Rect(Point(0, 7), Point(5, 5)));
	a->hide();
	b->hide();
	EXPECT_EQ(grid->get_minimum_size(), Point(0, 0));
	// Emptied so that an entry found later can come from nothing but the resize below, which must
	// pass over hidden children.
	a->resized.clear();
	grid->resize_tree(Point(40, 40));
	EXPECT_TRUE(a->resized.empty());

	// In no window and with no children: both calls have to cope with there being no cells.
	GridContainer empty(3);
	EXPECT_EQ(empty.get_minimum_size_internal(), Point(0, 0));
	empty.resize_internal(Point(10, 10));
	EXPECT_EQ(GridContainer::VCACHE_RESIZE_EVERY, 4);
}
