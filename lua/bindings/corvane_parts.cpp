#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lua/bindings/binding_support.h"
#include "lua/bindings/corvane_instances.h"
#include "types/object_end.h"

// What a handle names, and its end.
//
// A handle is a raw address to tolua. Every address the bindings give a
// script as a handle on an object they do not copy for it (a constructor's
// object, a getter's result, a member read through a variable, an element of
// an array member, a part) is "named": an ordered set keeps (address, state)
// and the state's registry table "corvane_named" maps the address to its
// handle (weak values; "corvane_named_more" keeps the rest when several
// handles of different types share an address, as an object and its first
// member do). The memory layer tells the free hook of every block it gives
// back (Memory::set_free_hook: a free, a delete, a realloc that moves or
// shrinks a block, a dynamic block freed or moved), and every handle whose
// address lies in the block is marked deleted (corvane_deleted.cpp): its
// next use is a Lua error, whatever freed the memory and however the script
// came to name it. The free path is the one place: no class says anything.
//
// Only the scripts' thread touches a state. A block freed on another thread
// in which a script names an address is noted under the set's lock, and the
// scripts' thread ends its handles before its next push, free or bound method
// call. A free in which no named address lies costs a look-up in the set.
// Entries whose handles the collector took are dropped as the set grows.
//
// An object that ends in place (its slot takes another object and its memory
// stays) is told through ObjectEnd (types/object_end.h) with its extent, and
// every handle that names an address within it ends, as at a free. What the
// engine lends a call (CorvaneLent) and a wrapper's own storage end the same
// way when the call returns (corvane_end_extent).
//
// The set keys every entry by the state's main thread: a coroutine shares
// its main state's registry and objects, and a handle pushed while one runs
// is the main state's to end (a coroutine's own state is collected with it).
//
// A value Lua owns that holds engine addresses (an iterator: its container
// and a place in it) is checked against them on each use: the push notes the
// addresses it holds (corvane_note_within) in the same set, and when one of
// them is freed or ends in place the value is marked stale; every bound use
// of it (as self or an argument) is then a Lua error (corvane_check_held).
// The copy stays Lua's, and its collector frees it.
//
// Besides, an engine-owned object's handle (a part, or an object another
// engine object owns) is remembered as such (its delete is refused with the
// part's text), and an owner's parts are remembered by the owner's address:
// its delete or collection ends them at once, before its memory goes.

