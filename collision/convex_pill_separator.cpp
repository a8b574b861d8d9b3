#include "collision/convex_pill_separator.h"

#include "collision/convex_polygon_volume.h"
#include "collision/separator_world_vertices.h"
#include "collision/pill_volume.h"

String PillConvexSeparator::get_name() const {
	return "PillConvexSeparator";
}

bool PillConvexSeparator::handles(const Volume &p_A, const Volume &p_B) const {
	int a = p_A.get_volume_type();
	int b = p_B.get_volume_type();
	return (a == Volume::PILL && b == Volume::CONVEX_POLYGON) || (a == Volume::CONVEX_POLYGON && b == Volume::PILL);
}

void PillConvexSeparator::separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const {
	ERR_FAIL_COND(!handles(p_A, p_B), "!handles(p_A,p_B)");

	bool pill_is_A = p_A.get_volume_type() == Volume::PILL;
	const ConvexPolygonVolume &convex = static_cast<const ConvexPolygonVolume &>(pill_is_A ? p_B : p_A);
	const Matrix4 &convex_transform = pill_is_A ? p_B_transform : p_A_transform;
	const PillVolume &pill = static_cast<const PillVolume &>(pill_is_A ? p_A : p_B);
	const Matrix4 &pill_transform = pill_is_A ? p_A_transform : p_B_transform;

	const Vector3 pill_center = pill_transform.get_translation();
	// Half the pill's axis, in world space.
	const Vector3 a = pill_transform.get_y() * (pill.get_height() / 2);

	// The convex volume's vertices in world space, once for every axis; the
	// convex volume is the first interval of every test.
	const SeparatorWorldVertices world(convex, convex_transform);
	ConvexSeparatingAxes axes(world, pill, pill_transform);

	int face_count = convex.get_face_count();
	for (int i = 0; i < face_count; i++) {
		Vector3 axis = convex.get_face_plane(i).normal;
		convex_transform.transform_no_translation(axis);
		if (!axes.test(axis)) {
			return;
		}
	}

	int edge_count = convex.get_edge_count();
	int vertex_count = convex.get_vertex_count();

	// Edges against the pill's own direction: the pill's axis turned square
	// to the edge, then the common perpendicular of edge and axis. The
	// latter separates a pill lying across a ridge of the polyhedron; without
	// it such a pill would be taken for touching, and a sunken one pushed out
	// along a needlessly deep axis.
	for (int i = 0; i < edge_count; i++) {
		Vector3 q1 = world.get_checked(convex.get_edge_v1(i));
		Vector3 q2 = world.get_checked(convex.get_edge_v2(i));
		Vector3 e = q2 - q1;
		Vector3 e_cross_a = Vector3::cross(e, a);
		Vector3 axis = Vector3::cross(e_cross_a, e);
		if (axis.squared_length() >= 0.0001) {
			axis.normalize();
			if (!axes.test(axis)) {
				return;
			}
		}
		if (e_cross_a.squared_length() >= 0.0001) {
			e_cross_a.normalize();
			if (!axes.test(e_cross_a)) {
				return;
			}
		}
	}

	// Edges and vertices against each hemisphere centre.
	for (int side = 0; side < 2; side++) {
		Vector3 c = side == 0 ? pill_center + a : pill_center - a;
		for (int i = 0; i < edge_count; i++) {
			Vector3 q1 = world.get_checked(convex.get_edge_v1(i));
			Vector3 q2 = world.get_checked(convex.get_edge_v2(i));
			Vector3 e = q2 - q1;
			Vector3 axis = Vector3::cross(Vector3::cross(e, q2 - c), e);
			if (axis.squared_length() < 0.0001) {
				continue;
			}
			axis.normalize();
			if (!axes.test(axis)) {
				return;
			}
		}
		for (int i = 0; i < vertex_count; i++) {
			Vector3 v = world.get(i);
			Vector3 axis = c - v;
			if (axis.squared_length() < 0.0001) {
				continue;
			}
			axis.normalize();
			if (!axes.test(axis)) {
				return;
			}
		}
	}
	// Vertices against the pill's side: the perpendicular from the pill's
	// axis line to each vertex. Without these a pill lying past a corner of
	// the polyhedron, clear of it by less than the gap the other axes see,
	// would be taken for touching it.
	Vector3 a_dir = a.get_normalized();
	for (int i = 0; i < vertex_count; i++) {
		Vector3 v = world.get(i);
		Vector3 to_center = pill_center - v;
		Vector3 axis = to_center - a_dir * a_dir.dot(to_center);
		if (axis.squared_length() < 0.0001) {
			continue;
		}
		axis.normalize();
		if (!axes.test(axis)) {
			return;
		}
	}

	ERR_FAIL_COND(!axes.found(), "best_depth==1e15");
	ContactSolver::solve_supports(convex, convex_transform, pill, pill_transform, axes.best_axis, p_handler, pill_is_A);
}
