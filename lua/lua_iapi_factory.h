#ifndef LUA_LUA_IAPI_FACTORY_H
#define LUA_LUA_IAPI_FACTORY_H

#include <lua.hpp>

#include "types/iapi/iapi.h"
#include "types/string/ustring.h"
#include "types/table.h"
#include "types/variant.h"

// Engine types defined by scripts: a script registers a type name with a Lua
// constructor (any callable), and from then on the persistence registry
// creates objects of that type by calling it. One factory exists, held by
// the Lua state manager.
class LuaIAPIFactory {
public:
	struct TypeInfo {
		// The state that holds the constructor.
		lua_State *ls;
		// The constructor's reference in that state's registry.
		int slot;

		TypeInfo() :
				ls(nullptr), slot(LUA_NOREF) {}
	};

private:
	static LuaIAPIFactory *instance;

	Table<String, TypeInfo> type_info_table;

public:
	static LuaIAPIFactory *get_singleton();

	// Makes the value at p_index the constructor of p_type and registers the
	// type with the persistence registry, which refuses names it already
	// knows. A second registration of a name replaces the constructor and
	// releases the earlier one.
	void register_type(lua_State *p_state, String p_type, int p_index, bool p_singleton, const IAPI::MethodInfo &p_creation_params);

	// The factory of every Lua-defined type: calls the type's constructor
	// with the type name and a copy of the creation parameters, and gives the
	// engine object it returns (itself, or the one a Lua instance wraps), or
	// a null reference.
	static IAPIRef instance_func(const String &p_type, const Table<String, Variant> &p_params);

	LuaIAPIFactory();
	~LuaIAPIFactory();
};

#endif
