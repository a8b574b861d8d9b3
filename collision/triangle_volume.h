#ifndef COLLISION_TRIANGLE_VOLUME_H
#define COLLISION_TRIANGLE_VOLUME_H

#include "collision/volume.h"

// A single triangle as a convex volume. It carries one triangle of a mesh
// into the general convex tests: the concave separator loads each world
// triangle into it and passes the identity transform, so every answer is in
// world space. It has no properties and is never persisted.
class TriangleVolume : public Volume {
	Face3 face;

public:
	String get_type() const override;
	bool is_type(String p_type) const override;

	// No properties: set ignores everything, get gives nil.
	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;

	int get_volume_type() const override { return TRIANGLE; }
	void project_range(const Vector3 &p_axis, const Matrix4 &p_transform, float &r_min, float &r_max) const override;
	// The face's own support rule: the whole triangle when the direction is
	// within its normal cone and more than one point fits, a nearly
	// perpendicular edge at the furthest vertex, else that vertex.
	void get_support(const Vector3 &p_direction, const Matrix4 &p_transform, Vector3 *p_points, int &r_count, int p_max) const override;
	// A triangle has no inside: never a hit, outputs untouched.
	bool intersect_segment(const Matrix4 &p_transform, const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const override;
	// (1, 1, 1) whatever the mass: the volume never carries a body.
	Vector3 get_local_inertia(float p_mass) const override;
	Rect3 compute_AABB(const Matrix4 &p_transform) const override;
	// The transformed centroid.
	Vector3 get_center(const Matrix4 &p_transform) const override;

	void set_face(const Face3 &p_face) { face = p_face; }
	// Reads the stored face back.
	Face3 set_face() const { return face; }

	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	TriangleVolume() {}
};

#endif
