#include "lua/lua_deferred.h"

#include "gui/base/walk.h"
#include "lua/lua_dbcall.h"
#include "os/override_watch.h"
#include "types/error_macros.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

namespace {

const char *const QUEUE_KEY = "tolua_deferred";

struct Entry {
	// The plain object a free is queued for; null for a released reference.
	void *object = nullptr;
	ToluaFree free;
	ToluaInUse in_use;
	IRef<IObj> ref;
	// The address a script's handle named the object by, which its bound
	// operations are marked busy by.
	const void *address = nullptr;
	bool done = false;
};

struct Queue {
	std::vector<Entry> entries;
	// Set while the queue frees: a free that reaches a safe point again
	// (a destructor that runs a script) leaves the rest to the running pass.
	bool draining = false;
	// The state closed (its sentinel was finalized) while a pass ran: a
	// collection that a free ran, in a finalizer at the close, reached the
	// sentinel. The running pass closes the queue when it returns.
	bool closed = false;
};

// Plain objects that wait, each with its queue (objects are the state's
// main thread's; addresses are unique while they wait).
std::unordered_map<const void *, Queue *> &waiting() {
	static std::unordered_map<const void *, Queue *> map;
	return map;
}

// Objects that a holder still waiting to be freed held, by holder.
std::unordered_multimap<const void *, const void *> &waiting_holds() {
	static std::unordered_multimap<const void *, const void *> map;
	return map;
}

bool held_by_waiting_holder(const void *p_object) {
	for (const auto &hold : waiting_holds()) {
		if (hold.second == p_object) {
			return true;
		}
	}
	return false;
}

void (*released_hook)(lua_State *, const void *) = nullptr;

// Entries waiting in every queue: a bound operation's end, on the path of
// every script call, looks at its queue only when something waits.
size_t queued = 0;

// The objects whose bound operation (or whose override, called from their
// own native code) runs now, innermost last.
struct Busy {
	const void *object;
	// The state's registry: what the state's threads share.
	const void *state;
	const void *guard;
	// Order among marks and bound calls.
	size_t seq;
	// A mark of an engine-to-Lua call (not of a bound operation).
	bool engine;
};
thread_local std::vector<Busy> busy;

// The scripts' bound calls that run now, innermost last: where an error of
// a call the engine makes into Lua goes back to the script.
struct Bound {
	const ToluaBoundCall *call;
	// Its thread; the state (the registry its threads share) is read from
	// it only when an error looks for its bound call, off the path of every
	// call.
	lua_State *thread;
	size_t seq;
};
thread_local std::vector<Bound> bound_calls;
thread_local size_t next_seq = 0;

// The bodies of engine-to-Lua calls that run now (script code, inside the
// call's protected call), innermost last.
struct Running {
	const void *state;
	size_t seq;
};
thread_local std::vector<Running> bodies;

// An error waiting for the bound call it goes back to.
struct Kept {
	// Null once the call ended without raising it (left by another error):
	// its registry reference is released at the state's next chance.
	const ToluaBoundCall *owner;
	const void *state;
	int ref;
	std::string text;
};
thread_local std::vector<Kept> kept_errors;

// Failures of overrides the engine called with no script's call below to
// raise them (reported and dropped): what an OverrideWatch begun before
// one sees.
thread_local uint64_t failures_dropped = 0;

const void *state_tag(lua_State *L) {
	return L ? lua_topointer(L, LUA_REGISTRYINDEX) : nullptr;
}

// For the toolkit: whether engine code that a script reached, or that
// called a script, is on this thread's stack (what it frees then waits for
// a safe point).
bool engine_code_of_scripts() {
	return !busy.empty();
}

// Whether engine code that the state's scripts reached is running: a mark of
// the state's (another state's engine code holds none of its objects).
bool state_busy(lua_State *L) {
	const void *tag = state_tag(L);
	for (const Busy &b : busy) {
		if (b.state == tag) {
			return true;
		}
	}
	return false;
}

// Drops every mark of the state (none of its code can be running).
void drop_marks(lua_State *L) {
	const void *tag = state_tag(L);
	busy.erase(std::remove_if(busy.begin(), busy.end(), [tag](const Busy &b) { return b.state == tag; }), busy.end());
}

Queue *queue_of(lua_State *L) {
	if (!L) {
		return nullptr;
	}
	lua_getfield(L, LUA_REGISTRYINDEX, QUEUE_KEY);
	Queue **slot = static_cast<Queue **>(lua_touserdata(L, -1));
	lua_pop(L, 1);
	return slot ? *slot : nullptr;
}

void close_now(Queue *q);

// Runs one entry's free (or drops its reference).
void run(Entry &p_entry, lua_State *L) {
	if (p_entry.object) {
		waiting().erase(p_entry.object);
		ToluaFree free = std::move(p_entry.free);
		p_entry.free = nullptr;
		p_entry.in_use = nullptr;
		free(L);
		waiting_holds().erase(p_entry.address);
	} else {
		// The reference may be the object's last: its destructor runs here.
		{
			IRef<IObj> ref = std::move(p_entry.ref);
			p_entry.ref = IRef<IObj>();
		}
		if (L && released_hook) {
			released_hook(L, p_entry.address);
		}
	}
}

// Frees what waits. While the state is open (p_closing false), an entry that
// is busy or in use stays for a later pass; a free may queue more (a
// destructor's handles, a collector step run by what it allocates), which the
// same pass takes in turn. At the close everything goes, first what has no
// test of use (holders, plain objects), then toolkit objects, whose children
// the holders may have used.
void drain(Queue *q, lua_State *L, bool p_closing) {
	if (q->draining) {
		return;
	}
	q->draining = true;
	for (int round = 0; round < (p_closing ? 3 : 1); round++) {
		bool progress = true;
		while (progress) {
			progress = false;
			// Indices, not iterators: a free may append to the queue.
			for (size_t i = 0; i < q->entries.size(); i++) {
				if (q->entries[i].done) {
					continue;
				}
				if (p_closing) {
					// What a waiting holder held goes after it; the last round
					// takes whatever is left (holders that hold each other).
					if ((round == 0 && q->entries[i].in_use) ||
							(round < 2 && held_by_waiting_holder(q->entries[i].address))) {
						continue;
					}
				} else if (tolua_is_busy(q->entries[i].address) || held_by_waiting_holder(q->entries[i].address) ||
						(q->entries[i].in_use && q->entries[i].in_use(L))) {
					continue;
				}
				Entry entry = std::move(q->entries[i]);
				q->entries[i].done = true;
				queued--;
				q->entries[i].object = nullptr;
				run(entry, p_closing ? nullptr : L);
				progress = true;
			}
		}
		q->entries.erase(std::remove_if(q->entries.begin(), q->entries.end(), [](const Entry &e) { return e.done; }),
				q->entries.end());
	}
	q->draining = false;
	if (q->closed && !p_closing) {
		close_now(q);
	}
}

// Frees everything left at the state's close, and the queue. Nothing reads
// the state any more.
void close_now(Queue *q) {
	drain(q, nullptr, true);
	// What the toolkit retired while a script's engine code ran, and no safe
	// point came for since (an error that left through a host's own
	// protected call), goes with the state too.
	GUI::Walk::safe_point();
	for (Entry &e : q->entries) {
		if (e.object) {
			waiting().erase(e.object);
		}
		queued -= e.done ? 0 : 1;
	}
	delete q;
	waiting_holds().clear();
}

// The sentinel's collector: the state closes, after every object it made
// has been finalized.
int close_queue(lua_State *L) {
	Queue **slot = static_cast<Queue **>(lua_touserdata(L, 1));
	if (!slot || !*slot) {
		return 0;
	}
	Queue *q = *slot;
	*slot = nullptr;

	// Marks a Lua error left behind in the state go with it, and so do the
	// errors no script will see now.
	drop_marks(L);
	tolua_report_kept_errors(L);
	// What is queued from now on is freed at once (the state has no queue).
	// A pass of the queue that runs now (a free whose finalizer collected)
	// still reads it: the queue outlives it, and goes when it returns.
	if (q->draining) {
		q->closed = true;
		return 0;
	}
	close_now(q);
	return 0;
}

} // namespace

