/*
 * Gives a light's stored values a second way in and out, by property path, beside the typed
 * accessors of the class. The property list names the paths with their types, set and get match
 * those same strings, and the hints describe how some of them may be edited. A new property
 * therefore needs a branch in both set and get as well as a list entry under the same spelling.
 */
#include "drivers/opengl/light_gl.h"

String Light_GL::get_type() const {
	return "Light_GL";
}

// A name other than its own goes on to Light, so this object also answers to whatever names Light
// accepts.
bool Light_GL::is_type(String p_type) const {
	return p_type == "Light_GL" || Light::is_type(p_type);
}

String Light_GL::persist_as() const {
	return "Light";
}

// An unknown path changes nothing and reports nothing, unlike get, which raises an error for it.
void Light_GL::set(String p_path, const Variant &p_value) {
	if (p_path == "matrix") {
		matrix = p_value.get_matrix4();
	} else if (p_path == "mode") {
		int m = p_value.get_int();
		// Checked before the cast, so that mode holds only a listed value; any other number leaves
		// the previous mode in place.
		if (m == MODE_DIRECTIONAL || m == MODE_SPOT || m == MODE_POINT) {
			mode = (Mode)m;
		}
	} else if (p_path == "color/ambient") {
		ambient = p_value.get_color();
	} else if (p_path == "color/diffuse") {
		diffuse = p_value.get_color();
	} else if (p_path == "color/specular") {
		specular = p_value.get_color();
	} else if (p_path == "spot_angle") {
		spot_angle = (float)p_value.get_real();
	} else if (p_path == "range") {
		range = (float)p_value.get_real();
	} else if (p_path == "attenuation") {
		attenuation = (float)p_value.get_real();
	} else if (p_path == "cast_shadows") {
		// Read as a number: 0 turns shadows off, and any other value, such as 0.5, turns them on.
		cast_shadows = p_value.get_real() != 0.0;
	}
}

Variant Light_GL::get(String p_path) const {
	if (p_path == "matrix") {
		return Variant(matrix);
	}
	if (p_path == "mode") {
		return Variant((int)mode);
	}
	if (p_path == "color/ambient") {
		return Variant(ambient);
	}
	if (p_path == "color/diffuse") {
		return Variant(diffuse);
	}
	if (p_path == "color/specular") {
		return Variant(specular);
	}
	if (p_path == "spot_angle") {
		return Variant(spot_angle);
	}
	if (p_path == "range") {
		return Variant(range);
	}
	if (p_path == "attenuation") {
		return Variant(attenuation);
	}
	if (p_path == "cast_shadows") {
		return Variant(cast_shadows);
	}
	ERR_FAIL_V(Variant(), "Variant()");
}

void Light_GL::get_property_list(List<PropertyInfo> *p_list) const {
	const uint32_t usage = USAGE_GENERAL | USAGE_DATABASE | USAGE_EDITING;
	p_list->push_back(PropertyInfo(Variant::MATRIX4, "matrix", usage));
	p_list->push_back(PropertyInfo(Variant::INT, "mode", usage));
	p_list->push_back(PropertyInfo(Variant::COLOR, "color/ambient", usage));
	p_list->push_back(PropertyInfo(Variant::COLOR, "color/diffuse", usage));
	p_list->push_back(PropertyInfo(Variant::COLOR, "color/specular", usage));
	p_list->push_back(PropertyInfo(Variant::REAL, "spot_angle", usage));
	p_list->push_back(PropertyInfo(Variant::REAL, "range", usage));
	p_list->push_back(PropertyInfo(Variant::REAL, "attenuation", usage));
	p_list->push_back(PropertyInfo(Variant::BOOL, "cast_shadows", usage));
}

IAPI::PropertyHint Light_GL::get_property_hint(String p_path) const {
	if (p_path == "mode") {
		// Labelled in this order for values 0, 1 and 2, whatever the
		// enumeration calls them.
		return PropertyHint(PropertyHint::HINT_ENUM, "Directional,Point,Spot");
	}
	// The ranges here are hints only: set stores a spot_angle of 120 unchanged, although the hint
	// ends at 90.
	if (p_path == "spot_angle") {
		return PropertyHint(PropertyHint::HINT_RANGE, "0,90,0.01");
	}
	if (p_path == "attenuation") {
		return PropertyHint(PropertyHint::HINT_RANGE, "0,1,0.001");
	}
	// Paths without a special hint, "range" among them, get the default one.
	return PropertyHint();
}

IRef<IAPI> Light_GL::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IRef<IAPI>(memnew(Light_GL));
}

Light_GL::Light_GL() :
		mode(MODE_DIRECTIONAL),
		ambient(20, 20, 20, 255),
		diffuse(50, 50, 50, 255),
		specular(0, 0, 0, 255),
		spot_angle(45.0f),
		range(1.0f),
		attenuation(0.5f),
		cast_shadows(false),
		update_stamp(-1),
		update_bound(false) {
}
