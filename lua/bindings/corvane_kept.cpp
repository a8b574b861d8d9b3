#include <algorithm>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "lua/bindings/binding_support.h"
#include "lua/bindings/corvane_instances.h"
#include "lua/lua_deferred.h"
#include "types/iapi/iobj.h"
#include "types/iapi/iref.h"

// Objects that hold others.
//
// Some engine objects keep a pointer to an object a script gave them (a store
// its SQL client, a serializer its file, a window its timer) without owning
// it. The bindings record each such hold, so that
// - the held object lives as long as it is held: the table "corvane_holds"
//   maps the holder's address to its slots (a slot holds one value: what a
//   setter set, what a constructor was given, or each of the objects an
//   "add" function added), and the slots are anchored where the holder's
//   own life is decided: a plain object that Lua owns keeps them in its
//   userdata's peer table, so Lua's collector sees a cycle through them (a
//   frame keeping a container whose peer refers back to the frame) and takes
//   it whole; any other holder keeps them in the registry table
//   "corvane_hold_anchors", for the engine reaches it whatever Lua does;
// - a delete of it is refused while it is held (the registry's weak-keyed
//   "corvane_held" counts the slots that hold each value);
// - what a holder kept is released when the holder goes: its delete, its
//   collection by Lua, the toolkit destroying it, or, for an engine object,
//   the end of its last reference (the table "corvane_holder_lives" keeps a
//   weak reference of such a holder, looked at when Lua lets go of it and
//   before a delete is refused).
// Holders are known by address rather than by userdata: an object that Lua
// does not own (made with new, or the engine's) keeps what it was given even
// when the script drops every handle of it, since the engine still reaches it.
//
// A toolkit object is not deleted while one of its descendants is held: its
// destruction would take the descendant along. Deletes from inside an
// object's own operations are not refused: the free waits for a safe point
// (lua/lua_deferred.h).

namespace {

const char *const HOLDS = "corvane_holds";
const char *const ANCHORS = "corvane_hold_anchors";
// The key under which a holder's peer table anchors its slots: only its
// address is used, so no script field can be it.
char slots_key;
const char *const HELD = "corvane_held";
// What holds each held value: value (weak key) to a table of holder keys,
// each with the number of its slots that hold the value.
const char *const HOLDERS_OF = "corvane_holders_of";
const char *const LIVES = "corvane_holder_lives";

// Holders the waits for holders looked at, for tests that count the work.
size_t holders_looked_at = 0;

int absolute(lua_State *L, int p_index) {
	return (p_index > 0 || p_index <= LUA_REGISTRYINDEX) ? p_index : lua_gettop(L) + p_index + 1;
}

// Pushes the registry table p_name, made on first use (with p_mode as its
// __mode: "k" weak keys, "v" weak values, null neither).
void push_table(lua_State *L, const char *p_name, const char *p_mode) {
	lua_getfield(L, LUA_REGISTRYINDEX, p_name);
	if (lua_istable(L, -1)) {
		return;
	}
	lua_pop(L, 1);
	lua_newtable(L);
	if (p_mode) {
		lua_newtable(L);
		lua_pushstring(L, p_mode);
		lua_setfield(L, -2, "__mode");
		lua_setmetatable(L, -2);
	}
	lua_pushvalue(L, -1);
	lua_setfield(L, LUA_REGISTRYINDEX, p_name);
}

// The object a full userdata names (null for anything else).
void *object_of(lua_State *L, int p_index) {
	if (lua_type(L, p_index) != LUA_TUSERDATA) {
		return nullptr;
	}
	return *static_cast<void **>(lua_touserdata(L, p_index));
}

// Adds p_delta to the count of the holder p_key's slots that hold the value
// at p_value (stack positions).
void count_holder(lua_State *L, int p_value, int p_key, int p_delta) {
	int value = absolute(L, p_value);
	int key = absolute(L, p_key);
	push_table(L, HOLDERS_OF, "k");
	lua_pushvalue(L, value);
	lua_rawget(L, -2);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		if (p_delta <= 0) {
			lua_pop(L, 1);
			return;
		}
		lua_newtable(L);
		lua_pushvalue(L, value);
		lua_pushvalue(L, -2);
		lua_rawset(L, -4);
	}
	lua_pushvalue(L, key);
	lua_rawget(L, -2);
	int count = (int)lua_tonumber(L, -1) + p_delta;
	lua_pop(L, 1);
	lua_pushvalue(L, key);
	if (count > 0) {
		lua_pushnumber(L, count);
	} else {
		lua_pushnil(L);
	}
	lua_rawset(L, -3);
	// A value no holder holds any more is forgotten.
	lua_pushnil(L);
	if (!lua_next(L, -2)) {
		lua_pushvalue(L, value);
		lua_pushnil(L);
		lua_rawset(L, -4);
	} else {
		lua_pop(L, 2);
	}
	lua_pop(L, 2);
}

