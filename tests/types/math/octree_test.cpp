#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <map>
#include <set>
#include <vector>

#include "support/error_capture.h"
#include "support/test_time.h"
#include "types/math/geometry_test_util.h"
#include "types/container_test_support.h"
#include "types/math/octree.h"

using geo_test::vec_near;

namespace {

struct Body {
	int id = 0;
};

typedef Octree<Body> BodyTree;
typedef BodyTree::Element BodyElement;
typedef BodyTree::Octant Octant;

// Opens the tree's cells to the tests.
class ProbeTree : public BodyTree {
public:
	Octant *get_root() const { return root; }

	static int count_octants(const Octant *p_o) {
		if (!p_o) {
			return 0;
		}
		int n = 1;
		for (int i = 0; i < 8; i++) {
			n += count_octants(p_o->children[i]);
		}
		return n;
	}
	int octant_count() const { return count_octants(root); }

	// Every invariant of the structure: children are the right halves of
	// their parent and point back to it, and every element is listed in
	// exactly the cells its owner records name.
	void check_structure(const Octant *p_o) const {
		if (!p_o) {
			return;
		}
		for (const BodyTree::CellLink *I = p_o->elements.begin(); I; I = I->next()) {
			const BodyElement *e = I->get();
			int found = 0;
			for (const BodyTree::OwnerLink *O = e->octant_owners.begin(); O; O = O->next()) {
				if (O->get().octant == p_o && O->get().E == I) {
					found++;
				}
			}
			EXPECT_EQ(found, 1);
			EXPECT_TRUE(p_o->aabb.intersects(e->aabb));
		}
		for (int i = 0; i < 8; i++) {
			const Octant *c = p_o->children[i];
			if (!c) {
				continue;
			}
			EXPECT_EQ(c->parent, p_o);
			EXPECT_EQ(c->aabb.size.x, p_o->aabb.size.x * 0.5f);
			EXPECT_EQ(c->aabb.pos.x, p_o->aabb.pos.x + ((i & 1) ? c->aabb.size.x : 0));
			EXPECT_EQ(c->aabb.pos.y, p_o->aabb.pos.y + ((i & 2) ? c->aabb.size.y : 0));
			EXPECT_EQ(c->aabb.pos.z, p_o->aabb.pos.z + ((i & 4) ? c->aabb.size.z : 0));
			// Cells without elements or children do not survive.
			EXPECT_TRUE(!c->elements.empty() || c->has_children());
			check_structure(c);
		}
	}
	void check_structure() const {
		if (root) {
			EXPECT_EQ(root->parent, nullptr);
			check_structure(root);
		}
	}

	// The plain walk from the root, every cell on the way tested: the
	// root's elements, then depth-first through the children in index
	// order, each element once.
	void reference_cull(const Octant *p_o, const Rect3 &p_box, std::vector<Body *> &r_found, std::set<const Body *> &r_seen, bool p_is_root) const {
		if (!p_is_root && !p_o->aabb.intersects(p_box)) {
			return;
		}
		for (const BodyTree::CellLink *I = p_o->elements.begin(); I; I = I->next()) {
			BodyElement *e = I->get();
			if (r_seen.insert(e).second && p_box.intersects(e->aabb)) {
				r_found.push_back(e);
			}
		}
		for (int i = 0; i < 8; i++) {
			if (p_o->children[i]) {
				reference_cull(p_o->children[i], p_box, r_found, r_seen, false);
			}
		}
	}
	std::vector<Body *> reference_cull(const Rect3 &p_box) const {
		std::vector<Body *> found;
		std::set<const Body *> seen;
		if (root) {
			reference_cull(root, p_box, found, seen, true);
		}
		return found;
	}

	// The cells a descent from the root files the element in: it stops in
	// a cell where its longest side exceeds half the edge, and otherwise
	// goes into every child it touches.
	void reference_cells(const Octant *p_o, const Rect3 &p_box, std::set<const Octant *> &r_cells, bool &r_missing) const {
		if (p_box.get_longest_axis_size() > p_o->aabb.get_longest_axis_size() * split_ratio) {
			r_cells.insert(p_o);
			return;
		}
		Vector3 half = p_o->aabb.size * 0.5f;
		for (int i = 0; i < 8; i++) {
			Vector3 pos(p_o->aabb.pos.x + ((i & 1) ? half.x : 0), p_o->aabb.pos.y + ((i & 2) ? half.y : 0), p_o->aabb.pos.z + ((i & 4) ? half.z : 0));
			if (!Rect3(pos, half).intersects(p_box)) {
				continue;
			}
			if (!p_o->children[i]) {
				r_missing = true;
				continue;
			}
			reference_cells(p_o->children[i], p_box, r_cells, r_missing);
		}
	}
	// Whether the element is in exactly the cells a descent from the root
	// would put it in.
	bool filed_as_from_root(const BodyElement *p_e) const {
		std::set<const Octant *> want, have;
		bool missing = false;
		reference_cells(root, p_e->aabb, want, missing);
		for (const BodyTree::OwnerLink *O = p_e->octant_owners.begin(); O; O = O->next()) {
			have.insert(O->get().octant);
		}
		return !missing && want == have;
	}
};

BodyElement *make_element(int p_id, const Rect3 &p_aabb) {
	BodyElement *e = memnew(BodyElement);
	e->id = p_id;
	e->aabb = p_aabb;
	return e;
}

Rect3 box(float x, float y, float z, float s) {
	return Rect3(Vector3(x, y, z), Vector3(s, s, s));
}

::testing::AssertionResult cube_is(const Octant *p_o, const Vector3 &p_pos, float p_edge) {
	if (!p_o) {
		return ::testing::AssertionFailure() << "no octant";
	}
	if (!(p_o->aabb.pos == p_pos) || !(p_o->aabb.size == Vector3(p_edge, p_edge, p_edge))) {
		return ::testing::AssertionFailure() << "octant is " << geo_test::str(p_o->aabb);
	}
	return ::testing::AssertionSuccess();
}

} // namespace

TEST(Octree, FirstSmallElementFillsTheGrandchildren) {
	ProbeTree tree;
	BodyElement *e = make_element(1, box(0.1f, 0.1f, 0.1f, 0.2f));
	tree.add_element(e);

	Octant *root = tree.get_root();
	ASSERT_TRUE(cube_is(root, Vector3(0, 0, 0), 1));
	EXPECT_TRUE(root->elements.empty());
	ASSERT_TRUE(cube_is(root->children[0], Vector3(0, 0, 0), 0.5f));
	for (int i = 1; i < 8; i++) {
		EXPECT_EQ(root->children[i], nullptr) << i;
	}
	Octant *c0 = root->children[0];
	for (int i = 0; i < 8; i++) {
		Octant *g = c0->children[i];
		ASSERT_TRUE(cube_is(g, Vector3((i & 1) ? 0.25f : 0, (i & 2) ? 0.25f : 0, (i & 4) ? 0.25f : 0), 0.25f)) << i;
		ASSERT_EQ(g->elements.size(), 1);
		EXPECT_EQ(g->elements.begin()->get(), e);
	}
	EXPECT_EQ(e->octant_owners.size(), 8);
	EXPECT_EQ(tree.octant_count(), 10);
	tree.check_structure();

	Body *results[4];
	ASSERT_EQ(tree.cull_AABB(box(0, 0, 0, 1), results, 4), 1);
	EXPECT_EQ(results[0], e);
	EXPECT_EQ(results[0]->id, 1);
	tree.erase(e);
}

TEST(Octree, RootGrowsAroundTheFirstElement) {
	ProbeTree tree;
	BodyElement *e = make_element(1, box(-3, 0, 0, 1));
	tree.add_element(e);
	EXPECT_TRUE(cube_is(tree.get_root(), Vector3(-5, -5, -5), 8));
	Body *r[2];
	EXPECT_EQ(tree.cull_AABB(box(-2.5f, 0.5f, 0.5f, 0.1f), r, 2), 1);
	tree.check_structure();
	tree.erase(e);
}

TEST(Octree, ExistingRootDoublesOutward) {
	ProbeTree tree;
	BodyElement *a = make_element(1, box(0.1f, 0.1f, 0.1f, 0.2f));
	tree.add_element(a);
	Octant *first_root = tree.get_root();
	ASSERT_TRUE(cube_is(first_root, Vector3(0, 0, 0), 1));

	BodyElement *b = make_element(2, box(5, 0, 0, 1));
	tree.add_element(b);
	Octant *r16 = tree.get_root();
	ASSERT_TRUE(cube_is(r16, Vector3(-5, -5, -5), 16));
	// The old roots became child 0, 7, 0, 7 going down from the new root.
	Octant *r8 = r16->children[0];
	ASSERT_TRUE(cube_is(r8, Vector3(-5, -5, -5), 8));
	Octant *r4 = r8->children[7];
	ASSERT_TRUE(cube_is(r4, Vector3(-1, -1, -1), 4));
	Octant *r2 = r4->children[0];
	ASSERT_TRUE(cube_is(r2, Vector3(-1, -1, -1), 2));
	EXPECT_EQ(r2->children[7], first_root);
	EXPECT_EQ(first_root->parent, r2);
	tree.check_structure();

	Body *r[4];
	EXPECT_EQ(tree.cull_AABB(box(5.5f, 0.5f, 0.5f, 0.1f), r, 4), 1);
	EXPECT_EQ(r[0], b);
	EXPECT_EQ(tree.cull_AABB(box(-10, -10, -10, 30), r, 4), 2);
	tree.erase(a);
	tree.erase(b);
	EXPECT_EQ(tree.get_root(), nullptr);
}