void tolua_deferred_open(lua_State *L) {
	if (queue_of(L)) {
		return;
	}
	GUI::Walk::set_script_hook(&engine_code_of_scripts);
	Queue **slot = static_cast<Queue **>(lua_newuserdata(L, sizeof(Queue *)));
	*slot = nullptr;
	lua_newtable(L);
	lua_pushcfunction(L, close_queue);
	lua_setfield(L, -2, "__gc");
	lua_setmetatable(L, -2);
	*slot = new Queue();
	lua_setfield(L, LUA_REGISTRYINDEX, QUEUE_KEY);
}

bool tolua_deferred_enabled(lua_State *L) {
	return queue_of(L) != nullptr;
}

bool tolua_defer_free(lua_State *L, void *p_object, ToluaFree p_free, ToluaInUse p_in_use) {
	Queue *q = queue_of(L);
	if (!q || !p_object) {
		return false;
	}
	if (waiting().count(p_object)) {
		return true;
	}
	if (!state_busy(L) && !q->draining && !(p_in_use && p_in_use(L)) && !held_by_waiting_holder(p_object)) {
		// No engine code is below the script, and no holder that waits
		// uses the object: the caller frees at once.
		return false;
	}
	Entry entry;
	entry.object = p_object;
	entry.address = p_object;
	entry.free = std::move(p_free);
	entry.in_use = std::move(p_in_use);
	q->entries.push_back(std::move(entry));
	queued++;
	waiting()[p_object] = q;
	return true;
}