// Adds p_delta to the count of slots that hold the value at p_value, slots
// of the holder p_key. A slot's weak box (see push_weak_box) is not
// counted: it holds nothing alive.
void count_held(lua_State *L, int p_value, int p_key, int p_delta) {
	int value = absolute(L, p_value);
	if (lua_type(L, value) != LUA_TUSERDATA) {
		return;
	}
	count_holder(L, value, p_key, p_delta);
	push_table(L, HELD, "k");
	lua_pushvalue(L, value);
	lua_rawget(L, -2);
	int count = (int)lua_tonumber(L, -1) + p_delta;
	lua_pop(L, 1);
	lua_pushvalue(L, value);
	if (count > 0) {
		lua_pushnumber(L, count);
	} else {
		lua_pushnil(L);
	}
	lua_rawset(L, -3);
	lua_pop(L, 1);
}

// Pushes a table that refers to the value at p_value weakly: the slot of a
// holder that goes with the value it keeps (a frame keeping the container
// or window that owns it) holds it so, or the two would keep each other
// alive for good. The value's end takes the holder along, and the toolkit
// clears such a pointer when the holder leaves the value's tree.
void push_weak_box(lua_State *L, int p_value) {
	int value = absolute(L, p_value);
	lua_createtable(L, 1, 0);
	lua_pushvalue(L, value);
	lua_rawseti(L, -2, 1);
	lua_getfield(L, LUA_REGISTRYINDEX, "corvane_weak_box");
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		lua_newtable(L);
		lua_pushstring(L, "v");
		lua_setfield(L, -2, "__mode");
		lua_pushvalue(L, -1);
		lua_setfield(L, LUA_REGISTRYINDEX, "corvane_weak_box");
	}
	lua_setmetatable(L, -2);
}

// Forgets the holder p_key (an absolute stack position): what it holds, in
// the table of holds at p_holds, and the engine object behind it.
void forget(lua_State *L, int p_key, int p_holds) {
	lua_pushvalue(L, p_key);
	lua_pushnil(L);
	lua_rawset(L, p_holds);
	push_table(L, ANCHORS, nullptr);
	lua_pushvalue(L, p_key);
	lua_pushnil(L);
	lua_rawset(L, -3);
	lua_pop(L, 1);
	push_table(L, LIVES, nullptr);
	lua_pushvalue(L, p_key);
	lua_pushnil(L);
	lua_rawset(L, -3);
	lua_pop(L, 1);
}

