/*
 * Collides a plane with one other volume by asking that volume for its extreme points against the
 * plane's normal and testing each one's signed distance. Either argument may be the plane, and the
 * contact's points are assigned to match the caller's order.
 */
#include "collision/plane_separator.h"

#include "collision/plane_volume.h"

String PlaneSeparator::get_name() const {
	return "PlaneSeparator";
}

bool PlaneSeparator::handles(const Volume &p_A, const Volume &p_B) const {
	int a = p_A.get_volume_type();
	int b = p_B.get_volume_type();
	// The inequality refuses a pair of planes.
	return (a == Volume::PLANE || b == Volume::PLANE) && a != b;
}

void PlaneSeparator::separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const {
	ERR_FAIL_COND(!(handles(p_A, p_B)), "!(( p_A.get_volume_type()==Volume::PLANE || p_B.get_volume_type()==Volume::PLANE ) && p_A.get_volume_type()!=p_B.get_volume_type())");

	bool plane_is_A = p_A.get_volume_type() == Volume::PLANE;
	const PlaneVolume &plane_volume = static_cast<const PlaneVolume &>(plane_is_A ? p_A : p_B);
	const Volume &other = plane_is_A ? p_B : p_A;
	const Matrix4 &other_transform = plane_is_A ? p_B_transform : p_A_transform;

	// A local copy, so moving it to world space leaves the volume's own plane unchanged.
	Plane plane = plane_volume.get_plane();
	(plane_is_A ? p_A_transform : p_B_transform).transform(plane);

	Vector3 points[Volume::MAX_SUPPORTS];
	int count = 0;
	other.get_support(-plane.normal, other_transform, points, count, Volume::MAX_SUPPORTS);

	for (int i = 0; i < count; i++) {
		const Vector3 &p = points[i];
		// For the plane y = 0 facing up, the point (2, -0.3, 1) has h = -0.3 and projects to (2,
		// 0, 1). A point with h == 0 still makes a contact.
		float h = plane.normal.dot(p) - plane.d;
		if (h > 0) {
			continue;
		}
		Vector3 q = p - plane.normal * h;
		VolumeContact contact;
		if (plane_is_A) {
			contact.point_A = q;
			contact.point_B = p;
		} else {
			contact.point_A = p;
			contact.point_B = q;
		}
		p_handler->add_contact(contact, true);
	}
}
