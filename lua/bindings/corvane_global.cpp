#include <cxxabi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>

#include "gui/base/frame.h"
#include "gui/base/window.h"
#include "lua/bindings/binding_support.h"
#include "lua/bindings/corvane.h"
#include "lua/bindings/corvane_helpers.h"
#include "lua/bindings/corvane_instances.h"
#include "lua/lua_value.h"
#include "types/iapi/iobj.h"
#include "os/keyboard.h"
#include "types/error_list.h"
#include "types/math/plane.h"
#include "types/signals/signal_target.h"
#include "types/string/lua_text.h"
#include "types/variant.h"

namespace {

struct Constant {
	const char *name;
	double value;
};

template <size_t N>
void register_constants(lua_State *L, const Constant (&p_constants)[N]) {
	for (const Constant &c : p_constants) {
		tolua_constant(L, c.name, c.value);
	}
}

// The engine's result codes, in enumeration order (two names share 33).
const Constant error_constants[] = {
	{ "OK", OK },
	{ "FAILED", FAILED },
	{ "ERR_UNAVAILABLE", ERR_UNAVAILABLE },
	{ "ERR_UNCONFIGURED", ERR_UNCONFIGURED },
	{ "ERR_UNAUTHORIZED", ERR_UNAUTHORIZED },
	{ "ERR_PARAMETER_RANGE_ERROR", ERR_PARAMETER_RANGE_ERROR },
	{ "ERR_OUT_OF_MEMORY", ERR_OUT_OF_MEMORY },
	{ "ERR_FILE_NOT_FOUND", ERR_FILE_NOT_FOUND },
	{ "ERR_FILE_BAD_DRIVE", ERR_FILE_BAD_DRIVE },
	{ "ERR_FILE_BAD_PATH", ERR_FILE_BAD_PATH },
	{ "ERR_FILE_NO_PERMISSION", ERR_FILE_NO_PERMISSION },
	{ "ERR_FILE_ALREADY_IN_USE", ERR_FILE_ALREADY_IN_USE },
	{ "ERR_FILE_CANT_OPEN", ERR_FILE_CANT_OPEN },
	{ "ERR_FILE_CANT_WRITE", ERR_FILE_CANT_WRITE },
	{ "ERR_FILE_CANT_READ", ERR_FILE_CANT_READ },
	{ "ERR_FILE_UNRECOGNIZED", ERR_FILE_UNRECOGNIZED },
	{ "ERR_FILE_CORRUPT", ERR_FILE_CORRUPT },
	{ "ERR_FILE_EOF", ERR_FILE_EOF },
	{ "ERR_CANT_OPEN", ERR_CANT_OPEN },
	{ "ERROR_QUERY_FAILED", ERROR_QUERY_FAILED },
	{ "ERR_ALREADY_IN_USE", ERR_ALREADY_IN_USE },
	{ "ERR_LOCKED", ERR_LOCKED },
	{ "ERR_TIMEOUT", ERR_TIMEOUT },
	{ "ERR_CANT_AQUIRE_RESOURCE", ERR_CANT_AQUIRE_RESOURCE },
	{ "ERR_INVALID_DATA", ERR_INVALID_DATA },
	{ "ERR_INVALID_PARAMETER", ERR_INVALID_PARAMETER },
	{ "ERR_ALREADY_EXISTS", ERR_ALREADY_EXISTS },
	{ "ERR_DOES_NOT_EXIST", ERR_DOES_NOT_EXIST },
	{ "ERR_DATABASE_CANT_READ", ERR_DATABASE_CANT_READ },
	{ "ERR_DATABASE_CANT_WRITE", ERR_DATABASE_CANT_WRITE },
	{ "ERR_COMPILATION_FAILED", ERR_COMPILATION_FAILED },
	{ "ERR_LINK_FAILED", ERR_LINK_FAILED },
	{ "ERR_BUG", ERR_BUG },
	{ "ERR_OMFG_THIS_IS_VERY_VERY_BAD", ERR_OMFG_THIS_IS_VERY_VERY_BAD },
	{ "ERR_WTF", ERR_WTF },
};

// The engine key codes, dense from 0 to KEY_MAX, then the masks that put the
// modifier state beside a key code in one number.
const Constant key_constants[] = {
	{ "KEY_UNKNOWN", KEY_UNKNOWN },
	{ "KEY_FIRST", KEY_FIRST },
	{ "KEY_BACKSPACE", KEY_BACKSPACE },
	{ "KEY_TAB", KEY_TAB },
	{ "KEY_CLEAR", KEY_CLEAR },
	{ "KEY_RETURN", KEY_RETURN },
	{ "KEY_PAUSE", KEY_PAUSE },
	{ "KEY_ESCAPE", KEY_ESCAPE },
	{ "KEY_SPACE", KEY_SPACE },
	{ "KEY_EXCLAIM", KEY_EXCLAIM },
	{ "KEY_QUOTEDBL", KEY_QUOTEDBL },
	{ "KEY_HASH", KEY_HASH },
	{ "KEY_DOLLAR", KEY_DOLLAR },
	{ "KEY_AMPERSAND", KEY_AMPERSAND },
	{ "KEY_QUOTE", KEY_QUOTE },
	{ "KEY_LEFTPAREN", KEY_LEFTPAREN },
	{ "KEY_RIGHTPAREN", KEY_RIGHTPAREN },
	{ "KEY_ASTERISK", KEY_ASTERISK },
	{ "KEY_PLUS", KEY_PLUS },
	{ "KEY_COMMA", KEY_COMMA },
	{ "KEY_MINUS", KEY_MINUS },
	{ "KEY_PERIOD", KEY_PERIOD },
	{ "KEY_SLASH", KEY_SLASH },
	{ "KEY_0", KEY_0 },
	{ "KEY_1", KEY_1 },
	{ "KEY_2", KEY_2 },
	{ "KEY_3", KEY_3 },
	{ "KEY_4", KEY_4 },
	{ "KEY_5", KEY_5 },
	{ "KEY_6", KEY_6 },
	{ "KEY_7", KEY_7 },
	{ "KEY_8", KEY_8 },
	{ "KEY_9", KEY_9 },
	{ "KEY_COLON", KEY_COLON },
	{ "KEY_SEMICOLON", KEY_SEMICOLON },
	{ "KEY_LESS", KEY_LESS },
	{ "KEY_EQUALS", KEY_EQUALS },
	{ "KEY_GREATER", KEY_GREATER },
	{ "KEY_QUESTION", KEY_QUESTION },
	{ "KEY_AT", KEY_AT },
	{ "KEY_LEFTBRACKET", KEY_LEFTBRACKET },
	{ "KEY_BACKSLASH", KEY_BACKSLASH },
	{ "KEY_RIGHTBRACKET", KEY_RIGHTBRACKET },
	{ "KEY_CARET", KEY_CARET },
	{ "KEY_UNDERSCORE", KEY_UNDERSCORE },
	{ "KEY_BACKQUOTE", KEY_BACKQUOTE },
	{ "KEY_a", KEY_a },
	{ "KEY_b", KEY_b },
	{ "KEY_c", KEY_c },
	{ "KEY_d", KEY_d },
	{ "KEY_e", KEY_e },
	{ "KEY_f", KEY_f },
	{ "KEY_g", KEY_g },
	{ "KEY_h", KEY_h },
	{ "KEY_i", KEY_i },
	{ "KEY_j", KEY_j },
	{ "KEY_k", KEY_k },
	{ "KEY_l", KEY_l },
	{ "KEY_m", KEY_m },
	{ "KEY_n", KEY_n },
	{ "KEY_o", KEY_o },
	{ "KEY_p", KEY_p },
	{ "KEY_q", KEY_q },
	{ "KEY_r", KEY_r },
	{ "KEY_s", KEY_s },
	{ "KEY_t", KEY_t },
	{ "KEY_u", KEY_u },
	{ "KEY_v", KEY_v },
	{ "KEY_w", KEY_w },
	{ "KEY_x", KEY_x },
	{ "KEY_y", KEY_y },
	{ "KEY_z", KEY_z },
	{ "KEY_DELETE", KEY_DELETE },
	{ "KEY_WORLD_0", KEY_WORLD_0 },
	{ "KEY_WORLD_1", KEY_WORLD_1 },
	{ "KEY_WORLD_2", KEY_WORLD_2 },
	{ "KEY_WORLD_3", KEY_WORLD_3 },
	{ "KEY_WORLD_4", KEY_WORLD_4 },
	{ "KEY_WORLD_5", KEY_WORLD_5 },
	{ "KEY_WORLD_6", KEY_WORLD_6 },
	{ "KEY_WORLD_7", KEY_WORLD_7 },
	{ "KEY_WORLD_8", KEY_WORLD_8 },
	{ "KEY_WORLD_9", KEY_WORLD_9 },
	{ "KEY_WORLD_10", KEY_WORLD_10 },
	{ "KEY_WORLD_11", KEY_WORLD_11 },
	{ "KEY_WORLD_12", KEY_WORLD_12 },
	{ "KEY_WORLD_13", KEY_WORLD_13 },
	{ "KEY_WORLD_14", KEY_WORLD_14 },
	{ "KEY_WORLD_15", KEY_WORLD_15 },
	{ "KEY_WORLD_16", KEY_WORLD_16 },
	{ "KEY_WORLD_17", KEY_WORLD_17 },
	{ "KEY_WORLD_18", KEY_WORLD_18 },
	{ "KEY_WORLD_19", KEY_WORLD_19 },
	{ "KEY_WORLD_20", KEY_WORLD_20 },
	{ "KEY_WORLD_21", KEY_WORLD_21 },
	{ "KEY_WORLD_22", KEY_WORLD_22 },
	{ "KEY_WORLD_23", KEY_WORLD_23 },
	{ "KEY_WORLD_24", KEY_WORLD_24 },
	{ "KEY_WORLD_25", KEY_WORLD_25 },
	{ "KEY_WORLD_26", KEY_WORLD_26 },
	{ "KEY_WORLD_27", KEY_WORLD_27 },
	{ "KEY_WORLD_28", KEY_WORLD_28 },
	{ "KEY_WORLD_29", KEY_WORLD_29 },
	{ "KEY_WORLD_30", KEY_WORLD_30 },
	{ "KEY_WORLD_31", KEY_WORLD_31 },
	{ "KEY_WORLD_32", KEY_WORLD_32 },
	{ "KEY_WORLD_33", KEY_WORLD_33 },
	{ "KEY_WORLD_34", KEY_WORLD_34 },
	{ "KEY_WORLD_35", KEY_WORLD_35 },
	{ "KEY_WORLD_36", KEY_WORLD_36 },
	{ "KEY_WORLD_37", KEY_WORLD_37 },
	{ "KEY_WORLD_38", KEY_WORLD_38 },
	{ "KEY_WORLD_39", KEY_WORLD_39 },
	{ "KEY_WORLD_40", KEY_WORLD_40 },
	{ "KEY_WORLD_41", KEY_WORLD_41 },
	{ "KEY_WORLD_42", KEY_WORLD_42 },
	{ "KEY_WORLD_43", KEY_WORLD_43 },
	{ "KEY_WORLD_44", KEY_WORLD_44 },
	{ "KEY_WORLD_45", KEY_WORLD_45 },
	{ "KEY_WORLD_46", KEY_WORLD_46 },
	{ "KEY_WORLD_47", KEY_WORLD_47 },
	{ "KEY_WORLD_48", KEY_WORLD_48 },
	{ "KEY_WORLD_49", KEY_WORLD_49 },
	{ "KEY_WORLD_50", KEY_WORLD_50 },
	{ "KEY_WORLD_51", KEY_WORLD_51 },
	{ "KEY_WORLD_52", KEY_WORLD_52 },
	{ "KEY_WORLD_53", KEY_WORLD_53 },
	{ "KEY_WORLD_54", KEY_WORLD_54 },
	{ "KEY_WORLD_55", KEY_WORLD_55 },
	{ "KEY_WORLD_56", KEY_WORLD_56 },
	{ "KEY_WORLD_57", KEY_WORLD_57 },
	{ "KEY_WORLD_58", KEY_WORLD_58 },
	{ "KEY_WORLD_59", KEY_WORLD_59 },
	{ "KEY_WORLD_60", KEY_WORLD_60 },
	{ "KEY_WORLD_61", KEY_WORLD_61 },
	{ "KEY_WORLD_62", KEY_WORLD_62 },
	{ "KEY_WORLD_63", KEY_WORLD_63 },
	{ "KEY_WORLD_64", KEY_WORLD_64 },
	{ "KEY_WORLD_65", KEY_WORLD_65 },
	{ "KEY_WORLD_66", KEY_WORLD_66 },
	{ "KEY_WORLD_67", KEY_WORLD_67 },
	{ "KEY_WORLD_68", KEY_WORLD_68 },
	{ "KEY_WORLD_69", KEY_WORLD_69 },
	{ "KEY_WORLD_70", KEY_WORLD_70 },
	{ "KEY_WORLD_71", KEY_WORLD_71 },
	{ "KEY_WORLD_72", KEY_WORLD_72 },
	{ "KEY_WORLD_73", KEY_WORLD_73 },
	{ "KEY_WORLD_74", KEY_WORLD_74 },
	{ "KEY_WORLD_75", KEY_WORLD_75 },
	{ "KEY_WORLD_76", KEY_WORLD_76 },
	{ "KEY_WORLD_77", KEY_WORLD_77 },
	{ "KEY_WORLD_78", KEY_WORLD_78 },
	{ "KEY_WORLD_79", KEY_WORLD_79 },
	{ "KEY_WORLD_80", KEY_WORLD_80 },
	{ "KEY_WORLD_81", KEY_WORLD_81 },
	{ "KEY_WORLD_82", KEY_WORLD_82 },
	{ "KEY_WORLD_83", KEY_WORLD_83 },
	{ "KEY_WORLD_84", KEY_WORLD_84 },
	{ "KEY_WORLD_85", KEY_WORLD_85 },
	{ "KEY_WORLD_86", KEY_WORLD_86 },
	{ "KEY_WORLD_87", KEY_WORLD_87 },
	{ "KEY_WORLD_88", KEY_WORLD_88 },
	{ "KEY_WORLD_89", KEY_WORLD_89 },
	{ "KEY_WORLD_90", KEY_WORLD_90 },
	{ "KEY_WORLD_91", KEY_WORLD_91 },
	{ "KEY_WORLD_92", KEY_WORLD_92 },
	{ "KEY_WORLD_93", KEY_WORLD_93 },
	{ "KEY_WORLD_94", KEY_WORLD_94 },
	{ "KEY_WORLD_95", KEY_WORLD_95 },
	{ "KEY_KP0", KEY_KP0 },
	{ "KEY_KP1", KEY_KP1 },
	{ "KEY_KP2", KEY_KP2 },
	{ "KEY_KP3", KEY_KP3 },
	{ "KEY_KP4", KEY_KP4 },
	{ "KEY_KP5", KEY_KP5 },
	{ "KEY_KP6", KEY_KP6 },
	{ "KEY_KP7", KEY_KP7 },
	{ "KEY_KP8", KEY_KP8 },
	{ "KEY_KP9", KEY_KP9 },
	{ "KEY_KP_PERIOD", KEY_KP_PERIOD },
	{ "KEY_KP_DIVIDE", KEY_KP_DIVIDE },
	{ "KEY_KP_MULTIPLY", KEY_KP_MULTIPLY },
	{ "KEY_KP_MINUS", KEY_KP_MINUS },
	{ "KEY_KP_PLUS", KEY_KP_PLUS },
	{ "KEY_KP_ENTER", KEY_KP_ENTER },
	{ "KEY_KP_EQUALS", KEY_KP_EQUALS },
	{ "KEY_UP", KEY_UP },
	{ "KEY_DOWN", KEY_DOWN },
	{ "KEY_RIGHT", KEY_RIGHT },
	{ "KEY_LEFT", KEY_LEFT },
	{ "KEY_INSERT", KEY_INSERT },
	{ "KEY_HOME", KEY_HOME },
	{ "KEY_END", KEY_END },
	{ "KEY_PAGEUP", KEY_PAGEUP },
	{ "KEY_PAGEDOWN", KEY_PAGEDOWN },
	{ "KEY_F1", KEY_F1 },
	{ "KEY_F2", KEY_F2 },
	{ "KEY_F3", KEY_F3 },
	{ "KEY_F4", KEY_F4 },
	{ "KEY_F5", KEY_F5 },
	{ "KEY_F6", KEY_F6 },
	{ "KEY_F7", KEY_F7 },
	{ "KEY_F8", KEY_F8 },
	{ "KEY_F9", KEY_F9 },
	{ "KEY_F10", KEY_F10 },
	{ "KEY_F11", KEY_F11 },
	{ "KEY_F12", KEY_F12 },
	{ "KEY_F13", KEY_F13 },
	{ "KEY_F14", KEY_F14 },
	{ "KEY_F15", KEY_F15 },
	{ "KEY_NUMLOCK", KEY_NUMLOCK },
	{ "KEY_CAPSLOCK", KEY_CAPSLOCK },
	{ "KEY_SCROLLOCK", KEY_SCROLLOCK },
	{ "KEY_RSHIFT", KEY_RSHIFT },
	{ "KEY_LSHIFT", KEY_LSHIFT },
	{ "KEY_RCTRL", KEY_RCTRL },
	{ "KEY_LCTRL", KEY_LCTRL },
	{ "KEY_RALT", KEY_RALT },
	{ "KEY_LALT", KEY_LALT },
	{ "KEY_RMETA", KEY_RMETA },
	{ "KEY_LMETA", KEY_LMETA },
	{ "KEY_LSUPER", KEY_LSUPER },
	{ "KEY_RSUPER", KEY_RSUPER },
	{ "KEY_MODE", KEY_MODE },
	{ "KEY_COMPOSE", KEY_COMPOSE },
	{ "KEY_HELP", KEY_HELP },
	{ "KEY_PRINT", KEY_PRINT },
	{ "KEY_SYSREQ", KEY_SYSREQ },
	{ "KEY_BREAK", KEY_BREAK },
	{ "KEY_MENU", KEY_MENU },
	{ "KEY_POWER", KEY_POWER },
	{ "KEY_EURO", KEY_EURO },
	{ "KEY_UNDO", KEY_UNDO },
	{ "KEY_MAX", KEY_MAX },
	{ "KEY_CODE_MASK", KEY_CODE_MASK },
	{ "KEY_MASK_SHIFT", KEY_MASK_SHIFT },
	{ "KEY_MASK_ALT", KEY_MASK_ALT },
	{ "KEY_MASK_META", KEY_MASK_META },
	{ "KEY_MASK_CTRL", KEY_MASK_CTRL },
};

// The object ID that names no object.
const int OBJ_INVALID_ID = -1;
// Magnitude of a joystick axis at full deflection.
const int JOY_AXIS_MAX = 1024;
// The sound-effect ID that names no playing effect.
const int AUDIO_FX_INVALID_ID = -1;

// Truncation toward zero into a signed 32-bit integer; values beyond the
// 64-bit range give 0 instead of undefined behaviour.
int32_t to_int32(double p_value) {
	if (!(p_value > -9.2e18 && p_value < 9.2e18)) {
		return 0;
	}
	return (int32_t)(uint32_t)(uint64_t)(int64_t)p_value;
}

int bitwise(lua_State *L, bool p_and) {
	int32_t bits = p_and ? -1 : 0;
	int count = lua_gettop(L);
	for (int i = 1; i <= count; i++) {
		if (!lua_isnumber(L, i)) {
			luaL_typerror(L, i, "number");
		}
		int32_t value = to_int32(lua_tonumber(L, i));
		bits = p_and ? (bits & value) : (bits | value);
	}
	lua_pushnumber(L, bits);
	return 1;
}

int bw_or(lua_State *L) {
	return bitwise(L, false);
}

int bw_and(lua_State *L) {
	return bitwise(L, true);
}

// Whether the value at p_index is a userdata of a registered signal type.
bool is_signal(lua_State *L, int p_index) {
	if (lua_type(L, p_index) != LUA_TUSERDATA) {
		return false;
	}
	const char *type = tolua_typename(L, p_index);
	bool signal = type && strncmp(type, "Signal<", 7) == 0;
	lua_pop(L, 1);
	return signal;
}

// The value that take_ref keeps, in the registry of the state that took it.
const void *kept_registry = nullptr;
int kept_ref = LUA_NOREF;

} // namespace

