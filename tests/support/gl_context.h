#ifndef TESTS_SUPPORT_GL_CONTEXT_H
#define TESTS_SUPPORT_GL_CONTEXT_H

#include <gtest/gtest.h>

#include <memory>

#include "os/mutex.h"
#include "types/iapi/iapi_persist.h"

// Test programs that include this header open a real OpenGL context; the
// test build registers each of them twice, as is and under
// MESA_GL_VERSION_OVERRIDE=1.4 (label gl14).
namespace gl_context {
// Opens the program's one window (640x480, SDL 1.2, SDL_OPENGL) on the
// display and runs glewInit, the first time; true while it is open. The
// window stays until the program ends.
bool open();
// The context offers the OpenGL 2.0 entry points (false in the 1.4 pass).
bool has_gl20();
// GL_UNPACK_ALIGNMENT and GL_PACK_ALIGNMENT as the driver runs them: 1.
void reset_pixel_store();
int get_integer(unsigned int p_pname);
} // namespace gl_context

// A test with a current GL context and an object registry (the owner of the
// reference records, over the SDL mutex driver, without database). Every
// test starts with pixel alignment 1 and no GL error pending.
class GLTest : public ::testing::Test {
	Mutex *(*saved_mutex)() = nullptr;

protected:
	std::unique_ptr<IAPI_Persist> persist;

	void SetUp() override;
	void TearDown() override;

	// The first GL error since the last call, 0 when none.
	static unsigned int gl_error();
};

#endif
