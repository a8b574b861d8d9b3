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

// Bindings of the object model as far as start-up and the prelude need it
// beyond the declaration lists: the object database and the persistence
// registry lookups, the settings store, the creation-parameter
// table and the factory of Lua-defined types.

namespace {

typedef Table<String, Variant> ParamTable;

// Engine objects are pushed as their IObj address.
IObj *object_self(lua_State *tolua_S, const char *p_invalid) {
	IObj *self = static_cast<IObj *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, p_invalid, nullptr);
	}
	return self;
}

template <class T>
T *plain_self(lua_State *tolua_S, const char *p_invalid) {
	T *self = static_cast<T *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, p_invalid, nullptr);
	}
	return self;
}

/* IAPI_DB */

int tolua_corvane_IAPI_DB_get_singleton00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "IAPI_DB", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'get_singleton'.", &tolua_err);
		return 0;
	}
	tolua_pushusertype(tolua_S, IAPI_DB::get_singleton(), "IAPI_DB");
	return 1;
}

int tolua_corvane_IAPI_DB_get_ID00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "IAPI_DB", 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 3, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'get_ID'.", &tolua_err);
		return 0;
	}
	IAPI_DB *self = plain_self<IAPI_DB>(tolua_S, "invalid 'self' in function 'get_ID'");
	tolua_pushnumber(tolua_S, (lua_Number)self->get_ID(corvane_to_string(tolua_S, 2)));
	return 1;
}

int tolua_corvane_IAPI_DB_get_path00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "IAPI_DB", 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 3, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'get_path'.", &tolua_err);
		return 0;
	}
	IAPI_DB *self = plain_self<IAPI_DB>(tolua_S, "invalid 'self' in function 'get_path'");
	corvane_push_string(tolua_S, self->get_path((int)tolua_tonumber(tolua_S, 2, 0)));
	return 1;
}

/* IAPI_Persist */

int tolua_corvane_IAPI_Persist_get_singleton00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "IAPI_Persist", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'get_singleton'.", &tolua_err);
		return 0;
	}
	tolua_pushusertype(tolua_S, IAPI_Persist::get_singleton(), "IAPI_Persist");
	return 1;
}

int tolua_corvane_IAPI_Persist_get_db00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "const IAPI_Persist", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'get_db'.", &tolua_err);
		return 0;
	}
	IAPI_Persist *self = plain_self<IAPI_Persist>(tolua_S, "invalid 'self' in function 'get_db'");
	tolua_pushusertype(tolua_S, self->get_db(), "IAPI_DB");
	return 1;
}

int tolua_corvane_IAPI_Persist_instance_type00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "IAPI_Persist", 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 3, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'instance_type'.", &tolua_err);
		return 0;
	}
	IAPI_Persist *self = plain_self<IAPI_Persist>(tolua_S, "invalid 'self' in function 'instance_type'");
	IAPIRef result = self->instance_type(corvane_to_string(tolua_S, 2), ParamTable());
	tolua_pushiobj(tolua_S, result, "IAPI", false);
	return 1;
}

int tolua_corvane_IAPI_Persist_instance_type01(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "IAPI_Persist", 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 2, 0, &tolua_err) ||
			tolua_isvaluenil(tolua_S, 3, &tolua_err) ||
			!tolua_isusertype(tolua_S, 3, "const Table<String,Variant>", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 4, &tolua_err)) {
		return tolua_corvane_IAPI_Persist_instance_type00(tolua_S);
	}
	IAPI_Persist *self = plain_self<IAPI_Persist>(tolua_S, "invalid 'self' in function 'instance_type'");
	const ParamTable *params = static_cast<const ParamTable *>(tolua_tousertype(tolua_S, 3, nullptr));
	IAPIRef result = self->instance_type(corvane_to_string(tolua_S, 2), *params);
	tolua_pushiobj(tolua_S, result, "IAPI", false);
	return 1;
}

int tolua_corvane_IAPI_Persist_load00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "IAPI_Persist", 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 3, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'load'.", &tolua_err);
		return 0;
	}
	IAPI_Persist *self = plain_self<IAPI_Persist>(tolua_S, "invalid 'self' in function 'load'");
	IAPIRef result = self->load(corvane_to_string(tolua_S, 2));
	tolua_pushiobj(tolua_S, result, "IAPI", false);
	return 1;
}

