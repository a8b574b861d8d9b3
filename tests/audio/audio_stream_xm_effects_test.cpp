/*
 * Plays small generated songs tick by tick and compares channel 0 or the player with listed
 * values, so an effect that acts on the wrong tick fails too. A table entry gives the cells and
 * the quantity to watch; the parameterised test loads the song, starts it and samples that
 * quantity after each tick. The first expected value belongs to the first tick after play(). Two
 * separate tests watch several quantities at once: voice and mixer speed during a tone portamento,
 * and a state trace for effects that must change nothing.
 */
#include <gtest/gtest.h>

#include "xm_test_support.h"

using namespace xm_test;

namespace {

// What a case watches of channel 0 (or the player) after each tick.
enum Watch {
	VOLUME,
	PERIOD,
	// Kept apart from PERIOD, so a passing shift can be checked without the base pitch. Arpeggio
	// 55 is 0x37: semitones are 64 period units apart, so the offsets cycle through 0, -3 * 64 =
	// -192 and -7 * 64 = -448.
	PERIOD_OFFSET,
	VOLUME_OFFSET,
	PAN,
	GLOBAL_VOLUME,
	ACTIVE,
	// Tells a note that has not started from one that has: with ED2 the voice stays negative on
	// ticks 0 and 1, and with ED7 the speed of 6 ends the row before tick 7 comes.
	HAS_VOICE,
	NEW_VOICE, // 1 when the channel's voice differs from the last tick's
	// EE2 repeats the row twice more, so 3 * 6 = 18 ticks report row 0 before row 1 appears.
	PLAYED_ROW,
	SPEED,
	BPM,
	// E5 turns its low nibble into nibble * 16 - 128, so 95 (0x5F) gives 15 * 16 - 128 = 112. The
	// note's period still stays at 4608.
	FINETUNE,
};

struct EffectCase {
	const char *name;
	const char *cells; // [row, channel, note, instrument, volume, effect, parameter]
	Watch watch;
	// The length also sets how long the case runs. At speed 6 the seventh value is tick 0 of row
	// 1, where a slide such as 3xx does not move yet: 4608 repeats there and 4544 follows.
	std::vector<int> expect; // one value per tick from the song's first tick
};

// Speed 6, BPM 125; instrument 1: a looped sample of volume 40, panning
// 128; note 49 has period 4608 in the linear mode.
const EffectCase cases[] = {
	{ "A0F slides down to 0", "[0,0,49,1,0,10,15]", VOLUME, { 40, 25, 10, 0, 0, 0 } },
	{ "A20 slides up to 64", "[0,0,49,1,76,10,32]", VOLUME, { 60, 62, 64, 64, 64, 64 } },
	{ "A00 repeats the last slide", "[0,0,49,1,0,10,2],[1,0,0,0,0,10,0]", VOLUME, { 40, 38, 36, 34, 32, 30, 30, 28, 26, 24, 22, 20 } },
	{ "volume column 6x on every tick", "[0,0,49,1,98,0,0]", VOLUME, { 38, 36, 34, 32, 30, 28 } },
	{ "volume column 7x on every tick", "[0,0,49,1,115,0,0]", VOLUME, { 43, 46, 49, 52, 55, 58 } },
	{ "volume column 8x on tick 0", "[0,0,49,1,133,0,0]", VOLUME, { 35, 35, 35, 35, 35, 35 } },
	{ "volume column 9x on tick 0", "[0,0,49,1,149,0,0]", VOLUME, { 45, 45, 45, 45, 45, 45 } },
	{ "volume column Dx slides left", "[0,0,49,1,212,0,0]", PAN, { 124, 120, 116, 112, 108, 104 } },
	{ "volume column Ex slides right", "[0,0,49,1,228,0,0]", PAN, { 132, 136, 140, 144, 148, 152 } },
	{ "volume column Ax then Bx", "[0,0,49,1,168,0,0],[1,0,0,0,191,0,0]", PERIOD_OFFSET, { 0, 0, 0, 0, 0, 0, -84, -84, -119, -84, 0, 84 } },
	{ "volume column Fx", "[0,0,49,1,0,0,0],[1,0,61,1,241,0,0]", PERIOD, { 4608, 4608, 4608, 4608, 4608, 4608, 4608, 4544, 4480, 4416, 4352, 4288 } },
	{ "3xx tone portamento", "[0,0,49,1,0,0,0],[1,0,61,1,0,3,16]", PERIOD, { 4608, 4608, 4608, 4608, 4608, 4608, 4608, 4544, 4480, 4416, 4352, 4288 } },
	{ "3xx reaches its target", "[0,0,61,1,0,0,0],[1,0,60,1,0,3,16]", PERIOD, { 3840, 3840, 3840, 3840, 3840, 3840, 3840, 3904, 3904, 3904, 3904, 3904 } },
	{ "5xx slides on with the volume", "[0,0,49,1,0,0,0],[1,0,61,1,0,3,16],[2,0,0,0,0,5,2]", PERIOD,
			{ 4608, 4608, 4608, 4608, 4608, 4608, 4608, 4544, 4480, 4416, 4352, 4288, 4288, 4224, 4160, 4096, 4032, 3968 } },
	{ "5xx volume", "[0,0,49,1,0,0,0],[1,0,61,1,0,3,16],[2,0,0,0,0,5,2]", VOLUME,
			{ 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 40, 38, 36, 34, 32, 30 } },
	{ "arpeggio 037", "[0,0,49,1,0,0,55]", PERIOD_OFFSET, { 0, -192, -448, 0, -192, -448 } },
	{ "portamento up and down, each with its memory", "[0,0,49,1,0,1,2],[1,0,0,0,0,1,0],[2,0,0,0,0,2,1],[3,0,0,0,0,2,0]", PERIOD,
			{ 4608, 4600, 4592, 4584, 4576, 4568, 4568, 4560, 4552, 4544, 4536, 4528, 4528, 4532, 4536, 4540, 4544, 4548, 4548, 4552, 4556,
					4560, 4564, 4568 } },
	{ "vibrato 4", "[0,0,49,1,0,4,143]", PERIOD_OFFSET, { 0, 0, 84, 119, 84, 0 } },
	{ "vibrato 6 with volume slide", "[0,0,49,1,0,4,143],[1,0,0,0,0,6,2]", PERIOD_OFFSET, { 0, 0, 84, 119, 84, 0, -84, -84, -119, -84, 0, 84 } },
	{ "vibrato 6 volume", "[0,0,49,1,0,4,143],[1,0,0,0,0,6,2]", VOLUME, { 40, 40, 40, 40, 40, 40, 40, 38, 36, 34, 32, 30 } },
	{ "E40 sine", "[0,0,49,1,0,14,64],[1,0,0,0,0,4,143]", PERIOD_OFFSET, { 0, 0, 0, 0, 0, 0, 0, 0, 84, 119, 84, 0 } },
	{ "E41 square", "[0,0,49,1,0,14,65],[1,0,0,0,0,4,143]", PERIOD_OFFSET, { 0, 0, 0, 0, 0, 0, 119, 119, 119, 119, 119, -119 } },
	{ "E42 ramp", "[0,0,49,1,0,14,66],[1,0,0,0,0,4,143]", PERIOD_OFFSET, { 0, 0, 0, 0, 0, 0, 0, 0, 30, 60, 90, -119 } },
	{ "E43 none", "[0,0,49,1,0,14,67],[1,0,0,0,0,4,143]", PERIOD_OFFSET, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
	{ "tremolo 7", "[0,0,49,1,0,7,143]", VOLUME_OFFSET, { 0, 0, 21, 29, 21, 0 } },
	{ "8 set panning", "[0,0,49,1,0,8,64]", PAN, { 64, 64, 64, 64, 64, 64 } },
	{ "C set volume", "[0,0,49,1,0,12,32],[1,0,0,0,0,12,65]", VOLUME, { 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32 } },
	{ "K key off from tick 0", "[0,0,49,1,0,20,5]", ACTIVE, { 0, 0, 0, 0, 0, 0 } },
	{ "P panning slide", "[0,0,49,1,0,25,32],[1,0,0,0,0,25,2],[2,0,0,0,0,25,0]", PAN,
			{ 128, 130, 132, 134, 136, 138, 138, 136, 134, 132, 130, 128, 128, 126, 124, 122, 120, 118 } },
	{ "E1 and E2 fine portamento", "[0,0,49,1,0,14,18],[1,0,0,0,0,14,16],[2,0,0,0,0,14,33],[3,0,0,0,0,14,32]", PERIOD,
			{ 4600, 4600, 4600, 4600, 4600, 4600, 4592, 4592, 4592, 4592, 4592, 4592, 4596, 4596, 4596, 4596, 4596, 4596, 4600, 4600, 4600,
					4600, 4600, 4600 } },
	{ "E5 finetune", "[0,0,49,1,0,14,95]", FINETUNE, { 112, 112, 112, 112, 112, 112 } },
	{ "E5 leaves the period", "[0,0,49,1,0,14,95]", PERIOD, { 4608, 4608, 4608, 4608, 4608, 4608 } },
	{ "E93 retrigger", "[0,0,49,1,0,14,147]", NEW_VOICE, { 1, 0, 0, 1, 0, 0 } },
	{ "EA and EB fine volume", "[0,0,49,1,0,14,163],[1,0,0,0,0,14,160],[2,0,0,0,0,14,178]", VOLUME,
			{ 43, 43, 43, 43, 43, 43, 46, 46, 46, 46, 46, 46, 44, 44, 44, 44, 44, 44 } },
	{ "EC0 cuts on tick 0", "[0,0,49,1,0,14,192]", ACTIVE, { 0, 0, 0, 0, 0, 0 } },
	{ "EC2 cuts on tick 2", "[0,0,49,1,0,14,194]", ACTIVE, { 1, 1, 0, 0, 0, 0 } },
	{ "ED2 delays the voice", "[0,0,49,1,0,14,210]", HAS_VOICE, { 0, 0, 1, 1, 1, 1 } },
	{ "ED7 never starts the note", "[0,0,49,1,0,14,215]", HAS_VOICE, { 0, 0, 0, 0, 0, 0, 0, 0 } },
	{ "EE2 plays the row three times", "[0,0,49,1,0,14,226]", PLAYED_ROW, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1 } },
	{ "F1E sets speed 30", "[0,0,49,1,0,15,30]", SPEED, { 30, 30 } },
	{ "F1F sets 31 BPM", "[0,0,49,1,0,15,31]", BPM, { 31, 31 } },
	{ "F00 does nothing", "[0,0,49,1,0,15,0]", SPEED, { 6, 6 } },
	{ "G sets the global volume", "[0,0,49,1,0,16,32],[1,0,0,0,0,16,65]", GLOBAL_VOLUME, { 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32 } },
	{ "H leaves the first tick of other channels alone", "[0,0,49,1,0,16,48],[0,1,49,1,0,17,15]", GLOBAL_VOLUME, { 48, 33, 18, 3, 0, 0 } },
	{ "H slides up", "[0,0,49,1,0,16,48],[0,1,49,1,0,17,32]", GLOBAL_VOLUME, { 48, 50, 52, 54, 56, 58 } },
};

class XMEffectsTest : public XMFixture, public ::testing::WithParamInterface<EffectCase> {
protected:
	// Turns the watched quantity into an int, so one list type serves flags, volumes and periods.
	// r_last_voice is used only for NEW_VOICE; the caller must keep it between ticks and sample
	// after every tick, or a change could be missed.
	int value(Watch p_watch, int &r_last_voice) {
		const AudioStreamXM::XM_Channel &c = channel(0);
		switch (p_watch) {
			case VOLUME:
				return c.volume;
			case PERIOD:
				return c.period;
			case PERIOD_OFFSET:
				return c.period_offset;
			case VOLUME_OFFSET:
				return c.volume_offset;
			case PAN:
				return c.pan;
			case GLOBAL_VOLUME:
				return player().global_volume;
			case ACTIVE:
				return c.active;
			case HAS_VOICE:
				return c.voice >= 0;
			case NEW_VOICE: {
				// A retrigger is seen by its different voice id. From the start value -1, E93
				// reads 1 on tick 0, when the note gets a voice, and 1 again on tick 3.
				bool changed = c.voice != r_last_voice;
				r_last_voice = c.voice;
				return changed;
			}
			case PLAYED_ROW:
				return player().played_row;
			case SPEED:
				return player().speed;
			case BPM:
				return player().bpm;
			case FINETUNE:
				return c.finetune;
		}
		return 0;
	}
};

TEST_P(XMEffectsTest, PerTick) {
	const EffectCase &c = GetParam();
	// Eight rows leave room for the longest lists, 24 values or four rows at speed 6, so no case
	// runs off the pattern.
	ASSERT_EQ(load(song(c.cells, 8)), OK);
	play();
	std::vector<int> got;
	int last_voice = -1;
	for (size_t i = 0; i < c.expect.size(); i++) {
		tick();
		got.push_back(value(c.watch, last_voice));
	}
	EXPECT_EQ(got, c.expect);
}

INSTANTIATE_TEST_SUITE_P(Effects, XMEffectsTest, ::testing::ValuesIn(cases), [](const ::testing::TestParamInfo<EffectCase> &p_info) {
	std::string name;
	for (const char *s = p_info.param.name; *s; s++) {
		// GoogleTest wants unique names of letters, digits and underscores, so two entries must
		// not differ in punctuation alone. The cast matters because isalnum is undefined for a
		// negative char other than EOF.
		name += isalnum((unsigned char)*s) ? *s : '_';
	}
	return name;
});

class XMEffectsMiscTest : public XMFixture {};

// Tone portamento keeps the voice that plays.
TEST_F(XMEffectsMiscTest, TonePortamentoKeepsTheVoice) {
	ASSERT_EQ(load(song("[0,0,49,1,0,0,0],[1,0,61,1,0,3,16]", 8)), OK);
	play();
	tick();
	int voice = channel(0).voice;
	for (int i = 0; i < 8; i++) {
		tick();
	}
	EXPECT_EQ(channel(0).voice, voice);
	// After nine ticks the slide has moved twice: 4608 - 2 * 64 = 4480. Asking the mixer shows
	// that the new pitch reaches the voice itself, not just the channel's fields.
	EXPECT_EQ(mixer()->voice_get_speed(voice), AudioStreamXM::xm_player_get_linear_frequency(4480));
}

// I, J, L, M, N, O, E0, E3, E6, E8 and EF change nothing.
TEST_F(XMEffectsMiscTest, EffectsWithoutAction) {
	// Holds the position as well as the sound, so a jump, a pattern loop or a row delay would show
	// up too.
	struct State {
		int volume, period, pan, global, active, speed, bpm, finetune, order, row;
		bool operator==(const State &o) const {
			return volume == o.volume && period == o.period && pan == o.pan && global == o.global && active == o.active && speed == o.speed &&
					bpm == o.bpm && finetune == o.finetune && order == o.order && row == o.row;
		}
	};
	auto trace = [&](const std::string &p_effect) {
		std::vector<State> out;
		// EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
		// returns a vector. The effect stands on rows 0 and 1, which the twelve ticks below cover
		// at speed 6.
		EXPECT_EQ(load(song("[0,0,49,1,0," + p_effect + "],[1,0,0,0,0," + p_effect + "]", 8)), OK);
		play();
		for (int i = 0; i < 12; i++) {
			tick();
			const AudioStreamXM::XM_Channel &c = channel(0);
			out.push_back({ c.volume, c.period, c.pan, player().global_volume, c.active, player().speed, player().bpm, c.finetune,
					player().played_order, player().played_row });
		}
		return out;
	};
	std::vector<State> base = trace("0,0");
	for (const char *fx : { "18,33", "19,33", "21,33", "22,33", "23,33", "24,33", "14,3", "14,51", "14,99", "14,131", "14,243", "30,33" }) {
		SCOPED_TRACE(fx);
		EXPECT_TRUE(trace(fx) == base);
	}
}

} // namespace
