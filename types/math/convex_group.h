#ifndef TYPES_MATH_CONVEX_GROUP_H
#define TYPES_MATH_CONVEX_GROUP_H

#include "types/dvector.h"
#include "types/math/matrix4.h"
#include "types/math/plane.h"
#include "types/math/rect3.h"
#include "types/math/vector3.h"

// A convex region bounded by planes whose normals point out of it; mostly the
// view frustum. A point p is inside when normal . p - d <= 0 for every plane.
// The group is the vector of its planes.
class ConvexGroup : public DVector<Plane> {
public:

	// Replaces the planes with the six planes of a projection matrix, in the
	// order near, far, left, top, right, bottom.
	void create_from_projection(const Matrix4 &p_projection);
	// False when some plane has every point strictly in front of it
	// (conservative: points near an edge of the region may pass).
	bool intersects(const Vector3 *p_points, int p_count) const;
	bool intersects_with_aabb(const Rect3 &p_aabb) const;
};

#endif
