#ifndef LUA_BINDINGS_BINDING_SUPPORT_H
#define LUA_BINDINGS_BINDING_SUPPORT_H

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <exception>
#include <vector>

#include <tolua++.h>

#include "gui/base/walk.h"
#include "lua/bindings/corvane.h"
#include "lua/bindings/corvane_helpers.h"
#include "lua/bindings/corvane_lent.h"
#include "lua/bindings/tolua_base.h"
#include "lua/lua_signal_handler.h"
#include "lua/lua_deferred.h"
#include "lua/lua_value.h"
#include "os/memory.h"
#include "types/error_macros.h"
#include "types/iapi/iref.h"

// The longest array that one value given for a native array parameter is
// spread over (see gen/emit_wrappers.py, array parameters).
#define CORVANE_MAX_ARRAY_ARGUMENT 65536

// The most elements that a buffer passed to or from a script holds (see
// gen/emit_wrappers.py, buffers).
#define CORVANE_MAX_BUFFER_COUNT (1 << 24)

// What the generated wrappers and override classes share.

// A Lua number as a native number: integers and enumerations truncate toward
// zero; values outside the 64-bit range (and NaN) give 0 rather than
// undefined behaviour, and narrower integers wrap.
template <class T>
inline T corvane_tonumber(lua_Number p_value) {
	if constexpr (std::is_floating_point<T>::value) {
		return (T)p_value;
	} else {
		if (!(p_value > -9.2e18 && p_value < 9.2e18)) {
			return (T)0;
		}
		long long whole = (long long)p_value;
		if constexpr (std::is_enum<T>::value) {
			return (T)(int)whole;
		} else {
			return (T)(typename std::make_unsigned<long long>::type)whole;
		}
	}
}

// Whether a Lua number fits the native number type T once truncated toward
// zero (NaN never does); floating-point types take any number.
template <class T>
inline bool corvane_in_range(lua_Number p_value) {
	if constexpr (std::is_floating_point<T>::value) {
		return true;
	} else if constexpr (std::is_enum<T>::value) {
		return corvane_in_range<int>(p_value);
	} else {
		return p_value > (lua_Number)std::numeric_limits<T>::min() - 1 && p_value < (lua_Number)std::numeric_limits<T>::max() + 1;
	}
}

// Whether p_value is a whole number that T holds (an open enumeration's
// argument, which the engine answers for whatever it is).
template <class T>
inline bool corvane_is_whole(lua_Number p_value) {
	return corvane_in_range<T>(p_value) && p_value == (lua_Number)(long long)p_value;
}

// Whether p_value is one of p_values (an enumeration's constants).
template <size_t N>
inline bool corvane_is_one_of(lua_Number p_value, const lua_Number (&p_values)[N]) {
	for (lua_Number v : p_values) {
		if (v == p_value) {
			return true;
		}
	}
	return false;
}

// Whether p_value is one of the engine's error codes (OK to the last).
inline bool corvane_is_error_code(lua_Number p_value) {
	return p_value >= (lua_Number)OK && p_value <= (lua_Number)ERR_WTF && p_value == (lua_Number)(int)p_value;
}

// Refuses a count above the bound that the declaration states for it.
inline void corvane_bound_error(lua_State *L, lua_Number p_bound, const char *p_where) {
	char text[256];
	snprintf(text, sizeof(text), "count above its bound (%.0f) in %s", (double)p_bound, p_where);
	tolua_error(L, text, nullptr);
}

// Refuses a number outside the range of T, naming the range and where.
template <class T>
inline void corvane_range_error(lua_State *L, const char *p_where) {
	char text[256];
	snprintf(text, sizeof(text), "value out of range (%.0f to %.0f) in %s", (double)std::numeric_limits<T>::min(),
			(double)std::numeric_limits<T>::max(), p_where);
	tolua_error(L, text, nullptr);
}

// A buffer of a native call: value-initialised elements, freed however the
// wrapper is left.
template <class T>
struct CorvaneBuffer {
	std::unique_ptr<T[]> data;
	int size = 0;

	void allocate(int p_size) {
		size = p_size > 0 ? p_size : 0;
		data.reset(new T[size > 0 ? size : 1]());
	}
};

// Buffer elements as Lua sees them: numbers, booleans, or objects of the
// element class (copies that Lua owns).
template <class T>
inline bool corvane_is_element(lua_State *L, int p_index, const char *p_type) {
	if constexpr (std::is_same<T, bool>::value) {
		return lua_isboolean(L, p_index);
	} else if constexpr (std::is_arithmetic<T>::value) {
		// Out of the element type's range is refused, never wrapped.
		return lua_type(L, p_index) == LUA_TNUMBER && corvane_in_range<T>(lua_tonumber(L, p_index));
	} else {
		tolua_Error err;
		return !lua_isnil(L, p_index) && tolua_isusertype(L, p_index, p_type, 0, &err);
	}
}

