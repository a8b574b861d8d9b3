#include "lua/lua_signal_handler.h"

LuaSignalHandler *(*LuaSignalHandler::create)() = nullptr;