TEST(Octree, EmptyBoxesStayOutside) {
	ProbeTree tree;
	BodyElement *flat = make_element(1, Rect3(Vector3(1, 1, 1), Vector3(1, 0, 1)));
	tree.add_element(flat);
	EXPECT_EQ(tree.get_root(), nullptr);
	Body *r[2];
	EXPECT_EQ(tree.cull_AABB(box(-100, -100, -100, 200), r, 2), 0);

	// With a tree in place it is still never returned.
	BodyElement *real = make_element(2, box(1, 1, 1, 1));
	tree.add_element(real);
	EXPECT_EQ(tree.cull_AABB(box(-100, -100, -100, 200), r, 2), 1);
	EXPECT_EQ(r[0], real);
	tree.erase(flat); // outside the tree: destroyed without touching cells
	EXPECT_NE(tree.get_root(), nullptr);
	tree.erase(real);
	EXPECT_EQ(tree.get_root(), nullptr);
}

TEST(Octree, MoveFarAwayLeavesNoEmptyCells) {
	TestTime clock;
	ProbeTree tree;
	BodyElement *e = make_element(1, box(0.1f, 0.1f, 0.1f, 0.2f));
	tree.add_element(e);
	tree.move(e, box(5, 0, 0, 1));

	Octant *root = tree.get_root();
	ASSERT_TRUE(cube_is(root, Vector3(-5, -5, -5), 16));
	// Everything of the old place is gone, up to the grown root.
	EXPECT_EQ(root->children[0], nullptr);
	tree.check_structure();
	Body *r[2];
	EXPECT_EQ(tree.cull_AABB(box(0, 0, 0, 1), r, 2), 0);
	EXPECT_EQ(tree.cull_AABB(box(5.2f, 0.2f, 0.2f, 0.1f), r, 2), 1);
	EXPECT_TRUE(e->aabb == box(5, 0, 0, 1));

	// Back again: the root never shrinks.
	tree.move(e, box(0.1f, 0.1f, 0.1f, 0.2f));
	EXPECT_TRUE(cube_is(tree.get_root(), Vector3(-5, -5, -5), 16));
	tree.check_structure();
	EXPECT_EQ(tree.cull_AABB(box(5.2f, 0.2f, 0.2f, 0.1f), r, 2), 0);
	EXPECT_EQ(tree.cull_AABB(box(0, 0, 0, 1), r, 2), 1);

	// A small move inside the same cells keeps the cells.
	int before = tree.octant_count();
	tree.move(e, box(0.11f, 0.1f, 0.1f, 0.2f));
	EXPECT_EQ(tree.octant_count(), before);
	tree.check_structure();
	tree.erase(e);
	EXPECT_EQ(tree.get_root(), nullptr);
}

TEST(Octree, LastElementGoneMeansNoRoot) {
	TestTime clock;
	ProbeTree tree;
	BodyElement *e = make_element(1, box(-3, 0, 0, 1));
	tree.add_element(e);
	ASSERT_NE(tree.get_root(), nullptr);
	// Moving to a box without area takes it out of the tree.
	tree.move(e, Rect3(Vector3(2, 2, 2), Vector3()));
	EXPECT_EQ(tree.get_root(), nullptr);
	Body *r[2];
	EXPECT_EQ(tree.cull_AABB(box(-100, -100, -100, 200), r, 2), 0);
	EXPECT_EQ(e->octant_owners.size(), 0);

	// The next insertion starts again from the unit cube at the origin.
	tree.move(e, box(0.5f, 0.5f, 0.5f, 0.25f));
	EXPECT_TRUE(cube_is(tree.get_root(), Vector3(0, 0, 0), 1));
	tree.erase(e);
	EXPECT_EQ(tree.get_root(), nullptr);
	EXPECT_EQ(tree.cull_AABB(box(-100, -100, -100, 200), r, 2), 0);
}

TEST(Octree, MoveIsTimed) {
	TestTime clock;
	ProbeTree tree;
	BodyElement *e = make_element(1, box(1, 1, 1, 1));
	tree.add_element(e);
	ErrorCapture cap;
	tree.move(e, box(2, 2, 2, 1));
	EXPECT_EQ(cap.count(), 0u);
	ASSERT_TRUE(PerformanceMetrics::section_perf[PerformanceMetrics::SECTION_PROCESS].has("octree_move"));
	const PerformanceMetrics::Area *a = PerformanceMetrics::section_perf[PerformanceMetrics::SECTION_PROCESS].getptr("octree_move");
	EXPECT_EQ(a->from, 0u); // closed again
	int count = a->count;
	EXPECT_GE(count, 1);
	tree.move(e, box(3, 2, 2, 1));
	EXPECT_EQ(a->count, count + 1);
	tree.erase(e);
}

TEST(Octree, MoveAcrossManyCellsUsesTheOverflowList) {
	TestTime clock;
	ProbeTree tree;
	// A cube lying exactly on cell boundaries touches three cells per axis:
	// it lands in 27 cells of edge 0.25, more than move() keeps on the stack.
	BodyElement *cube = make_element(1, box(0.25f, 0.25f, 0.25f, 0.25f));
	tree.add_element(cube);
	ASSERT_EQ(cube->octant_owners.size(), 27);
	// A second element keeps some of those cells alive (it has children
	// in one of them).
	BodyElement *keeper = make_element(2, box(0.3f, 0.3f, 0.3f, 0.1f));
	tree.add_element(keeper);
	int with_both = tree.octant_count();

	tree.move(cube, box(0.8f, 0.8f, 0.8f, 0.1f));
	tree.check_structure();
	EXPECT_LT(tree.octant_count(), with_both);
	Body *r[4];
	EXPECT_EQ(tree.cull_AABB(box(0.26f, 0.26f, 0.26f, 0.01f), r, 4), 0);
	ASSERT_EQ(tree.cull_AABB(box(0.31f, 0.31f, 0.31f, 0.01f), r, 4), 1);
	EXPECT_EQ(r[0], keeper);
	ASSERT_EQ(tree.cull_AABB(box(0.85f, 0.85f, 0.85f, 0.01f), r, 4), 1);
	EXPECT_EQ(r[0], cube);

	// And back onto the boundaries, then away once more, now with only
	// the keeper's cells to survive.
	tree.move(cube, box(0.25f, 0.25f, 0.25f, 0.25f));
	EXPECT_EQ(cube->octant_owners.size(), 27);
	tree.move(cube, box(0.8f, 0.8f, 0.8f, 0.1f));
	tree.check_structure();
	tree.erase(keeper);
	tree.check_structure();
	tree.erase(cube);
	EXPECT_EQ(tree.get_root(), nullptr);
}

TEST(Octree, QueryLimitsAndOrder) {
	ProbeTree tree;
	// A big element lives in the root; small ones in children.
	BodyElement *big = make_element(1, box(0, 0, 0, 0.9f));
	BodyElement *small_a = make_element(2, box(0.1f, 0.1f, 0.1f, 0.05f));
	BodyElement *small_b = make_element(3, box(0.6f, 0.6f, 0.6f, 0.05f));
	tree.add_element(small_b);
	tree.add_element(small_a);
	tree.add_element(big);
	ASSERT_EQ(tree.get_root()->elements.size(), 1);

	Body *r[4] = { nullptr, nullptr, nullptr, nullptr };
	// Discovery order: the root's elements, then the children depth-first.
	ASSERT_EQ(tree.cull_AABB(box(0, 0, 0, 1), r, 4), 3);
	EXPECT_EQ(r[0], big);
	EXPECT_EQ(r[1], small_a);
	EXPECT_EQ(r[2], small_b);

	// A full array stops the query.
	r[1] = nullptr;
	EXPECT_EQ(tree.cull_AABB(box(0, 0, 0, 1), r, 1), 1);
	EXPECT_EQ(r[0], big);
	EXPECT_EQ(r[1], nullptr);
	EXPECT_EQ(tree.cull_AABB(box(0, 0, 0, 1), r, 2), 2);

	// max 0: nothing is written and no stamp changes.
	int stamps[3] = { big->last_pass, small_a->last_pass, small_b->last_pass };
	EXPECT_EQ(tree.cull_AABB(box(0, 0, 0, 1), r, 0), 0);
	EXPECT_EQ(tree.cull_segment(Vector3(-1, 0.12f, 0.12f), Vector3(2, 0.12f, 0.12f), r, 0), 0);
	ConvexGroup all;
	EXPECT_EQ(tree.cull_convex(all, r, 0), 0);
	EXPECT_EQ(big->last_pass, stamps[0]);
	EXPECT_EQ(small_a->last_pass, stamps[1]);
	EXPECT_EQ(small_b->last_pass, stamps[2]);

	// A group without planes takes everything.
	EXPECT_EQ(tree.cull_convex(all, r, 4), 3);

	// A segment through the small element and the big one.
	EXPECT_EQ(tree.cull_segment(Vector3(-1, 0.12f, 0.12f), Vector3(2, 0.12f, 0.12f), r, 4), 2);
	EXPECT_EQ(tree.cull_segment(Vector3(-1, 0.95f, 0.95f), Vector3(2, 0.95f, 0.95f), r, 4), 0);

	tree.erase(big);
	tree.erase(small_a);
	tree.erase(small_b);
}

