#include <algorithm>
#include <vector>

#include "gui/base/container.h"
#include "gui/base/frame.h"
#include "gui/base/window.h"
#include "lua/bindings/binding_support.h"
#include "lua/bindings/corvane.h"
#include "lua/bindings/corvane_instances.h"
#include "lua/bindings/gui_signal_timer.h"
#include "lua/bindings/lua_signal_handler_corvane.h"
#include "lua/lua_deferred.h"
#include "lua/lua_value.h"

// Toolkit objects that Lua may hold while the toolkit owns or destroys them.
//
// A frame or window has one owner. Lua owns what a script made with new_local
// or a class call; once the toolkit takes the object (a container, a window's
// root frame), Lua lets go, and the collector never destroys a frame with a
// parent or a window with a parent window; a frame handed back (a container
// cleared) is Lua's again while a script holds it. When the toolkit destroys an object
// that a userdata still names, the userdata is emptied: its calls raise the
// invalid-self error, and an object made later at the same address gets a
// userdata of its own, without the old one's peer table.

namespace {

// The states that registered the GUI bindings, oldest first.
std::vector<lua_State *> &gui_states() {
	static std::vector<lua_State *> states;
	return states;
}

const char *const STATE_SENTINEL = "corvane_gui_state";

// Marks deleted the userdata that the box table at the top of the stack
// holds for p_object, and drops it from the box.
void empty_boxed(lua_State *L, void *p_object) {
	if (!lua_istable(L, -1)) {
		return;
	}
	lua_pushlightuserdata(L, p_object);
	lua_rawget(L, -2);
	if (lua_isuserdata(L, -1) && !lua_islightuserdata(L, -1)) {
		void **slot = (void **)lua_touserdata(L, -1);
		if (slot && *slot == p_object) {
			// Its next use is the deleted-object error, as for any handle
			// whose object went (its pointer cleared, its peer gone).
			corvane_mark_deleted(L, -1);
		}
		lua_pop(L, 1);
		lua_pushlightuserdata(L, p_object);
		lua_pushnil(L);
		lua_rawset(L, -3);
	} else {
		lua_pop(L, 1);
	}
}

// Lua takes back the object that the userdata in the box table at the top of
// the stack names, if there is one.
void own_boxed(lua_State *L, void *p_object) {
	if (!lua_istable(L, -1)) {
		return;
	}
	lua_pushlightuserdata(L, p_object);
	lua_rawget(L, -2);
	if (lua_isuserdata(L, -1) && !lua_islightuserdata(L, -1) && *(void **)lua_touserdata(L, -1) == p_object) {
		// Not a hand-over: the object is not new to Lua (a script already
		// holds its userdata), and a container gives it back once, not
		// every frame, so there is nothing for the collector's pace to
		// catch up with; only its type-erased address is known here.
		tolua_register_gc(L, lua_gettop(L));
		// What a script put in the container is the script's again.
		tolua_own_for_script(L, lua_gettop(L));
		corvane_anchor_holds(L, p_object, lua_gettop(L));
		corvane_instance_owner_changed(L, p_object, lua_gettop(L));
	}
	lua_pop(L, 1);
}

// Calls p_visit with each box table that may hold a userdata of p_object on
// the top of the stack.
void visit_boxes(lua_State *L, void *p_object, void (*p_visit)(lua_State *, void *)) {
	// Each class hierarchy keeps its boxes in its root's metatable; const
	// types and plain types fall back to the registry's box.
	static const char *const types[] = { "GUI::Frame", "const GUI::Frame", "GUI::Window", "const GUI::Window", "GUI::TreeItem", "const GUI::TreeItem" };
	for (const char *type : types) {
		luaL_getmetatable(L, type);
		if (lua_istable(L, -1)) {
			lua_pushstring(L, "tolua_ubox");
			lua_rawget(L, -2);
			p_visit(L, p_object);
			lua_pop(L, 1);
		}
		lua_pop(L, 1);
	}
	lua_pushstring(L, "tolua_ubox");
	lua_rawget(L, LUA_REGISTRYINDEX);
	p_visit(L, p_object);
	lua_pop(L, 1);
}

void empty_userdata_in(lua_State *L, void *p_object) {
	visit_boxes(L, p_object, empty_boxed);
}

// Frames that Lua owned when the toolkit took them, by address: the
// script made them and gave them away, and a container that hands one back
// (its clear) hands it back to Lua, whether or not a handle of it is left.
// Frames the engine made stay the engine code's, which may add them again.
const char *const GIVEN = "corvane_given_frames";

// Notes (p_given) or forgets that Lua gave the toolkit p_object; returns
// whether it was noted before.
bool note_given(lua_State *L, void *p_object, bool p_given) {
	lua_getfield(L, LUA_REGISTRYINDEX, GIVEN);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		if (!p_given) {
			return false;
		}
		lua_newtable(L);
		lua_pushvalue(L, -1);
		lua_setfield(L, LUA_REGISTRYINDEX, GIVEN);
	}
	lua_pushlightuserdata(L, p_object);
	lua_rawget(L, -2);
	bool was = !lua_isnil(L, -1);
	lua_pop(L, 1);
	if (was != p_given) {
		lua_pushlightuserdata(L, p_object);
		if (p_given) {
			lua_pushboolean(L, 1);
		} else {
			lua_pushnil(L);
		}
		lua_rawset(L, -3);
	}
	lua_pop(L, 1);
	return was;
}

