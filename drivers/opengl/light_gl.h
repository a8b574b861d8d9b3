#ifndef DRIVERS_OPENGL_LIGHT_GL_H
#define DRIVERS_OPENGL_LIGHT_GL_H

#include "render/light.h"

// The OpenGL driver's light: a record of placement, mode, colours and
// reach that the spatial indexer selects and the rasterizer loads into the
// GL light units. It makes no GL call itself.
class Light_GL : public Light {
	Matrix4 matrix;
	Mode mode;
	Color ambient;
	Color diffuse;
	Color specular;
	float spot_angle;
	float range;
	float attenuation;
	bool cast_shadows;

public:
	// The rasterizer's light update alone writes and reads these.
	int update_stamp;
	bool update_bound;

	String get_type() const override;
	bool is_type(String p_type) const override;
	// Under the name the driver registers its factory with, so that a
	// saved light loads back.
	String persist_as() const override;

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;
	PropertyHint get_property_hint(String p_path) const override;

	// Every value is stored as given, never tested or clamped.
	void set_matrix(const Matrix4 &p_matrix) override { matrix = p_matrix; }
	Matrix4 get_matrix() const override { return matrix; }
	void set_mode(Mode p_mode) override { mode = p_mode; }
	Mode get_mode() const override { return mode; }
	void set_ambient(const Color &p_color) override { ambient = p_color; }
	void set_diffuse(const Color &p_color) override { diffuse = p_color; }
	void set_specular(const Color &p_color) override { specular = p_color; }
	Color get_ambient() const override { return ambient; }
	Color get_diffuse() const override { return diffuse; }
	Color get_specular() const override { return specular; }
	void set_spot_angle(float p_angle) override { spot_angle = p_angle; }
	float get_spot_angle() const override { return spot_angle; }
	void set_range(float p_range) override { range = p_range; }
	float get_range() const override { return range; }
	void set_attenuation(float p_attenuation) override { attenuation = p_attenuation; }
	float get_attenuation() const override { return attenuation; }
	void set_cast_shadows(bool p_cast) override { cast_shadows = p_cast; }
	bool get_cast_shadows() const override { return cast_shadows; }

	// A default light; the parameters are ignored.
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	Light_GL();
};

#endif
