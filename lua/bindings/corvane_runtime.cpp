#include "gui/base/container.h"
#include "gui/base/frame.h"
#include "gui/base/window.h"
#include "lua/bindings/binding_support.h"
#include "lua/bindings/corvane.h"
#include "lua/bindings/corvane_helpers.h"
#include "lua/bindings/corvane_lent.h"
#include "lua/bindings/lua_signal_handler_corvane.h"
#include "lua/lua_iapi_factory.h"
#include "lua/lua_manager.h"
#include "lua/lua_signal_handler.h"
#include "os/memory.h"
#include "types/iapi/iapi.h"

// The script runtime's functions that its declaration list
// (api/script_runtime.decl) cannot say; each says why.

namespace {

LuaManager *manager_self(lua_State *tolua_S, const char *p_invalid) {
	LuaManager *self = static_cast<LuaManager *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, p_invalid, nullptr);
	}
	return self;
}

// The stack position of a raw-value argument: 0 when it is absent or nil.
int raw_value_index(lua_State *tolua_S, int p_index) {
	return lua_isnoneornil(tolua_S, p_index) ? 0 : p_index;
}

/* LuaManager */

// Hand-written: argv is a native char** that no declared kind carries.
int tolua_corvane_LuaManager_load_args00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaManager", 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isuserdata(tolua_S, 3, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 4, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'load_args'.", &tolua_err);
		return 0;
	}
	LuaManager *self = manager_self(tolua_S, "invalid 'self' in function 'load_args'");
	int argc = (int)tolua_tonumber(tolua_S, 2, 0);
	char **argv = static_cast<char **>(tolua_touserdata(tolua_S, 3, nullptr));
	self->load_args(argc, argv, tolua_S);
	return 0;
}

// Hand-written: a lua_State* result (a declared lua_State* is the calling state).
int tolua_corvane_LuaManager_create_lua_state00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaManager", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'create_lua_state'.", &tolua_err);
		return 0;
	}
	LuaManager *self = manager_self(tolua_S, "invalid 'self' in function 'create_lua_state'");
	// Not a named push: a state, which no free of the memory layer ends.
	tolua_pushusertype(tolua_S, self->create_lua_state(), "lua_State");
	return 1;
}

// Hand-written: a lua_State* result, as create_lua_state.
int tolua_corvane_LuaManager_get_lua_state00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaManager", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'get_lua_state'.", &tolua_err);
		return 0;
	}
	LuaManager *self = manager_self(tolua_S, "invalid 'self' in function 'get_lua_state'");
	// Not a named push: the state itself, as create_lua_state.
	tolua_pushusertype(tolua_S, self->get_lua_state(), "lua_State");
	return 1;
}

// Hand-written: the environment argument is unchecked, and nil means none.
int tolua_corvane_LuaManager_do_file00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaManager", 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 3, 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 4, 0, &tolua_err) ||
			!tolua_isboolean(tolua_S, 6, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 7, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'do_file'.", &tolua_err);
		return 0;
	}
	LuaManager *self = manager_self(tolua_S, "invalid 'self' in function 'do_file'");
	String path = corvane_to_string(tolua_S, 2);
	int nresults = (int)tolua_tonumber(tolua_S, 3, 0);
	String error = corvane_to_string(tolua_S, 4);
	int env_index = raw_value_index(tolua_S, 5);
	bool no_raise = tolua_toboolean(tolua_S, 6, 0) != 0;
	int result = self->do_file(tolua_S, path, nresults, error, env_index, no_raise);
	tolua_pushnumber(tolua_S, (lua_Number)result);
	corvane_push_string(tolua_S, error);
	return 2;
}

// Hand-written: the environment argument, as do_file.
int tolua_corvane_LuaManager_do_buffer00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaManager", 0, &tolua_err) ||
			tolua_isvaluenil(tolua_S, 2, &tolua_err) ||
			!tolua_isusertype(tolua_S, 2, "const DVector<Uint8>", 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 3, 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 4, 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 5, 0, &tolua_err) ||
			!tolua_isboolean(tolua_S, 7, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 8, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'do_buffer'.", &tolua_err);
		return 0;
	}
	LuaManager *self = manager_self(tolua_S, "invalid 'self' in function 'do_buffer'");
	const DVector<Uint8> *code = static_cast<const DVector<Uint8> *>(tolua_tousertype(tolua_S, 2, nullptr));
	String chunk_name = corvane_to_string(tolua_S, 3);
	int nresults = (int)tolua_tonumber(tolua_S, 4, 0);
	String error = corvane_to_string(tolua_S, 5);
	int env_index = raw_value_index(tolua_S, 6);
	bool no_raise = tolua_toboolean(tolua_S, 7, 0) != 0;
	int result = self->do_buffer(tolua_S, *code, chunk_name, nresults, error, env_index, no_raise);
	tolua_pushnumber(tolua_S, (lua_Number)result);
	corvane_push_string(tolua_S, error);
	return 2;
}