template <class T>
inline T corvane_to_element(lua_State *L, int p_index) {
	if constexpr (std::is_same<T, bool>::value) {
		return lua_toboolean(L, p_index) != 0;
	} else if constexpr (std::is_arithmetic<T>::value) {
		return corvane_tonumber<T>(lua_tonumber(L, p_index));
	} else {
		return *static_cast<const T *>(tolua_tousertype(L, p_index, nullptr));
	}
}

template <class T>
inline void corvane_push_element(lua_State *L, const T &p_value, const char *p_type) {
	if constexpr (std::is_same<T, bool>::value) {
		lua_pushboolean(L, p_value);
	} else if constexpr (std::is_arithmetic<T>::value) {
		lua_pushnumber(L, (lua_Number)p_value);
	} else {
		tolua_push_owned<T>(L, p_value, p_type);
	}
}

// The length of the table at p_index when it is a sequence of elements of
// T and nothing else (at most CORVANE_MAX_BUFFER_COUNT of them); -1 when it
// is not.
template <class T>
inline int corvane_buffer_length(lua_State *L, int p_index, const char *p_type) {
	if (!lua_istable(L, p_index)) {
		return -1;
	}
	size_t length = lua_objlen(L, p_index);
	if (length > (size_t)CORVANE_MAX_BUFFER_COUNT) {
		return -1;
	}
	int count = 0;
	lua_pushnil(L);
	while (lua_next(L, p_index)) {
		// Only the keys 1 to length, each holding an element.
		bool key = lua_type(L, -2) == LUA_TNUMBER && lua_tonumber(L, -2) == (lua_Number)(lua_Integer)lua_tonumber(L, -2) &&
				lua_tonumber(L, -2) >= 1 && lua_tonumber(L, -2) <= (lua_Number)length;
		bool element = key && corvane_is_element<T>(L, lua_gettop(L), p_type);
		lua_pop(L, 1);
		if (!element) {
			lua_pop(L, 1);
			return -1;
		}
		count++;
	}
	return count == (int)length ? count : -1;
}

template <class T>
inline void corvane_buffer_from_table(lua_State *L, int p_index, CorvaneBuffer<T> &r_buffer, int p_length) {
	r_buffer.allocate(p_length);
	for (int i = 0; i < r_buffer.size; i++) {
		lua_rawgeti(L, p_index, i + 1);
		r_buffer.data[i] = corvane_to_element<T>(L, lua_gettop(L));
		lua_pop(L, 1);
	}
}

// A count that Lua gave: -1 (refused) when it is negative, not a number or
// more than a buffer holds.
inline long long corvane_count(lua_Number p_value) {
	return p_value >= 0 && p_value <= (lua_Number)CORVANE_MAX_BUFFER_COUNT ? (long long)p_value : -1;
}

// How many elements of an out buffer of p_size the call filled, as it said.
template <class N>
inline int corvane_buffer_count(N p_count, int p_size) {
	long long count = (long long)p_count;
	return count < 0 ? 0 : (count > p_size ? p_size : (int)count);
}

// Pushes p_count elements as a new table (empty for a null pointer).
template <class T>
inline void corvane_push_buffer(lua_State *L, const T *p_data, int p_count, const char *p_type) {
	if (!p_data || p_count < 0) {
		p_count = 0;
	}
	lua_createtable(L, p_count, 0);
	for (int i = 0; i < p_count; i++) {
		corvane_push_element<T>(L, p_data[i], p_type);
		lua_rawseti(L, -2, i + 1);
	}
}

// Fills an out buffer of p_size elements from the table a Lua override
// returned at p_index: its first elements, the rest value-initialised; a
// value that is not such a table is refused.
template <class T>
inline void corvane_buffer_from_result(lua_State *L, int p_index, T *p_dest, int p_size, const char *p_type,
		const char *p_method) {
	if (p_index < 0 && p_index > LUA_REGISTRYINDEX) {
		p_index = lua_gettop(L) + p_index + 1;
	}
	int length = corvane_buffer_length<T>(L, p_index, p_type);
	if (length < 0) {
		tolua_error(L, (String("invalid result of Lua override '") + p_method + "'").utf8().get_data(), nullptr);
	}
	if (!p_dest) {
		return;
	}
	for (int i = 0; i < p_size; i++) {
		if (i < length) {
			lua_rawgeti(L, p_index, i + 1);
			p_dest[i] = corvane_to_element<T>(L, lua_gettop(L));
			lua_pop(L, 1);
		} else {
			p_dest[i] = T();
		}
	}
}

// What is left to read in a file, for the count of a buffer read from it.
template <class F>
inline long long corvane_file_left(F *p_file) {
	long long left = (long long)p_file->get_len() - (long long)p_file->get_pos();
	return left < 0 ? 0 : left;
}

