#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "audio/audio_mixer_sw.h"
#include "audio/audio_sample_manager_sw.h"
#include "audio_test_support.h"
#include "os/memory.h"
#include "support/error_capture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(m_addr, m_size) ((void)(m_addr), (void)(m_size))
#define ASAN_UNPOISON_MEMORY_REGION(m_addr, m_size) ((void)(m_addr), (void)(m_size))
#endif

using namespace audio_test;

namespace {

class MixerTest : public ::testing::Test {
protected:
	AudioSampleManagerSoftware store{ 1 << 22 };
	AudioMixerSoftware mixer;
	std::vector<int> buf = std::vector<int>(2 * 4096, 0x55555555);

	// A voice of the sample at the mix rate: one sample frame per output
	// frame.
	int play(int p_sample, unsigned char p_pan = 128, unsigned int p_speed = 44100) {
		int v = mixer.voice_alloc(p_sample, 0);
		mixer.voice_set_speed(v, p_speed);
		mixer.voice_set_pan(v, p_pan, 128);
		return v;
	}
	int left(int p_frame) const { return buf[2 * p_frame]; }
	int right(int p_frame) const { return buf[2 * p_frame + 1]; }
};

// Counts tick_signal emissions and can act on the mixer from the handler.
struct TickCounter : public SignalTarget {
	int ticks = 0;
	unsigned int last = 0;
	std::function<void()> action;
	void tick(unsigned int p_usec) {
		ticks++;
		last = p_usec;
		if (action) {
			action();
		}
	}
};

TEST_F(MixerTest, VoiceIds) {
	int s = make_dc(&store, 256, 10);
	ErrorCapture cap;
	EXPECT_EQ(mixer.voice_alloc(s, 0), 64);
	EXPECT_EQ(mixer.voice_alloc(s, 0), 129);
	for (int i = 2; i < AudioMixerSoftware::MAX_VOICES; i++) {
		ASSERT_NE(mixer.voice_alloc(s, 0), AUDIO_VOICE_INVALID_ID);
	}
	// Nothing is stolen, and running out is not reported here.
	EXPECT_EQ(mixer.voice_alloc(s, 0), AUDIO_VOICE_INVALID_ID);
	EXPECT_TRUE(mixer.is_voice_active(64));
	EXPECT_EQ(cap.count(), 0u);

	EXPECT_EQ(mixer.voice_alloc(s + 1, 0), AUDIO_VOICE_INVALID_ID);
	EXPECT_EQ(cap.last(), "Condition ' !asms->check( p_sample ) ' failed. returned: AUDIO_VOICE_INVALID_ID");

	// A stopped voice's id is stale: setters and getters report it.
	mixer.voice_stop(64);
	EXPECT_FALSE(mixer.is_voice_active(64));
	cap.clear();
	mixer.voice_set_volume(64, 10);
	mixer.voice_set_pan(64, 10, 10);
	mixer.voice_set_speed(64, 10);
	EXPECT_EQ(mixer.voice_get_volume(64), 0);
	EXPECT_EQ(mixer.voice_get_speed(64), 0u);
	EXPECT_EQ(cap.messages(), std::vector<std::string>(5, "Index idx out of size (MAX_VOICES)."));
	cap.clear();
	mixer.voice_stop(64);
	mixer.voice_stop(-1);
	EXPECT_FALSE(mixer.is_voice_active(-5));
	EXPECT_EQ(cap.count(), 0u);

	// The freed voice is taken again, under a new check.
	int again = mixer.voice_alloc(s, 0);
	EXPECT_EQ(again % 64, 0);
	EXPECT_NE(again, 64);
	EXPECT_EQ(mixer.voice_get_volume(again), 255);
	EXPECT_EQ(mixer.voice_get_pan(again), 128);
	EXPECT_EQ(mixer.voice_get_depth(again), 128);
}

// The check of a voice id starts again at 1 before index + check x 64 would
// leave the int range.
TEST(MixerCheckTest, CheckCounterWrapsBeforeOverflow) {
	struct Mixer : public AudioMixerSoftware {
		void set_check(int p_check) { voice_check_counter = p_check; }
	};
	AudioSampleManagerSoftware store(1 << 16);
	Mixer mixer;
	int s = make_dc(&store, 256, 100);
	const int last = (0x7FFFFFFF - 63) / 64;
	mixer.set_check(last);
	int a = mixer.voice_alloc(s, 0);
	EXPECT_EQ(a, 0 + last * 64);
	int b = mixer.voice_alloc(s, 0);
	EXPECT_EQ(b, 1 + 1 * 64);
	EXPECT_TRUE(mixer.is_voice_active(a));
	EXPECT_TRUE(mixer.is_voice_active(b));
	EXPECT_EQ(mixer.voice_get_volume(a), 255);
}

TEST_F(MixerTest, ChunksAndTicks) {
	TickCounter counter;
	mixer.tick_signal.connect(&counter, &TickCounter::tick);
	EXPECT_EQ(mixer.mix(buf.data(), 1000), 1000);
	EXPECT_EQ(counter.ticks, 4);
	EXPECT_EQ(mixer.get_chunk_frames_left(), 24);
	EXPECT_EQ(counter.last, 5804u);
	mixer.mix(buf.data(), 24);
	EXPECT_EQ(counter.ticks, 4);
	EXPECT_EQ(mixer.get_chunk_frames_left(), 0);
	mixer.set_mix_rate(48000);
	mixer.mix(buf.data(), 1);
	EXPECT_EQ(counter.last, 5333u);
	EXPECT_EQ(left(0), 0);
}

TEST_F(MixerTest, TickHandlersRunBeforeTheVoices) {
	int s = make_dc(&store, 256, 1000);
	TickCounter counter;
	mixer.tick_signal.connect(&counter, &TickCounter::tick);
	int voice = -1;
	counter.action = [&] {
		if (voice == -1) {
			voice = play(s);
		}
	};
	mixer.mix(buf.data(), 256);
	// Heard from the first frame of the chunk at full gain.
	EXPECT_EQ(left(0), 32385);
	EXPECT_EQ(right(0), 32640);
	EXPECT_EQ(left(255), 32385);

	// Stopped from the handler: a linear fade within the chunk.
	counter.action = [&] { mixer.voice_stop(voice); };
	mixer.mix(buf.data(), 512);
	EXPECT_EQ(left(0), 32385);
	for (int k = 1; k < 256; k++) {
		EXPECT_EQ(left(k), (32385 * 256 - k * 32385) >> 8) << k;
	}
	EXPECT_EQ(left(256), 0);
	EXPECT_EQ(left(511), 0);
	EXPECT_FALSE(mixer.is_voice_active(voice));
}

TEST_F(MixerTest, StopOutsideAChunkCutsWithoutFade) {
	int s = make_dc(&store, 256, 1000);
	int v = play(s);
	mixer.mix(buf.data(), 256);
	mixer.voice_stop(v);
	mixer.mix(buf.data(), 256);
	for (int k = 0; k < 256; k++) {
		ASSERT_EQ(left(k), 0) << k;
	}
}

TEST_F(MixerTest, GainsAndRamps) {
	int s = make_dc(&store, 256, 2000);
	int a = play(s);
	mixer.mix(buf.data(), 256);
	EXPECT_EQ(left(0), 32385);
	EXPECT_EQ(right(0), 32640);

	// A second voice adds.
	int b = play(s, 0);
	mixer.mix(buf.data(), 256);
	EXPECT_EQ(left(10), 32385 + 65025);
	EXPECT_EQ(right(10), 32640);
	mixer.voice_stop(b);

	// A volume change ramps over exactly one chunk.
	mixer.voice_set_volume(a, 0);
	mixer.mix(buf.data(), 512);
	for (int k = 0; k < 256; k++) {
		ASSERT_EQ(left(k), (32385 * 256 - k * 32385) >> 8) << k;
		ASSERT_EQ(right(k), (32640 * 256 - k * 32640) >> 8) << k;
	}
	for (int k = 256; k < 512; k++) {
		ASSERT_EQ(left(k), 0) << k;
	}
	EXPECT_TRUE(mixer.is_voice_active(a));
}

TEST_F(MixerTest, FormatsAndChannels) {
	// 8-bit values count 256 times as much as 16-bit ones.
	int s8 = make_sample8(&store, std::vector<int8_t>(600, 1));
	int v = play(s8, 0);
	mixer.mix(buf.data(), 256);
	EXPECT_EQ(left(5), 65025);
	EXPECT_EQ(right(5), 0);
	mixer.voice_stop(v);

	// Stereo: the first channel to the left, the second to the right.
	std::vector<int16_t> lr;
	for (int i = 0; i < 600; i++) {
		lr.push_back(256);
		lr.push_back(-512);
	}
	int st = make_sample16(&store, lr, true);
	play(st);
	mixer.mix(buf.data(), 256);
	EXPECT_EQ(left(5), (256 * 32385) >> 8);
	EXPECT_EQ(right(5), (-512 * 32640) >> 8);
}

TEST_F(MixerTest, HalfSpeedInterpolatesMidpoints) {
	std::vector<int16_t> ramp;
	for (int i = 0; i < 300; i++) {
		ramp.push_back((int16_t)((i % 7) * 1000 - 3000));
	}
	int s = make_sample16(&store, ramp);
	play(s, 0, 22050);
	mixer.mix(buf.data(), 256);
	for (int k = 0; k < 256; k++) {
		int a = ramp[(size_t)k / 2];
		int b = ramp[(size_t)k / 2 + 1];
		int value = k % 2 == 0 ? a : a + (((b - a) * 4096) >> 13);
		ASSERT_EQ(left(k), (value * 65025) >> 8) << k;
	}
}

// Which sample frame each output frame played, for a sample whose frame i
// holds i x 64, heard full left.
class LoopTest : public MixerTest {
protected:
	std::vector<int> frames_played(int p_sample, int p_frames, bool p_stereo = false) {
		int v = play(p_sample, 0);
		(void)v;
		std::vector<int> out;
		for (int done = 0; done < p_frames; done += 256) {
			mixer.mix(buf.data(), 256);
			for (int k = 0; k < 256; k++) {
				int expected_frame = -1;
				for (int f = 0; f <= 100; f++) {
					if (left(k) == ((f * 64) * 65025) >> 8) {
						expected_frame = f;
						break;
					}
				}
				out.push_back(expected_frame);
			}
		}
		(void)p_stereo;
		return out;
	}
	int make_counting(int p_frames, bool p_stereo = false) {
		std::vector<int16_t> v;
		for (int i = 0; i < p_frames; i++) {
			v.push_back((int16_t)(i * 64));
			if (p_stereo) {
				v.push_back((int16_t)(-i * 64));
			}
		}
		return make_sample16(&store, v, p_stereo);
	}
};

TEST_F(LoopTest, ForwardLoop) {
	int s = make_counting(100);
	store.set_loop_end(s, 80);
	store.set_loop_begin(s, 20);
	store.set_loop_type(s, AUDIO_SAMPLE_LOOP_FORWARD);
	std::vector<int> got = frames_played(s, 512);
	std::vector<int> want;
	for (int f = 0; f < 80; f++) {
		want.push_back(f);
	}
	while (want.size() < 512) {
		for (int f = 20; f < 80 && want.size() < 512; f++) {
			want.push_back(f);
		}
	}
	EXPECT_EQ(got, want);
}

TEST_F(LoopTest, PingPongLoop) {
	int s = make_counting(100);
	store.set_loop_end(s, 80);
	store.set_loop_begin(s, 20);
	store.set_loop_type(s, AUDIO_SAMPLE_LOOP_PING_PONG);
	std::vector<int> got = frames_played(s, 512);
	// Up to 79, down to 20, up again: the frame after the loop is never
	// played, and each turn stays within the loop.
	std::vector<int> want;
	for (int f = 0; f < 80; f++) {
		want.push_back(f);
	}
	while (want.size() < 512) {
		for (int f = 79; f >= 20 && want.size() < 512; f--) {
			want.push_back(f);
		}
		for (int f = 21; f < 80 && want.size() < 512; f++) {
			want.push_back(f);
		}
	}
	EXPECT_EQ(got, want);
}

TEST_F(LoopTest, NoLoopEndsWithinTheChunk) {
	int s = make_counting(100);
	int v = play(s, 0);
	mixer.mix(buf.data(), 256);
	for (int k = 0; k < 100; k++) {
		ASSERT_EQ(left(k), ((k * 64) * 65025) >> 8) << k;
	}
	for (int k = 100; k < 256; k++) {
		ASSERT_EQ(left(k), 0) << k;
	}
	EXPECT_FALSE(mixer.is_voice_active(v));
}

// Loops that reach the sample's last frame, at odd speeds: every read stays
// in the block, 16-bit stereo included. Each sample fills a store of its own
// exactly, so that AddressSanitizer sees any read past the block's end.
TEST_F(LoopTest, LoopsToTheEndStayInTheBlock) {
	for (AudioSampleLoopType type : { AUDIO_SAMPLE_LOOP_FORWARD, AUDIO_SAMPLE_LOOP_PING_PONG }) {
		for (bool stereo : { false, true }) {
			for (unsigned int speed : { 44100u, 88200u, 30011u, 700000u }) {
				const int frames = 100;
				int block = frames * (stereo ? 4 : 2) + 8;
				AudioSampleManagerSoftware exact(block);
				std::vector<int16_t> v;
				for (int i = 0; i < frames * (stereo ? 2 : 1); i++) {
					v.push_back((int16_t)(i * 64));
				}
				int s = make_sample16(&exact, v, stereo);
				ASSERT_EQ(exact.get_free_mem(), 0);
				const unsigned char *end = (const unsigned char *)exact.get_data_ptr(s) + block - 4;
				// The pool's alignment slack after the region.
				ASAN_POISON_MEMORY_REGION(end, 4);
				exact.set_loop_end(s, frames);
				exact.set_loop_begin(s, 90);
				exact.set_loop_type(s, type);
				int voice = play(s, 128, speed);
				mixer.mix(buf.data(), 2048);
				EXPECT_TRUE(mixer.is_voice_active(voice)) << type << stereo << speed;
				mixer.voice_stop(voice);
				ASAN_UNPOISON_MEMORY_REGION(end, 4);
			}
		}
	}
}

TEST_F(LoopTest, LoopPointsAreHeldToTheSample) {
	// A loop with no frames (a fresh slot's loop end is 0) plays as no loop.
	int fresh = make_counting(100);
	store.set_loop_type(fresh, AUDIO_SAMPLE_LOOP_FORWARD);
	std::vector<int> got = frames_played(fresh, 256);
	for (int k = 0; k < 100; k++) {
		ASSERT_EQ(got[(size_t)k], k);
	}
	EXPECT_EQ(got[150], 0);
	store.destroy(fresh);

	// A new sample keeps an old loop end: 300 in a 100-frame sample loops
	// over the sample's own frames.
	int old = make_counting(1000);
	store.set_loop_end(old, 300);
	store.destroy(old);
	int s = make_counting(100);
	EXPECT_EQ(store.get_loop_end(s), 300);
	store.set_loop_type(s, AUDIO_SAMPLE_LOOP_FORWARD);
	got = frames_played(s, 256);
	for (int k = 0; k < 256; k++) {
		ASSERT_EQ(got[(size_t)k], k % 100) << k;
	}
}

TEST_F(MixerTest, StartOffsetAndZeroSpeed) {
	std::vector<int16_t> v;
	for (int i = 0; i < 100; i++) {
		v.push_back((int16_t)(i * 64));
	}
	int s = make_sample16(&store, v);
	int a = mixer.voice_alloc(s, 10);
	mixer.voice_set_speed(a, 44100);
	mixer.voice_set_pan(a, 0, 0);
	mixer.mix(buf.data(), 256);
	EXPECT_EQ(left(0), ((10 * 64) * 65025) >> 8);
	EXPECT_EQ(left(89), ((99 * 64) * 65025) >> 8);
	EXPECT_EQ(left(90), 0);

	// Past the end: over in the first chunk.
	int b = mixer.voice_alloc(s, 500);
	mixer.voice_set_speed(b, 44100);
	mixer.mix(buf.data(), 256);
	EXPECT_FALSE(mixer.is_voice_active(b));

	// Speed 1 (the speed of a fresh voice) moves less than a fraction:
	// silent, and still there.
	int c = mixer.voice_alloc(s, 50);
	mixer.mix(buf.data(), 512);
	EXPECT_TRUE(mixer.is_voice_active(c));
	EXPECT_EQ(left(300), 0);
	mixer.voice_set_speed(c, 44100);
	mixer.mix(buf.data(), 256);
	EXPECT_EQ(left(0), ((50 * 64) * 32385) >> 8);
}

TEST_F(MixerTest, DestroyedSampleStopsItsVoice) {
	int s = make_dc(&store, 256, 10000);
	int v = play(s);
	mixer.mix(buf.data(), 256);
	store.destroy(s);
	mixer.mix(buf.data(), 256);
	EXPECT_FALSE(mixer.is_voice_active(v));
	EXPECT_EQ(left(0), 0);
}

// A looping tone resampled at an uneven ratio for 60 s: the number of
// zero crossings is what the increment predicts, so no fraction is lost.
TEST_F(MixerTest, LongResamplingKeepsPitch) {
	const int src_rate = 22050;
	const int period = 50; // 441 Hz
	std::vector<int16_t> tone;
	for (int i = 0; i < src_rate; i++) {
		tone.push_back((int16_t)std::lround(10000.0 * std::sin(2.0 * M_PI * (i + 0.5) / period)));
	}
	int s = make_sample16(&store, tone);
	store.set_loop_end(s, src_rate);
	store.set_loop_type(s, AUDIO_SAMPLE_LOOP_FORWARD);
	const unsigned int speed = 30011;
	play(s, 0, speed);
	const int64_t increment = ((int64_t)speed << 13) / 44100;
	const int total = 44100 * 60;
	int64_t crossings = 0;
	int prev = 0;
	for (int done = 0; done < total; done += 4096) {
		mixer.mix(buf.data(), 4096);
		for (int k = 0; k < 4096; k++) {
			int cur = left(k);
			if ((prev < 0) != (cur < 0)) {
				crossings++;
			}
			prev = cur;
		}
	}
	double source_frames = (double)increment * total / 8192.0;
	double expected = 2.0 * source_frames / period;
	EXPECT_NEAR((double)crossings, expected, 3.0);
}

TEST_F(MixerTest, MixingAllocatesNothing) {
	int s = make_dc(&store, 256, 1000);
	store.set_loop_end(s, 1000);
	store.set_loop_type(s, AUDIO_SAMPLE_LOOP_PING_PONG);
	for (int i = 0; i < 64; i++) {
		play(s, (unsigned char)(i * 4), 20000 + 1000 * (unsigned int)i);
	}
	size_t before = Memory::get_static_mem_usage();
	for (int i = 0; i < 50; i++) {
		mixer.mix(buf.data(), 1000);
	}
	EXPECT_EQ(Memory::get_static_mem_usage(), before);
}

} // namespace
