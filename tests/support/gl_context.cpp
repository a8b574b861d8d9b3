#include "support/gl_context.h"

#include <GL/glew.h>
#include <SDL/SDL.h>

#include <cstdlib>

#include "drivers/sdl/mutex_sdl.h"
#include "support/step_bound.h"

namespace gl_context {

namespace {
bool tried = false;
bool opened = false;
} // namespace

bool open() {
	if (tried) {
		return opened;
	}
	tried = true;
	// Only the X11 driver offers OpenGL: without it SDL would settle for a
	// text-mode driver and fail later, less clearly.
	setenv("SDL_VIDEODRIVER", "x11", 0);
	// When several test programs start at once on a loaded machine, the
	// display now and then refuses a connection: try again, waiting longer
	// each time up to a second, for up to the step bound.
	step_bound::Clock clock;
	int init_error = SDL_Init(SDL_INIT_VIDEO);
	for (int attempt = 1; init_error != 0 && !clock.expired(); attempt++) {
		SDL_Quit();
		SDL_Delay(250 * (attempt < 4 ? attempt : 4));
		init_error = SDL_Init(SDL_INIT_VIDEO);
	}
	if (init_error != 0) {
		const char *display = getenv("DISPLAY");
		ADD_FAILURE() << "SDL_Init: " << SDL_GetError() << " (DISPLAY=" << (display ? display : "") << ")";
		return false;
	}
	SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
	SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
	if (!SDL_SetVideoMode(640, 480, 0, SDL_OPENGL)) {
		ADD_FAILURE() << "SDL_SetVideoMode: " << SDL_GetError();
		return false;
	}
	GLenum err = glewInit();
	if (err != GLEW_OK) {
		ADD_FAILURE() << "glewInit: " << (const char *)glewGetErrorString(err);
		return false;
	}
	opened = true;
	reset_pixel_store();
	return true;
}

bool has_gl20() {
	return open() && GLEW_VERSION_2_0;
}

void reset_pixel_store() {
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

int get_integer(unsigned int p_pname) {
	GLint value = 0;
	glGetIntegerv(p_pname, &value);
	return value;
}

} // namespace gl_context

void GLTest::SetUp() {
	ASSERT_TRUE(gl_context::open());
	gl_context::reset_pixel_store();
	while (glGetError() != GL_NO_ERROR) {
	}
	saved_mutex = Mutex::create_func;
	Mutex_SDL::set_as_default();
	persist.reset(new IAPI_Persist);
}

void GLTest::TearDown() {
	persist.reset();
	Mutex::create_func = saved_mutex;
	EXPECT_EQ(gl_error(), (unsigned int)GL_NO_ERROR);
}

unsigned int GLTest::gl_error() {
	return glGetError();
}
