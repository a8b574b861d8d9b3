/*
 * Keeps one material's drawing parameters and lets them be read and written by path strings. set()
 * and get() compare the path with known names, and both find textures through _texture_slot(), so
 * a texture path means the same slot in either direction. get_property_list() publishes the paths,
 * leaving out "shader", and get_property_hint() adds ranges and type names for some of them.
 * next_pass links materials into a chain: set() refuses a link that would lead back here, and
 * has_alpha() follows the chain. No OpenGL call is made here.
 */
#include "drivers/opengl/material_gl.h"

#include "types/vector.h"

String Material_GL::get_type() const {
	return "Material_GL";
}

// Tests its own name first and then passes the question up, so whatever Material::is_type()
// accepts is accepted here too.
bool Material_GL::is_type(String p_type) const {
	return p_type == "Material_GL" || Material::is_type(p_type);
}

String Material_GL::persist_as() const {
	return "Material";
}

// Gives the address of the member itself, so set() can assign through it. The null result lets
// set() and get() go on to their remaining paths.
IRef<Texture_GL> *Material_GL::_texture_slot(const String &p_path) {
	if (p_path == "textures/diffuse") {
		return &textures.diffuse;
	}
	if (p_path == "textures/reflection") {
		return &textures.reflection;
	}
	if (p_path == "textures/specular") {
		return &textures.specular;
	}
	if (p_path == "textures/normalmap") {
		return &textures.normalmap;
	}
	return nullptr;
}

const IRef<Texture_GL> *Material_GL::_texture_slot(const String &p_path) const {
	// The cast lets both overloads share one list of paths. The overload called takes addresses
	// and writes nothing, and the const return type keeps callers from changing the slot.
	return const_cast<Material_GL *>(this)->_texture_slot(p_path);
}

// Follows next_pass from p_material and compares each material with this one. If B already leads
// to A, then A asking about B visits B, then A, and gets true. A null reference starts no walk and
// gives false.
bool Material_GL::_chain_reaches_self(const IRef<Material_GL> &p_material) const {
	// Every link was checked when it was made, so the chain ends; the walk
	// is bounded by what it has seen all the same.
	Vector<const Material_GL *> seen;
	const Material_GL *m = p_material.is_null() ? nullptr : p_material.ptr();
	while (m) {
		if (m == this) {
			return true;
		}
		for (int i = 0; i < seen.size(); i++) {
			// A repeat means the chain loops without containing this material, which would have
			// been met on the first round.
			if (seen[i] == m) {
				return false;
			}
		}
		seen.push_back(m);
		m = m->next_pass.is_null() ? nullptr : m->next_pass.ptr();
	}
	return false;
}

// The path must match exactly. An unknown path is printed and reported, and no member changes.
void Material_GL::set(String p_path, const Variant &p_value) {
	if (p_path == "layer") {
		layer = p_value.get_int();
	} else if (p_path == "color/ambient") {
		ambient = p_value.get_color();
	} else if (p_path == "color/diffuse") {
		diffuse = p_value.get_color();
	} else if (p_path == "color/specular") {
		specular = p_value.get_color();
	} else if (p_path == "color/emission") {
		emission = p_value.get_color();
	} else if (p_path == "flags/visible") {
		visible = p_value.get_bool();
	} else if (p_path == "flags/double_sided") {
		double_sided = p_value.get_bool();
	} else if (p_path == "flags/invert_normals") {
		invert_normals = p_value.get_bool();
	} else if (p_path == "flags/shaded") {
		shaded = p_value.get_bool();
	} else if (p_path == "flags/draw_z") {
		draw_z = p_value.get_bool();
	} else if (p_path == "flags/test_z") {
		// An integer in spite of the "flags/" prefix: it selects a comparison, not on or off. It
		// is stored without a range check; the rasterizer leaves the depth test as it was for a
		// value outside the enum.
		test_z = p_value.get_int();
	} else if (p_path == "flags/wireframe") {
		wireframe = p_value.get_bool();
	} else if (p_path == "flags/scissor_alpha") {
		scissor_alpha = p_value.get_bool();
	} else if (p_path == "vars/transparency") {
		transparency = (float)p_value.get_real();
	} else if (p_path == "vars/shininess") {
		shininess = (float)p_value.get_real();
	} else if (p_path == "vars/line_thickness") {
		line_thickness = (float)p_value.get_real();
	} else if (p_path == "vars/normalmap_depth") {
		normalmap_depth = (float)p_value.get_real();
	} else if (p_path == "vars/scissor_alpha_treshold") {
		scissor_alpha_treshold = (float)p_value.get_real();
	} else if (IRef<Texture_GL> *slot = _texture_slot(p_path)) {
		// An object of another class reports and leaves the slot alone.
		*slot = p_value.get_IOBJ();
	} else if (p_path == "next_pass") {
		// Work on a local copy so that the cycle check runs before the member changes. It starts
		// as the current pass, so an object of another class, which leaves the reference alone,
		// ends with next_pass unchanged.
		IRef<Material_GL> pass = next_pass;
		pass = p_value.get_IOBJ();
		// A chain that comes back here would be drawn, and asked for its
		// alpha, for ever.
		ERR_FAIL_COND(_chain_reaches_self(pass), "next_pass cycle");
		next_pass = pass;
	} else if (p_path == "shader") {
		shader = p_value.get_IOBJ();
	} else if (p_path == "user_data") {
		user_data = p_value.get_string();
	} else {
		String text = String("Path: ") + p_path + String(" not found");
		ERR_PRINT(text.utf8().get_data());
		ERR_FAIL();
	}
}

