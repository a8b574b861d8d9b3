/*
 * Checks the GL context the GLTest fixture provides: its loaded entry points, pixel-store
 * alignment and viewport.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdlib>
#include <cstring>

#include "support/gl_context.h"

namespace {

class GLContextTest : public GLTest {};

TEST_F(GLContextTest, WindowHasTheBufferObjectAndMultitextureEntryPoints) {
	EXPECT_TRUE(GLEW_ARB_vertex_buffer_object);
	EXPECT_NE(glGenBuffersARB, nullptr);
	EXPECT_NE(glGetBufferSubDataARB, nullptr);
	EXPECT_NE(glActiveTextureARB, nullptr);
	// Alignment 1 means rows without padding: three RGB byte pixels take 9 bytes, where GL's
	// default of 4 would make it 12.
	EXPECT_EQ(gl_context::get_integer(GL_UNPACK_ALIGNMENT), 1);
	EXPECT_EQ(gl_context::get_integer(GL_PACK_ALIGNMENT), 1);
	GLint viewport[4] = {};
	glGetIntegerv(GL_VIEWPORT, viewport);
	EXPECT_EQ(viewport[2], 640);
	EXPECT_EQ(viewport[3], 480);
}

TEST_F(GLContextTest, CappedPassHasNoGL20EntryPoints) {
	// The variable may be unset, so the null test has to come before strcmp.
	const char *cap = getenv("MESA_GL_VERSION_OVERRIDE");
	if (cap && strcmp(cap, "1.4") == 0) {
		EXPECT_FALSE(gl_context::has_gl20());
		EXPECT_EQ(glCreateProgram, nullptr);
		EXPECT_EQ(glCreateShader, nullptr);
	} else {
		EXPECT_TRUE(gl_context::has_gl20());
		EXPECT_NE(glCreateProgram, nullptr);
	}
}

} // namespace
