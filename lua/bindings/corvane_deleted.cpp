#include <cstring>
#include <string>

#include "lua/bindings/binding_support.h"
#include "lua/bindings/corvane_instances.h"
#include "lua/bindings/tolua_base.h"
#include "types/iapi/iobj.h"

// Handles of objects a script deleted.
//
// `delete` frees the object (or, for an engine object, lets go of Lua's
// reference to it), but the script still holds the userdata. That handle is
// made inert instead of left pointing at freed memory:
// - its pointer is cleared, so whatever reads it without a type check finds
//   null rather than the freed object;
// - it is forgotten by the table through which tolua gives one userdata per
//   address, so an object made later at the same address (or the same
//   engine object, pushed again while others still hold it) gets a handle of
//   its own;
// - its peer table (the Lua part of an object a script class derived) goes;
// - its metatable becomes the one of "deleted <type>": that type is no
//   registered class, so every argument check refuses the handle (tolua's
//   "argument #n is 'deleted <type>'; '<type>' expected"), and indexing it,
//   assigning through it, calling it or using it with an operator raises an
//   error that says the object was deleted. The metatable has no collector:
//   collecting the handle frees nothing a second time.

namespace {

const char *const DELETED_PREFIX = "deleted ";

// The type name a deleted handle was of: upvalue 1 of the metamethods.
const char *deleted_type(lua_State *L) {
	const char *type = lua_tostring(L, lua_upvalueindex(1));
	return type ? type : "object";
}

// Pushes the text that names a key in a message: a string key as a field,
// a number as an index, anything else by its Lua type. (Lua strings only:
// the error that follows leaves the function without running destructors.)
const char *push_key_text(lua_State *L, int p_index) {
	if (lua_type(L, p_index) == LUA_TSTRING) {
		return lua_pushfstring(L, "field '%s'", lua_tostring(L, p_index));
	}
	if (lua_type(L, p_index) == LUA_TNUMBER) {
		return lua_pushfstring(L, "index %f", lua_tonumber(L, p_index));
	}
	return lua_pushfstring(L, "a %s key", luaL_typename(L, p_index));
}

int deleted_index(lua_State *L) {
	const char *key = push_key_text(L, 2);
	return luaL_error(L, "attempt to index %s of a deleted object (%s)", key, deleted_type(L));
}

int deleted_newindex(lua_State *L) {
	const char *key = push_key_text(L, 2);
	return luaL_error(L, "attempt to assign %s of a deleted object (%s)", key, deleted_type(L));
}

int deleted_use(lua_State *L) {
	return luaL_error(L, "attempt to use a deleted object (%s)", deleted_type(L));
}

// Pushes the metatable of deleted handles of p_type, made on first use and
// kept in the registry under its name, which the registry also gives for it
// (how tolua names a userdata's type).
void push_deleted_metatable(lua_State *L, const char *p_type) {
	std::string name = std::string(DELETED_PREFIX) + p_type;
	lua_getfield(L, LUA_REGISTRYINDEX, name.c_str());
	if (lua_istable(L, -1)) {
		return;
	}
	lua_pop(L, 1);
	lua_newtable(L);
	static const char *const index_events[] = { "__index", "__newindex" };
	static const lua_CFunction index_functions[] = { deleted_index, deleted_newindex };
	for (int i = 0; i < 2; i++) {
		lua_pushstring(L, p_type);
		lua_pushcclosure(L, index_functions[i], 1);
		lua_setfield(L, -2, index_events[i]);
	}
	// __eq is left out: two handles still compare as the same or not. Lua
	// calls an order metamethod (__lt, __le) only when both operands have the
	// same one, so deleted_use answers an order comparison only between
	// deleted handles of one type; with anything else Lua raises its own
	// "attempt to compare two userdata values", as for any two userdata of
	// different types.
	static const char *const use_events[] = { "__call", "__add", "__sub", "__mul", "__div", "__mod", "__pow", "__unm",
		"__len", "__lt", "__le", "__concat" };
	for (const char *event : use_events) {
		lua_pushstring(L, p_type);
		lua_pushcclosure(L, deleted_use, 1);
		lua_setfield(L, -2, event);
	}
	lua_pushvalue(L, -1);
	lua_setfield(L, LUA_REGISTRYINDEX, name.c_str());
	lua_pushvalue(L, -1);
	lua_pushstring(L, name.c_str());
	lua_rawset(L, LUA_REGISTRYINDEX);
}

// Drops p_object's entry from the box table at the top of the stack when it
// names the userdata at p_index.
void forget_in_box(lua_State *L, void *p_object, int p_index) {
	if (!lua_istable(L, -1)) {
		return;
	}
	lua_pushlightuserdata(L, p_object);
	lua_rawget(L, -2);
	bool same = lua_rawequal(L, -1, p_index) != 0;
	lua_pop(L, 1);
	if (same) {
		lua_pushlightuserdata(L, p_object);
		lua_pushnil(L);
		lua_rawset(L, -3);
	}
}

// Clears ".self" of every array view in the peer table at the top of the
// stack that holds p_object: the accessors then find no object.
void forget_array_views(lua_State *L, void *p_object) {
	int peer = lua_gettop(L);
	lua_pushnil(L);
	while (lua_next(L, peer)) {
		if (lua_istable(L, -1)) {
			lua_pushstring(L, ".self");
			lua_rawget(L, -2);
			bool view = lua_islightuserdata(L, -1) && lua_touserdata(L, -1) == p_object;
			lua_pop(L, 1);
			if (view) {
				lua_pushstring(L, ".self");
				lua_pushnil(L);
				lua_rawset(L, -3);
			}
		}
		lua_pop(L, 1);
	}
}

// p_index as a position from the bottom of the stack (pseudo-indices as
// they are), so that it holds while values are pushed.
int absolute_index(lua_State *L, int p_index) {
	return (p_index > 0 || p_index <= LUA_REGISTRYINDEX) ? p_index : lua_gettop(L) + p_index + 1;
}

// Whether the value at p_index is a deleted handle.
bool is_deleted(lua_State *L, int p_index) {
	if (lua_type(L, p_index) != LUA_TUSERDATA || !lua_getmetatable(L, p_index)) {
		return false;
	}
	lua_rawget(L, LUA_REGISTRYINDEX);
	const char *name = lua_tostring(L, -1);
	bool deleted = name && strncmp(name, DELETED_PREFIX, strlen(DELETED_PREFIX)) == 0;
	lua_pop(L, 1);
	return deleted;
}

} // namespace

