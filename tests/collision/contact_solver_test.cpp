/*
 * Feeds the contact solver pairs of small point lists and compares the contacts it hands to a
 * recorder. The length of a list picks its kind: one point, two points for a segment, three or
 * more for a polygon. Where the chosen routine matters, a test goes through solve_in_area, which
 * reads the timing counters around the call and returns the one area that moved. The clip tests
 * build their polygons with the square helper so that the winding stays the same, and use
 * sorted_pairs where the order of the contacts does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "collision/contact_solver.h"
#include "collision_test_util.h"
#include "support/error_capture.h"

namespace {

// The loops and the before array in solve_in_area use the literal 9, so a name added here is
// ignored until those are changed too.
const char *const AREAS[] = {
	"ContactSolver solve point-point",
	"ContactSolver solve point-edge",
	"ContactSolver solve point-edge,swapped",
	"ContactSolver solve point-poly",
	"ContactSolver solve point-poly,swapped",
	"ContactSolver solve edge-edge",
	"ContactSolver solve edge-poly,swapped",
	"ContactSolver solve edge-poly",
	"ContactSolver solve poly-poly",
};

// Runs the solver and tells which timing area it booked (none: "").
std::string solve_in_area(const Vector3 *p_A, int p_A_count, const Vector3 *p_B, int p_B_count, ContactRecorder &r_recorder) {
	ScopedClock clock;
	// The counters keep growing from one solve to the next, so they are read first and only the
	// difference over this call is judged.
	int before[9];
	for (int i = 0; i < 9; i++) {
		before[i] = physics_area_count(AREAS[i]);
	}
	ContactSolver::solve(p_A, p_A_count, p_B, p_B_count, &r_recorder);
	std::string booked;
	for (int i = 0; i < 9; i++) {
		// Checked for each area, also after a refused call: a return path that leaves an area open
		// fails here.
		EXPECT_FALSE(physics_area_open(AREAS[i]));
		int delta = physics_area_count(AREAS[i]) - before[i];
		if (delta) {
			EXPECT_EQ(1, delta) << AREAS[i];
			// The name is still empty when the first moved area is met. A second moved area finds
			// it filled and fails, which is how the loop shows that one solve books at most one
			// area.
			EXPECT_EQ("", booked) << "two areas booked";
			booked = AREAS[i];
		}
	}
	return booked;
}

// A square of half size p_half in the plane z = p_z, clockwise as seen from
// +Z (the side its normal points to), centred at (p_x, 0).
std::vector<Vector3> square(float p_half, float p_z, float p_x = 0) {
	// For example, square(1, -0.1f, 1) spans x from 0 to 2 and y from -1 to 1 at z = -0.1. Code
	// that takes the face normal from the corner order needs this order kept.
	return { Vector3(p_x - p_half, -p_half, p_z), Vector3(p_x - p_half, p_half, p_z), Vector3(p_x + p_half, p_half, p_z), Vector3(p_x + p_half, -p_half, p_z) };
}

struct DispatchRow {
	int A_count, B_count;
	const char *area;
};

// Order matters as well as size: 1 against 2 and 2 against 1 must book different areas, while 3
// and 4 points must book the same one.
TEST(ContactSolver, DispatchByFeatureCounts) {
	const DispatchRow rows[] = {
		{ 1, 1, "ContactSolver solve point-point" },
		{ 1, 2, "ContactSolver solve point-edge" },
		{ 2, 1, "ContactSolver solve point-edge,swapped" },
		{ 1, 3, "ContactSolver solve point-poly" },
		{ 1, 4, "ContactSolver solve point-poly" },
		{ 3, 1, "ContactSolver solve point-poly,swapped" },
		{ 4, 1, "ContactSolver solve point-poly,swapped" },
		{ 2, 2, "ContactSolver solve edge-edge" },
		{ 3, 2, "ContactSolver solve edge-poly,swapped" },
		{ 4, 2, "ContactSolver solve edge-poly,swapped" },
		{ 2, 3, "ContactSolver solve edge-poly" },
		{ 2, 4, "ContactSolver solve edge-poly" },
		{ 3, 3, "ContactSolver solve poly-poly" },
		{ 4, 3, "ContactSolver solve poly-poly" },
		{ 3, 4, "ContactSolver solve poly-poly" },
	};
	// A row takes the first A_count and B_count points, so a count of 3 gives a triangle cut from
	// the square. A lies 0.05 below B's plane and inside its outline. In the 2, 2 row both edges
	// run along Y, so the area must be booked even though parallel edges give no contact.
	const Vector3 A_points[4] = { Vector3(-0.1f, -0.1f, -0.05f), Vector3(-0.1f, 0.1f, -0.05f), Vector3(0.1f, 0.1f, -0.05f), Vector3(0.1f, -0.1f, -0.05f) };
	const Vector3 B_points[4] = { Vector3(-1, -1, 0), Vector3(-1, 1, 0), Vector3(1, 1, 0), Vector3(1, -1, 0) };
	for (const DispatchRow &row : rows) {
		SCOPED_TRACE(row.area);
		// A fresh recorder and capture for each row keep the counts of one row out of the next.
		ContactRecorder recorder;
		ErrorCapture cap;
		const Vector3 *a = A_points;
		const Vector3 *b = B_points;
		EXPECT_EQ(row.area, solve_in_area(a, row.A_count, b, row.B_count, recorder));
		EXPECT_EQ(0u, cap.count()) << (cap.count() ? cap.last() : "");
		for (bool v : recorder.valid) {
			EXPECT_TRUE(v);
		}
	}
}

// The row with -1 and 0 has two bad counts and expects the message for A, with one report in
// total: A's count is tested first and the call ends there. No area may be booked, so the refusal
// has to come before the timing starts.
TEST(ContactSolver, NonPositiveCountsAreRefused) {
	const Vector3 p[2] = { Vector3(0, 0, 0), Vector3(1, 0, 0) };
	struct Row {
		int A_count, B_count;
		const char *message;
	} rows[] = {
		{ 0, 1, "Condition ' p_A_count<=0 ' failed." },
		{ -1, 0, "Condition ' p_A_count<=0 ' failed." },
		{ 1, 0, "Condition ' p_B_count<=0 ' failed." },
		{ 2, -5, "Condition ' p_B_count<=0 ' failed." },
	};
	for (const Row &row : rows) {
		ContactRecorder recorder;
		ErrorCapture cap;
		EXPECT_EQ("", solve_in_area(p, row.A_count, p, row.B_count, recorder));
		EXPECT_TRUE(recorder.contacts.empty());
		// Stops the test if nothing was reported, since the next lines read the last and the first
		// report.
		ASSERT_EQ(1u, cap.count());
		EXPECT_EQ(row.message, cap.last());
		EXPECT_EQ("collision/contact_solver.cpp", cap.reports()[0].file);
	}
}

TEST(ContactSolver, PointPairsAndPointsOnSegments) {
	ContactRecorder r;
	const Vector3 a(0, 5, 0), b(100, -3, 2);
	// However far apart.
	ContactSolver::solve(&a, 1, &b, 1, &r);
	ASSERT_EQ(1u, r.contacts.size());
	EXPECT_EQ(a, r.contacts[0].point_A);
	EXPECT_EQ(b, r.contacts[0].point_B);

	const Vector3 seg[2] = { Vector3(-1, 0, 0), Vector3(1, 0, 0) };
	// The first point projects inside the segment. The second projects to x = -3 and is clamped to
	// the end at -1, and the third projects to x = 4 and is clamped to 1.
	const Vector3 points[] = { Vector3(0.5f, 2, 0), Vector3(-3, 1, 0), Vector3(4, -1, 0) };
	const Vector3 nearest[] = { Vector3(0.5f, 0, 0), Vector3(-1, 0, 0), Vector3(1, 0, 0) };
	for (int i = 0; i < 3; i++) {
		ContactRecorder r1, r2;
		ContactSolver::solve(&points[i], 1, seg, 2, &r1);
		ASSERT_EQ(1u, r1.contacts.size());
		// The given point must come back unchanged, so it is compared exactly; the computed
		// nearest point gets a tolerance.
		EXPECT_EQ(points[i], r1.contacts[0].point_A);
		EXPECT_TRUE(vec_near(nearest[i], r1.contacts[0].point_B, 1e-6));
		// Swapped roles: point_A is still on A, the segment.
		ContactSolver::solve(seg, 2, &points[i], 1, &r2);
		ASSERT_EQ(1u, r2.contacts.size());
		EXPECT_TRUE(vec_near(nearest[i], r2.contacts[0].point_A, 1e-6));
		EXPECT_EQ(points[i], r2.contacts[0].point_B);
	}

	// A segment whose ends coincide gives its first end.
	const Vector3 dot_seg[2] = { Vector3(2, 2, 2), Vector3(2, 2, 2) };
	// The direction has length zero, so dividing by its squared length would give NaN, which never
	// compares equal and would fail the check below.
	ContactRecorder r3;
	ContactSolver::solve(&a, 1, dot_seg, 2, &r3);
	ASSERT_EQ(1u, r3.contacts.size());
	EXPECT_EQ(Vector3(2, 2, 2), r3.contacts[0].point_B);
}

// A point is projected onto the face from below (z = -0.3) and from above (z = 0.4) alike. This
// differs from the clipping of edges and polygons, which drops points above the reference face.
TEST(ContactSolver, PointAgainstPolygonProjectsWhicheverSide) {
	std::vector<Vector3> q = square(1, 0);
	for (float z : { -0.3f, 0.4f }) {
		Vector3 p(0.2f, -0.5f, z);
		ContactRecorder r1, r2;
		ContactSolver::solve(&p, 1, q.data(), 4, &r1);
		ASSERT_EQ(1u, r1.contacts.size());
		EXPECT_EQ(p, r1.contacts[0].point_A);
		EXPECT_TRUE(vec_near(Vector3(0.2f, -0.5f, 0), r1.contacts[0].point_B, 1e-6));
		ContactSolver::solve(q.data(), 4, &p, 1, &r2);
		ASSERT_EQ(1u, r2.contacts.size());
		EXPECT_TRUE(vec_near(Vector3(0.2f, -0.5f, 0), r2.contacts[0].point_A, 1e-6));
		EXPECT_EQ(p, r2.contacts[0].point_B);
	}
}

// Rows with contacts = 0 leave both points at their defaults, and the test does not read them.
struct EdgeRow {
	const char *what;
	Vector3 a0, a1, b0, b1;
	int contacts;
	Vector3 point_A, point_B;
};

// A's point is found on the two lines, clamped to its segment, and B's point is then the nearest
// to it. In the row clamped on A, the lines meet at x = 0, outside A's range of 2 to 3, so A gives
// x = 2. A zero-length A has a zero cross product and falls in with the parallel rows.
TEST(ContactSolver, EdgeAgainstEdge) {
	const EdgeRow rows[] = {
		{ "crossing above", Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, -1, 1), Vector3(0, 1, 1), 1, Vector3(0, 0, 0), Vector3(0, 0, 1) },
		{ "clamped on A", Vector3(2, 0, 0), Vector3(3, 0, 0), Vector3(0, -1, 0), Vector3(0, 1, 0), 1, Vector3(2, 0, 0), Vector3(0, 0, 0) },
		{ "clamped to A's far end", Vector3(-3, 0, 0), Vector3(-2, 0, 0), Vector3(0, -1, 0), Vector3(0, 1, 0), 1, Vector3(-2, 0, 0), Vector3(0, 0, 0) },
		// B is not clamped on its line but its point is the nearest of the
		// segment to A's clamped point.
		{ "B's point from A's", Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, 2, 1), Vector3(0, 3, 1), 1, Vector3(0, 0, 0), Vector3(0, 2, 1) },
		{ "parallel", Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 0), 0, Vector3(), Vector3() },
		{ "degenerate A", Vector3(0, 0, 0), Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 0), 0, Vector3(), Vector3() },
		// |dA x dB|^2 = 0.000004 < 0.00001: treated as parallel.
		{ "short and nearly parallel", Vector3(0, 0, 0), Vector3(0.002f, 0, 0), Vector3(0, 1, 0), Vector3(0, 1.001f, 0), 0, Vector3(), Vector3() },
	};
	for (const EdgeRow &row : rows) {
		SCOPED_TRACE(row.what);
		const Vector3 a[2] = { row.a0, row.a1 };
		const Vector3 b[2] = { row.b0, row.b1 };
		ContactRecorder r;
		ErrorCapture cap;
		EXPECT_EQ("ContactSolver solve edge-edge", solve_in_area(a, 2, b, 2, r));
		EXPECT_EQ(0u, cap.count());
		// An assertion, because contacts[0] is read next.
		ASSERT_EQ((size_t)row.contacts, r.contacts.size());
		if (row.contacts) {
			EXPECT_TRUE(vec_near(row.point_A, r.contacts[0].point_A, 1e-6));
			EXPECT_TRUE(vec_near(row.point_B, r.contacts[0].point_B, 1e-6));
		}
	}
}

// Sorts by point_A alone, so the expected lists below must be written in rising x, then y, then z.
// The comparison is exact: two x values that differ by rounding are ordered by x and never reach
// y.
std::vector<std::pair<Vector3, Vector3>> sorted_pairs(const ContactRecorder &p_r) {
	std::vector<std::pair<Vector3, Vector3>> out;
	for (const VolumeContact &c : p_r.contacts) {
		out.push_back({ c.point_A, c.point_B });
	}
	std::sort(out.begin(), out.end(), [](const std::pair<Vector3, Vector3> &x, const std::pair<Vector3, Vector3> &y) {
		const Vector3 &a = x.first, &b = y.first;
		if (a.x != b.x) return a.x < b.x;
		if (a.y != b.y) return a.y < b.y;
		return a.z < b.z;
	});
	return out;
}

// A lies wholly inside B's outline, so no side cuts it and the four corners come out in input
// order. That is why this test can compare by index without sorting.
TEST(ContactSolver, ClipSquareUnderSquare) {
	std::vector<Vector3> B = square(1, 0);
	std::vector<Vector3> A = square(0.5f, -0.1f);
	ContactRecorder r;
	EXPECT_EQ("ContactSolver solve poly-poly", solve_in_area(A.data(), 4, B.data(), 4, r));
	ASSERT_EQ(4u, r.contacts.size());
	for (int i = 0; i < 4; i++) {
		// Each A corner against the point 0.1 above it, in A's order.
		EXPECT_TRUE(vec_near(A[i], r.contacts[i].point_A, 1e-6));
		EXPECT_TRUE(vec_near(A[i] + Vector3(0, 0, 0.1f), r.contacts[i].point_B, 1e-6));
	}
}

// A covers x from 0 to 2 and B from -1 to 1, with the same y range, so the overlap is x from 0 to
// 1. Two corners are A's own and two are made by cutting at x = 1.
TEST(ContactSolver, ClipKeepsTheOverlapRectangle) {
	std::vector<Vector3> B = square(1, 0);
	std::vector<Vector3> A = square(1, -0.1f, 1);
	ContactRecorder r;
	ContactSolver::solve(A.data(), 4, B.data(), 4, &r);
	auto pairs = sorted_pairs(r);
	ASSERT_EQ(4u, pairs.size());
	const Vector3 corners[4] = { Vector3(0, -1, -0.1f), Vector3(0, 1, -0.1f), Vector3(1, -1, -0.1f), Vector3(1, 1, -0.1f) };
	for (int i = 0; i < 4; i++) {
		EXPECT_TRUE(vec_near(corners[i], pairs[i].first, 1e-6));
		EXPECT_TRUE(vec_near(corners[i] + Vector3(0, 0, 0.1f), pairs[i].second, 1e-6));
	}
}

// The face has a small tolerance: a height of 0.00001 still counts as touching and 0.001 does not,
// so the limit lies between the two.
TEST(ContactSolver, ClipDropsPointsAboveTheReferenceFace) {
	std::vector<Vector3> B = square(1, 0);
	struct Row {
		float z;
		size_t contacts;
	} rows[] = { { 0.1f, 0 }, { 0.001f, 0 }, { 0.00001f, 4 }, { 0, 4 }, { -0.5f, 4 } };
	for (const Row &row : rows) {
		SCOPED_TRACE(row.z);
		std::vector<Vector3> A = square(0.5f, row.z);
		ContactRecorder r;
		ContactSolver::solve(A.data(), 4, B.data(), 4, &r);
		EXPECT_EQ(row.contacts, r.contacts.size());
	}
}

// B stays the reference whichever polygon is larger. point_A keeps A's height of -0.1 and point_B
// lies on B's plane at 0; the absolute values let the four corners arrive in any order.
TEST(ContactSolver, BothPolygonsClipAAgainstB) {
	// A is the larger square: clipped to B's outline.
	std::vector<Vector3> B = square(0.5f, 0);
	std::vector<Vector3> A = square(2, -0.1f);
	ContactRecorder r;
	ContactSolver::solve(A.data(), 4, B.data(), 4, &r);
	auto pairs = sorted_pairs(r);
	ASSERT_EQ(4u, pairs.size());
	for (const auto &p : pairs) {
		EXPECT_NEAR(0.5f, std::fabs(p.first.x), 1e-6);
		EXPECT_NEAR(0.5f, std::fabs(p.first.y), 1e-6);
		EXPECT_NEAR(-0.1f, p.first.z, 1e-6);
		EXPECT_NEAR(0, p.second.z, 1e-6);
	}
}

// With the polygon passed as A, the solver works with the roles exchanged and must change them
// back. Hence point_A is the projection on the face at z = 0 and point_B the cut end of the
// segment at z = -0.05.
TEST(ContactSolver, PolygonAsAAgainstSegmentKeepsPointAOnA) {
	// A's face (reference) faces up; B's segment lies across it, below the
	// face: cut to the part over the face, one contact per cut end.
	std::vector<Vector3> A = square(1, 0);
	const Vector3 seg[2] = { Vector3(-3, 0.2f, -0.05f), Vector3(3, 0.2f, -0.05f) };
	ContactRecorder r;
	EXPECT_EQ("ContactSolver solve edge-poly,swapped", solve_in_area(A.data(), 4, seg, 2, r));
	auto pairs = sorted_pairs(r);
	ASSERT_EQ(2u, pairs.size());
	EXPECT_TRUE(vec_near(Vector3(-1, 0.2f, 0), pairs[0].first, 1e-6));
	EXPECT_TRUE(vec_near(Vector3(-1, 0.2f, -0.05f), pairs[0].second, 1e-6));
	EXPECT_TRUE(vec_near(Vector3(1, 0.2f, 0), pairs[1].first, 1e-6));
	EXPECT_TRUE(vec_near(Vector3(1, 0.2f, -0.05f), pairs[1].second, 1e-6));
}

// The ends list holds the expected point_A values in the order of sorted_pairs, and its size is
// the expected number of contacts. In the second row the segment runs from y = 0 to 4 and is cut
// at the side y = 1.
TEST(ContactSolver, SegmentAsAAgainstPolygon) {
	std::vector<Vector3> B = square(1, 0);
	struct Row {
		const char *what;
		Vector3 s0, s1;
		std::vector<Vector3> ends;
	} rows[] = {
		{ "crossing both sides", Vector3(-3, 0.2f, -0.05f), Vector3(3, 0.2f, -0.05f), { Vector3(-1, 0.2f, -0.05f), Vector3(1, 0.2f, -0.05f) } },
		{ "one end inside", Vector3(0.5f, 0, -0.05f), Vector3(0.5f, 4, -0.05f), { Vector3(0.5f, 0, -0.05f), Vector3(0.5f, 1, -0.05f) } },
		{ "wholly inside", Vector3(-0.5f, 0, -0.05f), Vector3(0.5f, 0, -0.05f), { Vector3(-0.5f, 0, -0.05f), Vector3(0.5f, 0, -0.05f) } },
		{ "beside", Vector3(2, -3, -0.05f), Vector3(2, 3, -0.05f), {} },
		{ "above", Vector3(-3, 0, 0.05f), Vector3(3, 0, 0.05f), {} },
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		const Vector3 seg[2] = { row.s0, row.s1 };
		ContactRecorder r;
		EXPECT_EQ("ContactSolver solve edge-poly", solve_in_area(seg, 2, B.data(), 4, r));
		auto pairs = sorted_pairs(r);
		ASSERT_EQ(row.ends.size(), pairs.size());
		for (size_t i = 0; i < pairs.size(); i++) {
			EXPECT_TRUE(vec_near(row.ends[i], pairs[i].first, 1e-6));
			// B's point is the cut end moved straight up to the face, so x and y stay and z
			// becomes 0.
			EXPECT_TRUE(vec_near(Vector3(row.ends[i].x, row.ends[i].y, 0), pairs[i].second, 1e-6));
		}
	}
}

// The clipper holds 128 points. Of the 130 given, the last two are reported one by one and left
// out, and the solve goes on with the rest. B is far larger than the circle, so clipping removes
// none.
TEST(ContactSolver, MoreIncidentPointsThanTheClipperHoldsAreReported) {
	std::vector<Vector3> B = square(10, 0);
	std::vector<Vector3> A;
	for (int i = 0; i < 130; i++) {
		// The angle runs backwards so that the polygon winds clockwise seen from +Z, as square
		// does.
		float angle = -6.2831853f * i / 130;
		A.push_back(Vector3(std::cos(angle), std::sin(angle), -0.1f));
	}
	ContactRecorder r;
	ErrorCapture cap;
	ContactSolver::solve(A.data(), (int)A.size(), B.data(), 4, &r);
	ASSERT_EQ(2u, cap.count());
	EXPECT_EQ("Condition ' polygon_len>=polygon_max ' failed.", cap.messages()[0]);
	EXPECT_EQ("Condition ' polygon_len>=polygon_max ' failed.", cap.messages()[1]);
	EXPECT_EQ(128u, r.contacts.size());
}

} // namespace