// Mirrors the paths of set(), so a path added to one belongs in the other. An unknown path is
// reported and gives an empty Variant.
Variant Material_GL::get(String p_path) const {
	if (p_path == "layer") {
		return Variant(layer);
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
	if (p_path == "color/emission") {
		return Variant(emission);
	}
	if (p_path == "flags/visible") {
		return Variant(visible);
	}
	if (p_path == "flags/double_sided") {
		return Variant(double_sided);
	}
	if (p_path == "flags/invert_normals") {
		return Variant(invert_normals);
	}
	if (p_path == "flags/shaded") {
		return Variant(shaded);
	}
	if (p_path == "flags/draw_z") {
		return Variant(draw_z);
	}
	if (p_path == "flags/test_z") {
		return Variant(test_z);
	}
	if (p_path == "flags/wireframe") {
		return Variant(wireframe);
	}
	if (p_path == "flags/scissor_alpha") {
		return Variant(scissor_alpha);
	}
	if (p_path == "vars/transparency") {
		return Variant(transparency);
	}
	if (p_path == "vars/shininess") {
		return Variant(shininess);
	}
	if (p_path == "vars/line_thickness") {
		return Variant(line_thickness);
	}
	if (p_path == "vars/normalmap_depth") {
		return Variant(normalmap_depth);
	}
	if (p_path == "vars/scissor_alpha_treshold") {
		return Variant(scissor_alpha_treshold);
	}
	if (const IRef<Texture_GL> *slot = _texture_slot(p_path)) {
		// The typed reference is turned into a general object reference first, as is done for
		// next_pass and shader below.
		return Variant(IObjRef(*slot));
	}
	if (p_path == "next_pass") {
		return Variant(IObjRef(next_pass));
	}
	if (p_path == "shader") {
		return Variant(IObjRef(shader));
	}
	if (p_path == "user_data") {
		return Variant(user_data);
	}
	String text = String("Unexisting property ") + p_path;
	ERR_PRINT(text.utf8().get_data());
	ERR_FAIL_V(Variant(), "Variant()");
}

void Material_GL::get_property_list(List<PropertyInfo> *p_list) const {
	// Each type here has to agree with what get() returns and set() reads for that path. The
	// properties are listed in the order of this table.
	static const struct {
		Variant::Type type;
		const char *path;
	} properties[] = {
		{ Variant::INT, "layer" },
		{ Variant::COLOR, "color/ambient" },
		{ Variant::COLOR, "color/diffuse" },
		{ Variant::COLOR, "color/specular" },
		{ Variant::COLOR, "color/emission" },
		{ Variant::BOOL, "flags/visible" },
		{ Variant::BOOL, "flags/double_sided" },
		{ Variant::BOOL, "flags/invert_normals" },
		{ Variant::BOOL, "flags/shaded" },
		{ Variant::BOOL, "flags/draw_z" },
		{ Variant::INT, "flags/test_z" },
		{ Variant::BOOL, "flags/wireframe" },
		{ Variant::BOOL, "flags/scissor_alpha" },
		{ Variant::REAL, "vars/transparency" },
		{ Variant::REAL, "vars/shininess" },
		{ Variant::REAL, "vars/line_thickness" },
		{ Variant::REAL, "vars/normalmap_depth" },
		{ Variant::REAL, "vars/scissor_alpha_treshold" },
		{ Variant::IOBJ, "textures/diffuse" },
		{ Variant::IOBJ, "textures/specular" },
		{ Variant::IOBJ, "textures/reflection" },
		{ Variant::IOBJ, "textures/normalmap" },
		{ Variant::IOBJ, "next_pass" },
		{ Variant::STRING, "user_data" },
	};
	for (const auto &p : properties) {
		p_list->push_back(PropertyInfo(p.type, p.path, USAGE_GENERAL | USAGE_DATABASE | USAGE_EDITING));
	}
}

IAPI::PropertyHint Material_GL::get_property_hint(String p_path) const {
	if (p_path == "layer") {
		return PropertyHint(PropertyHint::HINT_RANGE, "-1000,1000,1");
	}
	// Has to come before the "vars/" test, which matches this path too and would limit the
	// thickness to 1 instead of 16.
	if (p_path.find("vars/line_thickness") == 0) {
		return PropertyHint(PropertyHint::HINT_RANGE, "0,16,0.1");
	}
	if (p_path.find("vars/") == 0) {
		return PropertyHint(PropertyHint::HINT_RANGE, "0,1,0.0001");
	}
	if (p_path.find("textures/") == 0) {
		return PropertyHint(PropertyHint::HINT_IOBJ_TYPE, "Texture");
	}
	if (p_path == "next_pass") {
		return PropertyHint(PropertyHint::HINT_IOBJ_TYPE, "Material");
	}
	if (p_path == "flags/test_z") {
		// The names stand in the order of the stored values, counted from 0: the constructor's 2
		// is "Less", which the rasterizer turns into GL_LESS.
		return PropertyHint(PropertyHint::HINT_ENUM, "None,Never,Less,Equal,Less or equal,Greater,Not equal,Greater or equal,Always");
	}
	return PropertyHint();
}

int Material_GL::get_layer() const {
	return layer;
}

// The first material in the chain that settles the question ends the walk. An opaque first pass
// followed by one with transparency 0.5 gives true, but a first pass with scissor_alpha gives
// false whatever follows it.
bool Material_GL::has_alpha() const {
	// Along the chain of passes; a material met again ends the walk.
	Vector<const Material_GL *> seen;
	const Material_GL *m = this;
	while (m) {
		for (int i = 0; i < seen.size(); i++) {
			if (seen[i] == m) {
				return false;
			}
		}
		seen.push_back(m);
		// An alpha-tested material is drawn with the opaque ones.
		if (m->scissor_alpha) {
			return false;
		}
		// Transparency counts from 0, opaque; the rasterizer uses 1 - transparency as the alpha.
		if (m->transparency > 0) {
			return true;
		}
		if (!m->textures.diffuse.is_null() && m->textures.diffuse->has_alpha()) {
			return true;
		}
		m = m->next_pass.is_null() ? nullptr : m->next_pass.ptr();
	}
	return false;
}

// Looks at this material alone, where has_alpha() also looks at the passes after it.
bool Material_GL::has_scissor_enabled() const {
	return scissor_alpha;
}

void Material_GL::set_user_data(String p_data) {
	user_data = p_data;
}

String Material_GL::get_user_data() const {
	return user_data;
}

IRef<IAPI> Material_GL::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IRef<IAPI>(memnew(Material_GL));
}

// The defaults give an opaque, lit, filled material that culls back faces, tests depth with "Less"
// and writes depth. Colour channels run from 0 to 255. The textures, next_pass and shader are not
// named here and start as null references.
Material_GL::Material_GL() :
		layer(0),
		ambient(40, 40, 40, 255),
		diffuse(180, 180, 180, 255),
		specular(40, 40, 40, 255),
		emission(0, 0, 0, 255),
		visible(true),
		double_sided(false),
		invert_normals(false),
		shaded(true),
		draw_z(true),
		test_z(2),
		wireframe(false),
		scissor_alpha(false),
		transparency(0.0f),
		shininess(0.2f),
		line_thickness(1.0f),
		normalmap_depth(0.7f),
		scissor_alpha_treshold(0.0f) {
}

Material_GL::~Material_GL() {
}
