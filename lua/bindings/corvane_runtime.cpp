#include "lua/bindings/binding_support.h"
#include "lua/bindings/corvane.h"
#include "lua/bindings/corvane_helpers.h"
#include "lua/lua_manager.h"
#include "lua/lua_signal_handler.h"
#include "os/memory.h"

// Bindings of the script runtime: LuaManager with its stack guards, and
// LuaSignalHandler.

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

int tolua_corvane_LuaManager_set_load_mode00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaManager", 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 3, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'set_load_mode'.", &tolua_err);
		return 0;
	}
	LuaManager *self = manager_self(tolua_S, "invalid 'self' in function 'set_load_mode'");
	self->set_load_mode((LuaManager::LoadMode)(int)tolua_tonumber(tolua_S, 2, 0));
	return 0;
}

int tolua_corvane_LuaManager_get_load_mode00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "const LuaManager", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'get_load_mode'.", &tolua_err);
		return 0;
	}
	const LuaManager *self = manager_self(tolua_S, "invalid 'self' in function 'get_load_mode'");
	tolua_pushnumber(tolua_S, (lua_Number)self->get_load_mode());
	return 1;
}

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

int tolua_corvane_LuaManager_create_lua_state00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaManager", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'create_lua_state'.", &tolua_err);
		return 0;
	}
	LuaManager *self = manager_self(tolua_S, "invalid 'self' in function 'create_lua_state'");
	tolua_pushusertype(tolua_S, self->create_lua_state(), "lua_State");
	return 1;
}

int tolua_corvane_LuaManager_get_lua_state00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaManager", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'get_lua_state'.", &tolua_err);
		return 0;
	}
	LuaManager *self = manager_self(tolua_S, "invalid 'self' in function 'get_lua_state'");
	tolua_pushusertype(tolua_S, self->get_lua_state(), "lua_State");
	return 1;
}

int tolua_corvane_LuaManager_finalize00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "LuaManager", 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 3, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'finalize'.", &tolua_err);
		return 0;
	}
	LuaManager::finalize(tolua_S, (int)tolua_tonumber(tolua_S, 2, 0));
	return 0;
}

int tolua_corvane_LuaManager_require00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaManager", 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 3, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 4, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'require'.", &tolua_err);
		return 0;
	}
	LuaManager *self = manager_self(tolua_S, "invalid 'self' in function 'require'");
	String name = corvane_to_string(tolua_S, 2);
	String error = corvane_to_string(tolua_S, 3);
	Error result = self->require(name, error);
	tolua_pushnumber(tolua_S, (lua_Number)result);
	corvane_push_string(tolua_S, error);
	return 2;
}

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

int tolua_corvane_LuaManager_get_singleton00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "LuaManager", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'get_singleton'.", &tolua_err);
		return 0;
	}
	tolua_pushusertype(tolua_S, LuaManager::get_singleton(), "LuaManager");
	return 1;
}

int tolua_corvane_LuaManager_delete00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaManager", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'delete'.", &tolua_err);
		return 0;
	}
	LuaManager *self = manager_self(tolua_S, "invalid 'self' in function 'delete'");
	// The collector must not delete it a second time.
	corvane_release_ownership(tolua_S, self);
	memdelete(self);
	return 0;
}

int tolua_corvane_LuaManager_new00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "LuaManager", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'new'.", &tolua_err);
		return 0;
	}
	tolua_pushusertype(tolua_S, memnew(LuaManager), "LuaManager");
	return 1;
}

int tolua_corvane_LuaManager_new00_local(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "LuaManager", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'new'.", &tolua_err);
		return 0;
	}
	tolua_pushusertype(tolua_S, memnew(LuaManager), "LuaManager");
	tolua_register_gc(tolua_S, lua_gettop(tolua_S));
	return 1;
}

/* LuaManager::retop */

int tolua_corvane_LuaManager_retop_new00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "LuaManager::retop", 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 3, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'new'.", &tolua_err);
		return 0;
	}
	int top = (int)tolua_tonumber(tolua_S, 2, 0);
	tolua_pushusertype(tolua_S, memnew(LuaManager::retop(tolua_S, top)), "LuaManager::retop");
	return 1;
}

int tolua_corvane_LuaManager_retop_new00_local(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "LuaManager::retop", 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 3, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'new'.", &tolua_err);
		return 0;
	}
	int top = (int)tolua_tonumber(tolua_S, 2, 0);
	tolua_pushusertype(tolua_S, memnew(LuaManager::retop(tolua_S, top)), "LuaManager::retop");
	tolua_register_gc(tolua_S, lua_gettop(tolua_S));
	return 1;
}

