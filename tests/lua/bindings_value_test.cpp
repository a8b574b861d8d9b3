/*
 * Exercises the passage of values between Lua and the engine: Lua values to Variants and back, the
 * class an engine object shows to scripts, the bytes a value counts as holding, and GUI timers run
 * by a service. The conversion tests evaluate expressions in the fixture's Lua state and compare
 * types, contents and the exact reports that ErrorCapture collects. Tables get the most attention,
 * because they can be deep, shared or cyclic while the resulting array has to end somewhere. The
 * timer tests keep time by hand: add_ms moves the clock and poll is then called to fire what has
 * come due, so the expected hits follow from the numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bindings_test_support.h"
#include "gui_bindings/gui_timer.h"
#include "lua/bindings/gui_signal_timer.h"
#include "support/error_capture.h"
#include "support/manual_timer.h"
#include "support/test_time.h"
#include "support/gui_reports.h"

namespace {

// Leaves the expression's one result on the stack, converts it and pops it. The conversion has to
// keep the stack level even when it walks nested tables, since a leftover slot would shift what
// its callers find at negative indices.
Variant to_variant(lua_State *L, const std::string &p_expression) {
	lua_test::run(L, "return " + p_expression, 1);
	int top = lua_gettop(L);
	Variant v = tolua_toVariant(L, -1, nullptr);
	EXPECT_EQ(lua_gettop(L), top);
	lua_pop(L, 1);
	return v;
}

TEST_F(BindingsTest, LuaValuesToVariants) {
	// Gives a_string the class name "String" although it points to an int, so a conversion that
	// trusted the name would read the wrong memory. It has to become NIL.
	tolua_usertype(L, "String");
	static int dummy = 0;
	tolua_pushusertype(L, &dummy, "String");
	lua_setglobal(L, "a_string");
	// Matrix4() converts but Matrix4.IDENTITY does not: the constant carries the type "const
	// Matrix4", and the result for it is NIL.
	const std::pair<const char *, Variant::Type> cases[] = {
		{ "nil", Variant::NIL },
		{ "true", Variant::BOOL },
		{ "7", Variant::REAL },
		{ "'text'", Variant::STRING },
		{ "{ 1, 'a', false, { 2 } }", Variant::VARIANT_ARRAY },
		{ "Vector3(1, 2, 3)", Variant::VECTOR3 },
		{ "Matrix4()", Variant::MATRIX4 },
		{ "Plane()", Variant::PLANE },
		{ "Rect3()", Variant::RECT3 },
		{ "Quat()", Variant::QUAT },
		{ "Color()", Variant::COLOR },
		{ "IObjOnDemand()", Variant::IOBJ_OD },
		{ "Variant(3)", Variant::REAL },
		{ "TestNode()", Variant::IOBJ },
		{ "Matrix4.IDENTITY", Variant::NIL },
		{ "a_string", Variant::NIL },
		{ "print", Variant::NIL },
		{ "coroutine.create(function() end)", Variant::NIL },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(to_variant(L, c.first).get_type(), c.second) << c.first;
	}
	// Lua counts from 1 and the array from 0, so 'a' is element 1 and the inner table element 3,
	// whose own element 0 is the 2.
	Variant nested = to_variant(L, "{ 1, 'a', false, { 2 } }");
	ASSERT_EQ(nested.size(), 4);
	EXPECT_EQ(nested.array_get(1).get_type(), Variant::STRING);
	EXPECT_EQ(nested.array_get(3).array_get(0).get_real(), 2.0);
	// Lua's escapes are decimal: \226\130\172 are the bytes e2 82 ac, one character in UTF-8 and
	// not three.
	EXPECT_EQ(to_variant(L, "'\\226\\130\\172'").get_string(), String::utf8("\xe2\x82\xac"));
	{
		ErrorCapture cap;
		// A table with named keys only has length 0, so it gives NIL and a report instead of an
		// empty array.
		EXPECT_EQ(to_variant(L, "{ a = 1 }").get_type(), Variant::NIL);
		EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' p_len <= 0 ' failed." }));
	}
	{
		// Deep nesting stops at a fixed depth instead of the C stack's end.
		ErrorCapture cap;
		Variant deep = to_variant(L, "(function() local t = { 1 } for i = 1, 10000 do t = { t } end return t end)()");
		EXPECT_EQ(deep.get_type(), Variant::VARIANT_ARRAY);
		// The 10001 tables form a single chain, which meets the limit in one place: one report,
		// and the levels above the cut stay arrays.
		EXPECT_EQ(cap.count(), 1u);
	}
	lua_pushlightuserdata(L, &dummy);
	EXPECT_EQ(tolua_toVariant(L, -1, nullptr).get_type(), Variant::NIL);
	tolua_Error err;
	EXPECT_FALSE(tolua_isVariant(L, -1, 0, &err));
	// The check was asked about index -1 but reports the absolute index, which stays valid when
	// the stack grows.
	EXPECT_EQ(err.index, lua_gettop(L));
	EXPECT_STREQ(err.type, "Variant");
	// An index above the top is a missing argument. The third parameter decides: 1 lets it pass as
	// a default, 0 refuses it.
	EXPECT_TRUE(tolua_isVariant(L, lua_gettop(L) + 1, 1, &err));
	EXPECT_FALSE(tolua_isVariant(L, lua_gettop(L) + 1, 0, &err));
	lua_pop(L, 1);
	lua_getglobal(L, "a_string");
	// Passing the check does not promise a value: this same object converted to NIL above.
	EXPECT_TRUE(tolua_isVariant(L, -1, 0, &err));
	lua_pop(L, 1);
}

// A table shared by several places converts once: sharing at every level
// must not give exponentially many arrays. Where a place was cut (too
// deep), the same table converts whole nearer the top.
TEST_F(BindingsTest, SharedTablesConvertOnce) {
	{
		ErrorCapture cap;
		// Only 41 tables exist, but a conversion that followed every path would make 2^40 copies
		// of the innermost one.
		Variant v = to_variant(L, "(function() local t = { 1 } for i = 1, 40 do t = { t, t } end return t end)()");
		Variant level = v;
		for (int i = 0; i < 40; i++) {
			ASSERT_EQ(level.get_type(), Variant::VARIANT_ARRAY) << i;
			ASSERT_EQ(level.size(), 2) << i;
			EXPECT_EQ(level.array_get(0).size(), level.array_get(1).size()) << i;
			level = level.array_get(1);
		}
		EXPECT_EQ(level.array_get(0).get_real(), 1.0);
		EXPECT_EQ(cap.count(), 0u);
	}
	ErrorCapture cap;
	// The leaf lies 71 tables below the root by way of the chain and directly below it as the
	// second element. A cut on the long path must not be kept as the leaf's result for the short
	// one, which still has to give 5.
	Variant v = to_variant(L, "(function() local leaf = { 5 } local chain = leaf for i = 1, 70 do chain = { chain } end"
							  " return { chain, leaf } end)()");
	ASSERT_EQ(v.size(), 2);
	EXPECT_EQ(v.array_get(1).array_get(0).get_real(), 5.0);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Tables nested deeper than MAX_TABLE_DEPTH convert to NIL." }));
}

// A table whose conversion made a cut converts afresh wherever it is met:
// shared at every level above a cycle, that would be exponentially many
// conversions. Repeats are bounded by what the first conversions cost.
TEST_F(BindingsTest, RepeatedConversionsAreBoundedByTheTablesMade) {
	ErrorCapture cap;
	// The innermost table holds the root again, and 40 doublings give 2^40 paths to it. Since a
	// result with a cut is not reused, only the bound on repeats lets this conversion end.
	Variant v = to_variant(L, "(function() local root = {} local t = { root } for i = 1, 40 do t = { t, t } end"
							  " root[1] = t return root end)()");
	ASSERT_EQ(v.get_type(), Variant::VARIANT_ARRAY);
	ASSERT_EQ(v.size(), 1);
	// The first levels convert whole; far down the repeats are cut.
	Variant level = v.array_get(0);
	for (int i = 0; i < 8; i++) {
		ASSERT_EQ(level.get_type(), Variant::VARIANT_ARRAY) << i;
		ASSERT_EQ(level.size(), 2) << i;
		level = level.array_get(0);
	}
	std::vector<std::string> messages = cap.messages();
	// The bound is reported once however many places it cuts, and the total of all reports stays
	// limited too.
	EXPECT_EQ(std::count(messages.begin(), messages.end(), "Tables met again more often than their contents pay for convert to NIL."), 1);
	EXPECT_LT(messages.size(), 5000u);
	// Below the bound nothing changes: the same cycle under a short chain
	// converts every place, each cut at the cycle.
	cap.clear();
	Variant small = to_variant(L, "(function() local root = {} local t = { root } for i = 1, 4 do t = { t, t } end"
								  " root[1] = t return root end)()");
	// Four doublings lead to the innermost table by 2^4 = 16 paths, and each path reports its own
	// cut.
	EXPECT_EQ(cap.messages(), std::vector<std::string>(16, "A table that contains itself converts to NIL there."));
	level = small.array_get(0);
	for (int i = 0; i < 4; i++) {
		ASSERT_EQ(level.size(), 2) << i;
		level = level.array_get(1);
	}
	// The cut place keeps its slot: the innermost array still has one element, and that element is
	// NIL.
	ASSERT_EQ(level.size(), 1);
	EXPECT_EQ(level.array_get(0).get_type(), Variant::NIL);
}

TEST_F(BindingsTest, VariantsToLuaValues) {
	const std::pair<Variant, const char *> cases[] = {
		{ Variant(), "nil" },
		{ Variant(true), "true" },
		{ Variant(7), "number 7" },
		{ Variant(2.5), "number 2.5" },
		{ Variant(String::utf8("\xc3\xa9")), "string \xc3\xa9" },
		{ Variant(Vector3(1, 2, 3)), "Vector3" },
		{ Variant(Plane()), "Plane" },
		{ Variant(Color()), "Color" },
		{ Variant(Image()), "Image" },
		{ Variant(Variant::INT_ARRAY, 2), "Variant" },
	};
	// show flattens a value into one comparable string: the class name for userdata, the plain
	// text for nil and booleans, otherwise the Lua type and the value, so 7 gives "number 7". An
	// INT_ARRAY has no class of its own here and shows up as a Variant userdata.
	run("function show(v) if type(v) == 'userdata' then return tolua.type(v) elseif v == nil or type(v) == 'boolean' then return tostring(v) end"
		" return type(v) .. ' ' .. old_tostring(v) end");
	for (const auto &c : cases) {
		lua_getglobal(L, "show");
		tolua_pushVariant(L, c.first);
		lua_call(L, 1, 1);
		EXPECT_EQ(lua_tostring(L, -1), std::string(c.second));
		lua_pop(L, 1);
	}
	// INT 7 comes back as REAL 7.
	tolua_pushVariant(L, Variant(7));
	Variant back = tolua_toVariant(L, -1, nullptr);
	lua_pop(L, 1);
	EXPECT_EQ(back.get_type(), Variant::REAL);
	EXPECT_EQ(back.get_real(), 7.0);
	// The script API's tostring prints a Vector3 as its Variant would, while nil and tables keep
	// Lua's usual text.
	EXPECT_EQ(eval("tostring(Vector3(1, 2, 3))"), lua_test::str(Variant(Vector3(1, 2, 3)).get_string()));
	EXPECT_EQ(eval("tostring(nil)"), "nil");
	EXPECT_EQ(eval("tostring({}):sub(1, 6)"), "table:");
}

TEST_F(BindingsTest, PushedObjectsTakeTheMostSpecificKnownType) {
	IRef<TestNode> node(memnew(TestNode("a")));
	IRef<IAPI_Layer> layer(memnew(IAPI_Layer));
	struct Case {
		IRef<IObj> obj;
		const char *type;
		const char *seen;
	};
	const Case cases[] = {
		{ IRef<IObj>(node), "IAPI", "TestNode" },
		{ IRef<IObj>(node), "Lua__TestNode", "Lua__TestNode" },
		// An override class inside a module keeps its name too.
		{ IRef<IObj>(node), "Game::Lua__TestNode", "Game::Lua__TestNode" },
		// Only the last component counts.
		{ IRef<IObj>(node), "Lua__Game::TestNodeHolder", "TestNode" },
		{ IRef<IObj>(layer), "", "IAPI_Layer" },
		{ IRef<IObj>(), "TestNode", "nil" },
	};
	// With both names registered, the outcome for them depends on the form of the name and not on
	// whether the state knows it.
	tolua_usertype(L, "Game::Lua__TestNode");
	tolua_usertype(L, "Lua__Game::TestNodeHolder");
	for (const Case &c : cases) {
		tolua_pushiobj(L, c.obj, c.type, true);
		std::string seen = lua_isnil(L, -1) ? "nil" : tolua_typename(L, -1);
		// The same node is pushed under several type names. Clearing the stack and collecting
		// keeps the userdata of one case, with its type, from being handed out again in the next.
		lua_settop(L, 0);
		EXPECT_EQ(seen, c.seen) << c.type;
		gc();
	}
}

/* GUI timers */

