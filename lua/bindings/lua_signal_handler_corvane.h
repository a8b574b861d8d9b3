#ifndef LUA_BINDINGS_LUA_SIGNAL_HANDLER_CORVANE_H
#define LUA_BINDINGS_LUA_SIGNAL_HANDLER_CORVANE_H

#include <tolua++.h>

#include "lua/bindings/corvane_lent.h"
#include "lua/lua_dbcall.h"
#include "lua/lua_deferred.h"
#include "lua/lua_signal_handler.h"
#include "lua/lua_slot.h"
#include "lua/lua_value.h"
#include "os/memory.h"
#include "physics/narrow_pair.h"
#include "types/iapi/iapi.h"
#include "types/list.h"
#include "types/signals/signals.h"


// How one engine argument of a signal reaches Lua. Types that belong to other
// modules (GUI values, scene nodes) get their own specialisation where the
// type is defined, before that module installs its dispatch rows.
template <class T>
struct LuaSignalArg;

#define LUA_SIGNAL_NUMBER_ARG(m_type)                                      \
	template <>                                                            \
	struct LuaSignalArg<m_type> {                                          \
		static void push(lua_State *L, m_type p_value) {                   \
			lua_pushnumber(L, (lua_Number)p_value);                        \
		}                                                                  \
	};

LUA_SIGNAL_NUMBER_ARG(int)
LUA_SIGNAL_NUMBER_ARG(float)
LUA_SIGNAL_NUMBER_ARG(double)
LUA_SIGNAL_NUMBER_ARG(unsigned long)
LUA_SIGNAL_NUMBER_ARG(unsigned int)

template <>
struct LuaSignalArg<bool> {
	static void push(lua_State *L, bool p_value) { lua_pushboolean(L, p_value); }
};

template <>
struct LuaSignalArg<String> {
	static void push(lua_State *L, const String &p_value) {
		CharString text = p_value.utf8();
		lua_pushlstring(L, text.get_data(), (size_t)text.length());
	}
};

template <>
struct LuaSignalArg<const String &> : LuaSignalArg<String> {};

template <>
struct LuaSignalArg<void *> {
	// Not a named push: a void* is opaque to scripts.
	static void push(lua_State *L, void *p_value) { lua_pushlightuserdata(L, p_value); }
};

template <>
struct LuaSignalArg<Variant &> {
	static void push(lua_State *L, const Variant &p_value) { tolua_pushVariant(L, Variant(p_value)); }
};

template <>
struct LuaSignalArg<const Variant &> : LuaSignalArg<Variant &> {};

// An engine object that Lua sees for the call only: its handle ends when the
// handler returns (CorvaneLent).
template <class T>
inline void lua_signal_push_borrowed(lua_State *L, const T *p_value, const char *p_type) {
	if (CorvaneLent::current) {
		CorvaneLent::current->push(L, p_value, p_type);
	} else {
		corvane_push_named(L, p_value, p_type);
	}
}

#define LUA_SIGNAL_BORROWED_ARG(m_type, m_name)                             \
	template <>                                                             \
	struct LuaSignalArg<m_type> {                                           \
		static void push(lua_State *L, m_type p_value) {                    \
			lua_signal_push_borrowed(L, &p_value, m_name);                  \
		}                                                                   \
	};
#define LUA_SIGNAL_POINTER_ARG(m_type, m_name)                              \
	template <>                                                             \
	struct LuaSignalArg<m_type *> {                                         \
		static void push(lua_State *L, m_type *p_value) {                   \
			lua_signal_push_borrowed(L, p_value, m_name);                   \
		}                                                                   \
	};

LUA_SIGNAL_POINTER_ARG(List<IAPI::MethodInfo>, "List<IAPI::MethodInfo>")
LUA_SIGNAL_POINTER_ARG(List<IAPI::PropertyInfo>, "List<IAPI::PropertyInfo>")
LUA_SIGNAL_POINTER_ARG(NarrowPair, "NarrowPair")
LUA_SIGNAL_BORROWED_ARG(IAPI::PropertyHint &, "IAPI::PropertyHint")
LUA_SIGNAL_BORROWED_ARG(const List<Variant> &, "const List<Variant>")