int tolua_corvane_LuaManager_retop_delete00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaManager::retop", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'delete'.", &tolua_err);
		return 0;
	}
	LuaManager::retop *self = static_cast<LuaManager::retop *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, "invalid 'self' in function 'delete'", nullptr);
	}
	corvane_release_ownership(tolua_S, self);
	memdelete(self);
	return 0;
}

/* LuaManager::ptop */

int tolua_corvane_LuaManager_ptop_new00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "LuaManager::ptop", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'new'.", &tolua_err);
		return 0;
	}
	tolua_pushusertype(tolua_S, memnew(LuaManager::ptop(tolua_S)), "LuaManager::ptop");
	return 1;
}

int tolua_corvane_LuaManager_ptop_new00_local(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "LuaManager::ptop", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'new'.", &tolua_err);
		return 0;
	}
	tolua_pushusertype(tolua_S, memnew(LuaManager::ptop(tolua_S)), "LuaManager::ptop");
	tolua_register_gc(tolua_S, lua_gettop(tolua_S));
	return 1;
}

int tolua_corvane_LuaManager_ptop_delete00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaManager::ptop", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'delete'.", &tolua_err);
		return 0;
	}
	LuaManager::ptop *self = static_cast<LuaManager::ptop *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, "invalid 'self' in function 'delete'", nullptr);
	}
	corvane_release_ownership(tolua_S, self);
	memdelete(self);
	return 0;
}

/* LuaSignalHandler */

int tolua_corvane_LuaSignalHandler_clear_connections00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaSignalHandler", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'clear_connections'.", &tolua_err);
		return 0;
	}
	LuaSignalHandler *self = static_cast<LuaSignalHandler *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, "invalid 'self' in function 'clear_connections'", nullptr);
	}
	self->clear_connections();
	return 0;
}

int tolua_corvane_LuaSignalHandler_delete00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "LuaSignalHandler", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'delete'.", &tolua_err);
		return 0;
	}
	LuaSignalHandler *self = static_cast<LuaSignalHandler *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, "invalid 'self' in function 'delete'", nullptr);
	}
	corvane_release_ownership(tolua_S, self);
	memdelete(self);
	return 0;
}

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
		tolua_register_gc(tolua_S, lua_gettop(tolua_S));
	}
	return 1;
}

/* Lua__LuaSignalHandler */

// The override class of the signal handler. A handler is made only through
// its factory, so this class is never constructed: it overrides nothing and
// completes the family of override classes that scripts can name.
class Lua__LuaSignalHandler : public LuaSignalHandler, public ToluaBase {
public:
	LuaSignalHandler *_signal_handler = nullptr;

	~Lua__LuaSignalHandler() override {
		detach_instance();
		if (_signal_handler) {
			memdelete(_signal_handler);
		}
	}
};

int tolua_corvane_Lua__LuaSignalHandler_tolua__set_instance00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "Lua__LuaSignalHandler", 0, &tolua_err) ||
			!tolua_isvalue(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 3, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'tolua__set_instance'.", &tolua_err);
		return 0;
	}
	Lua__LuaSignalHandler *self = static_cast<Lua__LuaSignalHandler *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, "invalid 'self' in function 'tolua__set_instance'", nullptr);
	}
	self->attach_instance(tolua_S, 2);
	return 0;
}

int tolua_corvane_Lua__LuaSignalHandler_delete00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "Lua__LuaSignalHandler", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'delete'.", &tolua_err);
		return 0;
	}
	Lua__LuaSignalHandler *self = static_cast<Lua__LuaSignalHandler *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, "invalid 'self' in function 'delete'", nullptr);
	}
	corvane_release_ownership(tolua_S, self);
	memdelete(self);
	return 0;
}

int tolua_get_Lua__LuaSignalHandler__signal_handler(lua_State *tolua_S) {
	Lua__LuaSignalHandler *self = static_cast<Lua__LuaSignalHandler *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, "invalid 'self' in accessing variable '_signal_handler'", nullptr);
	}
	tolua_pushusertype(tolua_S, (void *)self->_signal_handler, "LuaSignalHandler");
	return 1;
}

int tolua_set_Lua__LuaSignalHandler__signal_handler(lua_State *tolua_S) {
	tolua_error(tolua_S, "variable '_signal_handler' is read-only", nullptr);
	return 0;
}

} // namespace

