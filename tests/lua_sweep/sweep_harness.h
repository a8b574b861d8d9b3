#ifndef TESTS_LUA_SWEEP_SWEEP_HARNESS_H
#define TESTS_LUA_SWEEP_SWEEP_HARNESS_H

// What the sweeps over the script API share: the Lua that finds a maker and
// arguments for any class from the declaration lists' grammar and kinds
// (api_grammar.gen.h), the fixture that runs the cases in child processes,
// and the list of cases known to fail today.
//
// A case is one action on one class (or one signal) in a state made as the
// engine makes one. It runs in a forked child, with the cases after it in
// a batch: each in a fresh state that it closes, then the leak check on
// what the state left. A sanitizer's report ends the child at that case, a
// failing case is run again alone (in a child's copy of one prepared
// state), and the parent names the case and the report's summary line.
// The acceptable outcomes of an action are a Lua error (a deleted object, a
// refused delete, a refused result) or normal behaviour; a sanitizer
// report, a crash or a leak fails the case.
//
// tests/lua_sweep/sweep_known_failures.txt lists the cases that fail today,
// one a line, "case-name  reason". A listed case is still run: it passes
// the test when it fails, and fails it when it passes ("now passes, remove
// it from the list"), so the list only shrinks. A case that reaches nothing
// (no object of its class in this program, no operation the engine calls)
// is skipped with the reason.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
extern "C" int __asan_option_detect_stack_use_after_return;
#endif

#include "api_grammar.gen.h"
#include "lua/bindings/corvane.h"
#include "lua/lua_deferred.h"
#include "lua/lua_manager.h"
#include "drivers/sdl/mutex_sdl.h"
#include "main/main.h"
#include "physics/broad_phase_basic.h"
#include "support/lua_script_chunks.h"
#include "types/iapi/iapi_persist.h"
#include "support/test_painter.h"
#include "support/test_time.h"

// A case's name where gtest shows its parameter.
inline void PrintTo(const ApiSweepCase &p_case, std::ostream *p_out) {
	*p_out << p_case.name;
}

