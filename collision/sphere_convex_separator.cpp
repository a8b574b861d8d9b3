/*
 * Finds the shallowest overlap between a sphere and a convex polyhedron by a separating-axis
 * search, then has the contact solver build contacts along that axis. Candidates come from the
 * faces, then the edges, then the vertices, since the feature nearest the sphere's centre is one
 * of these. One search object carries the best axis through all three loops, and the first
 * separating axis ends the call without contacts.
 */
#include "collision/sphere_convex_separator.h"

#include "collision/convex_polygon_volume.h"
#include "collision/separator_world_vertices.h"

String SphereConvexSeparator::get_name() const {
	return "SphereConvexSeparator";
}

bool SphereConvexSeparator::handles(const Volume &p_A, const Volume &p_B) const {
	int a = p_A.get_volume_type();
	int b = p_B.get_volume_type();
	return (a == Volume::SPHERE && b == Volume::CONVEX_POLYGON) || (a == Volume::CONVEX_POLYGON && b == Volume::SPHERE);
}

void SphereConvexSeparator::separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const {
	ERR_FAIL_COND(!handles(p_A, p_B), "!handles(p_A,p_B)");

	bool sphere_is_A = p_A.get_volume_type() == Volume::SPHERE;
	const ConvexPolygonVolume &convex = static_cast<const ConvexPolygonVolume &>(sphere_is_A ? p_B : p_A);
	const Matrix4 &convex_transform = sphere_is_A ? p_B_transform : p_A_transform;
	const Volume &sphere = sphere_is_A ? p_A : p_B;
	const Matrix4 &sphere_transform = sphere_is_A ? p_A_transform : p_B_transform;
	const Vector3 center = sphere_transform.get_translation();

	// The convex volume's vertices in world space, once for every axis; the
	// convex volume is the first interval of every test, so the best axis
	// points from the sphere towards it.
	const SeparatorWorldVertices world(convex, convex_transform);
	// Keeps references to its arguments, so world has to outlive it.
	ConvexSeparatingAxes axes(world, sphere, sphere_transform);

	int face_count = convex.get_face_count();
	for (int i = 0; i < face_count; i++) {
		Vector3 axis = convex.get_face_plane(i).normal;
		convex_transform.transform_no_translation(axis);
		if (!axes.test(axis)) {
			return;
		}
	}

	int edge_count = convex.get_edge_count();
	for (int i = 0; i < edge_count; i++) {
		// Edge indices come from the volume's data, hence the checked lookup; the vertex loop
		// below stays within the count and needs none.
		Vector3 q1 = world.get_checked(convex.get_edge_v1(i));
		Vector3 q2 = world.get_checked(convex.get_edge_v2(i));
		Vector3 e = q2 - q1;
		// Across the edge, towards the sphere's centre.
		Vector3 axis = Vector3::cross(Vector3::cross(e, q2 - center), e);
		// The double cross product vanishes when the edge has no length or the centre lies on its
		// line. For an edge from (0, 0, 0) to (2, 0, 0) and centre (0, 3, 0) it is (0, -12, 0).
		// Its sign does not matter, as the test orients the axis itself.
		if (axis.squared_length() < 0.0001) {
			continue;
		}
		axis.normalize();
		if (!axes.test(axis)) {
			return;
		}
	}

	int vertex_count = convex.get_vertex_count();
	for (int i = 0; i < vertex_count; i++) {
		Vector3 v = world.get(i);
		Vector3 axis = center - v;
		// Within 0.01 of the vertex the direction is too short to normalize reliably.
		if (axis.squared_length() < 0.0001) {
			continue;
		}
		axis.normalize();
		if (!axes.test(axis)) {
			return;
		}
	}

	// Reached without a best axis when, for instance, there are no faces and every other candidate
	// was skipped.
	ERR_FAIL_COND(!axes.found(), "best_depth==1e15");
	// The convex volume goes first to match the axis direction; sphere_is_A passes on the caller's
	// order.
	ContactSolver::solve_supports(convex, convex_transform, sphere, sphere_transform, axes.best_axis, p_handler, sphere_is_A);
}