// Whether a userdata that still names p_object is in one of its boxes.
bool has_handle(lua_State *L, void *p_object) {
	static const char *const types[] = { "GUI::Frame", "const GUI::Frame" };
	int top = lua_gettop(L);
	bool found = false;
	for (int i = 0; i <= 2 && !found; i++) {
		found = corvane_push_boxed(L, i < 2 ? types[i] : nullptr, p_object);
		lua_settop(L, top);
	}
	return found;
}

// The Lua work of a toolkit hook runs inside engine code (a container's
// add, a destructor): see corvane_protected_work.
void hook_protected(void (*p_work)(lua_State *, void *), void *p_object) {
	// A copy: the work may change which states there are.
	std::vector<lua_State *> states = gui_states();
	for (lua_State *L : states) {
		corvane_protected_work(L, p_work, p_object);
	}
}

void taken_in(lua_State *L, void *p_object) {
	if (corvane_lua_owns(L, p_object)) {
		note_given(L, p_object, true);
	}
	corvane_release_ownership(L, p_object);
	// What it holds now lives while the toolkit has it, whatever becomes of
	// its handles.
	corvane_anchor_holds(L, p_object, 0);
}

void object_taken(void *p_object) {
	hook_protected(taken_in, p_object);
}

void destroyed_in(lua_State *L, void *p_object) {
	corvane_release_ownership(L, p_object);
	note_given(L, p_object, false);
	empty_userdata_in(L, p_object);
	// What it kept (a frame its window) is released with it.
	corvane_release_holder(L, p_object);
}

void object_destroyed(void *p_object) {
	// Destroyed with its parent while its own free waited: that free is not
	// run again.
	tolua_deferred_forget(p_object);
	// A signal timer over a window that goes stops while the window is
	// whole, and never reaches it again.
	GUI::SignalTimer::window_going(p_object);
	hook_protected(destroyed_in, p_object);
}

