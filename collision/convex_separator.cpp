#include "collision/convex_separator.h"

#include "collision/contact_solver.h"
#include "collision/convex_polygon_volume.h"

String ConvexSeparator::get_name() const {
	return "ConvexSeparator";
}

bool ConvexSeparator::handles(const Volume &p_A, const Volume &p_B) const {
	return p_A.get_volume_type() == Volume::CONVEX_POLYGON && p_B.get_volume_type() == Volume::CONVEX_POLYGON;
}

void ConvexSeparator::separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const {
	ERR_FAIL_COND(!handles(p_A, p_B), "!handles(p_A,p_B)");
	const ConvexPolygonVolume &A = static_cast<const ConvexPolygonVolume &>(p_A);
	const ConvexPolygonVolume &B = static_cast<const ConvexPolygonVolume &>(p_B);

	float best_depth = 1e15f;
	Vector3 best_axis;
	float min_A = 0, max_A = 0, min_B = 0, max_B = 0;

#define TEST_AXIS(m_axis)                                                                   \
	{                                                                                       \
		A.project_range(m_axis, p_A_transform, min_A, max_A);                               \
		B.project_range(m_axis, p_B_transform, min_B, max_B);                               \
		if (!test_projection(m_axis, best_depth, best_axis, min_A, max_A, min_B, max_B)) { \
			return;                                                                         \
		}                                                                                   \
	}

	int face_count_A = A.get_face_count();
	for (int i = 0; i < face_count_A; i++) {
		Vector3 axis = A.get_face_plane(i).normal;
		p_A_transform.transform_no_translation(axis);
		TEST_AXIS(axis);
	}

	int face_count_B = B.get_face_count();
	for (int i = 0; i < face_count_B; i++) {
		Vector3 axis = B.get_face_plane(i).normal;
		p_B_transform.transform_no_translation(axis);
		axis = -axis;
		TEST_AXIS(axis);
	}

	int edge_count_A = A.get_edge_count();
	int edge_count_B = B.get_edge_count();
	for (int i = 0; i < edge_count_A; i++) {
		Vector3 e = A.get_edge_normal(i);
		p_A_transform.transform_no_translation(e);
		for (int k = 0; k < edge_count_B; k++) {
			Vector3 f = B.get_edge_normal(k);
			p_B_transform.transform_no_translation(f);
			Vector3 axis = Vector3::cross(e, f);
			// Nearly parallel edges give no axis.
			if ((double)axis.squared_length() < 0.0001) {
				continue;
			}
			axis.normalize();
			TEST_AXIS(axis);
		}
	}
#undef TEST_AXIS

	ERR_FAIL_COND(best_depth == 1e15f, "best_depth==1e15");

	Vector3 points_A[Volume::MAX_SUPPORTS];
	int count_A = 0;
	A.get_support(-best_axis, p_A_transform, points_A, count_A, Volume::MAX_SUPPORTS);
	Vector3 points_B[Volume::MAX_SUPPORTS];
	int count_B = 0;
	B.get_support(best_axis, p_B_transform, points_B, count_B, Volume::MAX_SUPPORTS);

	ContactSolver::solve(points_A, count_A, points_B, count_B, p_handler);
}
