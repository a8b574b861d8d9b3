/*
 * Binds engine script objects to Lua. Loading a script runs the global require and keeps the class
 * table it returns in the Lua registry; instance_script then makes an instance table from that
 * class and an owner, and construct_script runs in a separate, later step. Engine calls on an
 * instance push it, look up a Lua method such as _get or _call on it, and go through a protected
 * call. Script and instance hold registry references, with -2 (Lua's LUA_NOREF) meaning none, and
 * give them up in clear(). The instance refers to its script and its owner weakly, so either may
 * be gone when it is used.
 */
#include "lua/script_lua.h"

#include <cstring>

#include <tolua++.h>

#include "lua/bindings/corvane_lent.h"
#include "lua/lua_dbcall.h"
#include "lua/lua_deferred.h"
#include "lua/lua_manager.h"
#include "lua/lua_value.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "types/string/lua_text.h"

namespace {

// Every call into Lua from here runs under the prelude's message handler,
// which prints the traceback of an error.
int dbcall(lua_State *L, int p_nargs, int p_nresults) {
	// Engine code called the script: what it deletes waits for a safe point.
	return ToluaEngineCall(L, L).protected_call(p_nargs, p_nresults);
}

// The length is passed along, so a zero byte inside the text does not cut it short. Lua copies the
// bytes, which lets the temporary buffer go on return.
void push_text(lua_State *L, const String &p_text) {
	CharString text = p_text.utf8();
	lua_pushlstring(L, text.get_data(), (size_t)text.length());
}

// The caller's object, lent to Lua for one call (CorvaneLent); nil when the
// type is not registered (tolua would push nothing).
template <class T>
void push_lent(CorvaneLent &r_lent, lua_State *L, const T *p_object, const char *p_type) {
	if (p_object && tolua_is_registered_type(L, p_type)) {
		r_lent.push(L, p_object, p_type);
	} else {
		// One value has to be pushed in either case: the callers pass a fixed argument count to
		// dbcall, and a missing value would shift the function and self out of place.
		lua_pushnil(L);
	}
}

// The registered script type name of a userdata, or empty.
const char *userdata_type(lua_State *L, int p_index) {
	// lua_getmetatable pushes nothing when there is no metatable, so this early return leaves the
	// stack as it was.
	if (lua_type(L, p_index) != LUA_TUSERDATA || !lua_getmetatable(L, p_index)) {
		return "";
	}
	// tolua files each type name in the registry under its metatable. The lookup replaces the
	// metatable on the stack with the name, so one pop is enough.
	lua_rawget(L, LUA_REGISTRYINDEX);
	const char *name = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
	lua_pop(L, 1); // the name stays alive in the registry
	return name;
}

// Protected lookup of p_name on the value at the top (with metamethods):
// pushes the value found, or nil when the lookup raised an error (printed by
// the message handler).
int lookup_field(lua_State *L) {
	// Inside the call the value is at index 1 and the key at 2. An __index metamethod may raise an
	// error here, which then ends in dbcall instead of unwinding through the C++ code that asked.
	lua_gettable(L, 1);
	return 1;
}

// Leaves the object in place with one value above it. With the object at index 5, the function,
// the object's copy and the name take 6 to 8 and the result lands at 6; after an error the stack
// is cut back to 5 and nil goes to 6.
void push_field(lua_State *L, const char *p_name) {
	int object = lua_gettop(L);
	lua_pushcfunction(L, lookup_field);
	lua_pushvalue(L, object);
	lua_pushstring(L, p_name);
	if (dbcall(L, 2, 1) != 0) {
		lua_settop(L, object);
		lua_pushnil(L);
	}
}

// Runs the class system's finalizers on the value at index 1.
int finalize_value(lua_State *L) {
	LuaManager::finalize(L, 1);
	return 0;
}

} // namespace

/* ScriptLua */

IRef<IAPI> ScriptLua::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	// Both parameters are ignored; the new script has no file and no class until load() succeeds.
	ScriptLua *script = memnew(ScriptLua);
	IRef<IAPI> ref(script);
	// Without a reference record the object is still ours to free.
	if (ref.is_null() && script) {
		memdelete(script);
	}
	return ref;
}

bool ScriptLua::is_type(String p_type) const {
	return p_type == "ScriptLua" || p_type == "Script" || p_type == "IAPI" || IObj::is_type(p_type);
}

Error ScriptLua::parse(String) {
	return FAILED;
}

