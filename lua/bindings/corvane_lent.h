#ifndef LUA_BINDINGS_CORVANE_LENT_H
#define LUA_BINDINGS_CORVANE_LENT_H

#include <cstddef>
#include <tuple>
#include <vector>

struct lua_State;

// Objects the engine lends Lua for one call: an override's class arguments
// (the caller's temporaries and references), a signal's borrowed arguments.
// The handle made for such an object ends (is marked deleted) when the call
// returns, so a script that keeps it gets the deleted-object error instead
// of reading a frame that has returned. A handle the script already had for
// the same object (one of its own, passed back through the engine) is not
// the call's to end. The lent object's whole extent ends with it: a member
// read through it (`exposed.pos`), an element of one of its arrays.
class CorvaneLent {
public:
	// Pushes p_object as a handle of p_type (nil for null); the extent that
	// ends with the call is its type's size.
	template <class T>
	void push(lua_State *L, const T *p_object, const char *p_type) {
		push_extent(L, p_object, sizeof(T), p_type);
	}
	void push_extent(lua_State *L, const void *p_object, size_t p_size, const char *p_type);
	// Ends the handles that push made, and every handle named within their
	// objects, in a protected call: the engine code the call returns to is
	// not unwound by an error here.
	void end(lua_State *L);

	// The lending of the signal handler's call whose arguments are being
	// pushed (LuaSignalArg's pushes have no other way to it), or null.
	static thread_local CorvaneLent *current;
	// Makes p_lent the current lending for its scope.
	struct Current {
		CorvaneLent *outer;
		explicit Current(CorvaneLent *p_lent) :
				outer(current) { current = p_lent; }
		~Current() { current = outer; }
	};

	CorvaneLent() = default;
	CorvaneLent(const CorvaneLent &) = delete;
	CorvaneLent &operator=(const CorvaneLent &) = delete;

private:
	// The objects whose handles push made, with their sizes and types.
	std::vector<std::tuple<const void *, size_t, const char *> > entries;
};

#endif
