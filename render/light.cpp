/*
 * Answers type queries for lights, passing other names to IAPI.
 */
#include "render/light.h"

String Light::get_type() const {
	return "Light";
}

bool Light::is_type(String p_type) const {
	return p_type == "Light" || IAPI::is_type(p_type);
}
