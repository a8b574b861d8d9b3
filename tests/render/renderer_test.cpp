/*
 * Checks the renderer singleton from creation to destruction, the numeric values of the render
 * constants, and the type names answered by objects from the factories. The singleton tests share
 * static state, the current renderer and its creation function, so a fixture requires an empty
 * start and puts both back afterwards. Refusals are read through an error capture, which lets a
 * test compare the exact report as well as the null result. The last two tests use no fixture: one
 * walks a table of values, and the other builds a renderer and its helpers by hand and takes them
 * down in a fixed order.
 */
#include <gtest/gtest.h>

#include <memory>

#include "drivers/sdl/mutex_sdl.h"
#include "render/renderer.h"
#include "support/error_capture.h"
#include "support/test_renderer.h"
#include "types/iapi/iapi_persist.h"

namespace {

// Restores the creation function and destroys the renderer a test leaves.
class RendererTest : public ::testing::Test {
protected:
	// Holds the creation function that was installed before the test, because tests overwrite the
	// static pointer with a test function or null.
	Renderer::CreateFunc saved_func = nullptr;

	// Saves the function before anything can replace it. If a renderer is already present, the
	// fatal assertion skips the test body, but googletest still runs TearDown.
	void SetUp() override {
		saved_func = Renderer::create_func;
		ASSERT_EQ(Renderer::get_singleton(), nullptr);
	}
	// Deletes through the singleton pointer, so a test that stops at a fatal assertion after
	// creating a renderer needs no cleanup of its own. A test that already destroyed its renderer
	// leaves null here and nothing is deleted twice.
	void TearDown() override {
		if (Renderer::get_singleton()) {
			memdelete(Renderer::get_singleton());
		}
		Renderer::create_func = saved_func;
	}
};

// The first create() installs a renderer; the second must return null, report once and leave the
// first installed.
TEST_F(RendererTest, CreateWithARendererPresentIsRefused) {
	Renderer::create_func = TestRenderer::create_func;
	Renderer *first = Renderer::create();
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(Renderer::get_singleton(), first);

	// Starts capturing only after the successful creation, so the count below covers the refused
	// call alone.
	ErrorCapture errors;
	EXPECT_EQ(Renderer::create(), nullptr);
	// Fatal, because the next checks read the last report and element 0, which need at least one
	// entry.
	ASSERT_EQ(errors.count(), 1u);
	// The text holds the condition as written in the source plus the returned value. `__null` is
	// what GCC and Clang expand NULL to, so rewording the condition or the return value changes
	// this string.
	EXPECT_EQ(errors.last(), "Condition ' singleton ' failed. returned: __null");
	EXPECT_EQ(errors.reports()[0].file, "render/renderer.cpp");
	EXPECT_EQ(Renderer::get_singleton(), first);
}

// With no singleton in the way, a null creation function is the only reason left to refuse, and no
// renderer may be installed as a side effect.
TEST_F(RendererTest, CreateWithoutCreationFunctionIsRefused) {
	Renderer::create_func = nullptr;
	ErrorCapture errors;
	EXPECT_EQ(Renderer::create(), nullptr);
	EXPECT_EQ(errors.messages(), std::vector<std::string>({ "Condition ' !create_func ' failed. returned: __null" }));
	EXPECT_EQ(Renderer::get_singleton(), nullptr);
}

TEST_F(RendererTest, DestroyingTheRendererClearsTheSingleton) {
	EXPECT_EQ(Renderer::get_singleton(), nullptr);
	Renderer::create_func = TestRenderer::create_func;
	Renderer *r = Renderer::create();
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(Renderer::get_singleton(), r);
	// Deletes the renderer directly instead of leaving it to TearDown, so that the cleared pointer
	// can be checked while the test still runs.
	memdelete(r);
	EXPECT_EQ(Renderer::get_singleton(), nullptr);
}

// Constructs both renderers with memnew, which bypasses create() and its null return. The
// constructor of the second can only report the conflict, so a complete object still exists and
// the test has to delete it.
TEST_F(RendererTest, SecondRendererIsNotReachableAndItsDeathKeepsTheFirst) {
	TestRenderer *first = memnew(TestRenderer);
	ErrorCapture errors;
	TestRenderer *second = memnew(TestRenderer);
	// This message has no "returned:" part, unlike the ones from create(), since the check sits
	// where there is no value to return.
	EXPECT_EQ(errors.messages(), std::vector<std::string>({ "Condition ' singleton && singleton!=this ' failed." }));
	EXPECT_EQ(Renderer::get_singleton(), first);
	// The refused renderer never was the singleton: its end must not
	// leave the live one unreachable.
	memdelete(second);
	// The destructor must clear the singleton only when it points to the object being destroyed;
	// clearing it unconditionally would fail here.
	EXPECT_EQ(Renderer::get_singleton(), first);
	memdelete(first);
	EXPECT_EQ(Renderer::get_singleton(), nullptr);
}

TEST_F(RendererTest, RenderLockBracketsTheSingleton) {
	// Replaces the lock hooks with counters, so the test sees how often each one runs without
	// taking a real lock.
	struct CountingRenderer : TestRenderer {
		int locks = 0, unlocks = 0;
		void render_lock() override { locks++; }
		void render_unlock() override { unlocks++; }
	};
	// Construction alone makes this renderer the singleton. RenderLock below is given no pointer
	// and has to find it that way.
	CountingRenderer *r = memnew(CountingRenderer);
	{
		// The constructor locks once and the destructor unlocks once at the closing brace. The
		// inner scope therefore ends the lock before the count is read and before the renderer is
		// deleted.
		RenderLock lock;
		EXPECT_EQ(r->locks, 1);
		EXPECT_EQ(r->unlocks, 0);
	}
	EXPECT_EQ(r->unlocks, 1);
	memdelete(r);
}

// Pins each constant to a literal number, so inserting or reordering an enumerator shows up as a
// failure here.
TEST(RenderConstantsTest, EveryConstantHasItsValue) {
	// One row: the printed name, the value from the header and the expected number. long long
	// takes constants of different enum types in one table, including -1 and 1073741824.
	struct Case {
		const char *name;
		long long value;
		long long want;
	};
	// Each FORMAT_ARRAY_* value is 1 shifted left by the matching ARRAY_* index: ARRAY_WEIGHTS is
	// 16, so its format bit is 65536. Combined values follow from their parts: FLAGS_DEFAULT is 2
	// + 4 + 16 = 22 (mipmaps, repeat, filter), and CLEAR_COLOR_DEPTH is 1 + 2 = 3.
	const Case cases[] = {
		{ "MATRIX_PROJECTION", Renderer::MATRIX_PROJECTION, 0 },
		{ "MATRIX_CAMERA", Renderer::MATRIX_CAMERA, 1 },
		{ "MATRIX_WORLD", Renderer::MATRIX_WORLD, 2 },
		{ "DEPTH_TEST_NONE", Renderer::DEPTH_TEST_NONE, 0 },
		{ "DEPTH_TEST_NEVER", Renderer::DEPTH_TEST_NEVER, 1 },
		{ "DEPTH_TEST_LESS", Renderer::DEPTH_TEST_LESS, 2 },
		{ "DEPTH_TEST_EQUAL", Renderer::DEPTH_TEST_EQUAL, 3 },
		{ "DEPTH_TEST_LEQUAL", Renderer::DEPTH_TEST_LEQUAL, 4 },
		{ "DEPTH_TEST_GREATER", Renderer::DEPTH_TEST_GREATER, 5 },
		{ "DEPTH_TEST_NOTEQUAL", Renderer::DEPTH_TEST_NOTEQUAL, 6 },
		{ "DEPTH_TEST_GEQUAL", Renderer::DEPTH_TEST_GEQUAL, 7 },
		{ "DEPTH_TEST_ALWAYS", Renderer::DEPTH_TEST_ALWAYS, 8 },
		{ "CLEAR_COLOR", Renderer::CLEAR_COLOR, 1 },
		{ "CLEAR_DEPTH", Renderer::CLEAR_DEPTH, 2 },
		{ "CLEAR_STENCIL", Renderer::CLEAR_STENCIL, 4 },
		{ "CLEAR_COLOR_DEPTH", Renderer::CLEAR_COLOR_DEPTH, 3 },
		{ "FOG_DISABLED", Renderer::FOG_DISABLED, 0 },
		{ "FOG_LINEAR", Renderer::FOG_LINEAR, 1 },
		{ "FOG_EXP", Renderer::FOG_EXP, 2 },
		{ "FOG_EXP2", Renderer::FOG_EXP2, 3 },
		{ "FOG_DEFAULT", Renderer::FOG_DEFAULT, 1 },
		{ "SRC_FOG_COORD", Renderer::SRC_FOG_COORD, 0 },
		{ "SRC_FRAGMENT_DEPTH", Renderer::SRC_FRAGMENT_DEPTH, 1 },
		{ "SRC_FOG_DEFAULT", Renderer::SRC_FOG_DEFAULT, 0 },

		{ "ARRAY_VERTEX", Surface::ARRAY_VERTEX, 0 },
		{ "ARRAY_NORMAL", Surface::ARRAY_NORMAL, 2 },
		{ "ARRAY_BINORMAL", Surface::ARRAY_BINORMAL, 3 },
		{ "ARRAY_TANGENT", Surface::ARRAY_TANGENT, 4 },
		{ "ARRAY_COLOR", Surface::ARRAY_COLOR, 5 },
		{ "ARRAY_TEX_UV_0", Surface::ARRAY_TEX_UV_0, 8 },
		{ "ARRAY_TEX_UV_1", Surface::ARRAY_TEX_UV_1, 9 },
		{ "ARRAY_TEX_UV_2", Surface::ARRAY_TEX_UV_2, 10 },
		{ "ARRAY_TEX_UV_3", Surface::ARRAY_TEX_UV_3, 11 },
		{ "ARRAY_TEX_UV_4", Surface::ARRAY_TEX_UV_4, 12 },
		{ "ARRAY_TEX_UV_5", Surface::ARRAY_TEX_UV_5, 13 },
		{ "ARRAY_TEX_UV_6", Surface::ARRAY_TEX_UV_6, 14 },
		{ "ARRAY_TEX_UV_7", Surface::ARRAY_TEX_UV_7, 15 },
		{ "ARRAY_WEIGHTS", Surface::ARRAY_WEIGHTS, 16 },
		{ "ARRAY_CUSTOM_0", Surface::ARRAY_CUSTOM_0, 22 },
		{ "ARRAY_CUSTOM_1", Surface::ARRAY_CUSTOM_1, 23 },
		{ "ARRAY_CUSTOM_2", Surface::ARRAY_CUSTOM_2, 24 },
		{ "ARRAY_CUSTOM_3", Surface::ARRAY_CUSTOM_3, 25 },
		{ "ARRAY_CUSTOM_4", Surface::ARRAY_CUSTOM_4, 26 },
		{ "ARRAY_CUSTOM_5", Surface::ARRAY_CUSTOM_5, 27 },
		{ "ARRAY_CUSTOM_6", Surface::ARRAY_CUSTOM_6, 28 },
		{ "ARRAY_CUSTOM_7", Surface::ARRAY_CUSTOM_7, 29 },
		{ "ARRAY_INDEX", Surface::ARRAY_INDEX, 30 },
		{ "FORMAT_ARRAY_VERTEX", Surface::FORMAT_ARRAY_VERTEX, 1 },
		{ "FORMAT_ARRAY_NORMAL", Surface::FORMAT_ARRAY_NORMAL, 4 },
		{ "FORMAT_ARRAY_BINORMAL", Surface::FORMAT_ARRAY_BINORMAL, 8 },
		{ "FORMAT_ARRAY_TANGENT", Surface::FORMAT_ARRAY_TANGENT, 16 },
		{ "FORMAT_ARRAY_COLOR", Surface::FORMAT_ARRAY_COLOR, 32 },
		{ "FORMAT_ARRAY_TEX_UV_0", Surface::FORMAT_ARRAY_TEX_UV_0, 256 },
		{ "FORMAT_ARRAY_TEX_UV_1", Surface::FORMAT_ARRAY_TEX_UV_1, 512 },
		{ "FORMAT_ARRAY_TEX_UV_2", Surface::FORMAT_ARRAY_TEX_UV_2, 1024 },
		{ "FORMAT_ARRAY_TEX_UV_3", Surface::FORMAT_ARRAY_TEX_UV_3, 2048 },
		{ "FORMAT_ARRAY_TEX_UV_4", Surface::FORMAT_ARRAY_TEX_UV_4, 4096 },
		{ "FORMAT_ARRAY_TEX_UV_5", Surface::FORMAT_ARRAY_TEX_UV_5, 8192 },
		{ "FORMAT_ARRAY_TEX_UV_6", Surface::FORMAT_ARRAY_TEX_UV_6, 16384 },
		{ "FORMAT_ARRAY_TEX_UV_7", Surface::FORMAT_ARRAY_TEX_UV_7, 32768 },
		{ "FORMAT_ARRAY_WEIGHTS", Surface::FORMAT_ARRAY_WEIGHTS, 65536 },
		{ "FORMAT_ARRAY_CUSTOM_0", Surface::FORMAT_ARRAY_CUSTOM_0, 4194304 },
		{ "FORMAT_ARRAY_CUSTOM_1", Surface::FORMAT_ARRAY_CUSTOM_1, 8388608 },
		{ "FORMAT_ARRAY_CUSTOM_2", Surface::FORMAT_ARRAY_CUSTOM_2, 16777216 },
		{ "FORMAT_ARRAY_CUSTOM_3", Surface::FORMAT_ARRAY_CUSTOM_3, 33554432 },
		{ "FORMAT_ARRAY_CUSTOM_4", Surface::FORMAT_ARRAY_CUSTOM_4, 67108864 },
		{ "FORMAT_ARRAY_CUSTOM_5", Surface::FORMAT_ARRAY_CUSTOM_5, 134217728 },
		{ "FORMAT_ARRAY_CUSTOM_6", Surface::FORMAT_ARRAY_CUSTOM_6, 268435456 },
		{ "FORMAT_ARRAY_CUSTOM_7", Surface::FORMAT_ARRAY_CUSTOM_7, 536870912 },
		{ "FORMAT_ARRAY_INDEX", Surface::FORMAT_ARRAY_INDEX, 1073741824 },
		{ "PRIMITIVE_POINTS", Surface::PRIMITIVE_POINTS, 0 },
		{ "PRIMITIVE_LINES", Surface::PRIMITIVE_LINES, 1 },
		{ "PRIMITIVE_LINE_STRIP", Surface::PRIMITIVE_LINE_STRIP, 2 },
		{ "PRIMITIVE_LINE_LOOP", Surface::PRIMITIVE_LINE_LOOP, 3 },
		{ "PRIMITIVE_TRIANGLES", Surface::PRIMITIVE_TRIANGLES, 4 },
		{ "PRIMITIVE_TRIANGLE_STRIP", Surface::PRIMITIVE_TRIANGLE_STRIP, 5 },
		{ "PRIMITIVE_TRIANGLE_FAN", Surface::PRIMITIVE_TRIANGLE_FAN, 6 },
		{ "NO_INDEX_ARRAY", Surface::NO_INDEX_ARRAY, -1 },
		{ "MAX_WEIGHTS", Surface::MAX_WEIGHTS, 4 },
		{ "MAX_WEIGHT_BYTES", Surface::MAX_WEIGHT_BYTES, 8 },
		{ "FLAG_PACK_VERTICES", Surface::FLAG_PACK_VERTICES, 2 },
		{ "CUSTOM_FLOAT", Surface::CUSTOM_FLOAT, 1 },
		{ "CUSTOM_FLOAT_2", Surface::CUSTOM_FLOAT_2, 2 },
		{ "CUSTOM_FLOAT_3", Surface::CUSTOM_FLOAT_3, 3 },
		{ "CUSTOM_INT32", Surface::CUSTOM_INT32, 4 },
		{ "CUSTOM_INT16", Surface::CUSTOM_INT16, 5 },
		{ "CUSTOM_INT8", Surface::CUSTOM_INT8, 6 },

		{ "FLAG_RESERVED", Texture::FLAG_RESERVED, 1 },
		{ "FLAG_MIPMAPS", Texture::FLAG_MIPMAPS, 2 },
		{ "FLAG_REPEAT", Texture::FLAG_REPEAT, 4 },
		{ "FLAG_COMPRESS", Texture::FLAG_COMPRESS, 8 },
		{ "FLAG_FILTER", Texture::FLAG_FILTER, 16 },
		{ "FLAG_USE_GRAYSCALE_AS_INTENSITY", Texture::FLAG_USE_GRAYSCALE_AS_INTENSITY, 32 },
		{ "FLAG_USE_GRAYSCALE_AS_NORMALMAP", Texture::FLAG_USE_GRAYSCALE_AS_NORMALMAP, 64 },
		{ "FLAGS_DEFAULT", Texture::FLAGS_DEFAULT, 22 },
		{ "STORAGE_FILE", Texture::STORAGE_FILE, 0 },
		{ "STORAGE_BUILT_IN", Texture::STORAGE_BUILT_IN, 1 },
		{ "MODE_DIRECTIONAL", Light::MODE_DIRECTIONAL, 0 },
		{ "MODE_SPOT", Light::MODE_SPOT, 1 },
		{ "MODE_POINT", Light::MODE_POINT, 2 },
	};
	for (const Case &c : cases) {
		// Non-fatal, so one run lists every mismatch, with the name to tell rows apart.
		EXPECT_EQ(c.value, c.want) << c.name;
	}
}

TEST(RenderResourceTypesTest, AbstractNamesAndIAPI) {
	// The factories' classes answer for their abstract names too.
	std::unique_ptr<TestRenderer> r(new TestRenderer);
	// Keeps the previous mutex creation function, which is static and would otherwise stay
	// replaced for later tests.
	Mutex *(*saved)() = Mutex::create_func;
	// Installed before the IAPI_Persist object is made and kept until that object is gone.
	Mutex_SDL::set_as_default();
	std::unique_ptr<IAPI_Persist> persist(new IAPI_Persist);
	{
		// The table lives in an inner block so that its references are dropped before the persist
		// object and the renderer are destroyed.
		struct Case {
			// Holding the base interface type forces is_type() to answer for the created object
			// rather than for the static type of the reference.
			IRef<IAPI> obj;
			const char *abstract_name;
		};
		Case cases[] = {
			{ IRef<IAPI>(r->create_texture()), "Texture" },
			{ IRef<IAPI>(r->create_material()), "Material" },
			{ IRef<IAPI>(r->create_shader()), "Shader" },
			{ IRef<IAPI>(r->create_light()), "Light" },
			{ IRef<IAPI>(r->create_skeleton()), "Skeleton" },
			{ IRef<IAPI>(r->create_surface()), "Surface" },
			{ IRef<IAPI>(r->create_mesh()), "Mesh" },
		};
		for (const Case &c : cases) {
			// Fatal, because the following lines dereference the object.
			ASSERT_FALSE(c.obj.is_null()) << c.abstract_name;
			EXPECT_TRUE(c.obj->is_type(c.abstract_name)) << c.abstract_name;
			EXPECT_TRUE(c.obj->is_type("IAPI")) << c.abstract_name;
			// A name no class has must be denied; otherwise an is_type() that returns true for
			// everything would pass the two checks above.
			EXPECT_FALSE(c.obj->is_type("Bogus")) << c.abstract_name;
		}
	}
	// Reset by hand, because at the end of the function it would be destroyed only after the mutex
	// creation function had been put back. The renderer goes last.
	persist.reset();
	Mutex::create_func = saved;
	r.reset();
}

} // namespace
