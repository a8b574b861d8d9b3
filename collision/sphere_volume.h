#ifndef COLLISION_SPHERE_VOLUME_H
#define COLLISION_SPHERE_VOLUME_H

#include "collision/volume.h"

// Sphere about the origin of its frame. Fixed once created: its one
// property, "radius", is a creation parameter and `set` changes nothing.
class SphereVolume : public Volume {
	float radius;

public:
	String get_type() const override;
	bool is_type(String p_type) const override;

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;

	int get_volume_type() const override { return SPHERE; }
	void project_range(const Vector3 &p_axis, const Matrix4 &p_transform, float &r_min, float &r_max) const override;
	// The single point centre + radius * direction; the direction is taken
	// as given, not normalized.
	void get_support(const Vector3 &p_direction, const Matrix4 &p_transform, Vector3 *p_points, int &r_count, int p_max) const override;
	bool intersect_segment(const Matrix4 &p_transform, const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const override;
	Vector3 get_local_inertia(float p_mass) const override;
	Rect3 compute_AABB(const Matrix4 &p_transform) const override;
	Vector3 get_center(const Matrix4 &p_transform) const override;

	// Only a radius greater than 0 is taken.
	void set_radius(float p_radius);
	float get_radius() const { return radius; }

	// From {"radius": REAL > 0}; null after a report otherwise.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	explicit SphereVolume(float p_radius);
};

// The segment test of a sphere of radius p_radius about p_center, shared
// with the ellipsoid (which runs it on the unit sphere). On a hit, the
// parameter along the segment's unit direction and whether the segment
// starts inside. A zero-length segment never hits.
bool sphere_segment_hit(const Vector3 &p_center, float p_radius, const Vector3 &p_from, const Vector3 &p_to, float &r_param, Vector3 &r_dir, bool &r_starts_inside);

#endif
