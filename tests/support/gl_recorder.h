#ifndef TESTS_SUPPORT_GL_RECORDER_H
#define TESTS_SUPPORT_GL_RECORDER_H

#include <string>
#include <vector>

// Counts the GL calls the driver makes, without a tracer: the GL driver
// test program is linked with -Wl,--wrap for a few GL 1.x entry points
// (GL_RECORDER_WRAPS in tests/CMakeLists.txt: glLightfv, glClear,
// glDepthMask, glDrawElements, glDrawArrays, glReadPixels, glBegin), and
// GLEW's glBindBufferARB and glCreateShader pointers are swapped for
// recording ones while recording runs. Every call still reaches GL.
namespace gl_recorder {

struct Call {
	std::string name;
	// The integer arguments, in order (pointers left out).
	std::vector<long> args;
};

void start();
void stop();
// Appends one call while recording runs.
void add(const char *p_name, std::vector<long> p_args);
const std::vector<Call> &calls();
int count(const std::string &p_name);
// Calls of that name, in order.
std::vector<Call> of(const std::string &p_name);

} // namespace gl_recorder

#endif
