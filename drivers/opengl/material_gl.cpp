#include "drivers/opengl/material_gl.h"

String Material_GL::get_type() const {
	return "Material_GL";
}

bool Material_GL::is_type(String p_type) const {
	return p_type == "Material_GL" || Material::is_type(p_type);
}

String Material_GL::persist_as() const {
	return "Material";
}

void Material_GL::set(String, const Variant &) {
}

Variant Material_GL::get(String) const {
	return Variant();
}

void Material_GL::get_property_list(List<PropertyInfo> *) const {
}

int Material_GL::get_layer() const {
	return 0;
}

bool Material_GL::has_alpha() const {
	return false;
}

bool Material_GL::has_scissor_enabled() const {
	return false;
}

void Material_GL::set_user_data(String p_data) {
	user_data = p_data;
}

String Material_GL::get_user_data() const {
	return user_data;
}

IRef<IAPI> Material_GL::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IRef<IAPI>(memnew(Material_GL));
}
