// The first grammar of the script objects target (fuzz/targets/lua_objects.cpp):
// fixed tables of classes, holds, calls and signals written by hand. The
// target now takes its grammar from the declaration lists; this one stays
// for the inputs recorded in it (the regressions and the seeds written
// before), which start with RECORDED_MARK so that they keep their programs.
//
// Operations (one byte, then its operands; a slot is one of 8, an argument
// slot one of 8 or nil):
//   make      S[d] = <a class of the table, or a getter of another slot>
//   hold      one object given to another (add_frame, set_root_frame,
//             register_body, set_db ...), the argument may be nil
//   call      a method of the table on a slot
//   delete    S[d]:delete()
//   drop      S[d] = nil, then a full collection
//   copy      S[d] = S[a]
//   connect   a handler on a slot's signal that runs one or two simple
//             operations (make, hold, call, delete, drop, copy, collect)
//   override  what a script-derived object runs, once, from inside its
//             override (a SQL client's query, a widget's mouse_button):
//             one or two simple operations
//   click     press and release a slot's button
//   tick      move the clock on and poll every GUI timer
//   collect   a full collection

#ifndef FUZZ_TARGETS_LUA_OBJECTS_RECORDED_H
#define FUZZ_TARGETS_LUA_OBJECTS_RECORDED_H

#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "lua_objects_harness.h"
#include "support/lua_script_chunks.h"

namespace recorded {

const uint8_t RECORDED_MARK = 0xfe;


const int SLOTS = 8;
const int MAX_OPS = 48;

// Classes a script makes, and handles a script gets from an object. "$a" is
// the argument slot (or nil), "$s" another slot, "$n" a number of NUMBERS.
const char *const MAKERS[] = {
	"GUI.VBoxContainer()",
	"GUI.HBoxContainer()",
	"GUI.Button(\"b\")",
	"GUI.Label(\"l\")",
	"GUI.Widget()",
	"made(FuzzWidget:new())",
	"window()",
	"GUI.Window($a)",
	"GUI.SignalTimer($a, $n)",
	"FileAccessMemory()",
	"file()",
	"Serializer_File($a)",
	"Deserializer_File($a)",
	"ConfigFile($a)",
	"sql_client(SQL_Client_SQLite(DB_PATH))",
	"sql_client(made(FuzzClient:new(DB_PATH)))",
	"IAPI_DB_SQL($a)",
	"Physics()",
	"StaticBody(SphereVolume(1))",
	"RigidBody(SphereVolume(0.5), 1)",
	"IAPIData()",
	"$s:get_broad_phase()",
	"$s:get_parent()",
	"$s:get_window()",
	"$s:get_root_frame()",
	"$s:get_skin()",
	"$s:get_timer()",
	"PERSIST:get_db()",
};

// One object given to another: "$x" the slot, "$a" the argument slot or nil.
const char *const HOLDS[] = {
	"$x:add_frame($a)",
	"$x:add_frame($a, 1)",
	"$x:set_root_frame($a)",
	"$x:register_body($a)",
	"$x:remove_body($a)",
	"PERSIST:set_db($a)",
	"$x:set_window($a)",
	"$x:set_parent($a)",
	"$x:set_focus($a)",
	"$x:is_child($a)",
	"$x:get_child_pos($a)",
};

// Methods called on a slot ("$x").
const char *const CALLS[] = {
	"$x:update()",
	"$x:show()",
	"$x:hide()",
	"$x:get_type()",
	"$x:check_minimum_size()",
	"$x:resize(GUI.Point(40, 20))",
	"$x:clear()",
	"$x:get_interval(0)",
	"$x:change_timer_interval(0, $n)",
	"$x:add_int32(7)",
	"$x:add_string(\"s\")",
	"$x:get_int32()",
	"$x:store_32(1)",
	"$x:close()",
	"$x:set_section(\"s\")",
	"$x:add_entry(\"k\", \"v\")",
	"$x:save()",
	"$x:query(\"SELECT 1\")",
	"$x:save(IAPIData(), \"fuzz/o\")",
	"$x:get_ID(\"fuzz/o\")",
	"$x:load(IAPIData(), 1)",
	"$x:intersect_volumes_fetch(SphereVolume(1), Matrix4(), PhysicsBody.FLAGS_ALL)",
	"$x:intersect_volumes_next()",
	"$x:intersect_segment(Vector3(0, 5, 0), Vector3(0, -5, 0), Vector3(), Vector3())",
	"$x:get_body_list_count()",
	"$x:set_text(\"t\")",
	"$x:set_size(GUI.Point(320, 240))",
	"PERSIST:save(IAPIData(), \"fuzz/o\")",
	"PERSIST:load(\"fuzz/o\")",
};

// Calls that make signals fire or the engine call back into scripts: a
// handler or an override never runs them, so that none fires itself
// without end.
const char *const FIRING_CALLS[] = {
	"$x:load()",
	"$x:process(0.05)",
	"$x:set_pressed(true)",
	"$x:redraw_all()",
	"$x:check_for_updates()",
	"$x:skin_changed()",
	"$x:mouse_button(GUI.Point(1, 1), GUI.BUTTON_LEFT, true, 0)",
	"$x:mouse_button(GUI.Point(1, 1), GUI.BUTTON_LEFT, false, 0)",
};

// Signals a handler connects to, with their types as the handler names them.
const char *const SIGNALS[][2] = {
	{ "pressed_signal", "Signal<Method>" },
	{ "timeout_signal", "Signal<Method>" },
	{ "deleted_signal", "Signal<Method>" },
	{ "read_finished_signal", "Signal<Method>" },
	{ "update_signal", "Signal<Method>" },
	{ "toggled_signal", "Signal<Method1<bool> >" },
	{ "skin_changed_signal", "Signal<Method>" },
	{ "transform_changed", "Signal<Method>" },
};

const char *const NUMBERS[] = { "0", "1", "10", "100" };

template <typename T, size_t N>
constexpr int count_of(T (&)[N]) {
	return (int)N;
}

// What every program starts with, after SHARED_HARNESS: the slots, one
// signal handler, the helpers the operations name and the script-derived
// classes. The program reaches the world through these and the classes of
// the tables alone.
const char *const HARNESS = R"lua(S = {}
H = LuaSignalHandler:create()
PERSIST = IAPI_Persist:get_singleton()
TIMERS = setmetatable({}, { __mode = "k" })
ERRORS = 0
function run(line, f)
	local ok, err = pcall(f)
	if not ok then
		ERRORS = ERRORS + 1
		if SHOW_ERRORS then
			show("-- " .. line .. ": " .. tostring(err))
		end
	end
end
)lua" LUA_CHUNK_WINDOW R"lua(function file()
	local f = made(FileAccess:create())
	f:open(FILE_PATH, FileAccess.WRITE)
	return f
end
function sql_client(c)
	c:query("CREATE TABLE IF NOT EXISTS objects (id INTEGER PRIMARY KEY, path TEXT, type TEXT, creation_params BLOB, data BLOB)")
	c:query("CREATE TABLE IF NOT EXISTS dependencies (id INTEGER, depends_id INTEGER)")
	return c
end
class("FuzzClient", Lua__SQL_Client_SQLite)
function FuzzClient:query(statement)
	call_hook(self)
	return self:SQL_Client_SQLite__query(statement)
end
class("FuzzWidget", GUI.Lua__Widget)
function FuzzWidget:mouse_button(pos, button, pressed, mask)
	call_hook(self)
	return self:Widget__mouse_button(pos, button, pressed, mask)
end
)lua";

