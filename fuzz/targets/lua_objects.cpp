// Scripts over the whole script API: the input is a list of operations, each
// choosing a class, constructor, method, signal or override from the
// grammar the declaration lists give (api_grammar.gen.h, generated at build
// time: a binding added to a list joins with no edit here), written out as a
// Lua program and run in a state made as the engine makes one (the script
// API and the prelude), then the state is closed. Every statement runs
// under pcall: a refusal, an argument error or a use of a deleted handle is
// the script's error and fine; engine code running on an object a script
// freed is what the sanitizers catch.
//
// Operations (one byte, then its operands; a slot is one of 8; h is two
// bytes that choose by the hash of a name, the first entry at or after h,
// so that a binding added later moves few recorded choices; k is two bytes
// that seed the choice of arguments):
//   make      S[d] = a new object of the class h (its override class, run
//             by the harness's script class, when k is odd), arguments
//             chosen by k among the slots, nil, new objects and values
//   call      S[d] = a method h of the class of S[x] (or of a base) with
//             arguments chosen by k; a result that is an object is kept
//   delete    S[x]:delete()
//   drop      S[x] = nil, then a full collection
//   copy      S[x] = S[a]
//   collect   a full collection
//   clear     S[x]:clear()
//   loop      a pass of the frame loop from where it stands: the GUI timers
//             polled, every window updated and redrawn, worlds processed
//   raise     a Lua error
//   connect   a handler on the signal h of S[x] that runs one or two
//             operations of those above (the high bit of its byte asks for
//             the second)
//   override  what S[x] runs, once, from inside any operation of its
//             override class the engine calls: one or two operations
//   emit      the signal h of S[x] emitted, with value-initialised
//             arguments, as the object's own operation
//   click     press and release the mouse on S[x]
//   tick      move the clock on and poll every GUI timer
// The handlers and overrides thus delete, clear, replace or re-parent
// (methods such as set_root_frame, add_frame, set_parent), run a frame
// loop's pass, raise errors and collect.
//
// Beside its methods, a call may choose what the declarations' kinds
// (API_KINDS, generated with the grammar by emit_sweep.py) make of the
// object, named with a leading dot:
//   .member:m     S[d] = a handle on its class-typed member m (an array's
//                 first element), which points into the object
//   .use          every plain variable of its class read, every getter
//                 without arguments called
//   .lent         S[d] = the last class-typed argument the engine lent a
//                 handler or an override, kept past the call
//   .skip_base    its override class's operations skip their base calls
//   .wrong_result its override class's class pointer results are objects
//                 of another class
// so a program keeps a member, an argument or a getter's result (a method)
// past its owner or its call and uses it, deletes what a getter returned,
// and breaks what an override owes the engine.
//
// An input that starts with recorded::RECORDED_MARK is a program of the
// first grammar (lua_objects_recorded.h), kept for the inputs recorded in
// it.
//
// The program is printed (to stderr) when FUZZ_PRINT is set or the replay
// shows its inputs, with each statement as run (the names the choices gave)
// and each statement's error when it raised one.
// Bounds: at most MAX_OPS operations (the rest of a longer input is
// ignored), and the state raises an error in every statement past
// MAX_INSTRUCTIONS Lua instructions; a number a program passes is one of a
// few small ones, and no size comes from the input. What a program made
// with new is deleted at its end (the harness's finish), so a leak left
// after the close is the engine's.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api_grammar.gen.h"
#include "fuzz_support.h"
#include "lua/bindings/corvane.h"
#include "lua/lua_deferred.h"
#include "lua/lua_manager.h"
#include "lua_objects_recorded.h"
#include "os/memory.h"
#include "support/lua_script_chunks.h"
#include "support/test_painter.h"
#include "support/test_time.h"
#include "types/iapi/iapi_persist.h"

