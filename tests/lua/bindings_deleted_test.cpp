// What a script's handle does after the script deleted its object: every use
// is a Lua error that says so, the script goes on, and nothing is freed or
// reached a second time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bindings_test_support.h"

namespace {

struct Use {
	const char *code;
	const char *error;
};

class DeletedHandles : public BindingsTest {
protected:
	// Runs each use, which must fail with an error holding its text; after
	// each, the state still runs code.
	void expect_refused(const std::vector<Use> &p_uses) {
		for (const Use &u : p_uses) {
			std::string err = run(u.code);
			EXPECT_NE(err.find(u.error), std::string::npos) << u.code << "\n gave: " << err;
			EXPECT_EQ(run("going_on = true"), "") << u.code;
		}
	}
};

TEST_F(DeletedHandles, APlainObjectsHandleRefusesEveryUse) {
	gc();
	const int owned = gc_entries(L);
	ASSERT_EQ(run("f = Face3:new(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)) other = Face3()"
				  " view = f.vertex f:delete()"),
			"");
	EXPECT_EQ(eval("tolua.type(f)"), "deleted Face3");
	expect_refused({
					{ "f:has_area()", "attempt to index field 'has_area' of a deleted object (Face3)" },
					{ "return f.vertex", "attempt to index field 'vertex' of a deleted object (Face3)" },
					{ "return f[0]", "attempt to index index 0 of a deleted object (Face3)" },
					{ "f.note = 1", "attempt to assign field 'note' of a deleted object (Face3)" },
					{ "f()", "attempt to use a deleted object (Face3)" },
					{ "return f .. 'x'", "attempt to use a deleted object (Face3)" },
					// Through the class table, and as an argument of every kind
					// that takes an object.
					{ "Face3.has_area(f)", "argument #1 is 'deleted Face3'; 'const Face3' expected" },
					{ "other:get_side_of(f)", "argument #2 is 'deleted Face3'; 'const Face3' expected" },
					{ "TestNode():echo_variant(f)", "argument #2 is 'deleted Face3'; 'Variant' expected" },
					{ "Face3:new(f)", "argument #2 is 'deleted Face3'" },
					// The view of an array member no longer reaches the object.
					{ "return view[0]", "invalid 'self' in accessing variable 'vertex'" },
					{ "view[0] = Vector3()", "invalid 'self' in accessing variable 'vertex'" },
					// A second delete, either way.
					{ "f:delete()", "attempt to index field 'delete' of a deleted object (Face3)" },
					{ "Face3.delete(f)", "argument #1 is 'deleted Face3'" },
	});
	// pcall catches it and the script goes on.
	EXPECT_EQ(eval("(function() local ok, e = pcall(function() return f:get_plane() end)"
				   " return tostring(ok) .. ' ' .. tostring(other:has_area()) end)()"),
			"false false");
	// The object was freed once; collecting the handle frees nothing more,
	// and Lua owns nothing it made here.
	run("f = nil view = nil other = nil");
	gc();
	gc();
	EXPECT_EQ(gc_entries(L), owned);
}

// Comparing a deleted handle: where only deleted handles of one type decide
// (their metamethods are the same), the words say the object was deleted;
// with any other value Lua finds no common metamethod and says so in its own
// words, as for any two userdata of different types; equality never raises.
TEST_F(DeletedHandles, ComparisonsSayWhatLuaSaysUnlessOnlyDeletedHandlesDecide) {
	ASSERT_EQ(run("d = Face3() d:delete() d2 = Face3() d2:delete() q = Quat() q:delete()"
				  " n = TestNode('gone') n:delete() live = Face3() other = Vector3() node = TestNode('live')"),
			"");
	const char *const DIFFERENT = "attempt to compare two userdata values";
	const char *const DELETED = "attempt to use a deleted object (Face3)";
	struct Comparison {
		const char *expression;
		const char *result; // the value, or the error's words
	};
	const Comparison comparisons[] = {
		// A live object of another type, both ways round.
		{ "d < other", DIFFERENT },
		{ "other < d", DIFFERENT },
		{ "d <= other", DIFFERENT },
		{ "other <= d", DIFFERENT },
		{ "n < node", DIFFERENT },
		{ "node <= n", DIFFERENT },
		// A live object of the same type.
		{ "d < live", DIFFERENT },
		{ "live < d", DIFFERENT },
		{ "d <= live", DIFFERENT },
		{ "live <= d", DIFFERENT },
		// Deleted handles of two types.
		{ "d < q", DIFFERENT },
		{ "q <= d", DIFFERENT },
		{ "d < n", DIFFERENT },
		// Deleted handles of one type alone.
		{ "d < d2", DELETED },
		{ "d2 < d", DELETED },
		{ "d <= d2", DELETED },
		{ "d < d", DELETED },
		// Equality is a handle's identity.
		{ "d == other", "false" },
		{ "other == d", "false" },
		{ "d == live", "false" },
		{ "live == d", "false" },
		{ "d == d2", "false" },
		{ "d == q", "false" },
		{ "d == d", "true" },
		{ "d ~= d2", "true" },
	};
	for (const Comparison &c : comparisons) {
		if (c.result != DIFFERENT && c.result != DELETED) {
			EXPECT_EQ(eval(c.expression), c.result) << c.expression;
			continue;
		}
		std::string err = run(std::string("return ") + c.expression);
		EXPECT_NE(err.find(c.result), std::string::npos) << c.expression << "\n gave: " << err;
		if (c.result == DIFFERENT) {
			EXPECT_EQ(err.find("deleted object"), std::string::npos) << c.expression << "\n gave: " << err;
		}
	}
}

// Whether Lua or the script owned the object, it is freed once: by the
// delete, never again by the collector.
TEST_F(DeletedHandles, AHandleLuaOwnedIsNotCollectedAgain) {
	gc();
	const int owned = gc_entries(L);
	for (const char *make : { "Face3()", "Face3:new_local()", "Face3:new()" }) {
		EXPECT_EQ(run(std::string("local f = ") + make + " f:delete() local ok, e = pcall(Face3.delete, f)"
							  " assert(not ok and e:find('deleted Face3', 1, true), e)"),
				"")
				<< make;
	}
	gc();
	gc();
	EXPECT_EQ(gc_entries(L), owned);
}

TEST_F(DeletedHandles, AnEngineObjectsHandleRefusesEveryUse) {
	ASSERT_EQ(run("parent = TestNode('parent') n = TestNode('free') n:delete()"), "");
	EXPECT_EQ(test_events(), (std::vector<std::string>{ "predelete free", "destroyed free" }));
	EXPECT_EQ(eval("tolua.type(n)"), "deleted TestNode");
	expect_refused({
					{ "n:get_name()", "attempt to index field 'get_name' of a deleted object (TestNode)" },
					{ "return n.counter", "attempt to index field 'counter' of a deleted object (TestNode)" },
					{ "n.counter = 3", "attempt to assign field 'counter' of a deleted object (TestNode)" },
					{ "TestNode.get_name(n)", "argument #1 is 'deleted TestNode'" },
					{ "parent:add_child(n)", "argument #2 is 'deleted TestNode'" },
					{ "parent:has_object(n)", "argument #2 is 'deleted TestNode'" },
					{ "parent:describe(Vector3(), n)", "argument #3 is 'deleted TestNode'" },
					{ "n:delete()", "attempt to index field 'delete' of a deleted object (TestNode)" },
					{ "TestNode.delete(n)", "argument #1 is 'deleted TestNode'" },
	});
	EXPECT_EQ(eval("parent:get_name()"), "parent");
	run("n = nil parent = nil");
	gc();
	gc();
	EXPECT_EQ(test_events(), (std::vector<std::string>{ "predelete free", "destroyed free", "predelete parent", "destroyed parent" }));
}

TEST_F(DeletedHandles, AnObjectOthersHoldIsPushedAgainAsANewHandle) {
	ASSERT_EQ(run("held = TestNode('held') old = held"), "");
	IRef<IObj> engine_side = global_object("held");
	ASSERT_EQ(run("held:delete()"), "");
	EXPECT_TRUE(test_events().empty());
	EXPECT_EQ(box_count(), 0);
	EXPECT_NE(run("return held:get_name()").find("deleted object (TestNode)"), std::string::npos);
	// The engine hands the same object to Lua again: a live handle of its
	// own, boxed anew; the deleted one stays deleted.
	tolua_pushiobj(L, engine_side, "TestNode", false);
	lua_setglobal(L, "again");
	EXPECT_EQ(eval("again:get_name()"), "held");
	EXPECT_EQ(eval("tostring(rawequal(again, old))"), "false");
	EXPECT_EQ(eval("tolua.type(old)"), "deleted TestNode");
	EXPECT_EQ(box_count(), 1);
	engine_side.clear();
	EXPECT_TRUE(test_events().empty());
	run("again = nil held = nil old = nil");
	gc();
	gc();
	EXPECT_EQ(test_events(), (std::vector<std::string>{ "predelete held", "destroyed held" }));
}

// An object of a class a script derived (its instance the handle itself)
// that the engine still holds: the delete ends the script's part, its
// finalizer runs once, and the engine's calls reach the class's own code.
TEST_F(DeletedHandles, AScriptDerivedObjectOthersHoldLivesOnAsItsClass) {
	ASSERT_EQ(run("d = Lua__TestNode('derived') tolua.setpeer(d, { process = function(self, t) return 99 end,"
				  " __finalize__ = function(self) finals = (finals or 0) + 1 end }) d:tolua__set_instance(d)"),
			"");
	IRef<IObj> engine_side = global_object("d");
	TestNode *node = static_cast<TestNode *>(engine_side.ptr());
	EXPECT_EQ(node->process(2.0f), 99);
	ASSERT_EQ(run("d:delete()"), "");
	EXPECT_EQ(eval("finals"), "1");
	EXPECT_EQ(node->process(2.0f), 4);
	EXPECT_NE(run("return d:process(1)").find("deleted object (Lua__TestNode)"), std::string::npos);
	EXPECT_NE(run("return d.process").find("deleted object (Lua__TestNode)"), std::string::npos);
	run("d = nil");
	gc();
	gc();
	EXPECT_TRUE(test_events().empty());
	engine_side.clear();
	EXPECT_EQ(test_events(), (std::vector<std::string>{ "predelete derived", "destroyed derived" }));
	EXPECT_EQ(eval("finals"), "1");
}

} // namespace
