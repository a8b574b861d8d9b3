#ifndef COLLISION_PLANE_VOLUME_H
#define COLLISION_PLANE_VOLUME_H

#include "collision/volume.h"

// Infinite plane in the owner's local space. It has no support and no
// segment hits; only the plane separator collides it, mapping the plane to
// world space itself.
class PlaneVolume : public Volume {
	Plane plane;

public:
	String get_type() const override;
	bool is_type(String p_type) const override;

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;

	int get_volume_type() const override { return PLANE; }
	void project_range(const Vector3 &p_axis, const Matrix4 &p_transform, float &r_min, float &r_max) const override;
	void get_support(const Vector3 &p_direction, const Matrix4 &p_transform, Vector3 *p_points, int &r_count, int p_max) const override;
	bool intersect_segment(const Matrix4 &p_transform, const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const override;
	Vector3 get_local_inertia(float p_mass) const override;
	// A fixed box of 2e10 per side about the origin, whatever the transform.
	Rect3 compute_AABB(const Matrix4 &p_transform) const override;
	Vector3 get_center(const Matrix4 &p_transform) const override;

	void set_plane(const Plane &p_plane) { plane = p_plane; }
	const Plane &get_plane() const { return plane; }

	// From {"plane": PLANE}; null after a report otherwise.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	explicit PlaneVolume(const Plane &p_plane = Plane(0, 1, 0, 0));
};

#endif
