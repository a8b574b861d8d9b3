// Modules that use a rule of how a stored module plays, each with a control
// that differs only in that rule, rendered through the player and the mixer
// and checked against levels and tick boundaries computed from the rule: a
// pattern delay plays its row again, a note without an instrument number
// keeps the channel's volume, panning, envelope and fadeout, a note delayed
// past its row never comes, a sample offset past the sample's end and an
// empty sample stop the note. The same modules are also held to libopenmpt's
// render of them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "xm_test_support.h"

using namespace xm_test;

namespace {

const int RATE = 44100;
const int CHUNK = 256;

// The frame at which tick k of the song (0: the first row's first tick)
// first sounds: a tick runs at the start of the mixer chunk in which its
// time falls, 20000 us apart at 125 BPM, the first 20000 us after the start.
int tick_frame(int p_tick) {
	const uint64_t chunk_usec = 256000000u / RATE;
	uint64_t due = 20000u * (uint64_t)(p_tick + 1);
	return (int)((due + chunk_usec - 1) / chunk_usec - 1) * CHUNK;
}

// The mixer volume of a channel at volume p_volume (0 to 64) with the
// volume envelope at p_envelope, global volume 64 and full music volume.
int voice_volume(int p_volume, int p_envelope = 64) {
	int v = p_volume * 255 / 64 * p_envelope / 64;
	return (255 * 64 * v) >> 14;
}

// A square wave of +-100 with a period of 64 frames, 8-bit: its RMS does
// not depend on the pitch or the phase at which a window cuts it.
std::string square(int p_frames, bool p_loop, int p_volume = 64, const std::string &p_extra = "") {
	std::string data;
	for (int i = 0; i < p_frames; i++) {
		data += (i ? "," : "") + std::string(i % 64 < 32 ? "100" : "-100");
	}
	std::string loop = p_loop ? R"("loop":1,"loop_start":0,"loop_length":)" + std::to_string(p_frames) + "," : "";
	return R"({"bits":8,)" + loop + R"("volume":)" + std::to_string(p_volume) + R"(,"pan":128,"data":[)" + data + "]" + p_extra + "}";
}

// 1: looped square. 2: a one-shot square of 1600 frames (9.57 ticks at
// note 49). 3: a volume envelope from 64 down to 0 over 24 ticks. 4: a flat
// volume envelope with a sustain point and a fadeout of 4000 per tick
// (65535 lasts 17 ticks).
// 5: a looped square of 1024 frames. 6: a looped square and an empty
// sample, note 48 mapped to the empty one.
std::string instruments() {
	std::string map;
	for (int i = 0; i < 96; i++) {
		map += (i ? "," : "") + std::string(i == 47 ? "1" : "0");
	}
	return "[" + std::string(R"({"samples":[)") + square(64, true) + "]}," + R"({"samples":[)" + square(1600, false) + "]}," +
			R"({"samples":[)" + square(64, true) + R"(],"volume_envelope":{"points":[[0,64],[24,0]]}},)" + R"({"samples":[)" +
			square(64, true) + R"(],"volume_envelope":{"points":[[0,64],[10,64]],"sustain":0,"sustain_on":true},"fadeout":4000},)" +
			R"({"samples":[)" + square(1024, true) + "]}," + R"({"samples":[)" + square(64, true) + R"(,{"bits":8,"data":[]}],"sample_map":[)" +
			map + "]}]";
}

std::string module(const std::string &p_cells) {
	return R"({"channels":2,"speed":6,"bpm":125,"orders":[0],"patterns":[{"rows":8,"cells":[)" + p_cells + R"(]}],"instruments":)" +
			instruments() + "}";
}

enum Side {
	MONO, // left + right
	RIGHT,
};

// Ticks [from, to) of the song sound at a mixer volume (0: silence).
struct Segment {
	int from, to;
	int volume;
	Side side;
};

struct RuleCase {
	const char *name;
	const char *cells; // [row, channel, note, instrument, volume, effect, parameter]
	std::vector<Segment> expect;
	// Whether libopenmpt plays the module alike: it lowers the level over a
	// fadeout, which the player leaves to end the note.
	bool reference = true;
};

const int V64 = voice_volume(64);

std::vector<Segment> per_tick(int p_from, int p_to, const std::function<int(int)> &p_volume) {
	std::vector<Segment> out;
	for (int t = p_from; t < p_to; t++) {
		out.push_back({ t, t + 1, p_volume(t), MONO });
	}
	return out;
}

std::vector<Segment> join(std::vector<Segment> p_a, const std::vector<Segment> &p_b) {
	p_a.insert(p_a.end(), p_b.begin(), p_b.end());
	return p_a;
}

// The volume envelope of instrument 3, p_ticks into the note.
int falling(int p_ticks) {
	return 64 + (-64 * p_ticks) / 24;
}

const RuleCase cases[] = {
	// Pattern delay: the row is played y more times, as long each.
	{ "EE2 plays the row three times", "[0,0,49,1,0,0,0],[0,1,0,0,0,14,226],[1,0,0,0,0,12,0]", { { 0, 18, V64, MONO }, { 18, 24, 0, MONO } } },
	{ "without EE the row ends after six ticks", "[0,0,49,1,0,0,0],[1,0,0,0,0,12,0]", { { 0, 6, V64, MONO }, { 6, 12, 0, MONO } } },
	{ "the repeats trigger no note", "[0,0,49,2,0,0,0],[0,1,0,0,0,14,226]", { { 0, 9, V64, MONO }, { 10, 18, 0, MONO } } },
	{ "the last channel's delay counts", "[0,0,49,1,0,14,227],[0,1,0,0,0,14,225],[1,0,0,0,0,12,0]",
			{ { 0, 12, V64, MONO }, { 12, 18, 0, MONO } } },
	{ "the last channel's longer delay counts", "[0,0,49,1,0,14,225],[0,1,0,0,0,14,227],[1,0,0,0,0,12,0]",
			{ { 0, 24, V64, MONO }, { 24, 30, 0, MONO } } },
	{ "a slide goes on through the repeats' first ticks", "[0,0,49,1,0,10,4],[0,1,0,0,0,14,225]",
			join(per_tick(0, 12, [](int t) { return voice_volume(64 - 4 * t); }), { { 12, 18, voice_volume(20), MONO } }) },
	{ "a fine slide acts once per row", "[0,0,49,1,48,14,175],[0,1,0,0,0,14,225]", { { 0, 12, voice_volume(47), MONO } } },
	{ "a note cut counts ticks from the row's start", "[0,0,49,1,0,14,200],[0,1,0,0,0,14,225]", { { 0, 8, V64, MONO }, { 8, 12, 0, MONO } } },

	// A note without an instrument number.
	{ "a bare note keeps the volume", "[0,0,49,1,48,0,0],[1,0,61,0,0,0,0]", { { 0, 12, voice_volume(32), MONO } } },
	{ "a note with its instrument takes the sample's volume", "[0,0,49,1,48,0,0],[1,0,61,1,0,0,0]",
			{ { 0, 6, voice_volume(32), MONO }, { 6, 12, V64, MONO } } },
	{ "a bare note takes a volume-column volume", "[0,0,49,1,48,0,0],[1,0,61,0,32,0,0]",
			{ { 0, 6, voice_volume(32), MONO }, { 6, 12, voice_volume(16), MONO } } },
	{ "a bare note keeps the envelope's position", "[0,0,49,3,0,0,0],[2,0,61,0,0,0,0]",
			per_tick(0, 20, [](int t) { return voice_volume(64, falling(t)); }) },
	{ "a note with its instrument restarts the envelope", "[0,0,49,3,0,0,0],[2,0,61,3,0,0,0]",
			per_tick(0, 20, [](int t) { return voice_volume(64, falling(t < 12 ? t : t - 12)); }) },
	{ "a bare note keeps the panning", "[0,0,49,1,0,8,0],[1,0,61,0,0,0,0]", { { 0, 12, 0, RIGHT }, { 0, 12, V64, MONO } } },
	{ "a note with its instrument takes the sample's panning", "[0,0,49,1,0,8,0],[1,0,61,1,0,0,0]",
			{ { 0, 6, 0, RIGHT }, { 6, 12, V64, RIGHT } } },
	// Key off on tick 6; the fadeout reaches 0 on tick 22 and the note ends.
	{ "a bare note keeps the key off and the fadeout", "[0,0,49,4,0,0,0],[1,0,97,0,0,0,0],[2,0,61,0,0,0,0]",
			{ { 0, 22, V64, MONO }, { 23, 30, 0, MONO } }, false },
	{ "a note with its instrument restarts the fadeout", "[0,0,49,4,0,0,0],[1,0,97,0,0,0,0],[2,0,61,4,0,0,0]", { { 0, 30, V64, MONO } }, false },

	// A note delay of the row's speed or more.
	{ "ED6 at speed 6 drops the note", "[0,0,49,1,48,0,0],[1,0,61,1,80,14,214]", { { 0, 18, voice_volume(32), MONO } } },
	{ "ED5 at speed 6 starts the note on tick 5", "[0,0,49,1,48,0,0],[1,0,61,1,80,14,213]",
			{ { 0, 11, voice_volume(32), MONO }, { 11, 18, V64, MONO } } },
	{ "a pattern delay's repeats bring no dropped note", "[0,0,49,1,48,0,0],[1,0,61,1,80,14,216],[1,1,0,0,0,14,225]",
			{ { 0, 24, voice_volume(32), MONO } } },
	{ "a speed set on the row counts", "[0,0,49,1,48,0,0],[1,0,61,1,80,14,211],[1,1,0,0,0,15,2]", { { 0, 12, voice_volume(32), MONO } } },
	{ "a dropped instrument alone replays nothing", "[0,0,49,1,48,0,0],[1,0,0,5,0,14,214]",
			{ { 0, 18, voice_volume(32), MONO } } },

	// A sample offset at or past the end.
	{ "905 on a one-shot sample of 1600 frames plays its last 320", "[0,0,49,2,0,9,5]", { { 0, 1, V64, MONO }, { 3, 12, 0, MONO } } },
	{ "907 on a one-shot sample of 1600 frames plays nothing", "[0,0,49,2,0,9,7]", { { 0, 12, 0, MONO } } },
	{ "903 on a looped sample of 1024 frames plays", "[0,0,49,5,0,9,3]", { { 0, 12, V64, MONO } } },
	{ "904 on a looped sample of 1024 frames plays nothing", "[0,0,49,5,0,9,4]", { { 0, 12, 0, MONO } } },
	{ "an offset past the end stops the note that played", "[0,0,49,1,0,0,0],[1,0,49,5,0,9,8]", { { 0, 6, V64, MONO }, { 6, 12, 0, MONO } } },

	// An empty sample.
	{ "a note on an empty sample stops the note that played", "[0,0,49,6,0,0,0],[1,0,48,6,0,0,0]",
			{ { 0, 6, V64, MONO }, { 6, 12, 0, MONO } } },
	{ "a bare note on an empty sample stops it too", "[0,0,49,6,0,0,0],[1,0,48,0,0,0,0]", { { 0, 6, V64, MONO }, { 6, 12, 0, MONO } } },
	{ "a note on a sample with data plays on", "[0,0,49,6,0,0,0],[1,0,50,6,0,0,0]", { { 0, 12, V64, MONO } } },
};

class XMRulesTest : public XMFixture, public ::testing::WithParamInterface<RuleCase> {
protected:
	std::vector<int> left, right;

