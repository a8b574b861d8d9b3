#ifndef DRIVERS_OPENGL_MATERIAL_GL_H
#define DRIVERS_OPENGL_MATERIAL_GL_H

#include "render/material.h"

// The OpenGL driver's material. For now only the abstract operations, with
// no settings of its own.
class Material_GL : public Material {
	String user_data;

public:
	String get_type() const override;
	bool is_type(String p_type) const override;
	String persist_as() const override;

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;

	int get_layer() const override;
	bool has_alpha() const override;
	bool has_scissor_enabled() const override;
	void set_user_data(String p_data) override;
	String get_user_data() const override;

	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);
};

#endif