Error ScriptLua::load(String p_path) {
	ERR_FAIL_COND_V(!lua_state, ERR_BUG, "!lua_state", "ERR_BUG");
	// The old class is released before the steps that can fail, so a failed load leaves the script
	// without a class, while file and storage_mode keep their values.
	clear();
	LuaManager::retop guard(lua_state, LUA_REGISTRYINDEX);

	lua_getglobal(lua_state, "require");
	ERR_FAIL_COND_V(lua_type(lua_state, -1) == LUA_TNIL, ERR_BUG, "(lua_type(lua_state, (-1)) == 0)", "ERR_BUG");
	{
		// lua_pushstring copies the path, so the buffer can be freed at the end of this block,
		// before the script runs.
		CharString path = p_path.ascii();
		lua_pushstring(lua_state, path.get_data());
	}
	// A private environment; a path already required gives its cached class.
	lua_pushboolean(lua_state, true);
	ERR_FAIL_COND_V(dbcall(lua_state, 2, 1) != 0, FAILED, "lua_dbcall(lua_state, 2, 1) != 0", "FAILED");
	// A script that returned nothing, or that returned nothing before and is
	// cached as true, gives no class.
	ERR_FAIL_COND_V(lua_type(lua_state, -1) != LUA_TTABLE, ERR_BUG, "(lua_type(lua_state, (-1)) == 0)", "ERR_BUG");

	// Pops the class table and keeps it from being collected until clear() releases the slot.
	script_instance = luaL_ref(lua_state, LUA_REGISTRYINDEX);
	file = p_path;
	storage_mode = STORAGE_FILE;
	return OK;
}

// Calls instance_script(class, owner) and wraps the table it yields. construct_script is not run
// here: ScriptInstanceLua::construct() does that once the instance is bound.
IRef<ScriptInstance> ScriptLua::instance(IRef<IAPI> p_owner) {
	ERR_FAIL_COND_V(!lua_state, IRef<ScriptInstance>(), "!lua_state", "IRef<ScriptInstance>()");
	ERR_FAIL_COND_V(script_instance == -2, IRef<ScriptInstance>(), "script_instance == (-2)", "IRef<ScriptInstance>()");
	LuaManager::retop guard(lua_state, LUA_REGISTRYINDEX);

	lua_getglobal(lua_state, "instance_script");
	ERR_FAIL_COND_V(lua_type(lua_state, -1) == LUA_TNIL, IRef<ScriptInstance>(), "(lua_type(lua_state, (-1)) == 0)", "IRef<ScriptInstance>()");
	lua_rawgeti(lua_state, LUA_REGISTRYINDEX, script_instance);
	ERR_FAIL_COND_V(lua_type(lua_state, -1) == LUA_TNIL, IRef<ScriptInstance>(), "(lua_type(lua_state, (-1)) == 0)", "IRef<ScriptInstance>()");
	// A null owner is passed as nil. The empty type name leaves the choice of script type to
	// tolua_pushiobj.
	tolua_pushiobj(lua_state, p_owner, "");
	ERR_FAIL_COND_V(dbcall(lua_state, 2, 1), IRef<ScriptInstance>(), "lua_dbcall(lua_state, 2, 1)", "IRef<ScriptInstance>()");
	ERR_FAIL_COND_V(lua_type(lua_state, -1) == LUA_TNIL, IRef<ScriptInstance>(), "(lua_type(lua_state, (-1)) == 0)", "IRef<ScriptInstance>()");

	// The instance table: the result itself, or an engine object's peer.
	if (!lua_istable(lua_state, -1)) {
		// For a userdata this gives its environment table, where tolua keeps the peer. A string or
		// number has no environment, so nil is pushed and the table check below refuses it.
		lua_getfenv(lua_state, -1);
		// A userdata without a peer answers the registry.
		if (lua_rawequal(lua_state, -1, LUA_REGISTRYINDEX)) {
			lua_pop(lua_state, 1);
			lua_pushnil(lua_state);
		}
	}
	ERR_FAIL_COND_V(!lua_istable(lua_state, -1), IRef<ScriptInstance>(), "(lua_type(lua_state, (-1)) == 0)", "IRef<ScriptInstance>()");

	ScriptInstanceLua *created = memnew(ScriptInstanceLua(WeakRef<ScriptLua>(this)));
	IRef<ScriptInstanceLua> made(created);
	if (made.is_null()) {
		// No reference record (reported): the object is still ours to free.
		if (created) {
			memdelete(created);
		}
		return IRef<ScriptInstance>();
	}
	// The registry slot is taken after the instance object is known to exist, so the failure
	// return above has no slot to release. luaL_ref pops the table, and set_instance hands the
	// slot over to the new object.
	int ref = luaL_ref(lua_state, LUA_REGISTRYINDEX);
	made->set_instance(lua_state, WeakRef<IAPI>(p_owner), ref, file);
	return IRef<ScriptInstance>(made);
}

