/*
 * A shader answers to "Shader" and to every name its base accepts.
 */
#include "render/shader.h"

String Shader::get_type() const {
	return "Shader";
}

bool Shader::is_type(String p_type) const {
	return p_type == "Shader" || IAPI::is_type(p_type);
}
