/*
 * Describes an infinite plane to code that expects a bounded volume, mostly through constant
 * answers that ignore the arguments. The stored plane is what matters to collision; it is read
 * through its getter.
 */
#include "collision/plane_volume.h"

String PlaneVolume::get_type() const {
	return "PlaneVolume";
}

bool PlaneVolume::is_type(String p_type) const {
	return p_type == "PlaneVolume" || Volume::is_type(p_type);
}

// Writes by path are ignored; set_plane is the way to change the plane.
void PlaneVolume::set(String, const Variant &) {
}

Variant PlaneVolume::get(String p_path) const {
	if (p_path == "plane") {
		return Variant(plane);
	}
	return Variant();
}

void PlaneVolume::get_property_list(List<PropertyInfo> *p_list) const {
	p_list->push_back(PropertyInfo(Variant::PLANE, "plane", USAGE_CREATION_PARAM));
}

void PlaneVolume::project_range(const Vector3 &, const Matrix4 &, float &r_min, float &r_max) const {
	// This empty interval says nothing about where the plane lies, so it cannot serve a
	// separating-axis test.
	r_min = 0;
	r_max = 0;
}

void PlaneVolume::get_support(const Vector3 &, const Matrix4 &, Vector3 *, int &r_count, int) const {
	// A zero count leaves the caller's point array untouched.
	r_count = 0;
}

bool PlaneVolume::intersect_segment(const Matrix4 &, const Vector3 &, const Vector3 &, Vector3 &, Vector3 &) const {
	return false;
}

Vector3 PlaneVolume::get_local_inertia(float) const {
	// Huge and independent of mass, so a torque would hardly turn the owner.
	return Vector3(100000000, 100000000, 100000000);
}

Rect3 PlaneVolume::compute_AABB(const Matrix4 &) const {
	// The second vector is a size, so each side runs from -1e10 to 1e10.
	return Rect3(Vector3(-10000000000.0f, -10000000000.0f, -10000000000.0f), Vector3(20000000000.0f, 20000000000.0f, 20000000000.0f));
}

Vector3 PlaneVolume::get_center(const Matrix4 &p_transform) const {
	// The owner's origin, which need not lie on the plane.
	return p_transform.get_translation();
}

IRef<IAPI> PlaneVolume::_iapi_default_instance_func(const String &, const Table<String, Variant> &p_params) {
	ERR_FAIL_COND_V(!p_params.has("plane"), IRef<IAPI>(), "!p_params.has(\"plane\")", "IRef<IAPI>()");
	ERR_FAIL_COND_V(p_params.get("plane").get_type() != Variant::PLANE, IRef<IAPI>(), "p_params[\"plane\"].get_type()!=Variant::PLANE", "IRef<IAPI>()");
	return IRef<IAPI>(memnew(PlaneVolume(p_params.get("plane").get_plane())));
}

PlaneVolume::PlaneVolume(const Plane &p_plane) :
		plane(p_plane) {
}