bool tolua_defer_call(lua_State *L, void *p_key, ToluaFree p_call) {
	Queue *q = queue_of(L);
	if (!q || !p_key || waiting().count(p_key)) {
		return false;
	}
	Entry entry;
	entry.object = p_key;
	entry.address = p_key;
	entry.free = std::move(p_call);
	q->entries.push_back(std::move(entry));
	queued++;
	waiting()[p_key] = q;
	return true;
}

bool tolua_defer_release(lua_State *L, const IRef<IObj> &p_ref, const void *p_address) {
	Queue *q = queue_of(L);
	if (!q || (!state_busy(L) && !q->draining)) {
		return false;
	}
	if (p_ref.is_null()) {
		return true;
	}
	Entry entry;
	entry.ref = p_ref;
	entry.address = p_address;
	q->entries.push_back(std::move(entry));
	queued++;
	return true;
}

void tolua_deferred_forget(const void *p_object) {
	auto it = waiting().find(p_object);
	if (it == waiting().end()) {
		return;
	}
	Queue *q = it->second;
	waiting().erase(it);
	waiting_holds().erase(p_object);
	for (Entry &e : q->entries) {
		if (!e.done && e.object == p_object) {
			e.done = true;
			queued--;
			e.object = nullptr;
			e.free = nullptr;
			e.in_use = nullptr;
		}
	}
}

void tolua_deferred_hold(lua_State *L, const void *p_holder, const void *p_held) {
	Queue *q = queue_of(L);
	// Whatever made the holder wait (engine code below, or a child that
	// another object holds), its native code uses p_held until it is freed.
	if (q && waiting().count(p_holder)) {
		waiting_holds().emplace(p_holder, p_held);
	}
}

void tolua_deferred_on_release(void (*p_hook)(lua_State *, const void *)) {
	released_hook = p_hook;
}

bool tolua_free_is_deferred(const void *p_object) {
	return waiting().count(p_object) != 0;
}

int tolua_deferred_count(lua_State *L) {
	Queue *q = queue_of(L);
	if (!q) {
		return 0;
	}
	int count = 0;
	for (const Entry &e : q->entries) {
		count += e.done ? 0 : 1;
	}
	return count;
}

void tolua_free_deferred(lua_State *L) {
	if (queued > 0) {
		Queue *q = queue_of(L);
		if (q && !q->entries.empty()) {
			drain(q, L, false);
		}
	}
	// What the toolkit retired while engine code of a script's ran goes at
	// the same safe point (not while a walk or an emission of its own runs).
	GUI::Walk::safe_point();
}

void tolua_free_deferred_at_top(lua_State *L) {
	lua_Debug ar;
	if (L && lua_getstack(L, 0, &ar) == 0) {
		// No Lua function runs on the state: no bound operation of it can be
		// running, and a mark of one is left over from an error that crossed
		// native code.
		drop_marks(L);
		tolua_free_deferred(L);
	}
}

ToluaBusy::ToluaBusy(const void *p_object, lua_State *p_state, bool p_drain) :
		object(p_object), state(state_tag(p_state)), drain(p_drain ? p_state : nullptr), unwinding(std::uncaught_exceptions()) {
	busy.push_back(Busy{ p_object, state, this, next_seq++, p_drain == false });
}

