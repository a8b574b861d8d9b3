#ifndef LUA_LUA_SLOT_H
#define LUA_LUA_SLOT_H

#include <lua.hpp>

// Holds one Lua value (through a registry reference) for engine code. Copies
// share the reference and a holder count; the last holder to go releases
// the reference. Main thread only.
class LuaSlot {
	int ref;
	lua_State *state; // null: the slot holds nothing
	int *refcount;

	void _hold(lua_State *p_state, int p_index);
	void _share(const LuaSlot &p_other);

public:
	LuaSlot();
	LuaSlot(lua_State *p_state, int p_index);
	LuaSlot(const LuaSlot &p_other);
	LuaSlot &operator=(const LuaSlot &p_other);
	~LuaSlot();

	// Releases what the slot holds, then holds the value at p_index.
	void init(lua_State *p_state, int p_index);
	// Same as assignment.
	void reference(const LuaSlot &p_other);
	// Releases what the slot holds; the slot becomes empty.
	void unreference();

	// Pushes the held value onto the slot's state (nil for a held nil). Only
	// for a slot that holds something.
	void push_call() const;

	bool is_empty() const { return state == nullptr; }
	lua_State *get_state() const { return state; }
	int get_ref() const { return ref; }
	// Number of holders sharing the reference; 0 for an empty slot.
	int get_refcount() const { return refcount ? *refcount : 0; }
};

#endif