// Anchors the slots table at p_slots of the holder p_key (stack positions):
// in the peer table of the userdata at p_userdata when that names a plain
// object Lua owns, else (p_userdata 0, or anything else) in the registry.
void anchor(lua_State *L, int p_key, int p_slots, int p_userdata) {
	int key = absolute(L, p_key);
	int slots = absolute(L, p_slots);
	int userdata = p_userdata ? absolute(L, p_userdata) : 0;
	// Lua's collector must be what frees the object: a child window the
	// script made is Lua's to collect, but its parent frees it.
	bool own = userdata && lua_type(L, userdata) == LUA_TUSERDATA && lua_islightuserdata(L, key) &&
			object_of(L, userdata) == lua_touserdata(L, key) && corvane_lua_owns(L, lua_touserdata(L, key)) &&
			!corvane_owned_by_toolkit(L, userdata);
	push_table(L, ANCHORS, nullptr);
	lua_pushvalue(L, key);
	if (own) {
		lua_pushnil(L);
	} else {
		lua_pushvalue(L, slots);
	}
	lua_rawset(L, -3);
	lua_pop(L, 1);
	if (!own) {
		return;
	}
	lua_getfenv(L, userdata);
	if (!lua_istable(L, -1) || lua_rawequal(L, -1, LUA_REGISTRYINDEX) || lua_rawequal(L, -1, LUA_GLOBALSINDEX)) {
		// No peer yet (tolua's "no peer" is the registry).
		lua_pop(L, 1);
		lua_newtable(L);
		lua_pushvalue(L, -1);
		lua_setfenv(L, userdata);
	}
	lua_pushlightuserdata(L, &slots_key);
	lua_pushvalue(L, slots);
	lua_rawset(L, -3);
	lua_pop(L, 1);
}

// Sets slot p_slot of the holder p_key (both stack positions) to the value at
// p_value (nil: the slot is emptied), releasing what the slot held. A new
// slots table is anchored by the holder's userdata at p_userdata (0: none).
void set_slot(lua_State *L, int p_key, int p_slot, int p_value, int p_userdata = 0) {
	int userdata = p_userdata ? absolute(L, p_userdata) : 0;
	int key = absolute(L, p_key);
	int slot = absolute(L, p_slot);
	int value = absolute(L, p_value);
	int top = lua_gettop(L);
	push_table(L, HOLDS, "v");
	int holds = lua_gettop(L);
	lua_pushvalue(L, key);
	lua_rawget(L, holds);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		if (lua_isnil(L, value)) {
			lua_settop(L, top);
			return;
		}
		lua_newtable(L);
		lua_pushvalue(L, key);
		lua_pushvalue(L, -2);
		lua_rawset(L, holds);
		anchor(L, key, -1, userdata);
	}
	int slots = lua_gettop(L);
	lua_pushvalue(L, slot);
	lua_rawget(L, slots);
	int old = lua_gettop(L);
	if (!lua_rawequal(L, old, value)) {
		if (!lua_isnil(L, old)) {
			count_held(L, old, key, -1);
		}
		lua_pushvalue(L, slot);
		lua_pushvalue(L, value);
		lua_rawset(L, slots);
		if (!lua_isnil(L, value)) {
			count_held(L, value, key, 1);
		}
	}
	// A holder that holds nothing any more is forgotten.
	lua_pushnil(L);
	if (!lua_next(L, slots)) {
		forget(L, key, holds);
	}
	lua_settop(L, top);
}

// Releases everything the holder p_key (a stack position) keeps.
void release(lua_State *L, int p_key) {
	int key = absolute(L, p_key);
	int top = lua_gettop(L);
	push_table(L, HOLDS, "v");
	int holds = lua_gettop(L);
	lua_pushvalue(L, key);
	lua_rawget(L, holds);
	if (lua_istable(L, -1)) {
		int slots = lua_gettop(L);
		lua_pushnil(L);
		while (lua_next(L, slots)) {
			count_held(L, -1, key, -1);
			lua_pop(L, 1);
		}
		// A peer table may still anchor it: it keeps nothing alive now.
		lua_pushnil(L);
		while (lua_next(L, slots)) {
			lua_pop(L, 1);
			lua_pushvalue(L, -1);
			lua_pushnil(L);
			lua_rawset(L, slots);
		}
	}
	forget(L, key, holds);
	lua_settop(L, top);
}