void corvane_register_error_constants(lua_State *L) {
	register_constants(L, error_constants);
}

void corvane_register_object_id_constants(lua_State *L) {
	tolua_constant(L, "OBJ_INVALID_ID", OBJ_INVALID_ID);
}

void corvane_register_winding_constants(lua_State *L) {
	tolua_constant(L, "CLOCKWISE", CLOCKWISE);
	tolua_constant(L, "COUNTERCLOCKWISE", COUNTERCLOCKWISE);
}

void corvane_register_bit_functions(lua_State *L) {
	tolua_function(L, "bw_and", bw_and);
	tolua_function(L, "bw_or", bw_or);
}

void corvane_register_joystick_constants(lua_State *L) {
	tolua_constant(L, "JOY_AXIS_MAX", JOY_AXIS_MAX);
}

void corvane_register_key_constants(lua_State *L) {
	register_constants(L, key_constants);
}

void corvane_register_audio_constants(lua_State *L) {
	tolua_constant(L, "AUDIO_FX_INVALID_ID", AUDIO_FX_INVALID_ID);
}

int corvane_variant_tostring(lua_State *L) {
	switch (lua_type(L, 1)) {
		case LUA_TBOOLEAN:
			corvane_push_string(L, Variant((bool)lua_toboolean(L, 1)).get_string());
			return 1;
		case LUA_TNUMBER:
			corvane_push_string(L, Variant((double)lua_tonumber(L, 1)).get_string());
			return 1;
		case LUA_TSTRING:
			// A STRING variant's text is the string itself; returning it
			// unchanged also keeps bytes that are not UTF-8 and embedded zeros.
			lua_pushvalue(L, 1);
			return 1;
		case LUA_TUSERDATA: {
			// Engine values and objects print in the Variant's text form.
			tolua_Error err;
			if (tolua_isVariant(L, 1, 0, &err)) {
				corvane_push_string(L, tolua_toVariant(L, 1, nullptr).get_string());
				return 1;
			}
			break;
		}
		default:
			break;
	}
	int count = lua_gettop(L) > 0 ? 1 : 0;
	lua_getglobal(L, "old_tostring");
	if (count) {
		lua_pushvalue(L, 1);
	}
	lua_call(L, count, 1);
	return 1;
}

