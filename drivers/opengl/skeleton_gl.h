#ifndef DRIVERS_OPENGL_SKELETON_GL_H
#define DRIVERS_OPENGL_SKELETON_GL_H

#include "render/skeleton.h"

// The OpenGL driver's skeleton: one matrix per bone, which the rasterizer
// uses to deform skinned surfaces on the processor. No bones until create.
class Skeleton_GL : public Skeleton {
	Matrix4 *bone_matrices;
	int bone_count;

public:
	String get_type() const override;
	bool is_type(String p_type) const override;
	// Under the name the driver registers its factory with, so that a
	// saved skeleton loads back.
	String persist_as() const override;

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;

	void set_bone_matrix(int p_bone_idx, const Matrix4 &p_matrix) override;
	Matrix4 get_bone_matrix(int p_bone_idx) const override;
	int get_bone_count() const override;
	// One matrix per bone; null before create.
	const Matrix4 *get_bone_matrices() const { return bone_matrices; }
	// 1 to MAX_BONES bones, every one the identity; the old matrices go.
	void create(int p_bone_count) override;

	// A skeleton of the INT creation parameter "bone_count"; refused
	// (null) without it or with another type.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	Skeleton_GL();
	~Skeleton_GL() override;
	Skeleton_GL(const Skeleton_GL &) = delete;
	Skeleton_GL &operator=(const Skeleton_GL &) = delete;
};

#endif