ToluaBusy::~ToluaBusy() {
	// Guards end in reverse order; the search only guards against surprises
	// (and a mark the state's top-level safe point already dropped).
	for (size_t i = busy.size(); i-- > 0;) {
		if (busy[i].guard == this) {
			busy.erase(busy.begin() + (long)i);
			break;
		}
	}
	// A Lua error of this build is an exception: while one unwinds through
	// the guard, its state has the error in flight, and a free that runs Lua
	// (a finalizer, a handler) there, or raises, would end the program. What
	// waits goes where the error is caught, or at the next safe point.
	if (drain && (queued > 0 || GUI::Walk::has_retired()) && !state_busy(drain) &&
			std::uncaught_exceptions() <= unwinding) {
		tolua_free_deferred(drain);
	}
}

int ToluaEngineCall::protected_call(int p_nargs, int p_nresults) {
	return lua_dbcall(state, p_nargs, p_nresults, String("print_traceback"));
}

/* Errors of engine-to-Lua calls */

thread_local int ToluaBoundCall::tolua_errors_kept = 0;

namespace {

// The text of the error value at p_index, for a report.
std::string error_text(lua_State *L, int p_index) {
	if (lua_type(L, p_index) == LUA_TSTRING || lua_type(L, p_index) == LUA_TNUMBER) {
		size_t length = 0;
		const char *text = lua_tolstring(L, p_index, &length);
		return std::string(text, length);
	}
	return std::string("(error object is a ") + luaL_typename(L, p_index) + " value)";
}

void report_error(const std::string &p_text) {
	std::string text = "Lua error with no script below to see it: " + p_text;
	ERR_PRINT(text.c_str());
}

// Releases the registry references of errors whose call ended without
// raising them.
void release_orphans(lua_State *L) {
	const void *tag = state_tag(L);
	for (size_t i = kept_errors.size(); i-- > 0;) {
		if (kept_errors[i].owner == nullptr && kept_errors[i].state == tag) {
			luaL_unref(L, LUA_REGISTRYINDEX, kept_errors[i].ref);
			kept_errors.erase(kept_errors.begin() + (long)i);
		}
	}
}

// The bound call that an error of an engine-to-Lua call (whose own mark is
// p_own) goes back to: the state's innermost one, when no other
// engine-to-Lua call of the state came after it (its Lua code, not a bound
// call, is what the engine returns to). Null when there is none.
const ToluaBoundCall *owner_of_error(lua_State *L, const void *p_own) {
	const void *tag = state_tag(L);
	size_t engine_seq = 0;
	bool engine = false;
	for (size_t i = busy.size(); i-- > 0;) {
		if (busy[i].guard != p_own && busy[i].state == tag && busy[i].engine) {
			engine_seq = busy[i].seq;
			engine = true;
			break;
		}
	}
	for (size_t i = bound_calls.size(); i-- > 0;) {
		if (state_tag(bound_calls[i].thread) == tag) {
			return (!engine || bound_calls[i].seq > engine_seq) ? bound_calls[i].call : nullptr;
		}
	}
	return nullptr;
}

// The error value on the top of the stack waits for p_owner (a first error
// only: what would have unwound is the first).
void keep_error(lua_State *L, const ToluaBoundCall *p_owner) {
	release_orphans(L);
	std::string text = error_text(L, -1);
	for (const Kept &k : kept_errors) {
		if (k.owner == p_owner) {
			report_error(text);
			return;
		}
	}
	lua_pushvalue(L, -1);
	int ref = luaL_ref(L, LUA_REGISTRYINDEX);
	kept_errors.push_back(Kept{ p_owner, state_tag(L), ref, text });
	ToluaBoundCall::tolua_errors_kept++;
}

struct Body {
	bool (*function)(lua_State *, void *);
	void *data;
	bool found;
};

// Marks the running body of an engine-to-Lua call for its scope (ended as
// an error unwinds it too).
struct BodyMark {
	explicit BodyMark(lua_State *L) { bodies.push_back(Running{ state_tag(L), next_seq++ }); }
	~BodyMark() { bodies.pop_back(); }
};

// Runs the body whose record is the light userdata at 1.
int run_body_protected(lua_State *L) {
	Body *body = static_cast<Body *>(lua_touserdata(L, 1));
	lua_settop(L, 0);
	BodyMark mark(L);
	body->found = body->function(L, body->data);
	return 0;
}

// What runs innermost on the state: where an error raised now would go.
enum Innermost {
	INNERMOST_NOTHING, // no bound call and no engine-to-Lua call
	INNERMOST_SCRIPT, // the body of an engine-to-Lua call: its protected call catches
	INNERMOST_BOUND, // a bound call (its wrapper, or engine code it runs)
	INNERMOST_ENGINE, // engine code around an engine-to-Lua call
};

Innermost innermost(lua_State *L, const ToluaBoundCall **r_bound) {
	const void *tag = state_tag(L);
	Innermost kind = INNERMOST_NOTHING;
	size_t seq = 0;
	for (size_t i = busy.size(); i-- > 0;) {
		if (busy[i].state == tag && busy[i].engine) {
			kind = INNERMOST_ENGINE;
			seq = busy[i].seq;
			break;
		}
	}
	for (size_t i = bound_calls.size(); i-- > 0;) {
		if (state_tag(bound_calls[i].thread) == tag) {
			if (kind == INNERMOST_NOTHING || bound_calls[i].seq > seq) {
				kind = INNERMOST_BOUND;
				seq = bound_calls[i].seq;
				*r_bound = bound_calls[i].call;
			}
			break;
		}
	}
	for (size_t i = bodies.size(); i-- > 0;) {
		if (bodies[i].state == tag) {
			if (kind == INNERMOST_NOTHING || bodies[i].seq > seq) {
				kind = INNERMOST_SCRIPT;
			}
			break;
		}
	}
	return kind;
}

// A script's __gc (upvalue 1), as the collector calls it. The collector
// runs wherever Lua allocates, engine code included (a destructor's end
// hook, the pushes around a call): there its error must not unwind the
// engine, so it is kept for the bound call below, or reported. In script
// code it is raised as Lua raises it.
int script_gc(lua_State *L) {
	const ToluaBoundCall *bound = nullptr;
	Innermost where = innermost(L, &bound);
	lua_Debug ar;
	// With no call at all below (level 1 is whoever allocated), engine code
	// uses the state at its top level (a frame loop's pass).
	bool script_below = lua_getstack(L, 1, &ar) != 0;
	lua_pushvalue(L, lua_upvalueindex(1));
	lua_insert(L, 1);
	if ((where == INNERMOST_NOTHING && script_below) || where == INNERMOST_SCRIPT) {
		lua_call(L, lua_gettop(L) - 1, 0);
		return 0;
	}
	if (lua_pcall(L, lua_gettop(L) - 1, 0, 0) != 0) {
		if (where == INNERMOST_BOUND) {
			keep_error(L, bound);
		} else {
			report_error(error_text(L, -1));
		}
	}
	return 0;
}

// The metatable of a proxy's metatable: a __gc given to the proxy is
// wrapped by script_gc.
int proxy_metatable_newindex(lua_State *L) {
	if (lua_type(L, 2) == LUA_TSTRING && strcmp(lua_tostring(L, 2), "__gc") == 0 && lua_isfunction(L, 3) &&
			lua_tocfunction(L, 3) != script_gc) {
		lua_pushvalue(L, 3);
		lua_pushcclosure(L, script_gc, 1);
		lua_replace(L, 3);
	}
	lua_rawset(L, 1);
	return 0;
}

// newproxy(...), over the base library's (upvalue 1): a proxy with a
// metatable of its own gets the __gc guard.
int protected_newproxy(lua_State *L) {
	lua_settop(L, 1);
	bool fresh = lua_toboolean(L, 1) && !lua_isuserdata(L, 1);
	lua_pushvalue(L, lua_upvalueindex(1));
	lua_insert(L, 1);
	lua_call(L, 1, 1);
	if (fresh && lua_getmetatable(L, -1)) {
		lua_newtable(L);
		lua_pushcfunction(L, proxy_metatable_newindex);
		lua_setfield(L, -2, "__newindex");
		lua_setmetatable(L, -2);
		lua_pop(L, 1);
	}
	return 1;
}

// The registry key of run_body_protected's function value, made once.
char body_key;

void push_body_function(lua_State *L) {
	lua_pushlightuserdata(L, &body_key);
	lua_rawget(L, LUA_REGISTRYINDEX);
	if (lua_isfunction(L, -1)) {
		return;
	}
	lua_pop(L, 1);
	lua_pushcfunction(L, run_body_protected);
	lua_pushlightuserdata(L, &body_key);
	lua_pushvalue(L, -2);
	lua_rawset(L, LUA_REGISTRYINDEX);
}

} // namespace

