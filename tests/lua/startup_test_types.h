/*
 * Gives Lua a small engine class to build and derive from. bind_thing registers the class and its
 * override class in a state; a script's call to new then runs thing_new, which allocates the
 * object and pushes it. Construction and destruction move one shared counter, so comparing its
 * value before and after a script shows whether the objects were freed.
 */
#ifndef TESTS_LUA_STARTUP_TEST_TYPES_H
#define TESTS_LUA_STARTUP_TEST_TYPES_H

#include <lua.hpp>
#include <tolua++.h>

#include "lua/bindings/corvane_object.h"
#include "os/memory.h"
#include "types/iapi/iapi.h"

namespace startup_test {

// An engine class and its script override class, bound the way the script
// API binds them, so Lua classes can derive from it.
class Thing : public IAPI {
public:
	// Counts Lua__Thing objects too, since they run this class's constructor and destructor.
	// Nothing here resets it, so compare differences.
	static inline int alive = 0;
	String label;

	String get_type() const override { return "Thing"; }
	bool is_type(String p_type) const override { return p_type == "Thing" || IAPI::is_type(p_type); }
	void set(String, const Variant &) override {}
	Variant get(String p_path) const override { return p_path == "label" ? Variant(label) : Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}

	Thing() { alive++; }
	~Thing() override { alive--; }
};

class Lua__Thing : public Thing {
};

inline int thing_new(lua_State *L) {
	tolua_pushiobj_noref(L, memnew(Lua__Thing), "Lua__Thing");
	return 1;
}

inline int thing_set_instance(lua_State *) {
	return 0;
}

// The base class is bound before the class that names it as base, and each beginmodule needs its
// own endmodule.
inline void bind_thing(lua_State *L) {
	tolua_usertype(L, "Thing");
	tolua_usertype(L, "Lua__Thing");
	tolua_module(L, nullptr, 0);
	tolua_beginmodule(L, nullptr);
	tolua_cclass(L, "Thing", "Thing", "IAPI", tolua_iobj_collect);
	tolua_cclass(L, "Lua__Thing", "Lua__Thing", "Thing", tolua_iobj_collect);
	tolua_beginmodule(L, "Lua__Thing");
	tolua_function(L, "new", thing_new);
	tolua_function(L, "tolua__set_instance", thing_set_instance);
	tolua_endmodule(L);
	tolua_endmodule(L);
}

} // namespace startup_test

#endif
