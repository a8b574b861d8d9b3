// Reads XM modules into the song record. Every count and length taken from
// the file is checked against the bytes left before anything is allocated
// or read, so a damaged or hostile file is refused whole instead of being
// read out of step or past its end.
#include <cstring>

#include "audio/audio_sample_manager.h"
#include "audio/audio_server.h"
#include "audio/audio_stream_xm.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "types/error_macros.h"

namespace {

// Reads a module in file order, first the header and order list, then the patterns, then the
// instruments with their samples, and fills the song record. The public open methods choose music,
// instruments or both, and meet in one method that opens the file, runs the reader and closes it
// again. The part not chosen is passed over in the file and left alone in the song. Patterns are
// stored in the compact form the decoder uses, and sample data goes to the sample manager, with
// the song keeping the ids. Releasing goes through one method too, which the reader also calls
// before it fills a part.
const uint32_t PATTERN_HEADER_MIN = 9; // length, packing, rows, size
const uint32_t INSTRUMENT_HEADER_MIN = 29; // length, name, type, samples
// The sum of the reads that follow the sample count: 4 for the header size, 96 for the note map,
// 48 for each of two envelopes, then 8 + 2 + 4 + 2 + 2. A change to those reads must change this
// number, since one check against it covers them all.
const uint32_t INSTRUMENT_BODY = 214; // sample header size .. reserved word
// Three 4-byte fields, five single bytes, then 1 + 22 bytes that are passed over.
const uint32_t SAMPLE_HEADER_SIZE = 40;

// The bytes of the file from the current position on.
uint32_t bytes_left(FileAccess *p_fa, uint32_t p_len) {
	// A position past the end counts as nothing left; the plain subtraction would wrap to a huge
	// number and let the size checks pass.
	uint32_t pos = p_fa->get_pos();
	return pos < p_len ? p_len - pos : 0;
}

// Moves on to p_target unless that lies behind the current position.
void skip_to(FileAccess *p_fa, uint64_t p_target) {
	// A stated header length may be smaller than what has been read, and going back would read the
	// same bytes twice. The target is 64 bits wide so that position plus length cannot wrap;
	// callers compare it with the file length before the cast.
	if (p_target > p_fa->get_pos()) {
		p_fa->seek((uint32_t)p_target);
	}
}

void read_envelope_points(FileAccess *p_fa, AudioStreamXM::XM_Envelope &p_env) {
	for (int i = 0; i < AudioStreamXM::FILE_ENVELOPE_POINTS; i++) {
		uint16_t x = p_fa->get_16();
		uint16_t y = p_fa->get_16();
		// One point fits 16 bits: x in the low 9, y in the upper 7. For x = 10 and y = 64 that is
		// 10 + 32768 = 32778.
		p_env.points[i] = (uint16_t)((x & 0x1FF) | (y << 9));
	}
}

// Point count, sustain and loop points kept within the points the file gave.
void finish_envelope(AudioStreamXM::XM_Envelope &p_env, uint8_t p_count, uint8_t p_sustain, uint8_t p_loop_begin, uint8_t p_loop_end,
		uint8_t p_type) {
	// The count shares the flags byte with the switches added below. With 4 points the last index
	// is 3, so a sustain point of 9 becomes 3; with no points all three indices become 0.
	uint8_t count = p_count > AudioStreamXM::FILE_ENVELOPE_POINTS ? (uint8_t)AudioStreamXM::FILE_ENVELOPE_POINTS : p_count;
	uint8_t last = count > 0 ? count - 1 : 0;
	p_env.flags = count;
	if (p_type & 1) {
		p_env.flags |= AudioStreamXM::ENV_ON;
	}
	if (p_type & 2) {
		p_env.flags |= AudioStreamXM::ENV_SUSTAIN;
	}
	if (p_type & 4) {
		p_env.flags |= AudioStreamXM::ENV_LOOP;
	}
	p_env.sustain_point = p_sustain > last ? last : p_sustain;
	p_env.loop_begin_point = p_loop_begin > last ? last : p_loop_begin;
	p_env.loop_end_point = p_loop_end > last ? last : p_loop_end;
}

// Holds one header between the two passes over an instrument's samples, because the file puts all
// headers before the first data. Loop values are in bytes like the length, so 16-bit samples need
// them halved.
struct SampleHeader {
	uint32_t length; // bytes
	uint32_t loop_start;
	uint32_t loop_length;
	uint8_t volume;
	int8_t finetune;
	uint8_t type;
	uint8_t pan;
	int8_t relative_note;
};

} // namespace

