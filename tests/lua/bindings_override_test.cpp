#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bindings_test_support.h"
#include "lua/lua_deferred.h"
#include "support/error_capture.h"

namespace {

std::string msg(const std::string &p_text) {
	size_t end = p_text.rfind("]:");
	if (p_text.rfind("[string", 0) != 0 || end == std::string::npos) {
		return p_text;
	}
	size_t colon = p_text.find(": ", end);
	return colon == std::string::npos ? p_text : p_text.substr(colon + 2);
}

// A Lua instance table whose fields override the object's operations; the
// object's userdata is reachable as o.native.
const char *const make_instance =
		"function attach(native, fields) local o = fields or {} o.native = native"
		" native:tolua__set_instance(o) return o end";

TEST_F(BindingsTest, DetachedOverrideObjectBehavesAsItsClass) {
	ASSERT_EQ(run(make_instance), "");
	ASSERT_EQ(run("n = Lua__TestNode('n') inst = { process = function(self, t) return 99 end }"), "");
	IRef<IObj> obj = global_object("n");
	TestNode *node = static_cast<TestNode *>(obj.ptr());
	EXPECT_EQ(node->process(2.0f), 4);
	EXPECT_EQ(node->get_type(), "TestNode");
	EXPECT_EQ(eval("tolua.type(n)"), "Lua__TestNode");
	ASSERT_EQ(run("n:tolua__set_instance(inst)"), "");
	EXPECT_EQ(node->process(2.0f), 99);
	// Fields that are C functions, such as the class's own wrappers, are no
	// overrides.
	EXPECT_EQ(node->get_type(), "TestNode");
	ASSERT_EQ(run("inst.get_type = TestNode.get_name"), "");
	EXPECT_EQ(node->get_type(), "TestNode");
	ASSERT_EQ(run("inst.get_type = function(self) return 'Scripted' end"), "");
	EXPECT_EQ(node->get_type(), "Scripted");
	// Arguments: class references point at the caller's values.
	ASSERT_EQ(run("inst.describe = function(self, where, what) return tolua.type(where) .. ' ' .. where.x .. ' ' .. what end"), "");
	EXPECT_EQ(node->describe(Vector3(3, 0, 0), Variant(String("v"))), "const Vector3 3 v");
	obj.clear();
	run("n = nil inst = nil");
}

TEST_F(BindingsTest, BaseCallRunsTheEngineImplementation) {
	ASSERT_EQ(run(make_instance), "");
	ASSERT_EQ(run("loop = Lua__TestLoop() calls = 0"
				  " o = attach(loop, { iteration = function(self, t) return true end,"
				  "  iteration_user = function(self, t) calls = calls + 1 return self.native:TestLoop__iteration_user(t) end })"), "");
	TestLoop *loop = static_cast<TestLoop *>(tolua_tousertype(L, (lua_getglobal(L, "loop"), -1), nullptr));
	lua_pop(L, 1);
	EXPECT_FALSE(loop->iteration_user(0.1f));
	EXPECT_EQ(eval("calls"), "1");
	EXPECT_EQ(loop->base_calls, 1);
	ASSERT_EQ(run("o.iteration_user = function(self, t) return 'yes' end"), "");
	EXPECT_TRUE(loop->iteration_user(0.1f));
	ASSERT_EQ(run("o.iteration_user = nil"), "");
	EXPECT_FALSE(loop->iteration_user(0.1f));
	EXPECT_EQ(loop->base_calls, 2);
	EXPECT_EQ(eval("loop.TestLoop__draw"), "nil");
	EXPECT_EQ(eval("type(loop.TestLoop__where)"), "function");
	EXPECT_EQ(msg(run("Lua__TestLoop.TestLoop__iteration_user(nil, 1)")), "invalid 'self' in function 'TestLoop__iteration_user'");
	EXPECT_EQ(msg(run("loop:TestLoop__iteration_user('x')")).substr(0, 46), "error in function 'TestLoop__iteration_user'.\n");
	run("loop:delete() loop = nil o = nil");
}

// A class returned by value is copied out of the Lua result, which sits at
// the top of the stack while tolua checks its type.
TEST_F(BindingsTest, OverrideReturnsAClassByValue) {
	ASSERT_EQ(run(make_instance), "");
	ASSERT_EQ(run("loop = Lua__TestLoop() o = attach(loop, { where = function(self) return Vector3(4, 5, 6) end })"), "");
	TestLoop *loop = static_cast<TestLoop *>(tolua_tousertype(L, (lua_getglobal(L, "loop"), -1), nullptr));
	lua_pop(L, 1);
	int top = lua_gettop(L);
	EXPECT_EQ(loop->where(), Vector3(4, 5, 6));
	EXPECT_EQ(lua_gettop(L), top);
	ASSERT_EQ(run("o.where = nil"), "");
	EXPECT_EQ(loop->where(), Vector3(1, 2, 3));
	run("loop:delete() loop = nil o = nil");
}

TEST_F(BindingsTest, PureOperations) {
	ASSERT_EQ(run(make_instance), "");
	ASSERT_EQ(run("loop = Lua__TestLoop() tolua.takeownership(loop)"), "");
	lua_getglobal(L, "loop");
	TestLoop *loop = static_cast<TestLoop *>(tolua_tousertype(L, -1, nullptr));
	lua_pop(L, 1);
	{
		ErrorCapture cap;
		EXPECT_FALSE(loop->iteration(1.0f));
		EXPECT_EQ(loop->draw(5), 0);
		EXPECT_EQ(cap.messages(), (std::vector<std::string>{
										  "pure-virtual method TestLoop::iteration called with no lua_state. Aborting",
										  "pure-virtual method TestLoop::draw called with no lua_state. Aborting",
								  }));
	}
	ASSERT_EQ(run("o = attach(loop)"), "");
	// A bound operation that calls the pure operation from engine code.
	lua_pushcfunction(L, [](lua_State *S) {
		ToluaBoundCall bound(S);
		TestLoop *l = static_cast<TestLoop *>(tolua_tousertype(S, 1, nullptr));
		lua_pushboolean(S, l->iteration(1.0f));
		bound.raise_kept();
		return 1;
	});
	lua_setglobal(L, "call_iteration");
	EXPECT_EQ(msg(run("call_iteration(loop)")), "pure-virtual method TestLoop::iteration not implemented.");
	ASSERT_EQ(run("o.draw = function(self, pass) return pass * 3 end"), "");
	EXPECT_EQ(loop->draw(5), 15);
	run("loop = nil o = nil");
}

int event_count(lua_State *L) {
	lua_pushinteger(L, (lua_Integer)test_events().size());
	return 1;
}

// A Lua error is a C++ exception here: it ends the guards of the wrapper
// and the override it crosses as it unwinds. What a script deleted below
// them waits for the protected call that catches the error, never runs
// while the error is in flight.
TEST_F(BindingsTest, AnErrorThroughAnOverrideAndAWrapperFreesOnlyOnceCaught) {
	ASSERT_EQ(run(make_instance), "");
	lua_register(L, "event_count", event_count);
	struct Case {
		const char *origin;
		const char *fails; // the override's body after it deletes the victim
	};
	for (const Case &c : { Case{ "raised by the override", "error('override failed')" },
				 Case{ "raised by a wrapper's argument check", "TestNode.echo_int(self.native, {})" } }) {
		test_events().clear();
		ASSERT_EQ(run(std::string("n = Lua__TestNode('n') victim = TestNode('victim')"
								  " o = attach(n, { process = function(self, t) victim:delete() ") +
						  c.fails + " end })"),
				"")
				<< c.origin;
		ASSERT_EQ(run("ok, err = pcall(n.process, n, 1) freed_at_catch = event_count() > 0"), "") << c.origin;
		EXPECT_EQ(eval("ok"), "false") << c.origin;
		EXPECT_EQ(eval("freed_at_catch"), "true") << c.origin << ": the pcall's catch is a safe point";
		EXPECT_EQ(test_events(), (std::vector<std::string>{ "predelete victim", "destroyed victim" })) << c.origin;
		EXPECT_EQ(tolua_busy_depth(), 0u) << c.origin;
		run("n = nil o = nil victim = nil");
		gc();
	}
}

TEST_F(BindingsTest, DestroyingAnAttachedObjectFinalizesOnce) {
	ASSERT_EQ(run(make_instance), "");
	ASSERT_EQ(run("count = 0 loop = Lua__TestLoop() o = attach(loop, { name = 'first',"
				  " __finalize__ = function(self) count = count + 1 end })"), "");
	// A second attachment lets go of the first instance.
	ASSERT_EQ(run("attach(loop, { name = 'second', __finalize__ = function(self) count = count + 10 error('in finalizer') end })"), "");
	ASSERT_EQ(run("o = nil"), "");
	gc();
	EXPECT_EQ(eval("count"), "0");
	testing::internal::CaptureStdout();
	EXPECT_EQ(run("loop:delete()"), "");
	std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("in finalizer"), std::string::npos);
	EXPECT_EQ(eval("count"), "10");
	EXPECT_EQ(eval("table.concat(finalized, ',')"), "");
	EXPECT_EQ(test_events(), (std::vector<std::string>{ "loop destroyed" }));
	run("loop = nil");
}

