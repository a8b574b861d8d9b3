#ifndef LUA_LUA_VALUE_H
#define LUA_LUA_VALUE_H

#include <cstddef>

#include <tolua++.h>

#include "os/memory.h"
#include "types/dvector.h"
#include "types/iapi/iref.h"
#include "types/image/image.h"
#include "types/string/ustring.h"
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

// Handing an object to Lua. Lua paces its collector by its own heap alone;
// an engine object Lua frees is a small userdata to it, however much memory
// stands behind it. So whatever Lua comes to own is counted towards the
// frame's collector step (LuaManager::count_made) when it is handed over:
// the object's own bytes and what it holds. Hand-written bindings give Lua
// an object only through tolua_push_owned (a copy) or tolua_hand_over (an
// object made for Lua), as the generated wrappers do; tolua_register_gc is
// called nowhere else (tests/lua/hand_over_sites_test.py checks that).

// The engine memory a value holds beyond its own sizeof bytes, where its
// type knows it: an image's pixels, a vector's block, a string's
// characters, a variant's payload (an array's block, an image's pixels, a
// string's characters). A block shared with copies counts whole. Bounded by
// the value's own blocks: the elements of a variant array are not visited.
// 0 for every other type.
size_t tolua_held_bytes(const String &p_value);
size_t tolua_held_bytes(const Image &p_value);
size_t tolua_held_bytes(const Variant &p_value);
// The block and every string's characters.
size_t tolua_held_bytes(const DVector<String> &p_value);
template <class T>
size_t tolua_held_bytes(const DVector<T> &p_value) {
	return p_value.get_block_bytes();
}
template <class T>
size_t tolua_held_bytes(const T &) {
	return 0;
}

// The count and the collector registration behind tolua_hand_over: the
// userdata at p_index goes to Lua's collector (its class collector frees the
// object when Lua collects the userdata) and p_bytes count towards the next
// step.
void tolua_hand_over_bytes(lua_State *p_state, int p_index, size_t p_bytes);

// Records that the handle at p_index was made for the script (a
// constructor's object, a "made" result, an object handed over to Lua): its
// delete is the script's to make. Any other handle names what the engine
// owns or counts, and a delete of a plain object through it is refused.
void tolua_own_for_script(lua_State *p_state, int p_index);
// Whether the handle at p_index was made for the script.
bool tolua_owned_by_script(lua_State *p_state, int p_index);

// Hands p_object, which the userdata at p_index holds, to Lua's collector,
// counting sizeof(T) and what it holds. A null p_object (the memory for it
// could not be had, so nil was pushed) hands over nothing.
template <class T>
void tolua_hand_over(lua_State *p_state, int p_index, const T *p_object) {
	if (p_object) {
		tolua_hand_over_bytes(p_state, p_index, sizeof(T) + tolua_held_bytes(*p_object));
	}
}

// The main thread of p_state's Lua state (p_state itself when it is not
// known). Every handle is named under it, and an engine object that keeps a
// state keeps this one: a coroutine's state is collected with the coroutine.
lua_State *corvane_main_state(lua_State *p_state);

// A value class that holds engine addresses (an iterator: its container and
// a place in it) lists them here, so that a copy Lua owns is checked against
// them on each use: when one is freed or ends in place, every bound use of
// the copy is a Lua error (corvane_check_held). The declaration list states
// such a class's kind (lua/bindings/api/README.md), and the generator
// refuses one that does not. Returns how many it wrote (at most 4).
namespace GUI {
struct ChildIterator;
}
int tolua_held_addresses(const GUI::ChildIterator &p_value, const void *r_addresses[4]);
template <class T>
int tolua_held_addresses(const T &, const void *[4]) {
	return 0;
}
// Notes that the value at p_handle holds p_addresses (corvane_parts.cpp).
void corvane_note_within(lua_State *p_state, int p_handle, const void *const *p_addresses, int p_count);
// Pushes a handle on p_object and records what it names, keyed by the main
// state: the one push of an engine address (lua/bindings/corvane_parts.cpp).
void corvane_push_named(lua_State *p_state, const void *p_object, const char *p_type);
// Raises a Lua error when the value at p_index holds an address that ended.
void corvane_check_held(lua_State *p_state, int p_index);

// Pushes a copy of p_value in new memory that Lua owns, under the script
// type p_type; nil when there is no memory for the copy. What the copy holds
// (tolua_held_addresses) is noted against it.
template <class T>
void tolua_push_owned(lua_State *p_state, const T &p_value, const char *p_type) {
	T *copy = memnew(T(p_value));
	if (!copy) {
		lua_pushnil(p_state);
		return;
	}
	tolua_pushusertype(p_state, (void *)copy, p_type);
	tolua_hand_over(p_state, lua_gettop(p_state), copy);
	const void *held[4] = { nullptr, nullptr, nullptr, nullptr };
	int count = tolua_held_addresses(*copy, held);
	if (count > 0) {
		corvane_note_within(p_state, lua_gettop(p_state), held, count);
	}
}

// Whether the registry holds a metatable under p_type.
bool tolua_is_registered_type(lua_State *p_state, const char *p_type);

#endif