// Elements of p_size bytes left in a stream of p_bytes bytes (-1: unknown).
inline long long corvane_elements_left(long long p_bytes, int p_size) {
	return p_bytes < 0 ? -1 : p_bytes / p_size;
}

// The checked conversion of an object reference to a reference of T: an
// object of another type is reported and gives an empty reference.
template <class T>
inline IRef<T> corvane_iref_cast(const IRef<IObj> &p_ref) {
	if constexpr (std::is_same<T, IObj>::value) {
		return p_ref;
	} else {
		return IRef<T>(p_ref);
	}
}

// The value at p_index as a copy of class T for an override's result; a value
// of another type is refused with a Lua error.
template <class T>
inline T corvane_result_copy(lua_State *L, int p_index, const char *p_type, const char *p_method) {
	// tolua's checks push while they look, so a position relative to the top
	// would drift: the result's position is made absolute first.
	if (p_index < 0 && p_index > LUA_REGISTRYINDEX) {
		p_index = lua_gettop(L) + p_index + 1;
	}
	tolua_Error err;
	if (lua_isnil(L, p_index) || !tolua_isusertype(L, p_index, p_type, 0, &err)) {
		tolua_error(L, (String("invalid result of Lua override '") + p_method + "'").utf8().get_data(), nullptr);
	}
	return *static_cast<const T *>(tolua_tousertype(L, p_index, nullptr));
}

namespace GUI {
class Frame;
class Container;
class Window;
} // namespace GUI

// Whether the object an override of p_caller returned may be handed to the
// caller's code: a toolkit frame's hooks answer with a frame of the
// caller's own tree (the child at a point, the next in focus: one in its
// window, or of a frame in none, in its own tree), which the toolkit walks
// and keeps as its own; the parent hook with one of the frame's own
// containers, since the toolkit climbs it (another would make it climb in
// a cycle). Any other object is the caller's to check.
inline bool corvane_result_in_tree(const void *, const void *) {
	return true;
}
bool corvane_result_in_tree(const GUI::Frame *p_caller, const GUI::Frame *p_result);
bool corvane_result_in_tree(const GUI::Frame *p_caller, const GUI::Container *p_result);

// The value at p_index as an override's class pointer result, checked as an
// argument is: nil gives null; anything but a live object of p_type (a
// deleted handle, a value of another type) is refused with a Lua error, and
// so is a frame outside the caller's tree.
template <class T, class C>
inline T *corvane_result_pointer(lua_State *L, int p_index, const char *p_type, const char *p_method, C *p_caller) {
	if (p_index < 0 && p_index > LUA_REGISTRYINDEX) {
		p_index = lua_gettop(L) + p_index + 1;
	}
	if (lua_isnil(L, p_index)) {
		return nullptr;
	}
	tolua_Error err;
	T *result = tolua_isusertype(L, p_index, p_type, 0, &err) ? static_cast<T *>(tolua_tousertype(L, p_index, nullptr))
															  : nullptr;
	if (!result) {
		tolua_error(L, (String("invalid result of Lua override '") + p_method + "': not a " + p_type).utf8().get_data(), nullptr);
	}
	if (!corvane_result_in_tree(p_caller, result)) {
		tolua_error(L, (String("invalid result of Lua override '") + p_method + "': a frame outside the caller's tree").utf8().get_data(),
				nullptr);
	}
	return result;
}

void corvane_push_named(lua_State *L, const void *p_object, const char *p_type);

// A class pointer argument of an override: an object of the toolkit (a
// frame, a window) or a counted engine object is pushed as itself (its
// handles end with the object, or hold it); anything else the caller lends
// for the call (a point to fill, a list, a serializer), and its handle ends
// with the call.
template <class T>
inline void corvane_push_pointer_argument(CorvaneLent &r_lent, lua_State *L, T *p_object, const char *p_type) {
	using Plain = typename std::remove_cv<T>::type;
	if constexpr (std::is_base_of<IObj, Plain>::value || std::is_base_of<GUI::Frame, Plain>::value ||
			std::is_base_of<GUI::Window, Plain>::value) {
		corvane_push_named(L, (const void *)p_object, p_type);
	} else {
		r_lent.push(L, p_object, p_type);
	}
}

// An out buffer that a failed override did not fill: value-initialised.
template <class T>
inline void corvane_clear_buffer(T *p_dest, int p_size) {
	if (!p_dest) {
		return;
	}
	for (int i = 0; i < p_size; i++) {
		p_dest[i] = T();
	}
}

// What objects keep of the objects a script gives them (see
// corvane_kept.cpp and the README, "keep").

