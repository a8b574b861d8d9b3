/*
 * Checks the software audio server's effect slots, command queue, parameter conversion, output
 * scaling and singleton handling. Calls such as play_fx and change_fx put commands in a ring, and
 * the next pass takes them out, gives effects their voices and mixes; a test therefore sees
 * results in the mixer only after calling pass. An effect id is its slot plus 16 times a check
 * that changes when the slot is claimed again, which is how old ids are refused. Much of the
 * expected arithmetic follows from levels being cut down to bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/audio_mixer_sw.h"
#include "audio/audio_sample_manager_sw.h"
#include "audio_test_support.h"
#include "os/path_translate.h"
#include "support/audio_test_server.h"
#include "support/error_capture.h"
#include "types/global_vars.h"

using namespace audio_test;

namespace {

class ServerTest : public ::testing::Test {
protected:
	// Must stay the first member: the two pointers below are initialised from it, in order of
	// declaration.
	AudioTestServer server;
	AudioSampleManagerSoftware *store = server.get_sample_manager();
	AudioMixerSoftware *mixer = server.get_mixer_software();
	std::vector<int> buf = std::vector<int>(2 * 1024, 0);

	int long_sample() {
		// A constant level of 256 for 100000 frames, which at 44100 Hz lasts about 390 default
		// passes, so it does not end by itself within a test.
		int s = make_dc(store, 256, 100000);
		store->set_c5_freq(s, 44100);
		return s;
	}
	// The remainder by FX_MAX takes the check off the id and leaves the slot. It works for an old
	// id too, but then tells of whatever holds the slot now.
	int slot_voice(int p_fx) { return server.get_fx_voice(p_fx % AudioServerSoftware::FX_MAX); }
	int stage(int p_fx) { return server.get_fx_stage(p_fx % AudioServerSoftware::FX_MAX); }
	// The buffer holds 1024 frames, so p_frames must not be larger.
	void pass(int p_frames = 256) { server.mix_locked(buf.data(), p_frames); }
};

TEST_F(ServerTest, StartsWithItsDefaults) {
	EXPECT_EQ(AudioServer::get_singleton(), &server);
	EXPECT_EQ(server.get_stream_mix_rate(), 44100);
	EXPECT_EQ(server.get_mixer(), mixer);
	EXPECT_EQ(server.get_music_volume(), 1.0f);
	EXPECT_EQ(server.get_sfx_volume(), 1.0f);
	// No settings store: the default gain 0.7.
	EXPECT_EQ(server.get_gain(), 178);
	server.mix_locked(buf.data(), 16, 48000);
	EXPECT_EQ(server.get_stream_mix_rate(), 48000);
}

TEST_F(ServerTest, RingFillsAt63Commands) {
	int s = long_sample();
	ErrorCapture cap;
	std::vector<int> ids;
	for (int i = 0; i < 16; i++) {
		ids.push_back(server.play_fx(s));
		ASSERT_GE(ids.back(), 0);
	}
	AudioServer::FxParams p;
	// 16 plays and 47 changes make 63 commands, all accepted. No pass runs in between, so nothing
	// leaves the ring.
	for (int i = 0; i < 47; i++) {
		server.change_fx(ids[0], &p);
	}
	EXPECT_EQ(cap.count(), 0u);
	// All 16 slots are taken as well, yet the full ring is what is reported: it is checked before
	// the slots.
	EXPECT_EQ(server.play_fx(s), AUDIO_FX_INVALID_ID);
	EXPECT_EQ(cap.last(), "AudioServerSoftware::play_fx: ringbuffer full.");
	server.stop_fx(ids[1]);
	EXPECT_EQ(cap.last(), "AudioServerSoftware::stop_fx: ringbuffer full.");
	server.change_fx(ids[1], &p);
	EXPECT_EQ(cap.last(), "AudioServerSoftware::change_fx: ringbuffer full.");

	// One pass takes everything.
	cap.clear();
	pass();
	EXPECT_EQ(cap.count(), 0u);
	for (int id : ids) {
		EXPECT_TRUE(server.is_fx_active(id));
	}
}

TEST_F(ServerTest, SlotsRunOutAndComeBack) {
	int s = long_sample();
	// Ten frames at the mix rate, far fewer than the 256 of one pass.
	int short_s = make_dc(store, 256, 10);
	store->set_c5_freq(short_s, 44100);
	ErrorCapture cap;
	std::vector<int> ids;
	ids.push_back(server.play_fx(short_s));
	for (int i = 1; i < 16; i++) {
		ids.push_back(server.play_fx(s));
	}
	// Only 16 commands are waiting, so here the slots run out and not the ring.
	EXPECT_EQ(server.play_fx(s), AUDIO_FX_INVALID_ID);
	EXPECT_EQ(cap.last(), "AudioServerSoftware::play_fx: out of FX slots.");

	// The short one ends within the pass; its slot is taken again, under an
	// id that differs from the old one, which is refused from now on.
	pass();
	int again = server.play_fx(s);
	// Same slot but a new check, so the two ids differ by a multiple of 16.
	EXPECT_EQ(again % 16, ids[0] % 16);
	EXPECT_NE(again, ids[0]);
	EXPECT_TRUE(server.is_fx_active(again));
	EXPECT_FALSE(server.is_fx_active(ids[0]));
	AudioServer::FxParams out;
	cap.clear();
	EXPECT_EQ(server.get_fx_params(ids[0], &out), ERR_INVALID_PARAMETER);
	EXPECT_EQ(cap.last(), "Condition ' fx[idx].check!=check ' failed. returned: ERR_INVALID_PARAMETER");
}

TEST_F(ServerTest, IsFxActive) {
	int s = long_sample();
	int id = server.play_fx(s);
	EXPECT_TRUE(server.is_fx_active(id));
	ErrorCapture cap;
	// In C++ -1 % 16 is -1, no valid slot, and is reported. -16 % 16 is 0, a real slot, so the
	// next case is turned down by its check alone, without a report.
	EXPECT_FALSE(server.is_fx_active(-1));
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Index idx out of size (FX_MAX)." });
	cap.clear();
	EXPECT_FALSE(server.is_fx_active(-16));
	EXPECT_EQ(cap.count(), 0u);
	pass();
	// Active both while it was queued and now that it has a voice.
	EXPECT_TRUE(server.is_fx_active(id));
	server.stop_fx(id);
	pass();
	EXPECT_FALSE(server.is_fx_active(id));
	// Stopping what is not active queues nothing.
	server.stop_fx(id);
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(ServerTest, DrainCases) {
	int s = long_sample();
	ErrorCapture cap;

	// A stop right behind its play: both in one pass.
	int a = server.play_fx(s);
	server.stop_fx(a);
	pass();
	EXPECT_EQ(stage(a), AudioServerSoftware::STAGE_STOPPED);
	EXPECT_FALSE(mixer->is_voice_active(slot_voice(a)));
	// The voice was given and taken back before any mixing, so the pass is silent.
	EXPECT_EQ(buf[0], 0);
	EXPECT_EQ(cap.count(), 0u);

	// A change of a stopped effect.
	AudioServer::FxParams p;
	server.change_fx(a, &p);
	pass();
	EXPECT_EQ(cap.last(), "CMD_STAGE wrongly issued\n");

	// A command whose slot was claimed again meanwhile.
	int short_s = make_dc(store, 256, 10);
	store->set_c5_freq(short_s, 44100);
	int b = server.play_fx(short_s);
	pass();
	// The short effect has ended, but its id still matches its slot, so the change is queued. The
	// play that follows claims the slot under a new check, and the pass then skips the outdated
	// change.
	server.change_fx(b, &p);
	int c = server.play_fx(s);
	EXPECT_EQ(c % 16, b % 16);
	cap.clear();
	pass();
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' check!=fx[idx].check ' failed. Continuing..:" });

	// Refused calls queue nothing.
	cap.clear();
	server.change_fx(-3, &p);
	server.change_fx(c, nullptr);
	// No sample was stored under this id.
	EXPECT_EQ(server.play_fx(200), AUDIO_FX_INVALID_ID);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' p_sample<0 ' failed.", "Condition ' p_fx_params==__null ' failed.",
									  "Condition ' !sample_manager->check(p_sample) ' failed. returned: AUDIO_FX_INVALID_ID" }));
}

TEST_F(ServerTest, OutOfVoices) {
	int s = long_sample();
	for (int i = 0; i < 64; i++) {
		// Takes the mixer's 64 voices directly, past the server, so that its slots stay free while
		// no voice is left.
		ASSERT_NE(mixer->voice_alloc(s, 0), AUDIO_VOICE_INVALID_ID);
	}
	ErrorCapture cap;
	// Claiming a slot needs no voice, so the play is accepted; the shortage shows in the pass,
	// which sets the slot back to STAGE_OFF.
	int id = server.play_fx(s);
	pass();
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Likely out of voices\n" });
	EXPECT_EQ(stage(id), AudioServerSoftware::STAGE_OFF);
	EXPECT_FALSE(server.is_fx_active(id));
}

TEST_F(ServerTest, ParametersBecomeBytes) {
	int s = long_sample();
	// Half the mix rate, so that a rate factor of 2 gives a speed of 44100.
	store->set_c5_freq(s, 22050);
	AudioServer::FxParams p;
	p.volume = 0.7f;
	p.pan = 1.0f;
	p.depth = 0.5f;
	p.rate_shift = 2.0f;
	p.chorus = 0.25f;
	p.reverb = 1.0f;
	int id = server.play_fx(s, &p);
	pass();
	int v = slot_voice(id);
	// Levels are multiplied by 255 and the fraction dropped: 0.7 gives 178.5 and so 178, 0.5 gives
	// 127, 0.25 gives 63.75 and so 63.
	EXPECT_EQ(mixer->voice_get_volume(v), 178);
	EXPECT_EQ(mixer->voice_get_pan(v), 255);
	EXPECT_EQ(mixer->voice_get_depth(v), 127);
	EXPECT_EQ(mixer->voice_get_speed(v), 44100u);
	EXPECT_EQ(mixer->voice_get_chorus(v), 63);
	EXPECT_EQ(mixer->voice_get_reverb(v), 255);
	AudioServer::FxParams out;
	ASSERT_EQ(server.get_fx_params(id, &out), OK);
	// The parameters come back as the floats that were passed in, not as values worked back from
	// the bytes.
	EXPECT_EQ(out.volume, 0.7f);
	EXPECT_EQ(out.rate_shift, 2.0f);

	// Out-of-range levels are held to a byte, never wrapped.
	struct Case {
		float level;
		int byte;
	};
	// Without the limit, 1.01 would become 257 and wrap to 1, turning a slightly loud effect
	// almost silent.
	const Case cases[] = { { 1.5f, 255 }, { -0.2f, 0 }, { 0.5f, 127 }, { 1.01f, 255 }, { 100.0f, 255 } };
	for (const Case &c : cases) {
		EXPECT_EQ(audio_level_byte(c.level), c.byte) << c.level;
	}

	// A change keeps the sample's rate, and is recorded.
	p.rate_shift = 0.5f;
	p.pan = 0.5f;
	server.change_fx(id, &p);
	pass();
	// 22050 x 0.5: the factor applies to the sample's own rate. Applied to the current speed of
	// 44100 it would give 22050.
	EXPECT_EQ(mixer->voice_get_speed(v), 11025u);
	EXPECT_EQ(mixer->voice_get_pan(v), 127);
	ASSERT_EQ(server.get_fx_params(id, &out), OK);
	EXPECT_EQ(out.rate_shift, 0.5f);

	// The effect volume reaches later plays and changes only.
	server.set_sfx_volume(0.5f);
	pass();
	EXPECT_EQ(mixer->voice_get_volume(v), 178);
	p.volume = 1.0f;
	server.change_fx(id, &p);
	pass();
	// 1.0 x 0.5 x 255 = 127.5, cut to 127: the effect's own volume times the server's effect
	// volume.
	EXPECT_EQ(mixer->voice_get_volume(v), 127);
	int other = server.play_fx(s);
	pass();
	EXPECT_EQ(mixer->voice_get_volume(slot_voice(other)), 127);
}

TEST_F(ServerTest, DefaultParametersAndDeadEffects) {
	int s = long_sample();
	int id = server.play_fx(s);
	ErrorCapture cap;
	AudioServer::FxParams out;
	// Queued, no voice yet.
	EXPECT_EQ(server.get_fx_params(id, &out), ERR_INVALID_PARAMETER);
	EXPECT_EQ(cap.last(), "Condition ' fx[idx].voice==AUDIO_VOICE_INVALID_ID ' failed. returned: ERR_INVALID_PARAMETER");
	EXPECT_EQ(server.get_fx_params(-1, &out), ERR_INVALID_PARAMETER);
	EXPECT_EQ(cap.last(), "Index idx out of size (FX_MAX).");
	pass();
	int v = slot_voice(id);
	EXPECT_EQ(mixer->voice_get_volume(v), 255);
	EXPECT_EQ(mixer->voice_get_pan(v), 127);
	EXPECT_EQ(mixer->voice_get_speed(v), 44100u);
	EXPECT_EQ(server.get_fx_params(id, &out), OK);
	EXPECT_EQ(out.cutoff, -1.0f);
	EXPECT_EQ(out.pan, 0.5f);
}

TEST_F(ServerTest, ScalesAndClampsTheMix) {
	// One voice at full volume, full left, at gain 178.
	int s = make_dc(store, 256, 100000);
	store->set_c5_freq(s, 44100);
	AudioServer::FxParams p;
	p.pan = 0.0f;
	server.play_fx(s, &p);
	pass();
	// 256 x 65025 (255 x 255) shifted down by 16 bits is 254, and 254 x 178 = 45212. Pan 0 leaves
	// the right side silent.
	EXPECT_EQ(buf[0], ((256 * 65025) >> 8 >> 8) * 178);
	EXPECT_EQ(buf[1], 0);
}

// A stream that adds a fixed value into every frame.
struct ConstStream : public SignalTarget {
	int value = 0;
	int calls = 0;
	void mix(int *p_buffer, int p_frames) {
		calls++;
		for (int i = 0; i < 2 * p_frames; i++) {
			// Adds instead of assigning, as the buffer is shared with whatever else is mixed in
			// the same pass.
			p_buffer[i] += value;
		}
	}
};

TEST_F(ServerTest, OutputStreamsAndClamping) {
	ConstStream st;
	// Fits an int once but not twice: two additions in one pass would overflow. It is also far
	// beyond the 24-bit range to which the output is held.
	st.value = 2000000000;
	server.lock();
	server.request_output_stream(Method2<int *, int>(&st, &ConstStream::mix));
	// Asking again for the same object and method adds nothing: the pass below calls the stream
	// once.
	server.request_output_stream(Method2<int *, int>(&st, &ConstStream::mix));
	server.unlock();
	pass(16);
	EXPECT_EQ(st.calls, 1);
	EXPECT_EQ(buf[0], 8388607);
	st.value = -2000000000;
	pass(16);
	EXPECT_EQ(buf[3], -8388608);
	server.lock();
	server.cancel_output_stream(Method2<int *, int>(&st, &ConstStream::mix));
	// Cancelling what is no longer there does no harm.
	server.cancel_output_stream(Method2<int *, int>(&st, &ConstStream::mix));
	server.unlock();
	pass(16);
	EXPECT_EQ(st.calls, 2);
	// The buffer still held the clamped values of the previous pass, so 0 shows that each pass
	// starts from silence.
	EXPECT_EQ(buf[0], 0);
}

// The check of an effect id starts again at 1 before slot + check x 16
// would leave the int range; ids stay positive and valid throughout.
TEST_F(ServerTest, CheckCounterWrapsBeforeOverflow) {
	int s = long_sample();
	// The highest check that is safe for every slot: 134217727 x 16 + 15 is exactly 2147483647,
	// the largest int.
	const int last = (0x7FFFFFFF - 15) / 16;
	server.set_fx_check_counter(last);
	int a = server.play_fx(s);
	EXPECT_EQ(a, 0 + last * 16);
	EXPECT_GT(a, 0);
	int b = server.play_fx(s);
	// The check has gone back to 1, so slot 1 gives 1 + 16 = 17.
	EXPECT_EQ(b, 1 + 1 * 16);
	EXPECT_TRUE(server.is_fx_active(a));
	EXPECT_TRUE(server.is_fx_active(b));
	pass();
	EXPECT_TRUE(server.is_fx_active(a));
	AudioServer::FxParams out;
	EXPECT_EQ(server.get_fx_params(a, &out), OK);
}

TEST(ServerGainTest, GainComesFromTheSettingHeldToAByte) {
	PathTranslateFunc saved = path_translate_func;
	struct Case {
		double setting;
		int gain;
	};
	// 1.1 x 255 is about 280, held to 255; -1.0 is held to 0.
	const Case cases[] = { { 0.7, 178 }, { 1.1, 255 }, { 1.0, 255 }, { -1.0, 0 }, { 0.5, 127 } };
	for (const Case &c : cases) {
		// Built before the server, which takes its gain from the setting as it is constructed.
		// Both last for one case, the server being destroyed first.
		GlobalVars vars;
		vars.set("audio/sw_gain", c.setting);
		AudioTestServer server;
		EXPECT_EQ(server.get_gain(), c.gain) << c.setting;
	}
	path_translate_func = saved;
}

TEST(ServerSingletonTest, DestroyedServersAreNotNamed) {
	// Holds only if every earlier test in the program has destroyed its own server.
	EXPECT_EQ(AudioServer::get_singleton(), nullptr);
	{
		AudioTestServer outer;
		{
			AudioTestServer inner;
			EXPECT_EQ(AudioServer::get_singleton(), &inner);
			EXPECT_EQ(AudioSampleManager::get_singleton(), inner.get_sample_manager());
		}
		// Destroying the inner server names the outer one again instead of leaving none, and the
		// same goes for its sample manager.
		EXPECT_EQ(AudioServer::get_singleton(), &outer);
		EXPECT_EQ(AudioSampleManager::get_singleton(), outer.get_sample_manager());
	}
	EXPECT_EQ(AudioServer::get_singleton(), nullptr);
	EXPECT_EQ(AudioSampleManager::get_singleton(), nullptr);
}

} // namespace