TEST_F(BindingsTest, AttachedEngineObjectFinalizesOnceAndKeepsItsSignalHandler) {
	ASSERT_EQ(run(make_instance), "");
	// An instance table apart from the userdata is held strongly.
	ASSERT_EQ(run("n = Lua__TestNode('n') o = { name = 'node' } n:tolua__set_instance(o) h = n._signal_handler"), "");
	EXPECT_EQ(eval("tolua.type(h)"), "LuaSignalHandler");
	EXPECT_EQ(msg(run("n._signal_handler = 1")), "variable '_signal_handler' is read-only");
	EXPECT_EQ(msg(run("Lua__TestNode.tolua__set_instance(n)")).substr(0, 46), "error in function 'tolua__set_instance'.\n     ");
	IRef<IObj> obj = global_object("n");
	// Without its own get_type the instance answers as the class.
	EXPECT_EQ(obj->get_type(), "TestNode");
	ASSERT_EQ(run("n = nil o = nil h = nil"), "");
	gc();
	gc();
	EXPECT_TRUE(test_events().empty());
	obj.clear();
	EXPECT_EQ(eval("table.concat(finalized, ',')"), "node");
	EXPECT_EQ(test_events(), (std::vector<std::string>{ "predelete n", "destroyed n" }));
}

} // namespace