// A cleared container hands its frames back: a frame that a script holds is
// Lua's again, and its collector destroys it once the script lets go. So is
// a frame the script gave the toolkit and holds no handle of any more: it
// gets a handle that nothing reaches, and goes at the collector's next
// cycle, instead of being left to nobody.
void released_in(lua_State *L, void *p_object) {
	bool given = note_given(L, p_object, false);
	if (!has_handle(L, p_object)) {
		// A frame the script deleted is freed by its queued free.
		if (given && !tolua_free_is_deferred(p_object) && lua_checkstack(L, 4)) {
			tolua_pushusertype(L, p_object, "GUI::Frame");
			tolua_hand_over_bytes(L, lua_gettop(L), sizeof(GUI::Frame));
			corvane_anchor_holds(L, p_object, lua_gettop(L));
			corvane_instance_owner_changed(L, p_object, lua_gettop(L));
			lua_pop(L, 1);
		}
		return;
	}
	visit_boxes(L, p_object, own_boxed);
}

void object_released(void *p_object) {
	hook_protected(released_in, p_object);
}

// The state is closing: its sentinel, made before any toolkit object's
// userdata, is finalized after all of them.
int state_closed(lua_State *L) {
	std::vector<lua_State *> &states = gui_states();
	states.erase(std::remove(states.begin(), states.end(), L), states.end());
	return 0;
}

// Objects the descendant checks looked at, for tests that count the work.
size_t &objects_looked_at() {
	static size_t count = 0;
	return count;
}

// Whether another object holds the userdata that Lua keeps for p_object.
bool object_held(lua_State *L, const void *p_object) {
	objects_looked_at()++;
	static const char *const types[] = { "GUI::Frame", "const GUI::Frame", "GUI::Window", "const GUI::Window" };
	int top = lua_gettop(L);
	bool held = false;
	for (int i = 0; i <= 4 && !held; i++) {
		// Each hierarchy's boxes, then the registry's.
		held = corvane_push_boxed(L, i < 4 ? types[i] : nullptr, p_object) && corvane_is_held(L, -1);
		lua_settop(L, top);
	}
	return held;
}

// Whether another object holds p_frame or a frame within it. The walk
// costs the frames that p_frame's destruction would take along, whatever
// else is held.
bool frame_tree_held(lua_State *L, GUI::Frame *p_frame) {
	std::vector<GUI::Frame *> pending{ p_frame };
	while (!pending.empty()) {
		GUI::Frame *f = pending.back();
		pending.pop_back();
		if (object_held(L, f)) {
			return true;
		}
		if (GUI::Container *c = dynamic_cast<GUI::Container *>(f)) {
			for (GUI::ChildIterator it = c->first_child(); !it.end(); it = c->next_child(it)) {
				pending.push_back(it.get());
			}
		}
	}
	return false;
}

// Whether another object holds p_window, a window within it or a frame of
// one of them.
bool window_tree_held(lua_State *L, GUI::Window *p_window) {
	std::vector<GUI::Window *> pending{ p_window };
	while (!pending.empty()) {
		GUI::Window *w = pending.back();
		pending.pop_back();
		if (object_held(L, w) || (w->get_root_frame() && frame_tree_held(L, w->get_root_frame()))) {
			return true;
		}
		for (GUI::Window *child = w->get_first_child(); child; child = child->get_next_sibling()) {
			pending.push_back(child);
		}
	}
	return false;
}

// What owns p_frame and frees it with itself: the container that lists it,
// or the window whose root frame it is (null for neither). Its parent and
// window pointers alone own nothing: a loose frame given a window by
// set_window, or a parent that does not list it by set_parent, is still its
// maker's, and its destruction just tells them.
struct FrameOwner {
	GUI::Container *container = nullptr;
	GUI::Window *window = nullptr;
};

FrameOwner frame_owner(const GUI::Frame *p_frame) {
	GUI::Frame *f = const_cast<GUI::Frame *>(p_frame);
	FrameOwner owner;
	GUI::Container *parent = f->parent_link(); // never a script's answer
	if (parent && parent->is_child(f)) {
		owner.container = parent;
		return owner;
	}
	GUI::Window *w = f->get_window();
	if (w && (GUI::Frame *)w->get_root_frame() == f) {
		owner.window = w;
	}
	return owner;
}

} // namespace

