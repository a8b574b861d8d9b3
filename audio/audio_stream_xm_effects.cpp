// The volume-column commands and effects, run once per tick for every
// channel after the row's notes. Tick 0 is the row's first tick; effects
// marked "later ticks" act from tick 1 on, through the repeats of a pattern
// delay, whose first ticks are later ticks too: slides, portamentos and
// vibrato go on, what acts once per row (fine slides, set volume, speed)
// does not act again, and ticks are counted from the row's start (note cut,
// retrigger). A parameter (or nibble) of 0 uses the effect's memory, which
// any other value updates.
#include <cstdlib>

#include "audio/audio_stream_xm.h"

// Turns a channel's volume-column byte and effect into changes of its volume, pan, period and
// voice state, and of the song's speed, tempo and next order. For a channel the volume column is
// applied first, then the effect on the same fields, and the envelopes last, so they see the
// outcome. Slides and portamentos change the stored volume or period, while vibrato, tremolo and
// arpeggio write offsets that the next tick clears. The step methods read the tick from the shared
// player record and their speeds and depths from the channel, so the dispatcher stores those
// before calling them.
const uint8_t AudioStreamXM::xm_fx_4_and_7_table[32] = { 0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253, 255,
	253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97, 74, 49, 24 };

namespace {

enum {
	FX_ARPEGGIO = 0,
	FX_PORTA_UP = 1,
	FX_PORTA_DOWN = 2,
	FX_TONE_PORTA = 3,
	FX_VIBRATO = 4,
	FX_TONE_PORTA_VOLUME_SLIDE = 5,
	FX_VIBRATO_VOLUME_SLIDE = 6,
	FX_TREMOLO = 7,
	FX_SET_PAN = 8,
	FX_SAMPLE_OFFSET = 9,
	FX_VOLUME_SLIDE = 10,
	FX_POSITION_JUMP = 11,
	FX_SET_VOLUME = 12,
	FX_PATTERN_BREAK = 13,
	FX_EXTENDED = 14,
	FX_SPEED_TEMPO = 15,
	FX_GLOBAL_VOLUME = 16,
	FX_GLOBAL_VOLUME_SLIDE = 17,
	FX_KEY_OFF = 20,
	FX_PAN_SLIDE = 25,
};

enum {
	FX_E_FINE_PORTA_UP = 1,
	FX_E_FINE_PORTA_DOWN = 2,
	FX_E_VIBRATO_WAVE = 4,
	FX_E_FINETUNE = 5,
	FX_E_TREMOLO_WAVE = 7,
	FX_E_RETRIGGER = 9,
	FX_E_FINE_VOLUME_UP = 10,
	FX_E_FINE_VOLUME_DOWN = 11,
	FX_E_NOTE_CUT = 12,
	FX_E_NOTE_DELAY = 13,
	FX_E_PATTERN_DELAY = 14,
};

// The parameter, or the memory when it is 0; a non-zero one is remembered.
uint8_t remembered(uint8_t p_value, uint8_t &r_memory) {
	if (p_value) {
		r_memory = p_value;
	}
	return r_memory;
}

// A slide by the nibbles of p_step: x raises toward p_max, else y lowers
// toward 0.
uint8_t slide(uint8_t p_value, uint8_t p_step, int p_max) {
	// The upper nibble wins when both are set: 0x35 raises by 3 and the 5 is ignored. The sum is
	// formed as an int, so 62 with a step of 0x50 gives 67 and is then held at a maximum of 64.
	int x = p_step >> 4, y = p_step & 15;
	if (x) {
		return (uint8_t)(p_value + x > p_max ? p_max : p_value + x);
	}
	return (uint8_t)(p_value < y ? 0 : p_value - y);
}

// One step of a vibrato or tremolo wave at a signed position.
int wave_value(int8_t p_position, uint8_t p_wave, uint8_t p_depth, int p_shift) {
	// The wave spans 256 positions, four to a table step, and the sign picks the half. Position 64
	// gives index 16 and table value 255, so depth 8 with a shift of 5 yields 2040 >> 5 = 63, and
	// position -64 yields -63. Position -128 gives 32, which the mask folds to 0 to stay inside
	// the table.
	int i = std::abs(p_position >> 2) & 31;
	bool negative = p_position < 0;
	int d = 0;
	switch (p_wave) {
		case 0:
			d = (AudioStreamXM::xm_fx_4_and_7_table[i] * p_depth) >> p_shift;
			return negative ? -d : d;
		case 1:
			d = (255 * p_depth) >> p_shift;
			return negative ? -d : d;
		case 2:
			if (!negative) {
				return (8 * i * p_depth) >> p_shift;
			}
			return -(((255 - 8 * i) * p_depth) >> p_shift);
		// Wave 3, which the extended effects accept, ends here and leaves the value flat.
		default:
			return 0;
	}
}

} // namespace