namespace {

const char *const PARTS = "corvane_parts";
// The handles of engine-owned objects, as keys (weak).
const char *const PART_HANDLES = "corvane_part_handles";
// Named addresses: address -> handle (weak values).
const char *const NAMED = "corvane_named";
// address -> set of handles (weak keys), when an address has several.
const char *const NAMED_MORE = "corvane_named_more";
const char *const STATE_SENTINEL = "corvane_parts_state";
// The state's main thread, under which every entry of the set is kept.
const char *const MAIN_STATE = "corvane_main_state";
// address -> set of values Lua owns that hold it (weak keys).
const char *const WITHIN = "corvane_within";
// The values whose held addresses ended, as keys (weak).
const char *const STALE = "corvane_stale";

// The set of named addresses, for every state, and what other threads freed.
struct NamedSet {
	std::mutex lock;
	std::set<std::pair<uintptr_t, lua_State *> > entries;
	// Blocks [first, second) freed on another thread with a named address
	// in them.
	std::vector<std::pair<uintptr_t, uintptr_t> > pending;
	std::atomic<bool> has_pending{ false };
	// The size at which stale entries are looked for next.
	size_t prune_at = 4096;
};

// Never destroyed: a static destructor's free at exit still looks in it.
NamedSet &named_set() {
	static NamedSet *set = new NamedSet();
	return *set;
}

// The thread that runs the scripts: the states are touched there alone.
std::atomic<std::thread::id> &scripts_thread() {
	static std::atomic<std::thread::id> id{ std::thread::id() };
	return id;
}

bool on_scripts_thread() {
	return std::this_thread::get_id() == scripts_thread().load(std::memory_order_relaxed);
}

// The states that follow named addresses. Like the set, never destroyed:
// frees made by other static destructors at exit still consult them.
std::vector<lua_State *> &part_states() {
	static std::vector<lua_State *> *states = new std::vector<lua_State *>();
	return *states;
}

bool is_part_state(lua_State *L) {
	const std::vector<lua_State *> &states = part_states();
	return std::find(states.begin(), states.end(), L) != states.end();
}

int absolute_index(lua_State *L, int p_index) {
	return (p_index > 0 || p_index <= LUA_REGISTRYINDEX) ? p_index : lua_gettop(L) + p_index + 1;
}

// Pushes a new table whose keys (p_mode "k") or values ("v") are weak.
void push_new_weak(lua_State *L, const char *p_mode) {
	lua_newtable(L);
	lua_newtable(L);
	lua_pushstring(L, p_mode);
	lua_setfield(L, -2, "__mode");
	lua_setmetatable(L, -2);
}

// Pushes the registry table p_name, made on first use with weak p_mode
// ("k", "v" or null for none).
void push_registry_table(lua_State *L, const char *p_name, const char *p_mode) {
	lua_getfield(L, LUA_REGISTRYINDEX, p_name);
	if (lua_istable(L, -1)) {
		return;
	}
	lua_pop(L, 1);
	if (p_mode) {
		push_new_weak(L, p_mode);
	} else {
		lua_newtable(L);
	}
	lua_pushvalue(L, -1);
	lua_setfield(L, LUA_REGISTRYINDEX, p_name);
}

// The address the userdata at p_index names (null for none).
void *named_by(lua_State *L, int p_index) {
	if (lua_type(L, p_index) != LUA_TUSERDATA) {
		return nullptr;
	}
	return *static_cast<void **>(lua_touserdata(L, p_index));
}

// Adds p_key (a stack position) to the weak-keyed set that the table at
// p_table maps p_address to, made on first use.
void add_to_set(lua_State *L, int p_table, const void *p_address, int p_key) {
	lua_pushlightuserdata(L, const_cast<void *>(p_address));
	lua_rawget(L, p_table);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		push_new_weak(L, "k");
		lua_pushlightuserdata(L, const_cast<void *>(p_address));
		lua_pushvalue(L, -2);
		lua_rawset(L, p_table);
	}
	lua_pushvalue(L, p_key);
	lua_pushboolean(L, 1);
	lua_rawset(L, -3);
	lua_pop(L, 1);
}

// Marks deleted every handle in the set at the top of the stack that still
// names p_object (any object for null), and returns the light userdata keys
// (addresses) the set holds.
std::vector<void *> end_handles_in_set(lua_State *L, const void *p_object) {
	int set = lua_gettop(L);
	std::vector<int> refs;
	std::vector<void *> addresses;
	lua_pushnil(L);
	while (lua_next(L, set)) {
		lua_pop(L, 1);
		if (lua_islightuserdata(L, -1)) {
			addresses.push_back(lua_touserdata(L, -1));
		} else if (lua_type(L, -1) == LUA_TUSERDATA) {
			lua_pushvalue(L, -1);
			refs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
		}
	}
	for (int ref : refs) {
		lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
		// A handle the collector already emptied, or one that names a newer
		// object at the address, is left alone.
		void *named = named_by(L, -1);
		if (named && (!p_object || named == p_object)) {
			corvane_mark_deleted(L, -1);
		}
		lua_pop(L, 1);
		luaL_unref(L, LUA_REGISTRYINDEX, ref);
	}
	return addresses;
}