std::string replace_all(std::string p_text, const char *p_what, const std::string &p_with) {
	size_t len = strlen(p_what);
	for (size_t at = p_text.find(p_what); at != std::string::npos; at = p_text.find(p_what, at + p_with.size())) {
		p_text.replace(at, len, p_with);
	}
	return p_text;
}

std::string slot(int p_index) {
	return "S[" + std::to_string(p_index + 1) + "]";
}

// An argument: one of the slots, or nil.
std::string argument(FuzzInput &p_in) {
	int a = p_in.u8() % (SLOTS + 1);
	return a == SLOTS ? "nil" : slot(a);
}

std::string fill(const char *p_template, const std::string &p_x, FuzzInput &p_in) {
	std::string text = p_template;
	if (text.find("$a") != std::string::npos) {
		text = replace_all(text, "$a", argument(p_in));
	}
	if (text.find("$s") != std::string::npos) {
		text = replace_all(text, "$s", slot(p_in.u8() % SLOTS));
	}
	text = replace_all(text, "$x", p_x);
	if (text.find("$n") != std::string::npos) {
		text = replace_all(text, "$n", NUMBERS[p_in.u8() % count_of(NUMBERS)]);
	}
	return text;
}

std::string decode(FuzzInput &p_in, bool p_nested);

// What a handler or an override runs: one simple operation, or two when the
// operation's byte has its high bit set (a store let go, then a collection).
std::string body(uint8_t p_op, FuzzInput &p_in) {
	std::string text = decode(p_in, true);
	if (p_op & 0x80) {
		text += " " + decode(p_in, true);
	}
	return text;
}

// One operation as Lua text. A nested one (the body of a handler or an
// override) is a simple one: no handler, override, click or tick.
std::string decode(FuzzInput &p_in, bool p_nested) {
	uint8_t op = p_in.u8();
	int kinds = p_nested ? 7 : 12;
	std::string x = slot(p_in.u8() % SLOTS);
	switch (op % kinds) {
		case 0:
			return x + " = " + fill(MAKERS[p_in.u8() % count_of(MAKERS)], x, p_in);
		case 1:
			return fill(HOLDS[p_in.u8() % count_of(HOLDS)], x, p_in);
		case 2: {
			int calls = count_of(CALLS) + (p_nested ? 0 : count_of(FIRING_CALLS));
			int which = p_in.u8() % calls;
			return fill(which < count_of(CALLS) ? CALLS[which] : FIRING_CALLS[which - count_of(CALLS)], x, p_in);
		}
		case 3:
			return x + ":delete()";
		case 4:
			return x + " = nil collectgarbage()";
		case 5:
			return x + " = " + argument(p_in);
		case 6:
			return "collectgarbage()";
		case 7: {
			const char *const *sig = SIGNALS[p_in.u8() % count_of(SIGNALS)];
			return std::string("H:connect_signal(") + x + "." + sig[0] + ", \"" + sig[1] + "\", fire(function() " + body(op, p_in) + " end))";
		}
		case 8:
			return x + ".on_call = function() " + body(op, p_in) + " end";
		case 9:
			return "click(" + x + ")";
		case 10:
			return std::string("tick(") + NUMBERS[p_in.u8() % count_of(NUMBERS)] + ")";
		default:
			return x + ":delete()";
	}
}

std::string program_of(const uint8_t *p_data, size_t p_size) {
	FuzzInput in(p_data, p_size);
	std::string program;
	for (int line = 1; line <= MAX_OPS && !in.at_end(); line++) {
		program += "run(" + std::to_string(line) + ", function() " + decode(in, false) + " end)\n";
	}
	return program;
}

} // namespace recorded

#endif