struct Counter : SignalTarget {
	int hits = 0;
	void hit() { hits++; }
};

// What a value handed to Lua holds is counted with it: at least the bytes
// behind it, and not much more (a block's header, a string buffer's
// rounding up to a power of two). Values that hold nothing of their own
// count nothing.
TEST(HeldBytes, EachValueCountsWhatItHolds) {
	String text = String::from_bytes((const uint8_t *)std::string(1000, 'x').data(), 1000);
	DVector<String> texts;
	ASSERT_EQ(texts.resize(10), OK);
	for (int i = 0; i < 10; i++) {
		// The added digit makes each string 1001 characters long and gives it contents of its own,
		// hence the 10 * 1001 expected below.
		texts.set(i, text + String::num(i));
	}
	Variant string_array;
	string_array.set_string_array(texts);
	Variant variants(Variant::VARIANT_ARRAY, 100);
	// The image's 512 * 512 * 4 = 1048576 bytes would break the upper bound below if the count
	// followed the elements.
	variants[0] = Variant(Image(512, 512, Image::FORMAT_RGBA)); // not visited
	DVector<int> ints;
	ASSERT_EQ(ints.resize(1000), OK);
	const struct {
		const char *name;
		size_t held;
		size_t at_least;
	} cases[] = {
		{ "image", tolua_held_bytes(Image(256, 256, Image::FORMAT_RGBA)), 256 * 256 * 4 },
		{ "image in a variant", tolua_held_bytes(Variant(Image(256, 256, Image::FORMAT_RGB))), 256 * 256 * 3 },
		{ "vector", tolua_held_bytes(ints), 1000 * sizeof(int) },
		{ "variant's array", tolua_held_bytes(Variant(Variant::REAL_ARRAY, 1000)), 1000 * sizeof(double) },
		{ "string", tolua_held_bytes(text), 1000 * sizeof(String::CharType) },
		{ "string in a variant", tolua_held_bytes(Variant(text)), 1000 * sizeof(String::CharType) },
		{ "strings", tolua_held_bytes(texts), 10 * 1001 * sizeof(String::CharType) },
		{ "strings in a variant", tolua_held_bytes(string_array), 10 * 1001 * sizeof(String::CharType) },
		{ "variants", tolua_held_bytes(variants), 100 * sizeof(Variant) },
	};
	for (const auto &c : cases) {
		EXPECT_GE(c.held, c.at_least) << c.name;
		// The factor 2 leaves room for a buffer rounded up to a power of two, the 256 for headers.
		// With 4-byte ints, 1000 of them must count between 4000 and 8256 bytes.
		EXPECT_LE(c.held, 2 * c.at_least + 256) << c.name;
	}
	EXPECT_EQ(tolua_held_bytes(Image()), 0u);
	EXPECT_EQ(tolua_held_bytes(DVector<int>()), 0u);
	EXPECT_EQ(tolua_held_bytes(String()), 0u);
	EXPECT_EQ(tolua_held_bytes(Variant(7)), 0u);
	EXPECT_EQ(tolua_held_bytes(Vector3(1, 2, 3)), 0u);
	// The same vector counts nothing by itself but its full size once a Variant holds it.
	EXPECT_EQ(tolua_held_bytes(Variant(Vector3(1, 2, 3))), sizeof(Vector3));
}