Error ScriptLua::construct_instance(IRef<ScriptInstanceLua> p_instance) {
	ERR_FAIL_COND_V(p_instance.is_null() || !lua_state, FAILED, "!p_instance || !lua_state", "FAILED");
	ERR_FAIL_COND_V(script_instance == -2, FAILED, "script_instance == (-2)", "FAILED");
	LuaManager::retop guard(lua_state, LUA_REGISTRYINDEX);

	lua_getglobal(lua_state, "construct_script");
	ERR_FAIL_COND_V(lua_type(lua_state, -1) == LUA_TNIL, FAILED, "(lua_type(lua_state, (-1)) == 0)", "FAILED");
	lua_rawgeti(lua_state, LUA_REGISTRYINDEX, script_instance);
	ERR_FAIL_COND_V(lua_type(lua_state, -1) == LUA_TNIL, FAILED, "(lua_type(lua_state, (-1)) == 0)", "FAILED");
	// push_instance adds exactly one value when it returns OK, which makes it the second argument,
	// after the class.
	ERR_FAIL_COND_V(p_instance->push_instance() != OK, FAILED, "p_instance->push_instance() != OK", "FAILED");
	ERR_FAIL_COND_V(dbcall(lua_state, 2, 0), FAILED, "lua_dbcall(lua_state, 2, 0)", "FAILED");
	return OK;
}

// Reads the file on first use and caches the text in code, even though the method is const. A
// failed open caches nothing, so the next call tries again.
String ScriptLua::get_script_code() const {
	if (!code.empty() || file.empty()) {
		return code;
	}
	FileAccess *f = FileAccess::create();
	if (!f) {
		return code;
	}
	if (f->open(file, FileAccess::READ) != OK) {
		memdelete(f);
		return code;
	}
	// Each byte becomes one character.
	Uint32 length = f->get_len();
	String text;
	// A file of 10000 bytes is read in pieces of 4096, 4096 and 1808.
	Uint8 buffer[4096];
	for (Uint32 done = 0; done < length;) {
		int count = (int)MIN(length - done, (Uint32)sizeof(buffer));
		f->get_buffer(buffer, count);
		for (int i = 0; i < count; i++) {
			// No UTF-8 decoding takes place: a letter stored as the two bytes 0xC3 0xA9 becomes
			// two characters, 195 and 169.
			text += (String::CharType)buffer[i];
		}
		done += count;
	}
	f->close();
	memdelete(f);
	code = text;
	return code;
}

// Gives up the registry slot alone; the class table lives on while Lua can still reach it.
// Resetting to -2 makes a second call harmless.
void ScriptLua::clear() {
	if (script_instance != -2) {
		if (lua_state) {
			luaL_unref(lua_state, LUA_REGISTRYINDEX, script_instance);
		}
		script_instance = -2;
	}
}

void ScriptLua::set(String p_path, const Variant &p_value) {
	if (p_path == "storage_mode") {
		set_storage_mode((StorageMode)p_value.get_int());
	} else if (p_path == "code") {
		if (storage_mode == STORAGE_BUILT_IN) {
			parse(p_value.get_string());
		}
	} else if (p_path == "file") {
		// Whether a path gets loaded depends on the current mode, so storage_mode has to be set
		// before file.
		if (storage_mode == STORAGE_FILE) {
			load(p_value.get_string());
		}
		// The path is stored even when nothing was loaded or the load failed, so get("file")
		// returns what was set.
		file = p_value.get_string();
	}
}

Variant ScriptLua::get(String p_path) const {
	if (p_path == "storage_mode") {
		return Variant((int)storage_mode);
	}
	if (p_path == "code") {
		// Outside built-in mode the code reads as an empty string and the file is not opened.
		if (storage_mode != STORAGE_BUILT_IN) {
			return Variant(String());
		}
		return Variant(get_script_code());
	}
	if (p_path == "file") {
		return Variant(file);
	}
	return Variant();
}

