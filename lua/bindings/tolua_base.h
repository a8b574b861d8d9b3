#ifndef LUA_BINDINGS_TOLUA_BASE_H
#define LUA_BINDINGS_TOLUA_BASE_H

#include <tolua++.h>

class IObj;

// Second base of every override class (Lua__X): the Lua instance attached to
// the object, through which its virtual operations find Lua overrides.
//
// The instance is always reachable from the registry table
// "tolua_instances", whose values are weak. When the instance is the
// object's own userdata (the class system's way), Lua's keep-alive box on
// that userdata and the object's hold on the instance would form a cycle
// that is never collected; so the object holds its instance strongly (a
// registry reference) only while something besides Lua's box holds the
// object. While Lua's box is all that keeps the object, the instance lives
// exactly as long as Lua reaches it, and its collection releases the box
// and with it the object.
class ToluaBase {
public:
	// Strong registry reference of the attached instance, or LUA_NOREF while
	// it is held weakly; meaningful while lua_state is set.
	int lua_instance;
	// The state that owns the instance; null until an instance is attached.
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

	// Lua is collecting the userdata at p_index of p_state. When it is the
	// weakly held instance, takes a strong reference again: Lua has already
	// dropped it from weak tables, and the finalizers that may follow need it.
	void hold_collected_instance(lua_State *p_state, int p_index);
	// Lua created or dropped the keep-alive box of this object.
	void set_lua_boxed(bool p_boxed);
	// Holds the instance strongly when anything besides Lua's box holds the
	// object (p_count strong references), weakly otherwise.
	void update_instance_hold(int p_count);

	// A pure operation called while no instance is attached: reports
	// "pure-virtual method <p_method> called with no lua_state. Aborting".
	static void report_pure_without_state(const char *p_method);
	// A pure operation whose override is missing on the attached instance:
	// raises "pure-virtual method <p_method> not implemented." in p_state.
	static void raise_pure_missing(lua_State *p_state, const char *p_method);

	ToluaBase() :
			lua_instance(LUA_NOREF), lua_state(nullptr) {}
	virtual ~ToluaBase() { detach_instance(); }

private:
	// The engine object this is a base of, when the instance may be held
	// weakly (it is the object's own userdata); null otherwise.
	IObj *weak_object = nullptr;
	bool lua_boxed = false;

	void push_instance(lua_State *p_state) const;
	void set_instance_slot(lua_State *p_state, int p_index);
};

#endif
