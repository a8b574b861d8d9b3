/*
 * Defines the interface through which lights are set up and read. Each property is a pure virtual
 * setter and getter pair, so storage is left to the subclass; only the type queries are
 * implemented by the class itself.
 */
#ifndef RENDER_LIGHT_H
#define RENDER_LIGHT_H

#include "types/iapi/iapi.h"
#include "types/image/color.h"
#include "types/math/matrix4.h"

// A light; the translation of its matrix is its position.
class Light : public IAPI {
public:
	enum Mode : int {
		MODE_DIRECTIONAL = 0,
		MODE_SPOT = 1,
		MODE_POINT = 2
	};

	String get_type() const override;
	bool is_type(String p_type) const override;

	virtual void set_matrix(const Matrix4 &p_matrix) = 0;
	virtual Matrix4 get_matrix() const = 0;
	virtual void set_mode(Mode p_mode) = 0;
	virtual Mode get_mode() const = 0;
	virtual void set_ambient(const Color &p_color) = 0;
	virtual void set_diffuse(const Color &p_color) = 0;
	virtual void set_specular(const Color &p_color) = 0;
	virtual Color get_ambient() const = 0;
	virtual Color get_diffuse() const = 0;
	virtual Color get_specular() const = 0;
	virtual void set_spot_angle(float p_angle) = 0;
	virtual float get_spot_angle() const = 0;
	// Reach of the light.
	virtual void set_range(float p_range) = 0;
	// DefaultIndexer::add_light uses this as half the edge of its search box, whatever the mode,
	// so it decides which objects receive the light.
	virtual float get_range() const = 0;
	virtual void set_attenuation(float p_attenuation) = 0;
	virtual float get_attenuation() const = 0;
	virtual void set_cast_shadows(bool p_cast) = 0;
	virtual bool get_cast_shadows() const = 0;
};

#endif
