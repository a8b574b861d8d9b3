// The rendering classes of the script API, run in the engine's own Lua state
// against the real OpenGL driver: every test function of api_render.lua is
// one case.

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <memory>
#include <string>
#include <vector>

#include "drivers/opengl/renderer_gl14.h"
#include "drivers/sdl/mutex_sdl.h"
#include "lua/prelude_harness.h"
#include "render/default_indexer.h"
#include "support/gl_context.h"
#include "types/iapi/iapi_persist.h"

using namespace prelude_test;

namespace {

const char *const SCRIPT = "api_render.lua";

// read_pixel(x, y): the colour of a pixel of the window's back buffer as
// four numbers (rows counted from the bottom, as GL does).
int lua_read_pixel(lua_State *L) {
	unsigned char rgba[4] = {};
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadPixels((GLint)luaL_checknumber(L, 1), (GLint)luaL_checknumber(L, 2), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
	for (int i = 0; i < 4; i++) {
		lua_pushnumber(L, rgba[i]);
	}
	return 4;
}

// other_indexer(): a second engine indexer beside the renderer's, the
// fixture's, for objects handed to the wrong indexer.
DefaultIndexer *other_indexer = nullptr;

int lua_other_indexer(lua_State *L) {
	tolua_pushusertype(L, (void *)other_indexer, "SpatialIndexer");
	return 1;
}

class RenderApi : public ScriptCase, public ::testing::WithParamInterface<std::string> {
	Mutex *(*saved_mutex)() = nullptr;

protected:
	std::unique_ptr<IAPI_Persist> persist;
	Renderer_GL14 *renderer = nullptr;

	void SetUp() override {
		ASSERT_TRUE(gl_context::open());
		gl_context::reset_pixel_store();
		saved_mutex = Mutex::create_func;
		Mutex_SDL::set_as_default();
		persist.reset(new IAPI_Persist);
		renderer = memnew(Renderer_GL14);
		renderer->set_viewport(0, 0, 640, 480);
		other_indexer = memnew(DefaultIndexer);
		ScriptCase::SetUp();
	}

	void prepare(lua_State *p_state) override {
		lua_register(p_state, "read_pixel", lua_read_pixel);
		lua_register(p_state, "other_indexer", lua_other_indexer);
	}

	void TearDown() override {
		// Lua lets go of its objects before the renderer and the registry
		// of their reference records go.
		ScriptCase::TearDown();
		L = nullptr;
		memdelete(renderer);
		memdelete(other_indexer);
		other_indexer = nullptr;
		glDisable(GL_LIGHTING);
		glDisable(GL_BLEND);
		glDisable(GL_DEPTH_TEST);
		glDisable(GL_TEXTURE_2D);
		persist.reset();
		Mutex::create_func = saved_mutex;
	}
};

TEST_P(RenderApi, Case) {
	run_case(SCRIPT, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lua, RenderApi, ::testing::ValuesIn(lua_cases(SCRIPT)), case_name);

// A script that cannot be found or read would silently give no cases.
TEST(RenderApiScript, IsFound) {
	EXPECT_GE(lua_cases(SCRIPT).size(), 8u) << scripts_dir();
}

} // namespace