int AudioStreamXM::xm_linear_c5_frequency(int p_relative_note, int p_finetune) {
	// Periods run 64 to a semitone and 768 to an octave, and the table covers one octave that the
	// shift halves for each further one. With no offset, 4608 = 6 * 768 gives table[0] >> 6; a
	// relative note of 12 gives 3840 and table[0] >> 5, twice the frequency. Notes more than 72
	// above fall below 0 and are held at the top entry.
	int p = 4608 - p_relative_note * 64 - p_finetune / 2;
	const uint32_t *table = xm_linear_frequency_table();
	if (p < 0) {
		return (int)table[0];
	}
	return (int)(table[p % 768] >> (p / 768));
}

void AudioStreamXM::xm_song_init(XM_Song *p_song) {
	memset(p_song, 0, sizeof(XM_Song));
	p_song->bpm = 125;
	p_song->speed = 6;
}

void AudioStreamXM::xm_clear_song(XM_Song *p_song, int p_patterns, int p_instruments) {
	// Held until the method returns, so code that takes the same lock sees a part either present
	// or gone. A count of -1 leaves that part alone, while 0 still releases its array.
	AudioLockScope lock;
	if (p_instruments >= 0 && p_song->instruments) {
		AudioSampleManager *store = AudioSampleManager::get_singleton();
		for (int i = p_instruments - 1; i >= 0; i--) {
			// Bounded by the song's own count as well as the one asked for. Null entries are
			// instruments without samples.
			if (i >= p_song->instrument_count || !p_song->instruments[i]) {
				continue;
			}
			XM_Instrument *ins = p_song->instruments[i];
			if (ins->samples) {
				for (int s = ins->sample_count - 1; s >= 0; s--) {
					// An id of -1 marks a sample for which nothing was created. The ids must be
					// given back before the array that holds them goes.
					if (ins->samples[s].sample_id >= 0 && store) {
						store->destroy(ins->samples[s].sample_id);
					}
				}
				memdelete_arr(ins->samples);
			}
			memdelete(ins);
			p_song->instruments[i] = nullptr;
		}
		memdelete_arr(p_song->instruments);
		p_song->instruments = nullptr;
	}
	if (p_patterns >= 0 && p_song->patterns) {
		for (int i = p_patterns - 1; i >= 0; i--) {
			if (i >= p_song->pattern_count || !p_song->patterns[i]) {
				continue;
			}
			memdelete_arr(p_song->patterns[i]);
			p_song->patterns[i] = nullptr;
		}
		memdelete_arr(p_song->patterns);
		p_song->patterns = nullptr;
		if (p_song->pattern_sizes) {
			memdelete_arr(p_song->pattern_sizes);
			p_song->pattern_sizes = nullptr;
		}
	}
	// The whole record goes back to its defaults only when both parts were released; otherwise the
	// fields of the part that stays would be wiped with it.
	if (p_patterns >= 0 && p_instruments >= 0 && (p_patterns > 0 || p_instruments > 0)) {
		xm_song_init(p_song);
	}
}

void AudioStreamXM::xm_loader_free_song(XM_Song *p_song) {
	xm_clear_song(p_song, p_song->pattern_count, p_song->instrument_count);
}

void AudioStreamXM::xm_loader_free_music(XM_Song *p_song) {
	// The -1 keeps the instruments and their samples loaded while the patterns go.
	xm_clear_song(p_song, p_song->pattern_count, -1);
}

void AudioStreamXM::xm_loader_free_instruments(XM_Song *p_song) {
	xm_clear_song(p_song, -1, p_song->instrument_count);
}

Error AudioStreamXM::xm_loader_open_song(const String &p_path, XM_Song *p_song) {
	return xm_loader_open_song_custom(p_path, p_song, true, true);
}

Error AudioStreamXM::xm_loader_open_song_music(const String &p_path, XM_Song *p_song) {
	return xm_loader_open_song_custom(p_path, p_song, true, false);
}

Error AudioStreamXM::xm_loader_open_instruments(const String &p_path, XM_Song *p_song) {
	return xm_loader_open_song_custom(p_path, p_song, false, true);
}

