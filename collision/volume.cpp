/*
 * Ends the volume type check and gives volumes without faces an empty face query.
 */
#include "collision/volume.h"

String Volume::get_type() const {
	return "Volume";
}

bool Volume::is_type(String p_type) const {
	return p_type == "Volume" || IAPI::is_type(p_type);
}

void Volume::intersect_AABB_with_faces(const Matrix4 &, const Rect3 &, const Method2<const Face3 &, const Vector3 &> &) const {
}
