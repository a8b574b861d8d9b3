#ifndef COLLISION_SPHERE_SEPARATOR_H
#define COLLISION_SPHERE_SEPARATOR_H

#include "collision/volume_separator.h"

// Two spheres: one contact from the two surface points along the line of the
// centres, when their projections on that line overlap.
class SphereSeparator : public VolumeSeparator {
public:
	String get_name() const override;
	bool handles(const Volume &p_A, const Volume &p_B) const override;
	void separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const override;
};

#endif
