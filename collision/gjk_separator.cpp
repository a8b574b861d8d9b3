/*
 * Decides whether two convex volumes overlap by looking for the origin in their difference A - B,
 * which is sampled only through its centre and support points. collide finds a triangle of support
 * points crossed by the ray from the centre to the origin, then pushes it outwards until it nears
 * the surface. separate projects both volumes on the direction this yields and passes the
 * resulting axis to the contact solver.
 */
#include "collision/gjk_separator.h"

#include "collision/contact_solver.h"

XC_Solver::XC_Solver(const Volume *p_A, const Matrix4 &p_transform_A, const Volume *p_B, const Matrix4 &p_transform_B) :
		A(p_A), B(p_B), transform_A(p_transform_A), transform_B(p_transform_B) {}

// The furthest point of A - B along p_dir is A's furthest along it minus B's furthest against it.
Vector3 XC_Solver::support(const Vector3 &p_dir) const {
	// A volume without support points (a plane) contributes the origin.
	Vector3 a, b;
	int count = 0;
	A->get_support(p_dir, transform_A, &a, count, 1);
	count = 0;
	B->get_support(-p_dir, transform_B, &b, count, 1);
	return a - b;
}

static inline Vector3 _normalized(const Vector3 &p_v) {
	return p_v.get_normalized();
}

static inline float _triple(const Vector3 &p_a, const Vector3 &p_b, const Vector3 &p_c) {
	return Vector3::cross(p_a, p_b).dot(p_c);
}

bool XC_Solver::collide(Vector3 *r_direction) const {
#define RETURN_WITH(m_value, m_dir)   \
	{                                 \
		if (r_direction) {            \
			*r_direction = (m_dir);   \
		}                             \
		return (m_value);             \
	}

	// A point inside A - B.
	Vector3 p0 = A->get_center(transform_A) - B->get_center(transform_B);
	// Coinciding centres would leave no direction towards the origin, so p0 is nudged along X.
	if ((double)p0.squared_length() < 1e-10) {
		p0 = Vector3(0.00001f, 0, 0);
	}

	Vector3 n = _normalized(-p0);
	Vector3 p1 = support(n);
	// Nothing in A - B reaches the origin along n. Unit spheres with p0 = (3, 0, 0) give n = (-1,
	// 0, 0), p1 = (1, 0, 0) and a dot of -1: apart.
	if (p1.dot(n) <= 0) {
		RETURN_WITH(false, n);
	}

	n = _normalized(Vector3::cross(p1, p0));
	if ((double)n.squared_length() < 1e-10) {
		// The origin lies on the segment from p0 to p1.
		n = _normalized(p1 - p0);
		RETURN_WITH(true, n);
	}

	Vector3 p2 = support(n);
	if (p2.dot(n) <= 0) {
		RETURN_WITH(false, n);
	}

	n = _normalized(Vector3::cross(p1 - p0, p2 - p0));
	ERR_FAIL_COND_V(n == Vector3(), false, "n==Vector3()", "false");

	// Swapping p1 and p2 along with the sign keeps the winding matched to n, which must point to
	// the origin's side.
	if (n.dot(p0) > 0) {
		Vector3 t = p1;
		p1 = p2;
		p2 = t;
		n = -n;
	}

	// Portal discovery: find the triangle (p1, p2, p3) through which the ray
	// from p0 towards the origin leaves.
	Vector3 p3;
	int iterations = 0;
	while (true) {
		if (iterations++ >= MAX_PORTAL_ITERATIONS) {
			ERR_REPORT_COND_V("iterations>=MAX_PORTAL_ITERATIONS", "false");
			RETURN_WITH(false, n);
		}
		p3 = support(n);
		if (p3.dot(n) <= 0) {
			RETURN_WITH(false, n);
		}
		// This equals cross(p1 - p0, p3 - p0).dot(p0), so a negative value puts the origin outside
		// that side plane; p3 then replaces p2 and the new n again faces the origin.
		if (_triple(p1, p3, p0) < 0) {
			p2 = p3;
			n = _normalized(Vector3::cross(p1 - p0, p3 - p0));
			continue;
		}
		if (_triple(p3, p2, p0) < 0) {
			p1 = p3;
			n = _normalized(Vector3::cross(p3 - p0, p2 - p0));
			continue;
		}
		break;
	}

	// Portal refinement: push the portal out towards the boundary of A - B.
	bool hit = false;
	iterations = 0;
	while (true) {
		if (iterations++ >= MAX_PORTAL_ITERATIONS) {
			ERR_REPORT_COND_V("iterations>=MAX_PORTAL_ITERATIONS", "hit");
			RETURN_WITH(hit, n);
		}
		n = Vector3::cross(p2 - p1, p3 - p1);
		ERR_FAIL_COND_V(n == Vector3(), true, "n==Vector3()", "true");
		n.normalize();

		if (n.dot(p1) >= 0 && !hit) {
			// The origin is behind the portal: the volumes overlap.
			hit = true;
			if (r_direction) {
				*r_direction = n;
			}
		}

		Vector3 p4 = support(n);
		// Stop when the surface is within 0.00001 of the portal, or when even p4 falls short of
		// the origin.
		if ((p4 - p3).dot(n) <= 0.00001f || -p4.dot(n) >= 0) {
			RETURN_WITH(hit, n);
		}

		// p4 splits the portal in three; the signs pick the part the ray crosses, and reusing the
		// replaced corner's slot keeps the winding.
		if (_triple(p4, p1, p0) >= 0) {
			if (_triple(p4, p3, p0) < 0) {
				p2 = p4;
			} else {
				p1 = p4;
			}
		} else {
			if (_triple(p4, p2, p0) >= 0) {
				p3 = p4;
			} else {
				p1 = p4;
			}
		}
	}
#undef RETURN_WITH
}

String GJK_Separator::get_name() const {
	return "GJK_Separator";
}

bool GJK_Separator::handles(const Volume &p_A, const Volume &p_B) const {
	return !p_A.is_concave() && !p_B.is_concave();
}

void GJK_Separator::separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const {
	XC_Solver solver(&p_A, p_A_transform, &p_B, p_B_transform);
	Vector3 direction;
	if (!solver.collide(&direction)) {
		return;
	}
	direction.normalize();
	// A collapsed portal can make collide return true before any direction is stored.
	if ((double)direction.squared_length() < 0.000001) {
		return;
	}

	float best_depth = 1e15f;
	Vector3 best_axis;
	float min_A = 0, max_A = 0, min_B = 0, max_B = 0;
	p_A.project_range(direction, p_A_transform, min_A, max_A);
	p_B.project_range(direction, p_B_transform, min_B, max_B);
	if (!test_projection(direction, best_depth, best_axis, min_A, max_A, min_B, max_B)) {
		return;
	}

	ContactSolver::solve_supports(p_A, p_A_transform, p_B, p_B_transform, best_axis, p_handler);
}
