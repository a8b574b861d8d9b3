// Scripts over the engine objects they make, hold, delete and drop: the
// input is a list of operations, each choosing from the fixed tables below,
// written out as a Lua program and run in a state made as the engine makes
// one (the script API and the prelude), then the state is closed. Every
// statement runs under pcall: a refusal, an argument error or a use of a
// deleted handle is the script's error and fine; engine code running on an
// object a script freed is what the sanitizers catch.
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
//
// The program is printed (to stderr) when FUZZ_PRINT is set or the replay
// shows its inputs, with each statement's error when it raised one.
// Bounds: at most MAX_OPS operations (the rest of a longer input is
// ignored), and the state raises an error in every statement past
// MAX_INSTRUCTIONS Lua instructions; no size comes from the input. What a
// program made with new is deleted at its end (the harness's finish), so
// a leak left after the close is the engine's.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "lua/bindings/corvane.h"
#include "lua/lua_manager.h"
#include "os/memory.h"
#include "support/test_painter.h"
#include "support/test_time.h"
#include "types/iapi/iapi_persist.h"

namespace {

const int SLOTS = 8;
const int MAX_OPS = 48;
const int MAX_INSTRUCTIONS = 2000000;
const int HOOK_STEP = 1000;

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

// What every program starts with: the slots, one signal handler, the
// helpers the operations name and the script-derived classes. The program
// reaches the world through these and the classes of the tables alone.
const char *const HARNESS = R"lua(S = {}
H = LuaSignalHandler:create()
PERSIST = IAPI_Persist:get_singleton()
TIMERS = setmetatable({}, { __mode = "k" })
ERRORS = 0
-- What a script makes with new (or a create) is the script's to delete:
-- Lua's collector leaves it. The end of the program deletes what is left
-- of it, as a script that cleans up after itself does.
MADE = {}
function made(o)
	MADE[#MADE + 1] = o
	return o
end
function finish()
	S = {}
	pcall(function() PERSIST:set_db(nil) end)
	for pass = 1, 3 do
		collectgarbage()
		for i = #MADE, 1, -1 do
			local o = MADE[i]
			if string.sub(tolua.type(o), 1, 8) == "deleted " or pcall(function() o:delete() end) then
				table.remove(MADE, i)
			end
		end
	end
	collectgarbage()
end
function run(line, f)
	local ok, err = pcall(f)
	if not ok then
		ERRORS = ERRORS + 1
		if SHOW_ERRORS then
			show("-- " .. line .. ": " .. tostring(err))
		end
	end
end
function fire(f)
	return function() pcall(f) end
end
function call_hook(self)
	pcall(function()
		local f = self.on_call
		if f then
			self.on_call = nil
			f()
		end
	end)
end
function window()
	local t = GUI_Timer()
	TIMERS[t] = true
	local w = GUI.Window(PAINTER, t, GUI.Skin())
	w:set_size(GUI.Point(320, 240))
	return w
end
function tick(ms)
	advance_clock(ms)
	local list = {}
	for t in pairs(TIMERS) do
		list[#list + 1] = t
	end
	for _, t in ipairs(list) do
		pcall(function() t:poll() end)
	end
end
function click(b)
	local p = GUI.Point(1, 1)
	b:mouse_button(p, GUI.BUTTON_LEFT, true, 0)
	b:mouse_button(p, GUI.BUTTON_LEFT, false, 0)
end
function file()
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

TestTime *clock_service = nullptr;
TestPainter *painter = nullptr;
std::string db_path;
std::string file_path;
int instructions = 0;

void count_instructions(lua_State *L, lua_Debug *) {
	instructions += HOOK_STEP;
	if (instructions > MAX_INSTRUCTIONS) {
		luaL_error(L, "the program ran past %d instructions", MAX_INSTRUCTIONS);
	}
}

// show(text): a line on the standard error, where the program was shown.
int lua_show(lua_State *L) {
	fprintf(stderr, "%s\n", luaL_checkstring(L, 1));
	return 0;
}

// advance_clock(ms): moves the clock the GUI timers read on, at most 1 s.
int lua_advance_clock(lua_State *L) {
	double ms = luaL_checknumber(L, 1);
	if (ms > 0 && ms <= 1000) {
		clock_service->advance((Uint64)ms * 1000);
	}
	return 0;
}

void set_up() {
	static bool done = false;
	if (done) {
		return;
	}
	done = true;
	fuzz_setup();
	// The GUI timers read this clock; made before the engine types, which
	// would make a real one.
	clock_service = new TestTime;
	fuzz_setup_engine_types();
	// A 320 x 240 painter into memory with a font of 10 pixels: windows draw
	// and lay out with no display. Never handed to a script to free.
	painter = new TestPainter(GUI::Point(320, 240), GUI::Color(0));
	int font = painter->create_font(10, 8);
	int glyph = painter->make_bitmap(GUI::Point(16, 16), GUI::Color(255));
	for (int ch = 32; ch < 127; ch++) {
		painter->font_add_char(font, ch, glyph, GUI::Rect(GUI::Point(0, 0), GUI::Point(4, 6)), 0);
	}
	db_path = fuzz_scratch_dir() + "/lua_objects.db";
	file_path = fuzz_scratch_dir() + "/lua_objects.file";
}

LuaManager &manager() {
	static LuaManager *m = new LuaManager;
	return *m;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	set_up();
	fuzz_begin();
	std::string program = program_of(p_data, p_size);
	bool show = getenv("FUZZ_PRINT") != nullptr || fuzz_echo();
	if (show) {
		// The harness once, then each program.
		static bool harness_shown = false;
		if (!harness_shown) {
			fprintf(stderr, "-- the harness every program runs after:\n%s", HARNESS);
			harness_shown = true;
		}
		fprintf(stderr, "-- the program:\n%s", program.c_str());
	}
	// Each program starts from an empty database and file.
	unlink(db_path.c_str());
	unlink((db_path + "-journal").c_str());
	unlink(file_path.c_str());
	// The registry's store is the engine's, one of each program's own: a
	// program that frees it through a handle the registry gave (its
	// get_db) frees this one, which the end of the program frees again.
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	IAPI_DB *saved_db = persist ? persist->get_db() : nullptr;
	FuzzMemoryDB *store = memnew(FuzzMemoryDB);
	lua_State *L = manager().create_lua_state();
	if (!L) {
		memdelete(store);
		return 0;
	}
	if (persist) {
		persist->set_db(store);
	}
	// The program names none of these; without them a fault of the
	// generator could still reach no file or process.
	for (const char *name : { "io", "os", "dofile", "loadfile", "require" }) {
		lua_pushnil(L);
		lua_setglobal(L, name);
	}
	lua_register(L, "advance_clock", lua_advance_clock);
	lua_register(L, "show", lua_show);
	tolua_pushusertype(L, (void *)painter, "GUI::Painter");
	lua_setglobal(L, "PAINTER");
	lua_pushstring(L, db_path.c_str());
	lua_setglobal(L, "DB_PATH");
	lua_pushstring(L, file_path.c_str());
	lua_setglobal(L, "FILE_PATH");
	lua_pushboolean(L, show);
	lua_setglobal(L, "SHOW_ERRORS");

	bool clean = false;
	if (luaL_loadbuffer(L, HARNESS, strlen(HARNESS), "harness") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
		fprintf(stderr, "lua_objects: the harness failed: %s\n", lua_tostring(L, -1));
		abort();
	}
	instructions = 0;
	lua_sethook(L, count_instructions, LUA_MASKCOUNT, HOOK_STEP);
	if (luaL_loadbuffer(L, program.data(), program.size(), "program") != 0) {
		fprintf(stderr, "lua_objects: the program does not compile: %s\n", lua_tostring(L, -1));
		abort();
	}
	if (lua_pcall(L, 0, 0, 0) == 0) {
		lua_getglobal(L, "ERRORS");
		clean = lua_tonumber(L, -1) == 0;
		lua_pop(L, 1);
	} else {
		lua_pop(L, 1);
	}
	lua_sethook(L, nullptr, 0, 0);
	lua_getglobal(L, "finish");
	if (lua_pcall(L, 0, 0, 0) != 0) {
		lua_pop(L, 1);
	}
	// The registry is the process's: it lets go of a store the program gave
	// it before the close frees the store.
	if (persist) {
		persist->set_db(saved_db);
	}
	lua_close(L);
	memdelete(store);
	fuzz_verdict(clean);
	return 0;
}