// What an object holds in one of its slots after a call.
enum CorvaneHeld {
	CORVANE_HOLDS_ARGUMENT, // the call's argument
	CORVANE_HOLDS_NOTHING,
	CORVANE_HOLDS_OTHER, // what it held before the call
};

// p_held is what the object reports holding after the call, p_argument what
// the call gave it.
inline CorvaneHeld corvane_held_state(const void *p_held, const void *p_argument) {
	if (!p_held) {
		return CORVANE_HOLDS_NOTHING;
	}
	return p_held == p_argument ? CORVANE_HOLDS_ARGUMENT : CORVANE_HOLDS_OTHER;
}

// A slot named after a function and the values of its number arguments.
std::string corvane_slot_name(const char *p_function, std::initializer_list<long long> p_numbers);

// The object whose userdata is at p_holder keeps, in its slot p_slot, the
// value at p_arg (CORVANE_HOLDS_ARGUMENT), nothing, or what it kept there
// before; what it gives up is released. p_life is the object when it is an
// engine object, whose references (not Lua) decide how long it holds.
void corvane_keep(lua_State *L, int p_holder, IObj *p_life, const char *p_slot, int p_arg, CorvaneHeld p_held);
// The object keeps the value at p_arg as one more, until corvane_keep_less
// gets it.
void corvane_keep_more(lua_State *L, int p_holder, IObj *p_life, int p_arg);
void corvane_keep_less(lua_State *L, int p_holder, int p_arg);
// The engine keeps the value at p_arg for as long as the state lives (a
// static registry of p_owner's).
void corvane_keep_for_good(lua_State *L, const char *p_owner, int p_arg);
// A bound constructor made the object at p_holder: whatever was kept for an
// object that lived at its address before is released.
void corvane_new_holder(lua_State *L, int p_holder, IObj *p_life);
// The object at p_object is gone: what it kept is released.
void corvane_release_holder(lua_State *L, const void *p_object);
// The engine object at p_object may be gone (Lua let go of its reference):
// if it is, what it kept is released.
void corvane_holder_may_be_gone(lua_State *L, const void *p_object);
// Whether another object keeps the userdata at p_index.
bool corvane_is_held(lua_State *L, int p_index);
// For the userdata at p_index, held and being finalized: when every object
// that keeps it is a plain object Lua owns (finalized with it, at the
// state's close or in a cycle through their peers), the test of use that
// makes its free wait for theirs; null when another may use it after Lua
// lets go (see corvane_collect).
ToluaInUse corvane_wait_for_holders(lua_State *L, int p_index);
// Whether Lua owns the object at p_object (its collector frees it).
bool corvane_lua_owns(lua_State *L, const void *p_object);
// Whether the userdata at p_index names a toolkit object that another
// toolkit object owns and frees (a frame in a container or a window's root,
// a window with a parent window), whatever Lua does with its handles.
bool corvane_owned_by_toolkit(lua_State *L, int p_index);
// The holds of p_holder are anchored again for a change of its owner: in
// the userdata at p_userdata when Lua owns it, in the registry for
// p_userdata 0 (the toolkit took it).
void corvane_anchor_holds(lua_State *L, const void *p_holder, int p_userdata);
// Raises the Lua error of a delete of the object at p_index that another
// object still uses: it is held, or (a toolkit object) one of its
// descendants is, which its destruction would take along.
void corvane_check_delete(lua_State *L, int p_index);
// Whether the userdata at p_index names a toolkit object another object
// holds a descendant of (or the object itself). It looks at the object's
// own tree, not at everything held.
bool corvane_descendant_held(lua_State *L, int p_index);
// How many toolkit objects the descendant checks have looked at since the
// start (the work the checks do, for tests).
size_t corvane_descendant_checks_looked_at();
// Releases what every engine object that is gone kept.
void corvane_release_gone_holders(lua_State *L);
// Whether the object at p_holder goes with the object at p_value (both
// userdata): a toolkit object that p_value owns, directly or through its
// owners, so that p_value's destruction destroys it. Its hold of p_value
// keeps nothing alive.
bool corvane_goes_with(lua_State *L, int p_holder, int p_value);



// Makes the handler that an override object owns.
inline LuaSignalHandler *corvane_new_signal_handler() {
	return LuaSignalHandler::create ? LuaSignalHandler::create() : nullptr;
}

// A value-initialised T: what a pure operation without a Lua override
// returns.
template <class T>
inline T corvane_zero() {
	return T();
}

// The constructor wrappers note the installed pool before they construct.
inline MemoryPoolStatic *&corvane_pool_before_construction() {
	static MemoryPoolStatic *pool = nullptr;
	return pool;
}

// Runs in every constructor wrapper before T is built: a static memory pool
// notes the installed pool, for corvane_override_constructed.
template <class T>
inline void corvane_before_construction() {
	if constexpr (std::is_base_of<MemoryPoolStatic, T>::value) {
		corvane_pool_before_construction() = MemoryPoolStatic::get_singleton();
	}
}