ToluaInUse corvane_in_use_test(const GUI::Frame *p_frame) {
	GUI::Frame *target = const_cast<GUI::Frame *>(p_frame);
	return [target](lua_State *L) { return frame_tree_held(L, target); };
}

ToluaInUse corvane_in_use_test(const GUI::Window *p_window) {
	GUI::Window *target = const_cast<GUI::Window *>(p_window);
	return [target](lua_State *L) { return window_tree_held(L, target); };
}

bool corvane_descendant_held(lua_State *L, int p_index) {
	void *object = lua_type(L, p_index) == LUA_TUSERDATA ? *static_cast<void **>(lua_touserdata(L, p_index)) : nullptr;
	if (!object) {
		return false;
	}
	tolua_Error err;
	if (tolua_isusertype(L, p_index, "GUI::Frame", 0, &err)) {
		return frame_tree_held(L, static_cast<GUI::Frame *>(object));
	}
	if (tolua_isusertype(L, p_index, "GUI::Window", 0, &err)) {
		return window_tree_held(L, static_cast<GUI::Window *>(object));
	}
	return false;
}

bool corvane_goes_with(lua_State *L, int p_holder, int p_value) {
	void *holder = lua_type(L, p_holder) == LUA_TUSERDATA ? *static_cast<void **>(lua_touserdata(L, p_holder)) : nullptr;
	void *value = lua_type(L, p_value) == LUA_TUSERDATA ? *static_cast<void **>(lua_touserdata(L, p_value)) : nullptr;
	tolua_Error err;
	if (!holder || !value || !tolua_isusertype(L, p_holder, "GUI::Frame", 0, &err) ||
			(!tolua_isusertype(L, p_value, "GUI::Frame", 0, &err) && !tolua_isusertype(L, p_value, "GUI::Window", 0, &err))) {
		return false;
	}
	// Up through the owners only: a container that lists the frame, the
	// window whose root frame it is, that window's parent windows.
	for (GUI::Frame *f = static_cast<GUI::Frame *>(holder); f;) {
		FrameOwner owner = frame_owner(f);
		if (owner.container) {
			if ((void *)owner.container == value) {
				return true;
			}
			f = owner.container;
			continue;
		}
		for (GUI::Window *w = owner.window; w; w = w->get_parent()) {
			if ((void *)w == value) {
				return true;
			}
		}
		return false;
	}
	return false;
}

bool corvane_owned_by_toolkit(lua_State *L, int p_index) {
	void *object = lua_type(L, p_index) == LUA_TUSERDATA ? *static_cast<void **>(lua_touserdata(L, p_index)) : nullptr;
	tolua_Error err;
	if (!object) {
		return false;
	}
	if (tolua_isusertype(L, p_index, "GUI::Frame", 0, &err)) {
		return corvane_owned_elsewhere(static_cast<GUI::Frame *>(object));
	}
	if (tolua_isusertype(L, p_index, "GUI::Window", 0, &err)) {
		return corvane_owned_elsewhere(static_cast<GUI::Window *>(object));
	}
	return false;
}

bool corvane_engine_owns(const ToluaBase *p_base) {
	if (const GUI::Frame *frame = dynamic_cast<const GUI::Frame *>(p_base)) {
		return corvane_owned_elsewhere(frame);
	}
	if (const GUI::Window *window = dynamic_cast<const GUI::Window *>(p_base)) {
		return corvane_owned_elsewhere(window);
	}
	return false;
}

size_t corvane_descendant_checks_looked_at() {
	return objects_looked_at();
}

