#ifndef COLLISION_CAPSULE_COLLISION_H
#define COLLISION_CAPSULE_COLLISION_H

#include "types/math/matrix4.h"

// Capsule and ray routines on plain position-and-rotation records. A
// capsule's axis is the local Y axis of its frame; a ray runs along the
// local Z axis of its own frame. Everything is single precision and
// allocates nothing.

// Position and rotation: row i of `rotation` holds element i of the
// transform's columns 0, 1, 2 and 3, so column j (0-2) of the rotation is
// local axis j and the fourth column repeats the position.
struct PosRot {
	float position[3];
	float rotation[12];
};

struct CapsuleShape {
	PosRot *posr;
	// Capsule: its radius. Ray: its length.
	float radius;
	// Capsule: distance between the two hemisphere centres. Unused by rays.
	float length;
};

struct CapsuleContact {
	float position[3];
	float normal[3];
	// Overlap depth; for a ray, the distance from its start to the hit.
	float depth;
	CapsuleShape *geom_A;
	CapsuleShape *geom_B;
};

void convert_pos_rot(const Matrix4 *p_matrix, PosRot *r_posr);

// Sphere 1 against sphere 2: 0 when apart, else 1 with the normal pointing
// from sphere 2 towards sphere 1, the position in the middle of the overlap
// and the depth of the overlap. Coincident centres give the normal (1, 0, 0).
int collide_spheres(const float *p_center1, float p_radius1, const float *p_center2, float p_radius2, CapsuleContact *r_contact);

// A closest pair of points: cp1 on segment a1-a2, cp2 on segment b1-b2.
void closest_segment_points(const float *p_a1, const float *p_a2, const float *p_b1, const float *p_b2, float *r_cp1, float *r_cp2);

// At most one contact; its normal points from capsule 2 towards capsule 1.
// The flags and the stride are not used.
int collide_capsule_capsule(CapsuleShape *p_capsule1, CapsuleShape *p_capsule2, int p_flags, CapsuleContact *r_contact, int p_stride);

// The ray's first surface crossing within its length: from outside the entry
// point with the outward normal, from inside the exit point with an inward
// normal; depth is the distance travelled. The flags and the stride are not
// used.
int collide_ray_capsule(CapsuleShape *p_ray, CapsuleShape *p_capsule, int p_flags, CapsuleContact *r_contact, int p_stride);

// Normalizes in place and returns 1; a zero vector becomes (1, 0, 0) and
// gives 0.
int safe_normalize3(float *r_v);

#endif