// An object a constructor wrapper made, until Lua has it: a collector step
// inside the push can run a finalizer that raises, and the error would
// leave the wrapper with the object nobody's. It is then freed at the next
// safe point (not while the error is in flight: a free may run Lua).
template <class T>
class CorvaneMade {
public:
	explicit CorvaneMade(T *p_object) :
			object(p_object), exceptions(std::uncaught_exceptions()) {}
	~CorvaneMade() {
		if (object && std::uncaught_exceptions() > exceptions) {
			GUI::Walk::retire(const_cast<void *>(static_cast<const void *>(object)), &free_made);
		}
	}
	CorvaneMade(const CorvaneMade &) = delete;
	CorvaneMade &operator=(const CorvaneMade &) = delete;
	// Lua has the object now (a handle the script owns, or Lua's to free).
	void handed() { object = nullptr; }

private:
	static void free_made(void *p_object) { memdelete(static_cast<T *>(p_object)); }
	T *object;
	int exceptions;
};

// Whether T wants to know that a script's overrides may answer its
// virtual methods: it has a member _script_overrides().
template <class T, class = void>
struct corvane_takes_script_overrides : std::false_type {};
template <class T>
struct corvane_takes_script_overrides<T, std::void_t<decltype(std::declval<T &>()._script_overrides())> > : std::true_type {};

// Runs in every override class's constructor once X is built. A static
// memory pool installs itself as the engine's pool when it is made; one made
// by a script must not take over every allocation of the engine (its Lua
// operations would serve them, and the engine would be left with a dangling
// pool once Lua lets go of it), so it hands the engine its pool back. A type
// that trusts what it stored of its own virtual answers (a node its name)
// is told that a script may answer otherwise.
template <class T>
inline void corvane_override_constructed(T *p_object) {
	if constexpr (corvane_takes_script_overrides<T>::value) {
		p_object->_script_overrides();
	}
	if constexpr (std::is_base_of<MemoryPoolStatic, T>::value) {
		if (MemoryPoolStatic::singleton == p_object && corvane_pool_before_construction()) {
			MemoryPoolStatic::singleton = corvane_pool_before_construction();
		}
	} else {
		(void)p_object;
	}
}

// The text of a const char* that a Lua override returned. The string stays
// in the registry until the next such result, so the pointer outlives the
// pop of the Lua value. A non-string gives null.
inline const char *corvane_keep_cstr_result(lua_State *L) {
	if (!lua_isstring(L, -1)) {
		return nullptr;
	}
	lua_pushvalue(L, -1);
	lua_setfield(L, LUA_REGISTRYINDEX, "corvane_cstr_result");
	return lua_tostring(L, -1);
}

namespace GUI {
class Frame;
class Window;
} // namespace GUI

// Whether the object that Lua is collecting has another owner, which destroys
// it: a frame in a container or a window, a window with a parent window.
inline bool corvane_owned_elsewhere(const void *) {
	return false;
}
bool corvane_owned_elsewhere(const GUI::Frame *p_frame);
bool corvane_owned_elsewhere(const GUI::Window *p_window);

// The test of use of a toolkit object waiting to be freed: a frame or
// window stays while another object holds it or one of its descendants,
// which its destruction would destroy under the holder. Other objects have
// none.
inline ToluaInUse corvane_in_use_test(const void *) {
	return nullptr;
}
// After a free done at once: the handlers its teardown queued run now, when
// no destructor and no engine code is below.
void corvane_after_free(lua_State *L);
ToluaInUse corvane_in_use_test(const GUI::Frame *p_frame);
ToluaInUse corvane_in_use_test(const GUI::Window *p_window);

