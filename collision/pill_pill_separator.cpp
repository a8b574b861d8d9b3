#include "collision/pill_pill_separator.h"

#include "collision/capsule_collision.h"
#include "collision/contact_solver.h"
#include "collision/pill_volume.h"

String PillPillSeparator::get_name() const {
	return "PillPillSeparator";
}

bool PillPillSeparator::handles(const Volume &p_A, const Volume &p_B) const {
	return p_A.get_volume_type() == Volume::PILL && p_B.get_volume_type() == Volume::PILL;
}

void PillPillSeparator::separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const {
	// The kinds are the manager's promise (handles); a stray call is refused
	// rather than read as the wrong class.
	ERR_FAIL_COND(!handles(p_A, p_B), "p_A.get_volume_type()!=Volume::PILL || p_B.get_volume_type()!=Volume::PILL");
	const PillVolume &pill_A = static_cast<const PillVolume &>(p_A);
	const PillVolume &pill_B = static_cast<const PillVolume &>(p_B);

	PosRot posr_A, posr_B;
	convert_pos_rot(&p_A_transform, &posr_A);
	convert_pos_rot(&p_B_transform, &posr_B);

	CapsuleShape capsule_A = { &posr_A, pill_A.get_radius(), pill_A.get_height() };
	CapsuleShape capsule_B = { &posr_B, pill_B.get_radius(), pill_B.get_height() };

	CapsuleContact contact;
	if (!collide_capsule_capsule(&capsule_A, &capsule_B, 0, &contact, sizeof(CapsuleContact))) {
		return;
	}

	Vector3 x(contact.position[0], contact.position[1], contact.position[2]);
	Vector3 m(contact.normal[0], contact.normal[1], contact.normal[2]);
	float s = contact.depth;
	// The normal points from B towards A, and x lies midway in the overlap.
	Vector3 point_A = x - m * (s / 2);
	Vector3 point_B = x + m * (s / 2);
	ContactSolver::solve(&point_A, 1, &point_B, 1, p_handler);
}
