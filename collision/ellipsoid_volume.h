#ifndef COLLISION_ELLIPSOID_VOLUME_H
#define COLLISION_ELLIPSOID_VOLUME_H

#include "collision/volume.h"

// Ellipsoid with the semi-axes `radius` along local X, Y and Z. Fixed once
// created.
class EllipsoidVolume : public Volume {
	Vector3 radius;

public:
	String get_type() const override;
	bool is_type(String p_type) const override;

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;

	int get_volume_type() const override { return ELLIPSOID; }
	void project_range(const Vector3 &p_axis, const Matrix4 &p_transform, float &r_min, float &r_max) const override;
	// The one surface point furthest along the direction.
	void get_support(const Vector3 &p_direction, const Matrix4 &p_transform, Vector3 *p_points, int &r_count, int p_max) const override;
	bool intersect_segment(const Matrix4 &p_transform, const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const override;
	Vector3 get_local_inertia(float p_mass) const override;
	Rect3 compute_AABB(const Matrix4 &p_transform) const override;
	Vector3 get_center(const Matrix4 &p_transform) const override;

	Vector3 get_radius() const { return radius; }

	// From {"radius": VECTOR3}; null after a report otherwise.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	explicit EllipsoidVolume(const Vector3 &p_radius = Vector3(1, 1, 1));
};

#endif