// Handles that still name p_object, of the type p_type's box, are marked
// deleted: the object is about to be freed.
void corvane_forget_handles(lua_State *L, const std::string &p_type, void *p_object);
// Pushes what the box table of p_type's hierarchy (p_type null: the
// registry's) keeps for p_object and tells whether that is a userdata that
// still names p_object; it is then on the top of the stack. Whatever the
// answer, the caller restores the stack's top.
bool corvane_push_boxed(lua_State *L, const char *p_type, const void *p_object);
// The userdata at p_part is a part of the object at p_owner (a member it
// owns): the part's handle is marked deleted when the object is deleted or
// collected.
void corvane_note_part(lua_State *L, int p_owner, int p_part);
// The userdata at p_handle names an object the engine owns (a part of
// another object, or an object another engine object owns): its delete is
// refused, and it is marked deleted when the object ends, whoever ends it
// (corvane_parts.cpp).
void corvane_note_engine_owned(lua_State *L, int p_handle);
// Pushes a handle on p_object, which the script does not own a copy of,
// and names its address: the handle ends when the memory layer frees the
// block the address lies in (corvane_parts.cpp).
void corvane_push_named(lua_State *L, const void *p_object, const char *p_type);
// Names the address of the handle at p_handle, as corvane_push_named does.
void corvane_note_named(lua_State *L, int p_handle);
// Every handle that names an address in [p_begin, p_begin + p_size) ends
// now, as at a free of that memory: an object lent for a call that returns,
// a wrapper's own storage, an object that ends in place.
void corvane_end_extent(const void *p_begin, size_t p_size);
// Whether another thread freed a block a script names, whose handles end on
// the scripts' thread at corvane_end_pending.
bool corvane_named_pending();
void corvane_end_pending();
// How many addresses are named (for tests and benchmarks).
size_t corvane_named_count();
// Whether the userdata at p_index names an object the engine owns.
bool corvane_is_part(lua_State *L, int p_index);
// The object at p_object was freed by an operation of its owner (a list's
// erase of an element): its handles as an engine-owned object, and its
// parts', are marked deleted.
void corvane_end_object(lua_State *L, const void *p_object);
// Raises the Lua error of a delete of an object the script does not own:
// one the engine owns (a part, a toolkit object the engine made, a
// singleton), whatever gave it, unless the handle was made for the script
// (tolua_own_for_script).
void corvane_refuse_unowned_delete(lua_State *L, int p_index);
// The object p_owner goes: its parts' handles are marked deleted.
void corvane_forget_parts(lua_State *L, const void *p_owner);
// The name tolua gives the type of the userdata at p_index ("" when none).
std::string corvane_type_name(lua_State *L, int p_index);
// What the plain object p_holder keeps is released now, while it waits to be
// freed: the objects it held are not freed before it is.
void corvane_release_waiting_holder(lua_State *L, const void *p_holder);

// The step at the delete: what a plain object does that would outlive the
// script's delete (or Lua's collection of it) happens at once, though the
// object is freed later; the deferred free only returns its memory. One
// overload per kind of object that has such an effect, chosen by the
// object's most derived listed base; each is safe from inside the object's
// own operations and signals (it frees nothing and leaves the object usable
// by the engine code that continues):
// - a signal handler's Lua functions are not called again (its signal may be
//   emitting now);
// - a file is flushed and closed: a script that opens the same path next
//   finds what was written, and nothing overwrites it later;
// - a frame leaves its tree (GUI::Frame::leave_tree): not drawn, no input,
//   no signal calls into it; a window is hidden and its frames leave;
// - a timer stops;
// - an SQL client's cursor, transaction (rolled back) and connection close:
//   another client may write the same file on the script's next line.
inline void corvane_going(const void *) {
}
inline void corvane_going(LuaSignalHandler *p_handler) {
	p_handler->clear_connections();
}
class FileAccess;
class SQL_Client;
namespace GUI {
class SignalTimer;
} // namespace GUI
void corvane_going(FileAccess *p_file);
void corvane_going(SQL_Client *p_client);
void corvane_going(GUI::Frame *p_frame);
void corvane_going(GUI::Window *p_window);
void corvane_going(GUI::SignalTimer *p_timer);

// Frees a plain object at the next safe point (at once in a state without a
// queue). p_type is the name of the handle's type, whose later handles of
// the object are marked deleted before it goes.
//
// p_wait: the test of use in place of the object's own, when it waits for
// the objects that hold it (see corvane_collect).
template <class T, int F = 0>
inline void corvane_free_plain_later(lua_State *L, T *p_object, const std::string &p_type, ToluaInUse p_wait = nullptr) {
	if constexpr (std::is_polymorphic<T>::value) {
		// A script-derived object's finalizers run now, at the delete or
		// collection, while its Lua part is still there; the Lua class no
		// longer answers its operations, so the step at the delete below
		// runs the engine's own code only.
		ToluaBase *base = dynamic_cast<ToluaBase *>(p_object);
		if (base && base->lua_state) {
			base->detach_instance();
		}
	}
	corvane_going(p_object);
	ToluaFree free = [p_object, p_type](lua_State *S) {
		if (S) {
			corvane_forget_handles(S, p_type, (void *)p_object);
		}
		memdelete(p_object);
	};
	if (!tolua_defer_free(L, (void *)p_object, free, p_wait ? p_wait : corvane_in_use_test(p_object))) {
		free(L);
		corvane_after_free(L);
	}
}

// Whether the userdata at p_index is no longer the one that names its object:
// another userdata names its address now (the object it named was destroyed
// and another lives there, or the same object was pushed again while this
// one waited for its finalizer).
bool corvane_userdata_superseded(lua_State *L, int p_index);

// Makes the collection event of every class registered after it leave a
// superseded userdata's address owned as it was (tolua_open first).
void corvane_guard_collect_event(lua_State *L);