TEST(Octree, NonFiniteBoxesAreRefused) {
	TestTime clock;
	ProbeTree tree;
	ErrorCapture cap;
	const float inf = std::numeric_limits<float>::infinity();
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const Rect3 bad[] = {
		Rect3(Vector3(inf, 0, 0), Vector3(1, 1, 1)),
		Rect3(Vector3(0, -inf, 0), Vector3(1, 1, 1)),
		Rect3(Vector3(0, 0, nan), Vector3(1, 1, 1)),
		Rect3(Vector3(0, 0, 0), Vector3(1, inf, 1)),
		Rect3(Vector3(0, 0, 0), Vector3(1, 1, nan)),
		Rect3(Vector3(3e38f, 0, 0), Vector3(3e38f, 1, 1)), // its far side overflows
	};
	for (const Rect3 &b : bad) {
		cap.clear();
		BodyElement *e = make_element(1, b);
		tree.add_element(e);
		EXPECT_EQ(cap.last(), "Condition ' !_is_finite(p_element->aabb) ' failed.") << geo_test::str(b);
		EXPECT_EQ(cap.reports()[0].file, "types/math/octree.h");
		EXPECT_EQ(tree.get_root(), nullptr);
		tree.erase(e);
	}

	// Finite, but farther out than any finite root can reach.
	cap.clear();
	BodyElement *far = make_element(1, Rect3(Vector3(3e38f, 0, 0), Vector3(1, 1, 1)));
	tree.add_element(far);
	EXPECT_EQ(cap.last(), "Condition ' !_is_finite(base) ' failed.");
	EXPECT_EQ(tree.get_root(), nullptr);
	tree.erase(far);

	// A move to such a box is refused and the element stays where it was.
	BodyElement *e = make_element(2, box(1, 1, 1, 1));
	tree.add_element(e);
	for (const Rect3 &b : bad) {
		cap.clear();
		tree.move(e, b);
		EXPECT_EQ(cap.last(), "Condition ' !_is_finite(p_aabb) ' failed.");
		EXPECT_TRUE(e->aabb == box(1, 1, 1, 1));
	}
	Body *r[2];
	EXPECT_EQ(tree.cull_AABB(box(1.5f, 1.5f, 1.5f, 0.1f), r, 2), 1);

	// A box so large that doubling the root would overflow is refused
	// before the root stops being finite.
	cap.clear();
	BodyElement *huge = make_element(3, Rect3(Vector3(-3e38f, 0, 0), Vector3(1, 1, 1)));
	tree.add_element(huge);
	EXPECT_EQ(cap.last(), "Condition ' !_is_finite(grown) ' failed.");
	EXPECT_TRUE(cube_is(tree.get_root(), Vector3(-1, -1, -1), 4)); // the tree is as it was
	tree.check_structure();
	EXPECT_EQ(tree.cull_AABB(box(1.5f, 1.5f, 1.5f, 0.1f), r, 2), 1);
	tree.erase(huge);
	tree.erase(e);
	EXPECT_EQ(tree.get_root(), nullptr);
}

// An update checks the element's own cells first, before anything that
// refuses a box: a box that is not finite never passes for one within them.
TEST(Octree, UpdateRefusesNonFiniteBoxes) {
	TestTime clock;
	ProbeTree tree;
	ErrorCapture cap;
	const float inf = std::numeric_limits<float>::infinity();
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const Rect3 bad[] = {
		Rect3(Vector3(1.25f, nan, 1.25f), Vector3(0.5f, 0.5f, 0.5f)),
		Rect3(Vector3(1.25f, 1.25f, 1.25f), Vector3(nan, 0.5f, 0.5f)),
		Rect3(Vector3(1.25f, 1.25f, 1.25f), Vector3(0.5f, 0.5f, inf)),
		Rect3(Vector3(-inf, 1.25f, 1.25f), Vector3(0.5f, 0.5f, 0.5f)),
		Rect3(Vector3(1.25f, 3e38f, 1.25f), Vector3(0.5f, 3e38f, 0.5f)), // its far side overflows
	};
	BodyElement *e = make_element(1, box(1.25f, 1.25f, 1.25f, 0.5f));
	tree.add_element(e);
	for (const Rect3 &b : bad) {
		cap.clear();
		tree.update(e, b);
		EXPECT_EQ(cap.last(), "Condition ' !_is_finite(p_aabb) ' failed.") << geo_test::str(b);
		EXPECT_TRUE(e->aabb == box(1.25f, 1.25f, 1.25f, 0.5f));
		// Still found where it was, and only there.
		Body *r[2];
		EXPECT_EQ(tree.cull_AABB(box(1.4f, 1.4f, 1.4f, 0.1f), r, 2), 1);
		EXPECT_EQ(tree.cull_AABB(box(-5, -5, -5, 1), r, 2), 0);
		tree.check_structure();
	}
	tree.erase(e);
	EXPECT_EQ(tree.get_root(), nullptr);
}

TEST(Octree, TinyBoxesFarFromTheOriginStayBounded) {
	// Cells whose halves are no longer distinct floats are not split, so a
	// box far smaller than the float spacing at its place costs a few cells,
	// not eight per level.
	ProbeTree tree;
	BodyElement *e = make_element(1, Rect3(Vector3(1000.3f, 1000.3f, 1000.3f), Vector3(1e-9f, 1e-9f, 1e-9f)));
	tree.add_element(e);
	EXPECT_LT(tree.octant_count(), 100) << tree.octant_count();
	tree.check_structure();
	Body *r[2];
	EXPECT_EQ(tree.cull_AABB(box(999, 999, 999, 2), r, 2), 1);
	tree.erase(e);
}

namespace {

// A frustum looking down -z, turned a little so that no plane is aligned.
ConvexGroup test_frustum() {
	Matrix4 proj;
	proj.set_projection(60, 1.3f, 0.5f, 40);
	Matrix4 view;
	view.load_rotate(Vector3(0, 1, 0), 0.4f);
	view.rotate(Vector3(1, 0, 0), -0.2f);
	view.translate(-3, -2, 10);
	ConvexGroup g;
	g.create_from_projection(proj * view);
	return g;
}

// The exact answer: a box and a convex region given by planes are disjoint
// when some axis separates them. The region's corners are needed for the
// projections; axes are the plane normals, the box axes and their cross
// products with the region's edges (every corner difference is included).
bool exactly_disjoint(const Rect3 &p_box, const ConvexGroup &p_region, const std::vector<Vector3> &p_corners) {
	std::vector<Vector3> axes;
	for (int i = 0; i < p_region.size(); i++) {
		axes.push_back(p_region.get(i).normal);
	}
	const Vector3 box_axes[3] = { Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1) };
	for (const Vector3 &a : box_axes) {
		axes.push_back(a);
		for (size_t i = 0; i < p_corners.size(); i++) {
			for (size_t j = i + 1; j < p_corners.size(); j++) {
				Vector3 c = Vector3::cross(a, p_corners[j] - p_corners[i]);
				if (c.length() > 1e-4f) {
					axes.push_back(c.get_normalized());
				}
			}
		}
	}
	for (const Vector3 &axis : axes) {
		float bmin, bmax;
		p_box.project_range(axis, bmin, bmax);
		float rmin = axis.dot(p_corners[0]), rmax = rmin;
		for (const Vector3 &c : p_corners) {
			rmin = std::min(rmin, axis.dot(c));
			rmax = std::max(rmax, axis.dot(c));
		}
		// A small margin: only clear separations count.
		if (bmin > rmax + 1e-3f || bmax < rmin - 1e-3f) {
			return true;
		}
	}
	return false;
}

std::vector<Vector3> region_corners(const ConvexGroup &p_g) {
	// near, far x left/right x top/bottom
	std::vector<Vector3> corners;
	const int nf[2] = { 0, 1 };
	const int lr[2] = { 2, 4 };
	const int tb[2] = { 3, 5 };
	for (int a : nf) {
		for (int b : lr) {
			for (int c : tb) {
				Vector3 p;
				EXPECT_TRUE(p_g.get(a).get_intersection_with_planes(p_g.get(b), p_g.get(c), p));
				corners.push_back(p);
			}
		}
	}
	return corners;
}

} // namespace

TEST(Octree, MatchesBruteForceOnRandomBoxes) {
	TestTime clock;
	std::mt19937 rng(12345);
	std::uniform_real_distribution<float> coord(-60, 60);
	std::uniform_real_distribution<float> unit(0, 1);
	auto random_box = [&]() {
		float scale = unit(rng) < 0.9f ? 3.0f : 30.0f;
		return Rect3(Vector3(coord(rng), coord(rng), coord(rng)),
				Vector3(0.01f + unit(rng) * scale, 0.01f + unit(rng) * scale, 0.01f + unit(rng) * scale));
	};

	ProbeTree tree;
	std::vector<BodyElement *> live;
	for (int i = 0; i < 1500; i++) {
		BodyElement *e = make_element(i, random_box());
		tree.add_element(e);
		live.push_back(e);
	}

	ConvexGroup frustum = test_frustum();
	std::vector<Vector3> frustum_corners = region_corners(frustum);
	ConvexGroup cube; // axis-aligned region: the per-plane test is exact
	Matrix4 ortho;
	ortho.set_orthogonal(-20, 5, -7, 30, -15, 12);
	cube.create_from_projection(ortho);

	std::vector<Body *> results(live.size() + 10);
	auto sorted = [](std::vector<Body *> v) {
		std::sort(v.begin(), v.end());
		return v;
	};
	auto got = [&](int n) {
		std::vector<Body *> v(results.begin(), results.begin() + n);
		EXPECT_EQ(std::set<Body *>(v.begin(), v.end()).size(), v.size()) << "an element came twice";
		return sorted(v);
	};

	int nonempty = 0;
	for (int round = 0; round < 6; round++) {
		for (int q = 0; q < 40; q++) {
			Rect3 qbox = random_box();
			std::vector<Body *> expected;
			for (BodyElement *e : live) {
				if (!e->aabb.is_empty_area() && qbox.intersects(e->aabb)) {
					expected.push_back(e);
				}
			}
			int n = tree.cull_AABB(qbox, results.data(), (int)results.size());
			EXPECT_EQ(got(n), sorted(expected)) << "box query " << q << " round " << round;
			nonempty += !expected.empty();

			Vector3 from(coord(rng), coord(rng), coord(rng));
			Vector3 to(coord(rng), coord(rng), coord(rng));
			expected.clear();
			Vector3 clip, normal;
			for (BodyElement *e : live) {
				if (!e->aabb.is_empty_area() && e->aabb.intersect_segment(from, to, clip, normal)) {
					expected.push_back(e);
				}
			}
			n = tree.cull_segment(from, to, results.data(), (int)results.size());
			EXPECT_EQ(got(n), sorted(expected)) << "segment query " << q << " round " << round;
		}

		// Convex: exact against an axis-aligned region.
		std::vector<Body *> expected;
		expected.clear();
		cube.read_lock();
		for (BodyElement *e : live) {
			if (!e->aabb.is_empty_area() && e->aabb.intersects_convex_poly(cube.read(), cube.size())) {
				expected.push_back(e);
			}
		}
		cube.read_unlock();
		int n = tree.cull_convex(cube, results.data(), (int)results.size());
		EXPECT_EQ(got(n), sorted(expected)) << "box region, round " << round;

		// Against a frustum the per-plane test is conservative. The tree
		// finds every element that truly meets the frustum, and anything
		// the scan adds lies wholly outside it.
		expected.clear();
		frustum.read_lock();
		for (BodyElement *e : live) {
			if (!e->aabb.is_empty_area() && e->aabb.intersects_convex_poly(frustum.read(), frustum.size())) {
				expected.push_back(e);
			}
		}
		frustum.read_unlock();
		n = tree.cull_convex(frustum, results.data(), (int)results.size());
		std::vector<Body *> found = got(n);
		std::vector<Body *> scan = sorted(expected);
		EXPECT_TRUE(std::includes(scan.begin(), scan.end(), found.begin(), found.end()));
		EXPECT_GT(found.size(), 0u);
		for (Body *b : scan) {
			if (!std::binary_search(found.begin(), found.end(), b)) {
				EXPECT_TRUE(exactly_disjoint(static_cast<BodyElement *>(b)->aabb, frustum, frustum_corners))
						<< "element " << b->id << " missed";
			}
		}

		// Move a third of the elements (some far away, some out of the
		// tree), erase a few and add a few.
		for (size_t i = 0; i < live.size(); i += 3) {
			float pick = unit(rng);
			Rect3 to = random_box();
			if (pick < 0.05f) {
				to = Rect3(to.pos, Vector3(0, 1, 1)); // leaves the tree
			} else if (pick < 0.1f) {
				to.pos = to.pos * 4.0f; // far out: the root grows
			}
			tree.move(live[i], to);
		}
		for (int k = 0; k < 30 && !live.empty(); k++) {
			size_t idx = rng() % live.size();
			tree.erase(live[idx]);
			live.erase(live.begin() + idx);
		}
		for (int k = 0; k < 30; k++) {
			BodyElement *e = make_element(10000 + round * 100 + k, random_box());
			tree.add_element(e);
			live.push_back(e);
		}
		tree.check_structure();
	}
	EXPECT_GT(nonempty, 40);

	for (BodyElement *e : live) {
		tree.erase(e);
	}
	EXPECT_EQ(tree.get_root(), nullptr);
}

