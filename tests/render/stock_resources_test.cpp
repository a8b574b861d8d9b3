/*
 * Checks the resources a renderer builds for itself: the stock materials, the error texture, the
 * textured test cube and generated spheres. Each test gets a new renderer on a live OpenGL
 * context, so no cached object carries over from another test. Contents are read back through the
 * public getters and compared with formulas or hand-computed numbers. Failure paths are driven by
 * bad sphere sizes and by factories that return null, with the captured reports compared exactly.
 * The renderer has to be destroyed before the context, because its cached resources own GL
 * objects.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <climits>
#include <string>
#include <vector>

#include "drivers/opengl/texture_gl.h"
#include "render/renderer.h"
#include "support/error_capture.h"
#include "support/gl_context.h"
#include "support/test_renderer.h"

namespace {

// Parentheses with a count repeat one message, so Messages(3, text) expects the same report three
// times; braces list separate messages.
typedef std::vector<std::string> Messages;

// The renderer is the singleton while the test runs and goes before the
// object registry does.
class StockResourcesTest : public GLTest {
protected:
	// Null whenever no renderer is owned. A test may drop the renderer or put another one here,
	// and the fixture deletes whatever it finds.
	Renderer *renderer = nullptr;

	// The base set-up comes first so that the renderer is constructed with the GL test environment
	// in place.
	void SetUp() override {
		GLTest::SetUp();
		ASSERT_EQ(Renderer::get_singleton(), nullptr);
		renderer = memnew(TestRenderer);
	}
	// The reverse of SetUp: stock textures are deleted with the renderer and need the context that
	// the base class takes down.
	void TearDown() override {
		drop_renderer();
		GLTest::TearDown();
	}
	// Resetting the pointer makes a second call harmless, which TearDown relies on after a test
	// has dropped the renderer itself.
	void drop_renderer() {
		if (renderer) {
			memdelete(renderer);
			renderer = nullptr;
		}
	}
};

// A material property path and the value expected there; the type held by the Variant is part of
// the expectation.
struct Setting {
	const char *path;
	Variant value;
};

// Gives a comparable, printable form of a value. Reals are narrowed to float and printed with six
// decimals, so 0.2f matches whether it was kept as float or double, while differences far below
// 0.000001 go unnoticed.
std::string text(const Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::COLOR: {
			Color c = p_value.get_color();
			return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a) + ")";
		}
		case Variant::REAL:
			return std::to_string((float)p_value.get_real());
		default:
			return p_value.get_string().utf8().get_data();
	}
}

// Compares type and text separately, since two values of different types could print alike. The
// material must not be null, because it is dereferenced without a check.
void expect_settings(const IRef<Material> &p_material, const std::vector<Setting> &p_settings, const char *p_which) {
	for (const Setting &s : p_settings) {
		Variant got = p_material->get(s.path);
		EXPECT_EQ(got.get_type(), s.value.get_type()) << p_which << " " << s.path;
		EXPECT_EQ(text(got), text(s.value)) << p_which << " " << s.path;
	}
}

TEST_F(StockResourcesTest, MaterialsCarryTheirSettings) {
	ErrorCapture errors;
	const Variant on(true), off(false);
	// Colour components run from 0 to 255. The flags are booleans except flags/test_z, which is an
	// integer and so is written as a plain number.
	expect_settings(renderer->get_default_material(), {
			{ "color/ambient", Color(50, 50, 50, 255) }, { "color/diffuse", Color(190, 190, 190, 255) },
			{ "color/specular", Color(255, 255, 255, 255) }, { "color/emission", Color(0, 0, 0, 255) },
			{ "flags/visible", on }, { "flags/double_sided", off }, { "flags/invert_normals", off },
			{ "flags/shaded", on }, { "flags/draw_z", on }, { "flags/test_z", 2 }, { "flags/wireframe", off },
			{ "vars/transparency", 0.0f }, { "vars/shininess", 0.2f }, { "vars/line_thickness", 1.0f },
			{ "vars/normalmap_depth", 0.5f } }, "default");
	// Unlike the default material, this one is unshaded and double-sided, does not draw depth and
	// has 0 for its depth test.
	expect_settings(renderer->get_gui_material(), {
			{ "color/ambient", Color(255, 255, 255, 255) }, { "color/diffuse", Color(255, 255, 255, 255) },
			{ "color/specular", Color(255, 255, 255, 255) }, { "color/emission", Color(0, 0, 0, 255) },
			{ "flags/visible", on }, { "flags/double_sided", on }, { "flags/invert_normals", off },
			{ "flags/shaded", off }, { "flags/draw_z", off }, { "flags/test_z", 0 }, { "flags/wireframe", off },
			{ "vars/transparency", 0.0f }, { "vars/shininess", 0.2f }, { "vars/line_thickness", 1.0f },
			{ "vars/normalmap_depth", 0.5f } }, "gui");
	// The indicator material keeps the driver's colours, depth test and
	// normal-map depth.
	expect_settings(renderer->get_indicator_material(), {
			{ "color/ambient", Color(40, 40, 40, 255) }, { "color/diffuse", Color(180, 180, 180, 255) },
			{ "color/specular", Color(40, 40, 40, 255) }, { "color/emission", Color(0, 0, 0, 255) },
			{ "flags/visible", on }, { "flags/double_sided", on }, { "flags/invert_normals", off },
			{ "flags/shaded", off }, { "flags/draw_z", on }, { "flags/test_z", 2 }, { "flags/wireframe", off },
			{ "vars/transparency", 0.0f }, { "vars/shininess", 0.0f }, { "vars/line_thickness", 1.0f },
			{ "vars/normalmap_depth", 0.7f } }, "indicator");
	// A correct value is not enough: building the materials and reading every path must also
	// report nothing.
	EXPECT_EQ(errors.count(), 0u);
}

TEST_F(StockResourcesTest, GettersShareOneObject) {
	IRef<Material> a = renderer->get_default_material();
	IRef<Material> b = renderer->get_default_material();
	EXPECT_EQ(a, b);
	// Changes the material through one reference and reads it through the other, which shows that
	// both name one object and not equal copies. The change dies with this test's renderer.
	a->set("color/diffuse", Color(1, 2, 3, 4));
	EXPECT_EQ(b->get("color/diffuse").get_color().g, 2);
	EXPECT_EQ(renderer->get_gui_material(), renderer->get_gui_material());
	EXPECT_EQ(renderer->get_indicator_material(), renderer->get_indicator_material());
	EXPECT_NE(renderer->get_gui_material(), renderer->get_indicator_material());
	EXPECT_EQ(renderer->get_error_texture(), renderer->get_error_texture());
	EXPECT_EQ(renderer->get_test_cube(), renderer->get_test_cube());
}

TEST_F(StockResourcesTest, ErrorTextureFollowsItsFormulaAtEveryPixel) {
	IRef<Texture> texture = renderer->get_error_texture();
	ASSERT_FALSE(texture.is_null());
	EXPECT_EQ(texture->get_width(), 256);
	EXPECT_EQ(texture->get_height(), 256);
	EXPECT_EQ(texture->get_format(), Image::FORMAT_RGB);
	// 22 is FLAGS_DEFAULT: mipmaps 2, repeat 4 and filter 16.
	EXPECT_EQ(texture->get_flags(), 22u);

	Image image;
	// Reads the texture back into an image, so the checks below see what was uploaded.
	ASSERT_EQ(texture->copy_area(0, 0, 256, 256, image, false), OK);
	ASSERT_EQ(image.get_width(), 256);
	struct Pixel {
		int x, y, r, g, b;
	};
	// Worked by hand, independently of the loop below. At (40,10) the shade is 255 - 50/2 = 230
	// and both remainders by 32 are at least 2, giving (230,40,10). At (32,5) the column remainder
	// is 0, so the channels rotate to (5,237,32), with 255 - 37/2 = 237 in integer division.
	const Pixel named[] = {
		{ 0, 0, 0, 255, 0 }, { 2, 2, 253, 2, 2 }, { 40, 10, 230, 40, 10 }, { 31, 31, 224, 31, 31 }, { 32, 5, 5, 237, 32 }
	};
	for (const Pixel &p : named) {
		Color c = image.get_pixel(p.x, p.y);
		EXPECT_EQ((int)c.r, p.r) << p.x << "," << p.y;
		EXPECT_EQ((int)c.g, p.g) << p.x << "," << p.y;
		EXPECT_EQ((int)c.b, p.b) << p.x << "," << p.y;
	}
	// Counts mismatches so that a wrong formula gives one failure instead of up to 65536.
	int wrong = 0;
	for (int x = 0; x < 256; x++) {
		for (int y = 0; y < 256; y++) {
			// The shade falls along the diagonal from 255 at (0,0) to 0 at (255,255), so it never
			// leaves the byte range.
			int s = 255 - (x + y) / 2;
			// The first two columns and rows of every 32-pixel square form a grid line. Inside a
			// cell the channels are shade, x, y; on a line they are y, shade, x.
			bool cell = x % 32 >= 2 && y % 32 >= 2;
			int r = cell ? s : y, g = cell ? x : s, b = cell ? y : x;
			Color c = image.get_pixel(x, y);
			if (c.r != r || c.g != g || c.b != b) {
				wrong++;
			}
		}
	}
	EXPECT_EQ(wrong, 0);
}

TEST_F(StockResourcesTest, TestCubeIsAClosedTexturedBox) {
	IRef<Mesh> cube = renderer->get_test_cube();
	ASSERT_FALSE(cube.is_null());
	ASSERT_EQ(cube->get_surface_count(), 1);
	IRef<Surface> surface = cube->get_surface(0);
	// 1073742085 is 1073741824 + 256 + 4 + 1: the index, first UV layer, normal and vertex bits.
	EXPECT_EQ(surface->get_format(), 1073742085);
	EXPECT_EQ(surface->get_primitive_type(), Surface::PRIMITIVE_TRIANGLES);
	// Six sides of two triangles with three corners each make 36; no corner is shared between
	// triangles.
	EXPECT_EQ(surface->get_array_len(), 36);
	EXPECT_EQ(surface->get_index_array_len(), 36);
	// The second vector is the size, not the far corner: from (-1,-1,-1) the box reaches (1,1,1).
	EXPECT_EQ(cube->get_AABB(), Rect3(Vector3(-1, -1, -1), Vector3(2, 2, 2)));

	Variant indices = surface->get_array(Surface::ARRAY_INDEX);
	ASSERT_EQ(indices.size(), 36);
	// The index list simply counts up, so triangle f uses vertices 3f to 3f + 2. The normal lookup
	// further down depends on this.
	for (int i = 0; i < 36; i++) {
		EXPECT_EQ(indices.array_get_int(i), i);
	}
	Variant normals = surface->get_array(Surface::ARRAY_NORMAL);
	Variant uvs = surface->get_array(Surface::ARRAY_TEX_UV_0);
	// Three floats for each of 36 normals, and two for each of 36 texture coordinates.
	ASSERT_EQ(normals.size(), 108);
	ASSERT_EQ(uvs.size(), 72);
	// The six corners of one side: two triangles that meet along the diagonal from (0,0) to (1,1).
	// The pattern repeats for every side, hence v % 6 below.
	const float uv_order[6][2] = { { 0, 0 }, { 0, 1 }, { 1, 1 }, { 1, 1 }, { 1, 0 }, { 0, 0 } };
	for (int v = 0; v < 36; v++) {
		EXPECT_EQ(uvs.array_get_real(v * 2), uv_order[v % 6][0]) << v;
		EXPECT_EQ(uvs.array_get_real(v * 2 + 1), uv_order[v % 6][1]) << v;
	}

	DVector<Face3> faces = cube->get_faces();
	ASSERT_EQ(faces.size(), 12);
	for (int f = 0; f < 12; f++) {
		Face3 face = faces.get(f);
		// The box is centred on the origin, so the triangle's centre also serves as an outward
		// direction for the sign test.
		Vector3 n = Vector3::cross(face.vertex[1] - face.vertex[0], face.vertex[2] - face.vertex[0]);
		Vector3 centre = (face.vertex[0] + face.vertex[1] + face.vertex[2]) / 3;
		// Clockwise from outside: the cross product points into the cube.
		EXPECT_LT(n.dot(centre), 0) << f;
		// Every corner lies on the face's side of the box, with its normal.
		Vector3 normal(normals.array_get_real(f * 9), normals.array_get_real(f * 9 + 1), normals.array_get_real(f * 9 + 2));
		// The normal has length 1 along an axis and corners sit at -1 or 1, so a corner on the
		// right side gives a dot product of 1. A normal pointing inwards would give -1.
		EXPECT_GT(normal.dot(face.vertex[0]), 0.99f) << f;
		EXPECT_GT(normal.dot(face.vertex[2]), 0.99f) << f;
	}

	IRef<Material> material = surface->get_material();
	ASSERT_FALSE(material.is_null());
	EXPECT_EQ(material->get("textures/diffuse").get_IOBJ(), renderer->get_error_texture());
	// A material of its own, not the default one.
	EXPECT_NE(material, renderer->get_default_material());
}

TEST_F(StockResourcesTest, SpheresHaveTheirVertexCounts) {
	struct Case {
		int lats, lons, vertices;
	};
	// Counts follow 6 (lats + 1) (lons + 1) - 6: 8 by 8 gives 6 * 81 - 6 = 480, 1 by 1 gives 18,
	// and 3 by 5 gives 6 * 24 - 6 = 138.
	const Case cases[] = { { 8, 8, 480 }, { 1, 1, 18 }, { 3, 5, 138 } };
	for (const Case &c : cases) {
		IRef<Mesh> sphere = renderer->make_sphere(c.lats, c.lons);
		ASSERT_EQ(sphere->get_surface_count(), 1);
		IRef<Surface> s = sphere->get_surface(0);
		EXPECT_EQ(s->get_array_len(), c.vertices) << c.lats << "x" << c.lons;
		EXPECT_EQ(s->get_format(), Surface::FORMAT_ARRAY_VERTEX | Surface::FORMAT_ARRAY_NORMAL);
		EXPECT_EQ(s->get_index_array_len(), 0);
		EXPECT_TRUE(s->get_material().is_null());
		// Normals are the points themselves.
		Variant v = s->get_array(Surface::ARRAY_VERTEX), n = s->get_array(Surface::ARRAY_NORMAL);
		// Each vertex has three coordinates. The loop below runs over single floats and compares
		// them exactly, without a tolerance.
		ASSERT_EQ(v.size(), c.vertices * 3);
		int differ = 0;
		for (int i = 0; i < v.size(); i++) {
			differ += v.array_get_real(i) != n.array_get_real(i);
		}
		EXPECT_EQ(differ, 0);
	}
	// Spheres are not cached. Both temporaries live until the comparison ends, so the second
	// cannot reuse the first one's address and look equal.
	EXPECT_NE(renderer->make_sphere(2, 2), renderer->make_sphere(2, 2));
}

TEST_F(StockResourcesTest, UnitSphereLiesOnItsSurfaceAndScaleStretchesIt) {
	IRef<Mesh> unit = renderer->make_sphere(6, 6);
	Variant v = unit->get_surface(0)->get_array(Surface::ARRAY_VERTEX);
	for (int i = 0; i < v.size() / 3; i++) {
		Vector3 p(v.array_get_real(i * 3), v.array_get_real(i * 3 + 1), v.array_get_real(i * 3 + 2));
		// Without radius and scale arguments, every point must lie at distance 1 from the origin.
		EXPECT_NEAR(p.length(), 1.0, 1e-5) << i;
	}

	// Radius 2 scaled by (1,2,1) gives half-axes of 2, 4 and 2, whose squares 4, 16 and 4 are the
	// divisors below.
	IRef<Mesh> ellipsoid = renderer->make_sphere(4, 4, 2.0f, Vector3(1, 2, 1));
	v = ellipsoid->get_surface(0)->get_array(Surface::ARRAY_VERTEX);
	// Four rows and four columns give 5 * 5 = 25, so 144 vertices and 432 floats.
	ASSERT_EQ(v.size(), (6 * 25 - 6) * 3);
	float max_y = 0;
	for (int i = 0; i < v.size() / 3; i++) {
		double x = v.array_get_real(i * 3), y = v.array_get_real(i * 3 + 1), z = v.array_get_real(i * 3 + 2);
		// At most 1 means on or inside the ellipsoid; the small margin absorbs single-precision
		// rounding.
		EXPECT_LE(x * x / 4 + y * y / 16 + z * z / 4, 1.0 + 1e-5) << i;
		max_y = std::max(max_y, (float)std::fabs(y));
	}
	// Reaches the poles of the stretched axis.
	EXPECT_NEAR(max_y, 4.0f, 1e-5);
}

TEST_F(StockResourcesTest, SphereWithoutRowsOrColumnsIsEmpty) {
	ErrorCapture errors;
	// Makes the pairs (0,3), (-2,3) and (3,0), so zero rows, negative rows and zero columns are
	// each refused. Each call returns a mesh without surfaces, not a null reference, and reports
	// once.
	for (int lats : { 0, -2, 3 }) {
		int lons = lats == 3 ? 0 : 3;
		IRef<Mesh> mesh = renderer->make_sphere(lats, lons);
		ASSERT_FALSE(mesh.is_null());
		EXPECT_EQ(mesh->get_surface_count(), 0);
	}
	EXPECT_EQ(errors.messages(), Messages(3, "Condition ' p_lats<1 || p_lons<1 ' failed."));
	EXPECT_EQ(errors.reports()[0].file, "render/renderer_stock.cpp");
}

// The steps make 6 (lats + 1) (lons + 1) - 6 vertices: more than a surface
// holds is refused before any work, an empty mesh as above; the most it
// holds is made.
TEST_F(StockResourcesTest, ASphereOfMoreVerticesThanASurfaceHoldsIsEmpty) {
	// A null report stands for a sphere that must be built without any error.
	struct Case {
		int lats, lons;
		int surfaces;
		const char *report;
	};
	// 417 by 418 needs 6 * 418 * 419 - 6 = 1050846 vertices and is refused, while 417 by 417 needs
	// 1048338 and is built, so the limit lies between them. 40000 by 40000 would need about 9.6
	// billion, more than an int holds, and gets the overflow report instead.
	const Case cases[] = { { 417, 418, 0, "Condition ' n > Surface::MAX_ARRAY_LEN ' failed." },
		{ 2000, 2000, 0, "Condition ' n > Surface::MAX_ARRAY_LEN ' failed." },
		{ 40000, 40000, 0, "Condition ' vertex count overflow ' failed." },
		// Counts whose + 1 or product would wrap in int (or in 64 bits,
		// times 6): refused at once, never run.
		{ INT_MAX, 1, 0, "Condition ' vertex count overflow ' failed." },
		{ 1, INT_MAX, 0, "Condition ' vertex count overflow ' failed." },
		{ INT_MAX, INT_MAX, 0, "Condition ' vertex count overflow ' failed." },
		{ INT_MAX - 1, 2, 0, "Condition ' vertex count overflow ' failed." }, { 417, 417, 1, nullptr } };
	for (const Case &c : cases) {
		// A new capture for each row keeps an earlier report out of this row's comparison.
		ErrorCapture errors;
		IRef<Mesh> mesh = renderer->make_sphere(c.lats, c.lons);
		ASSERT_FALSE(mesh.is_null());
		EXPECT_EQ(mesh->get_surface_count(), c.surfaces) << c.lats;
		EXPECT_EQ(errors.messages(), c.report ? Messages{ c.report } : Messages()) << c.lats;
	}
}

// A driver whose factories give nothing.
class EmptyFactoryRenderer : public TestRenderer {
public:
	// All factories start by returning null; a test turns them on one at a time to move the point
	// at which a builder fails.
	bool materials = false, textures = false, surfaces = false;
	IRef<Material> create_material() override { return materials ? TestRenderer::create_material() : IRef<Material>(); }
	IRef<Texture> create_texture() override { return textures ? TestRenderer::create_texture() : IRef<Texture>(); }
	IRef<Surface> create_surface() override { return surfaces ? TestRenderer::create_surface() : IRef<Surface>(); }
};

TEST_F(StockResourcesTest, ABuilderWhoseFactoryGivesNothingLeavesItsCacheNull) {
	// The fixture's renderer has to go first: a second one constructed beside it would be refused
	// as the singleton and add a report.
	drop_renderer();
	EmptyFactoryRenderer *empty = memnew(EmptyFactoryRenderer);
	// Hands ownership to the fixture for deletion; the typed pointer stays in use for the factory
	// switches.
	renderer = empty;
	const std::string refused = "Condition ' !shared ' failed. returned: __null";
	ErrorCapture errors;
	EXPECT_TRUE(renderer->get_default_material().is_null());
	EXPECT_TRUE(renderer->get_gui_material().is_null());
	EXPECT_TRUE(renderer->get_indicator_material().is_null());
	EXPECT_TRUE(renderer->get_error_texture().is_null());
	EXPECT_TRUE(renderer->get_test_cube().is_null());
	// One refusal per getter: each builder stops at its first null object and does not go on to
	// report further errors.
	EXPECT_EQ(errors.messages(), Messages(5, refused));
	EXPECT_EQ(errors.reports()[0].file, "types/iapi/iref.h");

	// The caches stayed empty: once the factories give, the getters build.
	empty->materials = empty->textures = true;
	EXPECT_FALSE(renderer->get_default_material().is_null());
	EXPECT_FALSE(renderer->get_error_texture().is_null());
	errors.clear();
	// Materials and textures now work, so the single report comes from the surface factory. The
	// half-built cube must not be cached, or the last check would receive it.
	EXPECT_TRUE(renderer->get_test_cube().is_null());
	EXPECT_EQ(errors.messages(), Messages(1, refused));
	empty->surfaces = true;
	EXPECT_FALSE(renderer->get_test_cube().is_null());
}

TEST_F(StockResourcesTest, DestroyingTheRendererReleasesTheStockResources) {
	// Taken as the OpenGL class to reach the GL name, which can still be queried after the object
	// is gone.
	IRef<Texture_GL> texture = renderer->get_error_texture();
	GLuint name = texture->get_gl_id();
	// Releases the test's own reference; holding it would keep the texture alive after the
	// renderer is destroyed.
	texture.clear();
	// Builds the cube as well, whose material also refers to the error texture, so that chain of
	// references has to be released too.
	renderer->get_test_cube();
	EXPECT_TRUE(glIsTexture(name));
	// Dropped here rather than in TearDown, because glIsTexture needs the context to be still
	// current.
	drop_renderer();
	EXPECT_FALSE(glIsTexture(name));
}

} // namespace