// Whether a handle in L still names p_address.
bool still_named_in(lua_State *L, uintptr_t p_address) {
	int top = lua_gettop(L);
	void *address = reinterpret_cast<void *>(p_address);
	bool named = false;
	push_registry_table(L, NAMED, "v");
	lua_pushlightuserdata(L, address);
	lua_rawget(L, -2);
	named = named_by(L, -1) == address;
	if (!named) {
		push_registry_table(L, NAMED_MORE, nullptr);
		lua_pushlightuserdata(L, address);
		lua_rawget(L, -2);
		if (lua_istable(L, -1)) {
			int set = lua_gettop(L);
			lua_pushnil(L);
			while (!named && lua_next(L, set)) {
				lua_pop(L, 1);
				named = named_by(L, -1) == address;
			}
		}
	}
	if (!named) {
		push_registry_table(L, WITHIN, nullptr);
		lua_pushlightuserdata(L, address);
		lua_rawget(L, -2);
		if (lua_istable(L, -1)) {
			lua_pushnil(L);
			named = lua_next(L, -2) != 0;
		}
	}
	lua_settop(L, top);
	return named;
}

// The memory at p_address is no longer the object a handle of L named: its
// handles are marked deleted, and so are the parts its owner's handle noted.
void end_address_in(lua_State *L, uintptr_t p_address) {
	int top = lua_gettop(L);
	void *address = reinterpret_cast<void *>(p_address);
	push_registry_table(L, NAMED, "v");
	int named = lua_gettop(L);
	lua_pushlightuserdata(L, address);
	lua_rawget(L, named);
	if (named_by(L, -1) == address) {
		corvane_mark_deleted(L, -1);
	}
	lua_pop(L, 1);
	lua_pushlightuserdata(L, address);
	lua_pushnil(L);
	lua_rawset(L, named);
	push_registry_table(L, NAMED_MORE, nullptr);
	int more = lua_gettop(L);
	lua_pushlightuserdata(L, address);
	lua_rawget(L, more);
	if (lua_istable(L, -1)) {
		end_handles_in_set(L, address);
		lua_pushlightuserdata(L, address);
		lua_pushnil(L);
		lua_rawset(L, more);
	}
	// The values that hold the address are stale from now on.
	push_registry_table(L, WITHIN, nullptr);
	int within = lua_gettop(L);
	lua_pushlightuserdata(L, address);
	lua_rawget(L, within);
	if (lua_istable(L, -1)) {
		int holders = lua_gettop(L);
		push_registry_table(L, STALE, "k");
		int stale = lua_gettop(L);
		lua_pushnil(L);
		while (lua_next(L, holders)) {
			lua_pop(L, 1);
			lua_pushvalue(L, -1);
			lua_pushboolean(L, 1);
			lua_rawset(L, stale);
		}
		lua_pushlightuserdata(L, address);
		lua_pushnil(L);
		lua_rawset(L, within);
	}
	lua_settop(L, top);
	corvane_forget_parts(L, address);
}

// end_address_in, from inside a free or an object's end in place: engine
// code that a collector step's error (a script's finalizer) must not unwind.
void end_address_protected(lua_State *L, uintptr_t p_address) {
	corvane_protected_work(
			L, [](lua_State *S, void *p_at) { end_address_in(S, *static_cast<uintptr_t *>(p_at)); }, &p_address);
}

// Ends, on the scripts' thread, the handles of every named address in
// [p_begin, p_end).
void end_range(uintptr_t p_begin, uintptr_t p_end) {
	NamedSet &set = named_set();
	std::vector<std::pair<uintptr_t, lua_State *> > ended;
	{
		std::lock_guard<std::mutex> guard(set.lock);
		auto first = set.entries.lower_bound(std::make_pair(p_begin, (lua_State *)nullptr));
		auto last = first;
		while (last != set.entries.end() && last->first < p_end) {
			ended.push_back(*last);
			++last;
		}
		set.entries.erase(first, last);
	}
	// The states are touched with the lock let go: marking a handle may run
	// the collector, whose frees come back here.
	for (const std::pair<uintptr_t, lua_State *> &entry : ended) {
		if (is_part_state(entry.second)) {
			end_address_protected(entry.second, entry.first);
		}
	}
}

// What other threads freed, ended now on the scripts' thread.
void drain_pending() {
	NamedSet &set = named_set();
	if (!set.has_pending.load(std::memory_order_acquire) || !on_scripts_thread()) {
		return;
	}
	std::vector<std::pair<uintptr_t, uintptr_t> > ranges;
	{
		std::lock_guard<std::mutex> guard(set.lock);
		ranges.swap(set.pending);
		set.has_pending.store(false, std::memory_order_release);
	}
	for (const std::pair<uintptr_t, uintptr_t> &range : ranges) {
		end_range(range.first, range.second);
	}
}

