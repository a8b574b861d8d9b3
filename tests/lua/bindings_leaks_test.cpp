// Nothing a script made is left to nobody: each case's round makes toolkit
// objects, ties them to one another in one shape and drops them. Run many
// times, the engine's static pool (where Lua's own memory comes from too)
// must hold as much after the last round as after the first thousand, once
// the collector has run; a round that leaves one frame or one window behind
// grows it without bound. Then the state closes with a round's objects
// left to it, and the pool gets back every block made since the state
// was (the sanitizer's leak check sees the same at the program's end).

#include <gtest/gtest.h>

#include <string>

#include "bindings_test_support.h"
#include "lua_test_support.h"
#include "os/memory_pool_static.h"

namespace {

// Each case defines round(): one round of its shape, which drops all it made.
const ScriptCase CASES[] = {
	// A container's clear hands back frames a script gave it: the script's
	// again, whether or not it kept a handle.
	{ "FramesAContainerClearHandsBack", R"(
		local make = { GUI.Label, GUI.Button, GUI.Widget, GUI.LineEdit, GUI.VBoxContainer }
		local boxes = { GUI.VBoxContainer, GUI.HBoxContainer, GUI.StackContainer, GUI.GridContainer }
		local n = 0
		function round()
			n = n + 1
			local c = boxes[n % #boxes + 1]()
			local f = make[n % #make + 1]()
			c:add_frame(f)
			f = nil
			-- A container inside, with a child of its own.
			local inner = GUI.HBoxContainer()
			inner:add_frame(GUI.Label('x'))
			c:add_frame(inner)
			inner = nil
			collectgarbage('step')
			c:clear()
		end
	)" },
	{ "FramesClearedFromAWindowsRoot", R"(
		function round()
			local w = GUI.Window()
			local root = GUI.VBoxContainer()
			w:set_root_frame(root)
			root:add_frame(GUI.Button('b'))
			root:add_frame(GUI.Label('l'))
			root = nil
			collectgarbage('step')
			w:get_root_frame():clear()
		end
	)" },
	// A loose frame given a window: the window is not its owner.
	{ "ALooseFrameGivenAWindow", R"(
		local make = { GUI.Widget, GUI.Label, GUI.Button, GUI.VBoxContainer }
		local n = 0
		function round()
			n = n + 1
			local f = make[n % #make + 1]()
			f:set_window(GUI.Window())
		end
	)" },
	{ "ALooseFrameGivenAWindowThatKeepsIt", R"(
		function round()
			local f = GUI.Label('x')
			local w = GUI.Window()
			f:set_window(w)
			-- The window's peer refers to the frame: a cycle through the hold.
			w.mine = f
		end
	)" },
	{ "ALooseFrameGivenAChildWindow", R"(
		function round()
			local parent = GUI.Window()
			local w = GUI.Window(parent)
			GUI.Widget():set_window(w)
		end
	)" },
	// A parent that does not list the child is not its owner either.
	{ "AFrameGivenAParentThatDoesNotListIt", R"(
		local make = { GUI.VBoxContainer, GUI.HBoxContainer, GUI.FixedContainer, GUI.CenterContainer }
		local n = 0
		function round()
			n = n + 1
			local f = GUI.Button('b')
			f:set_parent(make[n % #make + 1]())
		end
	)" },
	{ "AParentThatDoesNotListTheChildKeepsIt", R"(
		function round()
			local c = GUI.VBoxContainer()
			local f = GUI.Widget()
			f:set_parent(c)
			-- The container's peer refers to the frame: a cycle through the hold.
			c.kid = f
		end
	)" },
	{ "AChainOfParentsThatDoNotList", R"(
		function round()
			local a, b, c = GUI.VBoxContainer(), GUI.VBoxContainer(), GUI.Widget()
			c:set_parent(b)
			b:set_parent(a)
			a.last = c
		end
	)" },
	{ "AFrameGivenAParentAndAWindow", R"(
		function round()
			local f = GUI.Label('x')
			local w = GUI.Window()
			f:set_parent(GUI.HBoxContainer())
			f:set_window(w)
			w.f = f
		end
	)" },
};

const int FIRST_ROUNDS = 1000;
const int ALL_ROUNDS = 10000;
// Lua's tables (the handles' boxes, the holds) keep what they grew to; a
// round left behind costs hundreds of bytes, thousands of times over.
const size_t TOLERANCE = 32 * 1024;

class LeftToNobody : public ScriptCaseTest {
protected:
	MemoryPoolStatic *previous = nullptr;
	lua_test::CountingPool *pool = nullptr;

	LeftToNobody() :
			ScriptCaseTest({}) {}

	void SetUp() override {
		previous = MemoryPoolStatic::get_singleton();
		pool = new lua_test::CountingPool;
		ScriptCaseTest::SetUp();
	}
	void TearDown() override {
		ScriptCaseTest::TearDown();
		MemoryPoolStatic::singleton = previous;
		delete pool;
	}

	size_t used_after_collect() {
		gc();
		gc();
		return pool->live_bytes;
	}

	void rounds(int p_count) {
		// A full collection every hundred rounds, as a frame loop's steps
		// would keep up: what is live between them, and so the size Lua's
		// tables grow to, is the same in every stretch of rounds.
		ASSERT_EQ(run("for i = 1, " + std::to_string(p_count) + " do round() if i % 100 == 0 then collectgarbage() end end"), "");
	}
};

TEST_P(LeftToNobody, MemoryStaysFlat) {
	ASSERT_EQ(run(GetParam().script), "");
	rounds(FIRST_ROUNDS);
	size_t first = used_after_collect();
	rounds(ALL_ROUNDS - FIRST_ROUNDS);
	size_t last = used_after_collect();
	EXPECT_LE(last, first + TOLERANCE) << "grew " << (last - first) / (ALL_ROUNDS - FIRST_ROUNDS) << " B a round";
}

TEST_P(LeftToNobody, TheStateCloseFreesARoundLeftToIt) {
	lua_close(L);
	L = nullptr;
	size_t before = pool->live_bytes;
	size_t blocks = pool->live.size();
	BindingsTest::SetUp();
	ASSERT_EQ(run(GetParam().script), "");
	ASSERT_EQ(run("keep = {} for i = 1, 4 do round() end"), "");
	lua_close(L);
	L = nullptr;
	EXPECT_EQ(pool->live_bytes, before);
	EXPECT_EQ(pool->live.size(), blocks);
}

INSTANTIATE_TEST_SUITE_P(Scripts, LeftToNobody, ::testing::ValuesIn(CASES), script_case_name);

} // namespace