// Whether the weak reference in the userdata at p_index still reaches its
// object.
bool life_alive(lua_State *L, int p_index) {
	WeakRef<IObj> *life = static_cast<WeakRef<IObj> *>(lua_touserdata(L, p_index));
	return life && life->ptr() != nullptr;
}

// Notes p_life as the engine object behind the holder p_key (a stack
// position): what it keeps is released once its references let it go.
void note_life(lua_State *L, int p_key, IObj *p_life) {
	int key = absolute(L, p_key);
	push_table(L, LIVES, nullptr);
	lua_pushvalue(L, key);
	lua_rawget(L, -2);
	bool known = lua_isuserdata(L, -1) && life_alive(L, -1);
	lua_pop(L, 1);
	// An object without a reference record is plain memory that its creator
	// owns: only its delete or collection releases what it keeps.
	if (!known && WeakRef<IObj>(p_life).ptr()) {
		lua_pushvalue(L, key);
		// A weak reference owns nothing: the userdata needs no collector.
		new (lua_newuserdata(L, sizeof(WeakRef<IObj>))) WeakRef<IObj>(p_life);
		lua_rawset(L, -3);
	}
	lua_pop(L, 1);
}

// Releases what the holder p_key (a stack position) keeps if it is an engine
// object that is gone.
void release_if_gone(lua_State *L, int p_key) {
	int key = absolute(L, p_key);
	push_table(L, LIVES, nullptr);
	lua_pushvalue(L, key);
	lua_rawget(L, -2);
	bool gone = lua_isuserdata(L, -1) && !life_alive(L, -1);
	lua_pop(L, 2);
	if (gone) {
		release(L, key);
	}
}

// Releases what every engine object that is gone kept.
void release_gone(lua_State *L) {
	int top = lua_gettop(L);
	push_table(L, LIVES, nullptr);
	int lives = lua_gettop(L);
	std::vector<void *> gone;
	lua_pushnil(L);
	while (lua_next(L, lives)) {
		if (!life_alive(L, -1) && lua_islightuserdata(L, -2)) {
			gone.push_back(lua_touserdata(L, -2));
		}
		lua_pop(L, 1);
	}
	for (void *key : gone) {
		lua_pushlightuserdata(L, key);
		release(L, -1);
		lua_pop(L, 1);
	}
	lua_settop(L, top);
}

// Pushes the holder key of the userdata at p_holder (its object's address),
// or returns false when it names no object.
bool push_holder_key(lua_State *L, int p_holder) {
	void *object = object_of(L, p_holder);
	if (!object) {
		return false;
	}
	lua_pushlightuserdata(L, object);
	return true;
}

// Pushes the type name tolua gives the userdata at p_index, for a message
// (a Lua string: the error that follows leaves the function).
const char *push_type_name(lua_State *L, int p_index) {
	if (lua_getmetatable(L, p_index)) {
		lua_rawget(L, LUA_REGISTRYINDEX);
		if (lua_isstring(L, -1)) {
			return lua_tostring(L, -1);
		}
		lua_pop(L, 1);
	}
	lua_pushstring(L, "object");
	return lua_tostring(L, -1);
}

int held_count(lua_State *L, int p_index) {
	int index = absolute(L, p_index);
	push_table(L, HELD, "k");
	lua_pushvalue(L, index);
	lua_rawget(L, -2);
	int count = (int)lua_tonumber(L, -1);
	lua_pop(L, 2);
	return count;
}

} // namespace

const void *corvane_holds_anchor_key() {
	return &slots_key;
}

std::string corvane_slot_name(const char *p_function, std::initializer_list<long long> p_numbers) {
	std::string name = p_function;
	for (long long n : p_numbers) {
		name += " " + std::to_string(n);
	}
	return name;
}

