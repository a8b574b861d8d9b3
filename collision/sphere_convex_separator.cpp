#include "collision/sphere_convex_separator.h"

#include "collision/contact_solver.h"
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

	// The convex volume's vertices in world space, once for every axis.
	const SeparatorWorldVertices world(convex, convex_transform);
	// A vertex by index, reported (and taken as the origin) when out of
	// range, as get_vertex does.
	auto world_vertex = [&](int p_index) {
		if (p_index < 0 || p_index >= world.size()) {
			Vector3 v = convex.get_vertex(p_index);
			convex_transform.transform(v);
			return v;
		}
		return world.get(p_index);
	};

	float best_depth = 1e15f;
	Vector3 best_axis;
	float min_C = 0, max_C = 0, min_S = 0, max_S = 0;

	// The convex volume is the first interval of every test, so the best
	// axis points from the sphere towards it.
#define TEST_AXIS(m_axis)                                                                                   \
	{                                                                                                       \
		world.project(m_axis, min_C, max_C);                                                              \
		sphere.project_range(m_axis, sphere_transform, min_S, max_S);                                       \
		if (!test_projection(m_axis, best_depth, best_axis, min_C, max_C, min_S, max_S)) {                 \
			return;                                                                                         \
		}                                                                                                   \
	}

	int face_count = convex.get_face_count();
	for (int i = 0; i < face_count; i++) {
		Vector3 axis = convex.get_face_plane(i).normal;
		convex_transform.transform_no_translation(axis);
		TEST_AXIS(axis);
	}

	int edge_count = convex.get_edge_count();
	for (int i = 0; i < edge_count; i++) {
		Vector3 q1 = world_vertex(convex.get_edge_v1(i));
		Vector3 q2 = world_vertex(convex.get_edge_v2(i));
		Vector3 e = q2 - q1;
		// Across the edge, towards the sphere's centre.
		Vector3 axis = Vector3::cross(Vector3::cross(e, q2 - center), e);
		if (axis.squared_length() < 0.0001) {
			continue;
		}
		axis.normalize();
		TEST_AXIS(axis);
	}

	int vertex_count = convex.get_vertex_count();
	for (int i = 0; i < vertex_count; i++) {
		Vector3 v = world.get(i);
		Vector3 axis = center - v;
		if (axis.squared_length() < 0.0001) {
			continue;
		}
		axis.normalize();
		TEST_AXIS(axis);
	}
#undef TEST_AXIS

	ERR_FAIL_COND(best_depth == 1e15f, "best_depth==1e15");

	Vector3 convex_points[Volume::MAX_SUPPORTS];
	int convex_count = 0;
	convex.get_support(-best_axis, convex_transform, convex_points, convex_count, Volume::MAX_SUPPORTS);
	Vector3 sphere_points[Volume::MAX_SUPPORTS];
	int sphere_count = 0;
	sphere.get_support(best_axis, sphere_transform, sphere_points, sphere_count, Volume::MAX_SUPPORTS);

	if (sphere_is_A) {
		ContactSolver::solve(sphere_points, sphere_count, convex_points, convex_count, p_handler);
	} else {
		ContactSolver::solve(convex_points, convex_count, sphere_points, sphere_count, p_handler);
	}
}
