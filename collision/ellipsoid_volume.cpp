#include "collision/ellipsoid_volume.h"

#include <cmath>

#include "collision/sphere_volume.h"

String EllipsoidVolume::get_type() const {
	return "EllipsoidVolume";
}

bool EllipsoidVolume::is_type(String p_type) const {
	return p_type == "EllipsoidVolume" || Volume::is_type(p_type);
}

void EllipsoidVolume::set(String, const Variant &) {
}

Variant EllipsoidVolume::get(String p_path) const {
	if (p_path == "radius") {
		return Variant(radius);
	}
	return Variant();
}

void EllipsoidVolume::get_property_list(List<PropertyInfo> *p_list) const {
	p_list->push_back(PropertyInfo(Variant::VECTOR3, "radius", USAGE_CREATION_PARAM));
}

void EllipsoidVolume::get_support(const Vector3 &p_direction, const Matrix4 &p_transform, Vector3 *p_points, int &r_count, int p_max) const {
	ERR_FAIL_COND(p_max < 1, "p_max<1");

	Vector3 l = p_direction;
	p_transform.inverse_transform_no_translation(l);
	// The surface point whose normal is l: a^2 * l / |a * l| (per
	// component). Scaling the unit-sphere point a * l/|l| instead would miss
	// the extreme point off the axes.
	Vector3 al = radius * l;
	double len = al.length();
	Vector3 p;
	if (len > 0) {
		p = (radius * al) / (float)len;
	}
	p_transform.transform(p);
	p_points[0] = p;
	r_count = 1;
}

void EllipsoidVolume::project_range(const Vector3 &p_axis, const Matrix4 &p_transform, float &r_min, float &r_max) const {
	Vector3 p;
	int count = 0;
	get_support(p_axis, p_transform, &p, count, 1);
	r_max = p.dot(p_axis);
	get_support(-p_axis, p_transform, &p, count, 1);
	r_min = p.dot(p_axis);
}

Rect3 EllipsoidVolume::compute_AABB(const Matrix4 &p_transform) const {
	Rect3 box(-radius, radius * 2);
	p_transform.transform_aabb(box);
	return box;
}

Vector3 EllipsoidVolume::get_local_inertia(float p_mass) const {
	const Vector3 &a = radius;
	return Vector3(a.y * a.y + a.z * a.z, a.x * a.x + a.z * a.z, a.x * a.x + a.y * a.y) * (p_mass * 0.2f);
}

Vector3 EllipsoidVolume::get_center(const Matrix4 &p_transform) const {
	return p_transform.get_translation();
}

bool EllipsoidVolume::intersect_segment(const Matrix4 &p_transform, const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const {
	if (radius.x == 0 || radius.y == 0 || radius.z == 0) {
		return false; // flat: no inside to map onto the unit sphere
	}

	// Into the space where the ellipsoid is the unit sphere at the origin.
	Vector3 from = p_from;
	Vector3 to = p_to;
	p_transform.inverse_transform(from);
	p_transform.inverse_transform(to);
	from = from / radius;
	to = to / radius;

	float s;
	Vector3 d;
	bool inside;
	if (!sphere_segment_hit(Vector3(), 1, from, to, s, d, inside)) {
		return false;
	}
	Vector3 u = from + d * s;
	float sign = inside ? -1.0f : 1.0f;

	r_point = u * radius;
	p_transform.transform(r_point);
	// The gradient of the ellipsoid's equation, u / a in the local frame.
	r_normal = (u / radius) * sign;
	p_transform.transform_no_translation(r_normal);
	r_normal.normalize();
	return true;
}

IRef<IAPI> EllipsoidVolume::_iapi_default_instance_func(const String &, const Table<String, Variant> &p_params) {
	ERR_FAIL_COND_V(!p_params.has("radius"), IRef<IAPI>(), "!p_params.has(\"radius\")", "IRef<IAPI>()");
	ERR_FAIL_COND_V(p_params.get("radius").get_type() != Variant::VECTOR3, IRef<IAPI>(), "p_params[\"radius\"].get_type()!=Variant::VECTOR3", "IRef<IAPI>()");
	return IRef<IAPI>(memnew(EllipsoidVolume(p_params.get("radius").get_vector3())));
}

EllipsoidVolume::EllipsoidVolume(const Vector3 &p_radius) :
		radius(p_radius) {
}
