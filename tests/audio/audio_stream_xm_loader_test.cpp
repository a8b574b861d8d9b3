/*
 * Loads generated modules into a stream and checks the resulting song, sample store and error
 * codes, then tests the compact pattern format on its own. The loader tests write a file,
 * sometimes damaged on purpose, load it and compare; several loads in one test share the fixture's
 * stream, so they also check what an earlier load leaves behind. The pattern store tests need no
 * fixture: they feed packed cells to xm_recompress_pattern and read the result back with
 * xm_decode_note. A stored pattern starts with its row count minus one, and the commands follow.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/error_capture.h"
#include "xm_test_support.h"

using namespace xm_test;

namespace {

class XMLoaderTest : public XMFixture {};

// Copies a stored pattern, row byte included, so that a failed comparison prints the bytes. The
// pattern must have data, since one without is stored as a null pointer.
std::vector<uint8_t> pattern_bytes(const AudioStreamXM::XM_Song *p_song, int p_index) {
	const uint8_t *p = p_song->patterns[p_index];
	return std::vector<uint8_t>(p, p + p_song->pattern_sizes[p_index]);
}

TEST_F(XMLoaderTest, HeaderFields) {
	ErrorCapture cap;
	// A header of 300 bytes: the patterns start at 360.
	ASSERT_EQ(load(song("[0,0,49,1,0,0,0]", 64, R"(,"header_size":300,"restart":1,"bpm":140,"speed":3,"id_text":"Not a module at all")")), OK);
	const AudioStreamXM::XM_Song *s = stream->get_song();
	// 63 is 64 rows minus one, 0x00 selects channel 0, 0x43 announces a new note and instrument,
	// which are 49 and 1 - 1 = 0, and 0x60 ends the pattern.
	EXPECT_EQ(pattern_bytes(s, 0), (std::vector<uint8_t>{ 63, 0x00, 0x43, 49, 0, 0x60 }));
	EXPECT_EQ(s->restart_pos, 0); // equal to the song length
	EXPECT_EQ(s->bpm, 140);
	EXPECT_EQ(s->speed, 3);
	// The low bits hold the channel count minus one, here 1 for two channels.
	EXPECT_EQ(s->flags, AudioStreamXM::SONG_LINEAR | 1);
	EXPECT_EQ(stream->get_name(), String("writer module"));
	EXPECT_TRUE(stream->get("file").get_string() == path(dir / "m.xm"));
	EXPECT_EQ(cap.count(), 0u);

	// s is read again after this load, so the song object must survive a reload and be refilled in
	// place. Zeros fall back to defaults: 0 channels become 32 and BPM 0 becomes 125. Restart 2
	// stays because it is below the length of 3.
	ASSERT_EQ(load(R"({"channels":0,"linear":false,"bpm":0,"orders":[0,0,0],"restart":2,"patterns":[{"rows":4}]})"), OK);
	EXPECT_EQ(s->flags, 31); // 32 channels, period mode
	EXPECT_EQ(s->restart_pos, 2);
	EXPECT_EQ(s->song_length, 3);
	EXPECT_EQ(s->bpm, 125);
	EXPECT_EQ(s->patterns[0], nullptr); // no data: plays as 64 empty rows
	EXPECT_EQ(stream->xm_player_get_pattern_length(0), 64);
	EXPECT_EQ(stream->xm_player_get_pattern_length(7), 64);
}

TEST_F(XMLoaderTest, RefusedHeaders) {
	const std::string base = song("[0,0,49,1,0,0,0]");
	ASSERT_EQ(load(base), OK);
	String good = stream->get("file").get_string();
	struct Case {
		const char *args;
		Error error;
		const char *report;
	};
	const Case cases[] = {
		{ "--hostile=byte37", ERR_FILE_UNRECOGNIZED, "Method/Function Failed, returning: ERR_FILE_UNRECOGNIZED" },
		{ "--hostile=channels=33", ERR_FILE_CORRUPT, "Method/Function Failed, returning: ERR_FILE_CORRUPT" },
		{ "--hostile=huge-patterns", ERR_FILE_CORRUPT, "Method/Function Failed, returning: ERR_FILE_CORRUPT" },
		{ "--hostile=huge-instruments", ERR_FILE_CORRUPT, "Method/Function Failed, returning: ERR_FILE_CORRUPT" },
		{ "--hostile=pattern-past-end", ERR_FILE_CORRUPT, "Method/Function Failed, returning: ERR_FILE_CORRUPT" },
		{ "--hostile=sample-past-end", ERR_FILE_CORRUPT, "Method/Function Failed, returning: ERR_FILE_CORRUPT" },
		{ "--hostile=seventeen-samples", ERR_FILE_CORRUPT, "Method/Function Failed, returning: ERR_FILE_CORRUPT" },
		{ "--hostile=pattern-rows=0", ERR_FILE_CORRUPT, "Method/Function Failed, returning: ERR_FILE_CORRUPT" },
		{ "--hostile=pattern-rows=257", ERR_FILE_CORRUPT, "Method/Function Failed, returning: ERR_FILE_CORRUPT" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.args);
		ErrorCapture cap;
		EXPECT_EQ(stream->load_song(path(write(base, "h.xm", c.args))), c.error);
		EXPECT_EQ(cap.last(), c.report);
		EXPECT_TRUE(stream->get("file").get_string() == good); // the previous path stays
		// The first corrupt file drops the good song; the later ones show that nothing of their
		// own partial load stays behind.
		if (c.error == ERR_FILE_CORRUPT) {
			EXPECT_EQ(live_samples(), 0);
			EXPECT_EQ(stream->get_song()->instrument_count, 0);
		}
	}
	ErrorCapture cap;
	EXPECT_EQ(stream->load_song(path(dir / "missing.xm")), ERR_FILE_CANT_OPEN);
	EXPECT_EQ(cap.last(), "Method/Function Failed, returning: ERR_FILE_CANT_OPEN");
}

TEST_F(XMLoaderTest, CompactPatternsAreChecked) {
	const std::string compact = R"({"channels":2,"orders":[0],"patterns":[{"rows":8,"packing":"compact","cells":[[0,0,49,1,0,0,0],[3,1,50,1,32,10,4]]}]})";
	ASSERT_EQ(load(compact), OK);
	AudioStreamXM::XM_Decoder d;
	// The decoder keeps its position between calls, so it must be zeroed before its first use on a
	// pattern.
	memset(&d, 0, sizeof(d));
	const AudioStreamXM::XM_Song *s = stream->get_song();
	AudioStreamXM::XM_Note n = AudioStreamXM::xm_decode_note(d, s->patterns[0], s->pattern_sizes[0], 3, 1);
	EXPECT_EQ(n.note, 50);
	EXPECT_EQ(n.volume, 32);
	EXPECT_EQ(n.effect, 10);
	EXPECT_EQ(stream->xm_player_get_pattern_length(0), 8);
	ErrorCapture cap;
	EXPECT_EQ(load(compact, "--hostile=compact-past-end"), ERR_FILE_CORRUPT);
	EXPECT_EQ(cap.last(), "Method/Function Failed, returning: ERR_FILE_CORRUPT");
}

TEST_F(XMLoaderTest, Instruments) {
	std::string ins16 = R"({"samples":[{"bits":16,"data":[)";
	// Alternating extremes make the 16-bit deltas overflow: the step of 60000 is stored as -5536,
	// and -30000 - 5536 = -35536 wraps back to 30000.
	for (int i = 0; i < 1000; i++) {
		ins16 += (i ? "," : "") + std::to_string(i % 2 ? 30000 : -30000);
	}
	ins16 += R"(],"loop":2,"loop_start":100,"loop_length":400,"relative_note":12}],
		"volume_envelope":{"points":[[0,64],[4,32],[8,0]],"sustain":1,"loop_start":0,"loop_end":2,"sustain_on":true,"loop_on":true},
		"fadeout":300,"vibrato":[1,2,3,4]})";
	std::string map;
	for (int i = 0; i < 96; i++) {
		map += (i ? "," : "") + std::to_string(i % 3);
	}
	std::string three = R"({"sample_map":[)" + map + R"(],"samples":[)" + looped_sample(R"(,"loop":3)") + "," +
			looped_sample(R"(,"finetune":-16)") + "," + R"({"bits":8,"data":[10,0,5]}]})";
	std::string json = R"({"channels":2,"orders":[0],"patterns":[{"rows":1}],"instruments":[)" + ins16 + R"(,{"samples":[]},)" + three + "]}";
	ASSERT_EQ(load(json), OK);
	const AudioStreamXM::XM_Song *s = stream->get_song();
	ASSERT_EQ(s->instrument_count, 3);
	// An instrument without samples keeps its slot as null, so the numbers of later instruments do
	// not shift.
	EXPECT_EQ(s->instruments[1], nullptr);

	const AudioStreamXM::XM_Instrument *a = s->instruments[0];
	ASSERT_EQ(a->sample_count, 1);
	int id = a->samples[0].sample_id;
	EXPECT_EQ(store()->get_size(id), 1000);
	EXPECT_EQ(store()->get_format(id), AUDIO_SAMPLE_FORMAT_PCM16);
	EXPECT_EQ(store()->get_loop_begin(id), 100);
	EXPECT_EQ(store()->get_loop_end(id), 500);
	EXPECT_EQ(store()->get_loop_type(id), AUDIO_SAMPLE_LOOP_PING_PONG);
	// A relative note of 12 is one octave up, so the base rate of 8363 doubles to 16726.
	EXPECT_EQ(store()->get_c5_freq(id), 16726);
	std::vector<int16_t> values(1000);
	store()->retrieve_data(id, values.data());
	EXPECT_EQ(values[0], -30000);
	EXPECT_EQ(values[1], 30000); // the delta 60000 wraps modulo 65536
	EXPECT_EQ(values[999], 30000);
	EXPECT_EQ(a->fadeout, 300);
	EXPECT_EQ(a->vibrato_type, 1u);
	EXPECT_EQ(a->vibrato_rate, 4);
	const AudioStreamXM::XM_Envelope &e = a->volume_envelope;
	EXPECT_EQ(e.flags, AudioStreamXM::ENV_ON | AudioStreamXM::ENV_SUSTAIN | AudioStreamXM::ENV_LOOP | 3);
	// A point packs its tick into the low 9 bits and its value above them: tick 4 and value 32
	// give 4 + 32 * 512 = 16388.
	EXPECT_EQ(e.points[1], 4 | (32 << 9));
	EXPECT_EQ(e.sustain_point, 1);
	EXPECT_EQ(e.loop_end_point, 2);
	EXPECT_EQ(a->pan_envelope.flags, 0);

	const AudioStreamXM::XM_Instrument *c = s->instruments[2];
	ASSERT_EQ(c->sample_count, 3);
	EXPECT_EQ(store()->get_loop_type(c->samples[0].sample_id), AUDIO_SAMPLE_LOOP_NONE); // type bits 3
	EXPECT_EQ(store()->get_c5_freq(c->samples[0].sample_id), 8363);
	EXPECT_EQ(c->samples[1].finetune, -16);
	EXPECT_EQ(c->samples[0].volume, 40);
	// Notes 1..4 map to samples 0, 1, 2, 0: (b << 4) | (a & 15).
	EXPECT_EQ(c->sample_map[0], (1 << 4) | 0);
	EXPECT_EQ(c->sample_map[1], (0 << 4) | 2);
	std::vector<int8_t> small(3);
	store()->retrieve_data(c->samples[2].sample_id, small.data());
	EXPECT_EQ(small, (std::vector<int8_t>{ 10, 0, 5 })); // delta bytes 10, 246, 5

	// One part at a time; the other stays.
	ASSERT_EQ(stream->load_song_music(path(write(song("[0,0,60,1,0,0,0]", 4), "music.xm"))), OK);
	EXPECT_EQ(s->instrument_count, 3);
	EXPECT_EQ(stream->xm_player_get_pattern_length(0), 4);
	EXPECT_TRUE(stream->get("file").get_string() == path(dir / "m.xm"));
	ASSERT_EQ(stream->load_song_instruments(path(write(song("[0,0,60,1,0,0,0]", 8), "ins.xm"))), OK);
	EXPECT_EQ(s->instrument_count, 1);
	EXPECT_EQ(live_samples(), 1);
	EXPECT_EQ(stream->xm_player_get_pattern_length(0), 4);

	// An empty path unloads the song: samples, instruments and patterns go and the BPM returns to
	// 125, while s itself stays valid.
	stream->set("file", "");
	EXPECT_EQ(live_samples(), 0);
	EXPECT_EQ(s->instrument_count, 0);
	EXPECT_EQ(s->pattern_count, 0);
	EXPECT_EQ(s->bpm, 125);
	EXPECT_TRUE(stream->get("file").get_string().empty());
}

TEST_F(XMLoaderTest, LenientVariantsLoad) {
	std::string env = R"(,"volume_envelope":{"points":[[0,64],[2,32],[4,0]],"sustain":30,"loop_start":20,"loop_end":25,"sustain_on":true})";
	const std::string base = song("[0,0,49,1,0,0,0]", 8, "", instrument(env));
	// The point count of 20 is cut to 12, and the sustain and loop indices 30, 20 and 25 are
	// pulled back to the last point, 11.
	ASSERT_EQ(load(base, "--hostile=envelope-points=20"), OK);
	const AudioStreamXM::XM_Envelope &e = stream->get_song()->instruments[0]->volume_envelope;
	EXPECT_EQ(e.flags & AudioStreamXM::ENV_POINT_COUNT_MASK, 12);
	EXPECT_EQ(e.sustain_point, 11);
	EXPECT_EQ(e.loop_begin_point, 11);
	EXPECT_EQ(e.loop_end_point, 11);
	// This load replaces the instrument that e refers to, so e must not be read from here on.
	ASSERT_EQ(load(base, "--hostile=zero-samples"), OK);
	EXPECT_EQ(stream->get_song()->instrument_count, 1);
	EXPECT_EQ(stream->get_song()->instruments[0], nullptr);
	EXPECT_EQ(live_samples(), 0);
	ASSERT_EQ(load(base, "--hostile=header-size=200"), OK);
	EXPECT_EQ(live_samples(), 1);
}

TEST_F(XMLoaderTest, EveryTruncationIsRefused) {
	std::string full_path = write(song("[0,0,49,1,0,0,0],[5,1,50,1,0,10,15]", 16, "", instrument() + "," + instrument()));
	std::vector<unsigned char> full = TempDir::read(full_path);
	ASSERT_GT(full.size(), 600u);
	std::string cut = dir / "cut.xm";
	ErrorCapture cap;
	for (size_t n = 0; n < full.size(); n++) {
		TempDir::write(cut, std::vector<unsigned char>(full.begin(), full.begin() + (long)n));
		Error err = stream->load_song(path(cut));
		// Which of the two codes comes back depends on where the cut falls, so both pass. ASSERT
		// stops at the first bad length and prints it.
		ASSERT_TRUE(err == ERR_FILE_CORRUPT || err == ERR_FILE_UNRECOGNIZED) << n;
		ASSERT_EQ(live_samples(), 0) << n;
	}
	TempDir::write(cut, full);
	EXPECT_EQ(stream->load_song(path(cut)), OK);
}

TEST_F(XMLoaderTest, SampleStoreTooSmall) {
	// The new memory value has to be in place before SetUp runs, so the fixture is taken down and
	// rebuilt. GoogleTest calls TearDown once more at the end, for the second setup.
	TearDown();
	memory = 2048;
	SetUp();
	std::string big = R"({"samples":[{"bits":8,"data":[)";
	for (int i = 0; i < 2500; i++) {
		big += (i ? "," : "") + std::to_string(i % 50);
	}
	big += "]}]}";
	ErrorCapture cap;
	// 2500 8-bit values do not fit into 2048. The ordinary instrument comes first in the file, so
	// zero live samples also means that nothing it stored is left.
	EXPECT_EQ(load(song("[0,0,49,1,0,0,0]", 4, "", instrument() + "," + big)), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(live_samples(), 0);
	EXPECT_EQ(stream->get_song()->instrument_count, 0);
	EXPECT_EQ(stream->get_song()->pattern_count, 0);
}

// Pattern store.

TEST(XMPatternStore, Encoding) {
	// One note in channel 0 of row 0.
	std::vector<uint8_t> src(64 * 2, 0x80);
	// 0x80 alone is a packed cell without fields. Its low five bits announce note, instrument,
	// volume, effect and parameter in that order, so 0x81 is followed by one byte, the note.
	src[0] = 0x81;
	src.insert(src.begin() + 1, 49);
	std::vector<uint8_t> out(64);
	uint32_t n = AudioStreamXM::xm_recompress_pattern(64, 2, src.data(), (uint32_t)src.size(), out.data());
	EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), (std::vector<uint8_t>{ 0x00, 0x41, 49, 0x60 }));
	// With a null output the function only counts the bytes, which lets a caller size the buffer
	// first.
	EXPECT_EQ(AudioStreamXM::xm_recompress_pattern(64, 2, src.data(), (uint32_t)src.size(), nullptr), n);

	// The same cell twice on rows 0 and 1 of channel 1, then one on row 71
	// of channel 0: the repeat writes no values, the gap of 70 rows takes
	// skips of 32, 32 and 6.
	std::vector<uint8_t> cells;
	for (int r = 0; r < 72; r++) {
		for (int c = 0; c < 2; c++) {
			if (c == 1 && r < 2) {
				// 0x1D announces every field but the instrument. The volume 0x30 is stored less
				// 0x10, as 0x20, and the repeat on row 1 becomes 0x3D, the same field bits with no
				// values after it.
				cells.insert(cells.end(), { 0x80 | 0x1D, 50, 0x30, 12, 7 });
			} else if (r == 71 && c == 0) {
				cells.insert(cells.end(), { 0x80 | 0x01, 51 });
			} else {
				cells.push_back(0x80);
			}
		}
	}
	n = AudioStreamXM::xm_recompress_pattern(72, 2, cells.data(), (uint32_t)cells.size(), out.data());
	EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), (std::vector<uint8_t>{ 0x01, 0x5D, 50, 0x20, 12, 7, 0x81, 0x01, 0x3D, 0xFF,
																	  0xFF, 0xE5, 0x41, 51, 0x60 }));
	// Cells past the packed bytes are empty; nothing beyond them is read.
	EXPECT_EQ(AudioStreamXM::xm_recompress_pattern(256, 32, cells.data(), 3, nullptr), 4u);
	EXPECT_EQ(AudioStreamXM::xm_recompress_pattern(0, 4, nullptr, 0, nullptr), 1u);
}

TEST(XMPatternStore, RoundTrip) {
	std::mt19937 rng(12345);
	for (int round = 0; round < 200; round++) {
		int channels = 1 + (int)(rng() % 32);
		int rows = 1 + (int)(rng() % 256);
		std::vector<uint8_t> src;
		std::vector<AudioStreamXM::XM_Note> expect;
		int density = 1 + (int)(rng() % 4);
		for (int i = 0; i < rows * channels; i++) {
			uint8_t f[5] = { 0, 0, 0, 0, 0 };
			if (rng() % 4 < (unsigned)density) {
				// Small ranges, so that repeats happen.
				f[0] = (uint8_t)(rng() % 3 == 0 ? rng() % 256 : 48 + rng() % 3);
				f[1] = (uint8_t)(rng() % 3);
				f[2] = (uint8_t)(rng() % 2 ? 0x10 + rng() % 3 : rng() % 0x20);
				f[3] = (uint8_t)(rng() % 3);
				f[4] = (uint8_t)(rng() % 3);
			}
			if (rng() % 2) {
				src.insert(src.end(), f, f + 5);
				// 0x9F announces all five fields. It overwrites the note, which is then put back
				// in front of the last four bytes, so the cell becomes mask, note, instrument,
				// volume, effect, parameter.
				if (f[0] & 0x80) {
					// A plain cell cannot start with a note of 128 or more.
					src[src.size() - 5] = 0x9F;
					src.insert(src.end() - 4, f[0]);
				}
			} else {
				uint8_t mask = 0x80;
				for (int k = 0; k < 5; k++) {
					mask |= f[k] ? (1 << k) : 0;
				}
				src.push_back(mask);
				for (int k = 0; k < 5; k++) {
					if (f[k]) {
						src.push_back(f[k]);
					}
				}
			}
			AudioStreamXM::XM_Note n = AudioStreamXM::xm_empty_note;
			// Note 0 and notes from 98 up become 255, for no note, so 97 is the highest that
			// survives. Likewise a volume below 0x10 counts as none, but effect 0 with a nonzero
			// parameter is kept, because that is an arpeggio.
			n.note = (f[0] == 0 || f[0] >= 98) ? 255 : f[0];
			n.instrument = f[1] == 0 ? 255 : f[1] - 1;
			n.volume = f[2] < 0x10 ? 0 : f[2];
			n.effect = (f[3] == 0 && f[4] == 0) ? 255 : f[3];
			n.parameter = f[4];
			expect.push_back(n);
		}
		// The first call measures and the second writes behind the row byte, hence size + 1.
		// Storing rows - 1 lets 256 rows fit into that byte as 255.
		uint32_t size = AudioStreamXM::xm_recompress_pattern((uint16_t)rows, (uint8_t)channels, src.data(), (uint32_t)src.size(), nullptr);
		std::vector<uint8_t> pattern(size + 1);
		pattern[0] = (uint8_t)(rows - 1);
		AudioStreamXM::xm_recompress_pattern((uint16_t)rows, (uint8_t)channels, src.data(), (uint32_t)src.size(), pattern.data() + 1);
		ASSERT_TRUE(AudioStreamXM::xm_check_compact_pattern(pattern.data(), (uint32_t)pattern.size()));
		AudioStreamXM::XM_Decoder d;
		memset(&d, 0, sizeof(d));
		// The calls of a round share d, so the ascending walk goes on from the last position. A
		// failed ASSERT leaves only this lambda, not the loops around it.
		auto check = [&](int r, int c) {
			AudioStreamXM::XM_Note got = AudioStreamXM::xm_decode_note(d, pattern.data(), (uint32_t)pattern.size(), r, c);
			const AudioStreamXM::XM_Note &want = expect[(size_t)(r * channels + c)];
			ASSERT_EQ(got.note, want.note) << round << " " << r << " " << c;
			ASSERT_EQ(got.instrument, want.instrument);
			ASSERT_EQ(got.volume, want.volume);
			ASSERT_EQ(got.effect, want.effect);
			ASSERT_EQ(got.parameter, want.parameter);
		};
		for (int r = 0; r < rows; r++) {
			for (int c = 0; c < channels; c++) {
				check(r, c);
			}
		}
		// An earlier cell restarts decoding and gives the same cells.
		int r = (int)(rng() % rows);
		for (int c = 0; c < channels; c++) {
			check(r, c);
		}
	}
}

TEST(XMPatternStore, DecoderEdges) {
	AudioStreamXM::XM_Decoder d;
	memset(&d, 0, sizeof(d));
	AudioStreamXM::XM_Note n = AudioStreamXM::xm_decode_note(d, nullptr, 0, 3, 0);
	EXPECT_EQ(n.note, 255);
	EXPECT_EQ(n.instrument, 255);
	EXPECT_EQ(n.volume, 0);
	EXPECT_EQ(n.effect, 255);
	EXPECT_EQ(n.parameter, 0);
	// Without an end command the decoder stops at the pattern's last byte.
	const uint8_t p[] = { 3, 0x02, 0x5C, 0x30, 0, 9, 0x82, 0x24 };
	n = AudioStreamXM::xm_decode_note(d, p, sizeof(p), 0, 2);
	EXPECT_EQ(n.volume, 0x40);
	EXPECT_EQ(n.effect, 0);
	EXPECT_EQ(n.parameter, 9);
	n = AudioStreamXM::xm_decode_note(d, p, sizeof(p), 1, 2);
	EXPECT_EQ(n.volume, 0x40);
	EXPECT_EQ(n.effect, 255);
	n = AudioStreamXM::xm_decode_note(d, p, sizeof(p), 3, 1);
	EXPECT_EQ(n.volume, 0);
	// A new-values command cut short by the pattern's end.
	const uint8_t q[] = { 0, 0x00, 0x5F, 1, 2 };
	EXPECT_FALSE(AudioStreamXM::xm_check_compact_pattern(q, sizeof(q)));
	n = AudioStreamXM::xm_decode_note(d, q, sizeof(q), 0, 0);
	EXPECT_EQ(n.note, 1);
}

} // namespace

namespace {

// Inputs that once failed under the fuzzer, kept small: each loads or is
// refused, plays 2 s when it loads, and leaves nothing in the store.
TEST_F(XMLoaderTest, FuzzRegressionsReplay) {
	std::string regressions = source_dir() + "/tests/audio/xm_regressions";
	if (!std::filesystem::is_directory(regressions)) {
		GTEST_SKIP() << "no regression inputs";
	}
	ErrorCapture cap;
	std::vector<int> buf(2 * 1024);
	for (const auto &entry : std::filesystem::directory_iterator(regressions)) {
		if (entry.path().extension() != ".xm") {
			continue;
		}
		SCOPED_TRACE(entry.path().string());
		if (stream->load_song(path(entry.path().string())) == OK) {
			stream->set_status(AudioStream::PLAY);
			// 44100 * 2 / 1024 gives 86 blocks of 1024 frames, just under two seconds; the buffer
			// has room for two ints per frame.
			for (int i = 0; i < 44100 * 2 / 1024; i++) {
				server->mix_locked(buf.data(), 1024);
			}
		}
		stream->set("file", "");
		EXPECT_EQ(live_samples(), 0);
	}
}

} // namespace

namespace {

// Counts are 16-bit inside the song: 256 patterns and 256 orders stay 256; a
// longer song is cut to 256 orders.
TEST_F(XMLoaderTest, CountsOf256) {
	std::string patterns;
	for (int i = 0; i < 256; i++) {
		// Row counts cycle through 1 to 4, so pattern 255 has 1 + 255 % 4 = 4 rows, which sets it
		// apart from the 64 reported for the absent pattern 256.
		patterns += std::string(i ? "," : "") + R"({"rows":)" + std::to_string(1 + i % 4) + R"(,"cells":[[0,0,49,0,0,0,0]]})";
	}
	ASSERT_EQ(load(R"({"channels":1,"orders":[255,3],"song_length":300,"restart":299,"patterns":[)" + patterns + "]}"), OK);
	const AudioStreamXM::XM_Song *s = stream->get_song();
	EXPECT_EQ(s->pattern_count, 256);
	EXPECT_EQ(s->song_length, 256);
	// The restart position 299 lies beyond the length of 256 that is left after the cut, so it
	// falls back to 0.
	EXPECT_EQ(s->restart_pos, 0);
	EXPECT_EQ(stream->xm_player_get_pattern_length(255), 4);
	EXPECT_EQ(stream->xm_player_get_pattern_length(3), 4);
	EXPECT_EQ(stream->xm_player_get_pattern_length(256), 64);
}

} // namespace
