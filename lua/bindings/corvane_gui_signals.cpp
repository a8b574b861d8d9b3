#include <type_traits>

#include "gui/base/gui_types.h"
#include "gui/widgets/button_group.h"
#include "gui/widgets/menu_button.h"
#include "lua/bindings/corvane.h"
#include "lua/bindings/lua_signal_handler_corvane.h"

// The GUI's signal argument types as Lua receives them: sizes and rectangles
// as copies that Lua owns (they stay valid after the emission), menu buttons
// and button lists as the engine's own objects, which Lua does not own.

template <>
struct LuaSignalArg<GUI::Rect> {
	static void push(lua_State *L, const GUI::Rect &p_value) { tolua_push_owned(L, p_value, "GUI::Rect"); }
};

// GUI::Size is GUI::Point.
template <>
struct LuaSignalArg<GUI::Point> {
	static void push(lua_State *L, const GUI::Point &p_value) { tolua_push_owned(L, p_value, "GUI::Point"); }
};

// tolua pushes nothing for a type it does not know, which would shift the
// arguments that follow: such an object reaches Lua as nil.
template <class T>
inline void lua_signal_push_gui_object(lua_State *L, T *p_value, const char *p_type) {
	luaL_getmetatable(L, p_type);
	bool known = lua_istable(L, -1);
	lua_pop(L, 1);
	if (known && std::is_base_of<GUI::Frame, T>::value) {
		// A frame's handles end with the frame itself (the toolkit's hooks):
		// a script may keep the button a signal gave it.
		corvane_push_named(L, p_value, p_type);
	} else if (known) {
		lua_signal_push_borrowed(L, p_value, p_type);
	} else {
		lua_pushnil(L);
	}
}

template <>
struct LuaSignalArg<GUI::MenuButton *> {
	static void push(lua_State *L, GUI::MenuButton *p_value) { lua_signal_push_gui_object(L, p_value, "GUI::MenuButton"); }
};

template <>
struct LuaSignalArg<GUI::ButtonGroup::ButtonList *> {
	static void push(lua_State *L, GUI::ButtonGroup::ButtonList *p_value) {
		lua_signal_push_gui_object(L, p_value, "GUI::ButtonGroup::ButtonList");
	}
};

void corvane_install_gui_signal_rows() {
	typedef LuaSignalHandler__corvane H;
	H::install_row("Signal<Method2<int,GUI::Rect> >", &H::connect_row<int, GUI::Rect>);
	H::install_row("Signal<Method1<GUI::MenuButton*> >", &H::connect_row<GUI::MenuButton *>);
	H::install_row("Signal<Method2<GUI::MenuButton*,bool> >", &H::connect_row<GUI::MenuButton *, bool>);
	H::install_row("Signal<Method1<GUI::Size> >", &H::connect_row<GUI::Size>);
	H::install_row("Signal<Method1<GUI::ButtonGroup::ButtonList*> >", &H::connect_row<GUI::ButtonGroup::ButtonList *>);
}
