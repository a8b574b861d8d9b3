#ifndef DRIVERS_OPENGL_SKELETON_GL_H
#define DRIVERS_OPENGL_SKELETON_GL_H

#include "render/skeleton.h"

// The OpenGL driver's skeleton. For now a skeleton without bones.
class Skeleton_GL : public Skeleton {
public:
	String get_type() const override;
	bool is_type(String p_type) const override;
	String persist_as() const override;

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;

	void set_bone_matrix(int p_bone, const Matrix4 &p_matrix) override;
	Matrix4 get_bone_matrix(int p_bone) const override;
	int get_bone_count() const override;
	void create(int p_bone_count) override;

	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);
};

#endif