void corvane_register_lua_manager(lua_State *L) {
	tolua_cclass(L, "LuaManager", "LuaManager", "", corvane_collect<LuaManager>);
	tolua_beginmodule(L, "LuaManager");
	tolua_constant(L, "MODE_FILESYSTEM", LuaManager::MODE_FILESYSTEM);
	tolua_constant(L, "MODE_DATABASE", LuaManager::MODE_DATABASE);
	tolua_constant(L, "MODE_FILESYSTEM_DATABASE", LuaManager::MODE_FILESYSTEM_DATABASE);
	tolua_function(L, "set_load_mode", tolua_corvane_LuaManager_set_load_mode00);
	tolua_function(L, "get_load_mode", tolua_corvane_LuaManager_get_load_mode00);
	tolua_function(L, "load_args", tolua_corvane_LuaManager_load_args00);
	tolua_function(L, "create_lua_state", tolua_corvane_LuaManager_create_lua_state00);
	tolua_function(L, "get_lua_state", tolua_corvane_LuaManager_get_lua_state00);
	tolua_function(L, "finalize", tolua_corvane_LuaManager_finalize00);
	tolua_function(L, "require", tolua_corvane_LuaManager_require00);
	tolua_function(L, "do_file", tolua_corvane_LuaManager_do_file00);
	tolua_function(L, "do_buffer", tolua_corvane_LuaManager_do_buffer00);
	tolua_function(L, "load_file", tolua_corvane_LuaManager_load_file00);
	tolua_function(L, "load_buffer", tolua_corvane_LuaManager_load_buffer00);
	tolua_function(L, "get_singleton", tolua_corvane_LuaManager_get_singleton00);
	tolua_function(L, "new", tolua_corvane_LuaManager_new00);
	tolua_function(L, "new_local", tolua_corvane_LuaManager_new00_local);
	tolua_function(L, ".call", tolua_corvane_LuaManager_new00_local);
	tolua_function(L, "delete", tolua_corvane_LuaManager_delete00);

	tolua_cclass(L, "retop", "LuaManager::retop", "", corvane_collect<LuaManager::retop>);
	tolua_beginmodule(L, "retop");
	tolua_function(L, "new", tolua_corvane_LuaManager_retop_new00);
	tolua_function(L, "new_local", tolua_corvane_LuaManager_retop_new00_local);
	tolua_function(L, ".call", tolua_corvane_LuaManager_retop_new00_local);
	tolua_function(L, "delete", tolua_corvane_LuaManager_retop_delete00);
	tolua_endmodule(L);

	tolua_cclass(L, "ptop", "LuaManager::ptop", "", corvane_collect<LuaManager::ptop>);
	tolua_beginmodule(L, "ptop");
	tolua_function(L, "new", tolua_corvane_LuaManager_ptop_new00);
	tolua_function(L, "new_local", tolua_corvane_LuaManager_ptop_new00_local);
	tolua_function(L, ".call", tolua_corvane_LuaManager_ptop_new00_local);
	tolua_function(L, "delete", tolua_corvane_LuaManager_ptop_delete00);
	tolua_endmodule(L);

	tolua_endmodule(L);
}

void corvane_register_lua_signal_handler(lua_State *L) {
	tolua_cclass(L, "LuaSignalHandler", "LuaSignalHandler", "SignalTarget", corvane_collect<LuaSignalHandler>);
	tolua_beginmodule(L, "LuaSignalHandler");
	tolua_function(L, "clear_connections", tolua_corvane_LuaSignalHandler_clear_connections00);
	tolua_function(L, "delete", tolua_corvane_LuaSignalHandler_delete00);
	tolua_function(L, "create", tolua_corvane_LuaSignalHandler_create00);
	tolua_endmodule(L);
	tolua_cclass(L, "Lua__LuaSignalHandler", "Lua__LuaSignalHandler", "LuaSignalHandler",
			corvane_collect<Lua__LuaSignalHandler>);
	tolua_beginmodule(L, "Lua__LuaSignalHandler");
	tolua_function(L, "tolua__set_instance", tolua_corvane_Lua__LuaSignalHandler_tolua__set_instance00);
	tolua_function(L, "delete", tolua_corvane_Lua__LuaSignalHandler_delete00);
	tolua_variable(L, "_signal_handler", tolua_get_Lua__LuaSignalHandler__signal_handler,
			tolua_set_Lua__LuaSignalHandler__signal_handler);
	tolua_endmodule(L);
}
