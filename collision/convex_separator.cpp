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
			if (ConvexPolygonVolume::same_line(Vector3(l.x, l.y, l.z), p_v)) {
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
	const ConvexPolygonVolume::BoxShape *box = p_volume.get_box_shape();
	if (box) {
		// The box knows its local lines already.
		for (int i = 0; i < box->line_count; i++) {
			Vector3 e = box->lines[i];
			p_transform.transform_no_translation(e);
			if (!r_lines.seen(e) && !r_lines.add(e)) {
				return;
			}
		}
		return;
	}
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
		if (ConvexPolygonVolume::same_line(m, n)) {
			return true;
		}
	}
	return false;
}

// A box's interval on an axis is its centre's projection give or take the
// sum of its three half edges' projections: a few products per axis instead
// of one per corner. It is the corners' interval up to rounding, so the
// contacts of two boxes agree with the corners' ones to within rounding
// too.
class BoxProjection {
	Vector3 center;
	Vector3 half_x, half_y, half_z;

public:
	void project4(const Vector3 *p_axes, int p_count, float *r_min, float *r_max) const {
#if defined(__SSE__)
		const AxisLanes lanes(p_axes, p_count);
		const __m128 sign = _mm_set1_ps(-0.0f);
		auto dot = [&lanes](const Vector3 &p_v) { return lanes.dot(p_v.x, p_v.y, p_v.z); };
		const __m128 c = dot(center);
		const __m128 r = _mm_add_ps(_mm_add_ps(_mm_andnot_ps(sign, dot(half_x)), _mm_andnot_ps(sign, dot(half_y))), _mm_andnot_ps(sign, dot(half_z)));
		alignas(16) float lo[4], hi[4];
		_mm_store_ps(lo, _mm_sub_ps(c, r));
		_mm_store_ps(hi, _mm_add_ps(c, r));
		for (int i = 0; i < p_count; i++) {
			r_min[i] = lo[i];
			r_max[i] = hi[i];
		}
#else
		for (int i = 0; i < p_count; i++) {
			const Vector3 &n = p_axes[i];
			float c = center.dot(n);
			float r = Math::absf(half_x.dot(n)) + Math::absf(half_y.dot(n)) + Math::absf(half_z.dot(n));
			r_min[i] = c - r;
			r_max[i] = c + r;
		}
#endif
	}
	BoxProjection(const Vector3 &p_half, const Matrix4 &p_transform) {
		const float *e = p_transform.elements;
		center = Vector3(e[12], e[13], e[14]);
		half_x = Vector3(e[0], e[1], e[2]) * p_half.x;
		half_y = Vector3(e[4], e[5], e[6]) * p_half.y;
		half_z = Vector3(e[8], e[9], e[10]) * p_half.z;
	}
};

// Axes wait here in groups of four: both volumes are projected on the four
// at once, and the tests then run in the order the axes came, so the
// outcome is that of testing each on its own as it comes.
template <class ProjectionA, class ProjectionB>
class AxisQueue {
	const ProjectionA &world_A;
	const ProjectionB &world_B;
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
		return test_separating_axes(axes, n, best_depth, best_axis, min_A, max_A, min_B, max_B);
	}
	bool push(const Vector3 &p_axis) {
		axes[count++] = p_axis;
		return count < 4 || flush();
	}
	AxisQueue(const ProjectionA &p_A, const ProjectionB &p_B) :
			world_A(p_A), world_B(p_B) {}
};