// The memory layer's free hook: [p_base, p_base + p_size) is given back.
void block_freed(const void *p_base, size_t p_size) {
	uintptr_t begin = reinterpret_cast<uintptr_t>(p_base);
	uintptr_t end = begin + (p_size ? p_size : 1);
	NamedSet &set = named_set();
	bool scripts = on_scripts_thread();
	{
		std::lock_guard<std::mutex> guard(set.lock);
		auto first = set.entries.lower_bound(std::make_pair(begin, (lua_State *)nullptr));
		if (first == set.entries.end() || first->first >= end) {
			return;
		}
		if (!scripts) {
			// Ended by the scripts' thread before it next pushes, frees or
			// calls a bound method; the entries stay until then, so that an
			// address pushed again meanwhile is ended first.
			set.pending.emplace_back(begin, end);
			set.has_pending.store(true, std::memory_order_release);
			return;
		}
	}
	drain_pending();
	end_range(begin, end);
}

void object_ended(const void *p_object, size_t p_size) {
	block_freed(p_object, p_size);
}

// Drops the entries of L whose handles the collector took.
void prune(lua_State *L) {
	NamedSet &set = named_set();
	std::vector<uintptr_t> candidates;
	{
		std::lock_guard<std::mutex> guard(set.lock);
		if (set.entries.size() < set.prune_at) {
			return;
		}
		for (const std::pair<uintptr_t, lua_State *> &entry : set.entries) {
			if (entry.second == L) {
				candidates.push_back(entry.first);
			}
		}
	}
	std::vector<uintptr_t> stale;
	for (uintptr_t address : candidates) {
		if (!still_named_in(L, address)) {
			stale.push_back(address);
		}
	}
	std::lock_guard<std::mutex> guard(set.lock);
	for (uintptr_t address : stale) {
		set.entries.erase(std::make_pair(address, L));
	}
	set.prune_at = std::max<size_t>(4096, set.entries.size() * 2);
}

// The state is closing: its sentinel, made before any object's userdata, is
// finalized after all of them.
int state_closed(lua_State *L) {
	std::vector<lua_State *> &states = part_states();
	states.erase(std::remove(states.begin(), states.end(), L), states.end());
	NamedSet &set = named_set();
	std::lock_guard<std::mutex> guard(set.lock);
	for (auto it = set.entries.begin(); it != set.entries.end();) {
		it = it->second == L ? set.entries.erase(it) : std::next(it);
	}
	return 0;
}

} // namespace

bool corvane_named_pending() {
	return named_set().has_pending.load(std::memory_order_relaxed);
}

void corvane_end_pending() {
	if (on_scripts_thread()) {
		drain_pending();
	}
}

lua_State *corvane_main_state(lua_State *L) {
	if (!L) {
		return L;
	}
	lua_getfield(L, LUA_REGISTRYINDEX, MAIN_STATE);
	lua_State *main = lua_tothread(L, -1);
	lua_pop(L, 1);
	return main ? main : L;
}

void corvane_end_extent(const void *p_begin, size_t p_size) {
	if (p_begin && p_size) {
		block_freed(p_begin, p_size);
	}
}

void corvane_note_within(lua_State *L, int p_handle, const void *const *p_addresses, int p_count) {
	int handle = absolute_index(L, p_handle);
	if (lua_type(L, handle) != LUA_TUSERDATA || p_count <= 0) {
		return;
	}
	drain_pending();
	lua_State *main = corvane_main_state(L);
	int top = lua_gettop(L);
	push_registry_table(L, WITHIN, nullptr);
	int within = lua_gettop(L);
	for (int i = 0; i < p_count; i++) {
		if (!p_addresses[i]) {
			continue;
		}
		add_to_set(L, within, p_addresses[i], handle);
		NamedSet &set = named_set();
		std::lock_guard<std::mutex> guard(set.lock);
		set.entries.insert(std::make_pair(reinterpret_cast<uintptr_t>(p_addresses[i]), main));
	}
	lua_settop(L, top);
}