namespace {

const int SLOTS = 8;
const int MAX_OPS = 48;
const int MAX_INSTRUCTIONS = 2000000;
const int HOOK_STEP = 1000;

// What the programs never reach, and why: each reaches outside the process,
// blocks it, or ends it, which no program of the API's objects needs to
// find a fault. Named by registered class, or by function name anywhere.
const char *const LEAVE_OUT = R"lua(
LEAVE_OUT_CLASSES = {
	["Shell"] = "runs other programs",
	["Thread"] = "runs script functions on other threads",
	["Mutex"] = "a lock a program can leave locked, blocking the next",
	["Semaphore"] = "its wait blocks the process",
	["TCP_Client"] = "reaches the network",
	["HTTPClient"] = "reaches the network",
	["Quillmere::MapServer"] = "reaches the network",
	["Main"] = "opens the display; its run is the outermost frame loop",
}
LEAVE_OUT_FUNCTIONS = {
	["delay"] = "sleeps",
	["run"] = "the platform's frame loop, which only a quit request ends",
	["execute"] = "runs other programs",
	["wait"] = "blocks", ["wait_with_timeout"] = "blocks",
	["wait_to_finish"] = "blocks",
	["exit"] = "ends the process",
}
)lua";

// The runtime of the declaration grammar: how a program's operations find
// their class, function and arguments in API (the generated grammar).
const char *const RUNTIME = R"lua(
BY_TYPE = {}
for _, c in ipairs(API.classes) do
	BY_TYPE[c.type] = c
	if c.override then
		BY_TYPE[string.gsub(c.type, "[^:]*$", function(s) return "Lua__" .. s end, 1)] = { type = c.type, base = c.type, methods = {}, signals = {}, lua_override = true }
	end
