#include "lua/bindings/corvane.h"
#include "lua/bindings/corvane_helpers.h"
#include "lua/lua_deferred.h"
#include "lua/lua_value.h"
#include "gui/base/file_system.h"
#include "gui/base/painter.h"

#include <vector>

// The GUI toolkit's functions that its declaration lists cannot say; each
// says why.

namespace {

// Hand-written: the declaration language has no functions of a module.
// GUI.__print_error(file, line, message): a module function that reports in
// the GUI toolkit's own format.
int tolua_corvane_GUI___print_error00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isstring(tolua_S, 1, 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isstring(tolua_S, 3, 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 4, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function '__print_error'.", &tolua_err);
		return 0;
	}
	GUI::__print_error(tolua_tostring(tolua_S, 1, nullptr), (int)tolua_tonumber(tolua_S, 2, 0), tolua_tostring(tolua_S, 3, nullptr));
	return 0;
}

// Hand-written: instance_func is a replaceable factory pointer; Lua owns what it made.
// GUI.FileSystem:instance_func(): a new file system from the installed
// factory, owned by Lua; nil while no factory is installed.
int tolua_corvane_GUI_FileSystem_instance_func00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "GUI::FileSystem", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'instance_func'.", &tolua_err);
		return 0;
	}
	GUI::FileSystem *fs = GUI::FileSystem::instance_func ? GUI::FileSystem::instance_func() : nullptr;
	tolua_pushusertype(tolua_S, (void *)fs, "GUI::FileSystem");
	if (fs) {
		tolua_hand_over(tolua_S, lua_gettop(tolua_S), fs);
	}
	return 1;
}

// Hand-written: a test of the factory pointer, not a call.
// GUI.FileSystem:has_instance_func(): whether a factory is installed.
int tolua_corvane_GUI_FileSystem_has_instance_func00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertable(tolua_S, 1, "GUI::FileSystem", 0, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 2, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'has_instance_func'.", &tolua_err);
		return 0;
	}
	tolua_pushboolean(tolua_S, GUI::FileSystem::instance_func != nullptr);
	return 1;
}

// Hand-written: a table of strings, which no buffer kind holds.
// GUI.Painter:load_xpm(lines[, count]): a bitmap from an XPM picture given
// as a table of strings (its first count lines, all by default); -1 when the
// painter refuses it. A count beyond the table reads only the table's lines.
int tolua_corvane_GUI_Painter_load_xpm00(lua_State *tolua_S) {
	tolua_Error tolua_err;
	if (!tolua_isusertype(tolua_S, 1, "GUI::Painter", 0, &tolua_err) ||
			!tolua_istable(tolua_S, 2, 0, &tolua_err) ||
			!tolua_isnumber(tolua_S, 3, 1, &tolua_err) ||
			!tolua_isnoobj(tolua_S, 4, &tolua_err)) {
		tolua_error(tolua_S, "#ferror in function 'load_xpm'.", &tolua_err);
		return 0;
	}
	GUI::Painter *self = static_cast<GUI::Painter *>(tolua_tousertype(tolua_S, 1, nullptr));
	if (!self) {
		tolua_error(tolua_S, "invalid 'self' in function 'load_xpm'", nullptr);
	}
	int available = (int)lua_objlen(tolua_S, 2);
	int count = lua_isnoneornil(tolua_S, 3) ? available : (int)tolua_tonumber(tolua_S, 3, 0);
	if (count > available) {
		count = available;
	}
	if (count < 0) {
		count = 0;
	}
	// The strings stay on the stack (in the table) while the painter reads them.
	std::vector<const char *> lines;
	for (int i = 1; i <= count; i++) {
		lua_rawgeti(tolua_S, 2, i);
		if (lua_type(tolua_S, -1) != LUA_TSTRING) {
			lua_pop(tolua_S, 1);
			tolua_err.index = 2;
			tolua_err.array = 0;
			tolua_err.type = "table of strings";
			tolua_error(tolua_S, "#ferror in function 'load_xpm'.", &tolua_err);
			return 0;
		}
		lines.push_back(lua_tostring(tolua_S, -1));
		lua_pop(tolua_S, 1);
	}
	// The engine code may call a script's overrides: their errors come back
	// here once it has returned.
	ToluaBoundCall tolua_bound(tolua_S);
	int bitmap = self->load_xpm(lines.empty() ? nullptr : lines.data(), count);
	tolua_pushnumber(tolua_S, (lua_Number)bitmap);
	tolua_bound.raise_kept();
	return 1;
}

// Hand-written over the declared one: Thread.create(callback[, settings])
// is refused. The only callbacks a script holds are those the toolkit lends
// an override for one call (a timer service's create_timer gets a window's):
// a thread would run toolkit code off the toolkit's thread, with nothing to
// stop it once the callback's owner is gone.
int tolua_corvane_Thread_create_refused(lua_State *tolua_S) {
	return luaL_error(tolua_S, "error in function 'create': a callback lent to a script cannot start a thread");
}

} // namespace

void corvane_register_gui_functions(lua_State *L) {
	tolua_beginmodule(L, "Thread");
	tolua_function(L, "create", tolua_corvane_Thread_create_refused);
	tolua_endmodule(L);
	tolua_module(L, "GUI", 0);
	tolua_beginmodule(L, "GUI");
	tolua_function(L, "__print_error", tolua_corvane_GUI___print_error00);
	tolua_beginmodule(L, "FileSystem");
	tolua_function(L, "instance_func", tolua_corvane_GUI_FileSystem_instance_func00);
	tolua_function(L, "has_instance_func", tolua_corvane_GUI_FileSystem_has_instance_func00);
	tolua_endmodule(L);
	tolua_beginmodule(L, "Painter");
	tolua_function(L, "load_xpm", tolua_corvane_GUI_Painter_load_xpm00);
	tolua_endmodule(L);
	tolua_endmodule(L);
}
