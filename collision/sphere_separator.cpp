/*
 * Checks both types, then works along a single axis: both volumes give their ranges on it and, if
 * these meet, one support point each for the contact solver.
 */
#include "collision/sphere_separator.h"

#include "collision/contact_solver.h"

String SphereSeparator::get_name() const {
	return "SphereSeparator";
}

bool SphereSeparator::handles(const Volume &p_A, const Volume &p_B) const {
	return p_A.get_volume_type() == Volume::SPHERE && p_B.get_volume_type() == Volume::SPHERE;
}

void SphereSeparator::separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const {
	ERR_FAIL_COND(p_A.get_volume_type() != Volume::SPHERE || p_B.get_volume_type() != Volume::SPHERE, "p_A.get_volume_type()!=Volume::SPHERE || p_B.get_volume_type()!=Volume::SPHERE");

	Vector3 n = (p_B_transform.get_translation() - p_A_transform.get_translation()).get_normalized();

	float min_A = 0, max_A = 0, min_B = 0, max_B = 0;
	p_A.project_range(n, p_A_transform, min_A, max_A);
	p_B.project_range(n, p_B_transform, min_B, max_B);
	// Strict, so touching spheres go on: radii 1 and 2 with centres 3 apart give max_A = min_B = 1
	// from A's centre.
	if (min_B > max_A || max_B < min_A) {
		return;
	}

	Vector3 point_A;
	int c = 0;
	p_A.get_support(n, p_A_transform, &point_A, c, 1);
	ERR_FAIL_COND(c != 1, "c!=1");

	Vector3 point_B;
	// Reset, or A's count would pass the check below if B's call left it unset.
	c = 0;
	p_B.get_support(-n, p_B_transform, &point_B, c, 1);
	ERR_FAIL_COND(c != 1, "c!=1");

	ContactSolver::solve(&point_A, 1, &point_B, 1, p_handler);
}
