/*
 * Records chosen OpenGL calls, with their integer arguments, and still passes each one on to the
 * real function. Functions linked by name are caught through the linker's symbol wrapping, where
 * __wrap_ receives the call and __real_ reaches the original. The two that GLEW exposes as
 * function pointers are caught by replacing the pointer between start() and stop(). Both routes
 * end in add(), which fills one list in call order.
 */
#include "support/gl_recorder.h"

#include <GL/glew.h>

#include <utility>

extern "C" {
void __real_glLightfv(GLenum light, GLenum pname, const GLfloat *params);
void __real_glClear(GLbitfield mask);
void __real_glDepthMask(GLboolean flag);
void __real_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void *indices);
void __real_glDrawArrays(GLenum mode, GLint first, GLsizei count);
void __real_glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void *pixels);
void __real_glBegin(GLenum mode);
}

namespace gl_recorder {

namespace {
bool recording = false;
std::vector<Call> recorded;
PFNGLBINDBUFFERARBPROC saved_bind_buffer = nullptr;
PFNGLCREATESHADERPROC saved_create_shader = nullptr;

void GLAPIENTRY record_bind_buffer(GLenum target, GLuint buffer);
GLuint GLAPIENTRY record_create_shader(GLenum type);
} // namespace

void add(const char *p_name, std::vector<long> p_args) {
	// The __wrap_ functions stay linked in for the whole program, so this flag is what keeps calls
	// outside start() and stop() out of the list.
	if (recording) {
		recorded.push_back(Call{ p_name, std::move(p_args) });
	}
}

namespace {
void GLAPIENTRY record_bind_buffer(GLenum target, GLuint buffer) {
	add("glBindBufferARB", { (long)target, (long)buffer });
	// Must go through the saved pointer: glBindBufferARB itself now leads back to this function.
	saved_bind_buffer(target, buffer);
}
GLuint GLAPIENTRY record_create_shader(GLenum type) {
	add("glCreateShader", { (long)type });
	return saved_create_shader(type);
}
} // namespace

void start() {
	recorded.clear();
	recording = true;
	// The check on the saved pointer lets start() run twice in a row. Without it the second run
	// would save the recorder as the original, and the next bind would call itself without end.
	if (!saved_bind_buffer && glBindBufferARB) {
		saved_bind_buffer = glBindBufferARB;
		glBindBufferARB = record_bind_buffer;
	}
	// Null where the context is older than OpenGL 2.0.
	if (!saved_create_shader && glCreateShader) {
		saved_create_shader = glCreateShader;
		glCreateShader = record_create_shader;
	}
}

void stop() {
	// The list is kept, so calls can be read after stopping; the next start() empties it.
	recording = false;
	if (saved_bind_buffer) {
		glBindBufferARB = saved_bind_buffer;
		// Null marks the hook as removed, so a second stop() changes nothing and a later start()
		// installs it again.
		saved_bind_buffer = nullptr;
	}
	if (saved_create_shader) {
		glCreateShader = saved_create_shader;
		saved_create_shader = nullptr;
	}
}

const std::vector<Call> &calls() {
	return recorded;
}

int count(const std::string &p_name) {
	int n = 0;
	for (const Call &c : recorded) {
		if (c.name == p_name) {
			n++;
		}
	}
	return n;
}

std::vector<Call> of(const std::string &p_name) {
	std::vector<Call> out;
	for (const Call &c : recorded) {
		if (c.name == p_name) {
			out.push_back(c);
		}
	}
	return out;
}

} // namespace gl_recorder

extern "C" {

void __wrap_glLightfv(GLenum light, GLenum pname, const GLfloat *params) {
	// Only the light and parameter names are kept; the values behind params are not recorded.
	gl_recorder::add("glLightfv", { (long)light, (long)pname });
	__real_glLightfv(light, pname, params);
}

void __wrap_glClear(GLbitfield mask) {
	gl_recorder::add("glClear", { (long)mask });
	__real_glClear(mask);
}

void __wrap_glDepthMask(GLboolean flag) {
	gl_recorder::add("glDepthMask", { (long)flag });
	__real_glDepthMask(flag);
}

void __wrap_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void *indices) {
	// The indices pointer is forwarded but left out of the record, which holds mode, count and
	// type in that order.
	gl_recorder::add("glDrawElements", { (long)mode, (long)count, (long)type });
	__real_glDrawElements(mode, count, type, indices);
}

void __wrap_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
	gl_recorder::add("glDrawArrays", { (long)mode, (long)first, (long)count });
	__real_glDrawArrays(mode, first, count);
}

void __wrap_glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void *pixels) {
	gl_recorder::add("glReadPixels", { (long)x, (long)y, (long)width, (long)height, (long)format, (long)type });
	__real_glReadPixels(x, y, width, height, format, type, pixels);
}

void __wrap_glBegin(GLenum mode) {
	gl_recorder::add("glBegin", { (long)mode });
	__real_glBegin(mode);
}
}
