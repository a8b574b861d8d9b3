#ifndef DRIVERS_OPENGL_SHADER_GL2_H
#define DRIVERS_OPENGL_SHADER_GL2_H

#include "render/shader.h"

// The OpenGL driver's shader. For now it only keeps its sources.
class Shader_GL2 : public Shader {
	String vertex_code;
	String fragment_code;
	StorageMode storage_mode = 1;

public:
	String get_type() const override;
	bool is_type(String p_type) const override;

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;

	StorageMode get_storage_mode() const override { return storage_mode; }
	void set_storage_mode(StorageMode p_mode) override { storage_mode = p_mode; }
	Error parse_code(String p_code, Type p_type) override;
	Error load_code(String p_path, Type p_type) override;
	String get_code(Type p_type) const override;
	Error reload() override;
};

#endif
