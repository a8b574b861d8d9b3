// Calls into the scene and animation classes of the script API against raw
// lua_CFunctions making the same engine call in the same run, and the cost
// of the engine calling a Lua node's operations.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "animation/animation.h"
#include "drivers/sdl/mutex_sdl.h"
#include "lua/bindings/corvane.h"
#include "lua/lua_manager.h"
#include "lua/lua_value.h"
#include "lua_call_bench.h"
#include "scene/nodes/node.h"
#include "types/iapi/iapi_persist.h"

namespace {

using namespace lua_call_bench;

// Peers: the object travels as a light userdata, the engine call is the same.
int plain_get_track_count(lua_State *L) {
	// A light userdata carries no type, so the cast is unchecked and the script must pass the
	// pointer pushed for this peer. For a full userdata, lua_touserdata would return the address
	// of its block, not the object.
	Animation *a = static_cast<Animation *>(lua_touserdata(L, 1));
	lua_pushnumber(L, a->get_track_count());
	return 1;
}

int plain_get_child(lua_State *L) {
	Node *n = static_cast<Node *>(lua_touserdata(L, 1));
	// The child is looked up by name on each call. Wrapping it in a temporary IRef and pushing it
	// as a Node is part of the time measured here.
	tolua_pushiobj(L, IRef<IObj>(n->get_child(lua_tostring(L, 2))), "Node", false);
	return 1;
}

void BM_ApiAnimationGetTrackCount(benchmark::State &state) {
	// Declared first so that it is destroyed last, after the Lua state is closed.
	Registry registry;
	lua_State *L = api_state();
	run(L, "a = Animation() a:add_track('hip')"
		   " function loop(n) local s = 0 for i = 1, n do s = s + a:get_track_count() end return s end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_ApiAnimationGetTrackCount)->Unit(benchmark::kMillisecond);

void BM_PlainAnimationGetTrackCount(benchmark::State &state) {
	Registry registry;
	lua_State *L = api_state();
	// This reference keeps the animation alive while Lua holds only a bare pointer to it. It is
	// dropped on return, after lua_close and before the registry goes.
	IRef<Animation> a(memnew(Animation));
	a->add_track("hip");
	lua_register(L, "plain_get_track_count", plain_get_track_count);
	lua_pushlightuserdata(L, a.ptr());
	lua_setglobal(L, "a");
	run(L, "function loop(n) local s = 0 for i = 1, n do s = s + plain_get_track_count(a) end return s end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_PlainAnimationGetTrackCount)->Unit(benchmark::kMillisecond);

void BM_ApiNodeGetChild(benchmark::State &state) {
	Registry registry;
	lua_State *L = api_state();
	run(L, "root = Node() local a = Node() a:set_name('a') root:add_child(a)"
		   " function loop(n) local c for i = 1, n do c = root:get_child('a') end return c end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_ApiNodeGetChild)->Unit(benchmark::kMillisecond);

void BM_PlainNodeGetChild(benchmark::State &state) {
	Registry registry;
	lua_State *L = api_state();
	IRef<Node> root(memnew(Node));
	IRef<Node> a(memnew(Node));
	a->set_name("a");
	// The name is set before the child is added, and it must match the 'a' that the loop asks for.
	root->add_child(a);
	lua_register(L, "plain_get_child", plain_get_child);
	lua_pushlightuserdata(L, root.ptr());
	lua_setglobal(L, "root");
	run(L, "function loop(n) local c for i = 1, n do c = plain_get_child(root, 'a') end return c end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_PlainNodeGetChild)->Unit(benchmark::kMillisecond);

// The engine calling get_name (overridden in Lua) and get_type (not
// overridden) of a Lua__Node, attached (arg 1) or not (arg 0).
void override_dispatch(benchmark::State &state, bool p_overridden) {
	Registry registry;
	lua_State *L = api_state();
	// Both objects are Lua__Node underneath, but only NamedNode supplies a get_name in Lua.
	run(L, "class('NamedNode', Lua__Node) function NamedNode:get_name() return 'lua' end"
		   " node = NamedNode:new() plain = Lua__Node()");
	lua_getglobal(L, state.range(0) ? "node" : "plain");
	// The pointer outlives the pop because the global still refers to the object, so it is good
	// until lua_close.
	Node *node = static_cast<Node *>(tolua_tousertype(L, -1, nullptr));
	lua_pop(L, 1);
	int64_t length = 0;
	for (auto _ : state) {
		for (int i = 0; i < 1000000; i++) {
			// For the overridden get_name each call adds 3, the length of 'lua', so one iteration
			// adds 3000000.
			length += (p_overridden ? node->get_name() : node->get_type()).length();
		}
	}
	benchmark::DoNotOptimize(length);
	// The factor must match the inner loop's count, or the rate per call is wrong.
	state.SetItemsProcessed(state.iterations() * 1000000);
	lua_close(L);
}

void BM_OverrideDispatchOverridden(benchmark::State &state) {
	override_dispatch(state, true);
}
BENCHMARK(BM_OverrideDispatchOverridden)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// NamedNode defines no get_type, so the gap between the two args is what an attached Lua class
// adds to a call it does not override.
void BM_OverrideDispatchNotOverridden(benchmark::State &state) {
	override_dispatch(state, false);
}
BENCHMARK(BM_OverrideDispatchNotOverridden)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
