#ifndef LUA_SCRIPT_LUA_H
#define LUA_SCRIPT_LUA_H

#include <lua.hpp>

#include "types/iapi/iapi.h"
#include "types/iapi/iref.h"
#include "types/iapi/script.h"
#include "types/list.h"
#include "types/string/ustring.h"
#include "types/table.h"
#include "types/variant.h"

class ScriptInstanceLua;

// A Lua class kept in a script file. The file returns a class made with the
// prelude's `class`; the script holds it through a registry reference.
class ScriptLua : public Script {
	lua_State *lua_state;
	int script_instance; // registry reference to the class, -2 for none
	String file;
	mutable String code; // text of the file, read on demand
	StorageMode storage_mode;

public:
	// The persistence registry's factory of "ScriptLua".
	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	String get_type() const override { return "ScriptLua"; }
	bool is_type(String p_type) const override;

	// Always FAILED: built-in code has no compiler.
	Error parse(String p_code) override;
	// Requires the file in a private environment and keeps the class it
	// returns.
	Error load(String p_path) override;
	// A bound, not yet constructed instance for p_owner (which may be empty).
	IRef<ScriptInstance> instance(IRef<IAPI> p_owner) override;
	// Runs the class's constructor chain on the instance.
	Error construct_instance(IRef<ScriptInstanceLua> p_instance);

	String get_file() const override { return file; }
	void set_storage_mode(StorageMode p_mode) override { storage_mode = p_mode; }
	StorageMode get_storage_mode() const override { return storage_mode; }
	void set_storage_file(String) override {}

	// The file's bytes, one character each, read once.
	String get_script_code() const;
	// Drops the class.
	void clear();

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<IAPI::PropertyInfo> *p_list) const override;
	IAPI::PropertyHint get_property_hint(String p_path) const override;

	ScriptLua();
	~ScriptLua() override;
};

// The Lua instance of a ScriptLua for one owner: a table (the owner's peer
// table when the owner is an engine object) whose functions "_get", "_set",
// "_call", "_get_property_list", "_get_method_list" and
// "_get_property_hint" answer the reflective operations.
class ScriptInstanceLua : public ScriptInstance {
	lua_State *lua_state;
	String script_file;
	int instance; // registry reference to the instance table, -2 for none
	WeakRef<ScriptLua> script;
	WeakRef<IAPI> owner;

	// Pushes the Lua function p_name of the instance, with the instance
	// below it; false (nothing left pushed beyond the instance) when there is
	// none or it is a native function.
	bool push_function(const char *p_name);

public:
	String get_type() const override { return "ScriptInstanceLua"; }
	bool is_type(String p_type) const override;

	void set_instance(lua_State *p_state, WeakRef<IAPI> p_owner, int p_instance, String p_file);
	// Pushes the value that stands for the instance: the owner with the
	// instance table as its peer, or the table alone.
	Error push_instance();
	Error construct() override;
	// Runs the finalizers and releases the instance table.
	void clear();

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	Variant call(String p_method, const List<Variant> &p_params) override;
	void get_property_list(List<IAPI::PropertyInfo> *p_list) const override;
	void get_method_list(List<IAPI::MethodInfo> *p_list) const override;
	IAPI::PropertyHint get_property_hint(String p_path) const override;

	explicit ScriptInstanceLua(WeakRef<ScriptLua> p_script);
	~ScriptInstanceLua() override;
};

#endif