namespace sweep {

// How the sweep finds a maker and arguments: the first choice every time,
// objects made anew (never nil where a class is asked for, when one can be
// made), a painter for every painter; what a use of a handle reads; and a
// pass of the frame loop.
inline const char *const MAKERS = LUA_CHUNK_BY_TYPE R"lua(BY_NATIVE = {}
for _, c in ipairs(API.classes) do
	BY_NATIVE[c.native] = c
end
-- An override class's objects are of their class to the sweep.
for _, c in ipairs(API.classes) do
	if c.override then
		local t = string.gsub(c.type, "[^:]*$", function(s) return "Lua__" .. s end, 1)
		BY_TYPE[t] = BY_TYPE[t] or { type = t, base = c.type, methods = {}, signals = {} }
	end
end
)lua" LUA_CHUNK_API_WALKS R"lua(function type_of(o)
	if type(o) ~= "userdata" then return nil end
	return tolua.type(o)
end
-- The number every number argument is: 0 first, then, where a constructor
-- refuses it, 2.
NUMBER = 0
function value(kind, depth)
	local k, t = string.match(kind, "^(%a+):?(.*)$")
	if k == "n" then return NUMBER
	elseif k == "b" then return false
	elseif k == "s" then return "s"
	elseif k == "t" then return {}
	elseif k == "c" or k == "p" or k == "P" or k == "r" then
		if t == "GUI::Painter" then return PAINTER end
		if depth < 3 then
			local maker = maker_of(t)
			if maker then
				local ok, o = pcall(construct, maker, depth + 1)
				if ok then return o end
			end
		end
	end
	return nil
end
function arguments(params, depth)
	local args = { n = #params }
	for i, kind in ipairs(params) do
		args[i] = value(kind, depth)
	end
	return args
end
function construct(c, depth)
	local last
	for _, number in ipairs({ 0, 2 }) do
		for _, params in ipairs(c.ctors) do
			NUMBER = number
			local args = arguments(params, depth)
			NUMBER = 0
			local cls = at_path(c.path)
			local ok, o
			if c.collect then
				ok, o = pcall(cls, unpack(args, 1, args.n))
			else
				ok, o = pcall(function() return made(cls:new(unpack(args, 1, args.n))) end)
			end
			if ok and type(o) == "userdata" then
				if tolua.type(o) == "GUI_Timer" then TIMERS[o] = true end
				return o
			end
			last = tostring(ok) .. " " .. type(o) .. " " .. tostring(o)
		end
	end
	if c.getter then
		-- No constructor: what a method of another class gives (a tree's
		-- item, a world's broad phase); the owner is kept for the sweep.
		local f = c.getter.method
		local owner = f.static and at_path(c.getter.owner.path) or construct(c.getter.owner, depth)
		OWNERS[#OWNERS + 1] = owner
		local args = arguments(f[3], depth)
		local o = owner[f[1]](owner, unpack(args, 1, args.n))
		if type(o) ~= "userdata" then
			-- An argument another owner made may be refused (a tree takes
			-- only its own items as parents): the call with its defaults.
			local ok, r = pcall(owner[f[1]], owner)
			if ok then o = r end
		end
		if type(o) == "userdata" then
			-- What a static create makes is the script's to delete.
			if f.static and f[1] == "create" then made(o) end
			return o
		end
	end
	error("no constructor of " .. c.type .. " made one: " .. tostring(last))
end
OWNERS = {}
-- The class a script makes for t: t itself, or the first derived from it.
function maker_of(t)
	local c = BY_TYPE[t]
	if c and #c.ctors > 0 and at_path(c.path) then return c end
	-- A class scripts make only through its override class (the frame loop).
	if c and c.override and #c.override.ctors > 0 and at_path(c.override[1]) then
		return { type = c.type, path = c.override[1], ctors = c.override.ctors, collect = c.collect }
	end
	for _, d in ipairs(API.classes) do
		if #d.ctors > 0 and derives(d.type, t) and at_path(d.path) then return d end
	end
	-- A method of a class a script makes that gives a t, or a static
	-- function that does (the engine's single one).
	for _, d in ipairs(API.classes) do
		if at_path(d.path) then
			for _, f in ipairs(d.methods) do
				local r = f.ret and string.match(f.ret, "^[cpPr]:(.*)$")
				if r and (f.static or #d.ctors > 0) and derives(r, t) and BY_TYPE[r] then
					return { type = r, ctors = {}, getter = { owner = d, method = f } }
				end
			end
		end
	end
	return nil
end
)lua" LUA_CHUNK_MADE R"lua(TIMERS = setmetatable({}, { __mode = "k" })
)lua" LUA_CHUNK_WINDOW R"lua(function loop()
	advance_clock(20)
	local list = {}
	for t in pairs(TIMERS) do list[#list + 1] = t end
	for _, t in ipairs(list) do pcall(function() t:poll() end) end
	pcall(function() WIN:check_for_updates() end)
	pcall(function() WIN:redraw_all() end)
end
-- Classes whose objects only an engine part this program lacks gives.
UNREACHABLE = {
	["SpatialIndexer"] = "only a renderer gives one, and this program opens no display",
}
-- What the sweep never calls, and why: each reaches outside the process,
-- blocks it or ends it.
LEAVE_OUT = {
	["delay"] = true, ["run"] = true, ["execute"] = true, ["wait"] = true,
	["wait_with_timeout"] = true, ["wait_to_finish"] = true, ["exit"] = true,
	["delete"] = true,
}
)lua" LUA_CHUNK_HANDLE_READS R"lua(-- A use of a handle: every plain variable of its class read, every getter
-- without arguments called. A handle that names freed memory is found here.
function use(h)
	local t = type_of(h)
	if not t then return end
	t = string.gsub(t, "^deleted ", "")
	t = string.gsub(t, "^const ", "")
	read_vars(h, t)
	for _, m in ipairs(all_of(t, "members")) do
		pcall(function() local x = h[m[1]] if m.array then x = x[0] end return tostring(x) end)
	end
	call_getters(h, t)
end
-- Every operation of the object's own class (an override class's object:
-- of its class) called once with the sweep's arguments: what the object does
-- after the action.
function drive(o)
	local t = type_of(o)
	local c = t and BY_TYPE[t]
	while c and #c.methods == 0 and c.base do c = BY_TYPE[c.base] end
	if not c then return end
	for _, f in ipairs(c.methods) do
		if not LEAVE_OUT[f[1]] and not f.static then
			local args = arguments(f[3], 2)
			pcall(function() o[f[1]](o, unpack(args, 1, args.n)) end)
		end
	end
end
-- The object given to the operations of other classes that take one of its
-- class (at most GIVE_LIMIT of them, in the lists' order): the engine then
-- calls what an override class's object overrides.
GIVE_LIMIT = 8
function give(o)
	local t = type_of(o)
	local given = 0
	for _, d in ipairs(API.classes) do
		if given >= GIVE_LIMIT then return end
		for _, f in ipairs(d.methods) do
			local at
			for i, kind in ipairs(f[3]) do
				local k, pt = string.match(kind, "^(%a+):?(.*)$")
				if (k == "p" or k == "P" or k == "r" or k == "c") and pt ~= "" and pt ~= "GUI::Painter" and derives(t, pt) then at = i end
			end
			if at and not LEAVE_OUT[f[1]] and given < GIVE_LIMIT then
				local owner
				if f.static then
					owner = at_path(d.path)
				else
					local maker = maker_of(d.type)
					local ok, x = pcall(construct, maker or { ctors = {} }, 1)
					owner = ok and x or nil
				end
				if owner then
					given = given + 1
					local args = arguments(f[3], 2)
					args[at] = o
					pcall(function() owner[f[1]](owner, unpack(args, 1, args.n)) end)
				end
			end
		end
	end
end
-- What a case could not reach (no object of the class, nothing the engine
-- calls): the case says so and is skipped, with the reason.
function unreached(why)
	UNREACHED = why
	error(UNREACHED_MARK)
end
UNREACHED_MARK = "the sweep reached nothing"

-- The end of a case: everything let go, what the script made deleted,
-- everything collected.
function finish()
	O, ROOT, WIN, KEPT = nil, nil, nil, {}
	OWNERS = {}
	for i = #MADE, 1, -1 do
		pcall(function() MADE[i]:delete() end)
		MADE[i] = nil
	end
	collectgarbage()
	if H then
		H:delete()
		H = nil
	end
	collectgarbage()
end
KEPT = {}
)lua";

inline TestTime *clock_service = nullptr;
inline TestPainter *painter = nullptr;

// advance_clock(ms): moves the clock the GUI timers read on.
inline int lua_advance_clock(lua_State *L) {
	clock_service->advance((Uint64)luaL_checknumber(L, 1) * 1000);
	return 0;
}

// emit_signal(object, signal, type): emits the object's signal with
// value-initialised arguments, as an operation of the object does (the
// object busy while its handlers run).
inline int lua_emit_signal(lua_State *L) {
	void *object = tolua_tousertype(L, 1, nullptr);
	void *signal = tolua_tousertype(L, 2, nullptr);
	const char *type = luaL_checkstring(L, 3);
	for (const ApiSignalEmitter &e : API_SIGNAL_EMITTERS) {
		if (object && signal && strcmp(e.type, type) == 0 && e.emit) {
			ToluaBusy busy(object, L, true);
			e.emit(signal);
			return 0;
		}
	}
	return luaL_error(L, "no emitter for %s", type);
}

// A case's Lua that runs past this many instructions raises: a loop in the
// sweep's own Lua ends as an error, not a hang. Engine code that goes on
// calling into the case after that error (it takes an override's error as a
// default answer and asks again) is a hang of the engine's: the child ends
// there, failing the case, rather than spend minutes on every call's error.
const long long MAX_INSTRUCTIONS = 5000000;
const int HOOK_STEP = 10000;
const int HANG_CODE = 5;
inline long long instructions = 0;

inline void count_instructions(lua_State *L, lua_Debug *) {
	instructions += HOOK_STEP;
	if (instructions > 2 * MAX_INSTRUCTIONS) {
		fprintf(stderr, "sweep case: the engine kept calling the case past %lld instructions\n", 2 * MAX_INSTRUCTIONS);
		fflush(stderr);
		_exit(HANG_CODE);
	}
	if (instructions > MAX_INSTRUCTIONS) {
		luaL_error(L, "the case ran past %d instructions", (int)MAX_INSTRUCTIONS);
	}
}

// The known failures, case name to reason, read once.
inline const std::map<std::string, std::string> &known_failures() {
	static std::map<std::string, std::string> *list = nullptr;
	if (!list) {
		list = new std::map<std::string, std::string>;
		const char *dir = getenv("ENGINE_SOURCE_DIR");
		std::string path = std::string(dir ? dir : ".") + "/tests/lua_sweep/sweep_known_failures.txt";
		std::ifstream in(path);
		std::string line;
		while (std::getline(in, line)) {
			if (line.empty() || line[0] == '#') {
				continue;
			}
			std::istringstream words(line);
			std::string name;
			words >> name;
			std::string reason;
			std::getline(words, reason);
			size_t start = reason.find_first_not_of(" \t");
			(*list)[name] = start == std::string::npos ? "" : reason.substr(start);
		}
	}
	return *list;
}

// The lines of a child's standard error that say what ended it: the
// sanitizer's summary, the case's own message.
inline std::string cause_in(const std::string &p_text) {
	std::string cause;
	std::istringstream lines(p_text);
	std::string line;
	while (std::getline(lines, line)) {
		if (line.rfind("SUMMARY: ", 0) == 0 || line.rfind("sweep case: ", 0) == 0 || line.find("runtime error:") != std::string::npos ||
				line.find("terminate called") != std::string::npos) {
			cause += (cause.empty() ? "" : " | ") + line;
		}
	}
	return cause.empty() ? "no report (see the output above)" : cause;
}

// The engine as start-up leaves it (an object registry with the engine's
// types, the broad phase, the clock), made once for the process: each case
// runs in a copy of it.
inline void set_up_engine() {
	static bool done = false;
	if (done) {
		return;
	}
	done = true;
	Mutex_SDL::set_as_default();
	BroadPhaseBasic::set_as_default();
	new IAPI_Persist;
	clock_service = new TestTime;
	Main::register_engine_types();
	painter = new TestPainter(GUI::Point(320, 240), GUI::Color(0));
	int font = painter->create_font(10, 8);
	int glyph = painter->make_bitmap(GUI::Point(16, 16), GUI::Color(255));
	for (int ch = 32; ch < 127; ch++) {
		painter->font_add_char(font, ch, glyph, GUI::Rect(GUI::Point(0, 0), GUI::Point(4, 6)), 0);
	}
}

inline int append_dump(lua_State *, const void *p_data, size_t p_size, void *p_out) {
	static_cast<std::string *>(p_out)->append(static_cast<const char *>(p_data), p_size);
	return 0;
}

// Loads one of the sweep's own chunks (a text that never changes within
// the process): compiled once, its bytecode loaded after that, so that a
// state made for each case does not parse the grammar again.
inline int load_chunk(lua_State *L, const char *p_text, const char *p_name) {
	static std::map<const char *, std::string> compiled;
	auto at = compiled.find(p_text);
	if (at != compiled.end()) {
		return luaL_loadbuffer(L, at->second.data(), at->second.size(), p_name);
	}
	int status = luaL_loadbuffer(L, p_text, strlen(p_text), p_name);
	if (status == 0) {
		std::string code;
		if (lua_dump(L, append_dump, &code) == 0) {
			compiled[p_text] = code;
		}
	}
	return status;
}

// A state made as the engine makes one, with the sweep's functions and the
// chunks given (the engine made once for the process, before it).
inline lua_State *new_state() {
	static LuaManager *manager = nullptr;
	set_up_engine();
	if (!manager) {
		manager = new LuaManager;
	}
	lua_State *L = manager->create_lua_state();
	if (!L) {
		return nullptr;
	}
	lua_register(L, "advance_clock", lua_advance_clock);
	lua_register(L, "emit_signal", lua_emit_signal);
	tolua_pushusertype(L, (void *)painter, "GUI::Painter");
	lua_setglobal(L, "PAINTER");
	for (const char *chunk : { API_GRAMMAR, API_KINDS, MAKERS }) {
		if (load_chunk(L, chunk, "sweep") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
			fprintf(stderr, "sweep: a chunk failed: %s\n", lua_tostring(L, -1));
			lua_close(L);
			return nullptr;
		}
	}
	return L;
}

// Such a state made once for the process: a case run alone forks and runs
// in the child's copy of it, so no case sees what another did.
inline lua_State *prepared_state() {
	static lua_State *state = nullptr;
	if (!state) {
		state = new_state();
	}
	return state;
}

// Whether this build and run show a listed failure of the reason given:
// the sanitizers find what the list names, and a leak only when the leak
// check is on. A list entry is judged only where it can be seen, so that
// a run without them does not take it for mended.
inline bool can_judge(const std::string &p_reason) {
#if defined(__SANITIZE_ADDRESS__)
	const char *options = getenv("ASAN_OPTIONS");
	bool leaks_checked = !(options && strstr(options, "detect_leaks=0"));
	return leaks_checked || p_reason.rfind("leak", 0) != 0;
#else
	(void)p_reason;
	return false;
#endif
}

// What a case runs: the sweep's own functions, then the case's Lua.
struct CaseText {
	const char *own;
	std::string lua;
};

// Every case of the program by name, as its suite listed it.
inline std::map<std::string, CaseText> &case_texts() {
	static std::map<std::string, CaseText> texts;
	return texts;
}

// What a case did in a child: its exit status (as waitpid gives it) and
// what it wrote to standard error.
struct Outcome {
	int status = 0;
	std::string text;
};

// How many cases one child runs at most, one after another.
const size_t BATCH = 24;

class SweepTest : public ::testing::Test {
protected:
	// A child's exit code when its case reached nothing to sweep.
	static const int UNREACHED_CODE = 4;

	// The child's work: the sweep's own chunk, then p_lua, run in the
	// state given, the state closed, the leak check. Gives the exit code.
	static int child(lua_State *L, const char *p_own, const std::string &p_lua) {
		int code = 0;
		instructions = 0;
		lua_sethook(L, count_instructions, LUA_MASKCOUNT, HOOK_STEP);
		for (int part = 0; part < 2 && code == 0; part++) {
			int loaded = part == 0 ? load_chunk(L, p_own, "case") : luaL_loadbuffer(L, p_lua.data(), p_lua.size(), "case");
			if (loaded != 0 || lua_pcall(L, 0, 0, 0) != 0) {
				fprintf(stderr, "sweep case: %s\n", lua_tostring(L, -1));
				lua_pop(L, 1);
				code = 2;
			}
		}
		lua_sethook(L, nullptr, 0, 0);
		lua_getglobal(L, "UNREACHED");
		if (lua_isstring(L, -1)) {
			// Said first, so that the parent finds it.
			fprintf(stderr, "sweep unreached: %s\n", lua_tostring(L, -1));
			code = UNREACHED_CODE;
		}
		lua_pop(L, 1);
		lua_close(L);
#if defined(__SANITIZE_ADDRESS__)
		if ((code == 0 || code == UNREACHED_CODE) && __lsan_do_recoverable_leak_check() != 0) {
			fprintf(stderr, "sweep case: the state's close left memory\n");
			code = 3;
		}
#endif
		return code;
	}

	// Runs p_run in a forked child whose standard error goes to a file;
	// gives the child's status and what it wrote.
	template <class F>
	static Outcome in_child(F p_run) {
		Outcome outcome;
		fflush(stdout);
		fflush(stderr);
		FILE *out = tmpfile();
		if (!out) {
			outcome.status = -1;
			outcome.text = "sweep case: no temporary file";
			return outcome;
		}
		pid_t pid = fork();
		if (pid == 0) {
			dup2(fileno(out), 2);
#if defined(__SANITIZE_ADDRESS__)
			// What the engine lends a script for one call lives in the
			// caller's frame: a handle kept past the call reads a returned
			// frame, which only a fake stack shows.
			__asan_option_detect_stack_use_after_return = 1;
#endif
			int code = p_run();
			fflush(stderr);
			_exit(code);
		}
		if (pid < 0) {
			outcome.status = -1;
			outcome.text = "sweep case: fork failed";
			fclose(out);
			return outcome;
		}
		while (waitpid(pid, &outcome.status, 0) < 0) {
		}
		rewind(out);
		char buffer[4096];
		size_t n;
		while ((n = fread(buffer, 1, sizeof(buffer), out)) > 0) {
			outcome.text.append(buffer, n);
		}
		fclose(out);
		return outcome;
	}

	// One case in the current process (a child): its files (a path a case
	// passes is a relative "s") in an empty directory of its own, removed
	// after it.
	static int case_here(lua_State *L, const CaseText &p_text) {
		std::string dir = (std::filesystem::temp_directory_path() / "lua_sweep_XXXXXX").string();
		if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) {
			fprintf(stderr, "sweep case: no directory of its own\n");
			return 2;
		}
		int code = L ? child(L, p_text.own, p_text.lua) : 2;
		if (chdir("/") == 0) {
			std::error_code ignored;
			std::filesystem::remove_all(dir, ignored);
		}
		return code;
	}

	// The case alone, in a child's copy of the prepared state.
	static Outcome alone(const CaseText &p_text) {
		lua_State *L = prepared_state();
		return in_child([&]() { return case_here(L, p_text); });
	}

	// The cases this process runs, in the order it runs them (gtest's
	// filter and shard applied), by the name their parameter prints.
	static const std::vector<std::string> &selected() {
		static std::vector<std::string> *list = nullptr;
		if (!list) {
			list = new std::vector<std::string>;
			::testing::UnitTest *unit = ::testing::UnitTest::GetInstance();
			for (int i = 0; i < unit->total_test_suite_count(); i++) {
				const ::testing::TestSuite *suite = unit->GetTestSuite(i);
				for (int j = 0; j < suite->total_test_count(); j++) {
					const ::testing::TestInfo *info = suite->GetTestInfo(j);
					if (info->should_run() && info->value_param() && case_texts().count(info->value_param())) {
						list->push_back(info->value_param());
					}
				}
			}
		}
		return *list;
	}

	// What each case did, once a child ran it.
	static std::map<std::string, Outcome> &outcomes() {
		static std::map<std::string, Outcome> done;
		return done;
	}

	// Runs p_case and the cases after it that this process runs (at most
	// BATCH, each judged where this build can see it) in one child, one
	// after another, each in a state of its own that it closes, followed by
	// the leak check: a case's outcome is what it would be alone, without a
	// fork, a state made from nothing and a leak check over a copied heap
	// each (most of a case's cost). The child stops after a case that
	// fails; the cases after it are run by a later child.
	static void batch_from(const std::string &p_case) {
		std::vector<std::string> names;
		const std::vector<std::string> &order = selected();
		auto at = std::find(order.begin(), order.end(), p_case);
		if (at == order.end()) {
			names.push_back(p_case);
		}
		for (; at != order.end() && names.size() < BATCH; ++at) {
			auto known = known_failures().find(*at);
			if (!outcomes().count(*at) && (known == known_failures().end() || can_judge(known->second))) {
				names.push_back(*at);
			}
		}
		FILE *verdicts = tmpfile();
		if (!verdicts) {
			return;
		}
		Outcome all = in_child([&]() {
			for (const std::string &name : names) {
				fprintf(stderr, "%s%s\n", MARK, name.c_str());
				fflush(stderr);
				int code = case_here(new_state(), case_texts()[name]);
				fflush(stderr);
				fprintf(verdicts, "%s %d\n", name.c_str(), code);
				fflush(verdicts);
				if (code != 0 && code != UNREACHED_CODE) {
					return code;
				}
			}
			return 0;
		});
		// Each case's part of the child's output.
		std::map<std::string, std::string> texts;
		std::string current;
		std::istringstream lines(all.text);
		std::string line;
		while (std::getline(lines, line)) {
			if (line.rfind(MARK, 0) == 0) {
				current = line.substr(strlen(MARK));
				continue;
			}
			texts[current] += line + "\n";
		}
		rewind(verdicts);
		char name[512];
		int code;
		std::string last;
		while (fscanf(verdicts, "%511s %d", name, &code) == 2) {
			Outcome &o = outcomes()[name];
			o.status = code << 8; // as waitpid gives an exit code
			o.text = texts[name];
			last = name;
		}
		fclose(verdicts);
		// The case that ended the child before it said what it did.
		if (!current.empty() && current != last && !outcomes().count(current)) {
			Outcome &o = outcomes()[current];
			o.status = all.status;
			o.text = texts[current];
		}
	}

	static constexpr const char *MARK = "@@sweep case ";

	// Runs the case p_case (p_own, the sweep's own functions, then p_lua,
	// the case's work; an error of either fails the case), in a child, then
	// closes the state and checks for leaks. Fails the case with what went
	// wrong, or, for a case of the known list, when nothing did.
	void run_case(const std::string &p_case, const char *p_own, const std::string &p_lua) {
		case_texts()[p_case] = CaseText{ p_own, p_lua };
		auto known = known_failures().find(p_case);
		if (known != known_failures().end() && !can_judge(known->second)) {
			GTEST_SKIP() << "listed as failing (" << known->second << "), which this build or run cannot see";
		}
		ASSERT_NE(prepared_state(), nullptr);
		if (!outcomes().count(p_case)) {
			batch_from(p_case);
		}
		Outcome outcome = outcomes()[p_case];
		auto passes = [](const Outcome &o) {
			return WIFEXITED(o.status) && (WEXITSTATUS(o.status) == 0 || WEXITSTATUS(o.status) == UNREACHED_CODE);
		};
		bool passed = passes(outcome);
		bool listed = known != known_failures().end();
		if (passed == listed) {
			// What the batch found against the case's standing (a failure
			// of a case not listed, a pass of a listed one) is judged
			// alone, in a fresh copy of the prepared state, so that its
			// report is its own and nothing a case before it left in the
			// engine, or a state made anew, decides it.
			Outcome first = outcome;
			outcome = alone(case_texts()[p_case]);
			passed = passes(outcome);
			if (!listed && passed) {
				fprintf(stderr, "sweep: %s failed after other cases in its child, and passes alone: %s\n", p_case.c_str(),
						cause_in(first.text).c_str());
			}
		}
		const std::string &text = outcome.text;
		int status = outcome.status;
		bool unreached = WIFEXITED(status) && WEXITSTATUS(status) == UNREACHED_CODE;
		if (known != known_failures().end()) {
			EXPECT_FALSE(passed) << p_case << " now passes, remove it from tests/lua_sweep/sweep_known_failures.txt";
			if (!passed) {
				// Said on one line, so that a run shows what each listed case still does.
				fprintf(stderr, "sweep: %s fails as listed: %s\n", p_case.c_str(), cause_in(text).c_str());
			}
			return;
		}
		if (!passed) {
			fprintf(stderr, "%s", text.c_str());
		}
		if (passed && unreached) {
			size_t at = text.find("sweep unreached: ");
			std::string why = at == std::string::npos ? "" : text.substr(at + 17, text.find('\n', at) - at - 17);
			GTEST_SKIP() << why;
		}
		EXPECT_TRUE(passed) << p_case << ": " << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) + ", " : "")
							<< cause_in(text);
	}
};

// A readable gtest name of a generated case.
struct CaseName {
	template <class T>
	std::string operator()(const ::testing::TestParamInfo<T> &p_info) const {
		return p_info.param.name;
	}
};

} // namespace sweep

#endif