// The separating-axis test over both volumes' face normals, then the cross
// products of their edge lines, and the contacts along the axis of least
// penetration; the projections give the volumes' intervals.
template <class ProjectionA, class ProjectionB>
void _separate(const ConvexPolygonVolume &A, const Matrix4 &p_A_transform, const ProjectionA &p_projection_A, const ConvexPolygonVolume &B, const Matrix4 &p_B_transform, const ProjectionB &p_projection_B, VolumeContactHandler *p_handler) {
	AxisQueue<ProjectionA, ProjectionB> queue(p_projection_A, p_projection_B);

#define TEST_AXIS(m_axis)           \
	{                               \
		if (!queue.push(m_axis)) { \
			return;                 \
		}                           \
	}

	// Each face normal once, up to an exact negation: a box knows which.
	const ConvexPolygonVolume::FaceNormalMap normals_A(p_A_transform), normals_B(p_B_transform);
	const ConvexPolygonVolume::BoxShape *box_A = A.get_box_shape();
	const ConvexPolygonVolume::Face *faces_A = A.get_face_array();
	const int face_count_A = box_A ? box_A->face_axis_count : A.get_face_count();
	for (int k = 0; k < face_count_A; k++) {
		const int i = box_A ? box_A->face_axes[k] : k;
		if (!box_A && _repeats_earlier_face(faces_A, i)) {
			continue;
		}
		Vector3 axis = normals_A.map(faces_A[i].plane.normal);
		TEST_AXIS(axis);
	}

	const ConvexPolygonVolume::BoxShape *box_B = B.get_box_shape();
	const ConvexPolygonVolume::Face *faces_B = B.get_face_array();
	const int face_count_B = box_B ? box_B->face_axis_count : B.get_face_count();
	for (int k = 0; k < face_count_B; k++) {
		const int i = box_B ? box_B->face_axes[k] : k;
		if (!box_B && _repeats_earlier_face(faces_B, i)) {
			continue;
		}
		Vector3 axis = -normals_B.map(faces_B[i].plane.normal);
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

	ContactSolver::solve_supports(A, p_A_transform, B, p_B_transform, best_axis, p_handler);
}

// The columns of a transform's rotation, when they are unit, at right angles
// and right-handed to within rounding: a rigid turn.
bool _rigid_axes(const Matrix4 &p_transform, Vector3 *r_axes) {
	const float *e = p_transform.elements;
	r_axes[0] = Vector3(e[0], e[1], e[2]);
	r_axes[1] = Vector3(e[4], e[5], e[6]);
	r_axes[2] = Vector3(e[8], e[9], e[10]);
	return ConvexPolygonVolume::keeps_angles(p_transform) && Vector3::cross(r_axes[0], r_axes[1]).dot(r_axes[2]) > 0;
}

// Two rigidly placed boxes, from their rotations: the dot products of their
// axes give both boxes' intervals on all fifteen axes (three face axes each,
// then the cross products of their edge lines) without projecting either
// box on any of them. The axes, their order, the nearly parallel and the
// repeated lines passed over, and the choice of the shallowest (the first
// of equally deep ones) are those of _separate, and the chosen axis is
// formed as _separate forms it; only the rounding of the intervals
// differs, so the contacts are the same unless two axes are equally deep
// to within it.
class RigidBoxPair {
	static constexpr int NEXT[3] = { 1, 2, 0 };
	float best_depth = 1e15f;
	Vector3 best_axis;

	// A unit axis along which B's centre lies p_d from A's and the two
	// boxes reach p_r together: false when it separates them, else it
	// becomes the best when strictly shallower.
	bool _try_face(float p_d, float p_r, const Vector3 &p_axis) {
		const float ad = Math::absf(p_d);
		if (ad > p_r) {
			return false;
		}
		const float depth = p_r - ad;
		if (depth < best_depth) {
			best_depth = depth;
			// Pointing from B towards A.
			best_axis = p_d < 0 ? p_axis : -p_axis;
		}
		return true;
	}

public:
	// False when the boxes are apart; else r_axis is the axis of least
	// penetration, pointing from B towards A. The boxes must be
	// axis_aligned shapes, a and b their transforms' rigid axes.
	bool separate(const ConvexPolygonVolume::BoxShape &p_A, const Matrix4 &p_A_transform, const Vector3 *a,
			const ConvexPolygonVolume::BoxShape &p_B, const Matrix4 &p_B_transform, const Vector3 *b, Vector3 &r_axis) {
		const float ha[3] = { p_A.half.x, p_A.half.y, p_A.half.z };
		const float hb[3] = { p_B.half.x, p_B.half.y, p_B.half.z };
		float abs_r[3][3];
		for (int i = 0; i < 3; i++) {
			for (int j = 0; j < 3; j++) {
				abs_r[i][j] = Math::absf(a[i].dot(b[j]));
			}
		}
		const float *ea = p_A_transform.elements;
		const float *eb = p_B_transform.elements;
		const Vector3 t(eb[12] - ea[12], eb[13] - ea[13], eb[14] - ea[14]);

		// A's face axes: A reaches its half extent along its own axis.
		for (int k = 0; k < 3; k++) {
			const int j = p_A.face_axis_index[k];
			const float s = p_A.face_axis_sign[k];
			const float r = ha[j] + (hb[0] * abs_r[j][0] + hb[1] * abs_r[j][1] + hb[2] * abs_r[j][2]);
			if (!_try_face(s * t.dot(a[j]), r, a[j] * s)) {
				return false;
			}
		}
		// B's, pointing back at A.
		for (int k = 0; k < 3; k++) {
			const int j = p_B.face_axis_index[k];
			const float s = -p_B.face_axis_sign[k];
			const float r = hb[j] + (ha[0] * abs_r[0][j] + ha[1] * abs_r[1][j] + ha[2] * abs_r[2][j]);
			if (!_try_face(s * t.dot(b[j]), r, b[j] * s)) {
				return false;
			}
		}

		// The edge lines pairwise. The cross product of a_p and b_q lies
		// across both; along A's other two axes its components are (up to
		// sign) b_q's along the third and the second of them, and along B's
		// other two a_p's likewise.
		Vector3 tried[9];
		int tried_count = 0;
		for (int i = 0; i < 3; i++) {
			const int p = p_A.line_index[i];
			const Vector3 line_A = a[p] * p_A.line_sign[i];
			for (int k = 0; k < 3; k++) {
				const int q = p_B.line_index[k];
				Vector3 axis = Vector3::cross(line_A, b[q] * p_B.line_sign[k]);
				const float length_squared = axis.squared_length();
				if ((double)length_squared < 0.0001) {
					continue;
				}
				const int p1 = NEXT[p], p2 = NEXT[p1];
				const int q1 = NEXT[q], q2 = NEXT[q1];
				const float r = (ha[p1] * abs_r[p2][q] + ha[p2] * abs_r[p1][q]) + (hb[q1] * abs_r[p][q2] + hb[q2] * abs_r[p][q1]);
				const float d = t.dot(axis);
				const float ad = Math::absf(d);
				const bool separates = ad > r;
				// The depths compared squared: the length's root is taken only
				// for an axis that becomes the best.
				const float depth = r - ad;
				if (separates || depth * depth < best_depth * best_depth * length_squared) {
					// A repeat of an earlier product (or its negation) is
					// passed over; it only matters here, so only here is it
					// looked for.
					bool repeats = false;
					for (int m = 0; m < tried_count && !repeats; m++) {
						repeats = ConvexPolygonVolume::same_line(tried[m], axis);
					}
					if (!repeats) {
						if (separates) {
							return false;
						}
						best_depth = depth / (float)Math::sqrt(length_squared);
						axis.normalize();
						best_axis = d < 0 ? axis : -axis;
					}
				}
				tried[tried_count++] = axis;
			}
		}
		ERR_FAIL_COND_V(best_depth == 1e15f, false, "best_depth==1e15", "false");
		r_axis = best_axis;
		return true;
	}
};

} // namespace

