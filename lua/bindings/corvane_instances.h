#ifndef LUA_BINDINGS_CORVANE_INSTANCES_H
#define LUA_BINDINGS_CORVANE_INSTANCES_H

#include <cstddef>

struct lua_State;
class ToluaBase;

// How the script instance of an override object (Lua__X) is held.
//
// The object holds its instance strongly (a registry reference) only while
// an engine owner holds the object: a counted engine object's references
// besides Lua's box, a toolkit owner (a container its frame, a window its
// root frame, a parent window its child), or nobody at all (an object a
// script made with `new`, which only a delete frees). While Lua's collector
// is the object's only owner, the instance lives through the object's
// handle: it is the handle itself (the class system's way), or a table
// anchored in the handle's peer. Dropped by the script, handle, object,
// instance and the instance's fields go together, and the instance's
// finalizers run at that collection.

// The override object whose script instance is attached at p_object (the
// address scripts name it by); null when there is none.
ToluaBase *corvane_instance_at(const void *p_object);
// Who owns the plain object at p_object may have changed (the toolkit took
// it or handed it back, a script took or released Lua's ownership): its
// instance is held again by the rule above. p_handle is the object's
// current handle (a stack position; 0 when none is known), in whose peer a
// table instance is anchored when Lua alone owns the object.
void corvane_instance_owner_changed(lua_State *L, const void *p_object, int p_handle);
// Whether an engine owner holds the plain object behind p_base (the
// toolkit's: corvane_gui_objects.cpp).
bool corvane_engine_owns(const ToluaBase *p_base);
// Lua is collecting the userdata at p_index, which names p_object: the
// instance attached to the object is held for the finalizers that follow.
void corvane_instance_collected(lua_State *L, int p_index, const void *p_object);
// The keys under which a handle's peer anchors its table instance and the
// objects its object holds (only their addresses are used): a new peer
// given by a script keeps them.
const void *corvane_instance_anchor_key();
const void *corvane_holds_anchor_key();

// How many holders the waits of held objects that Lua finalizes looked at
// since the start (their work, for tests).
size_t corvane_holders_looked_at();

// Runs p_work(L, p_data), the Lua work of engine code that is not written
// to be unwound (a toolkit hook, a free, a destructor's notice): in a
// protected call, whose error (a script's finalizer that a collector step
// runs there, a class's __gc a script replaced) is reported; at Lua's
// C-call limit, where no protected call can begin, as it is, for it must be
// done before the engine goes on (the handles of a freed object end).
void corvane_protected_work(lua_State *L, void (*p_work)(lua_State *, void *), void *p_data);

// Puts the checked forms of the tolua library's functions in the table
// "tolua" that scripts reach (corvane_global.cpp): a cast refuses a class
// the object is not, the ownership functions what the script does not own,
// none takes a raw address. Called where the bindings open the library.
void corvane_guard_tolua_library(lua_State *L);

#endif
