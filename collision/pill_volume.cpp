/*
 * Answers geometric queries for a capsule from two numbers, its height and radius. A world
 * direction is taken into local space, resolved to extreme points there, and the points are mapped
 * back to world space. The interval query builds on the support query and the inertia on the
 * bounding box, so a change to either base reaches both. Segment casts go to the shared capsule
 * routine instead.
 */
#include "collision/pill_volume.h"

#include "collision/capsule_collision.h"

String PillVolume::get_type() const {
	return "PillVolume";
}

bool PillVolume::is_type(String p_type) const {
	return p_type == "PillVolume" || Volume::is_type(p_type);
}

// Writes are dropped without a report; the size comes only from the constructor.
void PillVolume::set(String, const Variant &) {
}

Variant PillVolume::get(String p_path) const {
	if (p_path == "radius") {
		return Variant(radius);
	}
	if (p_path == "height") {
		return Variant(height);
	}
	return Variant();
}

void PillVolume::get_property_list(List<PropertyInfo> *p_list) const {
	// These names must match the keys read by get and by the factory.
	p_list->push_back(PropertyInfo(Variant::REAL, "radius", USAGE_CREATION_PARAM));
	p_list->push_back(PropertyInfo(Variant::REAL, "height", USAGE_CREATION_PARAM));
}

Vector3 PillVolume::_local_support(const Vector3 &p_local_dir) const {
	// Picks the end cap. With height 2 and radius 0.5, straight up gives y = 0.5 + 1 = 1.5. At y
	// == 0 both ends tie and the lower one is taken.
	float s = p_local_dir.y > 0 ? 1.0f : -1.0f;
	return Vector3(radius * p_local_dir.x, radius * p_local_dir.y + s * height * 0.5f, radius * p_local_dir.z);
}

void PillVolume::get_support(const Vector3 &p_direction, const Matrix4 &p_transform, Vector3 *p_points, int &r_count, int p_max) const {
	ERR_FAIL_COND(p_max == 0, "p_max==0");
	ERR_FAIL_COND(p_max < 1, "p_max<1");

	Vector3 l = p_direction;
	p_transform.inverse_transform_no_translation(l);
	l.normalize();

	// Near the side, a single point would jump between the ends on a tiny tilt, so both ends are
	// returned. Zeroing y and normalizing again keeps the two points a full radius from the axis.
	if (p_max > 1 && Math::absf(l.y) < 0.02f) {
		l.y = 0;
		l.normalize();
		Vector3 q = l * radius;
		p_points[0] = Vector3(q.x, q.y + height * 0.5f, q.z);
		p_points[1] = Vector3(q.x, q.y - height * 0.5f, q.z);
		p_transform.transform(p_points[0]);
		p_transform.transform(p_points[1]);
		r_count = 2;
		return;
	}

	p_points[0] = _local_support(l);
	p_transform.transform(p_points[0]);
	r_count = 1;
}

void PillVolume::project_range(const Vector3 &p_axis, const Matrix4 &p_transform, float &r_min, float &r_max) const {
	Vector3 a = p_axis.get_normalized();
	Vector3 p;
	int count = 0;
	// Asking for one point skips the two-point branch and its flattening of y, so the bounds stay
	// exact. The axis is normalized first: (0, 3, 0) on an untransformed pill of height 2 and
	// radius 0.5 gives -1.5 to 1.5.
	get_support(a, p_transform, &p, count, 1);
	r_max = p.dot(a);
	get_support(-a, p_transform, &p, count, 1);
	r_min = p.dot(a);
}

Rect3 PillVolume::compute_AABB(const Matrix4 &p_transform) const {
	Vector3 half(radius + 0.2f, height * 0.5f + radius + 0.2f, radius + 0.2f);
	Rect3 box(-half, half * 2);
	p_transform.transform_aabb(box);
	return box;
}

Vector3 PillVolume::get_local_inertia(float p_mass) const {
	// The identity transform keeps the box in local axes. Height 2 and radius 0.5 give a size of
	// (1.4, 3.4, 1.4).
	Vector3 s = compute_AABB(Matrix4()).size;
	const float k = 0.0833333f;
	return Vector3(p_mass * k * (s.y * s.y + s.z * s.z),
			p_mass * k * (s.x * s.x + s.z * s.z),
			p_mass * k * (s.x * s.x + s.y * s.y));
}

Vector3 PillVolume::get_center(const Matrix4 &p_transform) const {
	return p_transform.get_translation();
}

bool PillVolume::intersect_segment(const Matrix4 &p_transform, const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const {
	Vector3 delta = p_to - p_from;
	float length = delta.length();
	if (!(length > 0)) {
		return false; // a point has no direction to cast along
	}

	// The ray's frame: its Z column is the direction from p_from to p_to.
	Matrix4 ray_frame;
	ray_frame.set_lookat(p_to, p_from, Vector3(0, 1, 0));
	ray_frame.set_translation(p_from);

	PosRot ray_posr, pill_posr;
	convert_pos_rot(&ray_frame, &ray_posr);
	convert_pos_rot(&p_transform, &pill_posr);

	// The ray's length travels in the field that holds the radius of a real capsule.
	CapsuleShape ray = { &ray_posr, length, 0 };
	CapsuleShape capsule = { &pill_posr, radius, height };
	CapsuleContact contact;
	if (!collide_ray_capsule(&ray, &capsule, 0, &contact, 0)) {
		return false;
	}
	r_point = Vector3(contact.position[0], contact.position[1], contact.position[2]);
	r_normal = Vector3(contact.normal[0], contact.normal[1], contact.normal[2]);
	return true;
}

IRef<IAPI> PillVolume::_iapi_default_instance_func(const String &, const Table<String, Variant> &p_params) {
	ERR_FAIL_COND_V(!p_params.has("radius"), IRef<IAPI>(), "!p_params.has(\"radius\")", "IRef<IAPI>()");
	ERR_FAIL_COND_V(!p_params.has("height"), IRef<IAPI>(), "!p_params.has(\"height\")", "IRef<IAPI>()");
	ERR_FAIL_COND_V(p_params.get("radius").get_type() != Variant::REAL, IRef<IAPI>(), "p_params[\"radius\"].get_type()!=Variant::REAL", "IRef<IAPI>()");
	ERR_FAIL_COND_V(p_params.get("height").get_type() != Variant::REAL, IRef<IAPI>(), "p_params[\"height\"].get_type()!=Variant::REAL", "IRef<IAPI>()");
	// The constructor takes height first; both are floats, so swapped arguments would still
	// compile.
	return IRef<IAPI>(memnew(PillVolume((float)p_params.get("height").get_real(), (float)p_params.get("radius").get_real())));
}

PillVolume::PillVolume(float p_height, float p_radius) :
		height(p_height), radius(p_radius) {
}
