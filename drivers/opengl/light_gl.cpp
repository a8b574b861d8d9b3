#include "drivers/opengl/light_gl.h"

String Light_GL::get_type() const {
	return "Light_GL";
}

bool Light_GL::is_type(String p_type) const {
	return p_type == "Light_GL" || Light::is_type(p_type);
}

String Light_GL::persist_as() const {
	return "Light";
}

void Light_GL::set(String, const Variant &) {
}

Variant Light_GL::get(String) const {
	return Variant();
}

void Light_GL::get_property_list(List<PropertyInfo> *) const {
}

IRef<IAPI> Light_GL::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IRef<IAPI>(memnew(Light_GL));
}
