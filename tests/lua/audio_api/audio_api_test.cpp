// The audio classes of the script API, run in the engine's own Lua state
// over the software audio server without a device: every test function of
// api_audio.lua is one case.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_sample_manager.h"
#include "drivers/sdl/mutex_sdl.h"
#include "fileio/audio_loader_wav.h"
#include "lua/prelude_harness.h"
#include "support/audio_test_server.h"
#include "types/iapi/iapi_persist.h"

using namespace prelude_test;

namespace {

const char *const SCRIPT = "api_audio.lua";

AudioTestServer *g_server = nullptr;

// The WAV loader, registered once for the whole program.
void register_wav_loader() {
	static AudioFormatLoaderWAV *loader = nullptr;
	if (!loader) {
		loader = new AudioFormatLoaderWAV;
		AudioLoader::add_audio_format_loader(loader);
	}
}

// mix_frames(n): one mix pass of n frames as the output driver runs it; the
// largest absolute sample value of the block.
int lua_mix_frames(lua_State *L) {
	int frames = (int)luaL_checknumber(L, 1);
	std::vector<int> buffer((size_t)frames * 2);
	g_server->mix_locked(buffer.data(), frames);
	int peak = 0;
	for (int v : buffer) {
		peak = std::max(peak, v < 0 ? -v : v);
	}
	lua_pushnumber(L, peak);
	return 1;
}

class AudioApi : public ScriptCase, public ::testing::WithParamInterface<std::string> {
	Mutex *(*saved_mutex)() = nullptr;

protected:
	std::unique_ptr<IAPI_Persist> persist;
	std::unique_ptr<AudioTestServer> server;

	void SetUp() override {
		saved_mutex = Mutex::create_func;
		Mutex_SDL::set_as_default();
		persist.reset(new IAPI_Persist);
		server.reset(new AudioTestServer);
		g_server = server.get();
		register_wav_loader();
		ScriptCase::SetUp();
	}

	void prepare(lua_State *p_state) override {
		lua_register(p_state, "mix_frames", lua_mix_frames);
	}

	void TearDown() override {
		// Lua lets go of its samples and streams before the server and the
		// registry of their reference records go.
		ScriptCase::TearDown();
		L = nullptr;
		g_server = nullptr;
		server.reset();
		persist.reset();
		Mutex::create_func = saved_mutex;
	}
};

TEST_P(AudioApi, Case) {
	run_case(SCRIPT, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Lua, AudioApi, ::testing::ValuesIn(lua_cases(SCRIPT)), case_name);

// A script that cannot be found or read would silently give no cases.
TEST(AudioApiScript, IsFound) {
	EXPECT_GE(lua_cases(SCRIPT).size(), 5u) << scripts_dir();
}

} // namespace