void corvane_mark_deleted(lua_State *L, int p_index) {
	int index = absolute_index(L, p_index);
	if (lua_type(L, index) != LUA_TUSERDATA || is_deleted(L, index)) {
		return;
	}
	int top = lua_gettop(L);
	if (!lua_getmetatable(L, index)) {
		return;
	}
	int metatable = lua_gettop(L);
	lua_pushvalue(L, metatable);
	lua_rawget(L, LUA_REGISTRYINDEX);
	if (!lua_isstring(L, -1)) {
		lua_settop(L, top);
		return;
	}
	std::string type = lua_tostring(L, -1);
	void **slot = static_cast<void **>(lua_touserdata(L, index));
	void *object = *slot;
	if (object) {
		// The class hierarchy's box table (the root's, shared by its classes
		// and their const forms), and the registry's for types without one.
		lua_pushstring(L, "tolua_ubox");
		lua_rawget(L, metatable);
		forget_in_box(L, object, index);
		lua_pop(L, 1);
		lua_pushstring(L, "tolua_ubox");
		lua_rawget(L, LUA_REGISTRYINDEX);
		forget_in_box(L, object, index);
		lua_pop(L, 1);
		*slot = nullptr;
	}
	// The array views tolua made of the object's array members are kept in
	// its peer table and hold its raw address: they no longer reach it.
	lua_getfenv(L, index);
	if (object && lua_istable(L, -1) && !lua_rawequal(L, -1, LUA_REGISTRYINDEX)) {
		forget_array_views(L, object);
	}
	lua_pop(L, 1);
	// No peer table any more (tolua's "no peer" is the registry).
	lua_pushvalue(L, LUA_REGISTRYINDEX);
	lua_setfenv(L, index);
	push_deleted_metatable(L, type.c_str());
	lua_setmetatable(L, index);
	lua_settop(L, top);
}