// Hand-written: the result is the compiled chunk left on the stack.
// The load wrappers give the compiled chunk itself back to Lua: (0, chunk)
// on success, (code, message) on failure.
int tolua_corvane_LuaManager_load_file00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaManager", 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 3, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 4, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'load_file'.", &tolua_err);
		return 0;
	}
	LuaManager *self = manager_self(tolua_S, "invalid 'self' in function 'load_file'");
	String path = corvane_to_string(tolua_S, 2);
	String error = corvane_to_string(tolua_S, 3);
	int result = self->load_file(tolua_S, path, error);
	tolua_pushnumber(tolua_S, (lua_Number)result);
	if (result != 0) {
		corvane_push_string(tolua_S, error);
	} else {
		lua_insert(tolua_S, -2);
	}
	return 2;
}

// Hand-written: the compiled chunk as result, as load_file.
int tolua_corvane_LuaManager_load_buffer00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaManager", 0, &tolua_err) ||
			tolua_isvaluenil(tolua_S, 2, &tolua_err) ||
			!tolua_isusertype(tolua_S, 2, "const DVector<Uint8>", 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 3, 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 4, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 5, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'load_buffer'.", &tolua_err);
		return 0;
	}
	const DVector<Uint8> *code = static_cast<const DVector<Uint8> *>(tolua_tousertype(tolua_S, 2, nullptr));
	String chunk_name = corvane_to_string(tolua_S, 3);
	String error = corvane_to_string(tolua_S, 4);
	LuaManager *self = manager_self(tolua_S, "invalid 'self' in function 'load_buffer'");
	int result = self->load_buffer(tolua_S, *code, chunk_name, error);
	tolua_pushnumber(tolua_S, (lua_Number)result);
	if (result != 0) {
		corvane_push_string(tolua_S, error);
	} else {
		lua_insert(tolua_S, -2);
	}
	return 2;
}

/* LuaSignalHandler */

// Hand-written: create is a replaceable factory pointer; Lua owns what it made.
// A new handler owned by Lua: collecting it ends its connections.
int tolua_corvane_LuaSignalHandler_create00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "LuaSignalHandler", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'create'.", &tolua_err);
		return 0;
	}
	LuaSignalHandler *handler = LuaSignalHandler::create ? LuaSignalHandler::create() : nullptr;
	tolua_pushusertype(tolua_S, handler, "LuaSignalHandler");
	if (handler) {
		tolua_hand_over(tolua_S, lua_gettop(tolua_S), handler);
	}
	return 1;
}

// Hand-written: the signal's registered type is checked against the name given.
// connect_signal(self, signal, type name, callable): the connection id, or
// -1. The given type name must name the signal's own registered type (an
// alias of it counts): a script can never make the bridge see the signal as
// another type.
int tolua_corvane_LuaSignalHandler_connect_signal00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaSignalHandler", 0, &tolua_err) ||
			!tolua_isuserdata(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 3, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 5, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'connect_signal'.", &tolua_err);
		return 0;
	}
	LuaSignalHandler *self = static_cast<LuaSignalHandler *>(tolua_tousertype(tolua_S, 1, nullptr));
	void *signal = tolua_touserdata(tolua_S, 2, nullptr);
	String type = corvane_to_string(tolua_S, 3);
	if (!self) {
		tolua_error(tolua_S, "invalid 'self' in function 'connect_signal'", nullptr);
	}
	int result = -1;
	int given = LuaSignalHandler__corvane::find_row(type);
	const char *actual = lua_type(tolua_S, 2) == LUA_TUSERDATA ? tolua_typename(tolua_S, 2) : nullptr;
	int own = LuaSignalHandler__corvane::find_row(actual);
	if (actual) {
		lua_pop(tolua_S, 1);
	}
	if (given < 0 || given != own) {
		LuaSignalHandler__corvane::report_unknown_type(type);
	} else {
		if (lua_gettop(tolua_S) < 4) {
			lua_settop(tolua_S, 4);
		}
		result = self->connect_signal(tolua_S, signal, type, 4);
	}
	tolua_pushnumber(tolua_S, (lua_Number)result);
	return 1;
}

// Hand-written: declarations cannot ask whether a userdata still has its object.
// is_collected(handler): whether Lua has already collected the handler. Its
// collector ended its connections and left the userdata pointing at nothing;
// a finalizer that Lua runs in the same collection may still reach it.
int tolua_corvane_LuaSignalHandler_is_collected00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (tolua_isvaluenil(tolua_S, 1, &tolua_err) ||
			!tolua_isusertype(tolua_S, 1, "LuaSignalHandler", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'is_collected'.", &tolua_err);
		return 0;
	}
	tolua_pushboolean(tolua_S, tolua_tousertype(tolua_S, 1, nullptr) == nullptr);
	return 1;
}

/* LuaIAPIFactory */

template <class T>
T *plain_self(lua_State *tolua_S, const char *p_invalid) {
	T *self = static_cast<T *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, p_invalid, nullptr);
	}
	return self;
}

// Hand-written: the constructor goes by its stack position, whatever is there.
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
	self->register_type(tolua_S, corvane_to_string(tolua_S, 2), 3, singleton, IAPI::MethodInfo(""));
	return 0;
}

