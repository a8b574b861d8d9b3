#ifndef LUA_BINDINGS_CORVANE_H
#define LUA_BINDINGS_CORVANE_H

#include <cstddef>

#include <tolua++.h>

// Puts the whole script API into a fresh state on which the base, table,
// string, math, debug, os and io libraries are open: the user types, the
// global module with the GUI and Quillmere modules, then the registration
// tail (global helpers, the prelude chunks, signal wiring, the keep-alive
// table). Returns 1.
int tolua_corvane_open(lua_State *L);

// The same registration as a Lua module entry.
extern "C" int luaopen_corvane(lua_State *L);

// One Lua chunk of the prelude that the program carries.
struct PreludeChunk {
	const char *name; // chunk name, "tolua embedded: " + source path
	const char *text;
	size_t size;
};

// The chunks embedded at build time, in running order.
extern const PreludeChunk *const corvane_embedded_prelude;
extern const int corvane_embedded_prelude_count;

// The chunks that the registration tail runs; the embedded ones unless
// replaced (tests run their own).
struct CorvanePrelude {
	const PreludeChunk *chunks;
	int count;
};
extern CorvanePrelude corvane_prelude;

/* The parts of the registration, in the order tolua_corvane_open runs them. */

// Declares every user type (and its "const " form).
void corvane_declare_types(lua_State *L);
// Registers the content of the global module, which is open, with its
// nested modules.
void corvane_register_module(lua_State *L);
// Everything after the classes; closes the global module. Returns 1.
int corvane_register_tail(lua_State *L);

/* Stretches of the global module (constants and functions of the module
 * itself), registered between the class blocks. */

void corvane_register_error_constants(lua_State *L);
void corvane_register_object_id_constants(lua_State *L);
void corvane_register_winding_constants(lua_State *L);
void corvane_register_bit_functions(lua_State *L);
void corvane_register_joystick_constants(lua_State *L);
void corvane_register_key_constants(lua_State *L);
void corvane_register_audio_constants(lua_State *L);

// Follows the objects the engine owns that the state's userdata name: their
// end, whoever ends it, ends their handles (corvane_parts.cpp).
void corvane_register_parts(lua_State *L);

/* The GUI's objects and signals. */

// Follows the toolkit objects that the state's userdata name (taken over or
// destroyed by the toolkit).
void corvane_register_gui_objects(lua_State *L);
// Gives the signal bridge its rows whose argument types are the GUI's.
void corvane_install_gui_signal_rows();

/* The classes of the declaration lists (generated), and the hand-written
 * functions that join them. */

void corvane_generated_declare_types(lua_State *L);
void corvane_generated_register(lua_State *L);
// Gives the signal types of the scene tree (node events, nodes) their
// connectors in the signal bridge.
void corvane_install_scene_signal_rows();
// The script runtime's, the GUI's, the renderer's and the physics functions
// that their declaration lists cannot say.
void corvane_register_script_runtime_functions(lua_State *L);
void corvane_register_gui_functions(lua_State *L);
void corvane_register_render_functions(lua_State *L);
void corvane_register_physics_functions(lua_State *L);

/* Global functions installed by the tail. */

int corvane_variant_tostring(lua_State *L);
int corvane_global_disconnect_signal(lua_State *L);
int corvane_get_registry(lua_State *L);
int corvane_take_ref(lua_State *L);
int corvane_use_ref(lua_State *L);

// Drops Lua's ownership of a native object, so that its collector does not
// run after the object was deleted explicitly.
void corvane_release_ownership(lua_State *L, void *p_object);

#endif
