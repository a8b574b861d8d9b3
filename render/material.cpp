/*
 * Type checks accept the class's own name first, then any name the base accepts.
 */
#include "render/material.h"

String Material::get_type() const {
	return "Material";
}

bool Material::is_type(String p_type) const {
	return p_type == "Material" || IAPI::is_type(p_type);
}
