// The compact pattern form. Byte 0 holds the row count - 1; commands follow,
// each one byte whose top three bits give its kind:
//   0x00-0x1F set channel (low 5 bits)
//   0x20-0x3F repeat: flagged fields take the channel's last values
//   0x40-0x5F new values: one byte per flagged field follows
//   0x60-0x7F end
//   0x80-0x9F next row, channel = low 5 bits
//   0xA0-0xDF nothing
//   0xE0-0xFF skip (low 5 bits + 1) rows, channel 0
// Flags: bit 0 note, 1 instrument, 2 volume, 3 effect, 4 parameter.
#include "audio/audio_stream_xm.h"

#include <cstring>

namespace {

enum {
	FIELD_NOTE = 0,
	FIELD_INSTRUMENT = 1,
	FIELD_VOLUME = 2,
	FIELD_EFFECT = 3,
	FIELD_PARAMETER = 4,
	FIELD_COUNT = 5,
};

const uint8_t CACHE_START[FIELD_COUNT] = { 255, 255, 255, 255, 0 };

void cache_reset(uint8_t (*p_cache)[FIELD_COUNT]) {
	for (int c = 0; c < AudioStreamXM::MAX_CHANNELS; c++) {
		memcpy(p_cache[c], CACHE_START, FIELD_COUNT);
	}
}

struct Writer {
	uint8_t *dst;
	uint32_t size;
	void put(uint8_t p_byte) {
		if (dst) {
			dst[size] = p_byte;
		}
		size++;
	}
};

} // namespace

const AudioStreamXM::XM_Note AudioStreamXM::xm_empty_note = { 255, 255, 0, 255, 0 };

uint32_t AudioStreamXM::xm_recompress_pattern(uint16_t p_rows, uint8_t p_channels, const uint8_t *p_src, uint32_t p_src_size, uint8_t *p_dst) {
	uint8_t cache[MAX_CHANNELS][FIELD_COUNT];
	cache_reset(cache);
	Writer w = { p_dst, 0 };
	uint32_t sp = 0;
	int writer_row = 0;
	int remembered = -1;
	int channels = p_channels > MAX_CHANNELS ? (int)MAX_CHANNELS : p_channels;

	// Reads one byte of the packed data; past its end a field is missing.
	auto next = [&](int p_missing) -> int { return sp < p_src_size ? p_src[sp++] : p_missing; };

	for (int r = 0; r < p_rows; r++) {
		for (int c = 0; c < channels; c++) {
			// A missing effect is effect 0: a parameter without an effect
			// byte is an arpeggio, which packers write that way.
			int note = 255, instrument = 0, volume = 0, effect = 0, parameter = 0;
			if (sp < p_src_size) {
				int b = p_src[sp++];
				if (b & 0x80) {
					if (b & 1) {
						note = next(255);
					}
					if (b & 2) {
						instrument = next(0);
					}
					if (b & 4) {
						volume = next(0);
					}
					if (b & 8) {
						effect = next(0);
					}
					if (b & 16) {
						parameter = next(0);
					}
				} else {
					note = b;
					instrument = next(0);
					volume = next(0);
					effect = next(0);
					parameter = next(0);
				}
			}

			// Normalised fields; -1 is absent.
			int field[FIELD_COUNT];
			field[FIELD_NOTE] = (note == 0 || note >= 98) ? -1 : note;
			field[FIELD_INSTRUMENT] = instrument == 0 ? -1 : instrument - 1;
			field[FIELD_VOLUME] = volume < 0x10 ? -1 : volume - 0x10;
			field[FIELD_EFFECT] = (effect == 0 && parameter == 0) ? -1 : effect;
			field[FIELD_PARAMETER] = parameter == 0 ? -1 : parameter;

			int repeat_mask = 0, new_mask = 0;
			for (int f = 0; f < FIELD_COUNT; f++) {
				if (field[f] < 0) {
					continue;
				}
				if (cache[c][f] == field[f]) {
					repeat_mask |= 1 << f;
				} else {
					new_mask |= 1 << f;
					cache[c][f] = (uint8_t)field[f];
				}
			}
			if (!repeat_mask && !new_mask) {
				continue;
			}

			if (r == writer_row + 1 && remembered != c) {
				w.put((uint8_t)(0x80 | c));
				writer_row = r;
			} else {
				while (writer_row < r) {
					int gap = r - writer_row;
					if (gap <= 32) {
						w.put((uint8_t)(0xE0 | (gap - 1)));
						writer_row = r;
					} else {
						w.put(0xFF);
						writer_row += 32;
					}
					remembered = 0;
				}
			}
			if (remembered != c) {
				w.put((uint8_t)c);
			}
			if (repeat_mask) {
				w.put((uint8_t)(0x20 | repeat_mask));
			}
			if (new_mask) {
				w.put((uint8_t)(0x40 | new_mask));
				for (int f = 0; f < FIELD_COUNT; f++) {
					if (new_mask & (1 << f)) {
						w.put((uint8_t)field[f]);
					}
				}
			}
		}
	}
	w.put(0x60);
	return w.size;
}