Error AudioStreamXM::xm_loader_open_song_custom(const String &p_path, XM_Song *p_song, bool p_music, bool p_instruments) {
	if (!p_music && !p_instruments) {
		return OK;
	}
	ERR_FAIL_COND_V(!file_access, ERR_UNCONFIGURED, "!file_access", "ERR_UNCONFIGURED");
	if (file_access->open(p_path, FileAccess::READ) != OK) {
		ERR_FAIL_V(ERR_FILE_CANT_OPEN, "ERR_FILE_CANT_OPEN");
	}
	Error err = xm_loader_read(p_song, p_music, p_instruments);
	file_access->close();
	// An unrecognised file is detected before the reader releases anything, so the song loaded
	// earlier survives it. After other errors the chosen parts are cleared.
	if (err != OK && err != ERR_FILE_UNRECOGNIZED) {
		// Nothing of a refused file stays: the parts being read are released
		// whole.
		xm_clear_song(p_song, p_music ? p_song->pattern_count : -1, p_instruments ? p_song->instrument_count : -1);
	}
	return err;
}

Error AudioStreamXM::xm_loader_read(XM_Song *p_song, bool p_music, bool p_instruments) {
	FileAccess *fa = file_access;
	const uint32_t len = fa->get_len();

	if (len < 38) {
		ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
	}
	uint8_t head[38];
	fa->get_buffer(head, 38);
	// Tested before the length of the full header, so a file of 38 to 79 bytes without the marker
	// counts as unrecognised, and one with it as corrupt.
	if (head[37] != 0x1A) {
		ERR_FAIL_V(ERR_FILE_UNRECOGNIZED, "ERR_FILE_UNRECOGNIZED");
	}
	if (len < 80) {
		ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
	}
	// The size field at 60 and eight 16-bit fields end at byte 80, where the order list starts;
	// this is why 80 bytes are required above.
	fa->seek(60);
	uint32_t header_size = fa->get_32();
	uint16_t song_length = fa->get_16();
	uint16_t restart_pos = fa->get_16();
	uint16_t channels = fa->get_16();
	uint16_t pattern_count = fa->get_16();
	uint16_t instrument_count = fa->get_16();
	uint16_t flags = fa->get_16();
	uint16_t tempo = fa->get_16();
	uint16_t bpm = fa->get_16();
	uint8_t orders[MAX_ORDERS];
	memset(orders, 0, sizeof(orders));
	// A file may end before the list is full; the remaining orders keep the 0 set above.
	uint32_t order_bytes = len - 80 < MAX_ORDERS ? len - 80 : (uint32_t)MAX_ORDERS;
	if (p_music) {
		fa->get_buffer(orders, (int)order_bytes);
	}

	if (p_music && (channels & 0xFF) > MAX_CHANNELS) {
		ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
	}
	// The header size counts from its own field, so 276 puts the first pattern at byte 336. The
	// 64-bit sum keeps a huge size from wrapping to a small, valid-looking position.
	uint64_t header_end = 60 + (uint64_t)header_size;
	if (header_end > len) {
		ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
	}

	// Done after the header checks and before the first field is written. The -1 lets music and
	// instruments come from different files.
	xm_clear_song(p_song, p_music ? p_song->pattern_count : -1, p_instruments ? p_song->instrument_count : -1);

	if (p_music) {
		memcpy(p_song->name, head + 17, 20);
		p_song->name[20] = 0;
		p_song->song_length = song_length > MAX_ORDERS ? (uint16_t)MAX_ORDERS : song_length;
		// A restart position outside the song falls back to its first order.
		p_song->restart_pos = restart_pos < p_song->song_length ? (uint8_t)restart_pos : 0;
		// Stored as the count less one, so 8 channels become 7; readers of the field add the 1
		// again.
		p_song->flags = (uint8_t)(((channels & 0xFF) - 1) & SONG_CHANNEL_MASK);
		if (flags) {
			p_song->flags |= SONG_LINEAR;
		}
		p_song->speed = (uint8_t)tempo;
		// A tempo of 0 would never let a tick end.
		p_song->bpm = (uint8_t)bpm ? (uint8_t)bpm : 125;
		memcpy(p_song->order_list, orders, sizeof(orders));
	}
	fa->seek((uint32_t)header_end);

	Error err;
	if (p_music) {
		// Stays 0 until the arrays exist, so that a failure in between makes the cleanup walk no
		// entries.
		p_song->pattern_count = 0;
		// At least a pattern header each.
		if ((uint64_t)pattern_count * PATTERN_HEADER_MIN > bytes_left(fa, len)) {
			ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
		}
		if (pattern_count) {
			p_song->patterns = memnew_arr(uint8_t *, pattern_count);
			p_song->pattern_sizes = memnew_arr(uint32_t, pattern_count);
			if (!p_song->patterns || !p_song->pattern_sizes) {
				return ERR_OUT_OF_MEMORY;
			}
		}
		p_song->pattern_count = pattern_count;
		err = xm_loader_read_patterns(p_song, len);
		if (err != OK) {
			return err;
		}
	} else {
		// Instruments follow the patterns: pass over them.
		for (int i = 0; i < pattern_count; i++) {
			if (bytes_left(fa, len) < PATTERN_HEADER_MIN) {
				ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
			}
			uint32_t p = fa->get_pos();
			uint32_t l = fa->get_32();
			fa->get_8();
			fa->get_16();
			uint16_t s = fa->get_16();
			uint64_t end = (uint64_t)p + l;
			// A stated length below 9 would place the data inside the fields just read: with l = 4
			// the end moves up to the current position, p + 9.
			if (end < fa->get_pos()) {
				end = fa->get_pos();
			}
			// Compared in 64 bits before the cast, so the seek below stays within the file.
			if (end + s > len) {
				ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
			}
			fa->seek((uint32_t)(end + s));
		}
	}

	if (p_instruments) {
		p_song->instrument_count = 0;
		if ((uint64_t)instrument_count * INSTRUMENT_HEADER_MIN > bytes_left(fa, len)) {
			ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
		}
		if (instrument_count) {
			p_song->instruments = memnew_arr(XM_Instrument *, instrument_count);
			if (!p_song->instruments) {
				return ERR_OUT_OF_MEMORY;
			}
		}
		p_song->instrument_count = instrument_count;
		err = xm_loader_read_instruments(p_song, len);
		if (err != OK) {
			return err;
		}
	}
	return OK;
}