bool corvane_call_after_teardown(const LuaSlot &p_slot) {
	lua_State *L = p_slot.get_state();
	if (GUI::ObjectHooks::tearing_down == 0 || !tolua_deferred_enabled(L)) {
		return false;
	}
	// The handler runs once the teardown is over, when every object it
	// destroyed is gone and its handles are inert: none reaches a tree half
	// destroyed, and none makes a handle of an object about to go.
	LuaSlot *held = memnew(LuaSlot(p_slot));
	bool queued = tolua_defer_call(L, held, [held](lua_State *S) {
		if (S) {
			int top = lua_gettop(S);
			if (lua_checkstack(S, 3)) {
				held->push_call();
				ToluaEngineCall(held, S).protected_call(0, 0);
			}
			lua_settop(S, top);
		}
		memdelete(held);
	});
	if (!queued) {
		memdelete(held);
	}
	return queued;
}

void corvane_after_free(lua_State *L) {
	if (GUI::ObjectHooks::tearing_down == 0 && tolua_busy_depth() == 0) {
		tolua_free_deferred(L);
	}
}

bool corvane_owned_elsewhere(const GUI::Frame *p_frame) {
	FrameOwner owner = frame_owner(p_frame);
	return owner.container || owner.window;
}

bool corvane_owned_elsewhere(const GUI::Window *p_window) {
	return p_window->get_parent() != nullptr;
}

void corvane_register_gui_objects(lua_State *L) {
	GUI::ObjectHooks::taken = object_taken;
	GUI::ObjectHooks::destroyed = object_destroyed;
	GUI::ObjectHooks::released = object_released;
	lua_pushstring(L, STATE_SENTINEL);
	lua_rawget(L, LUA_REGISTRYINDEX);
	bool known = !lua_isnil(L, -1);
	lua_pop(L, 1);
	if (known) {
		return;
	}
	lua_pushstring(L, STATE_SENTINEL);
	lua_newuserdata(L, 1);
	lua_newtable(L);
	lua_pushcfunction(L, state_closed);
	lua_setfield(L, -2, "__gc");
	lua_setmetatable(L, -2);
	lua_rawset(L, LUA_REGISTRYINDEX);
	gui_states().push_back(L);
}

namespace {

// Pushes the userdata that the box of the userdata at p_index names for
// p_object, when that is another userdata; else nil.
void push_newer_handle(lua_State *L, int p_index, void *p_object) {
	int index = p_index > 0 ? p_index : lua_gettop(L) + p_index + 1;
	if (!p_object || !lua_getmetatable(L, index)) {
		lua_pushnil(L);
		return;
	}
	lua_pushstring(L, "tolua_ubox");
	lua_rawget(L, -2);
	if (!lua_istable(L, -1)) {
		lua_pop(L, 1);
		lua_pushstring(L, "tolua_ubox");
		lua_rawget(L, LUA_REGISTRYINDEX);
	}
	lua_pushnil(L);
	if (lua_istable(L, -2)) {
		lua_pop(L, 1);
		lua_pushlightuserdata(L, p_object);
		lua_rawget(L, -2);
		if (lua_rawequal(L, -1, index)) {
			lua_pop(L, 1);
			lua_pushnil(L);
		}
	}
	lua_replace(L, -3);
	lua_pop(L, 1);
}

} // namespace

bool corvane_userdata_superseded(lua_State *L, int p_index) {
	// A box entry is cleared once its userdata is due for collection; one
	// that names another userdata belongs to a newer handle.
	push_newer_handle(L, p_index, *(void **)lua_touserdata(L, p_index));
	bool superseded = !lua_isnil(L, -1);
	lua_pop(L, 1);
	return superseded;
}

