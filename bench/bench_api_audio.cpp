// AudioServer:is_fx_active through the script API against a raw
// lua_CFunction making the same engine call in the same run.

#include <benchmark/benchmark.h>

#include <cstdio>

#include "audio/audio_server_sw.h"
#include "drivers/sdl/mutex_sdl.h"
#include "lua/bindings/corvane.h"
#include "lua/lua_manager.h"
#include "lua/lua_value.h"
#include "lua_call_bench.h"
#include "types/iapi/iapi_persist.h"

namespace {

using namespace lua_call_bench;

// The software server without a device: nothing mixes, the query is the
// same.
class QuietServer : public AudioServerSoftware {
public:
	void lock() override {}
	void unlock() override {}
	QuietServer() :
			AudioServerSoftware(1 << 20) {}
};

int plain_is_fx_active(lua_State *L) {
	AudioServer *server = static_cast<AudioServer *>(lua_touserdata(L, 1));
	lua_pushboolean(L, server->is_fx_active((int)lua_tonumber(L, 2)));
	return 1;
}

void BM_ApiAudioServerIsFxActive(benchmark::State &state) {
	Registry registry;
	QuietServer server;
	lua_State *L = api_state();
	run(L, "server = AudioServer:get_singleton()"
		   " function loop(n) local a for i = 1, n do a = server:is_fx_active(i % 64) end return a end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_ApiAudioServerIsFxActive)->Unit(benchmark::kMillisecond);

void BM_PlainAudioServerIsFxActive(benchmark::State &state) {
	Registry registry;
	QuietServer server;
	lua_State *L = api_state();
	lua_register(L, "plain_is_fx_active", plain_is_fx_active);
	lua_pushlightuserdata(L, &server);
	lua_setglobal(L, "server");
	run(L, "function loop(n) local a for i = 1, n do a = plain_is_fx_active(server, i % 64) end return a end");
	lua_loop(state, L);
	lua_close(L);
}
BENCHMARK(BM_PlainAudioServerIsFxActive)->Unit(benchmark::kMillisecond);

} // namespace