// By ID. A number is also a string to the checks, so this overload is tried
// before the one by path.
int tolua_corvane_IAPI_Persist_load01(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "IAPI_Persist", 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 3, &tolua_err)) {
		return tolua_corvane_IAPI_Persist_load00(tolua_S);
	}
	IAPI_Persist *self = plain_self<IAPI_Persist>(tolua_S, "invalid 'self' in function 'load'");
	IAPIRef result = self->load((int)tolua_tonumber(tolua_S, 2, 0));
	tolua_pushiobj(tolua_S, result, "IAPI", false);
	return 1;
}

/* GlobalVars */

int tolua_corvane_GlobalVars_get_singleton00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "GlobalVars", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'get_singleton'.", &tolua_err);
		return 0;
	}
	tolua_pushiobj_noref(tolua_S, GlobalVars::get_singleton(), "GlobalVars");
	return 1;
}

int tolua_corvane_GlobalVars_get00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "const GlobalVars", 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 3, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'get'.", &tolua_err);
		return 0;
	}
	GlobalVars *self = dynamic_cast<GlobalVars *>(object_self(tolua_S, "invalid 'self' in function 'get'"));
	if (!self) {
		tolua_error(tolua_S, "invalid 'self' in function 'get'", nullptr);
	}
	tolua_pushVariant(tolua_S, self->get(corvane_to_string(tolua_S, 2)));
	return 1;
}

int tolua_corvane_GlobalVars_translate_path00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "GlobalVars", 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 3, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'translate_path'.", &tolua_err);
		return 0;
	}
	GlobalVars *self = dynamic_cast<GlobalVars *>(object_self(tolua_S, "invalid 'self' in function 'translate_path'"));
	if (!self) {
		tolua_error(tolua_S, "invalid 'self' in function 'translate_path'", nullptr);
	}
	corvane_push_string(tolua_S, self->translate_path(corvane_to_string(tolua_S, 2)));
	return 1;
}

/* Table<String,Variant> */

int tolua_corvane_Table_String_Variant__has00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "const Table<String,Variant>", 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 3, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'has'.", &tolua_err);
		return 0;
	}
	const ParamTable *self = plain_self<ParamTable>(tolua_S, "invalid 'self' in function 'has'");
	tolua_pushboolean(tolua_S, self->has(corvane_to_string(tolua_S, 2)));
	return 1;
}

int tolua_corvane_Table_String_Variant__get00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "const Table<String,Variant>", 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 3, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'get'.", &tolua_err);
		return 0;
	}
	const ParamTable *self = plain_self<ParamTable>(tolua_S, "invalid 'self' in function 'get'");
	tolua_pushVariant(tolua_S, self->get(corvane_to_string(tolua_S, 2)));
	return 1;
}

int tolua_corvane_Table_String_Variant__size00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "const Table<String,Variant>", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'size'.", &tolua_err);
		return 0;
	}
	const ParamTable *self = plain_self<ParamTable>(tolua_S, "invalid 'self' in function 'size'");
	tolua_pushnumber(tolua_S, (lua_Number)self->size());
	return 1;
}

int tolua_corvane_Table_String_Variant__new00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "Table<String,Variant>", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'new'.", &tolua_err);
		return 0;
	}
	tolua_pushusertype(tolua_S, memnew(ParamTable), "Table<String,Variant>");
	return 1;
}

int tolua_corvane_Table_String_Variant__new00_local(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "Table<String,Variant>", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'new'.", &tolua_err);
		return 0;
	}
	tolua_pushusertype(tolua_S, memnew(ParamTable), "Table<String,Variant>");
	tolua_register_gc(tolua_S, lua_gettop(tolua_S));
	return 1;
}

int tolua_corvane_Table_String_Variant__delete00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "Table<String,Variant>", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'delete'.", &tolua_err);
		return 0;
	}
	ParamTable *self = plain_self<ParamTable>(tolua_S, "invalid 'self' in function 'delete'");
	corvane_release_ownership(tolua_S, self);
	memdelete(self);
	return 0;
}

/* LuaIAPIFactory */

int tolua_corvane_LuaIAPIFactory_get_singleton00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "LuaIAPIFactory", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'get_singleton'.", &tolua_err);
		return 0;
	}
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