TEST(GuiTimerTest, SignalTimerFiresThroughItsService) {
	ManualTimer service;
	GUI::Window root(&service);
	GUI::Window child(&root);
	Counter counter;
	GUI::SignalTimer *timer = new GUI::SignalTimer(&child, 100);
	timer->timeout_signal.connect(&counter, &Counter::hit);
	// The argument does not pick a timer: 7 here and 0 further down both answer for this one.
	EXPECT_EQ(timer->get_interval(7), 100);
	service.poll();
	service.add_ms(350);
	service.poll();
	// 350 ms at an interval of 100 fire at 100, 200 and 300; the 50 ms left over count towards the
	// fourth.
	EXPECT_EQ(counter.hits, 3);
	timer->change_timer_interval(7, 500);
	EXPECT_EQ(timer->get_interval(0), 500);
	service.add_ms(50); // the countdown in progress still runs at the old interval
	service.poll();
	EXPECT_EQ(counter.hits, 4);
	delete timer;
	service.add_ms(10000);
	service.poll();
	EXPECT_EQ(counter.hits, 4);
	// Getting id 0 again shows that deleting the timer gave its slot back to the service.
	EXPECT_EQ(service.create_timer(Method(), 5), 0);
}

TEST(GuiTimerTest, TimerWithoutIdReportsAndNeverFires) {
	GUI::Window no_root;
	ErrorCapture cap;
	// The window has neither a parent nor a service, so the timer is left with the invalid id and
	// the calls below report instead of reaching a service.
	GUI::SignalTimer timer(&no_root, 10);
	EXPECT_EQ(gui_messages(cap), (std::vector<std::string>{ "No root" }));
	cap.clear();
	EXPECT_EQ(timer.get_interval(0), -1);
	timer.change_timer_interval(0, 100);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' id == INVALID_TIMER_ID ' failed. returned: -1",
									  "Condition ' id == INVALID_TIMER_ID ' failed." }));

	ManualTimer full;
	// Takes every slot, with ids handed out from 0 upwards, so that the next timer gets none.
	for (int i = 0; i < GUI_Timer::MAX_TIMERS; i++) {
		ASSERT_EQ(full.create_timer(Method(), 10), i);
	}
	GUI::Window root(&full);
	GUI::SignalTimer none(&root, 10);
	cap.clear();
	EXPECT_EQ(none.get_interval(0), -1);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' id == INVALID_TIMER_ID ' failed. returned: -1" }));
}

