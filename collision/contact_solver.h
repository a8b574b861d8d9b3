#ifndef COLLISION_CONTACT_SOLVER_H
#define COLLISION_CONTACT_SOLVER_H

#include "collision/volume_separator.h"

// Turns the support features of two overlapping volumes into contacts. A
// feature is a set of world points whose count says what it is: 1 a point,
// 2 a segment, 3 or more a convex polygon wound clockwise as seen from
// outside its volume. A's feature is its support along the direction into
// B, B's along the opposite one. Every contact goes to the receiver with
// point_A on A and point_B on B.
//
// Not reentrant: the polygon clip works in one shared clipper.
class ContactSolver {
public:
	static void solve(const Vector3 *p_A, int p_A_count, const Vector3 *p_B, int p_B_count, VolumeContactHandler *p_handler);
	// The contacts of two volumes' support features along an axis pointing
	// from the second towards the first: the first's support against the
	// axis, the second's along it, handed on with the first's points as A
	// (or, p_second_is_A, the second's). Without a receiver the supports
	// are still found, and nothing more.
	static void solve_supports(const Volume &p_first, const Matrix4 &p_first_transform, const Volume &p_second, const Matrix4 &p_second_transform, const Vector3 &p_axis,
			VolumeContactHandler *p_handler, bool p_second_is_A = false);
};

#endif
