/*
 * Checks how Shader_GL2 stores stage sources, builds a program from them and reports failures,
 * with and without OpenGL 2.0. The build is attempted once both the vertex and fragment sources
 * are present, so the order in which a test hands over stages decides which call returns the build
 * result. An ErrorCapture is opened just before the calls whose messages matter, and return codes,
 * message text and remaining GL objects are then compared. The fixture supplies the GL context,
 * the gl20 flag that selects the expected outcome, and POSIX file access for the loading test.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <string>
#include <vector>

#include "drivers/libc/file_access_posix.h"
#include "drivers/opengl/shader_gl2.h"
#include "support/error_capture.h"
#include "support/gl_context.h"
#include "support/temp_dir.h"

namespace {

typedef std::vector<std::string> Messages;

// With no #version line GLSL 1.10 rules apply, under which ftransform() and gl_FragColor are built
// in.
const char *VERTEX = "void main() { gl_Position = ftransform(); }\n";
const char *FRAGMENT = "void main() { gl_FragColor = vec4(1.0, 0.5, 0.0, 1.0); }\n";
// Both bad sources fail while compiling, before any link: this one lacks a semicolon, the next
// reads an undeclared name.
const char *BAD_FRAGMENT = "void main() { gl_FragColor = vec4(1.0) }\n";
const char *BAD_VERTEX = "void main() { gl_Position = undeclared_thing; }\n";
// Compiles, but nothing defines f: the link fails.
const char *UNLINKABLE_FRAGMENT = "void f();\nvoid main() { f(); gl_FragColor = vec4(1.0); }\n";

// Compared as a whole string, so the spacing inside the quotes has to match the reported text
// exactly.
const char *UNAVAILABLE = "Condition ' !GLEW_VERSION_2_0 ' failed. returned: ERR_UNAVAILABLE";

class ShaderGL2Test : public GLTest {
	// FileAccess::create_func is shared by the whole process, so the previous value is kept here
	// and put back in TearDown().
	FileAccess *(*saved_file)() = nullptr;

protected:
	bool gl20 = false;

	void SetUp() override {
		GLTest::SetUp();
		gl20 = gl_context::has_gl20();
		// Has to be saved before set_as_default(), or TearDown() would restore the test's own
		// choice.
		saved_file = FileAccess::create_func;
		FileAccessPosix::set_as_default();
	}
	void TearDown() override {
		FileAccess::create_func = saved_file;
		GLTest::TearDown();
	}

	// No shader object and no program among the first names GL hands out:
	// every test deletes what it made.
	void expect_no_gl_objects() {
		// GLEW reaches glIsShader and glIsProgram through function pointers that may be null
		// without OpenGL 2.0, so calling them there could crash.
		if (!gl20) {
			return;
		}
		for (GLuint name = 1; name <= 64; name++) {
			EXPECT_FALSE(glIsShader(name)) << name;
			EXPECT_FALSE(glIsProgram(name)) << name;
		}
	}
};

bool starts_with(const std::string &p_text, const std::string &p_prefix) {
	// compare() clamps the length to the text, so a text shorter than the prefix gives false
	// instead of throwing.
	return p_text.compare(0, p_prefix.size(), p_prefix) == 0;
}

TEST_F(ShaderGL2Test, NewShaderAndItsReflection) {
	IRef<Shader_GL2> shader(memnew(Shader_GL2));
	EXPECT_EQ(shader->get_type(), "Shader_GL2");
	EXPECT_TRUE(shader->is_type("Shader"));
	EXPECT_TRUE(shader->is_type("IAPI"));
	EXPECT_EQ(shader->get_storage_mode(), 1);
	shader->set_storage_mode(5);
	EXPECT_EQ(shader->get_storage_mode(), 5);
	EXPECT_FALSE(shader->is_linked());
	EXPECT_EQ(shader->get_program(), 0u);

	ErrorCapture errors;
	// With no program linked, setting and reading an unknown parameter is silent: the value is
	// dropped, the read gives nil and no error is reported.
	shader->set("anything", 1);
	EXPECT_TRUE(shader->get("anything").is_nil());
	List<IAPI::PropertyInfo> list;
	shader->get_property_list(&list);
	EXPECT_EQ(list.size(), 0);
	EXPECT_EQ(shader->get_property_hint("anything").type, IAPI::PropertyHint::HINT_NONE);
	EXPECT_EQ(errors.count(), 0u);
}

TEST_F(ShaderGL2Test, OneStageAloneBuildsNothing) {
	IRef<Shader_GL2> shader(memnew(Shader_GL2));
	ErrorCapture errors;
	// OK here means only that the source was stored, since the fragment stage is still empty. This
	// holds without OpenGL 2.0 too.
	EXPECT_EQ(shader->parse_code(VERTEX, Shader::TYPE_VERTEX), OK);
	EXPECT_EQ(shader->get_program(), 0u);
	EXPECT_EQ(shader->get_vertex_shader(), 0u);
	EXPECT_EQ(shader->get_code(Shader::TYPE_VERTEX), VERTEX);
	EXPECT_EQ(shader->get_code(Shader::TYPE_FRAGMENT), "");
	EXPECT_EQ(shader->get_code((Shader::Type)2), "");
	// Another type stores nothing.
	EXPECT_EQ(shader->parse_code(FRAGMENT, (Shader::Type)2), OK);
	EXPECT_EQ(shader->get_code(Shader::TYPE_FRAGMENT), "");
	EXPECT_EQ(errors.count(), 0u);
	expect_no_gl_objects();
}

TEST_F(ShaderGL2Test, BothStagesLinkOrAreRefusedWithoutOpenGL20) {
	ErrorCapture errors;
	{
		// The inner scope releases the last reference before the object check that follows it.
		IRef<Shader_GL2> shader(memnew(Shader_GL2));
		shader->parse_code(VERTEX, Shader::TYPE_VERTEX);
		Error err = shader->parse_code(FRAGMENT, Shader::TYPE_FRAGMENT);
		if (!gl20) {
			EXPECT_EQ(err, ERR_UNAVAILABLE);
			// The list is compared before reload() tries the build again from the same stored
			// sources.
			EXPECT_EQ(errors.messages(), Messages({ UNAVAILABLE }));
			EXPECT_EQ(errors.reports()[0].file, "drivers/opengl/shader_gl2.cpp");
			EXPECT_FALSE(shader->is_linked());
			EXPECT_EQ(shader->get_program(), 0u);
			EXPECT_EQ(shader->reload(), ERR_UNAVAILABLE);
			return;
		}
		EXPECT_EQ(err, OK);
		EXPECT_EQ(errors.count(), 0u);
		EXPECT_TRUE(shader->is_linked());
		GLuint program = shader->get_program();
		GLuint vertex = shader->get_vertex_shader();
		GLuint fragment = shader->get_fragment_shader();
		EXPECT_TRUE(glIsProgram(program));
		EXPECT_TRUE(glIsShader(vertex));
		EXPECT_TRUE(glIsShader(fragment));
		GLint attached = 0;
		glGetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
		// Both shader objects stay attached after linking, so the names read above remain valid.
		EXPECT_EQ(attached, 2);

		// Giving one stage again rebuilds with the other's stored source.
		EXPECT_EQ(shader->parse_code(FRAGMENT, Shader::TYPE_FRAGMENT), OK);
		EXPECT_TRUE(shader->is_linked());
		EXPECT_TRUE(glIsProgram(shader->get_program()));
		EXPECT_EQ(errors.count(), 0u);
	}
	// The destructor deletes the program and both shader objects.
	expect_no_gl_objects();
}

TEST_F(ShaderGL2Test, BadFragmentLeavesNothingBehind) {
	if (!gl20) {
		IRef<Shader_GL2> shader(memnew(Shader_GL2));
		shader->parse_code(VERTEX, Shader::TYPE_VERTEX);
		ErrorCapture errors;
		// The version check comes before compiling, so broken source gets the same single refusal
		// as good source.
		EXPECT_EQ(shader->parse_code(BAD_FRAGMENT, Shader::TYPE_FRAGMENT), ERR_UNAVAILABLE);
		EXPECT_EQ(errors.messages(), Messages({ UNAVAILABLE }));
		return;
	}
	IRef<Shader_GL2> shader(memnew(Shader_GL2));
	shader->parse_code(VERTEX, Shader::TYPE_VERTEX);
	// A working program is built first, so the failure below has to tear down live objects and not
	// just skip creating them.
	ASSERT_EQ(shader->parse_code(FRAGMENT, Shader::TYPE_FRAGMENT), OK);
	ASSERT_TRUE(shader->is_linked());

	ErrorCapture errors;
	EXPECT_EQ(shader->parse_code(BAD_FRAGMENT, Shader::TYPE_FRAGMENT), ERR_COMPILATION_FAILED);
	Messages m = errors.messages();
	// ASSERT stops the test here, because indexing m[0] and m[1] on a shorter list would be
	// undefined.
	ASSERT_EQ(m.size(), 2u);
	EXPECT_TRUE(starts_with(m[0], "FragmentShader Compilation Failed:\n")) << m[0];
	// The driver's own log follows the heading. Its wording varies, so only its presence is
	// checked.
	EXPECT_GT(m[0].size(), std::string("FragmentShader Compilation Failed:\n").size());
	EXPECT_EQ(m[1], "Method/Function Failed, returning: ERR_COMPILATION_FAILED");
	EXPECT_FALSE(shader->is_linked());
	EXPECT_EQ(shader->get_program(), 0u);
	EXPECT_EQ(shader->get_vertex_shader(), 0u);
	EXPECT_EQ(shader->get_fragment_shader(), 0u);
	// The shader is still alive, so this proves that the failed build cleaned up, not the
	// destructor.
	expect_no_gl_objects();

	// The stored good stage rebuilds with a mended one.
	EXPECT_EQ(shader->get_code(Shader::TYPE_FRAGMENT), BAD_FRAGMENT);
	EXPECT_EQ(shader->parse_code(FRAGMENT, Shader::TYPE_FRAGMENT), OK);
	EXPECT_TRUE(shader->is_linked());
}

TEST_F(ShaderGL2Test, BadVertexAndFailedLinkAreReported) {
	if (!gl20) {
		GTEST_SKIP() << "compiling needs OpenGL 2.0; the refusal is checked above";
	}
	{
		IRef<Shader_GL2> shader(memnew(Shader_GL2));
		// The fragment goes first this time, making the vertex call the one that triggers the
		// build.
		shader->parse_code(FRAGMENT, Shader::TYPE_FRAGMENT);
		ErrorCapture errors;
		EXPECT_EQ(shader->parse_code(BAD_VERTEX, Shader::TYPE_VERTEX), ERR_COMPILATION_FAILED);
		Messages m = errors.messages();
		ASSERT_EQ(m.size(), 2u);
		EXPECT_TRUE(starts_with(m[0], "VertexShader Compilation Failed:\n")) << m[0];
		EXPECT_EQ(m[1], "Method/Function Failed, returning: ERR_COMPILATION_FAILED");
		expect_no_gl_objects();

		// Drops the two compile messages. The successful rebuild adds none, so the two counted
		// next both come from the failed link.
		errors.clear();
		EXPECT_EQ(shader->parse_code(VERTEX, Shader::TYPE_VERTEX), OK);
		EXPECT_EQ(shader->parse_code(UNLINKABLE_FRAGMENT, Shader::TYPE_FRAGMENT), ERR_LINK_FAILED);
		m = errors.messages();
		ASSERT_EQ(m.size(), 2u);
		EXPECT_TRUE(starts_with(m[0], "Shader Program LINK FAILED:\n")) << m[0];
		EXPECT_EQ(m[1], "Method/Function Failed, returning: ERR_LINK_FAILED");
		EXPECT_FALSE(shader->is_linked());
		EXPECT_EQ(shader->get_program(), 0u);
		expect_no_gl_objects();
	}
	// Checked again after destruction, following the check made while the shader was still alive.
	expect_no_gl_objects();
}

TEST_F(ShaderGL2Test, LoadCodeReadsTheFileByteForByte) {
	TempDir dir;
	std::string path = dir / "frag.glsl";
	// strlen() leaves out the terminating zero, so the file holds only the text and the loaded
	// source must end where the file does.
	TempDir::write(path, std::vector<unsigned char>(FRAGMENT, FRAGMENT + strlen(FRAGMENT)));
	IRef<Shader_GL2> shader(memnew(Shader_GL2));
	ErrorCapture errors;
	EXPECT_EQ(shader->load_code(path.c_str(), Shader::TYPE_FRAGMENT), OK);
	EXPECT_EQ(shader->get_code(Shader::TYPE_FRAGMENT), FRAGMENT);
	EXPECT_EQ(errors.count(), 0u);

	EXPECT_EQ(shader->load_code((dir / "missing.glsl").c_str(), Shader::TYPE_VERTEX), ERR_FILE_CANT_OPEN);
	// The macro reports its argument as written, so the message contains the word err and not the
	// error's value.
	EXPECT_EQ(errors.messages(), Messages({ "Condition ' err ' failed. returned: err" }));
	EXPECT_EQ(shader->get_code(Shader::TYPE_VERTEX), "");

	// A stage that then fails to build is reported once more by load_code.
	errors.clear();
	std::string vpath = dir / "vert.glsl";
	TempDir::write(vpath, std::vector<unsigned char>(VERTEX, VERTEX + strlen(VERTEX)));
	// The fragment loaded earlier is still stored, so this second stage starts a build.
	Error err = shader->load_code(vpath.c_str(), Shader::TYPE_VERTEX);
	// The source is stored before the build is tried, so it can be read back even when the build
	// is refused.
	EXPECT_EQ(shader->get_code(Shader::TYPE_VERTEX), VERTEX);
	if (gl20) {
		EXPECT_EQ(err, OK);
		EXPECT_EQ(errors.count(), 0u);
	} else {
		EXPECT_EQ(err, ERR_UNAVAILABLE);
		// Order matters: the refusal is reported first, then load_code() reports the error it got
		// back.
		EXPECT_EQ(errors.messages(), Messages({ UNAVAILABLE, "Condition ' err ' failed. returned: err" }));
	}
}

} // namespace
