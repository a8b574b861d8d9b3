/*
 * Answers collision queries for a sphere from its radius and the transform's translation alone, so
 * rotation and scale have no effect. The segment query leaves the root finding to
 * sphere_segment_hit and turns the distance it returns into a point and normal. The factory checks
 * the creation parameters, since the constructor stores the radius unchecked.
 */
#include "collision/sphere_volume.h"

#include <cmath>

String SphereVolume::get_type() const {
	return "SphereVolume";
}

bool SphereVolume::is_type(String p_type) const {
	return p_type == "SphereVolume" || Volume::is_type(p_type);
}

void SphereVolume::set(String, const Variant &) {
}

Variant SphereVolume::get(String p_path) const {
	if (p_path == "radius") {
		return Variant(radius);
	}
	return Variant();
}

void SphereVolume::get_property_list(List<PropertyInfo> *p_list) const {
	p_list->push_back(PropertyInfo(Variant::REAL, "radius", USAGE_CREATION_PARAM));
}

// The axis must have unit length: the centre's dot product scales with it, the radius does not.
void SphereVolume::project_range(const Vector3 &p_axis, const Matrix4 &p_transform, float &r_min, float &r_max) const {
	float d = p_transform.get_translation().dot(p_axis);
	r_min = d - radius;
	r_max = d + radius;
}

void SphereVolume::get_support(const Vector3 &p_direction, const Matrix4 &p_transform, Vector3 *p_points, int &r_count, int p_max) const {
	ERR_FAIL_COND(p_max < 1, "p_max<1");
	p_points[0] = p_transform.get_translation() + p_direction * radius;
	r_count = 1;
}

bool sphere_segment_hit(const Vector3 &p_center, float p_radius, const Vector3 &p_from, const Vector3 &p_to, float &r_param, Vector3 &r_dir, bool &r_starts_inside) {
	Vector3 delta = p_to - p_from;
	double l = delta.length();
	if (!(l > 0)) {
		return false; // a point, not a segment
	}
	Vector3 d = delta / (float)l;
	Vector3 m = p_from - p_center;
	// Solves s*s + 2*b*s + k = 0 for the distance s. With radius 1 at the origin and a segment
	// from x = -3 to x = 3, b = -3, k = 8 and disc = 1, so s = 2 and the hit is at x = -1.
	double b = d.dot(m);
	double k = (double)m.dot(m) - (double)p_radius * p_radius;
	double disc = b * b - k;
	if (disc < 0) {
		return false;
	}
	double root = std::sqrt(disc);
	double s = -root - b;
	// The near crossing lies behind the start, so the far one is tried, as when starting inside.
	if (s < 0) {
		s = root - b;
		if (s < 0) {
			return false;
		}
	}
	// A segment wholly inside ends before the far crossing and misses.
	if (s > l) {
		return false;
	}
	r_param = (float)s;
	r_dir = d;
	r_starts_inside = k < 0;
	return true;
}

bool SphereVolume::intersect_segment(const Matrix4 &p_transform, const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const {
	Vector3 c = p_transform.get_translation();
	float s;
	Vector3 d;
	bool inside;
	if (!sphere_segment_hit(c, radius, p_from, p_to, s, d, inside)) {
		return false;
	}
	r_point = p_from + d * s;
	// Flipped for a start inside, so that the normal faces back towards the start.
	r_normal = (r_point - c) * (inside ? -1.0f : 1.0f);
	r_normal.normalize();
	return true;
}

Vector3 SphereVolume::get_local_inertia(float p_mass) const {
	// Solid sphere: 2/5 m r^2 about each axis.
	float i = 0.4f * p_mass * radius * radius;
	return Vector3(i, i, i);
}

Rect3 SphereVolume::compute_AABB(const Matrix4 &p_transform) const {
	Vector3 c = p_transform.get_translation();
	return Rect3(c - Vector3(radius, radius, radius), Vector3(radius, radius, radius) * 2);
}

Vector3 SphereVolume::get_center(const Matrix4 &p_transform) const {
	return p_transform.get_translation();
}

void SphereVolume::set_radius(float p_radius) {
	ERR_FAIL_COND(p_radius <= 0.0, "p_radius <=0.0");
	radius = p_radius;
}

IRef<IAPI> SphereVolume::_iapi_default_instance_func(const String &, const Table<String, Variant> &p_params) {
	ERR_FAIL_COND_V(!p_params.has("radius"), IRef<IAPI>(), "!p_params.has(\"radius\")", "IRef<IAPI>()");
	// An integer radius is refused, not converted.
	ERR_FAIL_COND_V(p_params.get("radius").get_type() != Variant::REAL, IRef<IAPI>(), "p_params[\"radius\"].get_type()!=Variant::REAL", "IRef<IAPI>()");
	ERR_FAIL_COND_V(p_params.get("radius").get_real() <= 0.0, IRef<IAPI>(), "p_params.get(\"radius\").get_real()<=0.0", "IRef<IAPI>()");
	return IRef<IAPI>(memnew(SphereVolume((float)p_params.get("radius").get_real())));
}

SphereVolume::SphereVolume(float p_radius) :
		radius(p_radius) {
}
