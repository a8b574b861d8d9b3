#ifndef COLLISION_SPHERE_CONVEX_SEPARATOR_H
#define COLLISION_SPHERE_CONVEX_SEPARATOR_H

#include "collision/volume_separator.h"

// A sphere and a convex polyhedron, in either order: separating axes from
// the polyhedron's faces, then from its edges and vertices towards the
// sphere's centre.
class SphereConvexSeparator : public VolumeSeparator {
public:
	String get_name() const override;
	bool handles(const Volume &p_A, const Volume &p_B) const override;
	void separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const override;
};

#endif
