#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "lua/bindings/binding_support.h"
#include "types/object_end.h"

// Objects a script reaches that the engine owns: a part (a member or an
// object its owner frees, given by a getter marked "part"), or an object
// another engine object owns (a range a widget was given by the toolkit).
//
// Such a handle must end when its object does, whatever ends it:
// - its owner's end as Lua sees it (its delete or collection) ends the
//   handles of its parts: the registry table "corvane_parts" maps the
//   owner's address to a table whose keys are its parts' handles (held
//   weakly) and their addresses;
// - the object's own end, whoever ends it (its owner's release, reload or
//   replacement of it, the toolkit's teardown): the classes that scripts
//   reach so call ObjectEnd::notify in their destructors
//   (types/object_end.h), and the table "corvane_owned_by_address" maps the
//   object's address to its handles, which are marked deleted there.
// Handles are marked deleted (corvane_deleted.cpp), so a later use is a Lua
// error rather than a read of freed memory. A delete of such a handle is
// refused: its owner frees it and goes on using it until then.
//
// This is a destruction hook rather than handles checked against a table of
// live objects: the objects concerned are plain C++ members and arrays
// without an ID of their own, a handle is a raw pointer to tolua, and only
// the few classes that scripts reach inside others pay for the notice.

namespace {

const char *const PARTS = "corvane_parts";
// The handles of engine-owned objects, as keys (weak): their delete is
// refused.
const char *const PART_HANDLES = "corvane_part_handles";
// The handles of engine-owned objects by the object's address.
const char *const BY_ADDRESS = "corvane_owned_by_address";
const char *const STATE_SENTINEL = "corvane_parts_state";

// The addresses whose end a state waits to hear, so that the end of any
// other object costs one look-up and touches no Lua state.
std::mutex &watched_lock() {
	static std::mutex lock;
	return lock;
}

std::unordered_set<const void *> &watched() {
	static std::unordered_set<const void *> addresses;
	return addresses;
}

// The thread that runs the scripts: the states are touched there alone. A
// list or table that another thread frees holds nothing a script reached.
std::atomic<std::thread::id> &scripts_thread() {
	static std::atomic<std::thread::id> id{ std::thread::id() };
	return id;
}

// The states that follow engine-owned objects.
std::vector<lua_State *> &part_states() {
	static std::vector<lua_State *> states;
	return states;
}

int absolute_index(lua_State *L, int p_index) {
	return (p_index > 0 || p_index <= LUA_REGISTRYINDEX) ? p_index : lua_gettop(L) + p_index + 1;
}

// Pushes a new table whose keys are held weakly.
void push_new_weak_keyed(lua_State *L) {
	lua_newtable(L);
	lua_newtable(L);
	lua_pushstring(L, "k");
	lua_setfield(L, -2, "__mode");
	lua_setmetatable(L, -2);
}

// Pushes the registry table p_name, made on first use (weak keys with
// p_weak).
void push_registry_table(lua_State *L, const char *p_name, bool p_weak) {
	lua_getfield(L, LUA_REGISTRYINDEX, p_name);
	if (lua_istable(L, -1)) {
		return;
	}
	lua_pop(L, 1);
	if (p_weak) {
		push_new_weak_keyed(L);
	} else {
		lua_newtable(L);
	}
	lua_pushvalue(L, -1);
	lua_setfield(L, LUA_REGISTRYINDEX, p_name);
}

// Adds p_key (a stack position) to the weak-keyed set that the table at
// p_table maps p_address to, made on first use.
void add_to_set(lua_State *L, int p_table, const void *p_address, int p_key) {
	lua_pushlightuserdata(L, const_cast<void *>(p_address));
	lua_rawget(L, p_table);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		push_new_weak_keyed(L);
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
// names p_object, and returns the light userdata keys (addresses) the set
// holds.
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
		void *named = *static_cast<void **>(lua_touserdata(L, -1));
		if (!p_object || named == p_object) {
			corvane_mark_deleted(L, -1);
		}
		lua_pop(L, 1);
		luaL_unref(L, LUA_REGISTRYINDEX, ref);
	}
	return addresses;
}

// The object at p_object ended: its own handles as an engine-owned object
// are marked deleted, and so are its parts'.
void object_ended_in(lua_State *L, const void *p_object) {
	int top = lua_gettop(L);
	push_registry_table(L, BY_ADDRESS, false);
	int by_address = lua_gettop(L);
	lua_pushlightuserdata(L, const_cast<void *>(p_object));
	lua_rawget(L, by_address);
	if (lua_istable(L, -1)) {
		end_handles_in_set(L, p_object);
	}
	lua_pop(L, 1);
	lua_pushlightuserdata(L, const_cast<void *>(p_object));
	lua_pushnil(L);
	lua_rawset(L, by_address);
	lua_settop(L, top);
	corvane_forget_parts(L, p_object);
}

void object_ended(const void *p_object) {
	if (std::this_thread::get_id() != scripts_thread().load(std::memory_order_relaxed)) {
		return;
	}
	{
		std::lock_guard<std::mutex> guard(watched_lock());
		if (!watched().erase(p_object)) {
			return;
		}
	}
	for (lua_State *L : part_states()) {
		object_ended_in(L, p_object);
	}
}

void watch(const void *p_object) {
	std::lock_guard<std::mutex> guard(watched_lock());
	watched().insert(p_object);
}

// The state is closing: its sentinel, made before any object's userdata, is
// finalized after all of them.
int state_closed(lua_State *L) {
	std::vector<lua_State *> &states = part_states();
	states.erase(std::remove(states.begin(), states.end(), L), states.end());
	return 0;
}

} // namespace

void corvane_register_parts(lua_State *L) {
	scripts_thread().store(std::this_thread::get_id(), std::memory_order_relaxed);
	ObjectEnd::hook = object_ended;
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
	int index = absolute_index(L, p_index);
	push_registry_table(L, PART_HANDLES, true);
	lua_pushvalue(L, index);
	lua_rawget(L, -2);
	bool part = lua_toboolean(L, -1) != 0;
	lua_pop(L, 2);
	return part;
}

void corvane_end_object(lua_State *L, const void *p_object) {
	if (p_object) {
		object_ended_in(L, p_object);
	}
}

void corvane_refuse_part_delete(lua_State *L, int p_index) {
	if (!corvane_is_part(L, p_index)) {
		return;
	}
	{
		// The name as a Lua string: the error leaves the function.
		std::string type = corvane_type_name(L, p_index);
		lua_pushstring(L, type.empty() ? "object" : type.c_str());
	}
	// Its owner frees it, and goes on using it until then.
	luaL_error(L, "attempt to delete a part of another object (%s)", lua_tostring(L, -1));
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
	push_registry_table(L, PART_HANDLES, true);
	lua_pushvalue(L, handle);
	lua_pushboolean(L, 1);
	lua_rawset(L, -3);
	push_registry_table(L, BY_ADDRESS, false);
	add_to_set(L, lua_gettop(L), address, handle);
	lua_settop(L, top);
	watch(address);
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
	push_registry_table(L, PARTS, false);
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
	push_registry_table(L, PARTS, false);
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
			object_ended_in(L, part);
			corvane_release_holder(L, part);
		}
	}
}