// Whether the handle at p_index (absolute) is a key of the weak-keyed
// registry table p_table.
static bool handle_marked(lua_State *L, int p_index, const char *p_table) {
	push_registry_table(L, p_table, "k");
	lua_pushvalue(L, p_index);
	lua_rawget(L, -2);
	bool marked = lua_toboolean(L, -1) != 0;
	lua_pop(L, 2);
	return marked;
}

void corvane_check_held(lua_State *L, int p_index) {
	if (lua_type(L, p_index) != LUA_TUSERDATA) {
		return;
	}
	int index = absolute_index(L, p_index);
	if (handle_marked(L, index, STALE)) {
		{
			// The name as a Lua string: the error leaves the function.
			std::string type = corvane_type_name(L, index);
			lua_pushstring(L, type.empty() ? "value" : type.c_str());
		}
		luaL_error(L, "attempt to use a value whose object or place ended (%s)", lua_tostring(L, -1));
	}
}

void corvane_note_named(lua_State *L, int p_handle) {
	int handle = absolute_index(L, p_handle);
	void *address = named_by(L, handle);
	if (!address) {
		return;
	}
	drain_pending();
	int top = lua_gettop(L);
	push_registry_table(L, NAMED, "v");
	int named = lua_gettop(L);
	lua_pushlightuserdata(L, address);
	lua_rawget(L, named);
	if (lua_rawequal(L, -1, handle)) {
		// Named already: tolua gave the handle it gave before.
		lua_settop(L, top);
		return;
	}
	if (named_by(L, -1) == address) {
		// Another live handle names the address (another type's).
		push_registry_table(L, NAMED_MORE, nullptr);
		int more = lua_gettop(L);
		add_to_set(L, more, address, top + 2);
		add_to_set(L, more, address, handle);
	}
	lua_settop(L, named);
	lua_pushlightuserdata(L, address);
	lua_pushvalue(L, handle);
	lua_rawset(L, named);
	lua_settop(L, top);
	NamedSet &set = named_set();
	lua_State *main = corvane_main_state(L);
	bool grown = false;
	{
		std::lock_guard<std::mutex> guard(set.lock);
		set.entries.insert(std::make_pair(reinterpret_cast<uintptr_t>(address), main));
		grown = set.entries.size() >= set.prune_at;
	}
	if (grown) {
		prune(main);
	}
}

void corvane_push_named(lua_State *L, const void *p_object, const char *p_type) {
	// A handle that another thread's free ended is marked before tolua could
	// give it back for a new object at its address.
	drain_pending();
	tolua_pushusertype(L, const_cast<void *>(p_object), p_type);
	corvane_note_named(L, -1);
}

size_t corvane_named_count() {
	NamedSet &set = named_set();
	std::lock_guard<std::mutex> guard(set.lock);
	return set.entries.size();
}

void corvane_register_parts(lua_State *L) {
	scripts_thread().store(std::this_thread::get_id(), std::memory_order_relaxed);
	ObjectEnd::hook = object_ended;
	Memory::set_free_hook(block_freed);
	if (lua_pushthread(L)) {
		lua_setfield(L, LUA_REGISTRYINDEX, MAIN_STATE);
	} else {
		lua_pop(L, 1);
	}
	lua_getfield(L, LUA_REGISTRYINDEX, STATE_SENTINEL);
	bool known = !lua_isnil(L, -1);
	lua_pop(L, 1);
	if (known) {
		return;
	}
	lua_newuserdata(L, 1);
	lua_newtable(L);
	lua_pushcfunction(L, state_closed);
	lua_setfield(L, -2, "__gc");
	lua_setmetatable(L, -2);
	lua_setfield(L, LUA_REGISTRYINDEX, STATE_SENTINEL);
	part_states().push_back(L);
}

