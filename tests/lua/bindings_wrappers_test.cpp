/*
 * Runs the generated class wrappers from Lua, and one of them directly from C++, to pin down what
 * scripts can rely on. The cases cover the choice between overloads, the text of argument errors,
 * who frees an object, how arguments and results convert, and access to variables and arrays.
 * Objects are mostly made by a line of script and read back with eval, while msg and prefix trim
 * errors to the part worth comparing. Ownership is observed from outside, through test_events, the
 * count of reference boxes and the entries Lua owns, so the order of collections and checks in
 * those tests matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bindings_test_support.h"
#include "support/error_capture.h"

// The wrappers are plain functions under the names of the naming rule.
int tolua_corvane_Vector3_new00(lua_State *tolua_S);
// The digits number the overload and _local marks the constructor whose object Lua owns.
// Characters that C++ does not allow in a name become underscores, so IAPI::PropertyInfo is
// spelled IAPI__PropertyInfo.
int tolua_corvane_Vector3_new01_local(lua_State *tolua_S);
int tolua_corvane_Vector3__add00(lua_State *tolua_S);
int tolua_corvane_TestNode_add_child00(lua_State *tolua_S);
int tolua_get_IAPI__PropertyInfo_path(lua_State *tolua_S);
int tolua_get_corvane_Face3_vertex(lua_State *tolua_S);
int tolua_collect_Vector3(lua_State *tolua_S);
int tolua_collect_List_IAPI__PropertyInfo_(lua_State *tolua_S);

namespace {

// The message without the position that luaL_error puts in front.
std::string msg(const std::string &p_text) {
	// Errors start with the chunk and line, as in [string "test"]:1: followed by the text. The
	// search for the next ": " begins after this prefix, so it finds the one behind the line
	// number. Text without the prefix, such as the empty string of a successful run, comes back
	// unchanged.
	const std::string where = "[string \"test\"]:";
	if (p_text.compare(0, where.size(), where) != 0) {
		return p_text;
	}
	size_t end = p_text.find(": ", where.size());
	return end == std::string::npos ? p_text : p_text.substr(end + 2);
}

// Cuts the message to the length of the expected start, for errors whose tail a test does not pin
// down. A shorter message stays as it is and so fails the comparison.
std::string prefix(const std::string &p_text, const std::string &p_start) {
	return msg(p_text).substr(0, p_start.size());
}

TEST_F(BindingsTest, WrapperSymbolsFollowTheNamingRule) {
	// Calling them directly proves the names; the same functions are what
	// the class tables hold.
	luaL_getmetatable(L, "Vector3");
	// The class table already sits at index 1, where Vector3:new_local(1, 2, 3) would put it, so
	// the coordinates are arguments 2 to 4.
	lua_pushnumber(L, 1);
	lua_pushnumber(L, 2);
	lua_pushnumber(L, 3);
	ASSERT_EQ(tolua_corvane_Vector3_new01_local(L), 1);
	// The object belongs to the userdata on the stack, so it is read before the stack is cleared.
	const Vector3 *v = static_cast<const Vector3 *>(tolua_tousertype(L, -1, nullptr));
	EXPECT_EQ(v->y, 2);
	lua_settop(L, 0);
	const std::vector<lua_CFunction> functions = { tolua_corvane_Vector3_new00, tolua_corvane_Vector3__add00,
		tolua_corvane_TestNode_add_child00, tolua_get_IAPI__PropertyInfo_path, tolua_get_corvane_Face3_vertex,
		tolua_collect_Vector3, tolua_collect_List_IAPI__PropertyInfo_ };
	// Naming the functions in the list is the real check: a wrapper with another name would stop
	// the program from linking.
	for (lua_CFunction f : functions) {
		EXPECT_NE(f, nullptr);
	}
}

TEST_F(BindingsTest, OverloadsFallBackFromTheLastDeclared) {
	// Each constructor is tried with a copy, three numbers and nothing. The digits are joined
	// without a separator, so Vector3(4, 5, 6) reads as 456.
	const std::pair<const char *, const char *> cases[] = {
		// Vector3 has no delete: the test hands the objects to the collector.
		{ "(function() local v = Vector3:new(Vector3(4, 5, 6)) tolua.takeownership(v) return v.x .. v.y .. v.z end)()", "456" },
		{ "(function() local v = Vector3:new(1, 2, 3) tolua.takeownership(v) return v.x .. v.y .. v.z end)()", "123" },
		{ "(function() local v = Vector3:new() tolua.takeownership(v) return v.x .. v.y .. v.z end)()", "000" },
		{ "Vector3:new_local(Vector3(7, 8, 9)).z", "9" },
		{ "Vector3:new_local(1, 2, 3).z", "3" },
		{ "Vector3:new_local().z", "0" },
		// A number reaches the copy constructor's Variant first: a REAL.
		{ "Variant:new_local(5):get_type()", "3" },
		{ "Variant(5):get_real()", "5" },
		{ "Variant(true):get_type()", "1" },
		{ "Variant('x'):get_string()", "x" },
		{ "Variant(Vector3(1, 2, 3)):get_type()", "40" },
		{ "(Vector3(1, 2, 3) - Vector3(1, 1, 1)).z", "2" },
		{ "(Vector3(1, 2, 3) * 2).y", "4" },
		{ "(Vector3(1, 2, 3) * Vector3(2, 2, 2)).z", "6" },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(eval(c.first), c.second) << c.first;
	}
	// No overload takes a string, so the error comes from the last one tried. The class table
	// counts as argument #1, which makes 'a' argument #2.
	std::string err = run("Vector3:new('a')");
	EXPECT_EQ(prefix(err, "error in function 'new'.\n     argument #2 is 'string'"),
			"error in function 'new'.\n     argument #2 is 'string'")
			<< err;
	// new_local reports under the name 'new'.
	err = run("Vector3:new_local('a')");
	EXPECT_EQ(prefix(err, "error in function 'new'."), "error in function 'new'.") << err;
}

TEST_F(BindingsTest, SurplusArgumentRaisesTheFirstOverloadsError) {
	// The surplus value is the 4, yet the message complains about the first number, because the
	// overload that gets the last word accepts no arguments.
	std::string err = run("Vector3(1, 2, 3, 4)");
 	// Overload 00 takes nothing: its first failing check is argument 2.
	EXPECT_EQ(msg(err), "error in function 'new'.\n     argument #2 is 'number'; '[no object]' expected.\n");
	// With a single overload the count is direct: self is #1, the proper argument #2 and the
	// surplus one #3.
	err = run("local v = Vector3() v:dot(v, v)");
	EXPECT_EQ(msg(err), "error in function 'dot'.\n     argument #3 is 'Vector3'; '[no object]' expected.\n");
}

TEST_F(BindingsTest, InvalidSelfNamesTheNativeFunction) {
	// The message carries the native name and not the key used by the script: '.add' reports
	// operator+.
	const std::pair<const char *, const char *> cases[] = {
		{ "TestNode.get_child(nil, 'a')", "invalid 'self' in function 'get_child'" },
		{ "Vector3['.add'](nil, Vector3())", "invalid 'self' in function 'operator+'" },
		{ "Variant['.float'](nil)", "invalid 'self' in function 'operatorfloat'" },
		{ "Plane.get_normal(nil)", "invalid 'self' in function 'get_normal'" },
		{ "TestNode['delete'](nil)", "invalid 'self' in function 'delete'" },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(msg(run(c.first)), c.second) << c.first;
	}
	// A nil self gets as far as the check for a null object, while a number is already stopped by
	// the argument check and gives the other message.
	EXPECT_EQ(prefix(run("Vector3.get_x(5)"), "error in function 'get_x'."), "error in function 'get_x'.");
}

TEST_F(BindingsTest, ConstructorTripleOfAPlainClass) {
	// Collects first, so that garbage from the setup cannot leave the count during the test and
	// hide an added entry.
	gc();
	int base = gc_entries(L);
	run("a = Face3:new()");
	// An object made by new is not registered with the collector; each of the other two forms adds
	// one entry.
	EXPECT_EQ(gc_entries(L), base);
	run("b = Face3:new_local()");
	EXPECT_EQ(gc_entries(L), base + 1);
	run("c = Face3()");
	EXPECT_EQ(gc_entries(L), base + 2);
	// The script owns what `new` made and frees it with delete; the others
	// go with their userdata.
	EXPECT_EQ(run("a:delete() a = nil b = nil c = nil"), "");
	gc();
	EXPECT_EQ(gc_entries(L), base);
}

TEST_F(BindingsTest, EngineObjectsMadeByAnyConstructorAreReleasedOnce) {
	for (const char *make : { "TestNode:new('a')", "TestNode:new_local('a')", "TestNode('a')" }) {
		test_events().clear();
		// The object is a local of the chunk, so nothing in Lua refers to it once run returns.
		ASSERT_EQ(run(std::string("local n = ") + make + " n:set_name('a')"), "") << make;
		EXPECT_EQ(box_count(), 1) << make;
		gc();
		gc();
		// predelete has to come before the destructor, and a second release would show up as extra
		// events.
		EXPECT_EQ(test_events(), (std::vector<std::string>{ "predelete a", "destroyed a" })) << make;
		EXPECT_EQ(box_count(), 0) << make;
	}
}

TEST_F(BindingsTest, DeleteOfAnEngineObjectDropsOnlyLuasReference) {
	ASSERT_EQ(run("held = TestNode('held') free = TestNode('free')"), "");
	// Adds a reference from the C++ side, the only difference between the two objects when both
	// are deleted.
	IRef<IObj> engine_side = global_object("held");
	EXPECT_EQ(run("held:delete() free:delete()"), "");
	// The one Lua held alone is gone at once; the other lives on.
	EXPECT_EQ(test_events(), (std::vector<std::string>{ "predelete free", "destroyed free" }));
	EXPECT_FALSE(engine_side.is_null());
	// delete removes the boxes at once, without waiting for a collection.
	EXPECT_EQ(box_count(), 0);
	// The userdata outlive the delete. Collecting them now must not release anything a second
	// time, so the events stay at two.
	run("held = nil free = nil");
	gc();
	gc();
	EXPECT_EQ(test_events().size(), 2u);
	// This was the last reference to held, so its destruction follows immediately.
	engine_side.clear();
	EXPECT_EQ(test_events().back(), "destroyed held");
}

TEST_F(BindingsTest, KeepAliveBoxUntilCollected) {
	TestNode *node = memnew(TestNode("kept"));
	IRef<TestNode> ref(node);
	tolua_pushiobj(L, IRef<IObj>(ref), "TestNode", false);
	lua_setglobal(L, "kept");
	tolua_pushiobj(L, IRef<IObj>(ref), "TestNode", false);
	lua_getglobal(L, "kept");
	// Pushing an object that Lua already knows yields the same userdata, so scripts can compare
	// objects, and both pushes share one box.
	EXPECT_TRUE(lua_rawequal(L, -1, -2));
	lua_pop(L, 2);
	EXPECT_EQ(box_count(), 1);
	// From here on only Lua's box keeps the node alive, and it has to survive a collection while
	// the global still refers to it.
	ref.clear();
	gc();
	EXPECT_TRUE(test_events().empty());
	EXPECT_EQ(eval("kept:get_name()"), "kept");
	run("kept = nil");
	gc();
	EXPECT_EQ(test_events(), (std::vector<std::string>{ "predelete kept", "destroyed kept" }));
}

TEST_F(BindingsTest, InOutParametersFollowTheResult) {
	// count_up raises 4 to 5 and returns 5 * 10. The script gets the result first, then the new
	// value of the reference: 50,5.
	EXPECT_EQ(eval("(function() local n = TestNode() local a, b = n:count_up(4) return a .. ',' .. b end)()"), "50,5");
	// Here the two changed numbers are the only results. The corners have x of 0, 2 and 0, so
	// their range along the x axis is 0 to 2; the zeros passed in are just starting values.
	EXPECT_EQ(eval("(function() local f = Face3(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 3, 0))"
				   " local lo, hi = f:project_range(Vector3(1, 0, 0), Matrix4(), 0, 0) return lo .. ',' .. hi end)()"),
			"0,2");
	// A class passed by reference is the caller's object: it is filled in place.
	EXPECT_EQ(eval("(function() local v = Vector3(1, 0, 0) TestNode():touch(v) return v.x end)()"), "2");
}

TEST_F(BindingsTest, ArgumentConversions) {
	run("n = TestNode()");
	// Fractions are cut towards zero, -1 wraps to 2^32 - 1 as unsigned, and 1e300, which no int
	// can hold, gives 0. Text lengths are in bytes: 'abc' plus one two-byte character makes 5. A
	// nil string arrives as an empty one.
	const std::pair<const char *, const char *> cases[] = {
		{ "n:echo_int(2.9)", "2" },
		{ "n:echo_int(-2.9)", "-2" },
		{ "n:echo_int('7')", "7" },
		{ "n:echo_uint(4294967295)", "4294967295" },
		{ "n:echo_uint(-1)", "4294967295" },
		{ "n:echo_int(1e300)", "0" },
		{ "n:echo_string(nil)", "" },
		{ "n:echo_string('\\226\\130\\172x') == '\\226\\130\\172x'", "true" },
		{ "#n:echo_string('\\240\\159\\152\\128')", "4" },
		{ "n:cstr_len('abc\\195\\169')", "5" },
		{ "n:variant_type({ 1, 'a' })", "24" },
		{ "n:variant_type(1)", "3" },
		{ "n:variant_type(nil)", "0" },
		{ "n:variant_type(Vector3())", "40" },
		{ "n:variant_type(n)", "100" },
		{ "n:echo_variant({ 1, { 2 } }):get_type()", "24" },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(eval(c.first), c.second) << c.first;
	}
	// The argument check is stricter than the conversion: tolua_toVariant turns a function into
	// NIL, but a call refuses it.
	EXPECT_EQ(prefix(run("n:variant_type(print)"), "error in function 'variant_type'.\n     argument #2 is 'function'; 'Variant' expected."),
			"error in function 'variant_type'.\n     argument #2 is 'function'; 'Variant' expected.");
	ErrorCapture cap;
	// The second element is the table itself. It becomes NIL with one report, and the array keeps
	// both places.
	EXPECT_EQ(eval("(function() local t = { 1 } t[2] = t local v = n:echo_variant(t) return v:size() .. ' ' .. tostring(v:array_get(1) == nil) end)()"),
			"2 true");
	EXPECT_EQ(cap.count(), 1u);
}

TEST_F(BindingsTest, FailedSafeCastGivesAnEmptyReference) {
	IAPI_Layer *other = memnew(IAPI_Layer);
	// Pushes the raw pointer under the base name "IObj"; the script still sees the object's real
	// class.
	tolua_pushiobj_noref(L, other, "IObj");
	lua_setglobal(L, "other");
	EXPECT_EQ(eval("tolua.type(other)"), "IAPI_Layer");
	ErrorCapture cap;
	// The argument passes as an engine object, but the cast to TestNode fails. The call goes ahead
	// with an empty reference, so the method answers false instead of raising an error.
	EXPECT_EQ(eval("TestNode():has_node(other)"), "false");
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Invalid Type Assignment (safe cast failed)" }));
	EXPECT_EQ(eval("TestNode():has_object(other)"), "true");
	EXPECT_EQ(eval("TestNode():has_node(TestNode())"), "true");
	EXPECT_EQ(eval("TestNode():has_node(nil)"), "false");
	// A Vector3 is no engine object at all and is refused before any cast.
	EXPECT_EQ(prefix(run("TestNode():has_node(Vector3())"), "error in function 'has_node'."), "error in function 'has_node'.");
}

TEST_F(BindingsTest, ObjectReferenceClassNamedAloneRefusesNil) {
	// IObjRef is a class of its own to scripts: nil is refused, as by every
	// class named alone, while IRef<T> takes nil as the null reference.
	EXPECT_EQ(prefix(run("TestNode():has_object(nil)"), "error in function 'has_object'.\n     argument #2 is 'nil'"),
			"error in function 'has_object'.\n     argument #2 is 'nil'");
	EXPECT_EQ(eval("TestNode():has_object(TestNode())"), "true");
	EXPECT_EQ(eval("TestNode():has_node(nil)"), "false");
}

TEST_F(BindingsTest, ClassVariablesPointIntoTheirOwner) {
	// p.normal is a view, so writing its x changes the plane. get_normal hands out a separate
	// vector, so setting g.x to 9 leaves the plane's 7 alone.
	ASSERT_EQ(run("p = Plane(0, 1, 0, 5) p.normal.x = 7 g = p:get_normal() g.x = 9"), "");
	EXPECT_EQ(eval("p.normal.x"), "7");
	EXPECT_EQ(eval("g.x"), "9");
	EXPECT_EQ(eval("p.d"), "5");
	EXPECT_EQ(msg(run("p.d = 'x'")), "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n");
	EXPECT_EQ(prefix(run("p.normal = 3"), "invalid type in variable assignment."), "invalid type in variable assignment.");
	EXPECT_EQ(run("p.normal = Vector3(1, 1, 1)"), "");
	EXPECT_EQ(eval("p.normal.z"), "1");
	EXPECT_EQ(eval("IAPI.PropertyInfo(Variant.INT, 'a/b').path"), "a/b");
	// The type name of a signal is its full C++ spelling, spaces included.
	EXPECT_EQ(eval("tolua.type(TestNode().child_signal)"), "Signal<Method1<IRef<TestNode> > >");
}

TEST_F(BindingsTest, ArraysAreZeroBasedAndChecked) {
	ASSERT_EQ(run("f = Face3(Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(3, 0, 0))"), "");
	// Joins the x of the first and the last corner, 1 and 3, into 13.
	EXPECT_EQ(eval("f.vertex[0].x .. f.vertex[2].x"), "13");
	// Both ends are checked: -1 lies just below the range and 3 just above it for three corners.
	EXPECT_EQ(msg(run("return f.vertex[-1]")), "array indexing out of range.");
	EXPECT_EQ(msg(run("return f.vertex[3]")), "array indexing out of range.");
	EXPECT_EQ(msg(run("return f.vertex.a")), "invalid type in array indexing.\n     value is 'string'; 'number' expected.\n");
	EXPECT_EQ(run("f.vertex[1] = Vector3(5, 5, 5)"), "");
	EXPECT_EQ(eval("f.vertex[1].y"), "5");
	EXPECT_EQ(prefix(run("f.vertex[1] = 4"), "invalid type in variable assignment."), "invalid type in variable assignment.");
	// nil is refused as well, since an element is assigned from an object and there is none to
	// copy. The corner keeps its 5.
	EXPECT_EQ(prefix(run("f.vertex[1] = nil"), "invalid type in variable assignment."), "invalid type in variable assignment.");
	EXPECT_EQ(eval("f.vertex[1].y"), "5");
	// An element is a view into the face.
	EXPECT_EQ(run("f.vertex[0].x = 7"), "");
	// The corners now have x of 7, 5 and 3, with a mean of 5. Had the write gone to a copy, the
	// mean would be (1 + 5 + 3) / 3 = 3.
	EXPECT_EQ(eval("f:get_median_point().x"), "5");
}

TEST_F(BindingsTest, ConstantObjectsPassOnlyConstantChecks) {
	EXPECT_EQ(eval("tolua.type(Matrix4.IDENTITY)"), "const Matrix4");
	EXPECT_EQ(eval("Matrix4.IDENTITY:is_identity()"), "true");
	// A constant object is accepted where the parameter is constant; transpose below changes its
	// object and so refuses it.
	EXPECT_EQ(eval("Matrix4():cmp(Matrix4.IDENTITY)"), "true");
	EXPECT_EQ(eval("Matrix4.IDENTITY:get(0, 0)"), "1");
	EXPECT_EQ(prefix(run("Matrix4.IDENTITY:transpose()"), "error in function 'transpose'.\n     argument #1 is 'const Matrix4'; 'Matrix4' expected."),
			"error in function 'transpose'.\n     argument #1 is 'const Matrix4'; 'Matrix4' expected.");
	EXPECT_EQ(msg(run("Matrix4.IDENTITY = Matrix4()")), "variable 'IDENTITY' is read-only");
	EXPECT_EQ(eval("Matrix4.IDENTITY:is_identity()"), "true");
}

// Methods and variables are found, and arguments pass or are refused, exactly
// as tolua's own lookup and checks decide, whatever shortcut the wrappers
// take for an object of their own class.
TEST_F(BindingsTest, LookupAndChecksResolveAsToluaDoes) {
	// Both names are put straight into the class table. "inf" can be read as a number and "iota"
	// cannot, though they start alike, so only iota may be found there.
	run("rawset(Vector3, 'iota', 'method') rawset(Vector3, 'inf', 'method')");
	// An empty peer table must fall through to the class: 1 + 4 + 9 = 14. The string '0' works as
	// an index and reaches the first element, the 5.
	const std::pair<const char *, const char *> cases[] = {
		{ "Vector3(1, 2, 3):dot(Vector3(4, 5, 6))", "32" },
		{ "Vector3:cross(Vector3(1, 0, 0), Vector3(0, 1, 0)).z", "1" },
		{ "Vector3(1, 2, 3).y", "2" },
		{ "tostring(Vector3(1, 2, 3).nothing)", "nil" },
		// A method of a base class, on an object of a derived one.
		{ "TestNode('a'):get_type()", "TestNode" },
		{ "TestNode('a'):get_name()", "a" },
		{ "TestNode('a').position.z", "0" },
		// A peer table comes before the class.
		{ "(function() local v = Vector3(1, 2, 3) tolua.setpeer(v, { dot = function() return 'peer' end }) return v:dot(v) end)()", "peer" },
		{ "(function() local v = Vector3(1, 2, 3) tolua.setpeer(v, {}) return v:dot(v) end)()", "14" },
		// A key that reads as a number is an index: operator[], never a
		// name in the class table.
		{ "(function() local d = DVector_real_t_() d:push_back(5) return d['0'] end)()", "5" },
		{ "Vector3().iota", "method" },
		{ "tostring(Vector3().inf)", "nil" },
		// A constant object passes as constant only (it has a metatable of
		// its own).
		{ "Matrix4.IDENTITY:cmp(Matrix4.IDENTITY)", "true" },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(eval(c.first), c.second) << c.first;
	}
	// With dot called as a plain function, the wrong self is reported as argument #1. For nil the
	// message asks for a 'value' instead of naming the class.
	const std::pair<const char *, const char *> errors[] = {
		{ "Vector3():dot(Plane())", "error in function 'dot'.\n     argument #2 is 'Plane'; 'const Vector3' expected.\n" },
		{ "Vector3.dot(Plane(), Vector3())", "error in function 'dot'.\n     argument #1 is 'Plane'; 'const Vector3' expected.\n" },
		{ "Vector3():dot(nil)", "error in function 'dot'.\n     argument #2 is 'nil'; 'value' expected.\n" },
		{ "Vector3():dot({})", "error in function 'dot'.\n     argument #2 is 'table'; 'const Vector3' expected.\n" },
		{ "Matrix4.IDENTITY:transpose()", "error in function 'transpose'.\n     argument #1 is 'const Matrix4'; 'Matrix4' expected.\n" },
	};
	for (const auto &c : errors) {
		EXPECT_EQ(msg(run(c.first)), c.second) << c.first;
	}
}

} // namespace
