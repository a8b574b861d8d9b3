#ifndef TESTS_AUDIO_XM_TEST_SUPPORT_H
#define TESTS_AUDIO_XM_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.h>

#include <cmath>
#include <cstdlib>
#include <memory>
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
#include "support/test_python.h"
#include "types/iapi/iapi_persist.h"

namespace xm_test {

inline std::string source_dir() {
	const char *dir = std::getenv("ENGINE_SOURCE_DIR");
	return dir ? dir : ".";
}

// Writes a module from a JSON description with the project's writer; the
// extra arguments pick a hostile variant or a truncation.
inline bool write_module(const TempDir &p_dir, const std::string &p_json, const std::string &p_out, const std::string &p_args = "") {
	std::string desc = p_dir / "desc.json";
	{
		std::ofstream f(desc);
		f << p_json;
	}
	return audio_test::run(test_python() + " '" + source_dir() + "/tools/xm_writer.py' '" + desc + "' '" + p_out + "' " + p_args);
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

// The mono sum L + R of p_frames frames of a module rendered by libopenmpt
// at 44100 Hz with linear interpolation and no volume ramping, the song
// repeating for ever as ours does. Empty when the module does not load.
inline std::vector<double> render_libopenmpt(const std::vector<unsigned char> &p_bytes, int p_frames) {
	std::vector<double> out;
	openmpt_module *mod =
			openmpt_module_create_from_memory2(p_bytes.data(), p_bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
	if (!mod) {
		return out;
	}
	std::unique_ptr<openmpt_module, void (*)(openmpt_module *)> owner(mod, openmpt_module_destroy);
	openmpt_module_set_repeat_count(mod, -1);
	openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
	openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, 0);
	std::vector<int16_t> buf(2 * 1024);
	while ((int)out.size() < p_frames) {
		size_t got = openmpt_module_read_interleaved_stereo(mod, 44100, 1024, buf.data());
		if (got == 0) {
			break;
		}
		for (size_t i = 0; i < got; i++) {
			out.push_back((double)buf[2 * i] + buf[2 * i + 1]);
		}
	}
	out.resize(std::min(out.size(), (size_t)p_frames));
	return out;
}

// The RMS of each 50 ms window of a mono signal at 44100 Hz.
inline std::vector<double> loudness(const std::vector<double> &p_mono) {
	const size_t window = 44100 / 20;
	std::vector<double> out;
	for (size_t start = 0; start + window <= p_mono.size(); start += window) {
		double sum = 0;
		for (size_t i = start; i < start + window; i++) {
			sum += p_mono[i] * p_mono[i];
		}
		out.push_back(std::sqrt(sum / window));
	}
	return out;
}

struct LoudnessComparison {
	double correlation = 0; // of the two window series
	int windows = 0;
	int compared = 0; // loud windows held to the tolerance
	int silent = 0; // silent windows held to silence
};

// Compares the 50 ms loudness of our render with a reference render of the
// same module, after scaling ours to the reference's overall level. Every
// window where the reference is above -40 dB of its full scale must be
// within p_db of it. With p_steady_only, only windows whose reference level
// is within 3 dB of both neighbours are held to that, so that a note that
// starts or stops a few milliseconds apart on the two tick grids does not
// count; there a window silent in the reference, with both neighbours, must
// be silent (below -40 dB) in ours too.
inline LoudnessComparison compare_loudness(const std::vector<double> &p_ref, const std::vector<double> &p_ours, double p_db, bool p_steady_only) {
	LoudnessComparison result;
	std::vector<double> a = loudness(p_ref), b = loudness(p_ours);
	b.resize(a.size());
	result.windows = (int)a.size();
	double ra = 0, rb = 0;
	for (size_t i = 0; i < a.size(); i++) {
		ra += a[i] * a[i];
		rb += b[i] * b[i];
	}
	if (ra == 0 && rb == 0) {
		result.silent = result.windows;
		return result;
	}
	if (ra == 0 || rb == 0) {
		ADD_FAILURE() << (ra == 0 ? "the reference" : "ours") << " is silent throughout";
		return result;
	}
	double scale = std::sqrt(ra / rb);
	double ma = 0, mb = 0;
	for (size_t i = 0; i < a.size(); i++) {
		b[i] *= scale;
		ma += a[i];
		mb += b[i];
	}
	ma /= a.size();
	mb /= b.size();
	double sab = 0, saa = 0, sbb = 0;
	for (size_t i = 0; i < a.size(); i++) {
		sab += (a[i] - ma) * (b[i] - mb);
		saa += (a[i] - ma) * (a[i] - ma);
		sbb += (b[i] - mb) * (b[i] - mb);
	}
	result.correlation = saa > 0 && sbb > 0 ? sab / std::sqrt(saa * sbb) : 0;
	// Full scale of the reference's mono sum is 65536.
	const double floor = 65536.0 * std::pow(10.0, -40.0 / 20.0);
	auto near = [&](size_t p_i, size_t p_j) {
		return a[p_i] > floor && a[p_j] > floor && std::fabs(20 * std::log10(a[p_i] / a[p_j])) <= 3.0;
	};
	for (size_t i = 0; i < a.size(); i++) {
		bool inner = i > 0 && i + 1 < a.size();
		if (a[i] > floor) {
			if (p_steady_only && !(inner && near(i - 1, i) && near(i + 1, i))) {
				continue;
			}
			result.compared++;
			double db = b[i] > 0 ? 20 * std::log10(b[i] / a[i]) : -INFINITY;
			if (std::fabs(db) > p_db) {
				ADD_FAILURE() << "window " << i << " off by " << db << " dB";
			}
		} else if (p_steady_only && inner && a[i - 1] <= floor && a[i + 1] <= floor) {
			result.silent++;
			if (b[i] > floor) {
				ADD_FAILURE() << "window " << i << " sounds where the reference is silent";
			}
		}
	}
	return result;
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
	// The mono sum L + R of p_frames frames of the playing stream, mixed in
	// chunks; our first row starts three chunks in, which is left out.
	std::vector<double> render_mono(int p_frames) {
		std::vector<double> out;
		std::vector<int> buf(2 * 256);
		while ((int)out.size() < p_frames + 3 * 256) {
			server->mix_locked(buf.data(), 256);
			for (int i = 0; i < 256; i++) {
				out.push_back((double)buf[2 * i] + buf[2 * i + 1]);
			}
		}
		out.erase(out.begin(), out.begin() + 3 * 256);
		out.resize((size_t)p_frames);
		return out;
	}
};

} // namespace xm_test

#endif