// A segment lying in the face plane of cells still reaches the elements
// filed in them: the cell walk is never stricter than the elements' test.
TEST(Octree, SegmentInACellFacePlaneFindsTheElement) {
	ProbeTree tree;
	BodyElement *e = make_element(1, Rect3(Vector3(0.3f, 0.1f, 0.1f), Vector3(0.4f, 0.2f, 0.2f)));
	tree.add_element(e);
	Body *r[2];
	for (float x : { 0.5f, 0.5001f }) {
		EXPECT_EQ(tree.cull_segment(Vector3(x, 0.15f, -1), Vector3(x, 0.15f, 2), r, 2), 1) << x;
		EXPECT_EQ(r[0], e);
	}
	// Along a cell edge line (two planes at once) and crossing the plane.
	EXPECT_EQ(tree.cull_segment(Vector3(0.5f, 0.25f, -1), Vector3(0.5f, 0.25f, 2), r, 2), 1);
	EXPECT_EQ(tree.cull_segment(Vector3(0.5f, 0.15f, -1), Vector3(0.5f, 0.15f, 0.05f), r, 2), 0);
	tree.erase(e);
}

namespace {

float axis_of(const Vector3 &p_v, int p_axis) {
	return p_axis == 0 ? p_v.x : (p_axis == 1 ? p_v.y : p_v.z);
}

// A box with a random edge of up to p_scale on every axis, or, when p_flat,
// with one or two axes of zero extent (a floor, a wall, a pole).
Rect3 random_box(std::mt19937 &r_rng, float p_range, float p_scale, bool p_flat) {
	std::uniform_real_distribution<float> coord(-p_range, p_range);
	std::uniform_real_distribution<float> unit(0, 1);
	Vector3 size(0.01f + unit(r_rng) * p_scale, 0.01f + unit(r_rng) * p_scale, 0.01f + unit(r_rng) * p_scale);
	if (p_flat) {
		int axis = r_rng() % 3;
		size.set(axis, 0);
		if (r_rng() % 3 == 0) {
			size.set((axis + 1) % 3, 0);
		}
	}
	return Rect3(Vector3(coord(r_rng), coord(r_rng), coord(r_rng)), size);
}

std::vector<Body *> sorted_results(Body **p_results, int p_count) {
	std::vector<Body *> v(p_results, p_results + p_count);
	std::sort(v.begin(), v.end());
	EXPECT_EQ(std::adjacent_find(v.begin(), v.end()), v.end()) << "an element came twice";
	return v;
}

std::vector<Body *> scan_segment(const std::vector<BodyElement *> &p_live, const Vector3 &p_from, const Vector3 &p_to) {
	std::vector<Body *> found;
	Vector3 clip, normal;
	for (BodyElement *e : p_live) {
		if (e->aabb.intersect_segment(p_from, p_to, clip, normal)) {
			found.push_back(e);
		}
	}
	std::sort(found.begin(), found.end());
	return found;
}

} // namespace

// Segments lying in cell planes (one or two coordinates on a multiple of a
// cell edge) find what a scan of the elements' own test finds.
TEST(Octree, SegmentsOnCellPlanesMatchBruteForce) {
	std::mt19937 rng(777);
	ProbeTree tree;
	std::vector<BodyElement *> live;
	for (int i = 0; i < 600; i++) {
		BodyElement *e = make_element(i, random_box(rng, 20, i % 10 == 0 ? 8.0f : 1.5f, false));
		tree.add_element(e);
		live.push_back(e);
	}
	std::uniform_real_distribution<float> coord(-22, 22);
	const float edges[] = { 0.25f, 0.5f, 1, 2, 4 };
	std::vector<Body *> results(live.size());
	int hits = 0;
	for (int q = 0; q < 600; q++) {
		Vector3 from(coord(rng), coord(rng), coord(rng));
		Vector3 to(coord(rng), coord(rng), coord(rng));
		float edge = edges[rng() % 5];
		int axes = 1 + (int)(rng() % 2);
		int first = (int)(rng() % 3);
		for (int k = 0; k < axes; k++) {
			int a = (first + k) % 3;
			float plane = std::round(axis_of(from, a) / edge) * edge;
			from.set(a, plane);
			to.set(a, plane);
		}
		std::vector<Body *> expected = scan_segment(live, from, to);
		int n = tree.cull_segment(from, to, results.data(), (int)results.size());
		ASSERT_EQ(sorted_results(results.data(), n), expected) << "query " << q;
		hits += !expected.empty();
	}
	EXPECT_GT(hits, 100);
	for (BodyElement *e : live) {
		tree.erase(e);
	}
}

// With flat boxes turned on, a box of zero extent on one or two axes is
// filed and found like any other; a point and a negative extent stay out.
TEST(Octree, FlatBoxesAreFiledWhenAsked) {
	struct Case {
		const char *name;
		Rect3 box;
		bool filed;
	} cases[] = {
		{ "floor", Rect3(Vector3(-10, 0, -10), Vector3(20, 0, 20)), true },
		{ "wall", Rect3(Vector3(0, -10, -10), Vector3(0, 20, 20)), true },
		{ "pole", Rect3(Vector3(2, 0, 3), Vector3(0, 5, 0)), true },
		{ "solid", box(1, 1, 1, 1), true },
		{ "point", Rect3(Vector3(1, 1, 1), Vector3()), false },
		{ "negative", Rect3(Vector3(1, 1, 1), Vector3(1, -1, 1)), false },
		{ "negative flat", Rect3(Vector3(1, 1, 1), Vector3(0, -1, 1)), false },
	};
	for (const Case &c : cases) {
		for (bool flat : { false, true }) {
			ProbeTree tree;
			tree.set_flat_boxes(flat);
			BodyElement *e = make_element(1, c.box);
			tree.add_element(e);
			// A solid box is filed either way; a flat one only when asked.
			bool want = c.filed && (flat || !c.box.is_empty_area());
			Body *r[2];
			Rect3 around(c.box.pos - Vector3(1, 1, 1), Vector3(2, 2, 2));
			EXPECT_EQ(want ? 1 : 0, tree.cull_AABB(around, r, 2)) << c.name << " flat " << flat;
			// Through the middle; a pole is met only where the element's
			// own test says so.
			Vector3 centre = c.box.pos + c.box.size * 0.5f;
			Vector3 from = centre - Vector3(0.3f, 3, 0.2f), to = centre + Vector3(0.3f, 3, 0.2f);
			Vector3 clip, normal;
			bool crossed = c.box.intersect_segment(from, to, clip, normal);
			EXPECT_EQ(want && crossed ? 1 : 0, tree.cull_segment(from, to, r, 2)) << c.name << " flat " << flat;
			if (strcmp(c.name, "pole") != 0) {
				EXPECT_EQ(c.filed, crossed) << c.name;
			}
			EXPECT_EQ(want, tree.get_root() != nullptr) << c.name;
			tree.check_structure();
			// Moving it to a point takes it out; back to its box files it.
			tree.move(e, Rect3(Vector3(5, 5, 5), Vector3()));
			EXPECT_EQ(nullptr, tree.get_root()) << c.name;
			tree.move(e, c.box);
			EXPECT_EQ(want, tree.get_root() != nullptr) << c.name;
			tree.erase(e);
			EXPECT_EQ(nullptr, tree.get_root()) << c.name;
		}
	}
}