Error AudioStreamXM::xm_loader_read_patterns(XM_Song *p_song, uint32_t p_len) {
	FileAccess *fa = file_access;
	// Taken from the song's flags, so the header must have been stored before this runs.
	const int channels = (p_song->flags & SONG_CHANNEL_MASK) + 1;
	for (int i = 0; i < p_song->pattern_count; i++) {
		p_song->patterns[i] = nullptr;
		p_song->pattern_sizes[i] = 0;
		if (bytes_left(fa, p_len) < PATTERN_HEADER_MIN) {
			ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
		}
		uint32_t p = fa->get_pos();
		uint32_t l = fa->get_32();
		uint8_t packing = fa->get_8();
		uint16_t rows = fa->get_16();
		uint16_t size = fa->get_16();
		uint64_t data_pos = (uint64_t)p + l;
		if (data_pos < fa->get_pos()) {
			data_pos = fa->get_pos();
		}
		if (data_pos + size > p_len) {
			ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
		}
		// An empty pattern stays null with size 0, and the decoder answers a null pattern with
		// empty notes.
		if (size == 0) {
			fa->seek((uint32_t)data_pos);
			continue;
		}
		fa->seek((uint32_t)data_pos);
		uint8_t *data = memnew_arr(uint8_t, size);
		if (!data) {
			return ERR_OUT_OF_MEMORY;
		}
		fa->get_buffer(data, size);

		if (packing == 1) {
			// Already compact: kept as it is once it is seen to stay within
			// its bytes.
			if (!xm_check_compact_pattern(data, size)) {
				memdelete_arr(data);
				ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
			}
			p_song->patterns[i] = data;
			p_song->pattern_sizes[i] = size;
			continue;
		}
		// The row count less one must fit byte 0 of the compact form, so 256 rows are stored as
		// 255 and 0 rows cannot be expressed.
		if (rows < 1 || rows > 256) {
			memdelete_arr(data);
			ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
		}
		// The first pass has no destination and only counts; the second writes. Both need
		// identical arguments, or the count no longer fits the buffer. The extra byte is for the
		// row count in front.
		uint32_t n = xm_recompress_pattern(rows, (uint8_t)channels, data, size, nullptr);
		uint8_t *compact = memnew_arr(uint8_t, n + 1);
		if (!compact) {
			memdelete_arr(data);
			return ERR_OUT_OF_MEMORY;
		}
		compact[0] = (uint8_t)(rows - 1);
		xm_recompress_pattern(rows, (uint8_t)channels, data, size, compact + 1);
		memdelete_arr(data);
		p_song->patterns[i] = compact;
		p_song->pattern_sizes[i] = n + 1;
	}
	return OK;
}

