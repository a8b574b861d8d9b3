/*
 * Answers type checks by name and passes other names to IAPI.
 */
#include "render/texture.h"

String Texture::get_type() const {
	return "Texture";
}

bool Texture::is_type(String p_type) const {
	return p_type == "Texture" || IAPI::is_type(p_type);
}
