#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/audio_sample_manager_sw.h"
#include "drivers/sdl/audio_server_sdl.h"
#include "os/path_translate.h"
#include "support/error_capture.h"
#include "types/global_vars.h"

namespace {

// A stream that adds fixed left and right values into every frame and
// counts the mix passes.
struct FixedStream : public SignalTarget {
	int left = 0;
	int right = 0;
	int passes = 0;
	int last_frames = 0;
	void mix(int *p_buffer, int p_frames) {
		passes++;
		last_frames = p_frames;
		for (int i = 0; i < p_frames; i++) {
			p_buffer[2 * i] += left;
			p_buffer[2 * i + 1] += right;
		}
	}
};

// Each test starts with the audio subsystem shut, so that a driver choice
// takes effect, and with the settings store's defaults.
class AudioServerSDLTest : public ::testing::Test {
protected:
	PathTranslateFunc saved_translate = nullptr;
	GlobalVars *vars = nullptr;
	FixedStream stream;

	void SetUp() override {
		saved_translate = path_translate_func;
		SDL_QuitSubSystem(SDL_INIT_AUDIO);
		setenv("SDL_AUDIODRIVER", "dummy", 1);
		vars = new GlobalVars;
	}
	void TearDown() override {
		delete vars;
		SDL_QuitSubSystem(SDL_INIT_AUDIO);
		setenv("SDL_AUDIODRIVER", "dummy", 1);
		path_translate_func = saved_translate;
	}

	// The device's own thread runs the callback too, whenever the lock is
	// free: the stream is touched only under the lock, and what a test
	// checks of it is read there, before another pass can change it.
	void attach(AudioServer_SDL &p_server, int p_left, int p_right) {
		p_server.lock();
		stream.left = p_left;
		stream.right = p_right;
		p_server.request_output_stream(Method2<int *, int>(&stream, &FixedStream::mix));
		p_server.unlock();
	}
	// What one run of the callback's work did, read under the lock it ran
	// in.
	struct Processed {
		int passes;
		int last_frames;
		int mix_rate;
	};
	// Runs the callback's work under the audio lock, as SDL does.
	Processed process(AudioServer_SDL &p_server, std::vector<Uint8> &p_bytes) {
		p_server.lock();
		stream.passes = 0;
		p_server.process(p_bytes.data(), (int)p_bytes.size());
		const Processed done = { stream.passes, stream.last_frames, p_server.get_stream_mix_rate() };
		p_server.unlock();
		return done;
	}
	// What the mix pass leaves for an input value, at gain 178.
	static int mixed(int p_value) {
		long long v = (long long)(p_value >> 8) * 178;
		return (int)(v > 8388607 ? 8388607 : (v < -8388608 ? -8388608 : v));
	}
};

TEST_F(AudioServerSDLTest, DefaultsOpenTheDevice) {
	ErrorCapture cap;
	AudioServer_SDL server(1 << 20);
	EXPECT_EQ(cap.count(), 0u);
	ASSERT_TRUE(server.is_audio_open());
	const SDL_AudioSpec &device = server.get_obtained_device();
	EXPECT_EQ(device.freq, 44100);
	EXPECT_EQ(device.format, AUDIO_S16LSB);
	EXPECT_EQ(device.channels, 2);
	EXPECT_EQ(device.samples, 1024);
	EXPECT_EQ(AudioServer::get_singleton(), &server);
	EXPECT_EQ(AudioServer_SDL::get_singleton(), &server);
	EXPECT_EQ(server.get_sample_manager()->get_free_mem(), 1 << 20);
}

TEST_F(AudioServerSDLTest, SixteenBitStereoBlocks) {
	AudioServer_SDL server(1 << 20);
	attach(server, 1 << 20, -(1 << 20));
	std::vector<Uint8> bytes(4096, 0xAA);
	Processed done = process(server, bytes);
	EXPECT_EQ(done.passes, 1);
	EXPECT_EQ(done.last_frames, 1024);
	const Sint16 *out = (const Sint16 *)bytes.data();
	EXPECT_EQ(out[0], mixed(1 << 20) >> 8);
	EXPECT_EQ(out[1], mixed(-(1 << 20)) >> 8);
	EXPECT_EQ(out[2047], mixed(-(1 << 20)) >> 8);

	bytes.assign(8192, 0xAA);
	done = process(server, bytes);
	EXPECT_EQ(done.passes, 2);
	EXPECT_EQ(done.last_frames, 1024);
	out = (const Sint16 *)bytes.data();
	EXPECT_EQ(out[4095], mixed(-(1 << 20)) >> 8);

	// The rate of the pass is the device's.
	EXPECT_EQ(done.mix_rate, 44100);
}

TEST_F(AudioServerSDLTest, EightBitAndMono) {
	struct Case {
		int bits;
		bool stereo;
		int bytes_per_frame;
	};
	const Case cases[] = { { 8, true, 2 }, { 8, false, 1 }, { 16, false, 2 } };
	for (const Case &c : cases) {
		SDL_QuitSubSystem(SDL_INIT_AUDIO);
		vars->set("audio/sw_bits", c.bits);
		vars->set("audio/sw_stereo", c.stereo);
		AudioServer_SDL server(1 << 20);
		ASSERT_TRUE(server.is_audio_open());
		EXPECT_EQ(server.get_obtained_device().format, c.bits == 8 ? AUDIO_S8 : AUDIO_S16LSB);
		EXPECT_EQ(server.get_obtained_device().channels, c.stereo ? 2 : 1);
		attach(server, 3 << 24, -(5 << 24));
		std::vector<Uint8> bytes((size_t)(1500 * c.bytes_per_frame), 0xAA);
		const Processed done = process(server, bytes);
		// 1,024 frames, then the 476 left.
		EXPECT_EQ(done.passes, 2) << c.bits << c.stereo;
		EXPECT_EQ(done.last_frames, 476) << c.bits << c.stereo;
		int l = mixed(3 << 24);
		int r = mixed(-(5 << 24));
		if (c.bits == 8) {
			const Sint8 *out = (const Sint8 *)bytes.data();
			EXPECT_EQ(out[0], l >> 16);
			if (c.stereo) {
				EXPECT_EQ(out[1], r >> 16);
				EXPECT_EQ(out[2999], r >> 16);
			} else {
				EXPECT_EQ(out[1499], l >> 16);
			}
		} else {
			const Sint16 *out = (const Sint16 *)bytes.data();
			EXPECT_EQ(out[0], l >> 8);
			EXPECT_EQ(out[1499], l >> 8);
		}
	}
}

TEST_F(AudioServerSDLTest, NoDeviceLeavesAUsableServer) {
	setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
	ErrorCapture cap;
	AudioServer_SDL server(1 << 20);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "SDL Error initializing audio", "SDL Error opening audio" }));
	EXPECT_FALSE(server.is_audio_open());
	EXPECT_EQ(cap.reports()[0].file, "drivers/sdl/audio_server_sdl.cpp");

	// Samples are stored and effects accepted until the ring is full.
	cap.clear();
	AudioSampleManagerSoftware *store = server.get_sample_manager();
	int s = store->create(AUDIO_SAMPLE_FORMAT_PCM16, false, 100);
	ASSERT_EQ(s, 0);
	server.lock();
	store->set_c5_freq(s, 8000);
	server.unlock();
	int id = server.play_fx(s);
	EXPECT_GE(id, 0);
	EXPECT_TRUE(server.is_fx_active(id));
	EXPECT_EQ(cap.count(), 0u);
}

} // namespace