end
)lua" LUA_CHUNK_API_WALKS R"lua(function left_out(c)
	local t = c.type
	while t do
		if LEAVE_OUT_CLASSES[t] then
			return true
		end
		local b = BY_TYPE[t]
		t = b and b.base
	end
	return false
end
-- The entries of a list in the order of their hashes; the choice of h is
-- the first at or after it.
function by_hash(list, hash_of)
	local sorted = {}
	for _, e in ipairs(list) do
		sorted[#sorted + 1] = e
	end
	table.sort(sorted, function(a, b)
		local ha, hb = hash_of(a), hash_of(b)
		if ha ~= hb then
			return ha < hb
		end
		return tostring(a[1] or a.type) < tostring(b[1] or b.type)
	end)
	return sorted
end
function choose(sorted, hash_of, h)
	if #sorted == 0 then
		return nil
	end
	for _, e in ipairs(sorted) do
		if hash_of(e) >= h then
			return e
		end
	end
	return sorted[1]
end
MAKEABLE = {}
for _, c in ipairs(API.classes) do
	if not left_out(c) and (#c.ctors > 0 or (c.override and #c.override.ctors > 0)) and at_path(c.path) then
		MAKEABLE[#MAKEABLE + 1] = c
	end
end
MAKEABLE = by_hash(MAKEABLE, function(c) return c.h end)
-- The methods and signals of a registered type and its bases.
local members_cache = {}
function members(t)
	local m = members_cache[t]
	if m then
		return m
	end
	m = { methods = {}, signals = {} }
	local seen = 0
	local x = t
	while x and seen < 64 do
		local c = BY_TYPE[x]
		if not c then
			break
		end
		if left_out(c) then
			m.methods = {}
			break
		end
		for _, f in ipairs(c.methods) do
			if not LEAVE_OUT_FUNCTIONS[f[1]] then
				m.methods[#m.methods + 1] = { f[1], f[2], f[3], static = f.static, class = c }
			end
		end
		for _, s in ipairs(c.signals) do
			m.signals[#m.signals + 1] = { s[1], s[2], h = hash(s[1]) }
		end
		x = c.base
		seen = seen + 1
	end
	for _, p in ipairs(pseudo_methods(t)) do
		m.methods[#m.methods + 1] = p
	end
	m.methods = by_hash(m.methods, function(f) return f[2] end)
	m.signals = by_hash(m.signals, function(s) return s.h end)
	members_cache[t] = m
	return m
end
function type_of(o)
	if type(o) ~= "userdata" then
		return nil
	end
	return tolua.type(o)
end
)lua" LUA_CHUNK_HANDLE_READS R"lua(-- What a use of a handle does: a handle that names freed memory is found.
function use(h)
	local t = type_of(h)
	if not t then
		return
	end
	t = string.gsub(string.gsub(t, "^deleted ", ""), "^const ", "")
	if BY_TYPE[t] and left_out(BY_TYPE[t]) then
		return
	end
	read_vars(h, t)
	call_getters(h, t)
end
-- What the engine lent handlers and overrides for one call, kept past it.
LENT = {}
function lend(...)
	for i = 1, select("#", ...) do
		local a = select(i, ...)
		if type(a) == "userdata" then
			LENT[#LENT % 8 + 1] = a
			LENT.last = a
		end
	end
end
-- The calls the kinds add to a type's methods (see the top of the file).
function pseudo_methods(t)
	local c = BY_TYPE[(string.gsub(t, "^const ", ""))]
	if c and left_out(c) then
		return {}
	end
	local list = {
		{ ".use", hash(".use"), {}, pseudo = function(o) use(o) end },
		{ ".lent", hash(".lent"), {}, pseudo = function() return LENT.last end },
	}
	for _, m in ipairs(all_of(t, "members")) do
		local name = ".member:" .. m[1]
		list[#list + 1] = { name, hash(name), {}, pseudo = function(o)
			local x = o[m[1]]
			if m.array then
				x = x[0]
			end
			return x
		end }
	end
	if c and c.lua_override then
		list[#list + 1] = { ".skip_base", hash(".skip_base"), {}, pseudo = function(o) o.sweep_skip = true end }
		list[#list + 1] = { ".wrong_result", hash(".wrong_result"), {}, pseudo = function(o) o.sweep_wrong = true end }
	end
	return list
end
-- A small hash of a name for the signals (their classes' lists give none).
function hash(text)
	local h = 0
	for i = 1, #text do
		h = (h * 31 + string.byte(text, i)) % 65536
	end
	return h
end
-- The choices of one operation: k seeds them.
function chooser(k)
	local state = k % 65537
	return function(n)
		state = (state * 75 + 74) % 65537
		return state % n
	end
end
NUMBER_VALUES = { 0, 1, 2, 10, 100, -1 }
STRING_VALUES = { "", "s", "fuzz/o" }
-- A value of the kind a parameter takes (see emit_grammar.py).
function value(kind, pick, depth)
	local k, t = string.match(kind, "^(%a+):?(.*)$")
	if k == "n" then
		return NUMBER_VALUES[pick(#NUMBER_VALUES) + 1]
	elseif k == "b" then
		return pick(2) == 1
	elseif k == "s" then
		return STRING_VALUES[pick(#STRING_VALUES) + 1]
	elseif k == "v" then
		local v = { 1, "s" }
		return v[pick(3) + 1]
	elseif k == "t" then
		if pick(2) == 0 then
			return {}
		end
		return { value(t, pick, depth) }
	elseif k == "c" or k == "p" or k == "P" or k == "r" then
		return object_of(t, pick, depth, k ~= "c" and k ~= "p")
	end
	return nil
end
function object_of(t, pick, depth, nullable)
	if t == "GUI::Painter" then
		return PAINTER
	end
	local candidates = {}
	for i = 1, SLOTS do
		local ty = type_of(S[i])
		if ty and derives(ty, t) then
			candidates[#candidates + 1] = S[i]
		end
	end
	local n = #candidates + 1 + (nullable and 1 or 0)
	local which = pick(n)
	if which < #candidates then
		return candidates[which + 1]
	end
	if which == #candidates and depth < 2 then
		local makeable = {}
		for _, c in ipairs(MAKEABLE) do
			if #c.ctors > 0 and derives(c.type, t) then
				makeable[#makeable + 1] = c
			end
		end
		if #makeable > 0 then
			local ok, o = pcall(construct, makeable[pick(#makeable) + 1], pick, depth + 1, false)
			if ok then
				return o
			end
		end
	end
	return nil
end
function arguments(params, pick, depth)
	local args = { n = #params }
	for i, kind in ipairs(params) do
		args[i] = value(kind, pick, depth)
	end
	return args
end
-- The script class that runs an override class: each operation runs the
-- object's on_call once, then the base operation (or gives a value of its
-- result's kind when there is none).
local script_classes = {}
function script_class(c)
	local sc = script_classes[c.type]
	if sc then
		return sc
	end
	local name = "Fuzz_" .. string.gsub(c.type, "[^%w]", "_")
	class(name, at_path(c.override[1]))
	sc = _G[name]
	for _, op in ipairs(c.override.ops) do
		local base, ret, opname = op.base, op.ret, op[1]
		local args, class_ret = op.args or {}, op.class_ret
		sc[opname] = function(self, ...)
			local lent = { ... }
			for _, a in ipairs(args) do
				lend(lent[a[1]])
			end
			call_hook(self)
			local ok, skip, wrong = pcall(function() return self.sweep_skip, self.sweep_wrong end)
			if ok and wrong and class_ret then
				-- An object of another class than the result's.
				for i = 1, SLOTS do
					local ty = type_of(S[i])
					if ty and not derives(ty, class_ret) then
						return S[i]
					end
				end
				return Vector3()
			end
			if base and not (ok and skip) then
				return self[base](self, ...)
			end
			if ret then
				return value(ret, chooser(0), 2)
			end
		end
	end
	script_classes[c.type] = sc
	return sc
end
-- A new object of c: Lua's, or the script's when only new makes one (or
-- its override class), deleted at the program's end.
function construct(c, pick, depth, scripted)
	local o
	if (scripted or #c.ctors == 0) and c.override and #c.override.ctors > 0 then
		local ctors = c.override.ctors
		local args = arguments(ctors[pick(#ctors) + 1], pick, depth)
		show_step("new " .. c.override[1])
		o = made(script_class(c):new(unpack(args, 1, args.n)))
	else
		local args = arguments(c.ctors[pick(#c.ctors) + 1], pick, depth)
		local cls = at_path(c.path)
		show_step("new " .. c.path)
		if c.collect then
			o = cls(unpack(args, 1, args.n))
		else
			o = made(cls:new(unpack(args, 1, args.n)))
		end
	end
	if type_of(o) == "GUI_Timer" then
		TIMERS[o] = true
	elseif type_of(o) == "GUI::Window" then
		WINDOWS[o] = true
	end
	return o
end
function show_step(text)
	if SHOW_ERRORS then
		show("--   " .. text)
	end
end
function make(d, h, k)
	local c = choose(MAKEABLE, function(c) return c.h end, h)
	local pick = chooser(k)
	S[d] = construct(c, pick, 0, k % 2 == 1 and c.override ~= nil)
end
function call(x, d, h, k)
	local o = S[x]
	local t = type_of(o)
	if not t then
		error("no object")
	end
	local f = choose(members(t).methods, function(f) return f[2] end, h)
	if not f then
		error("no method")
	end
	local args = arguments(f[3], chooser(k), 0)
	show_step((f.static and f.class.path .. ":" or "S[" .. x .. "]:") .. f[1])
	local r
	if f.pseudo then
		r = f.pseudo(o)
	elseif f.static then
		local cls = at_path(f.class.path)
		r = cls[f[1]](cls, unpack(args, 1, args.n))
	else
		r = o[f[1]](o, unpack(args, 1, args.n))
	end
	if type(r) == "userdata" then
		S[d] = r
	end
end
function signal_of(x, h)
	local t = type_of(S[x])
	if not t then
		error("no object")
	end
	local s = choose(members(t).signals, function(s) return s.h end, h)
	if not s then
		error("no signal")
	end
	return s
end
function connect(x, h, f)
	local s = signal_of(x, h)
	show_step("S[" .. x .. "]." .. s[1])
	local handler = fire(f)
	H:connect_signal(S[x][s[1]], s[2], function(...)
		lend(...)
		handler()
	end)
end
function emit(x, h)
	local s = signal_of(x, h)
	show_step("emit S[" .. x .. "]." .. s[1])
	local o = S[x]
	local signal = o[s[1]]
	emit_signal(o, signal, tolua.type(signal))
end
function loop()
	tick(10)
	local list = {}
	for w in pairs(WINDOWS) do
		list[#list + 1] = w
	end
	for _, w in ipairs(list) do
		pcall(function() w:check_for_updates() end)
		pcall(function() w:redraw_all() end)
	end
end
)lua";

// What every program starts with, after SHARED_HARNESS: the slots, one
// signal handler, the helpers the operations name. The program reaches the
// world through these and the grammar alone.
const char *const HARNESS = R"lua(S = {}
H = LuaSignalHandler:create()
PERSIST = IAPI_Persist:get_singleton()
TIMERS = setmetatable({}, { __mode = "k" })
WINDOWS = setmetatable({}, { __mode = "k" })
ERRORS = 0
function run(line, f)
	if SHOW_ERRORS then
		show("-- " .. line)
	end
	local ok, err = pcall(f)
	if not ok then
		ERRORS = ERRORS + 1
		if SHOW_ERRORS then
			show("-- " .. line .. ": " .. tostring(err))
		end
	end
end
)lua";

const char *const NUMBERS[] = { "0", "1", "10", "100" };

std::string slot_number(FuzzInput &p_in) {
	return std::to_string(p_in.u8() % SLOTS + 1);
}

std::string two_bytes(FuzzInput &p_in) {
	int high = p_in.u8();
	return std::to_string(high * 256 + p_in.u8());
}

std::string decode(FuzzInput &p_in, bool p_nested);

// What a handler or an override runs: one operation, or two when the
// operation's byte has its high bit set.
std::string body(uint8_t p_op, FuzzInput &p_in) {
	std::string text = decode(p_in, true);
	if (p_op & 0x80) {
		text += " " + decode(p_in, true);
	}
	return text;
}

const int NESTED_KINDS = 9;
const int KINDS = 14;

// One operation as Lua text. A nested one (the body of a handler or an
// override) is one of the first NESTED_KINDS: no handler, override,
// emission, click or tick of its own.
std::string decode(FuzzInput &p_in, bool p_nested) {
	uint8_t op = p_in.u8();
	std::string x = slot_number(p_in);
	std::string slot = "S[" + x + "]";
	switch (op % (p_nested ? NESTED_KINDS : KINDS)) {
		case 0: {
			std::string h = two_bytes(p_in);
			return "make(" + x + ", " + h + ", " + two_bytes(p_in) + ")";
		}
		case 1: {
			std::string d = slot_number(p_in);
			std::string h = two_bytes(p_in);
			return "call(" + x + ", " + d + ", " + h + ", " + two_bytes(p_in) + ")";
		}
		case 2:
			return slot + ":delete()";
		case 3:
			return slot + " = nil collectgarbage()";
		case 4:
			return slot + " = S[" + std::to_string(p_in.u8() % (SLOTS + 1) + 1) + "]";
		case 5:
			return "collectgarbage()";
		case 6:
			return slot + ":clear()";
		case 7:
			return "loop()";
		case 8:
			return "error(\"raised\")";
		case 9: {
			std::string h = two_bytes(p_in);
			return "connect(" + x + ", " + h + ", function() " + body(op, p_in) + " end)";
		}
		case 10:
			return slot + ".on_call = function() " + body(op, p_in) + " end";
		case 11:
			return "emit(" + x + ", " + two_bytes(p_in) + ")";
		case 12:
			return "click(" + slot + ")";
		default:
			return std::string("tick(") + NUMBERS[p_in.u8() % 4] + ")";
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

// emit_signal(object, signal, type): emits the object's signal with
// value-initialised arguments, as an operation of the object does: the
// object is busy while its handlers run, as it is under the engine code
// that emits its signals.
int lua_emit_signal(lua_State *L) {
	void *object = tolua_tousertype(L, 1, nullptr);
	void *signal = tolua_tousertype(L, 2, nullptr);
	const char *type = luaL_checkstring(L, 3);
	if (!object || !signal) {
		return luaL_error(L, "no signal to emit");
	}
	for (const ApiSignalEmitter &e : API_SIGNAL_EMITTERS) {
		if (strcmp(e.type, type) == 0 && e.emit) {
			ToluaBusy busy(object, L, true);
			e.emit(signal);
			return 0;
		}
	}
	return luaL_error(L, "no emitter for %s", type);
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

// The registry's store of one program. A program may free it through the
// handle the registry gives (its get_db): the store then says it is gone,
// and the end of the program frees it only if it is still there.
class ProgramStore : public FuzzMemoryDB {
public:
	static ProgramStore *live;
	ProgramStore() {
		live = this;
	}
	~ProgramStore() override {
		if (live == this) {
			live = nullptr;
		}
	}
};
ProgramStore *ProgramStore::live = nullptr;

void run_chunk(lua_State *L, const char *p_text, const char *p_name) {
	if (luaL_loadbuffer(L, p_text, strlen(p_text), p_name) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
		fprintf(stderr, "lua_objects: the %s failed: %s\n", p_name, lua_tostring(L, -1));
		abort();
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	set_up();
	fuzz_begin();
	bool recorded_grammar = p_size > 0 && p_data[0] == recorded::RECORDED_MARK;
	std::string program = recorded_grammar ? recorded::program_of(p_data + 1, p_size - 1) : program_of(p_data, p_size);
	bool show = getenv("FUZZ_PRINT") != nullptr || fuzz_echo();
	if (show) {
		// The harness once, then each program.
		static bool harness_shown = false;
		if (!harness_shown) {
			fprintf(stderr, "-- the harness every program runs after:\n%s%s", SHARED_HARNESS,
					recorded_grammar ? recorded::HARNESS : HARNESS);
			harness_shown = true;
		}
		fprintf(stderr, "-- the program:\n%s", program.c_str());
	}
	// Each program starts from an empty database and file.
	unlink(db_path.c_str());
	unlink((db_path + "-journal").c_str());
	unlink(file_path.c_str());
	IAPI_Persist *persist = IAPI_Persist::get_singleton();
	IAPI_DB *saved_db = persist ? persist->get_db() : nullptr;
	memnew(ProgramStore);
	lua_State *L = manager().create_lua_state();
	if (!L) {
		memdelete(ProgramStore::live);
		return 0;
	}
	if (persist) {
		persist->set_db(ProgramStore::live);
	}
	// The program names none of these; without them a fault of the
	// generator could still reach no file or process.
	for (const char *name : { "io", "os", "dofile", "loadfile", "require" }) {
		lua_pushnil(L);
		lua_setglobal(L, name);
	}
	lua_register(L, "advance_clock", lua_advance_clock);
	lua_register(L, "show", lua_show);
	lua_register(L, "emit_signal", lua_emit_signal);
	tolua_pushusertype(L, (void *)painter, "GUI::Painter");
	lua_setglobal(L, "PAINTER");
	lua_pushstring(L, db_path.c_str());
	lua_setglobal(L, "DB_PATH");
	lua_pushstring(L, file_path.c_str());
	lua_setglobal(L, "FILE_PATH");
	lua_pushboolean(L, show);
	lua_setglobal(L, "SHOW_ERRORS");
	lua_pushnumber(L, SLOTS);
	lua_setglobal(L, "SLOTS");

	bool clean = false;
	run_chunk(L, SHARED_HARNESS, "harness");
	if (recorded_grammar) {
		run_chunk(L, recorded::HARNESS, "harness");
	} else {
		run_chunk(L, HARNESS, "harness");
		run_chunk(L, API_GRAMMAR, "grammar");
		run_chunk(L, API_KINDS, "kinds");
		run_chunk(L, LEAVE_OUT, "list of what is left out");
		run_chunk(L, RUNTIME, "runtime");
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
	// Unless the program freed it (its free may have waited for the close).
	if (ProgramStore::live) {
		memdelete(ProgramStore::live);
	}
	fuzz_verdict(clean);
	return 0;
}