// Queues the call of p_slot's Lua value (a handler of a signal without
// arguments) for the next safe point when a toolkit destructor runs now, as
// a frame's deleted_signal is emitted from one; false when none runs (the
// caller calls it at once).
bool corvane_call_after_teardown(const LuaSlot &p_slot);

// The method types of a signal with the arguments A, and of its slot method
// (one more argument, the LuaSlot).
template <class... A>
struct LuaSignalMethods;
template <>
struct LuaSignalMethods<> {
	typedef Method signal_method;
	typedef Method1<LuaSlot> slot_method;
};
template <class A1>
struct LuaSignalMethods<A1> {
	typedef Method1<A1> signal_method;
	typedef Method2<A1, LuaSlot> slot_method;
};
template <class A1, class A2>
struct LuaSignalMethods<A1, A2> {
	typedef Method2<A1, A2> signal_method;
	typedef Method3<A1, A2, LuaSlot> slot_method;
};
template <class A1, class A2, class A3>
struct LuaSignalMethods<A1, A2, A3> {
	typedef Method3<A1, A2, A3> signal_method;
	typedef Method4<A1, A2, A3, LuaSlot> slot_method;
};
template <class A1, class A2, class A3, class A4, class A5>
struct LuaSignalMethods<A1, A2, A3, A4, A5> {
	typedef Method5<A1, A2, A3, A4, A5> signal_method;
	typedef Method6<A1, A2, A3, A4, A5, LuaSlot> slot_method;
};

// The signal handler of the script API: it connects Lua callables to the
// signal types that the script API registers, looked up by type name.
class LuaSignalHandler__corvane : public LuaSignalHandler {
public:
	// Connects p_slot to the signal at p_signal; the connection id or -1.
	typedef int (*Connector)(LuaSignalHandler__corvane *p_handler, void *p_signal, LuaSlot &p_slot);

	// Calls the Lua value of p_slot with the signal's arguments under
	// "print_traceback", protected from the lookup of the function to the
	// end (an error is printed and the emission goes on); the stack is
	// restored whatever happens. The arguments the emitter lends (a list to
	// fill, a hint) end with the call.
	template <class... A>
	void slot(A... p_args, LuaSlot p_slot) {
		lua_State *L = p_slot.get_state();
		if (!L) {
			return;
		}
		if constexpr (sizeof...(A) == 0) {
			if (corvane_call_after_teardown(p_slot)) {
				return;
			}
		}
		CorvaneLent lent;
		// The code that emitted the signal goes on after the handler: what
		// the handler deletes waits for a safe point.
		ToluaEngineCall call(this, L);
		call.run(
				[&](lua_State *S) {
					if (!lua_checkstack(S, (int)sizeof...(A) + 3)) {
						return false;
					}
					p_slot.push_call();
					{
						CorvaneLent::Current lending(&lent);
						(LuaSignalArg<A>::push(S, p_args), ...);
					}
					lua_call(S, (int)sizeof...(A), 0);
					return true;
				},
				TOLUA_ERROR_PRINT);
		lent.end(L);
	}

	// The connector of the signal type with the arguments A.
	template <class... A>
	static int connect_row(LuaSignalHandler__corvane *p_handler, void *p_signal, LuaSlot &p_slot) {
		typedef LuaSignalMethods<A...> M;
		typename M::slot_method call(p_handler, &LuaSignalHandler__corvane::template slot<A...>);
		typename M::signal_method bound(call, p_slot);
		return static_cast<Signal<typename M::signal_method> *>(p_signal)->connect(bound);
	}

	// A new handler from the static pool.
	static LuaSignalHandler *create();

	// The dispatch row of a registered signal type name (aliases included),
	// or -1.
	static int find_row(const String &p_type);
	static int find_row(const char *p_type);
	// Gives the row named p_type its connector. Rows whose types live in
	// modules built later are installed by those modules. False when no row
	// has that name.
	static bool install_row(const char *p_type, Connector p_connector);

	int connect_signal_internal(void *p_signal, const String &p_type, LuaSlot &p_slot) override;

	// Prints "signal type is <name>" and reports the unknown type.
	static void report_unknown_type(const String &p_type);

	~LuaSignalHandler__corvane() override {}
};

#endif