TEST(Octree, FlatBoxesMatchBruteForce) {
	std::mt19937 rng(4242);
	ProbeTree tree;
	tree.set_flat_boxes(true);
	std::vector<BodyElement *> live;
	for (int i = 0; i < 800; i++) {
		BodyElement *e = make_element(i, random_box(rng, 30, i % 8 == 0 ? 20.0f : 2.0f, i % 2 == 0));
		tree.add_element(e);
		live.push_back(e);
	}
	std::vector<Body *> results(live.size());
	int box_hits = 0, segment_hits = 0;
	for (int q = 0; q < 300; q++) {
		Rect3 query = random_box(rng, 30, 12, q % 4 == 0);
		std::vector<Body *> expected;
		for (BodyElement *e : live) {
			if (query.intersects(e->aabb)) {
				expected.push_back(e);
			}
		}
		std::sort(expected.begin(), expected.end());
		int n = tree.cull_AABB(query, results.data(), (int)results.size());
		ASSERT_EQ(sorted_results(results.data(), n), expected) << "box query " << q;
		box_hits += !expected.empty();

		// Segments through a flat box's plane, and some lying in it.
		BodyElement *target = live[rng() % live.size()];
		Vector3 centre = target->aabb.pos + target->aabb.size * 0.5f;
		Vector3 from = query.pos, to = centre * 2.0f - query.pos;
		if (q % 3 == 0) {
			for (int a = 0; a < 3; a++) {
				if (axis_of(target->aabb.size, a) == 0) {
					from.set(a, axis_of(centre, a));
					to.set(a, axis_of(centre, a));
					break;
				}
			}
		}
		expected = scan_segment(live, from, to);
		n = tree.cull_segment(from, to, results.data(), (int)results.size());
		ASSERT_EQ(sorted_results(results.data(), n), expected) << "segment query " << q;
		segment_hits += !expected.empty();
	}
	EXPECT_GT(box_hits, 100);
	EXPECT_GT(segment_hits, 100);
	tree.check_structure();
	for (BodyElement *e : live) {
		tree.erase(e);
	}
	EXPECT_EQ(nullptr, tree.get_root());
}

// A root grown around a huge box sits far above the small ones: descents
// and queries skip the cells between, and still file and find exactly as a
// walk from the root would, in the same order.
TEST(Octree, HugeBoxesDoNotChangeWhereOrInWhichOrder) {
	std::mt19937 rng(31);
	ProbeTree tree;
	std::vector<BodyElement *> live;
	for (int i = 0; i < 3; i++) {
		BodyElement *e = make_element(i, Rect3(Vector3(-1e10f, -1e10f, -1e10f), Vector3(2e10f, 2e10f, 2e10f)));
		tree.add_element(e);
		live.push_back(e);
	}
	std::uniform_real_distribution<float> coord(-8, 8);
	std::uniform_real_distribution<float> unit(0, 1);
	auto small_box = [&]() {
		float s = unit(rng) < 0.9f ? 1.0f : 20.0f;
		return Rect3(Vector3(coord(rng), coord(rng), coord(rng)), Vector3(0.1f + unit(rng) * s, 0.1f + unit(rng) * s, 0.1f + unit(rng) * s));
	};
	for (int i = 0; i < 400; i++) {
		BodyElement *e = make_element(100 + i, small_box());
		tree.add_element(e);
		live.push_back(e);
	}
	std::vector<Body *> results(live.size() + 1);
	for (int round = 0; round < 20; round++) {
		for (int k = 0; k < 100; k++) {
			size_t idx = 3 + rng() % (live.size() - 3);
			Rect3 to = small_box();
			if (k % 25 == 0) {
				to.pos = to.pos * 1000.0f; // far out, then back again later
			}
			tree.move(live[idx], to);
			ASSERT_TRUE(tree.filed_as_from_root(static_cast<BodyElement *>(live[idx]))) << "round " << round;
		}
		for (int q = 0; q < 20; q++) {
			Rect3 query = small_box();
			int n = tree.cull_AABB(query, results.data(), (int)results.size());
			std::vector<Body *> got(results.begin(), results.begin() + n);
			ASSERT_EQ(tree.reference_cull(query), got) << "round " << round << " query " << q;
			ASSERT_GE(n, 3);
		}
	}
	for (BodyElement *e : live) {
		ASSERT_TRUE(tree.filed_as_from_root(e));
	}
	tree.check_structure();
	for (BodyElement *e : live) {
		tree.erase(e);
	}
	EXPECT_EQ(nullptr, tree.get_root());
}

namespace {

void collect_octants(const Octant *p_o, std::vector<const Octant *> &r_out) {
	if (!p_o) {
		return;
	}
	r_out.push_back(p_o);
	for (int i = 0; i < 8; i++) {
		collect_octants(p_o->children[i], r_out);
	}
}

} // namespace

// Segments along the lines where octants meet: each cell's twelve edges and
// the three lines through its centre where four of its children meet, whole
// across the tree and stopping inside it, find what a scan finds.
TEST(Octree, SegmentsAlongOctantBoundaryLinesMatchBruteForce) {
	std::mt19937 rng(4242);
	ProbeTree tree;
	std::vector<BodyElement *> live;
	for (int i = 0; i < 400; i++) {
		BodyElement *e = make_element(i, random_box(rng, 16, i % 8 == 0 ? 6.0f : 1.0f, false));
		tree.add_element(e);
		live.push_back(e);
	}
	std::vector<const Octant *> octants;
	collect_octants(tree.get_root(), octants);
	ASSERT_GT(octants.size(), 50u);
	const Rect3 all = tree.get_root()->aabb;
	std::vector<Body *> results(live.size());
	int queries = 0, hits = 0;
	for (size_t k = 0; k < octants.size(); k += 7) {
		const Rect3 &c = octants[k]->aabb;
		for (int axis = 0; axis < 3; axis++) {
			int u = (axis + 1) % 3, v = (axis + 2) % 3;
			// Offsets on the two fixed axes: 0 and 1 are the cell's faces,
			// 0.5 the plane between its children.
			const float at[7][2] = { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 }, { 0.5f, 0.5f }, { 0.5f, 0 }, { 1, 0.5f } };
			for (int line = 0; line < 7; line++) {
				float fu = at[line][0], fv = at[line][1];
				Vector3 from, to;
				from.set(u, axis_of(c.pos, u) + axis_of(c.size, u) * fu);
				from.set(v, axis_of(c.pos, v) + axis_of(c.size, v) * fv);
				to = from;
				// Across the whole tree, then from outside to the middle of
				// the cell.
				for (int span = 0; span < 2; span++) {
					from.set(axis, axis_of(all.pos, axis) - 1);
					to.set(axis, span == 0 ? axis_of(all.pos, axis) + axis_of(all.size, axis) + 1 : axis_of(c.pos, axis) + axis_of(c.size, axis) * 0.5f);
					std::vector<Body *> expected = scan_segment(live, from, to);
					int n = tree.cull_segment(from, to, results.data(), (int)results.size());
					ASSERT_EQ(sorted_results(results.data(), n), expected) << "octant " << k << " axis " << axis << " line " << line << " span " << span;
					queries++;
					hits += !expected.empty();
				}
			}
		}
	}
	EXPECT_GT(queries, 200);
	EXPECT_GT(hits, queries / 4);
	for (BodyElement *e : live) {
		tree.erase(e);
	}
}

// update() leaves an element in place when the new box falls in the same
// cells, and otherwise moves it: either way the element ends up where a
// fresh filing would put it, and queries match a scan of the boxes.
TEST(Octree, UpdateFilesAsAMoveWould) {
	std::mt19937 rng(4242);
	std::uniform_real_distribution<float> coord(-50, 50);
	std::uniform_real_distribution<float> unit(0, 1);
	auto random_box = [&]() {
		return Rect3(Vector3(coord(rng), coord(rng), coord(rng)),
				Vector3(0.2f + unit(rng) * 3, 0.2f + unit(rng) * 3, 0.2f + unit(rng) * 3));
	};
	ProbeTree tree;
	std::vector<BodyElement *> live;
	for (int i = 0; i < 800; i++) {
		BodyElement *e = make_element(i, random_box());
		tree.add_element(e);
		live.push_back(e);
	}
	std::vector<Body *> results(live.size() + 10);
	for (int round = 0; round < 30; round++) {
		for (size_t i = 0; i < live.size(); i++) {
			BodyElement *e = live[i];
			Rect3 to = e->aabb;
			float pick = unit(rng);
			if (pick < 0.8f) {
				to.pos = to.pos + Vector3(unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) - 0.5f) * 0.6f;
			} else if (pick < 0.9f) {
				to.size = to.size * (unit(rng) < 0.5f ? 0.4f : 2.5f); // deeper or higher
			} else if (pick < 0.95f) {
				to = random_box();
			} else if (pick < 0.97f) {
				to = Rect3(to.pos, Vector3(0, 1, 1)); // leaves the tree
			} else if (pick < 0.98f) {
				to.pos = to.pos * 3.0f; // the root may grow
			} else {
				to = Rect3(to.pos, Vector3(1, 1, 1)); // back in from outside
			}
			tree.update(e, to);
			EXPECT_TRUE(e->aabb == to);
			if (!e->octant_owners.empty()) {
				ASSERT_TRUE(tree.filed_as_from_root(e)) << "element " << e->id << " round " << round;
			}
		}
		tree.check_structure();
		for (int q = 0; q < 10; q++) {
			Rect3 qbox = Rect3(Vector3(coord(rng), coord(rng), coord(rng)), Vector3(15, 15, 15));
			std::set<Body *> expected;
			for (BodyElement *e : live) {
				if (!e->aabb.is_empty_area() && qbox.intersects(e->aabb)) {
					expected.insert(e);
				}
			}
			int n = tree.cull_AABB(qbox, results.data(), (int)results.size());
			std::set<Body *> found(results.begin(), results.begin() + n);
			EXPECT_EQ(found.size(), (size_t)n) << "an element came twice";
			EXPECT_EQ(found, expected) << "query " << q << " round " << round;
		}
	}
	for (BodyElement *e : live) {
		tree.erase(e);
	}
	EXPECT_EQ(tree.get_root(), nullptr);
}