int corvane_global_disconnect_signal(lua_State *L) {
	// Only a registered signal type may be called as a signal.
	SignalBase *signal = is_signal(L, 1) ? static_cast<SignalBase *>(tolua_tousertype(L, 1, nullptr)) : nullptr;
	double id = lua_isnumber(L, 2) ? lua_tonumber(L, 2) : -1;
	if (signal && id >= 0 && id < 2147483648.0) {
		signal->disconnect((int)id);
		return 0;
	}
	lua_pushstring(L, "Invalid parameters to SignalBase::disconnect");
	return lua_error(L);
}

int corvane_get_registry(lua_State *L) {
	tolua_Error err;
	if (!tolua_isnoobj(L, 1, &err)) {
		tolua_error(L, "#ferror in function 'get_registry'.", &err);
		return 0;
	}
	lua_pushvalue(L, LUA_REGISTRYINDEX);
	return 1;
}

int corvane_take_ref(lua_State *L) {
	tolua_Error err;
	if (!tolua_isnoobj(L, 2, &err)) {
		tolua_error(L, "#ferror in function 'take_ref'.", &err);
		return 0;
	}
	const void *registry = lua_topointer(L, LUA_REGISTRYINDEX);
	// A reference kept in another state is not this registry's to free.
	if (kept_ref != LUA_NOREF && kept_registry == registry) {
		printf("unref %i\n", kept_ref);
		fflush(stdout);
		luaL_unref(L, LUA_REGISTRYINDEX, kept_ref);
	}
	lua_pushvalue(L, 1);
	kept_ref = luaL_ref(L, LUA_REGISTRYINDEX);
	kept_registry = registry;
	return 0;
}

