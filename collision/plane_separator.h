#ifndef COLLISION_PLANE_SEPARATOR_H
#define COLLISION_PLANE_SEPARATOR_H

#include "collision/volume_separator.h"

// A plane against a volume of any other kind: one contact per support point
// of the volume (along the plane's inward normal) that lies on or behind the
// plane, paired with its projection onto the plane.
class PlaneSeparator : public VolumeSeparator {
public:
	String get_name() const override;
	bool handles(const Volume &p_A, const Volume &p_B) const override;
	void separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const override;
};

#endif
