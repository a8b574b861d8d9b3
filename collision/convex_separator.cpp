#include "collision/convex_separator.h"

#include "collision/contact_solver.h"
#include "collision/convex_polygon_volume.h"
#include "collision/separating_axis.h"
#include "collision/separator_world_vertices.h"

String ConvexSeparator::get_name() const {
	return "ConvexSeparator";
}

bool ConvexSeparator::handles(const Volume &p_A, const Volume &p_B) const {
	return p_A.get_volume_type() == Volume::CONVEX_POLYGON && p_B.get_volume_type() == Volume::CONVEX_POLYGON;
}

namespace {

// Directions (or cross products) already seen. One equal to an earlier one,
// or its exact negation, gives the same (or mirrored) projections, so as an
// axis it can neither separate nor improve the best depth: the parallel
// edges of boxes and prisms repeat the same few cross products many times
// over. Only exact repeats are skipped, so the outcome is that of trying
// every pair.
class SeenLines {
public:
	enum {
		MAX_LINES = 32
	};

private:
	struct Line {
		float x, y, z;
	};
	Line lines[MAX_LINES];
	int count = 0;
	bool full = false;

public:
	bool seen(const Vector3 &p_v) const {
		for (int i = 0; i < count; i++) {
			const Line &l = lines[i];
			if ((l.x == p_v.x && l.y == p_v.y && l.z == p_v.z) || (l.x == -p_v.x && l.y == -p_v.y && l.z == -p_v.z)) {
				return true;
			}
		}
		return false;
	}
	// False when there was no room left.
	bool add(const Vector3 &p_v) {
		if (count >= MAX_LINES) {
			full = true;
			return false;
		}
		lines[count].x = p_v.x;
		lines[count].y = p_v.y;
		lines[count].z = p_v.z;
		count++;
		return true;
	}
	bool is_full() const { return full; }
	int size() const { return count; }
	Vector3 operator[](int p_i) const { return Vector3(lines[p_i].x, lines[p_i].y, lines[p_i].z); }
};

// The world directions of a volume's edges, each line once, in the order of
// first appearance. Edges along the same line in the volume's own frame
// (exactly, either way round) stay the same line in the world, so only the
// first of them is transformed.
void _edge_lines(const ConvexPolygonVolume &p_volume, const Matrix4 &p_transform, SeenLines &r_lines) {
	int edge_count = p_volume.get_edge_count();
	const ConvexPolygonVolume::Edge *edges = p_volume.get_edge_array();
	SeenLines local;
	for (int i = 0; i < edge_count; i++) {
		Vector3 e = edges[i].normal;
		if (local.seen(e)) {
			continue;
		}
		local.add(e);
		p_transform.transform_no_translation(e);
		if (!r_lines.seen(e) && !r_lines.add(e)) {
			return;
		}
	}
}

// Whether a face normal repeats an earlier one of the same volume, or its
// exact negation. Its world axis then gives the same intervals (or their
// mirror image) as that earlier one: it cannot separate where that one did
// not, and its depth is the same, so it never replaces the best (only a
// strictly shallower axis does).
bool _repeats_earlier_face(const ConvexPolygonVolume::Face *p_faces, int p_index) {
	const Vector3 &n = p_faces[p_index].plane.normal;
	for (int i = 0; i < p_index; i++) {
		const Vector3 &m = p_faces[i].plane.normal;
		if ((m.x == n.x && m.y == n.y && m.z == n.z) || (m.x == -n.x && m.y == -n.y && m.z == -n.z)) {
			return true;
		}
	}
	return false;
}

// Axes wait here in groups of four: both volumes are projected on the four
// at once, and the tests then run in the order the axes came, so the
// outcome is that of testing each on its own as it comes.
class AxisQueue {
	const SeparatorWorldVertices &world_A;
	const SeparatorWorldVertices &world_B;
	Vector3 axes[4];
	int count = 0;

public:
	float best_depth = 1e15f;
	Vector3 best_axis;

	// False once some axis has separated the volumes.
	bool flush() {
		if (count == 0) {
			return true;
		}
		float min_A[4], max_A[4], min_B[4], max_B[4];
		world_A.project4(axes, count, min_A, max_A);
		world_B.project4(axes, count, min_B, max_B);
		const int n = count;
		count = 0;
		for (int i = 0; i < n; i++) {
			if (!test_separating_axis(axes[i], best_depth, best_axis, min_A[i], max_A[i], min_B[i], max_B[i])) {
				return false;
			}
		}
		return true;
	}
	bool push(const Vector3 &p_axis) {
		axes[count++] = p_axis;
		return count < 4 || flush();
	}
	AxisQueue(const SeparatorWorldVertices &p_A, const SeparatorWorldVertices &p_B) :
			world_A(p_A), world_B(p_B) {}
};

} // namespace

