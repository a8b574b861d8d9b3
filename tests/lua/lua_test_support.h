#ifndef TESTS_LUA_LUA_TEST_SUPPORT_H
#define TESTS_LUA_LUA_TEST_SUPPORT_H

#include "support/counting_pool.h"
#include "support/temp_dir.h"
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "drivers/libc/file_access_posix.h"
#include "lua/bindings/corvane.h"
#include "os/file_access.h"
#include "os/path_translate.h"
#include "types/string/ustring.h"

namespace lua_test {

inline std::string str(const String &p_text) {
	CharString text = p_text.utf8();
	return std::string(text.get_data(), (size_t)text.length());
}

using TempDir = ::TempDir;

inline void write_file(const std::string &p_file, const std::string &p_bytes) {
	std::filesystem::create_directories(std::filesystem::path(p_file).parent_path());
	std::ofstream out(p_file, std::ios::binary);
	out.write(p_bytes.data(), (std::streamsize)p_bytes.size());
}

// The bytes that the scrambling reader turns back into p_plain.
inline std::string scramble(const std::string &p_plain) {
	std::string out = p_plain;
	for (size_t i = 0; i < out.size(); i++) {
		out[i] = (char)FileAccess::unencrypt((Uint8)out[i], (Uint32)i);
	}
	return out;
}

// Maps "res://" to a directory and "tex://" to its "tex" subdirectory, as
// the settings store does at run time.
class ResourceRoot {
	static std::string &root() {
		static std::string r;
		return r;
	}
	static String translate(const String &p_path) {
		std::string path = str(p_path);
		for (const char *scheme : { "res://", "tex://" }) {
			if (path.rfind(scheme, 0) == 0) {
				std::string base = root() + (std::string(scheme) == "tex://" ? "/tex/" : "/");
				return String::utf8((base + path.substr(6)).c_str());
			}
		}
		return p_path;
	}

	PathTranslateFunc saved_translate;
	FileAccess *(*saved_create)();

public:
	explicit ResourceRoot(const std::string &p_dir) :
			saved_translate(path_translate_func), saved_create(FileAccess::create_func) {
		root() = p_dir;
		path_translate_func = translate;
		FileAccessPosix::set_as_default();
	}
	~ResourceRoot() {
		path_translate_func = saved_translate;
		FileAccess::create_func = saved_create;
	}
};

// Runs the chunk of Lua text in protected mode; "" on success, else the
// error message. Results stay on the stack (p_nresults of them).
inline std::string run(lua_State *L, const std::string &p_code, int p_nresults = 0) {
	if (luaL_loadbuffer(L, p_code.data(), p_code.size(), "test") != 0 || lua_pcall(L, 0, p_nresults, 0) != 0) {
		std::string message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(no message)";
		lua_pop(L, 1);
		return message.empty() ? "(empty message)" : message;
	}
	return "";
}

// Runs Lua text that returns one value and gives it as text.
inline std::string eval(lua_State *L, const std::string &p_expression) {
	std::string err = run(L, "return " + p_expression, 1);
	if (!err.empty()) {
		return "error: " + err;
	}
	std::string value;
	if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
		size_t length = 0;
		const char *text = lua_tolstring(L, -1, &length);
		value = std::string(text, length);
	} else if (lua_isboolean(L, -1)) {
		value = lua_toboolean(L, -1) ? "true" : "false";
	} else {
		value = lua_typename(L, lua_type(L, -1));
	}
	lua_pop(L, 1);
	return value;
}

// Closes the state and gives what it printed meanwhile. Closing collects
// everything the state holds, and a finalizer error that the engine catches
// is printed there as a Lua traceback ("stack traceback:"), not raised.
inline std::string close_and_capture(lua_State *L) {
	testing::internal::CaptureStdout();
	lua_close(L);
	return testing::internal::GetCapturedStdout();
}

// Replaces the prelude chunks that the registration runs, for one scope.
class PreludeReplaced {
	CorvanePrelude saved;
	std::vector<PreludeChunk> chunks;

public:
	explicit PreludeReplaced(std::vector<PreludeChunk> p_chunks) :
			saved(corvane_prelude), chunks(std::move(p_chunks)) {
		corvane_prelude.chunks = chunks.data();
		corvane_prelude.count = (int)chunks.size();
	}
	~PreludeReplaced() { corvane_prelude = saved; }
};

inline PreludeChunk chunk(const char *p_name, const char *p_text) {
	return PreludeChunk{ p_name, p_text, strlen(p_text) };
}

// Closes a state at the end of a scope.
class StateCloser {
	lua_State *L;

public:
	explicit StateCloser(lua_State *p_state) :
			L(p_state) {}
	~StateCloser() {
		if (L) {
			lua_close(L);
		}
	}
};

} // namespace lua_test

#endif