int corvane_use_ref(lua_State *L) {
	tolua_Error err;
	if (!tolua_isnoobj(L, 1, &err)) {
		tolua_error(L, "#ferror in function 'use_ref'.", &err);
		return 0;
	}
	if (kept_ref == LUA_NOREF || kept_registry != lua_topointer(L, LUA_REGISTRYINDEX)) {
		lua_pushnil(L);
	} else {
		lua_rawgeti(L, LUA_REGISTRYINDEX, kept_ref);
	}
	return 1;
}

void corvane_release_ownership(lua_State *L, void *p_object) {
	lua_pushstring(L, "tolua_gc");
	lua_rawget(L, LUA_REGISTRYINDEX);
	if (lua_istable(L, -1)) {
		lua_pushlightuserdata(L, p_object);
		lua_pushnil(L);
		lua_rawset(L, -3);
	}
	lua_pop(L, 1);
	// An instance attached to it now lives while its new owner holds it.
	corvane_instance_owner_changed(L, p_object, 0);
}

/* The tolua library's functions, as scripts reach them */

namespace {

// The name of the type the userdata at p_index is a live handle of (its
// metatable's name, not a deleted handle's); empty for anything else.
std::string live_type(lua_State *L, int p_index) {
	if (lua_type(L, p_index) != LUA_TUSERDATA || !*static_cast<void **>(lua_touserdata(L, p_index))) {
		return std::string();
	}
	std::string type = corvane_type_name(L, p_index);
	if (type.compare(0, 8, "deleted ") == 0) {
		return std::string();
	}
	return type;
}

std::string without_const(const std::string &p_type) {
	return p_type.compare(0, 6, "const ") == 0 ? p_type.substr(6) : p_type;
}

// Whether the registered type p_type is p_base or derives from it (tolua's
// table of supertypes, by the type's metatable).
bool type_derives(lua_State *L, const std::string &p_type, const std::string &p_base) {
	if (without_const(p_type) == without_const(p_base)) {
		return true;
	}
	int top = lua_gettop(L);
	bool derives = false;
	luaL_getmetatable(L, p_type.c_str());
	lua_pushstring(L, "tolua_super");
	lua_rawget(L, LUA_REGISTRYINDEX);
	if (lua_istable(L, -2) && lua_istable(L, -1)) {
		lua_pushvalue(L, -2);
		lua_rawget(L, -2);
		if (lua_istable(L, -1)) {
			lua_getfield(L, -1, p_base.c_str());
			derives = lua_toboolean(L, -1) != 0;
			if (!derives) {
				lua_pop(L, 1);
				lua_getfield(L, -1, without_const(p_base).c_str());
				derives = lua_toboolean(L, -1) != 0;
			}
		}
	}
	lua_settop(L, top);
	return derives;
}

// The registered type of the most derived class of a polymorphic object,
// from its run-time type (empty when that class is not registered).
template <class T>
std::string dynamic_type(lua_State *L, const T *p_object) {
	int status = 0;
	char *name = abi::__cxa_demangle(typeid(*p_object).name(), nullptr, nullptr, &status);
	std::string type = status == 0 && name ? name : "";
	free(name);
	return !type.empty() && tolua_is_registered_type(L, type.c_str()) ? type : std::string();
}

// Whether the object behind the live handle at p_index (of type p_type) is
// a p_target: its handle's type is one, or, for an engine object or a
// toolkit frame or window, the class it was made as is one.
bool object_is_a(lua_State *L, int p_index, const std::string &p_type, const std::string &p_target) {
	if (type_derives(L, p_type, p_target)) {
		return true;
	}
	void *object = *static_cast<void **>(lua_touserdata(L, p_index));
	std::string made;
	if (type_derives(L, p_type, "IObj")) {
		IObj *obj = static_cast<IObj *>(object);
		for (const String &name : { obj->get_type(), obj->persist_as() }) {
			CharString text = name.utf8();
			if (tolua_is_registered_type(L, text.get_data()) && type_derives(L, text.get_data(), p_target)) {
				return true;
			}
		}
		return false;
	}
	if (type_derives(L, p_type, "GUI::Frame")) {
		made = dynamic_type(L, static_cast<GUI::Frame *>(object));
	} else if (type_derives(L, p_type, "GUI::Window")) {
		made = dynamic_type(L, static_cast<GUI::Window *>(object));
	}
	return !made.empty() && type_derives(L, made, p_target);
}

// Calls the library's own function (upvalue 1) with the arguments, which
// stay where they are below its results; returns how many it gave.
int call_library(lua_State *L) {
	int count = lua_gettop(L);
	lua_pushvalue(L, lua_upvalueindex(1));
	for (int i = 1; i <= count; i++) {
		lua_pushvalue(L, i);
	}
	lua_call(L, count, LUA_MULTRET);
	return lua_gettop(L) - count;
}

// tolua.cast(object, type): the same object under another of its classes.
// Refused: a raw address, a deleted handle, a type that is not registered,
// and a class the object is not (a Vector3 as a window).
int guarded_cast(lua_State *L) {
	lua_settop(L, 2);
	if (lua_isnil(L, 1)) {
		lua_pushnil(L);
		return 1;
	}
	std::string type = live_type(L, 1);
	if (type.empty()) {
		return luaL_error(L, "tolua.cast: argument #1 is not a live object (%s)", luaL_typename(L, 1));
	}
	const char *target = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
	if (!target || !tolua_is_registered_type(L, target)) {
		return luaL_error(L, "tolua.cast: argument #2 is not a class of the script API");
	}
	if (!object_is_a(L, 1, type, target)) {
		lua_pushstring(L, type.c_str());
		return luaL_error(L, "tolua.cast: a %s is not a %s", lua_tostring(L, -1), target);
	}
	return call_library(L);
}

// The live handle at 1, made for the script and still its own (not a part,
// not taken by the toolkit); refused with the function's name otherwise.
void check_script_owns(lua_State *L, const char *p_function) {
	std::string type = live_type(L, 1);
	if (type.empty()) {
		luaL_error(L, "tolua.%s: argument #1 is not a live object (%s)", p_function, luaL_typename(L, 1));
	}
	if (!tolua_owned_by_script(L, 1) || corvane_is_part(L, 1) || corvane_owned_by_toolkit(L, 1)) {
		lua_pushstring(L, type.c_str());
		luaL_error(L, "tolua.%s: the script does not own this object (%s)", p_function, lua_tostring(L, -1));
	}
}

// tolua.takeownership(object): Lua's collector frees the object, which the
// script made (with new) and still owns.
int guarded_takeownership(lua_State *L) {
	lua_settop(L, 1);
	check_script_owns(L, "takeownership");
	call_library(L);
	lua_settop(L, 1);
	corvane_instance_owner_changed(L, *static_cast<void **>(lua_touserdata(L, 1)), 1);
	return 0;
}

// tolua.releaseownership(object): the script deletes the object itself.
// Only a plain object the collector would free: a counted engine object
// lives by its references.
int guarded_releaseownership(lua_State *L) {
	lua_settop(L, 1);
	check_script_owns(L, "releaseownership");
	void *object = *static_cast<void **>(lua_touserdata(L, 1));
	if (type_derives(L, live_type(L, 1), "IObj") || !corvane_lua_owns(L, object)) {
		lua_pushstring(L, live_type(L, 1).c_str());
		return luaL_error(L, "tolua.releaseownership: the collector does not own this object (%s)", lua_tostring(L, -1));
	}
	call_library(L);
	lua_settop(L, 1);
	corvane_instance_owner_changed(L, object, 1);
	return 0;
}

// tolua.setpeer(object, table or nil): the handle's Lua fields. What the
// bindings anchor in the peer (the objects it holds, its script instance)
// goes along to the new one.
int guarded_setpeer(lua_State *L) {
	lua_settop(L, 2);
	if (lua_type(L, 1) != LUA_TUSERDATA) {
		return luaL_error(L, "tolua.setpeer: argument #1 is not an object (%s)", luaL_typename(L, 1));
	}
	if (!lua_isnil(L, 2) && !lua_istable(L, 2)) {
		return luaL_error(L, "tolua.setpeer: argument #2 is not a table or nil");
	}
	const void *keys[] = { corvane_holds_anchor_key(), corvane_instance_anchor_key() };
	lua_getfenv(L, 1); // 3
	bool old_peer = lua_istable(L, 3) && !lua_rawequal(L, 3, LUA_REGISTRYINDEX) && !lua_rawequal(L, 3, LUA_GLOBALSINDEX);
	for (const void *key : keys) {
		if (old_peer) {
			lua_pushlightuserdata(L, const_cast<void *>(key));
			lua_rawget(L, 3);
		} else {
			lua_pushnil(L);
		}
	} // 4, 5
	bool anchored = !lua_isnil(L, 4) || !lua_isnil(L, 5);
	if (anchored && lua_isnil(L, 2)) {
		// No fields, but the anchors stay.
		lua_newtable(L);
		lua_replace(L, 2);
	}
	lua_pushvalue(L, lua_upvalueindex(1));
	lua_pushvalue(L, 1);
	lua_pushvalue(L, 2);
	lua_call(L, 2, 0);
	if (anchored && lua_istable(L, 2)) {
		for (int i = 0; i < 2; i++) {
			if (!lua_isnil(L, 4 + i)) {
				lua_pushlightuserdata(L, const_cast<void *>(keys[i]));
				lua_pushvalue(L, 4 + i);
				lua_rawset(L, 2);
			}
		}
	}
	return 0;
}

// tolua.getpeer(object): nil for anything but an object.
int guarded_getpeer(lua_State *L) {
	lua_settop(L, 1);
	if (lua_type(L, 1) != LUA_TUSERDATA) {
		lua_pushnil(L);
		return 1;
	}
	return call_library(L);
}

// tolua.inherit(table, object): the table stands for the object.
int guarded_inherit(lua_State *L) {
	lua_settop(L, 2);
	if (!lua_istable(L, 1) || live_type(L, 2).empty()) {
		return luaL_error(L, "tolua.inherit: expected a table and a live object");
	}
	return call_library(L);
}

struct Guard {
	const char *name;
	lua_CFunction guard;
};

// Every function of the library and what stands in its place; the
// type query stands as it is.
const Guard tolua_guards[] = {
	{ "cast", guarded_cast },
	{ "takeownership", guarded_takeownership },
	{ "releaseownership", guarded_releaseownership },
	{ "setpeer", guarded_setpeer },
	{ "getpeer", guarded_getpeer },
	{ "inherit", guarded_inherit },
	{ "type", nullptr },
};

} // namespace

