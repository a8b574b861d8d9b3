/*
 * A skeleton's type test falls back to the base when the name is not "Skeleton".
 */
#include "render/skeleton.h"

String Skeleton::get_type() const {
	return "Skeleton";
}

bool Skeleton::is_type(String p_type) const {
	return p_type == "Skeleton" || IAPI::is_type(p_type);
}
