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

#endif