void ScriptLua::get_property_list(List<IAPI::PropertyInfo> *p_list) const {
	ERR_FAIL_COND(!p_list, "!p_list");
	unsigned int usage = IAPI::USAGE_GENERAL | IAPI::USAGE_DATABASE | IAPI::USAGE_EDITING;
	// These names have to match the ones set() and get() compare against. storage_mode comes
	// before file, the order set() needs if a caller applies the properties in list order.
	p_list->push_back(IAPI::PropertyInfo(Variant::INT, "storage_mode", usage));
	p_list->push_back(IAPI::PropertyInfo(Variant::STRING, "code", usage));
	p_list->push_back(IAPI::PropertyInfo(Variant::STRING, "file", usage));
}

IAPI::PropertyHint ScriptLua::get_property_hint(String p_path) const {
	if (p_path == "storage_mode") {
		return IAPI::PropertyHint(IAPI::PropertyHint::HINT_ENUM, "File, Built in");
	}
	if (p_path == "file") {
		return IAPI::PropertyHint(IAPI::PropertyHint::HINT_FILE, "*.lua");
	}
	return IAPI::PropertyHint();
}

// Without a LuaManager the state stays null, and load(), instance() and construct_instance() then
// fail with a report.
ScriptLua::ScriptLua() :
		lua_state(LuaManager::get_singleton() ? LuaManager::get_singleton()->get_lua_state() : nullptr),
		script_instance(-2),
		storage_mode(STORAGE_FILE) {
}

ScriptLua::~ScriptLua() {
	clear();
}

/* ScriptInstanceLua */

bool ScriptInstanceLua::is_type(String p_type) const {
	return p_type == "ScriptInstanceLua" || p_type == "ScriptInstance" || p_type == "IAPI" || IObj::is_type(p_type);
}

// Takes over the registry slot p_instance, which clear() later releases. The fields are assigned
// after the clearing because clear() also resets lua_state, owner and script_file.
void ScriptInstanceLua::set_instance(lua_State *p_state, WeakRef<IAPI> p_owner, int p_instance, String p_file) {
	// A table still held from an earlier binding is finalized and released,
	// whether or not its owner lives on.
	if (lua_state && instance != -2) {
		clear();
	}
	// The main state: a coroutine's own is collected with the coroutine.
	lua_state = corvane_main_state(p_state);
	owner = p_owner;
	instance = p_instance;
	script_file = p_file;
}

// Pushes one value on success and leaves the stack unchanged on failure. While the owner lives,
// that value is its userdata with the instance table attached; once the owner is gone it is the
// table itself, so the finalizers can still run.
Error ScriptInstanceLua::push_instance() {
	ERR_FAIL_COND_V(!lua_state, FAILED, "!lua_state", "FAILED");
	IRef<IAPI> o(owner);
	if (!o.is_null()) {
		tolua_pushiobj(lua_state, o, "");
		if (instance != -2) {
			lua_rawgeti(lua_state, LUA_REGISTRYINDEX, instance);
			// The table is attached on each push, so a userdata made since the last one carries it
			// too. lua_setfenv pops the table even when it fails, which leaves just the object to
			// pop.
			if (lua_setfenv(lua_state, -2) == 0) {
				lua_pop(lua_state, 1);
				ERR_REPORT_COND_V("lua_setfenv(lua_state, -2) == 0", "FAILED");
				return FAILED;
			}
		}
	} else {
		ERR_FAIL_COND_V(instance == -2, FAILED, "instance == (-2)", "FAILED");
		lua_rawgeti(lua_state, LUA_REGISTRYINDEX, instance);
	}
	if (lua_isnil(lua_state, -1)) {
		lua_pop(lua_state, 1);
		return FAILED;
	}
	return OK;
}

Error ScriptInstanceLua::construct() {
	// Construction may drop the last outside reference.
	IRef<ScriptInstanceLua> self(WeakRef<ScriptInstanceLua>(this));
	// The script is held weakly, so construction fails once the script has been freed.
	IRef<ScriptLua> s(script);
	Error err = s.is_null() ? FAILED : s->construct_instance(self);
	ERR_FAIL_COND_V(err != OK, err, "err != OK", "err");
	return OK;
}