void corvane_guard_tolua_library(lua_State *L) {
	int top = lua_gettop(L);
	lua_getglobal(L, "tolua");
	if (!lua_istable(L, -1)) {
		lua_settop(L, top);
		return;
	}
	int library = lua_gettop(L);
	// An entry this list does not know is taken out: what it would do with
	// an address is unchecked.
	std::vector<std::string> unknown;
	lua_pushnil(L);
	while (lua_next(L, library)) {
		bool known = false;
		for (const Guard &g : tolua_guards) {
			known = known || (lua_type(L, -2) == LUA_TSTRING && strcmp(lua_tostring(L, -2), g.name) == 0);
		}
		if (!known && lua_type(L, -2) == LUA_TSTRING) {
			unknown.push_back(lua_tostring(L, -2));
		}
		lua_pop(L, 1);
	}
	for (const std::string &name : unknown) {
		lua_pushnil(L);
		lua_setfield(L, library, name.c_str());
	}
	for (const Guard &g : tolua_guards) {
		lua_getfield(L, library, g.name);
		if (!g.guard || !lua_iscfunction(L, -1)) {
			lua_pop(L, 1);
			continue;
		}
		lua_pushcclosure(L, g.guard, 1);
		lua_setfield(L, library, g.name);
	}
	lua_settop(L, top);
}
