#ifndef COLLISION_PILL_PILL_SEPARATOR_H
#define COLLISION_PILL_PILL_SEPARATOR_H

#include "collision/volume_separator.h"

// Two pills: at most one contact, from the capsule routine, as the two
// surface points nearest the other pill.
class PillPillSeparator : public VolumeSeparator {
public:
	String get_name() const override;
	bool handles(const Volume &p_A, const Volume &p_B) const override;
	void separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const override;
};

#endif
