/*
 * Carries engine objects and Variant values between C++ and the Lua stack. A pushed object is a
 * userdata holding its raw IObj address, while a separate IRef<IObj> box, filed in a registry
 * table under that userdata, carries the reference. The check and the read accept either the
 * object or a box, and a Variant that holds an object takes the same push path.
 */
#include "lua/bindings/corvane_object.h"

#include <cstring>

#include "lua/bindings/corvane_helpers.h"
#include "os/memory.h"
#include "types/iapi/iobj.h"

namespace {

bool has_metatable(lua_State *L, const char *p_name) {
	if (!p_name || !p_name[0]) {
		return false;
	}
	luaL_getmetatable(L, p_name);
	bool found = lua_istable(L, -1);
	lua_pop(L, 1);
	return found;
}

// The registered type of a userdata, exactly as registered ("const X" is
// not "X").
bool userdata_type_is(lua_State *L, int p_index, const char *p_type) {
	const char *type = tolua_typename(L, p_index);
	bool is = type && strcmp(type, p_type) == 0;
	lua_pop(L, 1);
	return is;
}

// The lua_type test is needed because tolua_isusertype also accepts nil, which would otherwise
// pass here as an object.
bool is_object_userdata(lua_State *L, int p_index) {
	tolua_Error err;
	return lua_type(L, p_index) == LUA_TUSERDATA && tolua_isusertype(L, p_index, "IObj", 0, &err);
}

bool is_box(lua_State *L, int p_index) {
	return lua_type(L, p_index) == LUA_TUSERDATA && userdata_type_is(L, p_index, "IRef<IObj>");
}

} // namespace

int tolua_isiobj(lua_State *L, int p_index, int p_def, tolua_Error *p_err) {
	// A relative index becomes absolute so that it can be compared with the top: with three values
	// on the stack, -1 becomes 3 - 1 + 1 = 3. Pseudo-indices stay as they are.
	int index = p_index < 0 && p_index > LUA_REGISTRYINDEX ? lua_gettop(L) + p_index + 1 : p_index;
	if (p_def && index > lua_gettop(L)) {
		return 1;
	}
	if (lua_isnil(L, index) || is_object_userdata(L, index) || is_box(L, index)) {
		return 1;
	}
	// Fills p_err as a failed check of an engine object.
	return tolua_isusertype(L, index, "IObj", p_def, p_err);
}

// Leaves one value on the stack on every path. Outside the Lua__ case the object's own type wins
// over p_type, which serves only when the own type has no metatable.
void tolua_pushiobj(lua_State *L, const IRef<IObj> &p_obj, const char *p_type, bool p_no_box) {
	if (p_obj.is_null()) {
		lua_pushnil(L);
		return;
	}
	IObj *obj = p_obj.ptr();
	const char *type = p_type ? p_type : "";
	CharString own = obj->get_type().ascii();
	CharString persisted;
	const char *chosen;
	if (strncmp(type, "Lua__", 5) == 0) {
		// Override classes, through which Lua classes extend engine ones.
		chosen = type;
	} else if (has_metatable(L, own.get_data())) {
		chosen = own.get_data();
	} else if (has_metatable(L, type)) {
		chosen = type;
	} else {
		// chosen may point into own or persisted, so both strings are declared outside the
		// branches and live until the push has used the name.
		persisted = obj->persist_as().ascii();
		chosen = has_metatable(L, persisted.get_data()) ? persisted.get_data() : "IObj";
	}
	tolua_pushusertype(L, static_cast<void *>(obj), chosen);
	if (p_no_box) {
		return;
	}

	lua_pushstring(L, "tolua_irefbox");
	lua_rawget(L, LUA_REGISTRYINDEX);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		return;
	}
	lua_pushvalue(L, -2);
	lua_rawget(L, -2);
	// A box already filed for this userdata holds the reference, so pushing the object again adds
	// no second one.
	bool boxed = !lua_isnil(L, -1);
	lua_pop(L, 1);
	if (!boxed) {
		lua_pushvalue(L, -2);
		IRef<IObj> *box = memnew(IRef<IObj>(p_obj));
		tolua_pushusertype(L, box, "IRef<IObj>");
		tolua_register_gc(L, lua_gettop(L));
		lua_rawset(L, -3);
	}
	lua_pop(L, 1);
}

void tolua_pushiobj_noref(lua_State *L, IObj *p_obj, const char *p_type) {
	if (!p_obj) {
		lua_pushnil(L);
		return;
	}
	IRef<IObj> reference(p_obj);
	tolua_pushiobj(L, reference, p_type, false);
}

// Only a missing argument gives p_def; nil or a value of another type gives a null reference.
IRef<IObj> tolua_toiobj(lua_State *L, int p_index, IObj *p_def) {
	int index = p_index < 0 && p_index > LUA_REGISTRYINDEX ? lua_gettop(L) + p_index + 1 : p_index;
	if (index > lua_gettop(L)) {
		return IRef<IObj>(p_def);
	}
	if (is_box(L, index)) {
		const IRef<IObj> *box = static_cast<const IRef<IObj> *>(tolua_tousertype(L, index, nullptr));
		return box ? *box : IRef<IObj>();
	}
	if (is_object_userdata(L, index)) {
		// Objects are always pushed as their IObj address.
		return IRef<IObj>(static_cast<IObj *>(tolua_tousertype(L, index, nullptr)));
	}
	return IRef<IObj>();
}

void tolua_pushVariant(lua_State *L, const Variant &p_value) {
	switch (p_value.get_type()) {
		case Variant::NIL:
			lua_pushnil(L);
			return;
		case Variant::BOOL:
			lua_pushboolean(L, p_value.get_bool());
			return;
		case Variant::INT:
			lua_pushnumber(L, (lua_Number)p_value.get_int());
			return;
		case Variant::REAL:
			lua_pushnumber(L, (lua_Number)p_value.get_real());
			return;
		case Variant::STRING:
			corvane_push_string(L, p_value.get_string());
			return;
		case Variant::IOBJ:
			tolua_pushiobj(L, p_value.get_IOBJ(), "", false);
			return;
		default: {
			// Lua gets its own heap copy to collect, so the handle does not depend on p_value's
			// lifetime.
			Variant *copy = memnew(Variant(p_value));
			tolua_pushusertype(L, copy, "Variant");
			tolua_register_gc(L, lua_gettop(L));
			return;
		}
	}
}
