// A script may nest frames as deep as it likes. Drawing, layout and input
// descend the tree a call a level, so the toolkit holds a tree to
// MAX_NESTING levels and refuses, with a report, what would pass it; a
// nest goes without a call a level; and each container's minimum size is
// computed once a layout, not once for every level above it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/base/nesting.h"
#include "gui/containers/box_container.h"
#include "os/memory.h"
#include "support/error_capture.h"
#include "support/gui_reports.h"
#include "support/gui_test_frames.h"

using namespace GUI;

namespace {

const std::string REFUSED = "Trying to nest frames deeper than " + std::to_string(MAX_NESTING) + " levels";

struct Deletions : SignalTarget {
	int count = 0;
	void deleted() { count++; }
};

struct NestingTest : GuiWindowTest {
	// A column of p_levels boxes, each the only child of the one above:
	// the top one at level 1, the last one at level p_levels.
	static std::vector<VBoxContainer *> column(int p_levels) {
		std::vector<VBoxContainer *> boxes;
		for (int i = 0; i < p_levels; i++) {
			VBoxContainer *b = memnew(VBoxContainer);
			if (!boxes.empty()) {
				boxes.back()->add_frame(b);
			}
			boxes.push_back(b);
		}
		return boxes;
	}
};

TEST_F(NestingTest, ANestReachesTheBoundAndNoFurther) {
	ErrorCapture cap;
	std::vector<VBoxContainer *> boxes = column(MAX_NESTING);
	window.set_root_frame(boxes[0]);
	EXPECT_EQ(boxes.back()->parent_link(), boxes[MAX_NESTING - 2]);
	EXPECT_TRUE(gui_messages(cap).empty());

	struct Case {
		const char *name;
		int below_level; // the level of the box it goes below
		int height; // levels of the loose subtree it hangs there
		bool taken;
	};
	const Case cases[] = {
		{ "a leaf below the deepest box", MAX_NESTING, 1, false },
		{ "a leaf at the bound", MAX_NESTING - 1, 1, true },
		{ "two levels reaching the bound", MAX_NESTING - 2, 2, true },
		{ "two levels passing it", MAX_NESTING - 1, 2, false },
		{ "a whole nest below the top", 1, MAX_NESTING, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		cap.clear();
		std::vector<VBoxContainer *> loose = column(c.height);
		VBoxContainer *parent = boxes[c.below_level - 1];
		parent->add_frame(loose[0]);
		EXPECT_EQ(parent->is_child(loose[0]), c.taken);
		EXPECT_EQ(gui_messages(cap), c.taken ? std::vector<std::string>() : std::vector<std::string>{ REFUSED });
		if (c.taken) {
			EXPECT_TRUE(parent->detach_frame(loose[0]));
		}
		memdelete(loose[0]);
	}

	// A loose frame's parent link is climbed too (positions, size requests).
	cap.clear();
	ProbeWidget *loose = memnew(ProbeWidget("loose"));
	loose->set_parent(boxes.back());
	EXPECT_EQ(loose->get_parent(), nullptr);
	EXPECT_EQ(gui_messages(cap), std::vector<std::string>{ REFUSED });
	loose->set_parent(boxes[MAX_NESTING - 2]);
	EXPECT_EQ(loose->get_parent(), boxes[MAX_NESTING - 2]);
	loose->set_parent(nullptr);
	memdelete(loose);
}

// Every level's minimum size sums the one below it: asked from the top, each
// container computes its own once, and a change at the bottom computes
// again only the containers above it.
TEST_F(NestingTest, ADeepNestComputesEachMinimumSizeOnceALayout) {
	ErrorCapture cap;
	const int levels = MAX_NESTING - 1;
	std::vector<VBoxContainer *> boxes = column(levels);
	ProbeWidget *leaf = memnew(ProbeWidget("leaf"));
	leaf->content = Point(7, 5);
	boxes.back()->add_frame(leaf);
	window.set_root_frame(boxes[0]);
	window.show();

	unsigned before = Container::get_minimum_computations();
	window.set_tree_size_changed();
	window.check_size_updates();
	const unsigned layout = Container::get_minimum_computations() - before;
	// Once when the window asks, once more after it took the new size.
	EXPECT_GE(layout, (unsigned)levels);
	EXPECT_LE(layout, 2u * levels);

	auto expected = [&](Point p_leaf) {
		Point m = p_leaf;
		for (int i = levels - 1; i >= 0; i--) {
			m += painter.get_stylebox_min_size(boxes[i]->container_stylebox(), false);
		}
		return m;
	};
	EXPECT_EQ(boxes[0]->get_minimum_size(), expected(Point(7, 5)));
	EXPECT_EQ(window.get_size(), expected(Point(7, 5)));

	before = Container::get_minimum_computations();
	for (int i = 0; i < 3; i++) {
		paint_window(window, painter, Rect(Point(), window.get_size()));
		boxes[0]->resize_tree(window.get_size());
		EXPECT_EQ(boxes[0]->get_minimum_size(), expected(Point(7, 5)));
	}
	EXPECT_EQ(Container::get_minimum_computations() - before, 0u) << "nothing changed";
	EXPECT_EQ(leaf->drawn.size(), 3u);
	// Drawn at its place: the painter held a local rect for every level.
	EXPECT_EQ(leaf->drawn.back().size, Point(7, 5));
	EXPECT_EQ(gui_messages(cap), std::vector<std::string>());

	// The leaf grows: its request climbs the column, each level computed
	// once on the way.
	before = Container::get_minimum_computations();
	leaf->content = Point(50, 40);
	leaf->check_minimum_size();
	EXPECT_EQ(boxes[0]->get_minimum_size(), expected(Point(50, 40)));
	EXPECT_EQ(Container::get_minimum_computations() - before, (unsigned)levels);

	// A change the leaf does not report is seen at the window's next layout.
	leaf->content = Point(60, 70);
	window.set_tree_size_changed();
	window.check_size_updates();
	EXPECT_EQ(window.get_size(), expected(Point(60, 70)));
	EXPECT_EQ(leaf->resized.back(), Point(60, 70));
}

// A nest goes frame by frame, whatever its depth: every frame, deep and
// wide, is destroyed once.
TEST_F(NestingTest, ANestIsDestroyedFrameByFrame) {
	for (bool in_window : { false, true }) {
		SCOPED_TRACE(in_window ? "a window's root" : "loose");
		std::vector<VBoxContainer *> boxes = column(MAX_NESTING - 1);
		Deletions deletions;
		for (VBoxContainer *b : boxes) {
			b->deleted_signal.connect(&deletions, &Deletions::deleted);
			// Siblings at every level: the list is wide as well as deep.
			for (int i = 0; i < 3; i++) {
				ProbeWidget *p = memnew(ProbeWidget);
				p->deleted_signal.connect(&deletions, &Deletions::deleted);
				b->add_frame(p);
			}
		}
		if (in_window) {
			Window *w = memnew(Window(&painter, nullptr, &skin));
			w->set_root_frame(boxes[0]);
			w->set_size(Point(100, 100));
			paint_window(*w, painter, Rect(Point(), Point(100, 100)));
			memdelete(w);
		} else {
			memdelete(boxes[0]);
		}
		EXPECT_EQ(deletions.count, 4 * (MAX_NESTING - 1));
	}
}

} // namespace
