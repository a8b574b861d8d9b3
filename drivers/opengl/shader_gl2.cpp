#include "drivers/opengl/shader_gl2.h"

String Shader_GL2::get_type() const {
	return "Shader_GL2";
}

bool Shader_GL2::is_type(String p_type) const {
	return p_type == "Shader_GL2" || Shader::is_type(p_type);
}

void Shader_GL2::set(String, const Variant &) {
}

Variant Shader_GL2::get(String) const {
	return Variant();
}

void Shader_GL2::get_property_list(List<PropertyInfo> *) const {
}

Error Shader_GL2::parse_code(String p_code, Type p_type) {
	if (p_type == TYPE_VERTEX) {
		vertex_code = p_code;
	} else if (p_type == TYPE_FRAGMENT) {
		fragment_code = p_code;
	}
	return OK;
}

Error Shader_GL2::load_code(String, Type) {
	return ERR_UNAVAILABLE;
}

String Shader_GL2::get_code(Type p_type) const {
	if (p_type == TYPE_VERTEX) {
		return vertex_code;
	}
	if (p_type == TYPE_FRAGMENT) {
		return fragment_code;
	}
	return String();
}

Error Shader_GL2::reload() {
	return OK;
}
