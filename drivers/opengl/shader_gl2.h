#ifndef DRIVERS_OPENGL_SHADER_GL2_H
#define DRIVERS_OPENGL_SHADER_GL2_H

#include <cstdint>

#include "render/shader.h"

// The OpenGL driver's shader: a vertex and a fragment GLSL source compiled
// and linked into a GL program through the OpenGL 2.0 entry points. The
// program is never bound; compiler and linker logs go to the error sink.
class Shader_GL2 : public Shader {
	String vertex_code;
	uint32_t vertex_id;
	String fragment_code;
	uint32_t fragment_id;
	StorageMode storage_mode;
	bool linked;
	uint32_t program;

	// Compiles one stage into a new shader object named in r_id; false
	// (with the compiler's log reported) when it does not compile.
	bool bind_shader_source(const String &p_source, unsigned int p_gl_type, uint32_t &r_id);
	// Deletes the program and the shader objects that exist.
	void _free_gl_objects();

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
	// Builds only when both stages have a source; ERR_UNAVAILABLE when the
	// context offers no OpenGL 2.0.
	Error reload() override;

	bool is_linked() const { return linked; }
	// GL names, 0 when the object does not exist.
	uint32_t get_program() const { return program; }
	uint32_t get_vertex_shader() const { return vertex_id; }
	uint32_t get_fragment_shader() const { return fragment_id; }

	Shader_GL2();
	~Shader_GL2() override;
	Shader_GL2(const Shader_GL2 &) = delete;
	Shader_GL2 &operator=(const Shader_GL2 &) = delete;
};

#endif
