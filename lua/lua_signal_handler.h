#ifndef LUA_LUA_SIGNAL_HANDLER_H
#define LUA_LUA_SIGNAL_HANDLER_H

#include <lua.hpp>

#include "types/signals/signal_target.h"
#include "types/string/ustring.h"

class LuaSlot;

// Engine-side receiver of the connections that Lua makes to engine signals.
// Every connection made through a handler is registered at it, so clearing
// or destroying the handler ends all of them.
class LuaSignalHandler : public SignalTarget {
public:
	// Makes a new handler of the concrete kind; null until the script API
	// registration installs its factory.
	static LuaSignalHandler *(*create)();

	// Connects p_slot to the signal at p_signal, whose registered script
	// type name is p_type. The connection id, or -1.
	virtual int connect_signal_internal(void *p_signal, const String &p_type, LuaSlot &p_slot) = 0;

	// Connects the Lua value at p_index of L to the signal at p_signal (of
	// the script type p_type). The connection id, or -1.
	int connect_signal(lua_State *L, void *p_signal, const String &p_type, int p_index);

	// Ends every connection made through this handler; it stays usable.
	void clear_connections() { SignalTarget::clear_connections(); }

	LuaSignalHandler() {}
	virtual ~LuaSignalHandler() {}
};

#endif
