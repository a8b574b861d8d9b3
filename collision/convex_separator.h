#ifndef COLLISION_CONVEX_SEPARATOR_H
#define COLLISION_CONVEX_SEPARATOR_H

#include "collision/volume_separator.h"

// Two convex polyhedra, by the separating-axis test over the face normals of
// both and the cross products of their edge directions. The axis of least
// penetration picks the two support features that become the contacts.
//
// Two boxes in rigid poses are worked out from their rotations, other boxes
// projected through their centres and half edges, rather than through
// their corners (contacts the same to within rounding); p_box_projection
// false keeps the corners for boxes too.
class ConvexSeparator : public VolumeSeparator {
	bool box_projection;

public:
	explicit ConvexSeparator(bool p_box_projection = true) :
			box_projection(p_box_projection) {}

	String get_name() const override;
	bool handles(const Volume &p_A, const Volume &p_B) const override;
	void separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const override;
};

#endif
