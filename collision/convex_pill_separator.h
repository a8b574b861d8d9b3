#ifndef COLLISION_CONVEX_PILL_SEPARATOR_H
#define COLLISION_CONVEX_PILL_SEPARATOR_H

#include "collision/volume_separator.h"

// A pill and a convex polyhedron, in either order: separating axes from the
// polyhedron's faces; per edge, the pill's axis turned square to the edge and
// the cross product of edge and axis; from its edges and vertices towards
// each of the pill's two hemisphere centres; and last from its vertices
// towards the pill's side.
class PillConvexSeparator : public VolumeSeparator {
public:
	String get_name() const override;
	bool handles(const Volume &p_A, const Volume &p_B) const override;
	void separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const override;
};

#endif
