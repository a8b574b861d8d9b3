#ifndef TYPES_STRING_LUA_TEXT_H
#define TYPES_STRING_LUA_TEXT_H

#include "types/string/ustring.h"

// Text that Lua hands over (messages, names, paths) as a String: decoded as
// UTF-8, or byte by byte when it is not valid UTF-8, so nothing is lost.
// Start-up reads the command line's arguments the same way, so it lives
// here, below both.
inline String lua_text(const char *p_text) {
	String text;
	if (p_text && text.parse_utf8(p_text)) {
		text = String(p_text);
	}
	return text;
}

#endif