void corvane_keep(lua_State *L, int p_holder, IObj *p_life, const char *p_slot, int p_arg, CorvaneHeld p_held) {
	int holder = absolute(L, p_holder);
	int arg = absolute(L, p_arg);
	if (p_held == CORVANE_HOLDS_OTHER || !push_holder_key(L, holder)) {
		return;
	}
	int key = lua_gettop(L);
	release_if_gone(L, key);
	if (p_life) {
		note_life(L, key, p_life);
	}
	lua_pushstring(L, p_slot);
	if (p_held == CORVANE_HOLDS_ARGUMENT && lua_type(L, arg) == LUA_TUSERDATA) {
		if (corvane_goes_with(L, holder, arg)) {
			push_weak_box(L, arg);
		} else {
			lua_pushvalue(L, arg);
		}
	} else {
		lua_pushnil(L);
	}
	set_slot(L, key, key + 1, key + 2, p_life ? 0 : holder);
	lua_settop(L, key - 1);
}

void corvane_keep_more(lua_State *L, int p_holder, IObj *p_life, int p_arg) {
	int holder = absolute(L, p_holder);
	int arg = absolute(L, p_arg);
	if (lua_type(L, arg) != LUA_TUSERDATA || !push_holder_key(L, holder)) {
		return;
	}
	int key = lua_gettop(L);
	release_if_gone(L, key);
	if (p_life) {
		note_life(L, key, p_life);
	}
	// The value is its own slot.
	set_slot(L, key, arg, arg, p_life ? 0 : holder);
	lua_pop(L, 1);
}

void corvane_keep_less(lua_State *L, int p_holder, int p_arg) {
	int arg = absolute(L, p_arg);
	if (lua_type(L, arg) != LUA_TUSERDATA || !push_holder_key(L, p_holder)) {
		return;
	}
	int key = lua_gettop(L);
	lua_pushnil(L);
	set_slot(L, key, arg, key + 1);
	lua_pop(L, 2);
}

void corvane_keep_for_good(lua_State *L, const char *p_owner, int p_arg) {
	int arg = absolute(L, p_arg);
	if (lua_type(L, arg) != LUA_TUSERDATA) {
		return;
	}
	lua_pushfstring(L, "static %s", p_owner);
	set_slot(L, -1, arg, arg);
	lua_pop(L, 1);
}

void corvane_new_holder(lua_State *L, int p_holder, IObj *p_life) {
	if (!push_holder_key(L, p_holder)) {
		return;
	}
	release(L, -1);
	if (p_life) {
		note_life(L, -1, p_life);
	}
	lua_pop(L, 1);
}

void corvane_release_holder(lua_State *L, const void *p_object) {
	lua_pushlightuserdata(L, const_cast<void *>(p_object));
	release(L, -1);
	lua_pop(L, 1);
}

void corvane_holder_may_be_gone(lua_State *L, const void *p_object) {
	if (!p_object) {
		return;
	}
	// Also called after a queued reference is dropped, at a safe point:
	// engine code that a collector step's error must not unwind.
	corvane_protected_work(
			L, [](lua_State *S, void *p_holder) {
				lua_pushlightuserdata(S, p_holder);
				release_if_gone(S, -1);
				lua_pop(S, 1);
			},
			const_cast<void *>(p_object));
}

bool corvane_is_held(lua_State *L, int p_index) {
	return held_count(L, p_index) > 0;
}

void corvane_check_delete(lua_State *L, int p_index) {
	int index = absolute(L, p_index);
	void *object = object_of(L, index);
	if (!object) {
		return;
	}
	if (held_count(L, index) > 0) {
		// Engine objects that held it may have gone without Lua knowing.
		release_gone(L);
		if (held_count(L, index) > 0) {
			luaL_error(L, "attempt to delete an object another object holds (%s)", push_type_name(L, index));
		}
	}
	if (corvane_descendant_held(L, index)) {
		release_gone(L);
		if (corvane_descendant_held(L, index)) {
			luaL_error(L, "attempt to delete an object whose child another object holds (%s)", push_type_name(L, index));
		}
	}
}

