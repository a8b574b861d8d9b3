#include "lua/bindings/lua_signal_handler_corvane.h"

#include <cstdio>

#include "os/memory.h"

LuaSignalHandler *LuaSignalHandler__corvane::create() {
	return memnew(LuaSignalHandler__corvane);
}

int LuaSignalHandler__corvane::connect_signal_internal(void *p_signal, const String &p_type, LuaSlot &p_slot) {
	(void)p_signal;
	(void)p_slot;
	// The dispatch entries join here as the signal types become available
	// to scripts.
	printf("signal type is %ls\n", p_type.c_str());
	fflush(stdout);
	ERR_PRINT("Signal type not found, returning -1");
	return -1;
}