namespace {

// Whether the element is filed last in the cell of edge 1 at p_pos.
bool last_in_cell(const BodyElement *p_e, const Vector3 &p_pos) {
	for (const BodyTree::OwnerLink *O = p_e->octant_owners.begin(); O; O = O->next()) {
		const BodyTree::Octant *cell = O->get().octant;
		if (!cube_is(cell, p_pos, 1)) {
			continue;
		}
		const BodyTree::CellLink *last = nullptr;
		for (const BodyTree::CellLink *I = cell->elements.begin(); I; I = I->next()) {
			last = I;
		}
		return last && last->get() == p_e;
	}
	return false;
}

} // namespace

// Within its cells an updated element keeps its place in their order; a
// box that reaches another cell is filed last there, and keeps its place in
// the cells it still touches.
TEST(Octree, UpdateWithinTheCellsKeepsTheOrder) {
	ProbeTree tree;
	// A large box first, so that the root is [-5, 11] and has cells of
	// edge 1; then two boxes of 0.7 in the cell [0, 1].
	BodyElement *a = make_element(1, box(0.1f, 0.1f, 0.1f, 0.7f));
	BodyElement *b = make_element(2, box(0.2f, 0.2f, 0.2f, 0.7f));
	BodyElement *big = make_element(0, box(0, 0, 0, 8));
	tree.add_element(big);
	tree.add_element(a);
	tree.add_element(b);
	std::vector<Body *> results(8);
	auto order = [&]() {
		int n = tree.cull_AABB(box(0, 0, 0, 1), results.data(), (int)results.size());
		std::vector<int> ids;
		for (int i = 0; i < n; i++) {
			ids.push_back(results[i]->id);
		}
		return ids;
	};
	ASSERT_EQ(order(), (std::vector<int>{ 0, 1, 2 }));
	ASSERT_TRUE(cube_is(a->octant_owners.begin()->get().octant, Vector3(0, 0, 0), 1));
	const void *cell_record = a->octant_owners.begin()->get().E;

	tree.update(a, box(0.2f, 0.15f, 0.25f, 0.7f));
	EXPECT_EQ(order(), (std::vector<int>{ 0, 1, 2 }));
	EXPECT_EQ(a->octant_owners.begin()->get().E, cell_record);
	EXPECT_TRUE(tree.filed_as_from_root(a));

	// Touching the next cell's face: filed there too, last, and still in
	// its place in the cell it kept.
	tree.update(a, box(0.3f, 0.1f, 0.1f, 0.7f));
	EXPECT_EQ(a->octant_owners.size(), 2);
	EXPECT_EQ(order(), (std::vector<int>{ 0, 1, 2 }));
	EXPECT_EQ(a->octant_owners.begin()->get().E, cell_record);
	EXPECT_TRUE(tree.filed_as_from_root(a));
	EXPECT_TRUE(last_in_cell(a, Vector3(1, 0, 0)));
	tree.check_structure();

	// Gone from the first cell, in the second alone.
	tree.update(a, box(1.2f, 0.1f, 0.1f, 0.7f));
	EXPECT_EQ(a->octant_owners.size(), 1);
	EXPECT_EQ(order(), (std::vector<int>{ 0, 2 }));
	EXPECT_TRUE(tree.filed_as_from_root(a));
	tree.check_structure();
	tree.erase(a);
	tree.erase(b);
	tree.erase(big);
	EXPECT_EQ(tree.get_root(), nullptr);
}

namespace {

// Whether the element comes last in every cell that holds it.
bool last_in_its_cells(const BodyElement *p_e) {
	for (const BodyTree::OwnerLink *O = p_e->octant_owners.begin(); O; O = O->next()) {
		const BodyTree::CellLink *last = nullptr;
		for (const BodyTree::CellLink *I = O->get().octant->elements.begin(); I; I = I->next()) {
			last = I;
		}
		if (!last || last->get() != p_e || O->get().E != last) {
			return false;
		}
	}
	return true;
}

} // namespace

namespace {

// Where the element stands in each of its cells' lists.
std::map<const BodyTree::Octant *, int> places_in_cells(const BodyElement *p_e) {
	std::map<const BodyTree::Octant *, int> places;
	for (const BodyTree::OwnerLink *O = p_e->octant_owners.begin(); O; O = O->next()) {
		int i = 0;
		for (const BodyTree::CellLink *I = O->get().octant->elements.begin(); I; I = I->next(), i++) {
			if (I->get() == p_e) {
				places[O->get().octant] = i;
			}
		}
	}
	return places;
}

} // namespace

// A move files the element as adding it afresh would: in the cells a
// descent from the root picks, and last in each of them, whether it stays
// near its cells, jumps, grows or shrinks; near the origin, far from it
// (where cell bounds are coarse floats, though never too coarse to split),
// and under a huge box that makes the root far bigger than the cells the
// moves happen in. An update files it in the same cells; it is last in the
// cells it newly reaches, and a step that keeps its size keeps its place
// in the cells it still touches.
TEST(Octree, MoveFilesAsAFreshInsertWould) {
	struct World {
		const char *what;
		Vector3 center;
		float spread;
		bool huge;
	};
	const World worlds[] = {
		{ "near the origin", Vector3(0, 0, 0), 50, false },
		{ "far from the origin", Vector3(3e5f, -2e5f, 1e5f), 50, false },
		{ "under a huge box", Vector3(0, 0, 0), 50, true },
		{ "small, far, under a huge box", Vector3(-700, 0, 900), 2, true },
	};
	for (int updating = 0; updating < 2; updating++) {
	for (const World &w : worlds) {
		SCOPED_TRACE(updating ? "update" : "move");
		std::mt19937 rng(77);
		std::uniform_real_distribution<float> unit(0, 1);
		auto random_box = [&]() {
			Vector3 pos = w.center + Vector3(unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) - 0.5f) * (2 * w.spread);
			float s = w.spread * (0.005f + unit(rng) * 0.06f);
			return Rect3(pos, Vector3(s, s * (0.5f + unit(rng)), s));
		};
		ProbeTree tree;
		std::vector<BodyElement *> live;
		if (w.huge) {
			live.push_back(make_element(-1, Rect3(Vector3(-1e9f, -1e9f, -1e9f), Vector3(2e9f, 2e9f, 2e9f))));
			tree.add_element(live.back());
		}
		const size_t first_moving = live.size();
		std::vector<Vector3> sizes(first_moving);
		for (int i = 0; i < 300; i++) {
			live.push_back(make_element(i, random_box()));
			sizes.push_back(live.back()->aabb.size);
			tree.add_element(live.back());
		}
		for (int round = 0; round < 15; round++) {
			for (size_t i = first_moving; i < live.size(); i++) {
				BodyElement *e = live[i];
				Rect3 to = e->aabb;
				float pick = unit(rng);
				const bool step = pick < 0.7f;
				if (step) {
					to.pos = to.pos + Vector3(unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) - 0.5f) * to.size.x;
				} else if (pick < 0.85f) {
					to.size = sizes[i] * (unit(rng) < 0.5f ? 0.3f : 3.0f);
				} else {
					to = random_box();
				}
				if (!updating) {
					tree.move(e, to);
					ASSERT_TRUE(last_in_its_cells(e)) << w.what << ": element " << e->id << " round " << round;
				} else {
					const std::map<const BodyTree::Octant *, int> before = places_in_cells(e);
					tree.update(e, to);
					const std::map<const BodyTree::Octant *, int> after = places_in_cells(e);
					for (const BodyTree::OwnerLink *O = e->octant_owners.begin(); O; O = O->next()) {
						const BodyTree::Octant *cell = O->get().octant;
						auto kept = before.find(cell);
						if (kept == before.end() || !step) {
							const BodyTree::CellLink *last = nullptr;
							for (const BodyTree::CellLink *I = cell->elements.begin(); I; I = I->next()) {
								last = I;
							}
							if (kept == before.end()) {
								ASSERT_EQ(last->get(), e) << w.what << ": element " << e->id << " round " << round;
							}
						} else {
							ASSERT_EQ(after.at(cell), kept->second) << w.what << ": element " << e->id << " round " << round;
						}
					}
				}
				ASSERT_TRUE(e->aabb == to);
				ASSERT_TRUE(tree.filed_as_from_root(e)) << w.what << ": element " << e->id << " round " << round;
			}
			tree.check_structure();
		}
		for (BodyElement *e : live) {
			tree.erase(e);
		}
		EXPECT_EQ(tree.get_root(), nullptr) << w.what;
	}
	}
}

