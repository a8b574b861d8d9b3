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
#include <vector>

#include "bindings_test_support.h"
#include "lua_test_support.h"
#include "left_to_nobody_cases.h"
#include "os/memory_pool_static.h"

namespace {

std::vector<ScriptCase> cases() {
	std::vector<ScriptCase> out;
	for (const LeftToNobodyCase &c : LEFT_TO_NOBODY_CASES) {
		out.push_back({ c.name, c.script });
	}
	return out;
}


// Three thousand rounds keep a case within seconds under the sanitizers;
// bench_lua_bindings runs ten thousand of each.
const int FIRST_ROUNDS = 1000;
const int ALL_ROUNDS = 3000;
// Lua's tables (the handles' boxes, the holds) keep what they grew to; a
// round that leaves anything behind costs tens to hundreds of bytes, two
// thousand times over.
const size_t TOLERANCE = 16 * 1024;

class LeftToNobody : public ScriptCaseTest {
protected:
	MemoryPoolStatic *previous = nullptr;
	CountingPool *pool = nullptr;

	LeftToNobody() :
			ScriptCaseTest({}) {}

	void SetUp() override {
		previous = MemoryPoolStatic::get_singleton();
		pool = new CountingPool;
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
	ASSERT_EQ(run("for i = 1, 4 do round() end"), "");
	lua_close(L);
	L = nullptr;
	EXPECT_EQ(pool->live_bytes, before);
	EXPECT_EQ(pool->live.size(), blocks);
}

INSTANTIATE_TEST_SUITE_P(Scripts, LeftToNobody, ::testing::ValuesIn(cases()), script_case_name);

} // namespace
