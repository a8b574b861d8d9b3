// Checks the player against two independent players of the same modules:
// libxmp's tick-by-tick order and row, and libopenmpt's rendered loudness.
// Both are test-only references.
#include <gtest/gtest.h>

#include <xmp.h>

#include <cmath>

#include "xm_test_support.h"

using namespace xm_test;

namespace {

// A 4-channel song of 10 orders (about 38 s): two sine instruments, notes on
// every channel, volume-column volumes, set volume, volume slides, speed and
// tempo changes, a position jump with a break into a later order. Each
// channel keeps to its own band of pitches, so that no two channels beat
// slowly against each other: the loudness of a 50 ms window then does not
// hang on the phase at which each player started a voice.
std::string sine_samples(int p_frames, int p_volume) {
	std::string data;
	for (int i = 0; i < p_frames; i++) {
		data += (i ? "," : "") + std::to_string((int)(20000 * std::sin(2 * M_PI * i / p_frames)));
	}
	return R"({"samples":[{"bits":16,"loop":1,"loop_start":0,"loop_length":)" + std::to_string(p_frames) + R"(,"volume":)" +
			std::to_string(p_volume) + R"(,"pan":128,"data":[)" + data + "]}]}";
}

std::string reference_song() {
	// Note 49 plays instrument 1 at 523 Hz, instrument 2 at 697 Hz.
	std::string ins = "[" + sine_samples(16, 48) + "," + sine_samples(12, 64) + "]";
	std::string p0, p1, p2;
	for (int r = 0; r < 32; r++) {
		std::string row = std::to_string(r);
		if (r % 4 == 0) {
			p0 += "[" + row + ",0," + std::to_string(45 + (r / 4) % 3) + ",1,0,0,0],";
		}
		if (r % 8 == 2) {
			p0 += "[" + row + ",1,49,2," + std::to_string(0x10 + 20 + r) + ",0,0],";
		}
		if (r % 8 == 4) {
			p1 += "[" + row + ",2," + std::to_string(56 + r % 3) + ",2,0,10,3],";
		}
		if (r % 16 == 6) {
			p1 += "[" + row + ",3,68,1,0,12,50],";
		}
		if (r % 6 == 0) {
			p2 += "[" + row + ",0,61,2,0,0,0],[" + row + ",3,40,1,0,10,32],";
		}
	}
	p1 += "[16,0,0,0,0,15,4],[24,1,0,0,0,15,140],";
	p2 += "[20,1,0,0,0,11,6],[20,2,0,0,0,13,8],";
	p0.pop_back();
	p1.pop_back();
	p2.pop_back();
	return R"({"channels":4,"orders":[0,1,0,2,1,0,1,2,0,1],"patterns":[{"rows":32,"cells":[)" + p0 + R"(]},{"rows":32,"cells":[)" + p1 +
			R"(]},{"rows":32,"cells":[)" + p2 + R"(]}],"instruments":)" + ins + "}";
}

// Effects that both players treat alike: vibrato, portamento up and down,
// tone portamento, arpeggio, volume slides, fine slides, set volume.
std::string effects_song() {
	std::string cells;
	for (int r = 0; r < 32; r++) {
		std::string row = std::to_string(r);
		if (r % 8 == 0) {
			cells += "[" + row + ",0," + std::to_string(49 + r / 8) + ",1,0,4,131],";
			cells += "[" + row + ",1,50,2,0,1,3],";
			cells += "[" + row + ",2," + std::to_string(40 + r / 2) + ",1,0,3,12],";
			cells += "[" + row + ",3,55,2,0,0,55],";
		} else {
			cells += "[" + row + ",0,0,0,0,4,0],";
			cells += "[" + row + ",1,0,0,0," + std::string(r % 8 < 4 ? "1,0" : "2,5") + "],";
			cells += "[" + row + ",2,0,0,0,5," + std::to_string(r % 2 ? 2 : 32) + "],";
			cells += "[" + row + ",3,0,0,0," + std::string(r % 8 == 4 ? "12,30" : (r % 8 == 5 ? "14,163" : "10,1")) + "],";
		}
	}
	cells.pop_back();
	std::string ins = "[" + sine_samples(16, 48) + "," + sine_samples(12, 64) + "]";
	return R"({"channels":4,"orders":[0],"patterns":[{"rows":32,"cells":[)" + cells + R"(]}],"instruments":)" + ins + "}";
}

class XMReferenceTest : public XMFixture {
protected:
	// Order and row of every tick for p_seconds, and each sounding channel's
	// frequency (within 0.5%) and volume (within 2), against libxmp.
	void compare_with_libxmp(const std::string &p_json, double p_seconds) {
		std::string file = write(p_json);
		std::vector<unsigned char> bytes = TempDir::read(file);
		xmp_context ctx = xmp_create_context();
		ASSERT_EQ(xmp_load_module_from_memory(ctx, bytes.data(), (long)bytes.size()), 0);
		ASSERT_EQ(xmp_start_player(ctx, 44100, 0), 0);
		ASSERT_EQ(stream->load_song(path(file)), OK);
		play();
		const int channels = (stream->get_song()->flags & AudioStreamXM::SONG_CHANNEL_MASK) + 1;
		int ticks = 0, compared = 0;
		int64_t usec = 0;
		while (usec < (int64_t)(p_seconds * 1e6)) {
			ASSERT_EQ(xmp_play_frame(ctx), 0);
			xmp_frame_info info;
			xmp_get_frame_info(ctx, &info);
			tick();
			ASSERT_EQ(player().played_order, info.pos) << "tick " << ticks;
			ASSERT_EQ(player().played_row, info.row) << "tick " << ticks;
			for (int ch = 0; ch < channels; ch++) {
				const AudioStreamXM::XM_Channel &c = channel(ch);
				const xmp_channel_info &x = info.channel_info[ch];
				if (!c.active || x.period == 0) {
					continue;
				}
				// libxmp gives periods of 1/4096 where 428 plays 8363 Hz.
				double theirs = 8363.0 * 428.0 * 4096.0 / x.period;
				double ours = stream->xm_player_get_linear_frequency(c.period + c.period_offset);
				ASSERT_NEAR(ours / theirs, 1.0, 0.005) << "tick " << ticks << " channel " << ch;
				ASSERT_NEAR(c.volume, x.volume, 2) << "tick " << ticks << " channel " << ch;
				compared++;
			}
			usec += 2500000 / player().bpm;
			ticks++;
		}
		EXPECT_GT(compared, ticks);
		xmp_end_player(ctx);
		xmp_release_module(ctx);
		xmp_free_context(ctx);
	}
};

TEST_F(XMReferenceTest, FollowsLibxmpTickByTick) {
	compare_with_libxmp(reference_song(), 30);
}

TEST_F(XMReferenceTest, EffectsFollowLibxmpTickByTick) {
	compare_with_libxmp(effects_song(), 8);
}

TEST_F(XMReferenceTest, LoudnessFollowsLibopenmpt) {
	const int frames = 44100 * 30;
	std::string file = write(reference_song());
	std::vector<double> ref = render_libopenmpt(TempDir::read(file), frames);
	ASSERT_EQ((int)ref.size(), frames);
	ASSERT_EQ(stream->load_song(path(file)), OK);
	play();
	std::vector<double> ours = render_mono(frames);

	LoudnessComparison c = compare_loudness(ref, ours, 3.0, false);
	EXPECT_GE(c.correlation, 0.95);
	EXPECT_GT(c.compared, c.windows / 2);
	RecordProperty("correlation", std::to_string(c.correlation));
}

// The effects song and the game's own song, whose notes start and stop
// between steady stretches: the windows where libopenmpt's render holds
// steady are within 3 dB of ours.
TEST_F(XMReferenceTest, OtherSongsFollowLibopenmpt) {
	ASSERT_TRUE(audio_test::run(test_python() + " '" + source_dir() + "/data/assets/make_music.py' '" + source_dir() + "/tools' '" + (dir / "game") + "'"));
	const std::string game = dir / "game/music/level.xm";
	for (const std::string &file : { write(effects_song(), "effects.xm"), game }) {
		SCOPED_TRACE(file);
		const int frames = 44100 * 20;
		std::vector<double> ref = render_libopenmpt(TempDir::read(file), frames);
		ASSERT_EQ((int)ref.size(), frames);
		memdelete(stream);
		stream = memnew(AudioStreamXM);
		ASSERT_EQ(stream->load_song(path(file)), OK);
		play();
		LoudnessComparison c = compare_loudness(ref, render_mono(frames), 3.0, true);
		EXPECT_GE(c.correlation, 0.9);
		EXPECT_GT(c.compared, c.windows / 4);
	}
}

} // namespace
