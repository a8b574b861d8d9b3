#ifndef TESTS_AUDIO_XM_TEST_SUPPORT_H
#define TESTS_AUDIO_XM_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio/audio_mixer_sw.h"
#include "audio/audio_stream_xm.h"
#include "audio_test_support.h"
#include "drivers/libc/file_access_posix.h"
#include "os/memory.h"
#include "os/path_translate.h"
#include "support/audio_test_server.h"
#include "support/temp_dir.h"
#include "types/iapi/iapi_persist.h"

namespace xm_test {

inline std::string source_dir() {
	const char *dir = std::getenv("ENGINE_SOURCE_DIR");
	return dir ? dir : ".";
}

// The interpreter for the writer: XM_PYTHON, else the system's own (version
// managers' wrappers cost seconds per start).
inline std::string python() {
	const char *env = std::getenv("XM_PYTHON");
	if (env) {
		return env;
	}
	std::ifstream system_python("/usr/bin/python3");
	return system_python.good() ? "/usr/bin/python3" : "python3";
}

// Writes a module from a JSON description with the project's writer; the
// extra arguments pick a hostile variant or a truncation.
inline bool write_module(const TempDir &p_dir, const std::string &p_json, const std::string &p_out, const std::string &p_args = "") {
	std::string desc = p_dir / "desc.json";
	{
		std::ofstream f(desc);
		f << p_json;
	}
	return audio_test::run(python() + " '" + source_dir() + "/tools/xm_writer.py' '" + desc + "' '" + p_out + "' " + p_args);
}

// A looped 8-bit sample of 64 frames: a square wave.
inline std::string looped_sample(const std::string &p_extra = "") {
	std::string data;
	for (int i = 0; i < 64; i++) {
		data += (i ? "," : "") + std::to_string(i < 32 ? 100 : -100);
	}
	return R"({"bits":8,"loop":1,"loop_start":0,"loop_length":64,"volume":40,"pan":128,"data":[)" + data + "]" + p_extra + "}";
}

inline std::string instrument(const std::string &p_extra = "", const std::string &p_sample_extra = "") {
	return R"({"samples":[)" + looped_sample(p_sample_extra) + "]" + p_extra + "}";
}

// One pattern of p_rows rows holding p_cells, one instrument.
inline std::string song(const std::string &p_cells, int p_rows = 16, const std::string &p_extra = "", const std::string &p_instruments = "") {
	std::string ins = p_instruments.empty() ? instrument() : p_instruments;
	return R"({"channels":2,"orders":[0],"patterns":[{"rows":)" + std::to_string(p_rows) + R"(,"cells":[)" + p_cells + R"(]}],"instruments":[)" +
			ins + "]" + p_extra + "}";
}

// A stream on a test server, reading files through the POSIX driver.
class XMFixture : public ::testing::Test {
	FileAccess *(*saved_file)() = nullptr;
	PathTranslateFunc saved_translate = nullptr;

protected:
	TempDir dir;
	IAPI_Persist *persist = nullptr;
	AudioTestServer *server = nullptr;
	AudioStreamXM *stream = nullptr;
	int memory = 1 << 20;

	void SetUp() override {
		saved_file = FileAccess::create_func;
		saved_translate = path_translate_func;
		path_translate_func = nullptr;
		FileAccessPosix::set_as_default();
		persist = memnew(IAPI_Persist);
		server = new AudioTestServer(memory);
		stream = memnew(AudioStreamXM);
	}
	void TearDown() override {
		if (stream) {
			memdelete(stream);
		}
		delete server;
		memdelete(persist);
		FileAccess::create_func = saved_file;
		path_translate_func = saved_translate;
	}
	static String path(const std::string &p_path) { return String::utf8(p_path.c_str()); }

	std::string write(const std::string &p_json, const std::string &p_name = "m.xm", const std::string &p_args = "") {
		std::string out = dir / p_name;
		EXPECT_TRUE(write_module(dir, p_json, out, p_args));
		return out;
	}
	Error load(const std::string &p_json, const std::string &p_args = "") { return stream->load_song(path(write(p_json, "m.xm", p_args))); }

	AudioSampleManagerSoftware *store() { return server->get_sample_manager(); }
	AudioMixerSoftware *mixer() { return server->get_mixer_software(); }
	int live_samples() {
		int n = 0;
		for (int i = 0; i < MAX_SAMPLES; i++) {
			n += store()->check(i) ? 1 : 0;
		}
		return n;
	}
	const AudioStreamXM::XM_PlayerData &player() { return *stream->get_player(); }
	const AudioStreamXM::XM_Channel &channel(int p_channel) { return stream->get_player()->channels[p_channel]; }

	// Exactly one player tick, as the clock runs it.
	void tick() {
		server->lock();
		stream->mixer_tick_callback(stream->get_time_to_next_tick());
		server->unlock();
	}
	void play() {
		stream->set_status(AudioStream::PLAY);
		ASSERT_EQ(stream->get_status(), AudioStream::PLAY);
	}
};

} // namespace xm_test

#endif
