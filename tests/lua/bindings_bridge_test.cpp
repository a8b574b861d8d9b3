/*
 * Drives the Lua signal bridge from both ends: C++ signals are emitted with known arguments, and
 * Lua callables connected through a LuaSignalHandler record what reaches them. BridgeTest supplies
 * the handler h, the table got and the function record; a test publishes a signal as a global,
 * connects to it under its script type name, emits, then reads got back as text. The later tests
 * cover how connections end, how LuaSlot shares a registry reference and how lua_dbcall leaves the
 * stack. Signals mostly live on the C++ stack of the test, so a connection must not assume that
 * Lua owns them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bindings_test_support.h"
#include "lua/bindings/lua_signal_handler_corvane.h"
#include "lua/lua_dbcall.h"
#include "lua/lua_slot.h"
#include "support/error_capture.h"

#include "gui/base/gui_types.h"
#include "gui/widgets/menu_button.h"

// The node stand-ins reach Lua as the real types will.
template <>
struct LuaSignalArg<IRef<TestNode> > {
	// The userdata is pushed under the name "Node", yet Lua sees the type of the object itself:
	// PointerRowsReachTheEmittersObjects expects "TestNode" for such an argument.
	static void push(lua_State *L, const IRef<TestNode> &p_node) { tolua_pushiobj(L, IRef<IObj>(p_node), "Node", false); }
};
// Makes the enum arrive as a plain Lua number, so EVENT_B is recorded as "1".
LUA_SIGNAL_NUMBER_ARG(TestNode::EventType)

namespace {

struct Handler : ::testing::Test {};

// Pushes a signal as the userdata of its script type and names it.
template <class S>
void set_signal(lua_State *L, S *p_signal, const char *p_type, const char *p_global) {
	// The type name has to be the script's spelling, with "Node" for TestNode and a space between
	// closing brackets, because connect_signal is given the same text and compares by it.
	tolua_pushusertype(L, p_signal, p_type);
	lua_setglobal(L, p_global);
}

// Adds to the Lua state two connection rows for the test's node type, plus the recording helpers
// that the tests share.
class BridgeTest : public BindingsTest {
protected:
	void SetUp() override {
		BindingsTest::SetUp();
		// A row is looked up by the script's type name, while the template argument is the C++
		// type that the signal really carries. Here the two differ: "Node" in the name, TestNode
		// in the code.
		LuaSignalHandler__corvane::install_row("Signal<Method1<IRef<Node> > >", &LuaSignalHandler__corvane::connect_row<IRef<TestNode> >);
		LuaSignalHandler__corvane::install_row("Signal<Method1<Node::EventType> >", &LuaSignalHandler__corvane::connect_row<TestNode::EventType>);
		// record turns one call into one string, userdata by its type name and other values by
		// tostring, so (2, a GUI::Rect) becomes "2,GUI::Rect". select('#', ...) counts nil
		// arguments too, and a call without arguments still adds an empty string, which keeps #got
		// equal to the number of calls.
		run("h = LuaSignalHandler:create() got = {} function record(...) local t = {} for i = 1, select('#', ...) do"
			" local v = select(i, ...) t[#t + 1] = type(v) == 'userdata' and tolua.type(v) or tostring(v) end"
			" got[#got + 1] = table.concat(t, ',') end");
	}
	void TearDown() override {
		for (const char *row : { "Signal<Method1<IRef<Node> > >", "Signal<Method1<Node::EventType> >" }) {
			LuaSignalHandler__corvane::install_row(row, nullptr);
		}
		BindingsTest::TearDown();
	}
	// p_callable is pasted into the Lua source, so it may be a global's name or a whole function
	// expression. The result is the connection's id, or -1 when the type is refused; text that is
	// no number would make stoi throw.
	int connect(const char *p_signal, const char *p_type, const char *p_callable = "record") {
		return std::stoi(eval(std::string("h:connect_signal(") + p_signal + ", '" + p_type + "', " + p_callable + ")"));
	}
};

// Runs one emission through each listed signal type and compares the recorded text, then checks
// that values kept by a callable outlive the emission.
TEST_F(BridgeTest, RowsPassTheirArgumentsConverted) {
	Signal<Method2<String, int> > s1;
	Signal<Method2<int, void *> > s2;
	Signal<Method1<float> > s4;
	Signal<Method3<int, bool, void *> > s7;
	Signal<Method1<double> > s8;
	Signal<Method1<bool> > s9;
	Signal<Method1<String> > s12;
	Signal<Method2<int, String> > s15;
	Signal<Method1<const String &> > s16;
	Signal<Method2<int, bool> > s18;
	Signal<Method> s20;
	Signal<Method1<GUI::Size> > s22;
	Signal<Method2<int, GUI::Rect> > s6;
	Signal<Method1<GUI::MenuButton *> > s10;
	Signal<Method2<GUI::MenuButton *, bool> > s13;
	Signal<Method1<int> > s25;
	Signal<Method5<unsigned long, unsigned long, bool, bool, int> > s27;
	Signal<Method3<String, String, String> > s29;
	Signal<Method2<Uint32, float> > s30;
	Signal<Method1<TestNode::EventType> > s11;
	// The signals are unrelated template instances, so the table holds them as void * and keeps
	// the typed call in a lambda.
	struct Row {
		void *signal;
		const char *type;
		std::function<void()> emit;
		const char *seen;
	};
	int tag = 0;
	GUI::MenuButton menu_button("m");
	// This program may lack the widget bindings; the row needs the type only.
	tolua_usertype(L, "GUI::MenuButton");
	// Several values are picked for their edges. 4294967295 must not turn into -1, the three UTF-8
	// bytes of one character must come through unchanged, a null void * must still arrive as
	// userdata and not nil, and the signal without arguments must give an empty string.
	const Row rows[] = {
		{ &s1, "Signal<Method2<String,int> >", [&] { s1.call(String::utf8("\xe2\x82\xac"), 3); }, "\xe2\x82\xac,3" },
		{ &s2, "Signal<Method2<int,_userdata> >", [&] { s2.call(1, &tag); }, "1,userdata" },
		{ &s4, "Signal<Method1<float> >", [&] { s4.call(0.5f); }, "0.5" },
		{ &s7, "Signal<Method3<int,bool,_userdata> >", [&] { s7.call(2, true, nullptr); }, "2,true,userdata" },
		{ &s8, "Signal<Method1<double> >", [&] { s8.call(1.25); }, "1.25" },
		{ &s9, "Signal<Method1<bool> >", [&] { s9.call(false); }, "false" },
		{ &s11, "Signal<Method1<Node::EventType> >", [&] { s11.call(TestNode::EVENT_B); }, "1" },
		{ &s12, "Signal<Method1<String> >", [&] { s12.call("a"); }, "a" },
		{ &s15, "Signal<Method2<int,String> >", [&] { s15.call(4, "b"); }, "4,b" },
		{ &s16, "Signal<Method1<const String&> >", [&] { s16.call("c"); }, "c" },
		{ &s18, "Signal<Method2<int,bool> >", [&] { s18.call(5, true); }, "5,true" },
		{ &s20, "Signal<Method>", [&] { s20.call(); }, "" },
		{ &s22, "Signal<Method1<GUI::Size> >", [&] { s22.call(GUI::Size(3, 4)); }, "GUI::Point" },
		{ &s6, "Signal<Method2<int,GUI::Rect> >", [&] { s6.call(2, GUI::Rect(GUI::Point(1, 2), GUI::Point(3, 4))); }, "2,GUI::Rect" },
		{ &s10, "Signal<Method1<GUI::MenuButton*> >", [&] { s10.call(&menu_button); }, "GUI::MenuButton" },
		{ &s13, "Signal<Method2<GUI::MenuButton*,bool> >", [&] { s13.call(&menu_button, true); }, "GUI::MenuButton,true" },
		{ &s25, "Signal<Method1<int> >", [&] { s25.call(-6); }, "-6" },
		{ &s27, "Signal<Method5<unsigned long,unsigned long,bool,bool,int> >", [&] { s27.call(4294967295ul, 7, true, false, 8); }, "4294967295,7,true,false,8" },
		{ &s29, "Signal<Method3<String,String,String> >", [&] { s29.call("x", "y", "z"); }, "x,y,z" },
		{ &s30, "Signal<Method2<Uint32,float> >", [&] { s30.call(4294967295u, 1.5f); }, "4294967295,1.5" },
	};
	for (const Row &r : rows) {
		run("got = {}");
		// Casting from void * adjusts no address, so this relies on SignalBase lying at the very
		// start of each signal object.
		set_signal(L, (SignalBase *)r.signal, r.type, "sig");
		int id = connect("sig", r.type);
		EXPECT_GE(id, 0) << r.type;
		r.emit();
		// The "1:" in front proves that the callable ran exactly once, which the text alone could
		// not show for the row whose expected text is empty.
		EXPECT_EQ(eval("#got .. ':' .. (got[1] or '')"), std::string("1:") + r.seen) << r.type;
	}
	// The owned copies stay valid after the emission.
	run("keep = nil function keep_size(s) keep = s end");
	// The record connection made in the loop is still there; keep_size is added beside it and
	// stores the size itself.
	set_signal(L, &s22, "Signal<Method1<GUI::Size> >", "sig");
	connect("sig", "Signal<Method1<GUI::Size> >", "keep_size");
	s22.call(GUI::Size(8, 9));
	// Collecting before the read would expose a userdata that still pointed at the emitter's
	// temporary. "89" is x = 8 joined to y = 9.
	gc();
	EXPECT_EQ(eval("keep.x .. keep.y"), "89");
	run("keep = nil function keep_rect(column, r) keep = r end");
	set_signal(L, &s6, "Signal<Method2<int,GUI::Rect> >", "sig");
	connect("sig", "Signal<Method2<int,GUI::Rect> >", "keep_rect");
	s6.call(1, GUI::Rect(GUI::Point(5, 6), GUI::Point(7, 8)));
	gc();
	// Position y = 6 joined to width x = 7 gives "67".
	EXPECT_EQ(eval("keep.pos.y .. keep.size.x"), "67");
	// Pointer rows hand over the emitter's own object, which Lua does not own:
	// collecting the userdata leaves the button (on the stack here) alone.
	run("seen = nil function keep_button(b) seen = b end");
	set_signal(L, &s10, "Signal<Method1<GUI::MenuButton*> >", "sig");
	connect("sig", "Signal<Method1<GUI::MenuButton*> >", "keep_button");
	s10.call(&menu_button);
	EXPECT_EQ(eval("tolua.type(seen)"), "GUI::MenuButton");
	run("seen = nil");
	gc();
	EXPECT_TRUE(menu_button.get_text() == String("m"));
}

// Covers arguments passed by pointer or reference: what Lua does to the object is seen by the
// emitter, but what the callable returns is not.
TEST_F(BridgeTest, PointerRowsReachTheEmittersObjects) {
	Signal<Method1<List<IAPI::PropertyInfo> *> > props;
	Signal<Method2<const String &, Variant &> > get;
	Signal<Method3<const String &, const List<Variant> &, Variant &> > call;
	Signal<Method1<IRef<TestNode> > > nodes;
	set_signal(L, &props, "Signal<Method1<List<IAPI::PropertyInfo>*> >", "props");
	set_signal(L, &get, "Signal<Method2<const String&,Variant&> >", "get");
	set_signal(L, &call, "Signal<Method3<const String&,const List<Variant>&,Variant&> >", "calls");
	set_signal(L, &nodes, "Signal<Method1<IRef<Node> > >", "nodes");
	// The callable appends to the emitter's own list, so the list has size 1 after the emission,
	// though nothing is returned.
	EXPECT_GE(connect("props", "Signal<Method1<List<IAPI::PropertyInfo>*> >", "function(l) l:push_back(IAPI.PropertyInfo(Variant.INT, 'p')) end"), 0);
	// Returning 5 must have no effect: value is still 2.0 after the emission.
	EXPECT_GE(connect("get", "Signal<Method2<const String&,Variant&> >", "function(path, v) record(path, v) return 5 end"), 0);
	EXPECT_GE(connect("calls", "Signal<Method3<const String&,const List<Variant>&,Variant&> >"), 0);
	EXPECT_GE(connect("nodes", "Signal<Method1<IRef<Node> > >"), 0);
	List<IAPI::PropertyInfo> list;
	props.call(&list);
	EXPECT_EQ(list.size(), 1);
	Variant value(2.0);
	get.call("path", value);
	EXPECT_EQ(value.get_real(), 2.0);
	List<Variant> args;
	call.call("m", args, value);
	EXPECT_EQ(value.get_real(), 2.0);
	IRef<TestNode> node(memnew(TestNode("x")));
	nodes.call(node);
	// The constness of the list shows in its Lua type name, and the Variant holding 2.0 arrives as
	// the plain number 2.
	EXPECT_EQ(eval("table.concat(got, ';')"), "path,2;m,const List<Variant>,2;TestNode");
}

// A refused connection must report its type, return -1 and leave the signal without a receiver.
TEST_F(BridgeTest, UnknownOrMismatchedTypesConnectNothing) {
	Signal<Method1<float> > s;
	set_signal(L, &s, "Signal<Method1<float> >", "sig");
	// The first name lacks the space between its closing brackets. The other two name types that
	// other tests connect to, but not the type this signal was pushed with.
	for (const char *type : { "Signal<Method1<float>>", "Signal<Method1<int> >", "Signal<Method1<GUI::MenuButton*> >" }) {
		ErrorCapture cap;
		testing::internal::CaptureStdout();
		EXPECT_EQ(connect("sig", type), -1) << type;
		EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("signal type is ") + type + "\n");
		EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Signal type not found, returning -1" }));
	}
	// With all three attempts refused, the emission finds no receiver and got stays empty.
	s.call(1.0f);
	EXPECT_EQ(eval("#got"), "0");
	// In turn: an argument too many, a number for the signal, a table for the type name, and a
	// signal where the handler belongs.
	for (const char *bad : { "h:connect_signal(sig, 'Signal<Method1<float> >', record, 1)", "h:connect_signal(1, 'x', record)",
				 "h:connect_signal(sig, {}, record)", "LuaSignalHandler.connect_signal(sig, sig, 'x', record)" }) {
		std::string err = run(bad);
		EXPECT_NE(err.find("error in function 'connect_signal'."), std::string::npos) << bad << ": " << err;
	}
}

TEST_F(BridgeTest, ConnectionsEndInEachOfTheFourWays) {
	// Allocated on the heap because the last step destroys the signal while a handler is still
	// connected to it.
	Signal<Method1<int> > *s = memnew(Signal<Method1<int> >);
	set_signal(L, s, "Signal<Method1<int> >", "sig");
	int a = connect("sig", "Signal<Method1<int> >");
	// Connecting the same callable twice makes two separate connections, so one emission records
	// two entries.
	int b = connect("sig", "Signal<Method1<int> >");
	EXPECT_NE(a, b);
	s->call(1);
	EXPECT_EQ(eval("#got"), "2");
	// 1: disconnect from Lua.
	EXPECT_EQ(run("sig:disconnect(" + std::to_string(a) + ")"), "");
	s->call(1);
	// Just b is left, so the count goes from 2 to 3.
	EXPECT_EQ(eval("#got"), "3");
	EXPECT_NE(run("sig:disconnect(-1)").find("Invalid parameters to SignalBase::disconnect"), std::string::npos);
	// The handler is passed where a signal is expected and must be refused with the same message
	// as a bad id.
	EXPECT_NE(run("global_disconnect_signal(h, 0)").find("Invalid parameters to SignalBase::disconnect"), std::string::npos);
	// 2: clearing the handler.
	run("h:clear_connections()");
	s->call(1);
	EXPECT_EQ(eval("#got"), "3");
	// 3: collecting a handler, even while its signal emits.
	run("h2 = LuaSignalHandler:create() h = h2");
	// The callable drops both references to its own handler and collects it in the middle of the
	// emission, then still records. The second connection belongs to the same handler and must no
	// longer be called, so got grows from 3 to 4 and not to 5; the next emission adds nothing.
	connect("sig", "Signal<Method1<int> >", "function() h2 = nil h = nil collectgarbage() collectgarbage() record() end");
	connect("sig", "Signal<Method1<int> >");
	s->call(1);
	EXPECT_EQ(eval("#got"), "4");
	s->call(1);
	EXPECT_EQ(eval("#got"), "4");
	// 4: destroying the signal.
	run("h = LuaSignalHandler:create()");
	connect("sig", "Signal<Method1<int> >");
	// The global goes first so that no script name is left pointing at the destroyed signal.
	run("sig = nil");
	memdelete(s);
	// Clearing after the signal is gone must not reach back into it; the handler has to have
	// forgotten it already.
	run("h:clear_connections() h = nil");
	gc();
}

// The failing callable is connected before the recording one, so 1000 entries in got show that an
// error does not end the emission.
TEST_F(BridgeTest, FailingCallablesNeitherStopTheEmissionNorGrowTheStack) {
	Signal<Method1<int> > s;
	set_signal(L, &s, "Signal<Method1<int> >", "sig");
	connect("sig", "Signal<Method1<int> >", "function() error('boom') end");
	connect("sig", "Signal<Method1<int> >");
	// Measured after connecting. A single stack slot left behind per emission would raise the top
	// by 1000.
	int top = lua_gettop(L);
	testing::internal::CaptureStdout();
	for (int i = 0; i < 1000; i++) {
		s.call(i);
	}
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("boom"), std::string::npos);
	EXPECT_EQ(lua_gettop(L), top);
	EXPECT_EQ(eval("#got"), "1000");
}

// Follows one registry reference through copies, release, reuse and assignment of an empty slot.
TEST(LuaSlotTest, CopiesShareOneReference) {
	lua_State *L = luaL_newstate();
	// Declared before the slots, so it is destroyed after them and they release their references
	// while the state is still open.
	lua_test::StateCloser closer(L);
	lua_newtable(L);
	{
		LuaSlot first(L, -1);
		LuaSlot copy1(first);
		LuaSlot *copy2 = new LuaSlot(copy1);
		EXPECT_EQ(first.get_ref(), copy2->get_ref());
		// The holders are first, copy1 and copy2, all on one registry entry.
		EXPECT_EQ(first.get_refcount(), 3);
		int ref = first.get_ref();
		first.unreference();
		delete copy2;
		// Two of the three holders have let go, and copy1 alone must keep the table in the
		// registry.
		lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
		EXPECT_TRUE(lua_istable(L, -1));
		lua_pop(L, 1);
		// init on a shared slot leaves the other holder alone.
		lua_pushnumber(L, 5);
		LuaSlot other(copy1);
		copy1.init(L, -1);
		lua_pop(L, 1);
		// copy1 has moved on to the number 5, so the count for the table falls from 2 to 1.
		EXPECT_EQ(other.get_refcount(), 1);
		other.push_call();
		EXPECT_TRUE(lua_istable(L, -1));
		copy1.push_call();
		EXPECT_EQ(lua_tonumber(L, -1), 5);
		lua_pop(L, 2);
		// Assigning an empty slot empties the holder.
		LuaSlot empty;
		LuaSlot empty_copy(empty);
		EXPECT_TRUE(empty_copy.is_empty());
		other = empty;
		EXPECT_TRUE(other.is_empty());
		// other was the last holder of the table, so emptying it must free the registry entry.
		lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
		EXPECT_FALSE(lua_istable(L, -1));
		lua_pop(L, 1);
	}
	lua_pushnil(L);
	LuaSlot nil_slot(L, -1);
	// Lua gives nil the fixed reference LUA_REFNIL in place of a registry entry, and push_call
	// must still push a nil for it.
	EXPECT_EQ(nil_slot.get_ref(), LUA_REFNIL);
	nil_slot.push_call();
	EXPECT_TRUE(lua_isnil(L, -1));
	lua_settop(L, 0);
}

TEST(LuaDbcallTest, HandlerByGlobalName) {
	lua_State *L = luaL_newstate();
	lua_test::StateCloser closer(L);
	luaL_openlibs(L);
	lua_test::run(L, "function handler(e) return 'handled: ' .. e end function add(a, b) return a + b end");
	lua_getglobal(L, "add");
	lua_pushnumber(L, 1);
	lua_pushnumber(L, 2);
	// A handler name that does not exist must not spoil a successful call: just the result is left
	// on the stack.
	EXPECT_EQ(lua_dbcall(L, 2, 1, "no_such_handler"), 0);
	EXPECT_EQ(lua_gettop(L), 1);
	EXPECT_EQ(lua_tonumber(L, -1), 3);
	lua_settop(L, 0);
	lua_getglobal(L, "error");
	lua_pushstring(L, "x");
	EXPECT_NE(lua_dbcall(L, 1, 1, "handler"), 0);
	// Unlike lua_pcall, a failed call leaves two values: a function at index 1 and the handler's
	// text above it. Callers must pop both.
	ASSERT_EQ(lua_gettop(L), 2);
	EXPECT_TRUE(lua_isfunction(L, 1));
	EXPECT_STREQ(lua_tostring(L, 2), "handled: x");
}

} // namespace

// The prelude's connect (global_connect_signal with its LuaSlot) meets the
// bridge: a method of a Lua table, with a bound argument appended, receives
// the engine emissions until it is disconnected.
TEST_F(BindingsTest, PreludeConnectReachesALuaMethodThroughTheBridge) {
	// Connects with a bound 10, so the emissions 2 and 3 add 20 and 30, giving 50; a 4 still
	// delivered after the disconnect would make it 90.
	Signal<Method1<int> > sig;
	tolua_pushusertype(L, &sig, "Signal<Method1<int> >");
	lua_setglobal(L, "sig");
	EXPECT_EQ(run("receiver = { total = 0 }"
				  " function receiver:add(v, factor) self.total = self.total + v * factor end"
				  " id = sig:connect(receiver, receiver.add, 10)"),
			"");
	EXPECT_EQ(eval("id >= 0"), "true");
	sig.call(2);
	sig.call(3);
	EXPECT_EQ(eval("receiver.total == 50"), "true");
	run("sig:disconnect(id)");
	sig.call(4);
	EXPECT_EQ(eval("receiver.total == 50"), "true");
	EXPECT_EQ(lua_gettop(L), 0);
}