void ConvexSeparator::separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const {
	ERR_FAIL_COND(!handles(p_A, p_B), "!handles(p_A,p_B)");
	const ConvexPolygonVolume &A = static_cast<const ConvexPolygonVolume &>(p_A);
	const ConvexPolygonVolume &B = static_cast<const ConvexPolygonVolume &>(p_B);

	if (box_projection) {
		const ConvexPolygonVolume::BoxShape *box_A = A.get_box_shape();
		const ConvexPolygonVolume::BoxShape *box_B = box_A ? B.get_box_shape() : nullptr;
		Vector3 axes_A[3], axes_B[3];
		if (box_B && box_A->axis_aligned && box_B->axis_aligned && _rigid_axes(p_A_transform, axes_A) && _rigid_axes(p_B_transform, axes_B)) {
			Vector3 axis;
			if (RigidBoxPair().separate(*box_A, p_A_transform, axes_A, *box_B, p_B_transform, axes_B, axis)) {
				ContactSolver::solve_supports(A, p_A_transform, B, p_B_transform, axis, p_handler);
			}
			return;
		}
		if (box_B) {
			_separate(A, p_A_transform, BoxProjection(box_A->half, p_A_transform), B, p_B_transform, BoxProjection(box_B->half, p_B_transform), p_handler);
			return;
		}
	}
	const SeparatorWorldVertices world_A(A, p_A_transform);
	const SeparatorWorldVertices world_B(B, p_B_transform);
	_separate(A, p_A_transform, world_A, B, p_B_transform, world_B, p_handler);
}
