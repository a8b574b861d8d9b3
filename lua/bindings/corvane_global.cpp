#include <cstdint>
#include <cstdio>
#include <cstring>

#include "lua/bindings/corvane.h"
#include "lua/bindings/corvane_helpers.h"
#include "lua/lua_value.h"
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
}