// Flags of a class's collector: its objects may keep others, or be kept.
enum {
	CORVANE_HOLDER = 1,
	CORVANE_KEPT = 2,
};

// The collector of a class. Lua holds an engine object only through its
// keep-alive box, so collecting the object's userdata lets go of that box and
// nothing more: the object lives on while other references hold it. A plain
// object that Lua owns is destroyed, unless another owner holds it; what it
// kept is released then.
template <class T, int F = 0>
inline int corvane_collect(lua_State *L) {
	if constexpr (std::is_base_of<IObj, T>::value) {
		void *object = *(void **)lua_touserdata(L, 1);
		// What the script reached inside the object goes with its handle:
		// the object may go with Lua's reference.
		corvane_forget_parts(L, object);
		int result = tolua_iobj_collect(L);
		if constexpr ((F & CORVANE_HOLDER) != 0) {
			corvane_holder_may_be_gone(L, object);
		}
		return result;
	} else {
		T *self = (T *)tolua_tousertype(L, 1, 0);
		ToluaInUse wait;
		if constexpr ((F & CORVANE_KEPT) != 0) {
			// A kept object is reached through what keeps it, so it is
			// finalized while held only with what keeps it: at the state's
			// close, or in a cycle through the peers of plain objects Lua
			// owns, in whatever order Lua finalizes. When all that keep it
			// are such objects, they go too, and it is freed after them.
			// Otherwise the object that keeps it (or the engine, for a
			// registry's) may still use it, so it is left to the end of the
			// process, its Lua part detached from the closing state.
			bool held = self && corvane_is_held(L, 1);
			wait = held ? corvane_wait_for_holders(L, 1) : nullptr;
			if (held && !wait) {
				*(void **)lua_touserdata(L, 1) = nullptr;
				if constexpr (std::is_polymorphic<T>::value) {
					ToluaBase *base = dynamic_cast<ToluaBase *>(self);
					if (base) {
						base->detach_instance();
					}
				}
				return 0;
			}
		}
		if (self && !corvane_userdata_superseded(L, 1)) {
			std::string type = corvane_type_name(L, 1);
			// Whatever still reaches the userdata (finalizers that run in any
			// order when the state closes) finds nothing instead of freed memory.
			*(void **)lua_touserdata(L, 1) = nullptr;
			if (!corvane_owned_elsewhere(self)) {
				corvane_forget_parts(L, self);
				// The collector may run inside one of the object's operations:
				// it goes at the next safe point. What it held is let go after
				// that is known: if it waits, what it held waits with it.
				corvane_free_plain_later(L, self, type, wait);
				if constexpr ((F & CORVANE_HOLDER) != 0) {
					corvane_release_waiting_holder(L, self);
				}
			}
		}
		return 0;
	}
}

// After a script's delete, the userdata at p_index names no object any more:
// its pointer is cleared, no later push of the same address gives it back,
// and any use of it raises an error that says the object was deleted, while
// collecting it frees nothing (see corvane_deleted.cpp).
void corvane_mark_deleted(lua_State *L, int p_index);

// A script's delete of an engine object whose userdata is at p_index: Lua
// lets go of its reference (tolua_iobj_delete) and the handle is marked
// deleted. An object that others still hold lives on as theirs alone: the
// script instance attached to it (the handle itself, or a table over it) is
// detached, its finalizers run, and its operations are the engine's again.
void corvane_delete_iobj(lua_State *L, int p_index, IObj *p_object);

// Deletes a plain object that Lua may also own, whose userdata is at
// p_index.
template <class T>
inline void corvane_delete_plain(lua_State *L, int p_index, T *p_object) {
	std::string type = corvane_type_name(L, p_index);
	corvane_forget_parts(L, p_object);
	corvane_release_ownership(L, (void *)p_object);
	// A delete from a handler of the object's own signal, or from an
	// override its native code called, returns to code that still uses it:
	// it goes at the next safe point, and what it held waits with it.
	corvane_free_plain_later(L, p_object, type);
	corvane_release_waiting_holder(L, p_object);
	corvane_mark_deleted(L, p_index);
}

// A keep-alive box stays in the registry table "tolua_irefbox" under its
// object's userdata, so its memory must outlive that entry: deleting a box
// lets go of Lua's reference to the object, as deleting the object does,
// and leaves the box (now empty) to its collector; the box's userdata stays
// usable (an empty reference).
inline void corvane_delete_plain(lua_State *L, int p_index, IRef<IObj> *p_box) {
	(void)p_index;
	if (p_box->is_null()) {
		return;
	}
	lua_pushstring(L, "tolua_irefbox");
	lua_rawget(L, LUA_REGISTRYINDEX);
	if (lua_istable(L, -1)) {
		int table = lua_gettop(L);
		lua_pushnil(L);
		while (lua_next(L, table)) {
			if (lua_rawequal(L, -1, 1)) {
				lua_pop(L, 1);
				tolua_iobj_delete(L, lua_gettop(L), p_box->ptr());
				lua_settop(L, table - 1);
				return;
			}
			lua_pop(L, 1);
		}
	}
	lua_settop(L, lua_gettop(L) - 1);
	p_box->clear();
}

