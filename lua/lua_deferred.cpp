#include "lua/lua_deferred.h"

#include "lua/lua_dbcall.h"

#include <algorithm>
#include <exception>
#include <new>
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
};
thread_local std::vector<Busy> busy;

const void *state_tag(lua_State *L) {
	return L ? lua_topointer(L, LUA_REGISTRYINDEX) : nullptr;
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
	// Marks a Lua error left behind in the state go with it.
	drop_marks(L);
	drain(q, L, true);
	for (Entry &e : q->entries) {
		if (e.object) {
			waiting().erase(e.object);
		}
		queued -= e.done ? 0 : 1;
	}
	delete q;
	waiting_holds().clear();
	return 0;
}

} // namespace

void tolua_deferred_open(lua_State *L) {
	if (queue_of(L)) {
		return;
	}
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
	if (queued == 0) {
		return;
	}
	Queue *q = queue_of(L);
	if (q && !q->entries.empty()) {
		drain(q, L, false);
	}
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
	busy.push_back(Busy{ p_object, state, this });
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
	if (drain && queued > 0 && !state_busy(drain) && std::uncaught_exceptions() <= unwinding) {
		tolua_free_deferred(drain);
	}
}

int ToluaEngineCall::protected_call(int p_nargs, int p_nresults) {
	return lua_dbcall(state, p_nargs, p_nresults, String("print_traceback"));
}

void ToluaEngineCall::call(int p_nargs, int p_nresults) {
	lua_call(state, p_nargs, p_nresults);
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
	if (queued > 0 && !state_busy(L)) {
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