void ConvexSeparator::separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const {
	ERR_FAIL_COND(!handles(p_A, p_B), "!handles(p_A,p_B)");
	const ConvexPolygonVolume &A = static_cast<const ConvexPolygonVolume &>(p_A);
	const ConvexPolygonVolume &B = static_cast<const ConvexPolygonVolume &>(p_B);

	const SeparatorWorldVertices world_A(A, p_A_transform);
	const SeparatorWorldVertices world_B(B, p_B_transform);
	AxisQueue queue(world_A, world_B);

#define TEST_AXIS(m_axis)           \
	{                               \
		if (!queue.push(m_axis)) { \
			return;                 \
		}                           \
	}

	int face_count_A = A.get_face_count();
	const ConvexPolygonVolume::Face *faces_A = A.get_face_array();
	for (int i = 0; i < face_count_A; i++) {
		if (_repeats_earlier_face(faces_A, i)) {
			continue;
		}
		Vector3 axis = faces_A[i].plane.normal;
		p_A_transform.transform_no_translation(axis);
		TEST_AXIS(axis);
	}

	int face_count_B = B.get_face_count();
	const ConvexPolygonVolume::Face *faces_B = B.get_face_array();
	for (int i = 0; i < face_count_B; i++) {
		if (_repeats_earlier_face(faces_B, i)) {
			continue;
		}
		Vector3 axis = faces_B[i].plane.normal;
		p_B_transform.transform_no_translation(axis);
		axis = -axis;
		TEST_AXIS(axis);
	}

	// Separated by a face, most often: the edges need not be looked at.
	if (!queue.flush()) {
		return;
	}

	// Edge pairs. A pair whose edges repeat the lines of an earlier pair
	// repeats its axis, so each pair of distinct lines is tried once, in the
	// order in which the pairs of edges first reach it.
	SeenLines lines_A, lines_B, tried;
	_edge_lines(A, p_A_transform, lines_A);
	_edge_lines(B, p_B_transform, lines_B);
	if (!lines_A.is_full() && !lines_B.is_full()) {
		for (int i = 0; i < lines_A.size(); i++) {
			for (int k = 0; k < lines_B.size(); k++) {
				Vector3 axis = Vector3::cross(lines_A[i], lines_B[k]);
				// Nearly parallel edges give no axis.
				if ((double)axis.squared_length() < 0.0001 || tried.seen(axis)) {
					continue;
				}
				tried.add(axis);
				axis.normalize();
				TEST_AXIS(axis);
			}
		}
	} else {
		int edge_count_A = A.get_edge_count();
		int edge_count_B = B.get_edge_count();
		const ConvexPolygonVolume::Edge *edges_A = A.get_edge_array();
		const ConvexPolygonVolume::Edge *edges_B = B.get_edge_array();
		for (int i = 0; i < edge_count_A; i++) {
			Vector3 e = edges_A[i].normal;
			p_A_transform.transform_no_translation(e);
			for (int k = 0; k < edge_count_B; k++) {
				Vector3 f = edges_B[k].normal;
				p_B_transform.transform_no_translation(f);
				Vector3 axis = Vector3::cross(e, f);
				if ((double)axis.squared_length() < 0.0001 || tried.seen(axis)) {
					continue;
				}
				tried.add(axis);
				axis.normalize();
				TEST_AXIS(axis);
			}
		}
	}
#undef TEST_AXIS
	if (!queue.flush()) {
		return;
	}
	const float best_depth = queue.best_depth;
	const Vector3 best_axis = queue.best_axis;

	ERR_FAIL_COND(best_depth == 1e15f, "best_depth==1e15");

	Vector3 points_A[Volume::MAX_SUPPORTS];
	int count_A = 0;
	A.get_support(-best_axis, p_A_transform, points_A, count_A, Volume::MAX_SUPPORTS);
	Vector3 points_B[Volume::MAX_SUPPORTS];
	int count_B = 0;
	B.get_support(best_axis, p_B_transform, points_B, count_B, Volume::MAX_SUPPORTS);

	ContactSolver::solve(points_A, count_A, points_B, count_B, p_handler);
}