namespace {

const char *const COLLECT_EVENT = "tolua_gc_event";

// A class's collection event: tolua's (upvalue 1), which calls the class's
// collector when the registry's "tolua_gc" names the userdata's address,
// and then forgets the address. Ownership is the address's, but a userdata
// may be superseded while it waits for its finalizer: the collection that
// finalizes a frame's last handle runs a finalizer that has a container
// hand the frame back, and the script gets a new handle, owning it. The old
// handle's collector leaves a superseded object alone, and so does this
// event: the address stays owned as it was, by the newer handle, which
// frees the object when it goes.
// What tolua's event does for the userdata at 1, done in this frame: when
// the owner's entry (at p_entry of the table at p_owned) is the userdata's
// class or one of its bases, that class's collector is called here, with
// no call of its own, and the address is no longer owned. A collection deep
// in nested calls, at Lua's C-call limit, then frees the object whenever
// its finalizer runs at all. Returns false when it did nothing (no C
// collector: tolua's event decides).
bool collect_here(lua_State *L, int p_owned, int p_entry, void *p_object) {
	int top = lua_gettop(L);
	if (!lua_istable(L, p_owned) || !lua_istable(L, p_entry) || !lua_getmetatable(L, 1)) {
		return false;
	}
	int mt = lua_gettop(L);
	bool of_class = lua_rawequal(L, mt, p_entry) != 0;
	if (!of_class) {
		lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");
		lua_pushvalue(L, p_entry);
		lua_rawget(L, LUA_REGISTRYINDEX); // the owner class's name
		if (lua_istable(L, -2) && lua_isstring(L, -1)) {
			lua_pushvalue(L, mt);
			lua_rawget(L, -3);
			if (lua_istable(L, -1)) {
				lua_pushvalue(L, -2);
				lua_rawget(L, -2);
				of_class = lua_toboolean(L, -1) != 0;
			}
		}
		lua_settop(L, mt);
	}
	lua_getfield(L, mt, ".collector");
	lua_CFunction collector = lua_tocfunction(L, -1);
	lua_settop(L, top);
	if (!of_class) {
		return true; // tolua's event would leave it too
	}
	if (!collector) {
		return false;
	}
	collector(L);
	lua_settop(L, top);
	lua_pushlightuserdata(L, p_object);
	lua_pushnil(L);
	lua_rawset(L, p_owned);
	return true;
}

int collect_event(lua_State *L) {
	int top = lua_gettop(L);
	void *object = lua_type(L, 1) == LUA_TUSERDATA ? *static_cast<void **>(lua_touserdata(L, 1)) : nullptr;
	push_newer_handle(L, 1, object); // top + 1
	bool superseded = !lua_isnil(L, top + 1);
	lua_pushstring(L, "tolua_gc");
	lua_rawget(L, LUA_REGISTRYINDEX); // top + 2
	lua_pushlightuserdata(L, object);
	lua_rawget(L, -2); // top + 3: the owner's entry
	if (!superseded && !lua_isnil(L, top + 3)) {
		// The collector frees the object: a script instance that lived
		// through this handle is held for its finalizers.
		corvane_instance_collected(L, 1, object);
	}
	if (!collect_here(L, top + 2, top + 3, object)) {
		lua_pushvalue(L, lua_upvalueindex(1));
		lua_pushvalue(L, 1);
		lua_call(L, 1, 0);
	}
	if (superseded && lua_istable(L, top + 2) && !lua_isnil(L, top + 3)) {
		// Not when the object went meanwhile (its handles emptied).
		push_newer_handle(L, 1, object);
		bool same = lua_rawequal(L, -1, top + 1) != 0;
		lua_pop(L, 1);
		if (same) {
			lua_pushlightuserdata(L, object);
			lua_pushvalue(L, top + 3);
			lua_rawset(L, top + 2);
		}
	}
	lua_settop(L, top);
	return 0;
}

} // namespace

void corvane_guard_collect_event(lua_State *L) {
	lua_pushstring(L, COLLECT_EVENT);
	lua_rawget(L, LUA_REGISTRYINDEX);
	if (!lua_isfunction(L, -1) || lua_tocfunction(L, -1) == collect_event) {
		lua_pop(L, 1);
		return;
	}
	lua_pushcclosure(L, collect_event, 1);
	lua_pushstring(L, COLLECT_EVENT);
	lua_insert(L, -2);
	lua_rawset(L, LUA_REGISTRYINDEX);
}