bool corvane_is_part(lua_State *L, int p_index) {
	if (lua_type(L, p_index) != LUA_TUSERDATA) {
		return false;
	}
	return handle_marked(L, absolute_index(L, p_index), PART_HANDLES);
}

void corvane_end_object(lua_State *L, const void *p_object) {
	if (!L || !p_object) {
		return;
	}
	uintptr_t address = reinterpret_cast<uintptr_t>(p_object);
	lua_State *main = corvane_main_state(L);
	{
		NamedSet &set = named_set();
		std::lock_guard<std::mutex> guard(set.lock);
		set.entries.erase(std::make_pair(address, main));
	}
	end_address_protected(L, address);
}

void corvane_refuse_unowned_delete(lua_State *L, int p_index) {
	bool part = corvane_is_part(L, p_index);
	if (!part && tolua_owned_by_script(L, p_index)) {
		return;
	}
	{
		// The name as a Lua string: the error leaves the function.
		std::string type = corvane_type_name(L, p_index);
		lua_pushstring(L, type.empty() ? "object" : type.c_str());
	}
	if (part) {
		// Its owner frees it, and goes on using it until then.
		luaL_error(L, "attempt to delete a part of another object (%s)", lua_tostring(L, -1));
	}
	// A singleton, or what another object made and frees (a composite's own
	// frames): the engine goes on using it.
	luaL_error(L, "attempt to delete an object the engine owns (%s)", lua_tostring(L, -1));
}

void corvane_note_engine_owned(lua_State *L, int p_handle) {
	int handle = absolute_index(L, p_handle);
	if (lua_type(L, handle) != LUA_TUSERDATA) {
		return;
	}
	void *address = *static_cast<void **>(lua_touserdata(L, handle));
	if (!address) {
		return;
	}
	int top = lua_gettop(L);
	push_registry_table(L, PART_HANDLES, "k");
	lua_pushvalue(L, handle);
	lua_pushboolean(L, 1);
	lua_rawset(L, -3);
	lua_settop(L, top);
	corvane_note_named(L, handle);
}

void corvane_note_part(lua_State *L, int p_owner, int p_part) {
	int owner = absolute_index(L, p_owner);
	int part = absolute_index(L, p_part);
	if (lua_type(L, owner) != LUA_TUSERDATA || lua_type(L, part) != LUA_TUSERDATA) {
		return;
	}
	void *address = *static_cast<void **>(lua_touserdata(L, owner));
	void *part_address = *static_cast<void **>(lua_touserdata(L, part));
	if (!address || !part_address) {
		return;
	}
	corvane_note_engine_owned(L, part);
	int top = lua_gettop(L);
	push_registry_table(L, PARTS, nullptr);
	int parts = lua_gettop(L);
	add_to_set(L, parts, address, part);
	// And its address, which outlives a handle the collector took: what the
	// part holds is let go by it.
	lua_pushlightuserdata(L, address);
	lua_rawget(L, parts);
	lua_pushlightuserdata(L, part_address);
	lua_pushboolean(L, 1);
	lua_rawset(L, -3);
	lua_settop(L, top);
}

void corvane_forget_parts(lua_State *L, const void *p_owner) {
	if (!L || !p_owner) {
		return;
	}
	int top = lua_gettop(L);
	push_registry_table(L, PARTS, nullptr);
	int parts = lua_gettop(L);
	lua_pushlightuserdata(L, const_cast<void *>(p_owner));
	lua_rawget(L, parts);
	std::vector<void *> addresses;
	if (lua_istable(L, -1)) {
		addresses = end_handles_in_set(L, nullptr);
	}
	lua_pushlightuserdata(L, const_cast<void *>(p_owner));
	lua_pushnil(L);
	lua_rawset(L, parts);
	lua_settop(L, top);
	// A part's own parts (a level's floor's rows) go with it, and what it
	// kept (the bodies a script registered with a world's broad phase) is
	// let go.
	for (void *part : addresses) {
		if (part != p_owner) {
			corvane_end_object(L, part);
			corvane_release_holder(L, part);
		}
	}
}
