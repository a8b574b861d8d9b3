/*
 * Keeps one vertex and one fragment source and rebuilds a GL program from them whenever either is
 * replaced. parse_code stores a source and calls reload; load_code reads a file and then goes the
 * same way. reload drops the old GL objects first, so after a failed build no program is left,
 * while the sources stay readable through get_code.
 */
#include "drivers/opengl/shader_gl2.h"

#include <GL/glew.h>

#include "os/file_access.h"
#include "os/memory.h"

String Shader_GL2::get_type() const {
	return "Shader_GL2";
}

bool Shader_GL2::is_type(String p_type) const {
	return p_type == "Shader_GL2" || Shader::is_type(p_type);
}

// Shaders expose no properties: setting is ignored, reading gives nil and the list stays empty.
void Shader_GL2::set(String, const Variant &) {
}

Variant Shader_GL2::get(String) const {
	return Variant();
}

void Shader_GL2::get_property_list(List<PropertyInfo> *) const {
}

Error Shader_GL2::parse_code(String p_code, Type p_type) {
	if (p_type == TYPE_VERTEX) {
		vertex_code = p_code;
	} else if (p_type == TYPE_FRAGMENT) {
		fragment_code = p_code;
	}
	// With only one stage stored this returns OK without a program; the call that supplies the
	// second stage starts the build.
	return reload();
}

Error Shader_GL2::load_code(String p_path, Type p_type) {
	FileAccess *f = FileAccess::create();
	Error err = f ? f->open(p_path, FileAccess::READ) : ERR_UNAVAILABLE;
	if (err) {
		if (f) {
			memdelete(f);
		}
		ERR_FAIL_COND_V(err, err, "err", "err");
	}
	// One character per byte, no decoding.
	String code;
	while (true) {
		Uint8 c = f->get_8();
		// The end of the file shows only after a read has gone past it, so the byte just read is
		// tested before it is appended.
		if (f->eof_reached()) {
			break;
		}
		code += (String::CharType)c;
	}
	f->close();
	memdelete(f);
	// The source is stored before the build, so an error such as ERR_UNAVAILABLE still leaves it
	// readable.
	err = parse_code(code, p_type);
	ERR_FAIL_COND_V(err, err, "err", "err");
	return OK;
}

String Shader_GL2::get_code(Type p_type) const {
	if (p_type == TYPE_VERTEX) {
		return vertex_code;
	}
	if (p_type == TYPE_FRAGMENT) {
		return fragment_code;
	}
	return String();
}

void Shader_GL2::_free_gl_objects() {
	// Names exist only where the OpenGL 2.0 entry points do.
	if (fragment_id) {
		// GL only marks a shader that is still attached; it really goes when the program is
		// deleted below.
		glDeleteShader(fragment_id);
		fragment_id = 0;
	}
	if (vertex_id) {
		glDeleteShader(vertex_id);
		vertex_id = 0;
	}
	if (program) {
		glDeleteProgram(program);
		program = 0;
	}
	linked = false;
}

// r_id is non-zero exactly when true is returned, so on failure reload frees only what it had made
// before this call.
bool Shader_GL2::bind_shader_source(const String &p_source, unsigned int p_gl_type, uint32_t &r_id) {
	r_id = glCreateShader(p_gl_type);
	if (r_id == 0) {
		return false;
	}
	// The converted text must stay alive until glShaderSource has copied it, hence the named
	// local.
	CharString text = p_source.ascii();
	const GLchar *source = text.get_data();
	glShaderSource(r_id, 1, &source, nullptr);
	glCompileShader(r_id);
	GLint status = GL_FALSE;
	glGetShaderiv(r_id, GL_COMPILE_STATUS, &status);
	if (status == GL_TRUE) {
		return true;
	}
	GLint iloglen = 0;
	glGetShaderiv(r_id, GL_INFO_LOG_LENGTH, &iloglen);
	if (iloglen <= 0) {
		glDeleteShader(r_id);
		r_id = 0;
		ERR_FAIL_COND_V(iloglen <= 0, false, "iloglen<=0", "false");
	}
	// One byte more than the length GL reports, so that writing log[iloglen] stays inside the
	// block. Without memory the failure is still returned, only without its log.
	char *log = (char *)Memory::alloc_static((size_t)iloglen + 1, "");
	if (log) {
		log[0] = 0;
		glGetShaderInfoLog(r_id, iloglen, nullptr, log);
		log[iloglen] = 0;
		String message = String(p_gl_type == GL_VERTEX_SHADER ? "VertexShader Compilation Failed:\n" : "FragmentShader Compilation Failed:\n") + String(log);
		ERR_PRINT(message.utf8().get_data());
		Memory::free_static(log);
	}
	glDeleteShader(r_id);
	r_id = 0;
	return false;
}

Error Shader_GL2::reload() {
	_free_gl_objects();
	if (fragment_code == "") {
		return OK;
	}
	if (vertex_code == "") {
		return OK;
	}
	// Under OpenGL 1.4 GLEW leaves every 2.0 entry point null.
	ERR_FAIL_COND_V(!GLEW_VERSION_2_0, ERR_UNAVAILABLE, "!GLEW_VERSION_2_0", "ERR_UNAVAILABLE");

	program = glCreateProgram();
	ERR_FAIL_COND_V(program == 0, ERR_COMPILATION_FAILED, "program_id==0", "ERR_COMPILATION_FAILED");

	if (!bind_shader_source(vertex_code, GL_VERTEX_SHADER, vertex_id)) {
		glDeleteProgram(program);
		program = 0;
		ERR_FAIL_V(ERR_COMPILATION_FAILED, "ERR_COMPILATION_FAILED");
	}
	if (!bind_shader_source(fragment_code, GL_FRAGMENT_SHADER, fragment_id)) {
		glDeleteShader(vertex_id);
		vertex_id = 0;
		glDeleteProgram(program);
		program = 0;
		ERR_FAIL_V(ERR_COMPILATION_FAILED, "ERR_COMPILATION_FAILED");
	}

	glAttachShader(program, vertex_id);
	glAttachShader(program, fragment_id);
	glLinkProgram(program);
	GLint status = GL_FALSE;
	glGetProgramiv(program, GL_LINK_STATUS, &status);
	if (status == GL_TRUE) {
		linked = true;
		return OK;
	}

	GLint iloglen = 0;
	glGetProgramiv(program, GL_INFO_LOG_LENGTH, &iloglen);
	if (iloglen <= 0) {
		_free_gl_objects();
		ERR_FAIL_COND_V(iloglen <= 0, ERR_LINK_FAILED, "iloglen<=0", "ERR_LINK_FAILED");
	}
	char *log = (char *)Memory::alloc_static((size_t)iloglen + 1, "");
	if (log) {
		log[0] = 0;
		glGetProgramInfoLog(program, iloglen, nullptr, log);
		log[iloglen] = 0;
		String message = String("Shader Program LINK FAILED:\n") + String(log);
		ERR_PRINT(message.utf8().get_data());
		Memory::free_static(log);
	}
	// Deleted only now, because the log had to be read from a program that still exists.
	_free_gl_objects();
	ERR_FAIL_V(ERR_LINK_FAILED, "ERR_LINK_FAILED");
}

Shader_GL2::Shader_GL2() :
		vertex_id(0), fragment_id(0), storage_mode(1), linked(false), program(0) {
}

Shader_GL2::~Shader_GL2() {
	// The GL objects would otherwise outlive the only handle to them.
	_free_gl_objects();
}
