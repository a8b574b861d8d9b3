#ifndef LUA_BINDINGS_LUA_SIGNAL_HANDLER_CORVANE_H
#define LUA_BINDINGS_LUA_SIGNAL_HANDLER_CORVANE_H

#include "lua/lua_signal_handler.h"

// The signal handler of the script API: it connects Lua callables to the
// signal types that the script API registers, looked up by type name.
class LuaSignalHandler__corvane : public LuaSignalHandler {
public:
	// A new handler from the static pool.
	static LuaSignalHandler *create();

	// A type name that no dispatch entry knows prints "signal type is
	// <name>", is reported and connects nothing: -1.
	int connect_signal_internal(void *p_signal, const String &p_type, LuaSlot &p_slot) override;

	~LuaSignalHandler__corvane() override {}
};

#endif