ToluaCallStatus ToluaEngineCall::run_body(bool (*p_body)(lua_State *, void *), void *p_data, ToluaErrorMode p_mode) {
	lua_State *L = state;
	if (!L || !lua_checkstack(L, 4)) {
		return TOLUA_CALL_FAILED;
	}
	int top = lua_gettop(L);
	const ToluaBoundCall *owner = p_mode == TOLUA_ERROR_KEEP ? owner_of_error(L, &busy) : nullptr;
	int handler = 0;
	if (!owner) {
		// Nobody below will see the error: its traceback is printed where it
		// happens, as for every other script error the engine catches.
		lua_getglobal(L, "print_traceback");
		if (lua_isfunction(L, -1)) {
			handler = top + 1;
		} else {
			lua_pop(L, 1);
		}
	}
	Body body{ p_body, p_data, false };
	push_body_function(L);
	lua_pushlightuserdata(L, &body);
	int status = tolua_pcall_unwinding(L, 1, 0, handler);
	if (status != 0) {
		if (owner) {
			keep_error(L, owner);
		} else if (!handler) {
			report_error(error_text(L, -1));
		}
		if (p_mode == TOLUA_ERROR_KEEP && !owner) {
			failures_dropped++;
		}
	}
	lua_settop(L, top);
	if (status != 0) {
		return TOLUA_CALL_FAILED;
	}
	return body.found ? TOLUA_CALL_DONE : TOLUA_CALL_ABSENT;
}