// (name, constructor, singleton flag, creation-parameter description).
int tolua_corvane_LuaIAPIFactory_register_type01(lua_State *tolua_S) {
	tolua_Error tolua_err;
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

} // namespace

void corvane_register_script_runtime_functions(lua_State *L) {
	tolua_beginmodule(L, "LuaManager");
	tolua_function(L, "load_args", tolua_corvane_LuaManager_load_args00);
	tolua_function(L, "create_lua_state", tolua_corvane_LuaManager_create_lua_state00);
	tolua_function(L, "get_lua_state", tolua_corvane_LuaManager_get_lua_state00);
	tolua_function(L, "do_file", tolua_corvane_LuaManager_do_file00);
	tolua_function(L, "do_buffer", tolua_corvane_LuaManager_do_buffer00);
	tolua_function(L, "load_file", tolua_corvane_LuaManager_load_file00);
	tolua_function(L, "load_buffer", tolua_corvane_LuaManager_load_buffer00);
	tolua_endmodule(L);

	tolua_beginmodule(L, "LuaSignalHandler");
	tolua_function(L, "create", tolua_corvane_LuaSignalHandler_create00);
	tolua_function(L, "connect_signal", tolua_corvane_LuaSignalHandler_connect_signal00);
	tolua_function(L, "is_collected", tolua_corvane_LuaSignalHandler_is_collected00);
	tolua_endmodule(L);

	tolua_beginmodule(L, "LuaIAPIFactory");
	tolua_function(L, "register_type", tolua_corvane_LuaIAPIFactory_register_type00);
	tolua_function(L, "register_type", tolua_corvane_LuaIAPIFactory_register_type01);
	tolua_endmodule(L);
}

/* What the engine lends Lua for one call */

thread_local CorvaneLent *CorvaneLent::current = nullptr;

namespace {

// Whether a handle of p_type (its hierarchy's box table, or the registry's)
// names p_object now.
bool has_handle(lua_State *L, const char *p_type, const void *p_object) {
	int top = lua_gettop(L);
	bool found = corvane_push_boxed(L, p_type, p_object);
	lua_settop(L, top);
	if (!found) {
		found = corvane_push_boxed(L, nullptr, p_object);
		lua_settop(L, top);
	}
	return found;
}

void end_lent(lua_State *L, void *p_entries) {
	for (const auto &entry : *static_cast<std::vector<std::tuple<const void *, size_t, const char *> > *>(p_entries)) {
		corvane_forget_handles(L, std::get<2>(entry), const_cast<void *>(std::get<0>(entry)));
		// A member read through the object, an element of one of its
		// arrays: named within its extent, they end with it.
		corvane_end_extent(std::get<0>(entry), std::get<1>(entry));
	}
}

} // namespace

void CorvaneLent::push_extent(lua_State *L, const void *p_object, size_t p_size, const char *p_type) {
	if (!p_object) {
		lua_pushnil(L);
		return;
	}
	// An object Lua owns (the script's own value, passed back to it through
	// the engine) lives until its collection frees it, which ends every
	// handle named within it then: the call lends nothing of it, and ending
	// its handles now would leave Lua's copy with no handle to free it.
	bool had = has_handle(L, p_type, p_object) || corvane_lua_owns(L, p_object);
	corvane_push_named(L, p_object, p_type);
	if (!had && lua_type(L, -1) == LUA_TUSERDATA) {
		entries.emplace_back(p_object, p_size, p_type);
	}
}

void CorvaneLent::end(lua_State *L) {
	if (entries.empty() || !L) {
		return;
	}
	std::vector<std::tuple<const void *, size_t, const char *> > ends;
	ends.swap(entries);
	tolua_run_protected(L, end_lent, &ends);
}

/* An override's class pointer result */

namespace {

// The container that holds p_frame, as the toolkit recorded it (not a
// script's answer: the hook is what is being checked).
GUI::Container *recorded_parent(const GUI::Frame *p_frame) {
	return const_cast<GUI::Frame *>(p_frame)->GUI::Frame::get_parent();
}

const GUI::Frame *recorded_root(const GUI::Frame *p_frame) {
	const GUI::Frame *root = p_frame;
	for (const GUI::Frame *f = recorded_parent(p_frame); f; f = recorded_parent(f)) {
		root = f;
	}
	return root;
}

} // namespace

bool corvane_result_in_tree(const GUI::Frame *p_caller, const GUI::Frame *p_result) {
	if (!p_result || p_result == p_caller) {
		return true;
	}
	GUI::Window *window = p_caller->get_window();
	if (window) {
		return p_result->get_window() == window;
	}
	return !p_result->get_window() && recorded_root(p_result) == recorded_root(p_caller);
}

bool corvane_result_in_tree(const GUI::Frame *p_caller, const GUI::Container *p_result) {
	if (!p_result) {
		return true;
	}
	for (const GUI::Frame *f = recorded_parent(p_caller); f; f = recorded_parent(f)) {
		if (f == p_result) {
			return true;
		}
	}
	return false;
}