// Boxes on the cells' grid, touching their faces (touching counts) and the
// root's own faces, flat or not: each step of an update files the element
// where a descent from the root would, keeps its place in the cells it
// still touches and puts it last in the ones it reaches.
TEST(Octree, UpdateOnCellFacesFilesAsFromTheRoot) {
	for (int flat = 0; flat < 2; flat++) {
		SCOPED_TRACE(flat ? "flat" : "solid");
		ProbeTree tree;
		tree.set_flat_boxes(flat);
		BodyElement *anchor = make_element(0, box(0, 0, 0, 8));
		tree.add_element(anchor);
		const Rect3 root = tree.get_root()->aabb;
		// Two elements step together, sharing most of their cells, so that
		// their order in those cells tells whether they kept their places.
		const Vector3 size(flat ? 0.0f : 0.75f, 0.75f, 0.75f);
		BodyElement *pair[2] = {
			make_element(1, Rect3(Vector3(root.pos.x + root.size.x - 6, 1, 1), size)),
			make_element(2, Rect3(Vector3(root.pos.x + root.size.x - 6, 1.125f, 1.25f), size)),
		};
		tree.add_element(pair[0]);
		tree.add_element(pair[1]);
		std::vector<Vector3> steps;
		for (int i = 0; i < 30; i++) {
			steps.push_back(Vector3(0.25f, 0, 0)); // to the root's high face in x
		}
		for (int i = 0; i < 80; i++) {
			steps.push_back(Vector3(0, -0.25f, 0.125f)); // to its low face in y
		}
		int faces_reached = 0;
		int kept_behind = 0;
		for (const Vector3 &step : steps) {
			for (BodyElement *e : pair) {
				Rect3 to = e->aabb;
				to.pos = to.pos + step;
				if (to.pos.x + to.size.x > root.pos.x + root.size.x || to.pos.y < root.pos.y) {
					continue;
				}
				faces_reached += to.pos.x + to.size.x == root.pos.x + root.size.x || to.pos.y == root.pos.y;
				const std::map<const BodyTree::Octant *, int> before = places_in_cells(e);
				tree.update(e, to);
				ASSERT_TRUE(e->aabb == to);
				ASSERT_TRUE(tree.filed_as_from_root(e)) << to.pos.x << " " << to.pos.y << " " << to.pos.z;
				for (const auto &place : places_in_cells(e)) {
					auto kept = before.find(place.first);
					if (kept != before.end()) {
						ASSERT_EQ(place.second, kept->second);
						kept_behind += place.second < place.first->elements.size() - 1;
					} else {
						ASSERT_EQ(place.second, place.first->elements.size() - 1);
					}
				}
				tree.check_structure();
			}
		}
		EXPECT_GE(faces_reached, 4);
		EXPECT_GT(kept_behind, 20);
		tree.erase(pair[0]);
		tree.erase(pair[1]);
		tree.erase(anchor);
		EXPECT_EQ(tree.get_root(), nullptr);
	}
}

// Refiling elements in other cells and replacing some of them takes the
// records and the cells from the tree's pools: once the tree has held as
// many as it holds now, the memory pool is asked only for the new elements
// themselves, and the pools stay at their size.
TEST(Octree, RefilingReusesPooledRecordsAndCells) {
	// 216 boxes of 0.6 across the face between two cells of edge 1 (and
	// in no other cell), on a grid two cells apart; every round moves each
	// box to the next one's place. An element's first cell takes its own
	// record, the second one from the pool.
	std::vector<Rect3> places;
	for (int x = 0; x < 6; x++) {
		for (int y = 0; y < 6; y++) {
			for (int z = 0; z < 6; z++) {
				places.push_back(box(x * 2 - 6 + 0.7f, y * 2 - 6 + 0.2f, z * 2 - 6 + 0.2f, 0.6f));
			}
		}
	}
	const int count = (int)places.size();
	ProbeTree tree;
	std::vector<BodyElement *> live;
	for (int i = 0; i < count; i++) {
		live.push_back(make_element(i, places[i]));
		tree.add_element(live.back());
	}
	const int links = tree.get_link_capacity();
	const int octants = tree.get_octant_capacity();
	EXPECT_GE(links, count);
	EXPECT_LT(links, count * 3);
	EXPECT_GE(octants, tree.octant_count());

	int created = 0;
	int requests = 0;
	// The first move of the process names its timing area: that one is
	// made here, whichever tests ran before.
	tree.move(live[0], places[0]);
	{
		TrackingPool pool;
		for (int round = 1; round <= 6; round++) {
			for (int i = 0; i < count; i++) {
				const Rect3 &to = places[(i + round) % count];
				// The indexer's path and the broad phase's.
				if (round % 2) {
					tree.update(live[i], to);
				} else {
					tree.move(live[i], to);
				}
				ASSERT_TRUE(last_in_its_cells(live[i]));
			}
			// Some are taken out and others put in their place.
			for (int i = round; i < count; i += 17) {
				Rect3 at = live[i]->aabb;
				tree.erase(live[i]);
				live[i] = make_element(1000 + i, at);
				created++;
				tree.add_element(live[i]);
			}
			tree.check_structure();
		}
		requests = pool.requests;
	}
	EXPECT_EQ(requests, created);
	EXPECT_EQ(tree.get_link_capacity(), links);
	EXPECT_EQ(tree.get_octant_capacity(), octants);
	for (BodyElement *e : live) {
		ASSERT_TRUE(tree.filed_as_from_root(e));
		tree.erase(e);
	}
	EXPECT_EQ(tree.get_root(), nullptr);
	// Emptied, the tree keeps its pools for what comes next.
	EXPECT_EQ(tree.get_octant_capacity(), octants);
}

// When a pool needs a block and memory runs out, the filing is reported
// from the tree and refused whole: without a cell for the root the tree
// stays empty; without a record for a second cell the element stays out
// of the first one too, and the cell made for it goes. Queries find what
// was filed, and the tree works on once memory is back.
TEST(Octree, RunningOutOfMemoryIsReportedAndLeavesTheTreeWhole) {
	ProbeTree tree;
	// Within the unit cube the root is, filed there alone on its own
	// record; then one across the face of two cells of edge 1, which
	// needs a second record.
	BodyElement *inside = make_element(1, box(0.2f, 0.2f, 0.2f, 0.6f));
	BodyElement *across = make_element(2, box(0.7f, 0.2f, 0.2f, 0.6f));
	{
		TrackingPool pool;
		pool.allow = 0;
		ErrorCapture cap;
		tree.add_element(inside);
		ASSERT_EQ(cap.count(), 1u);
		EXPECT_EQ(cap.last(), "Condition ' !block ' failed. returned: __null");
		EXPECT_EQ(cap.reports()[0].file, "types/math/octree.h");
		EXPECT_EQ(tree.get_root(), nullptr);
		EXPECT_TRUE(inside->octant_owners.empty());
		EXPECT_EQ(tree.get_octant_capacity(), 0);
	}
	tree.add_element(inside);
	ASSERT_TRUE(tree.filed_as_from_root(inside));
	EXPECT_EQ(tree.get_link_capacity(), 0);
	{
		TrackingPool pool;
		pool.allow = 0;
		ErrorCapture cap;
		tree.add_element(across);
		ASSERT_EQ(cap.count(), 1u);
		EXPECT_EQ(cap.last(), "Condition ' !block ' failed. returned: __null");
		EXPECT_EQ(cap.reports()[0].file, "types/math/octree.h");
		EXPECT_TRUE(across->octant_owners.empty());
		EXPECT_EQ(tree.get_link_capacity(), 0);
	}
	tree.check_structure();
	// The root grew twice around the old one, and the cells made beside
	// them went.
	EXPECT_EQ(tree.octant_count(), 3);
	Body *r[4];
	EXPECT_EQ(tree.cull_AABB(box(0, 0, 0, 2), r, 4), 1);
	tree.move(across, box(1.7f, 0.2f, 0.2f, 0.6f));
	EXPECT_TRUE(tree.filed_as_from_root(across));
	EXPECT_GT(tree.get_link_capacity(), 0);
	tree.check_structure();
	tree.erase(inside);
	tree.erase(across);
	EXPECT_EQ(tree.get_root(), nullptr);
}

namespace {

// An element's filing as it stands: each of its cells, in its own order,
// with its place in that cell's list.
std::vector<std::pair<const Octant *, int>> filing_of(const BodyElement *p_e) {
	std::vector<std::pair<const Octant *, int>> out;
	std::map<const Octant *, int> places = places_in_cells(p_e);
	for (const BodyTree::OwnerLink *O = p_e->octant_owners.begin(); O; O = O->next()) {
		out.emplace_back(O->get().octant, places[O->get().octant]);
	}
	return out;
}

bool finds(BodyTree &p_tree, const Rect3 &p_box, const Body *p_body) {
	std::vector<Body *> r(300);
	int n = p_tree.cull_AABB(p_box, r.data(), (int)r.size());
	return std::find(r.begin(), r.begin() + n, p_body) != r.begin() + n;
}

} // namespace

