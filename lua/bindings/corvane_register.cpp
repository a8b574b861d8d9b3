#include "lua/bindings/corvane.h"

// The script API: the declaration lists' classes and the hand-written
// blocks, in registration order; the global functions and the prelude that
// end it are in corvane_prelude.cpp.

void corvane_declare_types(lua_State *L) {
	// The types that no declaration list declares; the lists declare their
	// own.
	static const char *const types[] = {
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

	// Every class block, from the declaration lists (in the order their
	// bases need: a class block takes in its base's ancestry when it is
	// registered, and the argument checks go by that ancestry).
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

	// Objects the engine owns, and the GUI's.
	corvane_register_parts(L);
	corvane_register_gui_objects(L);

	// Hand-written functions that join the classes above.
	corvane_register_script_runtime_functions(L);
	corvane_register_gui_functions(L);
	corvane_register_render_functions(L);
	corvane_register_physics_functions(L);

	// Audio.
	corvane_register_audio_constants(L);
}