void ScriptInstanceLua::clear() {
	if (lua_state && instance != -2) {
		int top = lua_gettop(lua_state);
		// Finalizing comes first because push_instance() needs the state, the owner and the slot
		// that the lines below reset.
		if (push_instance() == OK) {
			// Protected: a finalizer's error is printed and the clearing
			// goes on, also from the destructor.
			lua_pushcfunction(lua_state, finalize_value);
			// Moves the function under its argument: instance, function becomes function,
			// instance.
			lua_insert(lua_state, -2);
			dbcall(lua_state, 1, 0);
		}
		// Drops whatever the call left, an error message included, so its result need not be
		// checked.
		lua_settop(lua_state, top);
		luaL_unref(lua_state, LUA_REGISTRYINDEX, instance);
		instance = -2;
		owner = WeakRef<IAPI>();
	}
	script_file = String();
	// With no state, a repeated clear() skips the Lua work, and property access and calls are
	// refused until set_instance() binds again.
	lua_state = nullptr;
}

// Expects the instance on top. On true, two values are added, the function and self; on false,
// none.
bool ScriptInstanceLua::push_function(const char *p_name) {
	push_field(lua_state, p_name);
	// A C function under this name, such as a bound engine method, counts as not found, so just
	// functions written in Lua are called.
	if (!lua_isfunction(lua_state, -1) || lua_iscfunction(lua_state, -1)) {
		lua_pop(lua_state, 1);
		return false;
	}
	// function, then the instance as self
	lua_pushvalue(lua_state, -2);
	return true;
}

void ScriptInstanceLua::set(String p_path, const Variant &p_value) {
	ERR_FAIL_COND(!lua_state || instance == -2, "!lua_state || instance == (-2)");
	LuaManager::retop guard(lua_state, LUA_REGISTRYINDEX);
	ERR_FAIL_COND(push_instance() != OK, "push_instance() != OK");
	// A script without _set is no error: the value is dropped without a report.
	if (!push_function("_set")) {
		return;
	}
	push_text(lua_state, p_path);
	tolua_pushVariant(lua_state, p_value);
	// Three arguments: self, the path and the value.
	ERR_FAIL_COND(dbcall(lua_state, 3, 0) != 0, "lua_dbcall(lua_state, 3, 0) != 0");
}

Variant ScriptInstanceLua::get(String p_path) const {
	ERR_FAIL_COND_V(!lua_state || instance == -2, Variant(), "!lua_state || instance == (-2)", "Variant()");
	// The cast is needed because the push helpers are not const.
	ScriptInstanceLua *self = const_cast<ScriptInstanceLua *>(this);
	LuaManager::retop guard(lua_state, LUA_REGISTRYINDEX);
	ERR_FAIL_COND_V(self->push_instance() != OK, Variant(), "push_instance() != OK", "Variant()");
	if (!self->push_function("_get")) {
		return Variant();
	}
	push_text(lua_state, p_path);
	ERR_FAIL_COND_V(dbcall(lua_state, 2, 1) != 0, Variant(), "lua_dbcall(lua_state, 2, 1) != 0", "Variant()");
	// The result is converted while it is still on the stack; the guard is destroyed after the
	// return value has been made.
	return tolua_toVariant(lua_state, -1, nullptr);
}

Variant ScriptInstanceLua::call(String p_method, const List<Variant> &p_params) {
	ERR_FAIL_COND_V(!lua_state || instance == -2, Variant(), "!lua_state || instance == (-2)", "Variant()");
	LuaManager::retop guard(lua_state, LUA_REGISTRYINDEX);
	// Lua promises a C caller few free slots, so a long list needs room first. With 30 parameters
	// 36 slots are requested: the instance, the function, self and the method name take 4, the
	// parameters 30.
	ERR_FAIL_COND_V(lua_checkstack(lua_state, 6 + p_params.size()) == 0, Variant(), "lua_checkstack(lua_state, 6 + p_params.size()) == 0", "Variant()");
	ERR_FAIL_COND_V(push_instance() != OK, Variant(), "push_instance() != OK", "Variant()");
	if (!push_function("_call")) {
		// A missing _call gives the same NIL as a script that returned nil, so the caller cannot
		// tell the two apart.
		return Variant();
	}
	push_text(lua_state, p_method);
	for (const List<Variant>::Iterator *e = p_params.begin(); e; e = e->next()) {
		tolua_pushVariant(lua_state, e->get());
	}
	// The count covers self and the method name besides the parameters: 32 for 30 of them.
	ERR_FAIL_COND_V(dbcall(lua_state, 2 + p_params.size(), 1) != 0, Variant(), "lua_dbcall(lua_state, 2+p_params.size(), 1) != 0", "Variant()");
	return tolua_toVariant(lua_state, -1, nullptr);
}