void AudioStreamXM::xm_player_do_volume_slide_up(XM_Channel &p_channel, uint8_t p_amount) {
	int v = p_channel.volume + p_amount;
	p_channel.volume = (uint8_t)(v > 64 ? 64 : v);
}

void AudioStreamXM::xm_player_do_volume_slide_down(XM_Channel &p_channel, uint8_t p_amount) {
	// Taken as an int so that 3 - 5 is seen as -2 and held at 0; in a byte it would wrap to 254.
	int v = p_channel.volume - p_amount;
	p_channel.volume = (uint8_t)(v < 0 ? 0 : v);
}

void AudioStreamXM::xm_player_do_volume_slide(XM_Channel &p_channel) {
	// Effects 5, 6 and 10 share this method and its memory. The return comes before the memory is
	// touched, so a parameter is remembered from tick 1 on.
	if (player->tick == 0) {
		return;
	}
	p_channel.volume = slide(p_channel.volume, remembered(p_channel.parameter, p_channel.volume_slide), 64);
}

void AudioStreamXM::xm_player_do_vibrato(XM_Channel &p_channel) {
	// Added to the offset rather than assigned, so a vibrato in the volume column and an arpeggio
	// in the effect column sum.
	p_channel.period_offset += wave_value(p_channel.vibrato_pos, p_channel.vibrato_wave, p_channel.vibrato_depth, 5);
	if (player->tick > 0) {
		// The wrap is what closes the wave: 120 + 16 = 136 becomes -120, which carries it into its
		// negative half.
		p_channel.vibrato_pos = (int8_t)(uint8_t)(p_channel.vibrato_pos + p_channel.vibrato_speed);
	}
}

void AudioStreamXM::xm_player_do_tremolo(XM_Channel &p_channel) {
	// The larger shift keeps tremolo in volume range: at the table's peak, depth 15 gives 3825 >>
	// 7 = 29, against 119 for a vibrato.
	p_channel.volume_offset = (int16_t)(p_channel.volume_offset +
			wave_value(p_channel.tremolo_pos, p_channel.tremolo_wave, p_channel.tremolo_depth, 7));
	if (player->tick > 0) {
		p_channel.tremolo_pos = (int8_t)(uint8_t)(p_channel.tremolo_pos + p_channel.tremolo_speed);
	}
}

void AudioStreamXM::xm_player_do_tone_porta(XM_Channel &p_channel) {
	XM_Channel &c = p_channel;
	// Tick 0 only picks the target. Without a new note the old target stays, so a slide can go on
	// over several rows.
	if (player->tick == 0) {
		if (c.note_triggered) {
			// The new note is the target; the slide starts from the note
			// that was playing, on the voice that plays it.
			c.restart_voice = false;
			c.tone_porta_target = c.period;
			c.period = c.old_period;
		}
		return;
	}
	// A target of 0 means none was ever set; sliding toward it would drag the period down to
	// nothing.
	if (c.tone_porta_target == 0 || c.period == c.tone_porta_target) {
		return;
	}
	int step = c.tone_porta_speed * 4;
	int distance = std::abs(c.tone_porta_target - c.period);
	// The last step is cut short so the period cannot swing around the target: from 1000 to 1010
	// at speed 3 the step is 12, the distance 10, and the period lands on 1010.
	if (distance < step) {
		c.period = c.tone_porta_target;
	} else if (c.tone_porta_target > c.period) {
		c.period += step;
	} else {
		c.period -= step;
	}
}

