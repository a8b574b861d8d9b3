#ifndef LUA_LUA_VALUE_H
#define LUA_LUA_VALUE_H

#include <tolua++.h>

#include "types/iapi/iref.h"
#include "types/variant.h"

// The boundary between engine values and Lua values: engine objects with the
// keep-alive rule, Variants, and the argument checks the binding wrappers make
// before converting. Main thread only.

// Nonzero when the value at p_index can become an object reference: nil, an
// engine object userdata or a keep-alive box. With p_def set, a missing
// argument is accepted. A refusal fills p_err.
int tolua_isiobj(lua_State *p_state, int p_index, int p_def, tolua_Error *p_err);
// Nonzero when the value at p_index can become a Variant: nil, a boolean, a
// number, a string, a table, a "Variant", an engine object, or a userdata
// whose type the Variant class converts to. A refusal fills p_err with the
// index and the type "Variant".
int tolua_isVariant(lua_State *p_state, int p_index, int p_def, tolua_Error *p_err);

// Pushes an engine object under the most specific script type known for it
// and, unless p_no_box, keeps it alive while Lua reaches its userdata. A null
// reference pushes nil.
void tolua_pushiobj(lua_State *p_state, const IRef<IObj> &p_obj, const char *p_type, bool p_no_box = false);
// The same for a raw object pointer (taking its first reference when it has
// none). A null pointer pushes nil.
void tolua_pushiobj_noref(lua_State *p_state, IObj *p_obj, const char *p_type);
// A strong reference to the object at p_index (a box or an object userdata);
// null for nil and anything else; p_def when the position is beyond the top.
IRef<IObj> tolua_toiobj(lua_State *p_state, int p_index, void *p_def);

// Pushes a Variant: plain values as Lua values, value types as new copies
// owned by Lua, objects through tolua_pushiobj, arrays as a "Variant".
void tolua_pushVariant(lua_State *p_state, const Variant &p_value);
// Converts the value at p_index into a Variant. Tables become VARIANT_ARRAY
// (nested ones nested, at most MAX_TABLE_DEPTH deep; a table that contains
// itself gives NIL at the repeated place, with a report; a table converted
// again at more places than the first conversions of the tables pay for
// gives NIL there, reported once).
Variant tolua_toVariant(lua_State *p_state, int p_index, void *p_def);

enum {
	MAX_TABLE_DEPTH = 64
};

// Collector of the engine object classes: when Lua collects an object's
// userdata it lets go of the object's keep-alive box at once.
int tolua_iobj_collect(lua_State *p_state);
// `delete` of an engine object from Lua: drops Lua's box (and the collector
// registration) of the userdata at p_index. The object is destroyed only when
// that was its last strong reference; an object that never had one is
// destroyed outright.
void tolua_iobj_delete(lua_State *p_state, int p_index, IObj *p_obj);

// Hands the userdata at p_index to Lua's collector (tolua_register_gc: its
// class collector frees the object when Lua collects the userdata) and
// counts the p_bytes of engine memory that it owns towards the collector's
// next step (LuaManager::count_made). Every object Lua comes to own goes
// through here.
void tolua_hand_over(lua_State *p_state, int p_index, size_t p_bytes);

// Whether the registry holds a metatable under p_type.
bool tolua_is_registered_type(lua_State *p_state, const char *p_type);

#endif