void corvane_delete_iobj(lua_State *L, int p_index, IObj *p_object) {
	int index = absolute_index(L, p_index);
	void *address = *static_cast<void **>(lua_touserdata(L, index));
	WeakRef<IObj> alive(p_object);
	corvane_forget_parts(L, address);
	tolua_iobj_delete(L, index, p_object);
	// Gone with Lua's reference: what it kept goes too.
	corvane_holder_may_be_gone(L, address);
	IObj *survivor = alive.ptr();
	ToluaBase *base = survivor ? dynamic_cast<ToluaBase *>(survivor) : nullptr;
	if (base && base->lua_state) {
		// Held while its finalizers run, which may drop the other references.
		IRef<IObj> hold(survivor);
		base->detach_instance();
	}
	corvane_mark_deleted(L, index);
}

std::string corvane_type_name(lua_State *L, int p_index) {
	std::string name;
	if (lua_getmetatable(L, p_index)) {
		lua_rawget(L, LUA_REGISTRYINDEX);
		if (lua_isstring(L, -1)) {
			name = lua_tostring(L, -1);
		}
		lua_pop(L, 1);
	}
	return name;
}

bool corvane_push_boxed(lua_State *L, const char *p_type, const void *p_object) {
	if (p_type) {
		luaL_getmetatable(L, p_type);
		if (!lua_istable(L, -1)) {
			return false;
		}
		lua_pushstring(L, "tolua_ubox");
		lua_rawget(L, -2);
	} else {
		lua_pushstring(L, "tolua_ubox");
		lua_rawget(L, LUA_REGISTRYINDEX);
	}
	if (!lua_istable(L, -1)) {
		return false;
	}
	lua_pushlightuserdata(L, const_cast<void *>(p_object));
	lua_rawget(L, -2);
	return lua_type(L, -1) == LUA_TUSERDATA && *static_cast<void **>(lua_touserdata(L, -1)) == p_object;
}

namespace {

// The Lua work of engine code that cannot be unwound (see
// corvane_protected_work).
struct ProtectedWork {
	void (*work)(lua_State *, void *);
	void *data;
	bool started;
};

int run_protected_work(lua_State *L) {
	ProtectedWork *work = static_cast<ProtectedWork *>(lua_touserdata(L, 1));
	work->started = true;
	lua_settop(L, 0);
	work->work(L, work->data);
	return 0;
}

struct ForgetHandles {
	const std::string *type;
	void *object;
};

void forget_handles(lua_State *L, const std::string &p_type, void *p_object) {
	int top = lua_gettop(L);
	// The type's box table (its hierarchy's), then the registry's.
	for (int pass = 0; pass < 2; pass++) {
		if (pass == 0 && p_type.empty()) {
			continue;
		}
		if (corvane_push_boxed(L, pass == 0 ? p_type.c_str() : nullptr, p_object)) {
			corvane_mark_deleted(L, -1);
		}
		lua_settop(L, top);
	}
}

} // namespace

void corvane_protected_work(lua_State *L, void (*p_work)(lua_State *, void *), void *p_data) {
	ProtectedWork work{ p_work, p_data, false };
	int top = lua_gettop(L);
	if (lua_cpcall(L, run_protected_work, &work) != 0) {
		if (work.started) {
			const char *message = lua_tostring(L, -1);
			ERR_PRINT((String("Lua error in engine code's own Lua work: ") + (message ? message : "(not a string)")).utf8().get_data());
		}
		lua_settop(L, top);
		if (!work.started) {
			// No protected call can begin (Lua's C-call limit): the work
			// must be done all the same.
			p_work(L, p_data);
		}
	}
	lua_settop(L, top);
}

void corvane_forget_handles(lua_State *L, const std::string &p_type, void *p_object) {
	// Part of a free, which engine code runs (a safe point's queue, a
	// destructor): a collector step's error must not unwind it.
	ForgetHandles forget{ &p_type, p_object };
	corvane_protected_work(
			L, [](lua_State *S, void *p_forget) {
				ForgetHandles *f = static_cast<ForgetHandles *>(p_forget);
				forget_handles(S, *f->type, f->object);
			},
			&forget);
}