// A refiling that cannot have a cell or a link record it needs is refused
// whole, whichever of its requests for memory is the one refused: the
// element keeps its cells, its records and its place in each cell's list,
// queries find it where it was and not where it was sent, no cell is left
// empty, and the same refiling succeeds once memory is back. The cases
// run both pools out: a move deep into new cells, a move out past the
// root (which keeps the cells it grew), and an update to the next cell
// (which changes only the cells that differ).
TEST(Octree, RefilingWithoutMemoryLeavesTheElementWhereItWas) {
	struct Case {
		const char *what;
		bool update;
		bool grows;
	};
	const Case cases[] = {
		{ "move deep", false, false },
		{ "move past the root", false, true },
		{ "update to the next cell", true, false },
	};
	for (const Case &c : cases) {
		// The element straddles the face between two cells of edge 1,
		// with a keeper filed after it in the second. Fillers elsewhere
		// use every link record and every cell the pools hold, so that
		// the next record or cell asks for a block; an anchor holds the
		// root open.
		auto build = [](ProbeTree &tree, BodyElement *&r_e, BodyElement *&r_keeper, std::vector<BodyElement *> &r_live) {
			BodyElement *anchor = make_element(0, box(-20, -20, -20, 60));
			tree.add_element(anchor);
			r_live.push_back(anchor);
			r_e = make_element(1, box(0.7f, 0.2f, 0.2f, 0.6f));
			tree.add_element(r_e);
			r_keeper = make_element(2, box(1.1f, 0.2f, 0.2f, 0.6f));
			tree.add_element(r_keeper);
			r_live.push_back(r_e);
			r_live.push_back(r_keeper);
			int pooled = 1; // the element's second cell
			int id = 10;
			for (int k = 1; pooled < tree.get_link_capacity() || k < 8; k++) {
				const float x = 4.0f * (k % 8), z = 4.0f * (k / 8);
				BodyElement *f = make_element(id++, box(x + 0.7f, 0.2f, z + 0.2f, 0.6f));
				tree.add_element(f);
				r_live.push_back(f);
				pooled += f->octant_owners.size() - 1;
			}
			// Each of these makes one cell of edge 1 beside a filler's.
			for (int k = 1, slot = 2; tree.octant_count() < tree.get_octant_capacity(); slot++) {
				if (slot == 8) {
					slot = 2;
					k++;
				}
				const float x = 4.0f * (k % 8) + (slot & 1), y = (float)((slot >> 1) & 1), z = 4.0f * (k / 8) + ((slot >> 2) & 1);
				BodyElement *f = make_element(id++, box(x + 0.2f, y + 0.2f, z + 0.2f, 0.6f));
				tree.add_element(f);
				r_live.push_back(f);
			}
			EXPECT_EQ(pooled, tree.get_link_capacity());
		};
		const Rect3 to = c.update ? box(1.7f, 0.2f, 0.2f, 0.6f)
				: c.grows		  ? box(3000.7f, 0.2f, 0.2f, 0.6f)
								  : Rect3(Vector3(30.999f, 30.999f, 30.999f), Vector3(0.002f, 0.002f, 0.002f));
		int refused = 0;
		std::set<std::string> asked;
		for (int n = 0; n < 40; n++) {
			ProbeTree tree;
			BodyElement *e = nullptr;
			BodyElement *keeper = nullptr;
			std::vector<BodyElement *> live;
			build(tree, e, keeper, live);
			tree.check_structure();
			const Rect3 from = e->aabb;
			const auto filing = filing_of(e);
			const int octants = tree.octant_count();
			const std::vector<Body *> all = tree.reference_cull(Rect3(Vector3(-1e4f, -1e4f, -1e4f), Vector3(2e4f, 2e4f, 2e4f)));
			bool done;
			{
				TrackingPool pool;
				pool.allow = n;
				ErrorCapture cap;
				if (c.update) {
					tree.update(e, to);
				} else {
					tree.move(e, to);
				}
				done = cap.count() == 0;
				if (!done) {
					ASSERT_EQ(cap.count(), 1u) << c.what << " n=" << n;
					EXPECT_EQ(cap.last(), "Condition ' !block ' failed. returned: __null") << c.what;
				}
				for (const auto &b : pool.live) {
					asked.insert(b.second.description);
				}
			}
			tree.check_structure();
			if (done) {
				EXPECT_TRUE(e->aabb == to) << c.what;
				EXPECT_TRUE(tree.filed_as_from_root(e)) << c.what;
				EXPECT_TRUE(finds(tree, to, e)) << c.what;
				EXPECT_FALSE(finds(tree, from, e)) << c.what;
				if (c.update) {
					// It kept its place ahead of the keeper in the cell it
					// still touches.
					EXPECT_EQ(places_in_cells(e)[keeper->octant_owners.begin()->get().octant], 0) << c.what;
				}
			} else {
				refused++;
				EXPECT_TRUE(e->aabb == from) << c.what << " n=" << n;
				EXPECT_EQ(filing_of(e), filing) << c.what << " n=" << n;
				EXPECT_TRUE(e->own_link_used);
				EXPECT_TRUE(finds(tree, from, e)) << c.what << " n=" << n;
				EXPECT_FALSE(finds(tree, to, e)) << c.what << " n=" << n;
				if (c.grows) {
					EXPECT_GE(tree.octant_count(), octants) << c.what << " n=" << n;
				} else {
					EXPECT_EQ(tree.octant_count(), octants) << c.what << " n=" << n;
				}
				EXPECT_EQ(tree.reference_cull(Rect3(Vector3(-1e4f, -1e4f, -1e4f), Vector3(2e4f, 2e4f, 2e4f))), all) << c.what << " n=" << n;
				// With memory back, the same refiling goes through.
				if (c.update) {
					tree.update(e, to);
				} else {
					tree.move(e, to);
				}
				EXPECT_TRUE(tree.filed_as_from_root(e)) << c.what << " n=" << n;
				tree.check_structure();
			}
			for (BodyElement *b : live) {
				tree.erase(b);
			}
			EXPECT_EQ(tree.get_root(), nullptr);
			if (done) {
				break;
			}
		}
		// Both pools were run out, at each of the requests.
		EXPECT_GE(refused, 2) << c.what;
		EXPECT_EQ(asked.count("octree cells"), 1u) << c.what;
		EXPECT_EQ(asked.count("octree links"), 1u) << c.what;
	}
}

namespace {

// The convex cull as a plain walk: every cell and every element tested
// against every plane with the box's own test, the first sighting kept.
void reference_convex_walk(const Octant *p_o, const Plane *planes, int count, std::set<const Body *> &r_seen, std::vector<const Body *> &r_out) {
	for (const BodyTree::CellLink *I = p_o->elements.begin(); I; I = I->next()) {
		const BodyElement *e = I->get();
		if (r_seen.insert(e).second && e->aabb.intersects_convex_poly(planes, count)) {
			r_out.push_back(e);
		}
	}
	for (int i = 0; i < 8; i++) {
		const Octant *c = p_o->children[i];
		if (c && c->aabb.intersects_convex_poly(planes, count)) {
			reference_convex_walk(c, planes, count, r_seen, r_out);
		}
	}
}

std::vector<const Body *> reference_convex_cull(const ProbeTree &p_tree, const ConvexGroup &p_g) {
	std::set<const Body *> seen;
	std::vector<const Body *> out;
	p_g.read_lock();
	reference_convex_walk(p_tree.get_root(), p_g.read(), p_g.size(), seen, out);
	p_g.read_unlock();
	return out;
}

} // namespace

// The convex cull skips the planes that a cell lies well inside of: the
// elements found and their order are those of testing every plane, for
// views that take in all, part or none of the tree, from near the cells'
// faces and from far out.
TEST(Octree, ConvexCullFindsWhatTestingEveryPlaneFinds) {
	std::mt19937 rng(91);
	std::uniform_real_distribution<float> coord(-60, 57);
	std::uniform_real_distribution<float> unit(0, 1);
	ProbeTree tree;
	std::vector<BodyElement *> live;
	for (int i = 0; i < 3000; i++) {
		// Sizes from a tenth to 3; some boxes exactly on cell faces.
		Vector3 pos(coord(rng), coord(rng), coord(rng));
		if (i % 7 == 0) {
			pos = Vector3(std::floor(pos.x), std::floor(pos.y), std::floor(pos.z));
		}
		float s = 0.1f + unit(rng) * 2.9f;
		BodyElement *e = make_element(i, Rect3(pos, Vector3(s, s * (0.5f + unit(rng)), s)));
		tree.add_element(e);
		live.push_back(e);
	}
	struct View {
		const char *what;
		Vector3 eye, target;
		float fov, far;
		bool ortho;
	};
	const View views[] = {
		{ "inside, narrow", Vector3(0, 0, 0), Vector3(10, 3, -20), 20, 200, false },
		{ "inside, wide", Vector3(5, -3, 2), Vector3(-4, 1, 9), 100, 80, false },
		{ "outside, all in view", Vector3(0, 0, 400), Vector3(0, 0, 0), 40, 900, false },
		{ "outside, facing away", Vector3(0, 0, 400), Vector3(0, 0, 800), 40, 900, false },
		{ "short reach", Vector3(-30, 20, 10), Vector3(0, 0, 0), 60, 5, false },
		{ "box on cell faces", Vector3(0, 0, 30), Vector3(0, 0, 0), 0, 64, true },
	};
	std::vector<Body *> results(live.size() + 10);
	int nonempty = 0;
	for (const View &v : views) {
		Matrix4 proj;
		if (v.ortho) {
			proj.set_orthogonal(-16, 16, -8, 8, 0, v.far);
		} else {
			proj.set_projection(v.fov, 1.2f, 0.5f, v.far);
		}
		Matrix4 cam;
		cam.set_lookat(v.eye, v.target, Vector3(0, 1, 0));
		ConvexGroup g;
		g.create_from_projection(proj * cam.inverse());
		int n = tree.cull_convex(g, results.data(), (int)results.size());
		std::vector<const Body *> got(results.begin(), results.begin() + n);
		EXPECT_EQ(got, reference_convex_cull(tree, g)) << v.what;
		nonempty += n > 0;
	}
	EXPECT_GE(nonempty, 4);
	// Polyhedra of few and of many planes (short of a register's four,
	// several registers, more than the planes that can be skipped), some
	// through the cells' faces.
	for (int planes : { 1, 3, 5, 8, 9, 12, 40 }) {
		std::uniform_real_distribution<float> dir(-1, 1);
		ConvexGroup g;
		const Vector3 centre(coord(rng), coord(rng), coord(rng));
		for (int i = 0; i < planes; i++) {
			Vector3 n(dir(rng), dir(rng), dir(rng));
			if (i % 4 == 3) {
				n = Vector3(i % 3 == 0 ? 1.0f : 0.0f, i % 3 == 1 ? -1.0f : 0.0f, i % 3 == 2 ? 1.0f : 0.0f);
			}
			n.normalize();
			float reach = 5 + unit(rng) * 30;
			if (i % 4 == 3) {
				const Vector3 corner(std::floor(centre.x), std::floor(centre.y), std::floor(centre.z));
				g.push_back(Plane(n, n.dot(corner) + std::floor(reach)));
			} else {
				g.push_back(Plane(n, n.dot(centre) + reach));
			}
		}
		int n = tree.cull_convex(g, results.data(), (int)results.size());
		std::vector<const Body *> got(results.begin(), results.begin() + n);
		EXPECT_EQ(got, reference_convex_cull(tree, g)) << planes << " planes";
		EXPECT_GT(n, 0) << planes << " planes";
	}
	// A limit on the results stops at the same place.
	ConvexGroup all;
	Matrix4 proj;
	proj.set_orthogonal(-100, 100, -100, 100, -100, 100);
	all.create_from_projection(proj);
	int n = tree.cull_convex(all, results.data(), 50);
	std::vector<const Body *> want = reference_convex_cull(tree, all);
	ASSERT_EQ(n, 50);
	EXPECT_EQ(std::vector<const Body *>(results.begin(), results.begin() + n), std::vector<const Body *>(want.begin(), want.begin() + 50));
	for (BodyElement *e : live) {
		tree.erase(e);
	}
}