TEST(GuiTimerTest, ServiceChecksAndZeroInterval) {
	ManualTimer service;
	Counter counter;
	int id = service.create_timer(Method(&counter, &Counter::hit), 0);
	service.poll(); // no time has passed
	service.add_ms(1000);
	service.poll();
	// An interval of 0 fires once for each poll that sees time pass, not once per millisecond:
	// 1000 ms give a single hit.
	EXPECT_EQ(counter.hits, 1);
	service.add_ms(1);
	service.poll();
	EXPECT_EQ(counter.hits, 2);
	ErrorCapture cap;
	// MAX_TIMERS and -1 lie just outside the valid ids, while id + 1 is a valid id without a timer
	// and fails a different check.
	EXPECT_EQ(service.get_interval(GUI_Timer::MAX_TIMERS), -1);
	EXPECT_EQ(service.get_interval(id + 1), -1);
	service.change_timer_interval(-1, 5);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Index p_timer out of size (MAX_TIMERS).",
									  "Condition ' !timers[p_timer].active ' failed. returned: -1",
									  "Index p_timer out of size (MAX_TIMERS)." }));
	service.remove_timer(id);
	service.remove_timer(id);
}

TEST_F(BindingsTest, SignalTimerFromLua) {
	ManualTimer service;
	GUI::Window root(&service);
	// The window and the service live on the C++ stack; pushed this way they are not Lua's to
	// delete.
	tolua_pushusertype(L, &root, "GUI::Window");
	lua_setglobal(L, "window");
	tolua_pushusertype(L, &service, "GUI_Timer");
	lua_setglobal(L, "service");
	// The timer and the handler are globals so that neither is collected before the polls.
	ASSERT_EQ(run("t = GUI.SignalTimer(window, 20) fired = 0 h = LuaSignalHandler:create()"
				  " h:connect_signal(t.timeout_signal, 'Signal<Method>', function() fired = fired + 1 end)"), "");
	EXPECT_EQ(eval("t:get_interval(3)"), "20");
	service.poll();
	service.add_ms(45);
	// Polling from a script runs the handler inside a running Lua call. 45 ms at an interval of 20
	// make two hits.
	EXPECT_EQ(run("service:poll()"), "");
	EXPECT_EQ(eval("fired"), "2");
	// The service registers a constructor and poll only.
	EXPECT_EQ(eval("GUI_Timer.MAX_TIMERS"), "nil");
	EXPECT_EQ(eval("rawget(GUI_Timer, 'get_tick_ms') == nil and service:get_interval(99999) == -1"), "true");
	// The timer has to go while the window and service exist. Left to TearDown, it would be
	// finalized when the state closes, after both locals are destroyed.
	run("t = nil h = nil");
	gc();
}

} // namespace
