#include "lua/bindings/corvane.h"
#include "lua/bindings/lua_signal_handler_corvane.h"
#include "scene/nodes/node.h"

// A node event reaches Lua as its number; a node as the engine object, under
// its own registered type when it has one.
LUA_SIGNAL_NUMBER_ARG(Node::EventType)

template <>
struct LuaSignalArg<IRef<Node> > {
	static void push(lua_State *L, const IRef<Node> &p_node) {
		tolua_pushiobj(L, IRef<IObj>(p_node), "Node", false);
	}
};

void corvane_install_scene_signal_rows() {
	typedef LuaSignalHandler__corvane H;
	H::install_row("Signal<Method1<Node::EventType> >", &H::connect_row<Node::EventType>);
	H::install_row("Signal<Method1<IRef<Node> > >", &H::connect_row<IRef<Node> >);
}
