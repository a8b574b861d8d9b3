#ifndef LUA_BINDINGS_TOLUA_BASE_H
#define LUA_BINDINGS_TOLUA_BASE_H

#include <tolua++.h>

// Second base of every override class (Lua__X): the Lua instance attached to
// the object, through which its virtual operations find Lua overrides.
class ToluaBase {
public:
	// Registry reference of the attached instance; meaningful while
	// lua_state is set.
	int lua_instance;
	// The state that owns lua_instance; null until an instance is attached.
	lua_State *lua_state;

	// When the attached instance has a Lua function (not a C function) under
	// p_name, leaves that function and then the instance on the stack and
	// returns true. p_base is not consulted: every C function is refused.
	bool push_method(const char *p_name, lua_CFunction p_base) const;

	// Attaches the value at p_index of p_state, releasing an earlier
	// attachment's reference.
	void attach_instance(lua_State *p_state, int p_index);
	// Detaches the instance: runs its Lua finalizers once, protected (an
	// error is printed and detaching goes on), then releases the reference.
	void detach_instance();

	// A pure operation called while no instance is attached: reports
	// "pure-virtual method <p_method> called with no lua_state. Aborting".
	static void report_pure_without_state(const char *p_method);
	// A pure operation whose override is missing on the attached instance:
	// raises "pure-virtual method <p_method> not implemented." in p_state.
	static void raise_pure_missing(lua_State *p_state, const char *p_method);

	ToluaBase() :
			lua_instance(-2), lua_state(nullptr) {}
	~ToluaBase() { detach_instance(); }
};

#endif