bool AudioStreamXM::xm_check_compact_pattern(const uint8_t *p_pattern, uint32_t p_size) {
	if (!p_pattern || p_size < 1) {
		return false;
	}
	uint32_t pos = 1;
	while (pos < p_size) {
		uint8_t cmd = p_pattern[pos++];
		if ((cmd & 0xE0) == 0x60) {
			return true;
		}
		if ((cmd & 0xE0) == 0x40) {
			int values = 0;
			for (int f = 0; f < FIELD_COUNT; f++) {
				values += (cmd >> f) & 1;
			}
			if (pos + (uint32_t)values > p_size) {
				return false;
			}
			pos += (uint32_t)values;
		}
	}
	// No end command: the pattern ends with its bytes.
	return true;
}

void AudioStreamXM::xm_decoder_reset(XM_Decoder &p_decoder) {
	cache_reset(p_decoder.cache);
	p_decoder.pos = 1;
	p_decoder.current_row = 0;
	p_decoder.current_channel = 0;
	p_decoder.last_row = 0;
	p_decoder.last_channel = 0;
}

AudioStreamXM::XM_Note AudioStreamXM::xm_decode_note(XM_Decoder &p_decoder, const uint8_t *p_pattern, uint32_t p_size, int p_row, int p_channel) {
	XM_Decoder &d = p_decoder;
	if (p_pattern != d.pattern) {
		d.pattern = p_pattern;
		d.size = p_size;
		xm_decoder_reset(d);
	}
	if (!p_pattern) {
		return xm_empty_note;
	}
	if (p_row < d.last_row || (p_row == d.last_row && p_channel < d.last_channel)) {
		xm_decoder_reset(d);
	}

	uint8_t result[FIELD_COUNT] = { 255, 255, 0, 255, 0 };
	bool has_volume = false;
	while ((d.current_row < p_row || (d.current_row == p_row && d.current_channel <= p_channel)) && d.pos < d.size) {
		uint8_t cmd = p_pattern[d.pos];
		uint8_t kind = cmd & 0xE0;
		if (kind == 0x60) {
			break;
		}
		d.pos++;
		switch (kind) {
			case 0x00:
				d.current_channel = cmd & 0x1F;
				break;
			case 0x80:
				d.current_row++;
				d.current_channel = cmd & 0x1F;
				break;
			case 0xE0:
				d.current_row += (cmd & 0x1F) + 1;
				d.current_channel = 0;
				break;
			case 0x20:
			case 0x40: {
				uint8_t *cache = d.cache[d.current_channel];
				if (kind == 0x40) {
					for (int f = 0; f < FIELD_COUNT; f++) {
						if (cmd & (1 << f)) {
							if (d.pos >= d.size) {
								// Cut short: the pattern ends here.
								d.pos = d.size;
								break;
							}
							cache[f] = p_pattern[d.pos++];
						}
					}
				}
				if (d.current_row == p_row && d.current_channel == p_channel) {
					for (int f = 0; f < FIELD_COUNT; f++) {
						if (cmd & (1 << f)) {
							result[f] = cache[f];
							if (f == FIELD_VOLUME) {
								has_volume = true;
							}
						}
					}
				}
			} break;
			default:
				break;
		}
	}
	d.last_row = p_row;
	d.last_channel = p_channel;

	XM_Note note;
	note.note = result[FIELD_NOTE];
	note.instrument = result[FIELD_INSTRUMENT];
	note.volume = has_volume ? (uint8_t)(result[FIELD_VOLUME] + 0x10) : 0;
	note.effect = result[FIELD_EFFECT];
	note.parameter = result[FIELD_PARAMETER];
	return note;
}