// Method wrappers are registered as closures whose first upvalue is their
// class's metatable (corvane_method). A full userdata with exactly that
// metatable is of the class, and passes as "const" of it too, which
// tolua_isusertype learns only by looking up and comparing type names; any
// other value goes on to tolua's own check, so what passes and the error
// reported for what does not stay the same. Handles that another thread's
// free ended are marked first, so a method call never reaches that memory.
inline bool corvane_is_own_class(lua_State *L, int p_index) {
	if (corvane_named_pending()) {
		corvane_end_pending();
	}
	if (lua_type(L, p_index) != LUA_TUSERDATA || !lua_getmetatable(L, p_index)) {
		return false;
	}
	bool same = lua_rawequal(L, -1, lua_upvalueindex(1)) != 0;
	lua_pop(L, 1);
	return same;
}

// Registers a method wrapper in the class whose table (its metatable) is on
// top of the stack, inside the class's tolua_beginmodule, with that
// metatable as its upvalue for corvane_is_own_class.
inline void corvane_method(lua_State *L, const char *p_name, lua_CFunction p_function) {
	lua_pushstring(L, p_name);
	lua_pushvalue(L, -2);
	lua_pushcclosure(L, p_function, 1);
	lua_rawset(L, -3);
}

// Whether a string key could be a number to lua_isnumber: one that starts
// with a letter (other than those of "inf" and "nan") or '_' never is.
inline bool corvane_key_may_be_number(lua_State *L, const char *p_key) {
	char c = p_key[0];
	bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
	if (word && c != 'i' && c != 'I' && c != 'n' && c != 'N') {
		return false;
	}
	return lua_isnumber(L, 2) != 0;
}

// __index of the generated classes' metatables, in front of tolua's own
// (upvalue 1). For a userdata without a peer table and a key that is no
// number, tolua looks in the object's class table first, then in its
// variables' getters (.get); a hit there is answered here the same way
// without the rest of tolua's walk. Everything else (peers, numeric keys,
// arrays, base classes, the class tables themselves) is tolua's lookup,
// untouched, but for the view of an array, which holds its object.
inline int corvane_class_index(lua_State *L) {
	if (lua_type(L, 1) == LUA_TUSERDATA && lua_type(L, 2) == LUA_TSTRING &&
			!corvane_key_may_be_number(L, lua_tostring(L, 2))) {
		lua_getfenv(L, 1);
		bool no_peer = lua_rawequal(L, -1, TOLUA_NOPEER) != 0;
		lua_pop(L, 1);
		if (no_peer && lua_getmetatable(L, 1)) {
			lua_pushvalue(L, 2);
			lua_rawget(L, 3);
			if (!lua_isnil(L, -1)) {
				return 1;
			}
			lua_pop(L, 1);
			lua_pushstring(L, ".get");
			lua_rawget(L, 3);
			if (lua_istable(L, -1)) {
				lua_pushvalue(L, 2);
				lua_rawget(L, -2);
				if (lua_iscfunction(L, -1)) {
					lua_pushvalue(L, 1);
					lua_pushvalue(L, 2);
					lua_call(L, 2, 1);
					return 1;
				}
			}
			lua_settop(L, 2);
		}
	}
	int results = lua_tocfunction(L, lua_upvalueindex(1))(L);
	if (results == 1 && lua_istable(L, -1) && lua_type(L, 1) == LUA_TUSERDATA) {
		// The view tolua makes of an array member holds the object's raw
		// address: it holds the object's handle too, so that a copy Lua
		// owns is not collected (and freed) while the view is still read.
		lua_pushstring(L, ".self");
		lua_rawget(L, -2);
		bool view = lua_islightuserdata(L, -1);
		lua_pop(L, 1);
		if (view) {
			lua_pushstring(L, ".owner");
			lua_pushvalue(L, 1);
			lua_rawset(L, -3);
		}
	}
	return results;
}

// Puts corvane_class_index in front of tolua's __index in the metatable of
// the class whose table is on top of the stack.
inline void corvane_fast_index(lua_State *L) {
	lua_pushstring(L, "__index");
	lua_rawget(L, -2);
	if (!lua_iscfunction(L, -1) || lua_tocfunction(L, -1) == corvane_class_index) {
		lua_pop(L, 1);
		return;
	}
	lua_pushcclosure(L, corvane_class_index, 1);
	lua_pushstring(L, "__index");
	lua_insert(L, -2);
	lua_rawset(L, -3);
}

#endif
