#include "drivers/opengl/skeleton_gl.h"

String Skeleton_GL::get_type() const {
	return "Skeleton_GL";
}

bool Skeleton_GL::is_type(String p_type) const {
	return p_type == "Skeleton_GL" || Skeleton::is_type(p_type);
}

String Skeleton_GL::persist_as() const {
	return "Skeleton";
}

void Skeleton_GL::set(String, const Variant &) {
}

Variant Skeleton_GL::get(String) const {
	return Variant();
}

void Skeleton_GL::get_property_list(List<PropertyInfo> *) const {
}

void Skeleton_GL::set_bone_matrix(int, const Matrix4 &) {
}

Matrix4 Skeleton_GL::get_bone_matrix(int) const {
	return Matrix4();
}

int Skeleton_GL::get_bone_count() const {
	return 0;
}

void Skeleton_GL::create(int) {
}

IRef<IAPI> Skeleton_GL::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IRef<IAPI>(memnew(Skeleton_GL));
}
