#ifndef TESTS_SUPPORT_LUA_SCRIPT_CHUNKS_H
#define TESTS_SUPPORT_LUA_SCRIPT_CHUNKS_H

// Lua that the runs of scripts over the script API (the script objects fuzz
// target's harness, the signal sweep and the binding tests) define before
// their programs.
// String literals, not variables, so that each run writes a chunk into its
// own harness text where it stands: a harness is the same text, byte for
// byte, as when it held its own copy, and the saved inputs of the fuzz
// target run as they ran.

// MADE, and made(o), which notes o there: what a script makes with new (or
// a create) is the script's to delete, and the end of a run deletes what
// MADE holds.
#define LUA_CHUNK_MADE \
	"MADE = {}\n" \
	"function made(o)\n" \
	"\tMADE[#MADE + 1] = o\n" \
	"\treturn o\n" \
	"end\n"

// window(): a window of 320 x 240 over PAINTER with a timer of its own,
// noted in TIMERS (which the run defines, a table of weak keys) so that a
// pass of the loop polls it.
#define LUA_CHUNK_WINDOW \
	"function window()\n" \
	"\tlocal t = GUI_Timer()\n" \
	"\tTIMERS[t] = true\n" \
	"\tlocal w = GUI.Window(PAINTER, t, GUI.Skin())\n" \
	"\tw:set_size(GUI.Point(320, 240))\n" \
	"\treturn w\n" \
	"end\n"

// serialize_to_any_sink(m): gives the level m's first cell floor theme 0 and
// serializes m into a sink that takes every call and does nothing, so that
// the level reads its catalogue.
#define LUA_CHUNK_SERIALIZE_TO_ANY_SINK \
	"function serialize_to_any_sink(m)\n" \
	"\tlocal cell = Quillmere.Cell()\n" \
	"\tcell.floor_theme = 0\n" \
	"\tm:set_cell(0, 0, 0, cell)\n" \
	"\tlocal sink = Lua__Serializer()\n" \
	"\tsink:tolua__set_instance(setmetatable({}, { __index = function() return function() end end }))\n" \
	"\tm:serialize(sink, 7)\n" \
	"end\n"

// BY_TYPE, the classes of the declaration lists' grammar (API.classes) by
// registered type.
#define LUA_CHUNK_BY_TYPE \
	"BY_TYPE = {}\n" \
	"for _, c in ipairs(API.classes) do\n" \
	"\tBY_TYPE[c.type] = c\n" \
	"end\n"

// at_path(path): the value at a dotted path (GUI.Button), nil where a part
// is missing. derives(t, from): whether the registered type t is from or
// derives from it, by BY_TYPE (which the run defines). all_of(t, field): the
// entries of a field of t's class and of its bases, by BY_TYPE.
#define LUA_CHUNK_API_WALKS \
	"function at_path(path)\n" \
	"\tlocal t = _G\n" \
	"\tfor part in string.gmatch(path, \"[^.]+\") do\n" \
	"\t\tif type(t) ~= \"table\" and type(t) ~= \"userdata\" then return nil end\n" \
	"\t\tt = t[part]\n" \
	"\tend\n" \
	"\treturn t\n" \
	"end\n" \
	"function derives(t, from)\n" \
	"\tfor _ = 1, 64 do\n" \
	"\t\tif not t then return false end\n" \
	"\t\tif t == from then return true end\n" \
	"\t\tlocal c = BY_TYPE[t]\n" \
	"\t\tt = c and c.base\n" \
	"\tend\n" \
	"\treturn false\n" \
	"end\n" \
	"function all_of(t, field)\n" \
	"\tt = string.gsub(t or \"\", \"^const \", \"\")\n" \
	"\tlocal list = {}\n" \
	"\tfor _ = 1, 64 do\n" \
	"\t\tlocal c = BY_TYPE[t]\n" \
	"\t\tif not c then break end\n" \
	"\t\tfor _, e in ipairs(c[field] or {}) do list[#list + 1] = e end\n" \
	"\t\tt = c.base\n" \
	"\tend\n" \
	"\treturn list\n" \
	"end\n"

// What a use of a handle h of the registered type t reads, by all_of (which
// the run defines), each under pcall: read_vars(h, t) reads every plain
// variable of its class; call_getters(h, t) calls every getter without
// arguments. A handle that names freed memory is found here.
#define LUA_CHUNK_HANDLE_READS \
	"function read_vars(h, t)\n" \
	"\tfor _, v in ipairs(all_of(t, \"vars\")) do\n" \
	"\t\tpcall(function() return h[v] end)\n" \
	"\tend\n" \
	"end\n" \
	"function call_getters(h, t)\n" \
	"\tfor _, f in ipairs(all_of(t, \"methods\")) do\n" \
	"\t\tif #f[3] == 0 and not f.static and (string.match(f[1], \"^get_\") or string.match(f[1], \"^is_\")) then\n" \
	"\t\t\tpcall(function() return h[f[1]](h) end)\n" \
	"\t\tend\n" \
	"\tend\n" \
	"end\n"

#endif