void ScriptInstanceLua::get_property_list(List<IAPI::PropertyInfo> *p_list) const {
	ERR_FAIL_COND(!lua_state || instance == -2, "!lua_state || instance == (-2)");
	ScriptInstanceLua *self = const_cast<ScriptInstanceLua *>(this);
	LuaManager::retop guard(lua_state, LUA_REGISTRYINDEX);
	ERR_FAIL_COND(self->push_instance() != OK, "push_instance() != OK");
	if (!self->push_function("_get_property_list")) {
		return;
	}
	// The caller's list, lent for the call: a handle the script keeps
	// ends when it returns.
	CorvaneLent lent;
	push_lent(lent, lua_state, p_list, "List<IAPI::PropertyInfo>");
	int failed = dbcall(lua_state, 2, 0);
	// Ended before the outcome is checked, so the handle is closed after a script error too.
	lent.end(lua_state);
	ERR_FAIL_COND(failed != 0, "lua_dbcall(lua_state, 2, 0) != 0");
}

void ScriptInstanceLua::get_method_list(List<IAPI::MethodInfo> *p_list) const {
	ERR_FAIL_COND(!lua_state || instance == -2, "!lua_state || instance == (-2)");
	ScriptInstanceLua *self = const_cast<ScriptInstanceLua *>(this);
	LuaManager::retop guard(lua_state, LUA_REGISTRYINDEX);
	ERR_FAIL_COND(self->push_instance() != OK, "push_instance() != OK");
	// Without this method the caller's list stays untouched. Entries added before a script error
	// remain in it, since the script writes to the list directly.
	if (!self->push_function("_get_method_list")) {
		return;
	}
	// The caller's list, lent for the call: a handle the script keeps
	// ends when it returns.
	CorvaneLent lent;
	push_lent(lent, lua_state, p_list, "List<IAPI::MethodInfo>");
	int failed = dbcall(lua_state, 2, 0);
	lent.end(lua_state);
	ERR_FAIL_COND(failed != 0, "lua_dbcall(lua_state, 2, 0) != 0");
}

IAPI::PropertyHint ScriptInstanceLua::get_property_hint(String p_path) const {
	ERR_FAIL_COND_V(!lua_state || instance == -2, IAPI::PropertyHint(), "!lua_state || instance == (-2)", "IAPI::PropertyHint()");
	ScriptInstanceLua *self = const_cast<ScriptInstanceLua *>(this);
	LuaManager::retop guard(lua_state, LUA_REGISTRYINDEX);
	ERR_FAIL_COND_V(self->push_instance() != OK, IAPI::PropertyHint(), "push_instance() != OK", "IAPI::PropertyHint()");
	if (!self->push_function("_get_property_hint")) {
		return IAPI::PropertyHint();
	}
	push_text(lua_state, p_path);
	ERR_FAIL_COND_V(dbcall(lua_state, 2, 1) != 0, IAPI::PropertyHint(), "lua_dbcall(lua_state, 2, 1) != 0", "IAPI::PropertyHint()");
	const char *type = userdata_type(lua_state, -1);
	// The cast below checks nothing, so the type name is compared first. tolua names the const
	// form separately, hence two names; a result that is no userdata gives an empty name and
	// matches neither.
	if (strcmp(type, "IAPI::PropertyHint") != 0 && strcmp(type, "const IAPI::PropertyHint") != 0) {
		return IAPI::PropertyHint();
	}
	const IAPI::PropertyHint *hint = static_cast<const IAPI::PropertyHint *>(tolua_tousertype(lua_state, -1, nullptr));
	// The hint is copied out while its userdata is still on the stack, since Lua may free the
	// object once it is popped.
	return hint ? *hint : IAPI::PropertyHint();
}

// Starts unbound: until set_instance() supplies a state and a table, property access and calls
// fail with a report.
ScriptInstanceLua::ScriptInstanceLua(WeakRef<ScriptLua> p_script) :
		lua_state(nullptr),
		instance(-2),
		script(p_script) {
}

// Runs the finalizers if a table is still bound, so script code can execute during destruction.
ScriptInstanceLua::~ScriptInstanceLua() {
	clear();
}
