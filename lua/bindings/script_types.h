#ifndef LUA_BINDINGS_SCRIPT_TYPES_H
#define LUA_BINDINGS_SCRIPT_TYPES_H

// Element type of the real-number vectors that scripts make (DVector_real_t_):
// the precision of the engine's math types.
typedef float real_t;

#endif
