/*
 * Drives Material_GL through its string paths and checks what is stored, what is refused and what
 * is reported. The fixture makes a fresh material for each test once the GL context is up, and
 * lets go of it before the context goes. Tests write with set and read with get, or reach into the
 * fields where set would refuse. has_alpha is derived from several of these values, including
 * those of the materials linked through next_pass, so chains and loops get tests of their own.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <string>
#include <vector>

#include "drivers/opengl/material_gl.h"
#include "drivers/opengl/shader_gl2.h"
#include "drivers/opengl/texture_gl.h"
#include "support/error_capture.h"
#include "support/gl_context.h"

namespace {

typedef std::vector<std::string> Messages;

class MaterialGLTest : public GLTest {
protected:
	IRef<Material_GL> material;

	void SetUp() override {
		// The base goes first: the material and any texture a test puts in it belong to the
		// context it sets up.
		GLTest::SetUp();
		material = IRef<Material_GL>(memnew(Material_GL));
	}
	void TearDown() override {
		// Dropping the material can free the last reference to a texture and with it the GL name,
		// so this has to happen while the context still exists.
		material.clear();
		GLTest::TearDown();
	}

	static IRef<Texture_GL> texture(Image::Format p_format) {
		IRef<Texture_GL> t(memnew(Texture_GL));
		// A failed ASSERT_EQ returns without a value, which a function with a result cannot do, so
		// this is an EXPECT_EQ and the texture is returned either way.
		EXPECT_EQ(t->create(4, 4, p_format, Texture::FLAGS_DEFAULT), OK);
		return t;
	}
};

void expect_color(const Variant &p_value, Color p_want, const char *p_what) {
	// The type is asserted before get_color is called. A failure leaves only this helper, and the
	// calling test goes on with its next check.
	ASSERT_EQ(p_value.get_type(), Variant::COLOR) << p_what;
	Color c = p_value.get_color();
	EXPECT_EQ(c.r, p_want.r) << p_what;
	EXPECT_EQ(c.g, p_want.g) << p_what;
	EXPECT_EQ(c.b, p_want.b) << p_what;
	EXPECT_EQ(c.a, p_want.a) << p_what;
}

TEST_F(MaterialGLTest, DefaultsReadBackWithTheirTypes) {
	ErrorCapture errors;
	EXPECT_EQ(material->get_type(), "Material_GL");
	EXPECT_EQ(material->persist_as(), "Material");
	EXPECT_TRUE(material->is_type("Material_GL"));
	EXPECT_TRUE(material->is_type("Material"));
	EXPECT_TRUE(material->is_type("IAPI"));
	EXPECT_FALSE(material->is_type("Texture"));

	EXPECT_EQ(material->get_layer(), 0);
	EXPECT_FALSE(material->has_alpha());
	EXPECT_FALSE(material->has_scissor_enabled());

	EXPECT_EQ(material->get("layer").get_type(), Variant::INT);
	EXPECT_EQ(material->get("layer").get_int(), 0);
	expect_color(material->get("color/ambient"), Color(40, 40, 40, 255), "ambient");
	expect_color(material->get("color/diffuse"), Color(180, 180, 180, 255), "diffuse");
	expect_color(material->get("color/specular"), Color(40, 40, 40, 255), "specular");
	expect_color(material->get("color/emission"), Color(0, 0, 0, 255), "emission");

	struct Flag {
		const char *path;
		bool value;
	};
	const Flag flags[] = {
		{ "flags/visible", true }, { "flags/double_sided", false }, { "flags/invert_normals", false },
		{ "flags/shaded", true }, { "flags/draw_z", true }, { "flags/wireframe", false }, { "flags/scissor_alpha", false }
	};
	for (const Flag &f : flags) {
		Variant v = material->get(f.path);
		EXPECT_EQ(v.get_type(), Variant::BOOL) << f.path;
		EXPECT_EQ(v.get_bool(), f.value) << f.path;
	}
	EXPECT_EQ(material->get("flags/test_z").get_type(), Variant::INT);
	// The value is a position in the labels of the flags/test_z hint, counted from 0: 0 is None, 1
	// Never and 2 Less.
	EXPECT_EQ(material->get("flags/test_z").get_int(), 2);

	struct Real {
		const char *path;
		float value;
	};
	const Real reals[] = {
		{ "vars/transparency", 0.0f }, { "vars/shininess", 0.2f }, { "vars/line_thickness", 1.0f },
		{ "vars/normalmap_depth", 0.7f }, { "vars/scissor_alpha_treshold", 0.0f }
	};
	for (const Real &r : reals) {
		Variant v = material->get(r.path);
		EXPECT_EQ(v.get_type(), Variant::REAL) << r.path;
		// Both sides are floats, so 0.2f and 0.7f, which have no exact binary form, can be
		// compared without a tolerance.
		EXPECT_EQ((float)v.get_real(), r.value) << r.path;
	}
	const char *objects[] = { "textures/diffuse", "textures/specular", "textures/reflection", "textures/normalmap", "next_pass", "shader" };
	for (const char *path : objects) {
		Variant v = material->get(path);
		// An empty slot still reads as an object value that holds a null reference. That keeps it
		// apart from an unknown path, for which get returns nil.
		EXPECT_EQ(v.get_type(), Variant::IOBJ) << path;
		EXPECT_TRUE(v.get_IOBJ().is_null()) << path;
	}
	EXPECT_EQ(material->get("user_data").get_type(), Variant::STRING);
	EXPECT_EQ(errors.count(), 0u);
}

TEST_F(MaterialGLTest, PropertyListHasTheTwentyFourPathsInOrder) {
	List<IAPI::PropertyInfo> list;
	material->get_property_list(&list);
	const std::vector<std::pair<std::string, Variant::Type> > want = {
		{ "layer", Variant::INT }, { "color/ambient", Variant::COLOR }, { "color/diffuse", Variant::COLOR },
		{ "color/specular", Variant::COLOR }, { "color/emission", Variant::COLOR }, { "flags/visible", Variant::BOOL },
		{ "flags/double_sided", Variant::BOOL }, { "flags/invert_normals", Variant::BOOL }, { "flags/shaded", Variant::BOOL },
		{ "flags/draw_z", Variant::BOOL }, { "flags/test_z", Variant::INT }, { "flags/wireframe", Variant::BOOL },
		{ "flags/scissor_alpha", Variant::BOOL }, { "vars/transparency", Variant::REAL }, { "vars/shininess", Variant::REAL },
		{ "vars/line_thickness", Variant::REAL }, { "vars/normalmap_depth", Variant::REAL },
		{ "vars/scissor_alpha_treshold", Variant::REAL }, { "textures/diffuse", Variant::IOBJ },
		{ "textures/specular", Variant::IOBJ }, { "textures/reflection", Variant::IOBJ },
		{ "textures/normalmap", Variant::IOBJ }, { "next_pass", Variant::IOBJ }, { "user_data", Variant::STRING }
	};
	std::vector<std::pair<std::string, Variant::Type> > got;
	for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next()) {
		got.push_back({ e->get().path.utf8().get_data(), e->get().type });
		EXPECT_EQ(e->get().usage_flags, 7u) << e->get().path.utf8().get_data();
	}
	// The order counts as well as the content. The 24 entries are the layer, 4 colors, 8 flags, 5
	// vars, 4 textures, next_pass and user_data.
	EXPECT_EQ(got, want);
}

TEST_F(MaterialGLTest, SetStoresWhatTheTypeSaysWithoutClamping) {
	ErrorCapture errors;
	// A real given to an integer property loses its fraction: 12.7 is stored as 12, not rounded to
	// 13.
	material->set("layer", 12.7);
	material->set("color/diffuse", Color(1, 2, 3, 4));
	material->set("flags/double_sided", 1);
	material->set("flags/test_z", 7);
	// The hint for transparency runs from 0 to 1 and the one for line_thickness from 0 to 16, but
	// set stores 3.5 and -2 as they are.
	material->set("vars/transparency", 3.5);
	material->set("vars/line_thickness", -2);
	material->set("user_data", "note");
	EXPECT_EQ(material->get_layer(), 12);
	expect_color(material->get("color/diffuse"), Color(1, 2, 3, 4), "diffuse");
	EXPECT_TRUE(material->get("flags/double_sided").get_bool());
	EXPECT_EQ(material->get("flags/test_z").get_int(), 7);
	EXPECT_EQ(material->get("vars/transparency").get_real(), 3.5);
	EXPECT_EQ(material->get("vars/line_thickness").get_real(), -2.0);
	EXPECT_EQ(material->get_user_data(), "note");
	// The typed setter and the path share one string, so a change through either is seen through
	// the other.
	material->set_user_data("other");
	EXPECT_EQ(material->get("user_data").get_string(), "other");
	material->set("flags/scissor_alpha", true);
	EXPECT_TRUE(material->has_scissor_enabled());
	EXPECT_EQ(errors.count(), 0u);
}

TEST_F(MaterialGLTest, UnknownPathsAreReportedAndChangeNothing) {
	ErrorCapture errors;
	material->set("flags/shadd", false);
	// A refused write gives two messages, first the one that names the path and then the general
	// failure. Code that counts errors has to expect both.
	EXPECT_EQ(errors.messages(), Messages({ "Path: flags/shadd not found", "Method/Function Failed." }));
	EXPECT_EQ(errors.reports()[0].file, "drivers/opengl/material_gl.cpp");
	// The misspelt path is close to flags/shaded, whose default is true, so a loose match would
	// have turned it off.
	EXPECT_TRUE(material->get("flags/shaded").get_bool());

	errors.clear();
	Variant v = material->get("bogus");
	EXPECT_TRUE(v.is_nil());
	EXPECT_EQ(errors.messages(), Messages({ "Unexisting property bogus", "Method/Function Failed, returning: Variant()" }));
}

TEST_F(MaterialGLTest, ShaderIsSettableButNeverListed) {
	IRef<Shader_GL2> shader(memnew(Shader_GL2));
	material->set("shader", Variant(shader));
	EXPECT_EQ(material->get("shader").get_IOBJ(), shader);
	List<IAPI::PropertyInfo> list;
	material->get_property_list(&list);
	// Code that walks the property list does not meet the shader and has to ask for it by its
	// path.
	for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next()) {
		EXPECT_NE(e->get().path, "shader");
	}
}

TEST_F(MaterialGLTest, ObjectSlotsRefuseOtherClassesAndEmptyOnNull) {
	IRef<Texture_GL> rgb = texture(Image::FORMAT_RGB);
	IRef<Material_GL> other(memnew(Material_GL));
	// The slot is filled first, so that the refused assignment below can be seen to keep the old
	// texture and not empty the slot.
	material->set("textures/diffuse", Variant(rgb));
	EXPECT_EQ(material->get("textures/diffuse").get_IOBJ(), rgb);

	ErrorCapture errors;
	material->set("textures/diffuse", Variant(other));
	EXPECT_EQ(errors.messages(), Messages({ "Invalid Type Assignment (safe cast failed)" }));
	EXPECT_EQ(material->get("textures/diffuse").get_IOBJ(), rgb);

	errors.clear();
	// A texture is neither a material nor a shader, so each of the two slots refuses it with one
	// report and stays empty.
	material->set("next_pass", Variant(rgb));
	material->set("shader", Variant(rgb));
	EXPECT_EQ(errors.count(), 2u);
	EXPECT_TRUE(material->get("next_pass").get_IOBJ().is_null());
	EXPECT_TRUE(material->get("shader").get_IOBJ().is_null());

	// A null reference is a valid value and empties the slot, unlike an object of the wrong class,
	// which leaves the slot as it was.
	material->set("textures/diffuse", Variant(IObjRef()));
	EXPECT_TRUE(material->get("textures/diffuse").get_IOBJ().is_null());
	// Each slot is its own.
	material->set("textures/normalmap", Variant(rgb));
	EXPECT_TRUE(material->get("textures/specular").get_IOBJ().is_null());
	// Read straight from the field, to show that the path writes the member that other code uses
	// directly.
	EXPECT_EQ(material->textures.normalmap, rgb);
}

TEST_F(MaterialGLTest, HintsFollowTheirPaths) {
	struct Case {
		const char *path;
		IAPI::PropertyHint::Type type;
		const char *hint;
	};
	const Case cases[] = {
		{ "layer", IAPI::PropertyHint::HINT_RANGE, "-1000,1000,1" },
		{ "vars/line_thickness", IAPI::PropertyHint::HINT_RANGE, "0,16,0.1" },
		{ "vars/transparency", IAPI::PropertyHint::HINT_RANGE, "0,1,0.0001" },
		{ "vars/scissor_alpha_treshold", IAPI::PropertyHint::HINT_RANGE, "0,1,0.0001" },
		{ "textures/reflection", IAPI::PropertyHint::HINT_IOBJ_TYPE, "Texture" },
		{ "next_pass", IAPI::PropertyHint::HINT_IOBJ_TYPE, "Material" },
		{ "flags/test_z", IAPI::PropertyHint::HINT_ENUM, "None,Never,Less,Equal,Less or equal,Greater,Not equal,Greater or equal,Always" },
		{ "flags/shaded", IAPI::PropertyHint::HINT_NONE, "" },
		{ "color/diffuse", IAPI::PropertyHint::HINT_NONE, "" },
	};
	// The description and the default value stay empty for hinted and unhinted paths alike.
	for (const Case &c : cases) {
		IAPI::PropertyHint h = material->get_property_hint(c.path);
		EXPECT_EQ(h.type, c.type) << c.path;
		EXPECT_EQ(h.hint, c.hint) << c.path;
		EXPECT_EQ(h.description, "") << c.path;
		EXPECT_TRUE(h.default_value.is_nil()) << c.path;
	}
}

// The scissor flag outweighs the rest and makes the answer false. Without it, transparency, a
// diffuse texture with an alpha channel or a next pass that has alpha is each enough for true.
TEST_F(MaterialGLTest, HasAlphaInItsOrder) {
	material->set("vars/transparency", 0.5);
	EXPECT_TRUE(material->has_alpha());
	// An alpha-tested material is drawn with the opaque ones.
	material->set("flags/scissor_alpha", true);
	EXPECT_FALSE(material->has_alpha());
	material->set("flags/scissor_alpha", false);
	// With transparency back at 0 no other source of alpha is left, so the texture checks that
	// follow depend on the texture alone.
	material->set("vars/transparency", 0.0);
	EXPECT_FALSE(material->has_alpha());

	material->set("textures/diffuse", Variant(texture(Image::FORMAT_RGB)));
	EXPECT_FALSE(material->has_alpha());
	material->set("textures/diffuse", Variant(texture(Image::FORMAT_RGBA)));
	EXPECT_TRUE(material->has_alpha());
	// Only the diffuse slot counts.
	material->set("textures/diffuse", Variant(IObjRef()));
	material->set("textures/reflection", Variant(texture(Image::FORMAT_RGBA)));
	EXPECT_FALSE(material->has_alpha());

	IRef<Material_GL> pass(memnew(Material_GL));
	// The first material has transparency 0 and no diffuse texture here, so a true answer can only
	// come from the second pass.
	pass->set("vars/transparency", 0.25);
	material->set("next_pass", Variant(pass));
	EXPECT_TRUE(material->has_alpha());
	// The flag is set on the first material only, and still the alpha of the pass behind it no
	// longer counts.
	material->set("flags/scissor_alpha", true);
	EXPECT_FALSE(material->has_alpha());
}

TEST_F(MaterialGLTest, NextPassRefusesAChainThatComesBack) {
	IRef<Material_GL> b(memnew(Material_GL));
	IRef<Material_GL> c(memnew(Material_GL));
	// Builds the chain material, b, c, in which c is the end and has an empty next_pass.
	material->set("next_pass", Variant(b));
	b->set("next_pass", Variant(c));

	ErrorCapture errors;
	// Following the chain from material through b arrives at c itself, so this link would close a
	// loop. It is refused and c stays the end of the chain.
	c->set("next_pass", Variant(material));
	EXPECT_EQ(errors.messages(), Messages({ "Condition ' next_pass cycle ' failed." }));
	EXPECT_TRUE(c->get("next_pass").get_IOBJ().is_null());

	errors.clear();
	// A material that follows itself is the shortest loop. It is refused too, and the earlier link
	// to b is kept.
	material->set("next_pass", Variant(material));
	EXPECT_EQ(errors.messages(), Messages({ "Condition ' next_pass cycle ' failed." }));
	EXPECT_EQ(material->get("next_pass").get_IOBJ(), b);

	// A chain without a loop ends: has_alpha answers.
	EXPECT_FALSE(material->has_alpha());
	// c is two links away from material, so has_alpha has to follow the whole chain and not just
	// the next pass.
	c->set("vars/transparency", 1.0);
	EXPECT_TRUE(material->has_alpha());
	// Cutting the link from b takes c out of the chain, and its transparency no longer reaches
	// material.
	b->set("next_pass", Variant(IObjRef()));
	EXPECT_FALSE(material->has_alpha());
	EXPECT_EQ(errors.count(), 1u);
}

TEST_F(MaterialGLTest, HasAlphaEndsAtAMaterialMetAgain) {
	// A loop made behind set's back (the fields are the rasterizer's).
	IRef<Material_GL> b(memnew(Material_GL));
	// Writing the fields directly skips the loop check in set, so has_alpha has to end by itself.
	material->next_pass = b;
	b->next_pass = material;
	// The walk goes from material to b and meets material again. Neither has alpha, so it stops
	// there with false.
	EXPECT_FALSE(material->has_alpha());
	b->transparency = 0.5f;
	EXPECT_TRUE(material->has_alpha());
	// The two materials hold references to each other, so without this neither count would reach
	// zero and both would outlive the test.
	b->next_pass.clear();
}

TEST_F(MaterialGLTest, FactoryMakesADefaultMaterial) {
	Table<String, Variant> params;
	// The factory ignores its parameters: the layer of 5 given here does not arrive, and the new
	// material keeps the default 0.
	params.set("layer", 5);
	IRef<Material_GL> m = Material_GL::_iapi_default_instance_func("Material", params);
	ASSERT_FALSE(m.is_null());
	EXPECT_EQ(m->get_layer(), 0);
	EXPECT_EQ(m->get("flags/test_z").get_int(), 2);
}

TEST_F(MaterialGLTest, TexturesLiveWhileTheMaterialHoldsThem) {
	IRef<Texture_GL> t = texture(Image::FORMAT_RGB);
	// The GL name is copied out now, because the texture can no longer be asked for it once the
	// references are gone.
	GLuint name = t->get_gl_id();
	material->set("textures/diffuse", Variant(t));
	// From here on the material's diffuse slot holds the last reference to the texture.
	t.clear();
	EXPECT_TRUE(glIsTexture(name));
	// Freeing the material releases its slots, and the texture deletes its GL name with its last
	// reference. TearDown then clears a reference that is already empty.
	material.clear();
	EXPECT_FALSE(glIsTexture(name));
}

} // namespace