void AudioStreamXM::xm_player_process_effects_and_envelopes() {
	XM_PlayerData &p = *player;
	const int channels = (song->flags & SONG_CHANNEL_MASK) + 1;
	const int tick = p.tick;
	for (int ch = 0; ch < channels; ch++) {
		XM_Channel &c = p.channels[ch];
		// Cleared before both columns run, so a channel whose vibrato or tremolo has ended returns
		// to its own period and volume.
		c.period_offset = 0;
		c.volume_offset = 0;

		// Volume column.
		const uint8_t n = c.volume_command & 15;
		switch (c.volume_command >> 4) {
			case 0x6:
				xm_player_do_volume_slide_down(c, n);
				break;
			case 0x7:
				xm_player_do_volume_slide_up(c, n);
				break;
			case 0x8:
				if (tick == 0) {
					xm_player_do_volume_slide_down(c, n);
				}
				break;
			case 0x9:
				if (tick == 0) {
					xm_player_do_volume_slide_up(c, n);
				}
				break;
			case 0xA:
				// Speed is shared with effect 4 and scaled the same way: n = 3 moves 12 positions
				// a tick.
				if (tick == 0 && n) {
					c.vibrato_speed = (uint8_t)(n * 4);
				}
				xm_player_do_vibrato(c);
				break;
			case 0xB:
				if (tick == 0 && n) {
					c.vibrato_depth = n;
				}
				xm_player_do_vibrato(c);
				break;
			case 0xD:
				c.pan = (uint8_t)(c.pan < n ? 0 : c.pan - n);
				break;
			case 0xE:
				c.pan = (uint8_t)(c.pan + n > 255 ? 255 : c.pan + n);
				break;
			case 0xF:
				// Scaled to the range of effect 3: n = 4 gives 64, the same speed as its parameter
				// 0x40, and 15 gives 240, which still fits the byte.
				if (n) {
					c.tone_porta_speed = (uint8_t)(n * 16);
				}
				xm_player_do_tone_porta(c);
				break;
			default:
				break;
		}

		// Effect.
		const uint8_t param = c.parameter;
		const uint8_t x = param >> 4;
		const uint8_t y = param & 15;
		switch (c.effect) {
			case FX_ARPEGGIO: {
				// Parameter 0x47 plays the note, 4 above and 7 above on ticks 0, 1 and 2, then the
				// note again on tick 3. The difference of two periods goes into the offset, so
				// c.period is left alone.
				int s = tick % 3 == 0 ? 0 : (tick % 3 == 1 ? x : y);
				c.period_offset += xm_player_get_period((int16_t)(c.real_note + s), c.finetune) - xm_player_get_period(c.real_note, c.finetune);
			} break;
			case FX_PORTA_UP:
				if (tick > 0) {
					// No lower bound is applied here; a period taken to 0 or below stops the
					// channel after the switch.
					c.period -= 4 * remembered(param, c.porta_up);
				}
				break;
			case FX_PORTA_DOWN:
				if (tick > 0) {
					c.period += 4 * remembered(param, c.porta_down);
				}
				break;
			case FX_TONE_PORTA:
				if (param) {
					c.tone_porta_speed = param;
				}
				xm_player_do_tone_porta(c);
				break;
			case FX_VIBRATO:
				if (tick == 0) {
					// The wave restarts with a new note and otherwise runs on across rows.
					if (c.note_triggered) {
						c.vibrato_pos = 0;
					}
					// Depth and speed are remembered apart: 0x40 sets the speed to 16 and keeps
					// the depth.
					if (y) {
						c.vibrato_depth = y;
					}
					if (x) {
						c.vibrato_speed = (uint8_t)(x * 4);
					}
				}
				xm_player_do_vibrato(c);
				break;
			// The parameter belongs to the volume slide here; the portamento goes on with the
			// speed already stored.
			case FX_TONE_PORTA_VOLUME_SLIDE:
				xm_player_do_volume_slide(c);
				xm_player_do_tone_porta(c);
				break;
			case FX_VIBRATO_VOLUME_SLIDE:
				xm_player_do_volume_slide(c);
				xm_player_do_vibrato(c);
				break;
			case FX_TREMOLO:
				if (tick == 0) {
					if (c.note_triggered) {
						c.tremolo_pos = 0;
					}
					if (y) {
						c.tremolo_depth = y;
					}
					if (x) {
						c.tremolo_speed = (uint8_t)(x * 4);
					}
				}
				xm_player_do_tremolo(c);
				break;
			case FX_SET_PAN:
				if (tick == 0) {
					c.pan = param;
				}
				break;
			case FX_SAMPLE_OFFSET:
				c.sample_offset = param * 256;
				break;
			case FX_VOLUME_SLIDE:
				xm_player_do_volume_slide(c);
				break;
			case FX_POSITION_JUMP:
				// An order past the song's end is ignored whole, leaving any pending jump as it
				// was.
				if (tick == 0 && param < song->song_length) {
					p.jump_order = param;
					p.jump_pending = true;
				}
				break;
			case FX_SET_VOLUME:
				if (tick == 0 && param <= 64) {
					c.volume = param;
				}
				break;
			case FX_PATTERN_BREAK:
				if (tick == 0) {
					// A jump already set by a lower channel keeps its order and gains the row. In
					// the reverse case the jump replaces the order and leaves the row, so both
					// arrangements combine.
					if (!p.jump_pending) {
						p.jump_pending = true;
						p.jump_order = (uint16_t)(p.order + 1);
					}
					p.break_row = param;
				}
				break;
			case FX_EXTENDED:
				switch (x) {
					case FX_E_FINE_PORTA_UP:
						if (tick == 0) {
							c.period -= 4 * remembered(y, c.fine_porta_up);
						}
						break;
					case FX_E_FINE_PORTA_DOWN:
						if (tick == 0) {
							c.period += 4 * remembered(y, c.fine_porta_down);
						}
						break;
					case FX_E_VIBRATO_WAVE:
						if (tick == 0 && y <= 3) {
							c.vibrato_wave = y;
						}
						break;
					case FX_E_FINETUNE:
						// y = 8 is the centre: 0 gives -128 and 15 gives 112. The current period
						// is not recomputed here.
						c.finetune = (int8_t)((y - 8) * 16);
						break;
					case FX_E_TREMOLO_WAVE:
						if (tick == 0 && y <= 3) {
							c.tremolo_wave = y;
						}
						break;
					case FX_E_RETRIGGER:
						// The test of y also guards the division. With y = 3 and a speed of 6 the
						// voice restarts on ticks 0 and 3.
						if (y && tick % y == 0 && c.old_period != 0 && c.sample && c.instrument) {
							c.restart_voice = true;
							xm_player_envelope_reset(c.volume_envelope);
							xm_player_envelope_reset(c.pan_envelope);
							c.active = true;
						}
						break;
					case FX_E_FINE_VOLUME_UP:
						if (tick == 0) {
							xm_player_do_volume_slide_up(c, remembered(y, c.fine_volume_up));
						}
						break;
					case FX_E_FINE_VOLUME_DOWN:
						if (tick == 0) {
							xm_player_do_volume_slide_down(c, remembered(y, c.fine_volume_down));
						}
						break;
					case FX_E_NOTE_CUT:
						if (tick == y) {
							c.active = false;
						}
						break;
					case FX_E_NOTE_DELAY:
						if (tick == 0) {
							// While this is non-zero, the envelopes at the end of the loop stand
							// still.
							c.note_delay = y;
						}
						break;
					case FX_E_PATTERN_DELAY:
						// Tick 0 comes once per row, so a delay never restarts
						// while it runs; of several in a row the last channel's
						// counts.
						if (tick == 0) {
							p.pattern_delay = y;
						}
						break;
					default:
						break;
				}
				break;
			case FX_SPEED_TEMPO:
				// A parameter of 0 is ignored, so neither speed nor tempo can become 0 here.
				if (tick == 0 && param) {
					if (param <= 30) {
						p.speed = param;
					} else {
						p.bpm = param;
					}
				}
				break;
			case FX_GLOBAL_VOLUME:
				if (tick == 0 && param <= 64) {
					p.global_volume = param;
				}
				break;
			case FX_GLOBAL_VOLUME_SLIDE:
				if (tick > 0) {
					// The volume is the song's but the memory is the channel's, so two channels
					// sliding in one tick both take effect.
					p.global_volume = slide(p.global_volume, remembered(param, c.global_volume_slide), 64);
				}
				break;
			case FX_KEY_OFF:
				c.key_off = true;
				// With a volume envelope the channel stays active after the key-off; without one
				// it ends at once.
				if (!c.instrument || !(c.instrument->volume_envelope.flags & ENV_ON)) {
					c.active = false;
				}
				break;
			case FX_PAN_SLIDE:
				if (tick > 0) {
					c.pan = slide(c.pan, remembered(param, c.pan_slide), 255);
				}
				break;
			default:
				break;
		}

		// Checked after both columns, so it also undoes a retrigger on a channel without a usable
		// period.
		if (c.period <= 0) {
			c.active = false;
		}
		if (c.active && c.note_delay == 0 && c.instrument) {
			xm_player_process_envelope(c, c.volume_envelope, c.instrument->volume_envelope);
			xm_player_process_envelope(c, c.pan_envelope, c.instrument->pan_envelope);
		}
	}
}
