#ifndef COLLISION_PILL_VOLUME_H
#define COLLISION_PILL_VOLUME_H

#include "collision/volume.h"

// Capsule along the local Y axis: the points within `radius` of the segment
// from (0, -height/2, 0) to (0, height/2, 0). Fixed once created.
class PillVolume : public Volume {
	float height;
	float radius;

	// One extreme point along the local unit direction, in local space.
	Vector3 _local_support(const Vector3 &p_local_dir) const;

public:
	String get_type() const override;
	bool is_type(String p_type) const override;

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;

	int get_volume_type() const override { return PILL; }
	void project_range(const Vector3 &p_axis, const Matrix4 &p_transform, float &r_min, float &r_max) const override;
	// A direction nearly across the axis (|local y| < 0.02) gives the side
	// line as two points when more than one fits; otherwise one point.
	void get_support(const Vector3 &p_direction, const Matrix4 &p_transform, Vector3 *p_points, int &r_count, int p_max) const override;
	bool intersect_segment(const Matrix4 &p_transform, const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const override;
	// The box's inertia, margin included.
	Vector3 get_local_inertia(float p_mass) const override;
	// Grown by a margin of 0.2 on every side.
	Rect3 compute_AABB(const Matrix4 &p_transform) const override;
	Vector3 get_center(const Matrix4 &p_transform) const override;

	float get_height() const { return height; }
	float get_radius() const { return radius; }

	// From {"radius": REAL, "height": REAL}; null after a report otherwise.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	PillVolume(float p_height, float p_radius);
};

#endif
