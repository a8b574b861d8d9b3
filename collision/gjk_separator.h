#ifndef COLLISION_GJK_SEPARATOR_H
#define COLLISION_GJK_SEPARATOR_H

#include "collision/volume_separator.h"

// Support-mapping overlap test of two volumes: Minkowski portal refinement
// on the difference A - B.
class XC_Solver {
public:
	enum {
		// Guard against numerical cycling on nearly degenerate shapes; each
		// of the two loops stops after this many passes.
		MAX_PORTAL_ITERATIONS = 64
	};

private:
	const Volume *A;
	const Volume *B;
	Matrix4 transform_A;
	Matrix4 transform_B;

	// The support point of A - B along the direction.
	Vector3 support(const Vector3 &p_dir) const;

public:
	// True when the volumes overlap. Through r_direction (when not null):
	// with true the last portal normal, from the origin towards the nearest
	// boundary of A - B found; with false the last search direction.
	bool collide(Vector3 *r_direction) const;

	XC_Solver(const Volume *p_A, const Matrix4 &p_transform_A, const Volume *p_B, const Matrix4 &p_transform_B);
};

// Fallback for any two volumes that are not concave, using only their
// supports, centres and projections. The receiver may be null: the test
// then runs without producing contacts.
class GJK_Separator : public VolumeSeparator {
public:
	String get_name() const override;
	bool handles(const Volume &p_A, const Volume &p_B) const override;
	void separate(const Volume &p_A, const Matrix4 &p_A_transform, const Volume &p_B, const Matrix4 &p_B_transform, VolumeContactHandler *p_handler) const override;
};

#endif