ToluaBoundCall::ToluaBoundCall(lua_State *p_state) :
		state(p_state) {
	bound_calls.push_back(Bound{ this, p_state, next_seq++ });
}

ToluaBoundCall::~ToluaBoundCall() {
	if (!bound_calls.empty() && bound_calls.back().call == this) {
		bound_calls.pop_back();
	} else {
		for (size_t i = bound_calls.size(); i-- > 0;) {
			if (bound_calls[i].call == this) {
				bound_calls.erase(bound_calls.begin() + (long)i);
				break;
			}
		}
	}
	if (tolua_errors_kept == 0) {
		return;
	}
	// Left without raising what was kept for it: another error ends the
	// call. The kept one is reported; its registry reference goes when the
	// state is next used for a kept error, with no error in flight.
	for (Kept &k : kept_errors) {
		if (k.owner == this) {
			report_error(k.text);
			k.owner = nullptr;
			tolua_errors_kept--;
		}
	}
}

void ToluaBoundCall::raise_kept_now() {
	release_orphans(state);
	for (size_t i = 0; i < kept_errors.size(); i++) {
		if (kept_errors[i].owner == this) {
			int ref = kept_errors[i].ref;
			kept_errors.erase(kept_errors.begin() + (long)i);
			tolua_errors_kept--;
			lua_rawgeti(state, LUA_REGISTRYINDEX, ref);
			luaL_unref(state, LUA_REGISTRYINDEX, ref);
			lua_error(state);
		}
	}
}

uint64_t tolua_override_failure_mark() {
	return failures_dropped;
}

bool tolua_override_failed_since(uint64_t p_since) {
	if (failures_dropped != p_since) {
		return true;
	}
	if (ToluaBoundCall::tolua_errors_kept == 0 || bound_calls.empty()) {
		return false;
	}
	// The engine code asking runs under the innermost script call: an
	// error kept for it is raised there once the engine returns, whatever
	// the operation goes on to do.
	const ToluaBoundCall *call = bound_calls.back().call;
	for (const Kept &k : kept_errors) {
		if (k.owner == call) {
			return true;
		}
	}
	return false;
}

namespace {
// The engine's readers and loops ask through OverrideWatch, which the
// foundation holds; the answer lives here, with the kept errors.
struct InstallOverrideWatch {
	InstallOverrideWatch() { OverrideWatch::set_hooks(tolua_override_failure_mark, tolua_override_failed_since); }
} install_override_watch;
} // namespace

void tolua_report_kept_errors(lua_State *L) {
	const void *tag = state_tag(L);
	for (size_t i = kept_errors.size(); i-- > 0;) {
		if (kept_errors[i].state != tag) {
			continue;
		}
		if (kept_errors[i].owner) {
			report_error(kept_errors[i].text);
			ToluaBoundCall::tolua_errors_kept--;
		}
		luaL_unref(L, LUA_REGISTRYINDEX, kept_errors[i].ref);
		kept_errors.erase(kept_errors.begin() + (long)i);
	}
}

