/*
 * Wraps a Lua value in a temporary slot and passes it to the handler's connect.
 */
#include "lua/lua_signal_handler.h"

#include "lua/lua_slot.h"

LuaSignalHandler *(*LuaSignalHandler::create)() = nullptr;

int LuaSignalHandler::connect_signal(lua_State *L, void *p_signal, const String &p_type, int p_index) {
	LuaSlot slot(L, p_index);
	return connect_signal_internal(p_signal, p_type, slot);
}
