/*
 * Drives the XM player through short songs written as JSON and compares its state, and the voices
 * it hands to the mixer, with values worked out by hand. Each cell reads [row, channel, note,
 * instrument, volume, effect, parameter] in decimal, so volume 48 is 0x30 and effect 11 is B. A
 * test loads a song, starts it with play(), then advances it by single ticks or, where timing or
 * sound matters, by mixing whole chunks through the server. A row lasts six ticks unless the song
 * sets a speed, so many tests use speed 1 to make one tick equal one row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "audio/audio_mixer_sw.h"
#include "support/error_capture.h"
#include "xm_test_support.h"

using namespace xm_test;

namespace {

// Adds to the shared fixture a way to read what the mixer was actually given, so a test can check
// the sounding voice and not only the player's own channel fields.
class XMPlayerTest : public XMFixture {
protected:
	// Ticks the song and gives one value per tick.
	std::vector<int> run(int p_ticks, const std::function<int()> &p_value) {
		std::vector<int> out;
		for (int i = 0; i < p_ticks; i++) {
			tick();
			out.push_back(p_value());
		}
		return out;
	}
	// Goes through the voice handle that the channel holds at this moment. The handle is -1 once a
	// channel has ended, so use these two only while the channel sounds.
	int voice_speed(int p_channel) { return (int)mixer()->voice_get_speed(channel(p_channel).voice); }
	int voice_volume(int p_channel) { return (int)mixer()->voice_get_volume(channel(p_channel).voice); }
};

TEST_F(XMPlayerTest, Clock) {
	ASSERT_EQ(load(song("[0,0,49,1,0,0,0]")), OK);
	EXPECT_EQ(stream->get_time_to_next_tick(), 20000u);
	play();
	std::vector<int> buf(2 * 256);
	// A chunk at 44100 Hz lasts 5804 us: row 0 starts in the fourth.
	for (int chunk = 1; chunk <= 4; chunk++) {
		server->mix_locked(buf.data(), 256);
		EXPECT_EQ(channel(0).voice >= 0, chunk == 4) << chunk;
	}
	// Three chunks leave 20000 - 3 x 5804 = 2588 us. The fourth overshoots the tick by 5804 - 2588
	// = 3216 us, and that excess is taken off the next interval, so the tempo does not drift with
	// the chunk size.
	EXPECT_EQ(stream->get_time_to_next_tick(), 20000u - (5804u - 2588u));
	// Several ticks in one call: 20000 us each at 125 BPM.
	server->lock();
	// The callback is called directly here rather than through mix_locked, so the test takes the
	// server lock itself. The time passed finishes the running interval and then three whole ones:
	// four ticks on top of the one already played, with nothing left over.
	stream->mixer_tick_callback(stream->get_time_to_next_tick() + 3 * 20000);
	server->unlock();
	EXPECT_EQ(player().tick, 5);
	EXPECT_EQ(stream->get_time_to_next_tick(), 20000u);
	// 150 BPM: 16666 us.
	ASSERT_EQ(load(song("[0,0,49,1,0,15,150]")), OK);
	play();
	// Effect 15 sets the tempo when its row is played, so this first tick must run before the new
	// interval, 2500000 / 150, shows.
	tick();
	EXPECT_EQ(stream->get_time_to_next_tick(), 16666u);
	// Nothing moves unless playing.
	stream->set_status(AudioStream::STOP);
	server->lock();
	stream->mixer_tick_callback(100000);
	server->unlock();
	EXPECT_EQ(stream->get_time_to_next_tick(), 16666u);
}

TEST_F(XMPlayerTest, Sequencing) {
	// Orders 0, 5 (missing: 64 empty rows), 1; restart at 1.
	std::string json = R"({"channels":2,"orders":[0,5,1],"restart":1,"speed":1,"patterns":[{"rows":2,"cells":[[0,0,49,1,0,0,0]]},{"rows":3}]})";
	ASSERT_EQ(load(json), OK);
	play();
	std::vector<std::pair<int, int>> seen;
	// The first pass takes 2 + 64 + 64 = 130 ticks. The other 67 play order 1 again and three rows
	// of order 2, short of a second wrap, so the repeat count must be 1.
	for (int i = 0; i < 2 + 64 + 64 + 64 + 3; i++) {
		tick();
		seen.push_back({ player().played_order, player().played_row });
	}
	EXPECT_EQ(seen[1], std::make_pair(0, 1));
	EXPECT_EQ(seen[2], std::make_pair(1, 0));
	EXPECT_EQ(seen[65], std::make_pair(1, 63));
	EXPECT_EQ(seen[66], std::make_pair(2, 0)); // pattern 1 has no data: 64 rows
	EXPECT_EQ(seen[129], std::make_pair(2, 63));
	EXPECT_EQ(seen[130], std::make_pair(1, 0));
	EXPECT_EQ(stream->get_repeats(), 1);

	// A song of length 0 cannot start.
	ASSERT_EQ(load(R"({"channels":2,"orders":[],"patterns":[{"rows":2}]})"), OK);
	stream->set_status(AudioStream::PLAY);
	EXPECT_EQ(stream->get_status(), AudioStream::STOP);
}

TEST_F(XMPlayerTest, JumpsAndBreaks) {
	// Row 1 of order 0: B02 on channel 0 and D03 on channel 1 go to order 2,
	// row 3. In order 2, D names order 3, which does not exist: the break
	// is dropped and the song goes on at its restart position.
	std::string json = R"({"channels":2,"orders":[0,1,2],"speed":1,"patterns":[
		{"rows":4,"cells":[[1,0,0,0,0,11,2],[1,1,0,0,0,13,3]]},
		{"rows":4},
		{"rows":6,"cells":[[4,0,0,0,0,13,80]]}]})";
	ASSERT_EQ(load(json), OK);
	play();
	std::vector<std::pair<int, int>> seen;
	for (int i = 0; i < 8; i++) {
		tick();
		seen.push_back({ player().played_order, player().played_row });
	}
	// Row 5 of order 2 still plays after the dropped break on row 4: dropping it does not cut the
	// pattern short. The second pass then takes the same jump from order 0 again.
	std::vector<std::pair<int, int>> want = { { 0, 0 }, { 0, 1 }, { 2, 3 }, { 2, 4 }, { 2, 5 }, { 0, 0 }, { 0, 1 }, { 2, 3 } };
	EXPECT_EQ(seen, want);
}

// Parameter 48 is 0x30, and its two digits are read as decimal: row 30, in a pattern of four rows.
TEST_F(XMPlayerTest, BreakRowBeyondPatternStartsItAtRowZero) {
	std::string json = R"({"channels":2,"orders":[0,1],"speed":1,"patterns":[
		{"rows":4,"cells":[[0,0,0,0,0,13,48]]},{"rows":4,"cells":[[1,0,49,0,0,0,0]]}]})";
	ASSERT_EQ(load(json), OK);
	play();
	tick();
	tick();
	EXPECT_EQ(player().played_order, 1);
	EXPECT_EQ(player().played_row, 0);
}

// 256 does not fit in eight bits, so a length or order position cut to a byte would become 0 here.
TEST_F(XMPlayerTest, EveryOrderOfA256OrderSong) {
	std::string orders;
	for (int i = 0; i < 256; i++) {
		orders += (i ? "," : "") + std::to_string(i % 3);
	}
	std::string json = R"({"channels":1,"speed":1,"restart":7,"orders":[)" + orders + R"(],"patterns":[{"rows":1,"cells":[[0,0,49,0,0,0,0]]},{"rows":1,"cells":[[0,0,50,0,0,0,0]]},{"rows":1,"cells":[[0,0,51,0,0,0,0]]}]})";
	ASSERT_EQ(load(json), OK);
	EXPECT_EQ(stream->get_song()->song_length, 256);
	play();
	std::set<int> orders_seen;
	for (int i = 0; i < 256; i++) {
		tick();
		orders_seen.insert(player().played_order);
	}
	EXPECT_EQ(orders_seen.size(), 256u);
	// The player moves on as soon as a row's last tick has run, so the repeat is already counted
	// on tick 256, before order 7 is heard. The next tick must not count it again.
	EXPECT_EQ(stream->get_repeats(), 1);
	tick();
	EXPECT_EQ(player().played_order, 7);
	EXPECT_EQ(stream->get_repeats(), 1);
}

TEST_F(XMPlayerTest, Notes) {
	// Row 0: a note with instrument 3 (beyond the count): absent.
	// Row 1: note 49 with instrument 1 and volume 0x30, panning 0xC4 on ch 1.
	// Row 2: instrument 1 alone on idle channel 1: the channel's last note.
	// Row 3: key off on channel 0: no volume envelope, so the channel ends.
	std::string cells = "[0,0,49,3,0,0,0],[1,0,49,1,48,0,0],[1,1,50,1,196,0,0],[2,1,97,0,0,0,0],[3,1,0,1,0,0,0],[4,0,97,0,0,0,0]";
	ASSERT_EQ(load(song(cells, 8, R"(,"speed":1)")), OK);
	play();
	tick();
	EXPECT_FALSE(channel(0).active);
	tick();
	EXPECT_TRUE(channel(0).active);
	// Volume bytes from 0x10 set the volume plus 0x10: 0x30 - 0x10 = 32. On channel 1, 0xC4 sets
	// only the panning, 4 x 16 = 64, so its volume of 40 is the sample's own.
	EXPECT_EQ(channel(0).volume, 32);
	EXPECT_EQ(voice_speed(0), 8363);
	EXPECT_EQ(channel(0).period, 4608);
	EXPECT_EQ(channel(1).pan, 64);
	EXPECT_EQ(channel(1).volume, 40);
	// The key off on row 2 idles channel 1, so that the lone instrument number on row 3 has to
	// start a voice again from the remembered note 50.
	tick();
	EXPECT_FALSE(channel(1).active);
	tick();
	EXPECT_TRUE(channel(1).active);
	EXPECT_EQ(channel(1).note, 50);
	EXPECT_TRUE(channel(1).note_triggered);
	tick();
	EXPECT_FALSE(channel(0).active);
	EXPECT_EQ(channel(0).voice, -1);
}

TEST_F(XMPlayerTest, SampleMapBeyondSamplesCancels) {
	std::string map;
	// The map is indexed by note - 1: entry 48 belongs to note 49 and names a sample the
	// instrument lacks. Note 48 uses entry 47 and serves as the control.
	for (int i = 0; i < 96; i++) {
		map += (i ? "," : "") + std::string(i == 48 ? "5" : "0");
	}
	ASSERT_EQ(load(song("[0,0,49,1,0,0,0],[1,0,48,1,0,0,0]", 4, R"(,"speed":1)", instrument(R"(,"sample_map":[)" + map + "]"))), OK);
	play();
	tick();
	EXPECT_FALSE(channel(0).active);
	tick();
	EXPECT_TRUE(channel(0).active);
}

TEST_F(XMPlayerTest, Frequencies) {
	EXPECT_EQ(AudioStreamXM::xm_player_get_linear_period(49, 0), 4608);
	EXPECT_EQ(AudioStreamXM::xm_player_get_linear_frequency(4608), 8363u);
	// Twelve semitones of 64 period units make an octave of 768: note 61 has period 4608 - 768 =
	// 3840 and twice the frequency.
	EXPECT_EQ(AudioStreamXM::xm_player_get_linear_frequency(AudioStreamXM::xm_player_get_linear_period(61, 0)), 16726u);
	EXPECT_EQ(AudioStreamXM::xm_player_get_amiga_period(49, 0), 1712);
	EXPECT_EQ(AudioStreamXM::xm_player_get_amiga_frequency(1712), 14317456u / 1712u);
	// Finetune runs in 1/128 of a semitone, so -128 lands exactly on the note below.
	EXPECT_EQ(AudioStreamXM::xm_player_get_amiga_period(49, -128), AudioStreamXM::xm_player_get_amiga_period(48, 0));
	// Periods of 0 or less play as period 1; huge ones never shift by 32.
	EXPECT_EQ(AudioStreamXM::xm_player_get_linear_frequency(0), AudioStreamXM::xm_player_get_linear_frequency(1));
	EXPECT_EQ(AudioStreamXM::xm_player_get_linear_frequency(-5000), 534749u);
	EXPECT_EQ(AudioStreamXM::xm_player_get_linear_frequency(768 * 40), 0u);
	EXPECT_EQ(AudioStreamXM::xm_player_get_amiga_frequency(-3), 14317456u);
	EXPECT_EQ(AudioStreamXM::xm_linear_frequency_table()[1], 534749u);
	EXPECT_EQ(AudioStreamXM::xm_linear_frequency_table()[2], 534266u);

	ASSERT_EQ(load(song("[0,0,49,1,0,0,0],[0,1,61,1,0,0,0]", 4, R"(,"linear":false)")), OK);
	play();
	tick();
	EXPECT_EQ(voice_speed(0), (int)(14317456u / 1712u));
	EXPECT_EQ(voice_speed(1), (int)(14317456u / 856u));
}

TEST_F(XMPlayerTest, MixerUpdate) {
	ASSERT_EQ(load(song("[0,0,49,1,80,16,32],[0,1,49,1,48,0,0]", 4)), OK);
	play();
	tick();
	// Volume 64, global 32, volume byte 255: 255 x 32 x 255 >> 14.
	EXPECT_EQ(voice_volume(0), (255 * 32 * 255) >> 14);
	// Volume 32 is first scaled to 32 x 255 / 64 = 127, giving 63 in the mixer. The global volume
	// set on channel 0 applies to this channel in the same tick.
	EXPECT_EQ(voice_volume(1), (255 * 32 * (32 * 255 / 64)) >> 14);
	EXPECT_EQ(mixer()->voice_get_depth(channel(0).voice), 127);
	EXPECT_EQ(mixer()->voice_get_pan(channel(0).voice), 128);
	server->set_music_volume(0.5f);
	// The new music volume, 0.5 x 255 cut to 127, reaches a voice that is already sounding at the
	// next tick.
	tick();
	EXPECT_EQ(stream->get_volume_byte(), 127);
	EXPECT_EQ(voice_volume(0), (127 * 32 * 255) >> 14);
}

TEST_F(XMPlayerTest, SampleOffsetStartsTheVoiceLater) {
	// Frames 0-511 silent, the rest loud: 902 starts at frame 512.
	std::string data;
	for (int i = 0; i < 1024; i++) {
		data += (i ? "," : "") + std::string(i < 512 ? "0" : "100");
	}
	std::string ins = R"({"samples":[{"bits":8,"volume":64,"data":[)" + data + "]}]}";
	for (int offset : { 0, 2 }) {
		ASSERT_EQ(load(song("[0,0,49,1,0,9," + std::to_string(offset) + "]", 4, "", ins)), OK);
		play();
		std::vector<int> buf(2 * 256 * 4);
		// The note starts in the fourth chunk, and a chunk advances about 49 sample frames at 8363
		// Hz. The fifth chunk therefore plays near frame 50 without the offset, which is silent,
		// and near frame 560 with it, which is loud.
		server->mix_locked(buf.data(), 256 * 4);
		std::vector<int> out(2 * 256);
		server->mix_locked(out.data(), 256);
		int64_t energy = 0;
		for (int v : out) {
			energy += std::abs(v);
		}
		EXPECT_EQ(energy > 0, offset == 2) << offset;
		stream->set_status(AudioStream::STOP);
	}
}

TEST_F(XMPlayerTest, Envelopes) {
	// Volume: 64 -> 32 over 4 ticks, sustain at point 1, then 0 at tick 8.
	// Panning: loops over points 0 to 2 (64, 32, 0).
	std::string env = R"(,"volume_envelope":{"points":[[0,64],[4,32],[8,0]],"sustain":1,"sustain_on":true},
		"pan_envelope":{"points":[[0,64],[2,0],[3,0]],"loop_start":0,"loop_end":2,"loop_on":true},"fadeout":1000)";
	ASSERT_EQ(load(song("[0,0,49,1,0,0,0],[2,0,97,0,0,0,0]", 8, "", instrument(env))), OK);
	play();
	std::vector<int> vol, pan;
	for (int i = 0; i < 18; i++) {
		tick();
		vol.push_back(channel(0).volume_envelope.value);
		pan.push_back(mixer()->voice_get_pan(channel(0).voice));
	}
	// The value falls by 8 a tick and holds at 32 from tick 4. The key off on tick 12 releases the
	// sustain in that same tick, hence 24 there and 0 from tick 15.
	EXPECT_EQ(vol, (std::vector<int>{ 64, 56, 48, 40, 32, 32, 32, 32, 32, 32, 32, 32, 24, 16, 8, 0, 0, 0 }));
	// Panning 128 with value 64 gives 255, with 0 gives 0.
	EXPECT_EQ(std::vector<int>(pan.begin(), pan.begin() + 6), (std::vector<int>{ 255, 128, 0, 255, 128, 0 }));
	// Key off at row 2 (tick 12): the fadeout runs, 65535 / 1000 ticks.
	EXPECT_TRUE(channel(0).key_off);
	EXPECT_EQ(channel(0).fadeout_volume, 65535 - 6 * 1000);

	// The last point holds; a fadeout above 4095 ends the channel at once.
	env = R"(,"volume_envelope":{"points":[[0,64],[2,16]]},"fadeout":4096)";
	ASSERT_EQ(load(song("[0,0,49,1,0,0,0],[1,0,97,0,0,0,0]", 8, "", instrument(env))), OK);
	play();
	vol.clear();
	for (int i = 0; i < 6; i++) {
		tick();
		vol.push_back(channel(0).volume_envelope.value);
	}
	EXPECT_EQ(vol, (std::vector<int>{ 64, 40, 16, 16, 16, 16 }));
	// The seventh tick plays row 1 with the key off. Subtracting 4096 once from 65535 would leave
	// the note audible, so only the special case for large fadeouts ends it here.
	tick();
	EXPECT_TRUE(channel(0).key_off);
	EXPECT_FALSE(channel(0).active);
}

TEST_F(XMPlayerTest, PauseResumesWithSilentChannels) {
	ASSERT_EQ(load(song("[0,0,49,1,0,0,0],[0,1,50,1,0,0,0],[3,0,49,1,0,0,0]", 8)), OK);
	play();
	for (int i = 0; i < 9; i++) {
		tick();
	}
	int order = player().order, row = player().row;
	// Keep the handle, because silencing a channel resets its voice to -1 and the mixer could no
	// longer be asked about it.
	int voice = channel(0).voice;
	stream->set_status(AudioStream::PAUSE);
	EXPECT_FALSE(mixer()->is_voice_active(voice));
	EXPECT_FALSE(channel(0).active);
	tick(); // ignored while paused
	stream->set_status(AudioStream::PLAY);
	EXPECT_EQ(player().order, order);
	EXPECT_EQ(player().row, row);
	tick();
	EXPECT_FALSE(channel(1).active);
	// Nine ticks before the pause, one after it and these nine make 19, and row 3 starts on the
	// 19th. The note would be missing if the resume lost even one tick of the position within the
	// row.
	for (int i = 0; i < 9; i++) {
		tick();
	}
	EXPECT_TRUE(channel(0).active); // its next note, on row 3
	EXPECT_FALSE(channel(1).active);
	// PAUSE from STOP is ignored; STOP silences.
	stream->set_status(AudioStream::STOP);
	stream->set_status(AudioStream::PAUSE);
	EXPECT_EQ(stream->get_status(), AudioStream::STOP);
	EXPECT_EQ(channel(0).voice, -1);
}

TEST_F(XMPlayerTest, LoadWhilePlayingStops) {
	std::string json = song("[0,0,49,1,0,0,0]");
	ASSERT_EQ(load(json), OK);
	play();
	tick();
	int voice = channel(0).voice;
	ASSERT_TRUE(mixer()->is_voice_active(voice));
	stream->set("file", path(write(json, "other.xm")));
	EXPECT_EQ(stream->get_status(), AudioStream::STOP);
	EXPECT_FALSE(mixer()->is_voice_active(voice));
	// A count of one shows that the old song's sample was released and only the new song's
	// remains.
	EXPECT_EQ(live_samples(), 1);
}

TEST_F(XMPlayerTest, Reflection) {
	EXPECT_EQ(stream->get_type(), String("AudioStreamXM"));
	EXPECT_TRUE(stream->is_type("AudioStream"));
	IAPI::PropertyHint hint = stream->get_property_hint("file");
	EXPECT_EQ(hint.type, IAPI::PropertyHint::HINT_FILE);
	EXPECT_TRUE(hint.hint == String(".xm"));
	EXPECT_TRUE(hint.description == String("Set to load an XM-format song."));
	EXPECT_EQ(stream->get_property_hint("other").type, IAPI::PropertyHint::HINT_NONE);
	EXPECT_EQ(stream->get_length(), -1);
	EXPECT_EQ(stream->get_pos(), 0);
	EXPECT_EQ(stream->get_BPM(), -1);
	// Creates the stream from its type name alone, with an empty property table, and holds it by
	// the interface reference, so the type answer has to come from the object itself.
	IAPIRef made = AudioStreamXM::_iapi_default_instance_func("AudioStreamXM", Table<String, Variant>());
	EXPECT_TRUE(made->is_type("AudioStreamXM"));
}

TEST_F(XMPlayerTest, DestructorDisconnectsTheClock) {
	ASSERT_EQ(load(song("[0,0,49,1,0,0,0]")), OK);
	play();
	std::vector<int> buf(2 * 256 * 8);
	server->mix_locked(buf.data(), 256 * 8);
	int voice = channel(0).voice;
	ASSERT_TRUE(mixer()->is_voice_active(voice));
	memdelete(stream);
	// Clears the pointer so that nothing after this point, teardown included, can use the deleted
	// stream.
	stream = nullptr;
	// No voice is left, and later chunks reach no freed stream.
	EXPECT_FALSE(mixer()->is_voice_active(voice));
	// Eight chunks last about 46 ms, more than two tick intervals, so a callback still connected
	// to the mixer would certainly come due.
	server->mix_locked(buf.data(), 256 * 8);
}

} // namespace
