/*
 * Answers the geometric queries of a volume from one stored face, which must be loaded before
 * them. Projection and support pass the caller's transform on to the face, while the bounds and
 * centre move its points into world space here.
 */
#include "collision/triangle_volume.h"

String TriangleVolume::get_type() const {
	return "TriangleVolume";
}

bool TriangleVolume::is_type(String p_type) const {
	return p_type == "TriangleVolume" || Volume::is_type(p_type);
}

void TriangleVolume::set(String, const Variant &) {
}

Variant TriangleVolume::get(String) const {
	return Variant();
}

void TriangleVolume::get_property_list(List<PropertyInfo> *) const {
}

void TriangleVolume::project_range(const Vector3 &p_axis, const Matrix4 &p_transform, float &r_min, float &r_max) const {
	face.project_range(p_axis, p_transform, r_min, r_max);
}

void TriangleVolume::get_support(const Vector3 &p_direction, const Matrix4 &p_transform, Vector3 *p_points, int &r_count, int p_max) const {
	face.get_support(p_direction, p_transform, p_points, &r_count, p_max);
}

bool TriangleVolume::intersect_segment(const Matrix4 &, const Vector3 &, const Vector3 &, Vector3 &, Vector3 &) const {
	return false;
}

Vector3 TriangleVolume::get_local_inertia(float) const {
	return Vector3(1, 1, 1);
}

Rect3 TriangleVolume::compute_AABB(const Matrix4 &p_transform) const {
	Vector3 v[3];
	for (int i = 0; i < 3; i++) {
		p_transform.transform_copy(face.vertex[i], v[i]);
	}
	// Starting from a zero-size box at the first vertex keeps the origin out of the bounds.
	// Vertices (1,1,0), (3,1,0) and (1,4,0) under identity give size (2,3,0), flat in z.
	Rect3 box(v[0], Vector3());
	box.expand_to(v[1]);
	box.expand_to(v[2]);
	return box;
}

Vector3 TriangleVolume::get_center(const Matrix4 &p_transform) const {
	Vector3 c = face.get_median_point();
	// Changes the local copy in place; the stored face keeps its coordinates.
	p_transform.transform(c);
	return c;
}

IRef<IAPI> TriangleVolume::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IRef<IAPI>(memnew(TriangleVolume));
}