namespace {

struct Protected {
	void (*function)(lua_State *, void *);
	void *data;
};

} // namespace

bool tolua_run_protected(lua_State *L, void (*p_function)(lua_State *, void *), void *p_data) {
	Protected call{ p_function, p_data };
	auto body = [&call](lua_State *S) {
		call.function(S, call.data);
		return true;
	};
	return ToluaEngineCall(nullptr, L).run(body, TOLUA_ERROR_PRINT) == TOLUA_CALL_DONE;
}

void tolua_refuse_toolkit_change(lua_State *L, const char *p_function) {
	if (GUI::Walk::read_only()) {
		luaL_error(L, "attempt to call '%s', which changes the toolkit while it draws or measures", p_function);
	}
}

bool tolua_is_busy(const void *p_object) {
	if (!p_object) {
		return false;
	}
	for (const Busy &b : busy) {
		if (b.object == p_object) {
			return true;
		}
	}
	return false;
}

size_t tolua_busy_depth() {
	return busy.size();
}

// After a protected call caught an error: the guards of the native frames
// the error crossed have ended as it unwound (their drains held back); a
// mark made during the call that is left is a guard that never ends. Then,
// with nothing of the state busy, what the guards left waiting goes.
static void error_caught(lua_State *L, size_t p_depth) {
	if (busy.size() > p_depth) {
		busy.resize(p_depth);
	}
	if ((queued > 0 || GUI::Walk::has_retired()) && !state_busy(L)) {
		tolua_free_deferred(L);
	}
}

int tolua_pcall_unwinding(lua_State *L, int p_nargs, int p_nresults, int p_errfunc) {
	size_t depth = tolua_busy_depth();
	int status = lua_pcall(L, p_nargs, p_nresults, p_errfunc);
	if (status != 0) {
		error_caught(L, depth);
	}
	return status;
}

namespace {

// pcall(f, ...), as the base library's, dropping the marks an error left.
int protected_pcall(lua_State *L) {
	luaL_checkany(L, 1);
	int status = tolua_pcall_unwinding(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
	lua_pushboolean(L, status == 0);
	lua_insert(L, 1);
	return lua_gettop(L);
}

// xpcall(f, handler), as the base library's.
int protected_xpcall(lua_State *L) {
	luaL_checkany(L, 2);
	lua_settop(L, 2);
	lua_insert(L, 1);
	int status = tolua_pcall_unwinding(L, 0, LUA_MULTRET, 1);
	lua_pushboolean(L, status == 0);
	lua_replace(L, 1);
	return lua_gettop(L);
}

// coroutine.resume(co, ...), over the library's (upvalue 1). No mark can be
// open at a yield (a yield across native code is refused), so a resume
// that ends in an error leaves only marks its error skipped.
int protected_resume(lua_State *L) {
	size_t depth = tolua_busy_depth();
	lua_pushvalue(L, lua_upvalueindex(1));
	lua_insert(L, 1);
	lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
	if (lua_gettop(L) >= 1 && !lua_toboolean(L, 1)) {
		error_caught(L, depth);
	}
	return lua_gettop(L);
}

} // namespace

void tolua_deferred_protect_pcall(lua_State *L) {
	// Only over the base library's, where it is open.
	lua_getglobal(L, "pcall");
	bool open = lua_iscfunction(L, -1) != 0;
	lua_pop(L, 1);
	if (!open) {
		return;
	}
	lua_pushcfunction(L, protected_pcall);
	lua_setglobal(L, "pcall");
	lua_pushcfunction(L, protected_xpcall);
	lua_setglobal(L, "xpcall");
	// A script's own finalizer (a proxy's __gc) never unwinds engine code.
	lua_getglobal(L, "newproxy");
	if (lua_iscfunction(L, -1)) {
		lua_pushcclosure(L, protected_newproxy, 1);
		lua_setglobal(L, "newproxy");
	} else {
		lua_pop(L, 1);
	}
	// coroutine.wrap raises a body's error again, to a pcall further out.
	lua_getglobal(L, "coroutine");
	if (lua_istable(L, -1)) {
		lua_getfield(L, -1, "resume");
		if (lua_iscfunction(L, -1)) {
			lua_pushcclosure(L, protected_resume, 1);
			lua_setfield(L, -2, "resume");
		} else {
			lua_pop(L, 1);
		}
	}
	lua_pop(L, 1);
}
