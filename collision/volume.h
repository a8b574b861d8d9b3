#ifndef COLLISION_VOLUME_H
#define COLLISION_VOLUME_H

#include "types/iapi/iapi.h"
#include "types/table.h"

#include "types/math/face3.h"
#include "types/math/matrix4.h"
#include "types/math/rect3.h"
#include "types/math/vector3.h"
#include "types/signals/method.h"

// One contact between the two volumes of a pair, in world space: point_A on
// the surface of the first volume, point_B on the second. For overlapping
// volumes their distance is the penetration depth and the direction from
// point_B to point_A the contact normal.
struct VolumeContact {
	Vector3 point_A;
	Vector3 point_B;
};

// Abstract collision shape. A volume describes its shape in its own local
// coordinates and keeps no position: every query takes the owner's world
// transform, which must be rigid (world directions come into local space
// through the transpose of the 3x3 part). Volumes are shared between bodies
// through references, so they hold no per-body state.
class Volume : public IAPI {
public:
	enum VolumeType {
		SPHERE = 0,
		CONVEX_POLYGON = 1,
		PLANE = 2,
		TRIANGLE = 3,
		PILL = 4,
		ELLIPSOID = 5,
		TRIANGLE_MESH = 6
	};

	enum {
		// Capacity of every multi-point support request.
		MAX_SUPPORTS = 32,
		// Published for scripts; no volume reports it as a support count.
		SUPPORT_TYPE_CIRCLE = -1
	};

	String get_type() const override;
	bool is_type(String p_type) const override;

	virtual bool is_concave() const { return false; }
	// A VolumeType value.
	virtual int get_volume_type() const = 0;
	// The interval of the world projections of the volume onto the axis.
	virtual void project_range(const Vector3 &p_axis, const Matrix4 &p_transform, float &r_min, float &r_max) const = 0;
	// At most p_max world points extreme along the direction, into p_points
	// (which holds p_max). The count says what they form: 0 nothing, 1 a
	// point, 2 a segment, 3 or more a face polygon in winding order.
	virtual void get_support(const Vector3 &p_direction, const Matrix4 &p_transform, Vector3 *p_points, int &r_count, int p_max) const = 0;
	// Whether the segment meets the surface; on a hit the world point and
	// the unit world normal there.
	virtual bool intersect_segment(const Matrix4 &p_transform, const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const = 0;
	// Diagonal of the inertia tensor in local axes for the mass.
	virtual Vector3 get_local_inertia(float p_mass) const = 0;
	virtual Rect3 compute_AABB(const Matrix4 &p_transform) const = 0;
	// The world centre the separators use.
	virtual Vector3 get_center(const Matrix4 &p_transform) const = 0;
	// Calls the callback with every face (world triangle, world normal) that
	// may touch the world box. Only volumes made of faces do anything.
	virtual void intersect_AABB_with_faces(const Matrix4 &p_transform, const Rect3 &p_aabb, const Method2<const Face3 &, const Vector3 &> &p_callback) const;
};

#endif
