#include "lua/bindings/corvane.h"

// The script API: the declaration lists' classes and the hand-written
// blocks, in registration order; the tail is in corvane_tail.cpp.

void corvane_declare_types(lua_State *L) {
	// The types of the hand-written class blocks; the declaration lists
	// declare their own.
	static const char *const types[] = {
		"LuaIAPIFactory",
		"LuaManager",
		"LuaManager::ptop",
		"LuaManager::retop",
		"LuaSignalHandler",
		"Lua__LuaSignalHandler",
		"lua_State",
	};
	for (const char *type : types) {
		tolua_usertype(L, type);
	}
	corvane_generated_declare_types(L);
}

void corvane_register_module(lua_State *L) {
	// Return codes.
	corvane_register_error_constants(L);

	// Core value types and the object model. A class block takes in its
	// base's ancestry when it is registered, and the argument checks go by
	// that ancestry: the classes of the declaration lists (among them IObj
	// and IAPI) come before the hand-written blocks derived from them, or a
	// GlobalVars would not pass as an IAPI or an IObj.
	corvane_register_object_id_constants(L);
	corvane_generated_register(L);

	// The signal types of the scene tree's nodes and of the GUI.
	corvane_install_scene_signal_rows();
	corvane_install_gui_signal_rows();

	// Vector math.
	corvane_register_winding_constants(L);
	corvane_register_bit_functions(L);

	// Platform, input and files.
	corvane_register_joystick_constants(L);
	corvane_register_key_constants(L);

	// GUI.
	corvane_register_gui_objects(L);

	// Script runtime.
	corvane_register_lua_manager(L);
	corvane_register_lua_signal_handler(L);
	corvane_register_lua_iapi_factory(L);

	// Hand-written functions that join the classes above.
	corvane_register_bindings_extra(L);
	corvane_register_render_physics(L);

	// Audio.
	corvane_register_audio_constants(L);
}