Error AudioStreamXM::xm_loader_read_instruments(XM_Song *p_song, uint32_t p_len) {
	FileAccess *fa = file_access;
	AudioSampleManager *store = AudioSampleManager::get_singleton();
	for (int i = 0; i < p_song->instrument_count; i++) {
		p_song->instruments[i] = nullptr;
		if (bytes_left(fa, p_len) < INSTRUMENT_HEADER_MIN) {
			ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
		}
		uint32_t p = fa->get_pos();
		uint32_t l = fa->get_32();
		// Passes over length, name and type, 27 bytes, to the sample count; the 29 bytes checked
		// above cover the count too.
		fa->seek(p + 4 + 22 + 1);
		uint16_t count = fa->get_16();
		uint64_t end = (uint64_t)p + l;
		// Without samples there is no body to read. The entry stays null and the rest of the
		// stated header is skipped.
		if (count == 0) {
			if (end > p_len) {
				ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
			}
			skip_to(fa, end);
			continue;
		}
		// The header array further down has this fixed size, and the count is later stored in a
		// byte.
		if (count > MAX_SAMPLES_PER_INSTRUMENT) {
			ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
		}
		if (bytes_left(fa, p_len) < INSTRUMENT_BODY || end > p_len) {
			ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
		}

		XM_Instrument *ins = memnew(XM_Instrument);
		if (!ins) {
			ERR_REPORT_COND_V("!mem", "failptr");
			return ERR_OUT_OF_MEMORY;
		}
		// Zeroed before it is put in the song: if a later check fails, xm_clear_song tests the
		// samples pointer and must find null.
		memset(ins, 0, sizeof(XM_Instrument));
		p_song->instruments[i] = ins;

		fa->get_32(); // sample header size
		for (int k = 0; k < 48; k++) {
			uint8_t a = fa->get_8();
			uint8_t b = fa->get_8();
			// Two notes share a byte, the even one in the low nibble: sample numbers 1 and 2
			// become 0x21.
			ins->sample_map[k] = (uint8_t)((b << 4) | (a & 15));
		}
		read_envelope_points(fa, ins->volume_envelope);
		read_envelope_points(fa, ins->pan_envelope);
		uint8_t b[8];
		fa->get_buffer(b, 8);
		uint8_t volume_type = fa->get_8();
		uint8_t pan_type = fa->get_8();
		// The eight bytes interleave the envelopes: both point counts first, then sustain, loop
		// begin and loop end for volume, then the same three for pan.
		finish_envelope(ins->volume_envelope, b[0], b[2], b[3], b[4], volume_type);
		finish_envelope(ins->pan_envelope, b[1], b[5], b[6], b[7], pan_type);
		ins->vibrato_type = fa->get_8();
		ins->vibrato_sweep = fa->get_8();
		ins->vibrato_depth = fa->get_8();
		ins->vibrato_rate = fa->get_8();
		ins->fadeout = fa->get_16();
		fa->get_16(); // reserved
		skip_to(fa, end);

		// Every sample header, then every sample's data, must be in the
		// file before anything is allocated for them.
		if ((uint64_t)count * SAMPLE_HEADER_SIZE > bytes_left(fa, p_len)) {
			ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
		}
		SampleHeader headers[MAX_SAMPLES_PER_INSTRUMENT];
		// A 64-bit sum, so that several large lengths cannot wrap to a total that seems to fit.
		uint64_t data_bytes = 0;
		for (int s = 0; s < count; s++) {
			SampleHeader &h = headers[s];
			h.length = fa->get_32();
			h.loop_start = fa->get_32();
			h.loop_length = fa->get_32();
			h.volume = fa->get_8();
			h.finetune = (int8_t)fa->get_8();
			h.type = fa->get_8();
			h.pan = fa->get_8();
			h.relative_note = (int8_t)fa->get_8();
			fa->seek(fa->get_pos() + 1 + 22);
			data_bytes += h.length;
		}
		if (data_bytes > bytes_left(fa, p_len)) {
			ERR_FAIL_V(ERR_FILE_CORRUPT, "ERR_FILE_CORRUPT");
		}

		ins->samples = memnew_arr(XM_Sample, count);
		if (!ins->samples) {
			return ERR_OUT_OF_MEMORY;
		}
		ins->sample_count = (uint8_t)count;
		// All ids are set before the first sample is created. If a creation fails midway,
		// xm_clear_song walks the full count and must not take leftover bytes for ids.
		for (int s = 0; s < count; s++) {
			ins->samples[s].sample_id = -1;
		}
		for (int s = 0; s < count; s++) {
			const SampleHeader &h = headers[s];
			XM_Sample &smp = ins->samples[s];
			smp.relative_note = h.relative_note;
			smp.finetune = h.finetune;
			smp.volume = h.volume > 64 ? 64 : h.volume;
			smp.pan = h.pan;
			smp.sample_id = -1;
			bool sixteen = (h.type & 0x10) != 0;
			// The sample manager is given frames, so 16-bit byte counts are halved; an odd length
			// of 7 bytes gives 3 frames.
			uint32_t frames = sixteen ? h.length / 2 : h.length;
			uint32_t loop_start = sixteen ? h.loop_start / 2 : h.loop_start;
			uint32_t loop_length = sixteen ? h.loop_length / 2 : h.loop_length;
			// Such a sample keeps the id -1, and the data pass below still steps over its bytes.
			if (frames == 0) {
				continue;
			}
			if (!store) {
				return ERR_OUT_OF_MEMORY;
			}
			int id = store->create(sixteen ? AUDIO_SAMPLE_FORMAT_PCM16 : AUDIO_SAMPLE_FORMAT_PCM8, false, (int)frames);
			if (id < 0) {
				return ERR_OUT_OF_MEMORY;
			}
			smp.sample_id = id;
			AudioSampleLoopType loop = AUDIO_SAMPLE_LOOP_NONE;
			if ((h.type & 3) == 1) {
				loop = AUDIO_SAMPLE_LOOP_FORWARD;
			} else if ((h.type & 3) == 2) {
				loop = AUDIO_SAMPLE_LOOP_PING_PONG;
			}
			// Loop points are held within the sample: start 600 and length 800 in 1000 frames give
			// 1400, stored as 1000.
			uint64_t loop_end = (uint64_t)loop_start + loop_length;
			store->set_loop_type(id, loop);
			store->set_loop_begin(id, loop_start > frames ? (int)frames : (int)loop_start);
			store->set_loop_end(id, loop_end > frames ? (int)frames : (int)loop_end);
			store->set_c5_freq(id, xm_linear_c5_frequency(h.relative_note, h.finetune));
		}

		// The data, delta-coded, in header order.
		for (int s = 0; s < count; s++) {
			const SampleHeader &h = headers[s];
			const XM_Sample &smp = ins->samples[s];
			// The next sample is found from this position plus the header's length, not from the
			// bytes read, because an odd 16-bit length leaves one byte unread.
			uint32_t data_start = fa->get_pos();
			if (smp.sample_id < 0 || h.length == 0) {
				fa->seek(data_start + h.length);
				continue;
			}
			bool sixteen = (h.type & 0x10) != 0;
			uint32_t frames = sixteen ? h.length / 2 : h.length;
			uint32_t bytes = sixteen ? frames * 2 : frames;
			MID mid = Memory::alloc_dynamic((int)bytes, "AudioStreamXM::sample_data");
			if (mid.is_null()) {
				return ERR_OUT_OF_MEMORY;
			}
			Memory::lock(mid);
			uint8_t *buf = (uint8_t *)Memory::get(mid);
			fa->get_buffer(buf, (int)bytes);
			if (sixteen) {
				// Each value is the running sum of the differences, with wrapping as part of the
				// coding: 10, 5, 65531 decode to 10, 15, 10. The file's low byte comes first,
				// whatever the machine's order, and each pair is read before it is overwritten, so
				// one buffer is enough.
				uint16_t value = 0;
				for (uint32_t k = 0; k < frames; k++) {
					uint16_t delta = (uint16_t)(buf[2 * k] | (buf[2 * k + 1] << 8));
					value = (uint16_t)(value + delta);
					int16_t out = (int16_t)value;
					memcpy(buf + 2 * k, &out, 2);
				}
			} else {
				// The same sum modulo 256: 200 followed by 100 gives 44.
				uint8_t value = 0;
				for (uint32_t k = 0; k < frames; k++) {
					value = (uint8_t)(value + buf[k]);
					buf[k] = value;
				}
			}
			store->store_data(smp.sample_id, buf);
			// Unlocked once buf is no longer needed and before the block is freed.
			Memory::unlock(mid);
			Memory::free_dynamic(mid);
			fa->seek(data_start + h.length);
		}
	}
	return OK;
}
