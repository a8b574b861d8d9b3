#ifndef DRIVERS_OPENGL_MATERIAL_GL_H
#define DRIVERS_OPENGL_MATERIAL_GL_H

#include "drivers/opengl/shader_gl2.h"
#include "drivers/opengl/texture_gl.h"
#include "render/material.h"
#include "types/image/color.h"

// The OpenGL driver's material: a passive record of colours, switches,
// scalar parameters and up to four textures, all reached by property path.
// The rasterizer turns it into fixed-function state when it draws.
class Material_GL : public Material {
public:
	// The four texture slots; each filled slot holds its texture alive.
	struct Textures {
		IRef<Texture_GL> diffuse;
		IRef<Texture_GL> reflection;
		IRef<Texture_GL> specular;
		IRef<Texture_GL> normalmap;
	};

	int layer;
	Color ambient;
	Color diffuse;
	Color specular;
	Color emission;
	bool visible;
	bool double_sided;
	bool invert_normals;
	bool shaded;
	bool draw_z;
	// A depth test of the renderer (DEPTH_TEST_NONE to DEPTH_TEST_ALWAYS).
	int test_z;
	bool wireframe;
	bool scissor_alpha;
	float transparency;
	float shininess;
	float line_thickness;
	float normalmap_depth;
	float scissor_alpha_treshold;
	Textures textures;
	IRef<Material_GL> next_pass;
	// Held and reflected, never listed, so never saved.
	IRef<Shader_GL2> shader;
	String user_data;

private:
	// The texture slot of a "textures/" path, null for any other path.
	IRef<Texture_GL> *_texture_slot(const String &p_path);
	const IRef<Texture_GL> *_texture_slot(const String &p_path) const;
	// p_material's chain of next passes reaches this material.
	bool _chain_reaches_self(const IRef<Material_GL> &p_material) const;

public:
	String get_type() const override;
	bool is_type(String p_type) const override;
	String persist_as() const override;

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;
	PropertyHint get_property_hint(String p_path) const override;

	int get_layer() const override;
	bool has_alpha() const override;
	bool has_scissor_enabled() const override;
	void set_user_data(String p_data) override;
	String get_user_data() const override;

	// A default material; the parameters are ignored.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	Material_GL();
	~Material_GL() override;
	Material_GL(const Material_GL &) = delete;
	Material_GL &operator=(const Material_GL &) = delete;
};

#endif
