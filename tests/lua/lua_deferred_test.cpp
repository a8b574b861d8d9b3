// The queue of frees that scripts ask for: at once while no engine code is
// below the script, otherwise at a safe point, never while the object's own
// operation runs or before a waiting holder of it has gone.

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "lua/lua_deferred.h"

namespace {

class DeferredFrees : public ::testing::Test {
protected:
	lua_State *L = nullptr;
	std::vector<std::string> freed;
	int a = 0, b = 0, c = 0;

	void SetUp() override {
		L = luaL_newstate();
		tolua_deferred_open(L);
	}
	void TearDown() override {
		if (L) {
			lua_close(L);
		}
	}

	ToluaFree note(const char *p_name) {
		return [this, p_name](lua_State *) { freed.push_back(p_name); };
	}
	// Queues p_name's free, or runs it at once as a caller does when the
	// queue says so.
	void free_later(void *p_object, const char *p_name, ToluaInUse p_in_use = nullptr) {
		if (!tolua_defer_free(L, p_object, note(p_name), p_in_use)) {
			note(p_name)(L);
		}
	}
	std::string order() const {
		std::string text;
		for (const std::string &name : freed) {
			text += (text.empty() ? "" : ",") + name;
		}
		return text;
	}
};

TEST_F(DeferredFrees, NothingBelowTheScriptFreesAtOnce) {
	free_later(&a, "a");
	EXPECT_EQ(order(), "a");
	EXPECT_EQ(tolua_deferred_count(L), 0);
}

TEST_F(DeferredFrees, AFreeDuringAnOperationWaitsForItsEnd) {
	{
		ToluaBusy operation(&b, L, true);
		{
			// A signal's handler inside the operation deletes its object.
			ToluaBusy handler(&c, L);
			free_later(&b, "b");
			free_later(&a, "a");
		}
		EXPECT_EQ(order(), "") << "nothing is freed under running engine code";
		EXPECT_TRUE(tolua_free_is_deferred(&b));
		tolua_free_deferred(L);
		EXPECT_EQ(order(), "a") << "a safe point inside the operation skips its own object";
	}
	EXPECT_EQ(order(), "a,b") << "the operation's end is a safe point";
	EXPECT_FALSE(tolua_free_is_deferred(&b));
}

TEST_F(DeferredFrees, AnObjectQueuedTwiceIsFreedOnce) {
	{
		ToluaBusy operation(&c, L, true);
		free_later(&a, "a");
		free_later(&a, "a again");
	}
	EXPECT_EQ(order(), "a");
}

TEST_F(DeferredFrees, AnObjectTheEngineDestroyedIsNotFreedAgain) {
	{
		ToluaBusy operation(&c, L, true);
		free_later(&a, "a");
		free_later(&b, "b");
		tolua_deferred_forget(&a);
	}
	EXPECT_EQ(order(), "b");
}

TEST_F(DeferredFrees, AnObjectInUseWaitsUntilItIsNot) {
	bool held = true;
	{
		ToluaBusy operation(&c, L, true);
		free_later(&a, "a", [&held](lua_State *) { return held; });
	}
	EXPECT_EQ(order(), "");
	held = false;
	tolua_free_deferred(L);
	EXPECT_EQ(order(), "a");
}

TEST_F(DeferredFrees, WhatAWaitingHolderHeldGoesAfterIt) {
	{
		ToluaBusy holder_runs(&a, L, true);
		// The holder a, whose operation runs, is deleted: it held b, which is
		// let go at once and deleted too.
		free_later(&a, "a");
		tolua_deferred_hold(L, &a, &b);
		{
			ToluaBusy other(&c, L);
			free_later(&b, "b");
		}
		tolua_free_deferred(L);
		EXPECT_EQ(order(), "") << "b waits for its holder, which waits for its operation";
	}
	EXPECT_EQ(order(), "a,b");
}

TEST_F(DeferredFrees, WhatAHolderInUseHeldWaitsWithIt) {
	// Nothing is busy: the holder waits because it is in use, and what it
	// held waits with it, at a safe point and at the close alike.
	for (bool closing : { false, true }) {
		SCOPED_TRACE(closing ? "close" : "safe point");
		if (!L) {
			SetUp();
		}
		freed.clear();
		bool in_use = true;
		free_later(&a, "a", [&in_use](lua_State *) { return in_use; });
		tolua_deferred_hold(L, &a, &b);
		free_later(&b, "b");
		tolua_free_deferred(L);
		EXPECT_EQ(order(), "");
		if (closing) {
			lua_close(L);
			L = nullptr;
		} else {
			in_use = false;
			tolua_free_deferred(L);
			lua_close(L);
			L = nullptr;
		}
		EXPECT_EQ(order(), "a,b");
	}
}

TEST_F(DeferredFrees, AHolderFreedAtOnceHoldsNothingBack) {
	free_later(&a, "a");
	tolua_deferred_hold(L, &a, &b);
	free_later(&b, "b");
	EXPECT_EQ(order(), "a,b");
	EXPECT_EQ(tolua_deferred_count(L), 0);
}

TEST_F(DeferredFrees, AFreeThatQueuesMoreIsFollowedInTheSamePass) {
	{
		ToluaBusy operation(&c, L, true);
		ToluaFree outer = [this](lua_State *) {
			freed.push_back("a");
			free_later(&b, "b");
		};
		ASSERT_TRUE(tolua_defer_free(L, &a, outer));
	}
	EXPECT_EQ(order(), "a,b");
}

TEST_F(DeferredFrees, TheStateClosingFreesEverythingWithoutTheState) {
	std::vector<bool> had_state;
	ToluaBusy stale(&c, L);
	ASSERT_TRUE(tolua_defer_free(L, &a, [&](lua_State *S) { had_state.push_back(S != nullptr); }, [](lua_State *) { return true; }));
	ASSERT_TRUE(tolua_defer_free(L, &b, [&](lua_State *S) { had_state.push_back(S != nullptr); }));
	lua_close(L);
	L = nullptr;
	EXPECT_EQ(had_state, std::vector<bool>({ false, false }));
}

TEST_F(DeferredFrees, ATopLevelSafePointDropsMarksAnErrorLeftBehind) {
	// A mark whose guard a Lua error skipped: the guard is never destroyed.
	alignas(ToluaBusy) unsigned char storage[sizeof(ToluaBusy)];
	new (storage) ToluaBusy(&c, L);
	free_later(&a, "a");
	EXPECT_EQ(order(), "");
	tolua_free_deferred_at_top(L);
	EXPECT_EQ(order(), "a");
	free_later(&b, "b");
	EXPECT_EQ(order(), "a,b") << "with the mark gone, frees are at once again";
}

// A bound operation whose native code raises a Lua error: its guard's end
// never runs.
int erring_operation(lua_State *L) {
	static int object;
	new (lua_newuserdata(L, sizeof(ToluaBusy))) ToluaBusy(&object, L, true);
	return luaL_error(L, "the operation failed");
}

TEST_F(DeferredFrees, AScriptsPcallOrResumeDropsTheMarksOfWhatItsErrorCrossed) {
	luaL_openlibs(L);
	tolua_deferred_protect_pcall(L);
	lua_register(L, "erring_operation", erring_operation);
	for (const char *call : { "assert(not pcall(erring_operation))", "assert(not xpcall(erring_operation, print))",
				 "assert(select('#', pcall(function(...) return ... end, 1, 2)) == 3)",
				 "assert(not coroutine.resume(coroutine.create(function() erring_operation() end)))",
				 "assert(not pcall(coroutine.wrap(function() erring_operation() end)))",
				 "local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) erring_operation() end)"
				 " local ok, v = coroutine.resume(co, 1) assert(ok and v == 2)"
				 " assert(not coroutine.resume(co, 3)) assert(coroutine.status(co) == 'dead')" }) {
		ASSERT_EQ(luaL_dostring(L, call), 0) << call << ": " << lua_tostring(L, -1);
		EXPECT_EQ(tolua_busy_depth(), 0u) << call;
	}
	free_later(&a, "a");
	EXPECT_EQ(order(), "a") << "nothing is left busy";
}

TEST_F(DeferredFrees, AStateWithoutAQueueFreesAtOnce) {
	lua_State *plain = luaL_newstate();
	ToluaBusy operation(&c, plain);
	EXPECT_FALSE(tolua_defer_free(plain, &a, note("a")));
	EXPECT_FALSE(tolua_defer_release(plain, IRef<IObj>(), &a));
	lua_close(plain);
}

} // namespace
