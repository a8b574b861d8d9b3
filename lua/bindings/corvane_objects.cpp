/*
 * Exposes LuaIAPIFactory to Lua, so that scripts can register types, create instances and reach,
 * make or delete a factory. Each bound function checks its stack arguments before it acts and
 * returns the number of results it pushed. The registration at the end ties the functions to their
 * script names, and the order of its two register_type entries decides which overload runs first.
 * Ownership depends on the path taken: some factory handles are given to the collector, others are
 * not.
 */
#include "lua/bindings/binding_support.h"
#include "lua/bindings/corvane.h"
#include "lua/bindings/corvane_helpers.h"
#include "lua/bindings/corvane_object.h"
#include "lua/lua_iapi_factory.h"
#include "os/memory.h"
#include "types/global_vars.h"
#include "types/iapi/iapi.h"
#include "types/iapi/iapi_db.h"
#include "types/iapi/iapi_persist.h"
#include "types/table.h"

// The factory of Lua-defined types, beyond the declaration lists.

namespace {

typedef Table<String, Variant> ParamTable;

// tolua's usertype check lets nil through, so the null test here is what stops a method call on
// nil. tolua_error raises a Lua error and does not come back.
template <class T>
T *plain_self(lua_State *tolua_S, const char *p_invalid) {
	T *self = static_cast<T *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, p_invalid, nullptr);
	}
	return self;
}

/* LuaIAPIFactory */

int tolua_corvane_LuaIAPIFactory_get_singleton00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "LuaIAPIFactory", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'get_singleton'.", &tolua_err);
		return 0;
	}
	// The handle is not registered with the collector, so dropping it in a script leaves the
	// singleton alive.
	tolua_pushusertype(tolua_S, LuaIAPIFactory::get_singleton(), "LuaIAPIFactory");
	return 1;
}

// (name, constructor, optional singleton flag): no creation parameters.
int tolua_corvane_LuaIAPIFactory_register_type00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaIAPIFactory", 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isboolean(tolua_S, 4, 1, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 5, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'register_type'.", &tolua_err);
		return 0;
	}
	LuaIAPIFactory *self = plain_self<LuaIAPIFactory>(tolua_S, "invalid 'self' in function 'register_type'");
	bool singleton = tolua_toboolean(tolua_S, 4, 0) != 0;
	// The constructor travels as stack position 3 and has no type check in this function, so it
	// must still be at that position when register_type runs.
	self->register_type(tolua_S, corvane_to_string(tolua_S, 2), 3, singleton, IAPI::MethodInfo(""));
	return 0;
}

// (name, constructor, singleton flag, creation-parameter description).
int tolua_corvane_LuaIAPIFactory_register_type01(lua_State *tolua_S) {
	tolua_Error tolua_err;
	// A failed check here is not yet an error, as the shorter overload gets its turn. With just a
	// name and a constructor, argument 4 is missing and 00 runs with singleton false. With a nil
	// or wrongly typed fifth argument, 00 finds one argument too many and raises the error.
	if (!tolua_isusertype(tolua_S, 1, "LuaIAPIFactory", 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isboolean(tolua_S, 4, 0, &tolua_err) ||
			tolua_isvaluenil(tolua_S, 5, &tolua_err) ||
			!tolua_isusertype(tolua_S, 5, "const IAPI::MethodInfo", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 6, &tolua_err)) {
		return tolua_corvane_LuaIAPIFactory_register_type00(tolua_S);
	}
	LuaIAPIFactory *self = plain_self<LuaIAPIFactory>(tolua_S, "invalid 'self' in function 'register_type'");
	bool singleton = tolua_toboolean(tolua_S, 4, 0) != 0;
	const IAPI::MethodInfo *params = static_cast<const IAPI::MethodInfo *>(tolua_tousertype(tolua_S, 5, nullptr));
	self->register_type(tolua_S, corvane_to_string(tolua_S, 2), 3, singleton, *params);
	return 0;
}

int tolua_corvane_LuaIAPIFactory_instance_func00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	// Argument 3 needs its own nil test because the usertype check accepts nil, and params is
	// dereferenced below.
	if (!tolua_isusertable(tolua_S, 1, "LuaIAPIFactory", 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 2, 0, &tolua_err) ||
			tolua_isvaluenil(tolua_S, 3, &tolua_err) ||
			!tolua_isusertype(tolua_S, 3, "const Table<String,Variant>", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 4, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'instance_func'.", &tolua_err);
		return 0;
	}
	const ParamTable *params = static_cast<const ParamTable *>(tolua_tousertype(tolua_S, 3, nullptr));
	IAPIRef result = LuaIAPIFactory::instance_func(corvane_to_string(tolua_S, 2), *params);
	// The name IAPI is used only if the object's own type has no metatable. Boxing is left on so
	// that a reference can outlive result, which ends with this function.
	tolua_pushiobj(tolua_S, result, "IAPI", false);
	return 1;
}

int tolua_corvane_LuaIAPIFactory_new00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "LuaIAPIFactory", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'new'.", &tolua_err);
		return 0;
	}
	// Unlike in new_local, the collector is not given this object, so the script has to call
	// delete.
	tolua_pushusertype(tolua_S, memnew(LuaIAPIFactory), "LuaIAPIFactory");
	return 1;
}

int tolua_corvane_LuaIAPIFactory_new00_local(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "LuaIAPIFactory", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'new'.", &tolua_err);
		return 0;
	}
	tolua_pushusertype(tolua_S, memnew(LuaIAPIFactory), "LuaIAPIFactory");
	tolua_register_gc(tolua_S, lua_gettop(tolua_S));
	return 1;
}

int tolua_corvane_LuaIAPIFactory_delete00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaIAPIFactory", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'delete'.", &tolua_err);
		return 0;
	}
	LuaIAPIFactory *self = plain_self<LuaIAPIFactory>(tolua_S, "invalid 'self' in function 'delete'");
	// This takes the object's address, so it comes before memdelete, while self is still alive.
	corvane_release_ownership(tolua_S, self);
	memdelete(self);
	return 0;
}

} // namespace

void corvane_register_lua_iapi_factory(lua_State *L) {
	tolua_cclass(L, "LuaIAPIFactory", "LuaIAPIFactory", "", corvane_collect<LuaIAPIFactory>);
	tolua_beginmodule(L, "LuaIAPIFactory");
	tolua_function(L, "register_type", tolua_corvane_LuaIAPIFactory_register_type00);
	// tolua_function overwrites an entry of the same name, so 01 has to come second: it is the one
	// scripts reach, and it calls 00 itself.
	tolua_function(L, "register_type", tolua_corvane_LuaIAPIFactory_register_type01);
	tolua_function(L, "instance_func", tolua_corvane_LuaIAPIFactory_instance_func00);
	tolua_function(L, "get_singleton", tolua_corvane_LuaIAPIFactory_get_singleton00);
	tolua_function(L, "new", tolua_corvane_LuaIAPIFactory_new00);
	tolua_function(L, "new_local", tolua_corvane_LuaIAPIFactory_new00_local);
	// Calling the class like a function makes a factory that the collector frees.
	tolua_function(L, ".call", tolua_corvane_LuaIAPIFactory_new00_local);
	tolua_function(L, "delete", tolua_corvane_LuaIAPIFactory_delete00);
	tolua_endmodule(L);
}
