/*
 * Drives the whole renderer against a live GL context. Calls made between frame_begin and
 * frame_end are only recorded; frame_end replays them, so GL state, recorded GL calls and pixels
 * are examined after it. Three kinds of checks follow: the driver's own rules, such as the single
 * instance and the refusal of foreign objects; the GL calls and state the replay produces; and
 * colours read back from the screen and compared with values worked out by hand. The GL call
 * recorder is started just before the replay, so that only its calls are counted.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "drivers/opengl/renderer_gl14.h"
#include "support/error_capture.h"
#include "support/gl_context.h"
#include "support/gl_recorder.h"
#include "types/vector.h"

namespace {

typedef RenderList_GL14 RList;
typedef std::vector<std::string> Messages;

const float PI = 3.14159265358979f;

// Gives each test a fresh renderer with a 640 by 480 viewport, the size that the pixel positions
// and the aspect ratio assume. Because GL state outlives the renderer, tear-down puts back the
// settings that later tests rely on.
class RendererGL14Test : public GLTest {
protected:
	// Owned through memnew and memdelete. A test that deletes it early must set it to null, or
	// tear-down would delete it twice.
	Renderer_GL14 *r = nullptr;

	void SetUp() override {
		GLTest::SetUp();
		r = memnew(Renderer_GL14);
		r->set_viewport(0, 0, 640, 480);
	}
	void TearDown() override {
		// Stopped here as well, because a failed ASSERT leaves a test at once, possibly while the
		// recorder is still running.
		gl_recorder::stop();
		if (r) {
			memdelete(r);
		}
		// The driver leaves its state behind; later tests of the program
		// expect GL's defaults where they rely on them.
		for (int i = 0; i < 8; i++) {
			glDisable(GL_LIGHT0 + i);
		}
		glDisable(GL_LIGHTING);
		glDisable(GL_BLEND);
		glDisable(GL_FOG);
		glDisable(GL_CULL_FACE);
		glDisable(GL_COLOR_MATERIAL);
		glDisable(GL_TEXTURE_2D);
		glDisable(GL_DEPTH_TEST);
		glDepthMask(GL_TRUE);
		glMatrixMode(GL_PROJECTION);
		glLoadIdentity();
		glMatrixMode(GL_MODELVIEW);
		glLoadIdentity();
		GLTest::TearDown();
	}

	const RList &list() { return r->get_render_list(); }

	static IRef<Material_GL> material() { return IRef<Material_GL>(memnew(Material_GL)); }

	// Packs floats into the array value that surfaces take. For positions and normals the caller
	// supplies three numbers for each vertex.
	static Variant reals(const std::vector<float> &p_values) {
		Variant v(Variant::REAL_ARRAY, (int)p_values.size());
		for (size_t i = 0; i < p_values.size(); i++) {
			v.array_set_real((int)i, p_values[i]);
		}
		return v;
	}

	// A 2x2 quad in the XY plane at z, facing +Z (clockwise seen from +Z).
	IRef<Mesh> quad(const IRef<Material_GL> &p_material, float p_z = 0, float p_half = 1) {
		// The six corners form two triangles without an index array, so the replay draws each quad
		// with one glDrawArrays call, which several tests count. Clockwise corners match the front
		// face the driver sets.
		IRef<Surface> s = r->create_surface();
		s->create(Surface::PRIMITIVE_TRIANGLES, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL, 0, 6);
		float h = p_half;
		s->set_array(Surface::ARRAY_VERTEX, reals({ -h, -h, p_z, -h, h, p_z, h, h, p_z, h, h, p_z, h, -h, p_z, -h, -h, p_z }));
		s->set_array(Surface::ARRAY_NORMAL, reals({ 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1 }));
		s->set_material(p_material);
		IRef<Mesh> m = r->create_mesh();
		m->add_surface(s);
		return m;
	}

	// Projection of 60 degrees and a camera at (0, 0, 5) looking at the origin.
	void camera(float p_fov = 60, const Vector3 &p_eye = Vector3(0, 0, 5), const Vector3 &p_up = Vector3(0, 1, 0)) {
		// The matrix passed for the camera is its placement in the world; the replay inverts it to
		// get the view. This has to be called before render_scene_begin, since a camera change
		// inside a scene is refused.
		Matrix4 p;
		p.set_projection(p_fov, 640.0f / 480.0f, 0.5f, 100.0f);
		r->render_set_matrix(Renderer::MATRIX_PROJECTION, p);
		Matrix4 c;
		c.set_lookat(p_eye, Vector3(0, 0, 0), p_up);
		r->render_set_matrix(Renderer::MATRIX_CAMERA, c);
	}

	// Starts a frame for the pixel tests. Any pixel that nothing covers reads back as (80, 80,
	// 100), which is also the background in the blending sums. Tests that count list elements call
	// frame_begin directly, because the clear recorded here takes a slot.
	void begin_frame() {
		r->frame_begin();
		r->render_clear(Renderer::CLEAR_COLOR | Renderer::CLEAR_DEPTH, Color(80, 80, 100, 255), 1.0f);
	}

	// Positions count from the lower left corner, as in GL. It must run after frame_end, because
	// nothing is drawn before the replay.
	static std::vector<int> pixel(int p_x, int p_y) {
		unsigned char px[3] = { 0, 0, 0 };
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glReadPixels(p_x, p_y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
		return { px[0], px[1], px[2] };
	}

	static void expect_pixel(const std::vector<int> &p_got, float p_r, float p_g, float p_b, float p_tol, const char *p_what) {
		EXPECT_NEAR(p_got[0], p_r, p_tol) << p_what;
		EXPECT_NEAR(p_got[1], p_g, p_tol) << p_what;
		EXPECT_NEAR(p_got[2], p_b, p_tol) << p_what;
	}

	IRef<Light> directional(const Vector3 &p_towards_light, Color p_diffuse = Color(255, 255, 255)) {
		// Ambient and specular are black, so the light adds only its diffuse part and the expected
		// colours stay simple sums.
		IRef<Light> l = r->create_light();
		l->set_mode(Light::MODE_DIRECTIONAL);
		l->set_ambient(Color(0, 0, 0));
		l->set_specular(Color(0, 0, 0));
		l->set_diffuse(p_diffuse);
		// The light's local +Y points toward the light.
		Vector3 y = p_towards_light.get_normalized();
		// Any helper axis will do unless it is nearly parallel to y, where the cross product would
		// vanish. For a light toward (1,0,0) the helper is (0,0,1), which gives z = (0,1,0) and
		// then x = (0,0,1).
		Vector3 x = (std::fabs(y.x) < 0.9f) ? Vector3(1, 0, 0) : Vector3(0, 0, 1);
		Vector3 z = Vector3::cross(x, y).get_normalized();
		x = Vector3::cross(y, z).get_normalized();
		// The three axes go into the matrix columns at elements 0, 4 and 8; the light's direction
		// is the second column.
		Matrix4 m;
		m.elements[0] = x.x;
		m.elements[1] = x.y;
		m.elements[2] = x.z;
		m.elements[4] = y.x;
		m.elements[5] = y.y;
		m.elements[6] = y.z;
		m.elements[8] = z.x;
		m.elements[9] = z.y;
		m.elements[10] = z.z;
		l->set_matrix(m);
		return l;
	}
};

// ---- Driver ----

TEST_F(RendererGL14Test, EmptyFrameEndMakesNoGLCall) {
	r->frame_begin();
	// Recording starts after frame_begin, which may touch GL itself, as it does when it turns fog
	// off. The claim here is about the end of an empty frame only.
	gl_recorder::start();
	r->frame_end();
	gl_recorder::stop();
	EXPECT_TRUE(gl_recorder::calls().empty());
}

TEST_F(RendererGL14Test, ViewportNameAndIndexer) {
	int x, y, w, h;
	r->get_viewport(x, y, w, h);
	EXPECT_EQ(x, 0);
	EXPECT_EQ(y, 0);
	EXPECT_EQ(w, 640);
	EXPECT_EQ(h, 480);
	EXPECT_EQ(r->get_name(), String("OpenGL"));
	EXPECT_NE(r->get_spatial_indexer(), nullptr);
	EXPECT_EQ(Renderer_GL14::get_singleton(), r);
	EXPECT_EQ(gl_context::get_integer(GL_PACK_ALIGNMENT), 1);
	EXPECT_EQ(gl_context::get_integer(GL_UNPACK_ALIGNMENT), 1);
	EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
	// Front faces are clockwise, the opposite of GL's default. Geometry wound the other way is
	// taken for a back face.
	EXPECT_EQ(gl_context::get_integer(GL_FRONT_FACE), GL_CW);
}

TEST_F(RendererGL14Test, SecondDriverIsRefusedAndTheFirstStays) {
	ErrorCapture errors;
	// The second renderer is built but stays inert: it has no spatial indexer, and its frame end
	// replays nothing. Deleting it must leave the first as the singleton, and only deleting the
	// first clears that.
	Renderer_GL14 *second = memnew(Renderer_GL14);
	EXPECT_EQ(errors.last(), "Condition ' Renderer_GL14::singleton && Renderer_GL14::singleton!=this ' failed.");
	EXPECT_EQ(Renderer_GL14::get_singleton(), r);
	EXPECT_EQ(second->get_spatial_indexer(), nullptr);
	// A stopped driver records but never rasterises.
	second->render_clear(Renderer::CLEAR_COLOR, Color(1, 2, 3), 1.0f);
	gl_recorder::start();
	second->frame_end();
	gl_recorder::stop();
	EXPECT_TRUE(gl_recorder::calls().empty());
	memdelete(second);
	EXPECT_EQ(Renderer_GL14::get_singleton(), r);
	memdelete(r);
	// Tells tear-down that the renderer is already gone.
	r = nullptr;
	EXPECT_EQ(Renderer_GL14::get_singleton(), nullptr);
}

TEST_F(RendererGL14Test, RenderMeshSkipsEmptySlotsAndForeignSurfaces) {
	IRef<Mesh> m = quad(material());
	// Three slots now hold a surface, nothing, and another surface. Only the two filled ones may
	// record an element, so the count is 2.
	m->add_surface(IRef<Surface>());
	m->add_surface(quad(material())->get_surface(0));
	r->frame_begin();
	r->render_mesh(m, IRef<Skeleton>(), IRef<Material>());
	EXPECT_EQ(list().get_element_count(), 2);

	ErrorCapture errors;
	// An empty mesh reference is reported and records nothing, so the count stays at 2.
	r->render_mesh(IRef<Mesh>(), IRef<Skeleton>(), IRef<Material>());
	EXPECT_EQ(errors.last(), "Condition ' p_other.is_null() ' failed.");
	EXPECT_EQ(list().get_element_count(), 2);
}

// A mesh class standing in for a script subclass: walked through the
// abstract interface.
class ScriptMesh : public Mesh {
public:
	// Only add_surface fills this; set_surface and set_surface_count do nothing. get_surface does
	// not check its index, so callers must stay below get_surface_count.
	Vector<IRef<Surface> > surfaces;
	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
	void set_surface_count(int) override {}
	int get_surface_count() const override { return surfaces.size(); }
	void add_surface(IRef<Surface> p_surface) override { surfaces.push_back(p_surface); }
	void set_surface(int, IRef<Surface>) override {}
	IRef<Surface> get_surface(int p_index) const override { return surfaces[p_index]; }
};

class ForeignSurface : public Surface {
public:
	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
	void set_material(IRef<Material>) override {}
	IRef<Material> get_material() const override { return IRef<Material>(); }
	void set_array(ArrayType, const Variant &) override {}
	Variant get_array(ArrayType) const override { return Variant(); }
	int get_array_len() const override { return 0; }
	int get_index_array_len() const override { return 0; }
	int get_format() const override { return 0; }
	int get_flags() const override { return 0; }
	void get_custom_array_format_flags(unsigned char *) const override {}
	PrimitiveType get_primitive_type() const override { return PRIMITIVE_POINTS; }
	bool has_alpha() const override { return false; }
	void create(PrimitiveType, int, int, int, int, const unsigned char *) override {}
	Rect3 get_AABB() const override { return Rect3(); }
};

class ForeignLight : public Light {
public:
	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
	void set_matrix(const Matrix4 &) override {}
	Matrix4 get_matrix() const override { return Matrix4(); }
	void set_mode(Mode) override {}
	Mode get_mode() const override { return MODE_POINT; }
	void set_ambient(const Color &) override {}
	void set_diffuse(const Color &) override {}
	void set_specular(const Color &) override {}
	Color get_ambient() const override { return Color(); }
	Color get_diffuse() const override { return Color(); }
	Color get_specular() const override { return Color(); }
	void set_spot_angle(float) override {}
	float get_spot_angle() const override { return 0; }
	void set_range(float) override {}
	float get_range() const override { return 0; }
	void set_attenuation(float) override {}
	float get_attenuation() const override { return 0; }
	void set_cast_shadows(bool) override {}
	bool get_cast_shadows() const override { return false; }
};

TEST_F(RendererGL14Test, ForeignMeshesAndLightsAreCheckedNotCast) {
	IRef<ScriptMesh> m(memnew(ScriptMesh));
	m->add_surface(quad(material())->get_surface(0));
	m->add_surface(IRef<Surface>(memnew(ForeignSurface)));
	r->frame_begin();
	ErrorCapture errors;
	// The mesh is walked through the abstract interface, but each surface has to be the driver's
	// own. The foreign one is reported and skipped, while the real one still records its element.
	r->render_mesh(m, IRef<Skeleton>(), IRef<Material>());
	EXPECT_EQ(errors.messages(), Messages({ "Invalid Type Assignment (safe cast failed)" }));
	EXPECT_EQ(list().get_element_count(), 1);

	errors.clear();
	IRef<Light> lights[2] = { r->create_light(), IRef<Light>(memnew(ForeignLight)) };
	r->render_set_lights(lights, 2);
	EXPECT_EQ(errors.messages(), Messages({ "Invalid Type Assignment (safe cast failed)" }));
	auto *e = static_cast<RList::SetLights *>(list().get_element(1));
	// A foreign light keeps its place as a null entry, so the count is still 2 and the light
	// before it is unaffected. The element is at index 1 because the surface took index 0.
	ASSERT_EQ(e->light_count, 2);
	EXPECT_NE(e->lights[0], nullptr);
	EXPECT_EQ(e->lights[1], nullptr);
}

// Records from inside the replay, when the screen copy pastes into it.
class ReentrantTexture : public Texture_GL {
public:
	// Must be set by the test before the frame ends, since paste_area calls through it during the
	// replay.
	Renderer_GL14 *r = nullptr;
	Matrix4 got;
	Error paste_area(int p_x, int p_y, const Image &p_image) override {
		Matrix4 m;
		// The result starts as a translation. If it ends up as the identity, that value came from
		// the refused getter and was not merely left over.
		m.set_translation(Vector3(9, 9, 9));
		got = m;
		got = r->render_get_matrix(Renderer::MATRIX_CAMERA);
		// Recording while the list is being replayed would change it under the reader, so this
		// clear has to be refused. The base class then completes the paste as usual.
		r->render_clear(Renderer::CLEAR_COLOR, Color(1, 2, 3), 1.0f);
		return Texture_GL::paste_area(p_x, p_y, p_image);
	}
};

TEST_F(RendererGL14Test, MatrixModesAndTheRasterizerCheck) {
	ErrorCapture errors;
	r->frame_begin();
	EXPECT_TRUE(r->render_get_matrix(Renderer::MATRIX_CAMERA).is_identity());
	// Valid modes are 0 to 2, so 3 is the first value beyond them. The loop below adds -1 for the
	// other side.
	r->render_set_matrix((Renderer::MatrixMode)3, Matrix4());
	EXPECT_EQ(errors.last(), "Condition ' p_matrix_mode<0 || p_matrix_mode>2 ' failed.");
	// The getter refuses a bad mode with the setter's own text.
	for (int mode : { -1, 3 }) {
		errors.clear();
		EXPECT_TRUE(r->render_get_matrix((Renderer::MatrixMode)mode).is_identity()) << mode;
		EXPECT_EQ(errors.messages(), (std::vector<std::string>{ "Condition ' p_matrix_mode<0 || p_matrix_mode>2 ' failed." })) << mode;
	}
	EXPECT_EQ(list().get_element_count(), 0);

	Matrix4 c;
	c.set_translation(Vector3(1, 2, 3));
	r->render_set_matrix(Renderer::MATRIX_CAMERA, c);
	EXPECT_EQ(r->render_get_matrix(Renderer::MATRIX_CAMERA).get_translation().y, 2.0f);
	// Starting a new frame forgets the recorded camera, so the getter is back to the identity.
	r->frame_begin();
	EXPECT_TRUE(r->render_get_matrix(Renderer::MATRIX_CAMERA).is_identity());

	// Calls made from within the replay are refused.
	IRef<ReentrantTexture> probe(memnew(ReentrantTexture));
	probe->create(4, 4, Image::FORMAT_RGB);
	probe->r = r;
	r->render_set_matrix(Renderer::MATRIX_CAMERA, c);
	r->render_to_texture(probe);
	// Leaves only what the replay reports: first the refused matrix query, then the refused clear,
	// in the order paste_area makes them.
	errors.clear();
	r->frame_end();
	EXPECT_TRUE(probe->got.is_identity());
	EXPECT_EQ(errors.messages(), Messages({ "Condition ' rasterizer_active ' failed. returned: Matrix4()", "Condition ' rasterizer_active ' failed." }));
	// The camera matrix and the screen copy. The clear attempted during the replay was not added,
	// and ending the frame does not empty the list.
	EXPECT_EQ(list().get_element_count(), 2);
}

TEST_F(RendererGL14Test, SixRegistrations) {
	List<String> types;
	persist->get_registered_types(&types);
	std::vector<std::string> names;
	for (auto *e = types.begin(); e; e = e->next()) {
		names.push_back(e->get().ascii().get_data());
	}
	for (const char *t : { "Texture", "Material", "Surface", "Skeleton", "Mesh", "Light" }) {
		// Looks up each name separately, so the order of registration and any further types do not
		// matter.
		EXPECT_NE(std::find(names.begin(), names.end(), t), names.end()) << t;
	}
	EXPECT_EQ(std::find(names.begin(), names.end(), "Shader"), names.end());
	IAPI::MethodInfo hints = persist->get_creation_param_hints("Texture");
	// Stops the test unless there are two parameters, because the second is reached by following
	// the first one's link.
	ASSERT_EQ(hints.parameters.size(), 2);
	const IAPI::MethodInfo::ParamInfo &file = hints.parameters.begin()->get();
	const IAPI::MethodInfo::ParamInfo &flags = hints.parameters.begin()->next()->get();
	EXPECT_EQ(file.name, String("file"));
	EXPECT_EQ(file.type, Variant::STRING);
	EXPECT_EQ(file.hint.type, IAPI::PropertyHint::HINT_FILE);
	EXPECT_EQ(file.hint.hint, String(".png;.tga"));
	EXPECT_EQ(flags.name, String("flags"));
	EXPECT_EQ(flags.type, Variant::INT);
	EXPECT_EQ(flags.hint.type, IAPI::PropertyHint::HINT_FLAGS);
	EXPECT_EQ(flags.hint.default_value.get_int(), 22);
}

// ---- Rasterizer ----

TEST_F(RendererGL14Test, ClearAndMatrices) {
	r->frame_begin();
	// A clear with no flags still reaches glClear, with a mask of 0. The depth mask has to be
	// switched on first, because glClear leaves the depth buffer alone while depth writes are off.
	r->render_clear(0, Color(0, 0, 0), 1.0f);
	Matrix4 c;
	// The camera is both rotated and moved, so a view that forgets the inverse or multiplies in
	// the wrong order gives different numbers.
	c.load_rotate(Vector3(0, 1, 0), 0.5f);
	c.set_translation(Vector3(1, 2, 3));
	Matrix4 w;
	w.set_translation(Vector3(-4, 0, 1));
	r->render_set_matrix(Renderer::MATRIX_CAMERA, c);
	r->render_set_matrix(Renderer::MATRIX_WORLD, w);
	Matrix4 p;
	p.set_projection(45, 1.0f, 1, 10);
	r->render_set_matrix(Renderer::MATRIX_PROJECTION, p);
	gl_recorder::start();
	r->frame_end();
	gl_recorder::stop();
	auto &calls = gl_recorder::calls();
	ASSERT_GE(calls.size(), 2u);
	EXPECT_EQ(calls[0].name, "glDepthMask");
	EXPECT_EQ(calls[0].args[0], 1);
	EXPECT_EQ(calls[1].name, "glClear");
	EXPECT_EQ(calls[1].args[0], 0);

	float mv[16];
	glGetFloatv(GL_MODELVIEW_MATRIX, mv);
	// World space first, then the inverse of the camera's placement: this is the product GL must
	// hold as its model-view matrix.
	Matrix4 expected = c.inverse() * w;
	for (int i = 0; i < 16; i++) {
		EXPECT_NEAR(mv[i], expected.elements[i], 1e-5) << i;
	}
	float pr[16];
	glGetFloatv(GL_PROJECTION_MATRIX, pr);
	for (int i = 0; i < 16; i++) {
		EXPECT_NEAR(pr[i], p.elements[i], 1e-5) << i;
	}
}

TEST_F(RendererGL14Test, FogAlwaysFromFragmentDepth) {
	r->frame_begin();
	// Asks for the fog coordinate as source, while GL is expected to end up with fragment depth.
	// The green value 51 checks the colour scaling: 51 / 255 = 0.2.
	r->render_set_fog(Renderer::FOG_EXP2, 0.25f, 2, 30, 1, Color(255, 51, 0, 255), Renderer::SRC_FOG_COORD);
	r->frame_end();
	EXPECT_TRUE(glIsEnabled(GL_FOG));
	EXPECT_EQ(gl_context::get_integer(GL_FOG_MODE), GL_EXP2);
	float v[4];
	glGetFloatv(GL_FOG_DENSITY, v);
	EXPECT_FLOAT_EQ(v[0], 0.25f);
	glGetFloatv(GL_FOG_START, v);
	EXPECT_FLOAT_EQ(v[0], 2);
	glGetFloatv(GL_FOG_END, v);
	EXPECT_FLOAT_EQ(v[0], 30);
	glGetFloatv(GL_FOG_COLOR, v);
	EXPECT_FLOAT_EQ(v[0], 1.0f);
	EXPECT_FLOAT_EQ(v[1], 0.2f);
	EXPECT_EQ(gl_context::get_integer(GL_FOG_COORDINATE_SOURCE), GL_FRAGMENT_DEPTH);

	// Fog is switched off by frame_begin itself, before any replay, so it does not leak from one
	// frame into the next.
	r->frame_begin();
	EXPECT_FALSE(glIsEnabled(GL_FOG));
}

TEST_F(RendererGL14Test, LightUnits) {
	std::vector<IRef<Light> > l;
	// Nine lights, one more than the eight units the driver fills.
	for (int i = 0; i < 9; i++) {
		l.push_back(directional(Vector3(0, 1, 0)));
	}
	// Plays one frame in which each inner list of indices becomes one render_set_lights call. Only
	// the replay is recorded, so the counts below cover that frame alone.
	auto frame = [&](std::vector<std::vector<int> > p_sets) {
		r->frame_begin();
		for (auto &set : p_sets) {
			std::vector<IRef<Light> > lights;
			for (int i : set) {
				lights.push_back(l[i]);
			}
			r->render_set_lights(lights.data(), (int)lights.size());
		}
		gl_recorder::start();
		r->frame_end();
		gl_recorder::stop();
	};
	// Translates the light held by a GL unit back into its index in l, or -1 when the unit is
	// empty or holds some other light.
	auto holder = [&](int p_unit) -> int {
		const IRef<Light_GL> &h = r->get_rasterizer()->get_gl_light(p_unit);
		for (int i = 0; i < 9; i++) {
			if (!h.is_null() && h == l[i]) {
				return i;
			}
		}
		return -1;
	};

	// The first eight lights take units 0 to 7 in order, which leaves no unit for the ninth.
	frame({ { 0, 1, 2, 3, 4, 5, 6, 7, 8 } });
	for (int u = 0; u < 8; u++) {
		EXPECT_EQ(holder(u), u);
		EXPECT_TRUE(glIsEnabled(GL_LIGHT0 + u));
	}
	// The same set again: nothing sent.
	frame({ { 0, 1, 2, 3, 4, 5, 6, 7, 8 }, { 0, 1, 2, 3, 4, 5, 6, 7, 8 } });
	// Each directional light costs four calls: three colours and a position. Eight lights make 32,
	// all from the first set; the identical second set adds nothing.
	EXPECT_EQ(gl_recorder::count("glLightfv"), 8 * 4);

	// {A, B} then {B, C}: C takes A's unit, B untouched.
	frame({ { 0, 1 }, { 1, 2 } });
	EXPECT_EQ(holder(0), 2);
	EXPECT_EQ(holder(1), 1);
	int sent_to_unit1 = 0;
	for (auto &c : gl_recorder::of("glLightfv")) {
		if (c.args[0] == GL_LIGHT1) {
			sent_to_unit1++;
		}
	}
	// Light 1 is sent once, for the first set, in four calls. The second set finds it already in
	// unit 1 and sends nothing more there.
	EXPECT_EQ(sent_to_unit1, 4);
	// Earlier frames had this unit lit. A set of two lights must also switch off the units it does
	// not use.
	EXPECT_FALSE(glIsEnabled(GL_LIGHT2));

	// An empty set disables all 8.
	frame({ { 0, 1, 2 }, {} });
	for (int u = 0; u < 8; u++) {
		EXPECT_FALSE(glIsEnabled(GL_LIGHT0 + u)) << u;
	}

	// Identity directional light seen from the identity camera: +Y.
	IRef<Light> d = r->create_light();
	d->set_mode(Light::MODE_DIRECTIONAL);
	r->frame_begin();
	r->render_set_lights(&d, 1);
	r->frame_end();
	float pos[4];
	// GL returns the position in eye space, which equals world space here because no camera was
	// set. The last component of 0 marks a direction, not a point.
	glGetLightfv(GL_LIGHT0, GL_POSITION, pos);
	EXPECT_FLOAT_EQ(pos[0], 0);
	EXPECT_FLOAT_EQ(pos[1], 1);
	EXPECT_FLOAT_EQ(pos[2], 0);
	EXPECT_FLOAT_EQ(pos[3], 0);

	// A point light gets its colours but no position.
	IRef<Light> p = r->create_light();
	p->set_mode(Light::MODE_POINT);
	r->frame_begin();
	r->render_set_lights(&p, 1);
	gl_recorder::start();
	r->frame_end();
	gl_recorder::stop();
	for (auto &c : gl_recorder::of("glLightfv")) {
		EXPECT_NE(c.args[1], GL_POSITION);
	}
	// The three colours only; a directional light would need a fourth call for its position.
	EXPECT_EQ(gl_recorder::count("glLightfv"), 3);
}

TEST_F(RendererGL14Test, BatchesOf64) {
	IRef<Mesh> m = quad(material());
	begin_frame();
	camera();
	r->render_scene_begin();
	// Equal draws are gathered in batches of up to 64, so 65 of them split into 64 and 1. All of
	// them are still drawn one by one.
	for (int i = 0; i < 65; i++) {
		r->render_mesh(m, IRef<Skeleton>(), IRef<Material>());
	}
	r->render_scene_end();
	gl_recorder::start();
	r->frame_end();
	gl_recorder::stop();
	EXPECT_EQ(gl_recorder::count("glDrawArrays"), 65);
	// One state setup per batch: the vertex buffer is bound twice.
	int binds = 0;
	for (auto &c : gl_recorder::of("glBindBufferARB")) {
		// Counts only bindings of a real buffer; binding 0 merely releases the previous one.
		if (c.args[0] == GL_ARRAY_BUFFER_ARB && c.args[1] != 0) {
			binds++;
		}
	}
	EXPECT_EQ(binds, 2);
}

TEST_F(RendererGL14Test, IndexElementSizeFollowsTheSurface) {
	// The vertex count decides the index size, not the number of indices. With 65536 vertices the
	// highest index is 65535 and fits 16 bits; one more vertex needs 32. The case with 70000
	// vertices and only 3 indices separates the two counts.
	const struct {
		int len;
		int index_len;
		GLenum type;
	} cases[] = { { 65536, 65536, GL_UNSIGNED_SHORT }, { 65537, 65537, GL_UNSIGNED_INT }, { 70000, 3, GL_UNSIGNED_INT }, { 3, 3, GL_UNSIGNED_SHORT } };
	for (auto &c : cases) {
		IRef<Surface> s = r->create_surface();
		s->create(Surface::PRIMITIVE_POINTS, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_INDEX, 0, c.len, c.index_len);
		s->set_array(Surface::ARRAY_VERTEX, Variant(Variant::REAL_ARRAY, c.len * 3));
		s->set_array(Surface::ARRAY_INDEX, Variant(Variant::INT_ARRAY, c.index_len));
		s->set_material(material());
		IRef<Mesh> m = r->create_mesh();
		m->add_surface(s);
		r->frame_begin();
		r->render_mesh(m, IRef<Skeleton>(), IRef<Material>());
		gl_recorder::start();
		r->frame_end();
		gl_recorder::stop();
		auto draws = gl_recorder::of("glDrawElements");
		// Guards the access to the first entry below.
		ASSERT_EQ(draws.size(), 1u) << c.len;
		EXPECT_EQ(draws[0].args[1], c.index_len);
		EXPECT_EQ(draws[0].args[2], (long)c.type) << c.len << " " << c.index_len;
	}
}

TEST_F(RendererGL14Test, PassChainAndOverrideMaterial) {
	IRef<Material_GL> a = material();
	IRef<Material_GL> b = material();
	IRef<Material_GL> c = material();
	a->next_pass = b;
	b->next_pass = c;
	IRef<Mesh> m = quad(a);
	r->frame_begin();
	for (int i = 0; i < 3; i++) {
		// The override material is created anew for each call, so no two draws share their state
		// and none can be batched.
		r->render_mesh(m, IRef<Skeleton>(), material());
	}
	gl_recorder::start();
	r->frame_end();
	gl_recorder::stop();
	// Each call has its own override material: three batches of one.
	EXPECT_EQ(gl_recorder::count("glDrawArrays"), 3 * 4);

	// A chain that comes back to its start stops there.
	c->next_pass = a;
	r->frame_begin();
	r->render_mesh(m, IRef<Skeleton>(), IRef<Material>());
	gl_recorder::start();
	r->frame_end();
	gl_recorder::stop();
	EXPECT_EQ(gl_recorder::count("glDrawArrays"), 3);
	// Opens the ring again before the materials go out of scope.
	c->next_pass = IRef<Material_GL>();
}

TEST_F(RendererGL14Test, ReflectionSphereMapOnlyWithoutDiffuse) {
	IRef<Texture_GL> t(memnew(Texture_GL));
	t->create(4, 4, Image::FORMAT_RGB);
	IRef<Material_GL> mat = material();
	mat->textures.reflection = t;
	IRef<Mesh> m = quad(mat);
	// Sphere-map generation is left on by nothing else; read it inside
	// the replay through a second pass that draws nothing.
	r->frame_begin();
	r->render_mesh(m, IRef<Skeleton>(), IRef<Material>());
	r->frame_end();
	// After the pass the generation is switched off again.
	EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
	GLint mode = 0;
	glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
	// The generation mode stays in GL after generation is disabled, so it shows afterwards that
	// the sphere map was used.
	EXPECT_EQ(mode, GL_SPHERE_MAP);

	// With a diffuse texture the reflection is not used.
	glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
	mat->textures.diffuse = t;
	r->frame_begin();
	r->render_mesh(m, IRef<Skeleton>(), IRef<Material>());
	r->frame_end();
	glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
	EXPECT_EQ(mode, GL_EYE_LINEAR);
	// Leaves the mode at GL's default for the tests that follow.
	glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
}

TEST_F(RendererGL14Test, Skinning) {
	IRef<Skeleton> skel = r->create_skeleton();
	skel->create(2);
	// Bone 0 doubles x and then adds 10, so the test vertex (1, 2, 3) becomes (2 * 1 + 10, 2, 3) =
	// (12, 2, 3). Doing both shows that the full matrix is applied.
	Matrix4 b0;
	b0.set_translation(Vector3(10, 0, 0));
	b0.elements[0] = 2;
	skel->set_bone_matrix(0, b0);
	Matrix4 b1;
	b1.set_translation(Vector3(0, 5, 0));
	skel->set_bone_matrix(1, b1);

	// Draws a point surface with the skeleton and checks where its first vertex ends up. Each
	// vertex has eight weight bytes, four pairs of bone index and weight; only the first vertex's
	// bytes are filled in. The last error is returned so that the caller can check its text.
	auto skinned = [&](int p_len, std::vector<int> p_weights, int p_bones_expected_errors, const Vector3 &p_expected, const char *p_what) -> std::string {
		IRef<Surface> s = r->create_surface();
		s->create(Surface::PRIMITIVE_POINTS, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_WEIGHTS, 0, p_len);
		std::vector<float> v(p_len * 3, 0.0f);
		v[0] = 1;
		v[1] = 2;
		v[2] = 3;
		s->set_array(Surface::ARRAY_VERTEX, reals(v));
		Variant w(Variant::BYTE_ARRAY, p_len * 8);
		for (int i = 0; i < 8; i++) {
			w.array_set_byte(i, (Uint8)p_weights[i]);
		}
		s->set_array(Surface::ARRAY_WEIGHTS, w);
		s->set_material(material());
		IRef<Mesh> m = r->create_mesh();
		m->add_surface(s);
		r->frame_begin();
		r->render_mesh(m, skel, IRef<Material>());
		// Skinning happens during the replay, so only errors from frame_end are captured.
		ErrorCapture errors;
		r->frame_end();
		EXPECT_EQ((int)errors.count(), p_bones_expected_errors) << p_what;
		void *ptr = nullptr;
		// The skinned positions lie in client memory, and GL still holds the pointer after the
		// draw. Reading through it gives the vertices exactly as they were submitted.
		glGetPointerv(GL_VERTEX_ARRAY_POINTER, &ptr);
		EXPECT_NE(ptr, nullptr);
		// A plain check and return, because gtest's ASSERT macros work only in functions returning
		// void.
		if (!ptr) {
			return "";
		}
		const float *out = (const float *)ptr;
		EXPECT_FLOAT_EQ(out[0], p_expected.x) << p_what;
		EXPECT_FLOAT_EQ(out[1], p_expected.y) << p_what;
		EXPECT_FLOAT_EQ(out[2], p_expected.z) << p_what;
		return errors.last();
	};
	skinned(4, { 0, 255, 0, 0, 0, 0, 0, 0 }, 0, Vector3(12, 2, 3), "B0 p");
	// The pairs are read only up to the first weight of 0. Here that is the very first pair, so
	// the later ones with full weight on bone 1 do not count and the vertex stays at the origin.
	skinned(4, { 0, 0, 1, 255, 1, 255, 1, 255 }, 0, Vector3(0, 0, 0), "first weight 0");
	// The skeleton has two bones, so index 7 is refused. That influence is skipped with one error,
	// and with no other weight the result is the origin.
	std::string msg = skinned(4, { 7, 255, 0, 0, 0, 0, 0, 0 }, 1, Vector3(0, 0, 0), "bone out of range");
	EXPECT_EQ(msg, "Condition ' bone_ptr[0<<1] >= skeleton_size ' failed. Continuing..:");
	// 4096 vertices: drawn from the stored positions.
	IRef<Surface> s = r->create_surface();
	s->create(Surface::PRIMITIVE_POINTS, Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_WEIGHTS, 0, 4096);
	s->set_array(Surface::ARRAY_VERTEX, Variant(Variant::REAL_ARRAY, 4096 * 3));
	s->set_array(Surface::ARRAY_WEIGHTS, Variant(Variant::BYTE_ARRAY, 4096 * 8));
	s->set_material(material());
	IRef<Mesh> m = r->create_mesh();
	m->add_surface(s);
	r->frame_begin();
	r->render_mesh(m, skel, IRef<Material>());
	r->frame_end();
	void *ptr = nullptr;
	glGetPointerv(GL_VERTEX_ARRAY_POINTER, &ptr);
	Surface_GL14 *gs = static_cast<Surface_GL14 *>(s.ptr());
	// The stored positions have a fixed address only while locked, so the comparison has to happen
	// before the unlock.
	Memory::lock(gs->vertex_mem);
	EXPECT_EQ(ptr, Memory::get(gs->vertex_mem));
	Memory::unlock(gs->vertex_mem);
}

TEST_F(RendererGL14Test, ScreenCopy) {
	IRef<Texture> t = r->create_texture();
	t->create(256, 256, Image::FORMAT_RGB);
	begin_frame();
	r->render_to_texture(t);
	gl_recorder::start();
	r->frame_end();
	gl_recorder::stop();
	auto reads = gl_recorder::of("glReadPixels");
	ASSERT_EQ(reads.size(), 1u);
	// The copy reads the whole viewport, whatever the texture's size: 640 * 480 pixels of 3 bytes
	// are 921600, although the texture is only 256 by 256.
	EXPECT_EQ(reads[0].args[2] * reads[0].args[3] * 3, 921600);

	// The top half of the screen red: the texture's first row is red, its
	// last the clear colour.
	IRef<Material_GL> unlit = material();
	// Without shading the vertex colours reach the screen unchanged, and drawing both sides makes
	// the winding of the corners irrelevant.
	unlit->shaded = false;
	unlit->double_sided = true;
	begin_frame();
	// With all three matrices at identity the corners are screen coordinates from -1 to 1, so y
	// from 0 to 1 is exactly the upper half.
	r->render_set_matrix(Renderer::MATRIX_PROJECTION, Matrix4());
	r->render_set_matrix(Renderer::MATRIX_CAMERA, Matrix4());
	r->render_set_matrix(Renderer::MATRIX_WORLD, Matrix4());
	r->render_primitive_set_material(unlit);
	Vector3 top[4] = { Vector3(-1, 0, 0), Vector3(-1, 1, 0), Vector3(1, 1, 0), Vector3(1, 0, 0) };
	Color red[4] = { Color(255, 0, 0), Color(255, 0, 0), Color(255, 0, 0), Color(255, 0, 0) };
	r->render_primitive(4, top, nullptr, nullptr, red, nullptr);
	r->render_to_texture(t);
	r->frame_end();
	Image img;
	t->copy_area(0, 0, 256, 256, img, false);
	ASSERT_FALSE(img.empty());
	// GL reads the screen from the bottom row up, while the image's row 0 is its top. Red in row 0
	// therefore shows that the copy was flipped.
	Color first = img.get_pixel(128, 0);
	Color last = img.get_pixel(128, 255);
	EXPECT_EQ(first.r, 255);
	EXPECT_EQ(first.g, 0);
	EXPECT_EQ(last.r, 80);
	EXPECT_EQ(last.b, 100);

	// 641 wide, into an RGBA texture: converted, no overrun.
	IRef<Texture> rgba = r->create_texture();
	rgba->create(64, 64, Image::FORMAT_RGBA);
	// A row of 641 pixels takes 1923 bytes, which is not a multiple of 4, so any hidden row
	// padding would shift the picture or overrun the buffer.
	r->set_viewport(0, 0, 641, 479);
	ErrorCapture errors;
	begin_frame();
	r->render_to_texture(rgba);
	r->frame_end();
	EXPECT_EQ(errors.count(), 0u);
	r->set_viewport(0, 0, 640, 480);

	IRef<Texture> inactive = r->create_texture();
	r->frame_begin();
	// This texture was never given a size, so the replay reports it and moves on without copying.
	r->render_to_texture(inactive);
	r->frame_end();
	EXPECT_EQ(errors.last(), "Condition ' !t->is_active() ' failed. Continuing..:");
}

// ---- Pixels ----

TEST_F(RendererGL14Test, ClearOnly) {
	begin_frame();
	r->frame_end();
	auto px = pixel(320, 240);
	EXPECT_EQ(px, std::vector<int>({ 80, 80, 100 }));
}

TEST_F(RendererGL14Test, LitQuad) {
	IRef<Material_GL> mat = material();
	mat->ambient = Color(40, 40, 40);
	mat->diffuse = Color(200, 150, 100);
	mat->specular = Color(0, 0, 0);
	mat->double_sided = true;
	IRef<Mesh> m = quad(mat);
	// The light's +Y is 60 degrees from the quad's normal.
	IRef<Light> l = directional(Vector3(0, std::sin(PI / 3), std::cos(PI / 3)));
	begin_frame();
	camera();
	r->render_scene_begin();
	r->render_set_lights(&l, 1);
	r->render_set_matrix(Renderer::MATRIX_WORLD, Matrix4());
	r->render_mesh(m, IRef<Skeleton>(), IRef<Material>());
	r->render_scene_end();
	r->frame_end();
	// Red is 0.2 * 40 + 0.5 * 200 = 108, green 8 + 75 = 83 and blue 8 + 50 = 58. The tolerance of
	// 2 allows for rounding in GL.
	expect_pixel(pixel(320, 240), 108, 83, 58, 2, "0.2 ambient + 0.5 diffuse");
	EXPECT_EQ(pixel(0, 0), std::vector<int>({ 80, 80, 100 }));
}

TEST_F(RendererGL14Test, TransparentQuadsBlendFarThenNear) {
	IRef<Material_GL> red = material();
	red->shaded = false;
	red->double_sided = true;
	red->diffuse = Color(200, 0, 0);
	red->transparency = 0.25f;
	begin_frame();
	camera();
	r->render_scene_begin();
	// The mesh is a temporary and gone before the frame ends, so the list has to keep alive
	// whatever the replay draws.
	r->render_mesh(quad(red), IRef<Skeleton>(), IRef<Material>());
	r->render_scene_end();
	r->frame_end();
	// Transparency 0.25 means an opacity of 0.75. Red is 200 * 0.75 + 80 * 0.25 = 170, and green
	// and blue keep a quarter of the background, 20 and 25.
	expect_pixel(pixel(320, 240), 170, 20, 25, 2, "one quad");

	IRef<Material_GL> near_blue = material();
	near_blue->shaded = false;
	near_blue->double_sided = true;
	near_blue->diffuse = Color(0, 0, 255);
	near_blue->transparency = 0.5f;
	IRef<Material_GL> far_red = material();
	far_red->shaded = false;
	far_red->double_sided = true;
	far_red->diffuse = Color(255, 0, 0);
	far_red->transparency = 0.5f;
	begin_frame();
	camera();
	r->render_scene_begin();
	// The near quad is recorded first on purpose, so a correct picture depends on the scene sort
	// putting the far one ahead.
	r->render_mesh(quad(near_blue, 1), IRef<Skeleton>(), IRef<Material>());
	r->render_mesh(quad(far_red, -1), IRef<Skeleton>(), IRef<Material>());
	r->render_scene_end();
	r->frame_end();
	// The far red gives (167.5, 40, 50) over the background, and the near blue turns that into
	// about (84, 20, 152). Blending in recorded order would give about (148, 20, 89).
	expect_pixel(pixel(320, 240), 84, 20, 152, 2, "far then near");
}

TEST_F(RendererGL14Test, LinearFog) {
	IRef<Material_GL> black = material();
	black->shaded = false;
	black->double_sided = true;
	black->diffuse = Color(0, 0, 0);
	begin_frame();
	camera();
	// The fog runs from distance 0 to 10 and the quad is 5 away, so black is mixed half and half
	// with white: 127.5.
	r->render_set_fog(Renderer::FOG_LINEAR, 0, 0, 10, 0, Color(255, 255, 255, 255), Renderer::SRC_FOG_COORD);
	r->render_scene_begin();
	r->render_mesh(quad(black), IRef<Skeleton>(), IRef<Material>());
	r->render_scene_end();
	// Recorded after the scene, so in the replay it takes effect once the quad has been drawn.
	r->render_set_fog(Renderer::FOG_DISABLED, 0, 0, 10, 0, Color(255, 255, 255, 255), Renderer::SRC_FOG_COORD);
	r->frame_end();
	expect_pixel(pixel(320, 240), 127.5f, 127.5f, 127.5f, 2, "half fog");
}

// The test cube from each axis, lit along the view: the centre is the
// error texture's value at (0.5, 0.5) times the lit colour. With a field
// of view of 30 degrees the face covers about 450 pixels, so its 256
// texels are magnified and the centre is the bilinear mean of the four
// texels around the texture's middle; the four pixels around the screen
// centre average to exactly that value.
TEST_F(RendererGL14Test, TestCubeFromEveryAxis) {
	IRef<Mesh> cube = r->get_test_cube();
	// Texels (127..128, 127..128) of the error texture.
	float texel[3] = { 0, 0, 0 };
	for (int x = 127; x <= 128; x++) {
		for (int y = 127; y <= 128; y++) {
			// Computes the four middle texels. Only (127, 127) lies inside a cell, since 128 % 32
			// is 0 and falls on a grid line. Averaging (128,127,127), (128,128,127), (127,128,128)
			// and (128,127,128) gives (127.75, 127.5, 127.5).
			int s = 255 - (x + y) / 2;
			bool cell = x % 32 >= 2 && y % 32 >= 2;
			int c[3] = { cell ? s : y, cell ? x : s, cell ? y : x };
			for (int k = 0; k < 3; k++) {
				texel[k] += c[k] / 4.0f;
			}
		}
	}
	// Default material: 0.2 * ambient 40 + diffuse 180, white light along
	// the normal, no specular from the light.
	float lit = (0.2f * 40 + 180) / 255.0f;
	const Vector3 axes[6] = { Vector3(1, 0, 0), Vector3(-1, 0, 0), Vector3(0, 1, 0), Vector3(0, -1, 0), Vector3(0, 0, 1), Vector3(0, 0, -1) };
	for (const Vector3 &a : axes) {
		// The up vector must not be parallel to the line of sight, so the two views along Y use Z
		// instead.
		Vector3 up = std::fabs(a.y) > 0.5f ? Vector3(0, 0, 1) : Vector3(0, 1, 0);
		// The light shines from the camera's side straight onto the visible face, so the full
		// diffuse colour counts.
		IRef<Light> l = directional(a);
		begin_frame();
		camera(30, a * 5.0f, up);
		r->render_scene_begin();
		r->render_set_lights(&l, 1);
		r->render_set_matrix(Renderer::MATRIX_WORLD, Matrix4());
		r->render_mesh(cube, IRef<Skeleton>(), IRef<Material>());
		r->render_scene_end();
		r->frame_end();
		float mean[3] = { 0, 0, 0 };
		// The screen's centre lies between pixels 319 and 320 across and 239 and 240 up, so these
		// four surround it evenly.
		for (int dx = 319; dx <= 320; dx++) {
			for (int dy = 239; dy <= 240; dy++) {
				auto px = pixel(dx, dy);
				for (int k = 0; k < 3; k++) {
					mean[k] += px[k] / 4.0f;
				}
			}
		}
		std::string what = "axis " + std::to_string(a.x) + " " + std::to_string(a.y) + " " + std::to_string(a.z);
		for (int k = 0; k < 3; k++) {
			EXPECT_NEAR(mean[k], texel[k] * lit, 3) << what << " channel " << k;
		}
		// An untouched corner shows that the cube does not fill the screen, so the centre value is
		// not the result of a wrongly scaled view.
		EXPECT_EQ(pixel(0, 0), std::vector<int>({ 80, 80, 100 })) << what;
	}
}

} // namespace