	// Renders from the start of play, the song's first frames included.
	void render(int p_frames) {
		left.clear();
		right.clear();
		std::vector<int> buf(2 * CHUNK);
		while ((int)left.size() < p_frames) {
			server->mix_locked(buf.data(), CHUNK);
			for (int i = 0; i < CHUNK; i++) {
				left.push_back(buf[2 * i]);
				right.push_back(buf[2 * i + 1]);
			}
		}
	}
	// RMS over [from, to) of one side or of the mono sum.
	double rms(int p_from, int p_to, Side p_side) const {
		double sum = 0;
		for (int i = p_from; i < p_to; i++) {
			double v = p_side == RIGHT ? right[i] : (double)left[i] + right[i];
			sum += v * v;
		}
		return std::sqrt(sum / (p_to - p_from));
	}
	// The level of a note at mixer volume 255 on each side, from a note of
	// instrument 1 at volume 64; the stream is made anew afterwards, so that
	// the case's song starts on the same tick grid.
	void measure_full_scale(double r_scale[2]) {
		ASSERT_EQ(load(module("[0,0,49,1,0,0,0]")), OK);
		play();
		render(tick_frame(8));
		r_scale[MONO] = rms(tick_frame(1), tick_frame(6), MONO) * 255.0 / V64;
		r_scale[RIGHT] = rms(tick_frame(1), tick_frame(6), RIGHT) * 255.0 / V64;
		memdelete(stream);
		stream = memnew(AudioStreamXM);
	}
};

TEST_P(XMRulesTest, Render) {
	const RuleCase &c = GetParam();
	double scale[2] = { 0, 0 };
	measure_full_scale(scale);
	ASSERT_GT(scale[RIGHT], 0);
	ASSERT_EQ(load(module(c.cells)), OK);
	play();
	int last = 0;
	for (const Segment &s : c.expect) {
		last = std::max(last, s.to);
	}
	render(tick_frame(last) + CHUNK);
	for (const Segment &s : c.expect) {
		// A tick's volume change ramps over its first chunk.
		int from = tick_frame(s.from) + CHUNK, to = tick_frame(s.to);
		ASSERT_LT(from, to);
		double level = rms(from, to, s.side);
		if (s.volume == 0) {
			EXPECT_EQ(level, 0.0) << "ticks " << s.from << " to " << s.to;
		} else {
			double want = scale[s.side] * s.volume / 255.0;
			EXPECT_NEAR(20 * std::log10(level / want), 0.0, 1.0) << "ticks " << s.from << " to " << s.to << ": " << level << " for " << want;
		}
	}
}

// The same module through libopenmpt: over its first two seconds, the song
// repeating, every 50 ms window where the reference holds steady (within
// 3 dB of both neighbours) is within 3 dB of ours, and every window where it
// is silent is silent in ours.
TEST_P(XMRulesTest, FollowsLibopenmpt) {
	if (!GetParam().reference) {
		return;
	}
	const int frames = RATE * 2;
	std::string file = write(module(GetParam().cells));
	std::vector<double> ref = render_libopenmpt(TempDir::read(file), frames);
	ASSERT_EQ((int)ref.size(), frames);
	ASSERT_EQ(stream->load_song(path(file)), OK);
	play();
	LoudnessComparison c = compare_loudness(ref, render_mono(frames), 3.0, true);
	EXPECT_GT(c.compared + c.silent, c.windows / 2);
}

INSTANTIATE_TEST_SUITE_P(Rules, XMRulesTest, ::testing::ValuesIn(cases), [](const ::testing::TestParamInfo<RuleCase> &p_info) {
	std::string name;
	for (const char *s = p_info.param.name; *s; s++) {
		name += isalnum((unsigned char)*s) ? *s : '_';
	}
	return name;
});

} // namespace
