/*
 * Surface type queries compare the exact name, then defer to the base.
 */
#include "render/surface.h"

String Surface::get_type() const {
	return "Surface";
}

bool Surface::is_type(String p_type) const {
	return p_type == "Surface" || IAPI::is_type(p_type);
}