namespace {

// What the class system does: the instance table becomes the userdata's
// peer and the userdata itself is the attached instance, so the object's
// instance reaches the object's own userdata (and its keep-alive box).
const char *const make_scripted =
		"function make(name, result) local n = Lua__TestNode(name)"
		" tolua.setpeer(n, { name = name }) n:tolua__set_instance(n)"
		" n.me = n n.label = 'kept ' .. name"
		" n.process = function(self, t) return result end return n end";

TEST_F(BindingsTest, SelfAttachedObjectIsCollectedOnceLuaLetsGo) {
	ASSERT_EQ(run(make_scripted), "");
	ASSERT_EQ(run("a = make('a', 7)"), "");
	{
		IRef<IObj> obj = global_object("a");
		EXPECT_EQ(static_cast<TestNode *>(obj.ptr())->process(2.0f), 7);
	}
	ASSERT_EQ(run("a = nil"), "");
	gc();
	EXPECT_EQ(test_events(), (std::vector<std::string>{ "predelete a", "destroyed a" }));
	EXPECT_EQ(eval("table.concat(finalized, ',')"), "a");
	gc();
	gc();
	EXPECT_EQ(test_events(), (std::vector<std::string>{ "predelete a", "destroyed a" }));
	EXPECT_EQ(eval("table.concat(finalized, ',')"), "a");
}

TEST_F(BindingsTest, SelfAttachedObjectHeldByTheEngineKeepsItsInstance) {
	ASSERT_EQ(run(make_scripted), "");
	ASSERT_EQ(run("b = make('b', 11)"), "");
	IRef<IObj> held = global_object("b");
	ASSERT_EQ(run("b = nil"), "");
	gc();
	gc();
	EXPECT_TRUE(test_events().empty());
	EXPECT_EQ(static_cast<TestNode *>(held.ptr())->process(2.0f), 11);
	// Lua sees the same instance again, with its fields.
	tolua_pushiobj(L, held, "");
	lua_setglobal(L, "b2");
	EXPECT_EQ(eval("b2.label"), "kept b");
	EXPECT_EQ(eval("tostring(rawequal(b2, b2.me))"), "true");
	// The engine lets go while Lua still holds it: Lua alone keeps it now.
	held.clear();
	gc();
	EXPECT_TRUE(test_events().empty());
	EXPECT_EQ(eval("b2:process(1)"), "11");
	ASSERT_EQ(run("b2 = nil"), "");
	gc();
	EXPECT_EQ(test_events(), (std::vector<std::string>{ "predelete b", "destroyed b" }));
	EXPECT_EQ(eval("table.concat(finalized, ',')"), "b");
}

} // namespace
