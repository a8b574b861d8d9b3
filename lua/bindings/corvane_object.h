#ifndef LUA_BINDINGS_CORVANE_OBJECT_H
#define LUA_BINDINGS_CORVANE_OBJECT_H

#include <tolua++.h>

#include "types/iapi/iobj.h"
#include "types/iapi/iref.h"
#include "types/variant.h"

// Engine objects and values crossing into Lua, as far as the classes
// registered so far need them.

// True when the value at p_index can become an object reference: nil, an
// engine object's userdata (of "IObj" or a type derived from it) or a
// keep-alive box; with p_def set, also when p_index is beyond the top.
int tolua_isiobj(lua_State *L, int p_index, int p_def, tolua_Error *p_err);

// Pushes the object under the most specific registered type name ("Lua__"
// types as given, then its own type, p_type, its persisted type, "IObj"),
// and unless p_no_box keeps it alive with a box in "tolua_irefbox" for as
// long as Lua reaches the userdata. A null reference pushes nil.
void tolua_pushiobj(lua_State *L, const IRef<IObj> &p_obj, const char *p_type, bool p_no_box);
// The same for a raw object pointer; the push takes the object's first
// reference when it has none.
void tolua_pushiobj_noref(lua_State *L, IObj *p_obj, const char *p_type);

// A strong reference to the object at p_index: an engine object's userdata,
// a keep-alive box, or (beyond the top) p_def. Anything else gives a null
// reference.
IRef<IObj> tolua_toiobj(lua_State *L, int p_index, IObj *p_def);

// Nil, booleans, numbers and strings become Lua values, objects are pushed
// with tolua_pushiobj, and every other value travels as a "Variant"
// userdata owned by Lua (a copy; arrays share their storage).
void tolua_pushVariant(lua_State *L, const Variant &p_value);

#endif