ToluaInUse corvane_wait_for_holders(lua_State *L, int p_index) {
	int value = absolute(L, p_index);
	int top = lua_gettop(L);
	push_table(L, LIVES, nullptr);
	int lives = lua_gettop(L);
	push_table(L, HOLDERS_OF, "k");
	lua_pushvalue(L, value);
	lua_rawget(L, -2);
	int holders_of = lua_gettop(L);
	std::vector<void *> holders;
	bool all = true;
	// Only the objects that hold this one are looked at: this runs for each
	// held object Lua finalizes (at the state's close, or in a cycle through
	// its holders' peers), so that many together cost what they hold.
	if (lua_istable(L, holders_of)) {
		lua_pushnil(L);
		while (all && lua_next(L, holders_of)) {
			lua_pop(L, 1);
			int key = lua_gettop(L);
			holders_looked_at++;
			// A plain object Lua owns goes with this collection or close;
			// anything else (an engine object, one made with new, a
			// registry of the engine's) may use it after the state is gone.
			lua_pushvalue(L, key);
			lua_rawget(L, lives);
			bool engine_object = !lua_isnil(L, -1);
			lua_pop(L, 1);
			all = lua_islightuserdata(L, key) && !engine_object && corvane_lua_owns(L, lua_touserdata(L, key));
			holders.push_back(lua_touserdata(L, key));
		}
	}
	lua_settop(L, top);
	if (!all) {
		return nullptr;
	}
	// In use while one of them still holds anything.
	return [holders](lua_State *S) {
		int base = lua_gettop(S);
		push_table(S, HOLDS, "v");
		bool waiting = false;
		for (void *holder : holders) {
			lua_pushlightuserdata(S, holder);
			lua_rawget(S, base + 1);
			waiting = waiting || !lua_isnil(S, -1);
			lua_pop(S, 1);
		}
		lua_settop(S, base);
		return waiting;
	};
}

bool corvane_lua_owns(lua_State *L, const void *p_object) {
	lua_pushstring(L, "tolua_gc");
	lua_rawget(L, LUA_REGISTRYINDEX);
	bool owns = false;
	if (lua_istable(L, -1)) {
		lua_pushlightuserdata(L, const_cast<void *>(p_object));
		lua_rawget(L, -2);
		owns = !lua_isnil(L, -1);
		lua_pop(L, 1);
	}
	lua_pop(L, 1);
	return owns;
}

void corvane_anchor_holds(lua_State *L, const void *p_holder, int p_userdata) {
	int userdata = p_userdata ? absolute(L, p_userdata) : 0;
	int top = lua_gettop(L);
	push_table(L, HOLDS, "v");
	lua_pushlightuserdata(L, const_cast<void *>(p_holder));
	lua_rawget(L, -2);
	if (lua_istable(L, -1)) {
		lua_pushlightuserdata(L, const_cast<void *>(p_holder));
		anchor(L, -1, -2, userdata);
	}
	lua_settop(L, top);
}

void corvane_release_waiting_holder(lua_State *L, const void *p_holder) {
	int top = lua_gettop(L);
	push_table(L, HOLDS, "v");
	lua_pushlightuserdata(L, const_cast<void *>(p_holder));
	lua_rawget(L, -2);
	if (lua_istable(L, -1)) {
		int slots = lua_gettop(L);
		lua_pushnil(L);
		while (lua_next(L, slots)) {
			void *held = object_of(L, -1);
			if (held) {
				// The holder's native code may still use it until it is freed.
				tolua_deferred_hold(L, p_holder, held);
			}
			lua_pop(L, 1);
		}
	}
	lua_settop(L, top);
	corvane_release_holder(L, p_holder);
}

void corvane_release_gone_holders(lua_State *L) {
	release_gone(L);
}

size_t corvane_holders_looked_at() {
	return holders_looked_at;
}