int tolua_corvane_LuaIAPIFactory_instance_func00(lua_State *tolua_S) {
	tolua_Error tolua_err;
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
	corvane_release_ownership(tolua_S, self);
	memdelete(self);
	return 0;
}

} // namespace

void corvane_register_object_model(lua_State *L) {
	// IObj, IAPI and the keep-alive box come from the declaration lists.
	tolua_cclass(L, "IAPI_DB", "IAPI_DB", "", corvane_collect<IAPI_DB>);
	tolua_beginmodule(L, "IAPI_DB");
	tolua_function(L, "get_singleton", tolua_corvane_IAPI_DB_get_singleton00);
	tolua_function(L, "get_ID", tolua_corvane_IAPI_DB_get_ID00);
	tolua_function(L, "get_path", tolua_corvane_IAPI_DB_get_path00);
	tolua_constant(L, "LISTING_PATH", IAPI_DB::LISTING_PATH);
	tolua_constant(L, "LISTING_TYPE", IAPI_DB::LISTING_TYPE);
	tolua_endmodule(L);

	tolua_cclass(L, "IAPI_Persist", "IAPI_Persist", "IObjOwner", corvane_collect<IAPI_Persist>);
	tolua_beginmodule(L, "IAPI_Persist");
	tolua_function(L, "get_singleton", tolua_corvane_IAPI_Persist_get_singleton00);
	tolua_function(L, "instance_type", tolua_corvane_IAPI_Persist_instance_type00);
	tolua_function(L, "instance_type", tolua_corvane_IAPI_Persist_instance_type01);
	tolua_function(L, "load", tolua_corvane_IAPI_Persist_load00);
	tolua_function(L, "load", tolua_corvane_IAPI_Persist_load01);
	tolua_function(L, "get_db", tolua_corvane_IAPI_Persist_get_db00);
	tolua_endmodule(L);
}

void corvane_register_param_table(lua_State *L) {
	tolua_cclass(L, "Table_String_Variant_", "Table<String,Variant>", "", corvane_collect<ParamTable>);
	tolua_beginmodule(L, "Table_String_Variant_");
	tolua_function(L, "has", tolua_corvane_Table_String_Variant__has00);
	tolua_function(L, "get", tolua_corvane_Table_String_Variant__get00);
	tolua_function(L, "size", tolua_corvane_Table_String_Variant__size00);
	tolua_function(L, "delete", tolua_corvane_Table_String_Variant__delete00);
	tolua_function(L, "new", tolua_corvane_Table_String_Variant__new00);
	tolua_function(L, "new_local", tolua_corvane_Table_String_Variant__new00_local);
	tolua_function(L, ".call", tolua_corvane_Table_String_Variant__new00_local);
	tolua_endmodule(L);
}

void corvane_register_global_vars(lua_State *L) {
	tolua_cclass(L, "GlobalVars", "GlobalVars", "IAPI", corvane_collect<GlobalVars>);
	tolua_beginmodule(L, "GlobalVars");
	tolua_function(L, "get", tolua_corvane_GlobalVars_get00);
	tolua_function(L, "get_singleton", tolua_corvane_GlobalVars_get_singleton00);
	tolua_function(L, "translate_path", tolua_corvane_GlobalVars_translate_path00);
	tolua_endmodule(L);
}

void corvane_register_lua_iapi_factory(lua_State *L) {
	tolua_cclass(L, "LuaIAPIFactory", "LuaIAPIFactory", "", corvane_collect<LuaIAPIFactory>);
	tolua_beginmodule(L, "LuaIAPIFactory");
	tolua_function(L, "register_type", tolua_corvane_LuaIAPIFactory_register_type00);
	tolua_function(L, "register_type", tolua_corvane_LuaIAPIFactory_register_type01);
	tolua_function(L, "instance_func", tolua_corvane_LuaIAPIFactory_instance_func00);
	tolua_function(L, "get_singleton", tolua_corvane_LuaIAPIFactory_get_singleton00);
	tolua_function(L, "new", tolua_corvane_LuaIAPIFactory_new00);
	tolua_function(L, "new_local", tolua_corvane_LuaIAPIFactory_new00_local);
	tolua_function(L, ".call", tolua_corvane_LuaIAPIFactory_new00_local);
	tolua_function(L, "delete", tolua_corvane_LuaIAPIFactory_delete00);
	tolua_endmodule(L);
}
