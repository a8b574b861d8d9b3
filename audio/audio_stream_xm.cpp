/*
 * Plays an XM song as a tick-driven sequencer that steers mixer voices instead of producing
 * samples itself. The mixer's signal reaches mixer_tick_callback, which turns elapsed microseconds
 * into song ticks; a tick may start a row, then runs effects and envelopes, then sends volume, pan
 * and frequency to the voices. Reading a row changes channel records, which xm_player_update_mixer
 * later turns into voice calls. The main and audio threads share the song and player records, so
 * they change under the audio lock or while the status is not PLAY, and loading stops playback
 * first.
 */
#include "audio/audio_stream_xm.h"

#include <cmath>
#include <cstring>

#include "audio/audio_mixer.h"
#include "audio/audio_sample_manager.h"
#include "audio/audio_server.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "types/error_macros.h"

// Eight steps per semitone over one octave, 12 x 8 = 96 entries, plus a 97th so that interpolation
// from the last step still has an upper neighbour.
const uint16_t AudioStreamXM::xm_amiga_period_table[97] = {
	907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814, 808, 802, 796, 791, 785, 779, 774, 768, 762,
	757, 752, 746, 741, 736, 730, 725, 720, 715, 709, 704, 699, 694, 689, 684, 678, 675, 670, 665, 660, 655, 651, 646, 640, 636,
	632, 628, 623, 619, 614, 610, 604, 601, 597, 592, 588, 584, 580, 575, 570, 567, 563, 559, 555, 551, 547, 543, 538, 535, 532,
	528, 524, 520, 516, 513, 508, 505, 502, 498, 494, 491, 487, 484, 480, 477, 474, 470, 467, 463, 460, 457, 454
};

namespace {

// One octave in 768 steps, 64 per semitone: entry 0 is 535232 and entry 384, half an octave on, is
// 378466. Lower octaves come from shifting an entry right.
struct LinearFrequencyTable {
	uint32_t values[768];
	LinearFrequencyTable() {
		for (int i = 0; i < 768; i++) {
			values[i] = (uint32_t)std::floor(535232.0 * std::pow(2.0, -(double)i / 768.0));
		}
	}
};

// Gives 1 to 32, since the five masked bits hold the count less one, so loops bounded by it stay
// inside arrays of MAX_CHANNELS.
int channel_count(const AudioStreamXM::XM_Song *p_song) {
	return (p_song->flags & AudioStreamXM::SONG_CHANNEL_MASK) + 1;
}

} // namespace

const uint32_t *AudioStreamXM::xm_linear_frequency_table() {
	static const LinearFrequencyTable table;
	return table.values;
}

// xm_player_reset reads the song through player->song, so the song is set up and assigned before
// it. connect_tick comes last because the audio thread may call in from then on. The initial 20000
// microseconds are one tick at 125 bpm.
AudioStreamXM::AudioStreamXM() :
		song(nullptr), player(nullptr), repeats(0), last_order(0), time_to_next_tick(20000), file_access(FileAccess::create()),
		tick_server(nullptr), status(STOP), volume_byte(255) {
	// Built here, on the main thread, so that the audio thread only reads it.
	xm_linear_frequency_table();
	song = memnew(XM_Song);
	xm_song_init(song);
	player = memnew(XM_PlayerData);
	memset(player, 0, sizeof(XM_PlayerData));
	player->song = song;
	xm_player_reset();
	connect_tick();
}

// The clock is cut first so that no tick runs into records being freed. Voices are stopped while
// the player still holds their ids and before the song's contents go.
AudioStreamXM::~AudioStreamXM() {
	disconnect_tick();
	clear_all_voices();
	xm_loader_free_song(song);
	memdelete(song);
	memdelete(player);
	if (file_access) {
		memdelete(file_access);
	}
}

void AudioStreamXM::connect_tick() {
	AudioLockScope lock;
	AudioServer *server = AudioServer::get_singleton();
	if (server && server->get_mixer()) {
		server->get_mixer()->tick_signal.connect(this, &AudioStreamXM::mixer_tick_callback);
		tick_server = server;
	}
}

void AudioStreamXM::disconnect_tick() {
	AudioLockScope lock;
	// Only while the server that clocks the stream still stands.
	if (tick_server && AudioServer::get_singleton() == tick_server) {
		tick_server->get_mixer()->tick_signal.disconnect_method(Method1<unsigned int>(this, &AudioStreamXM::mixer_tick_callback));
	}
	tick_server = nullptr;
}

// Player state.

void AudioStreamXM::xm_player_reset() {
	// Returns to the first row of the first order at the song's own speed and bpm. Voice ids are
	// forgotten here, not stopped; set_status(STOP) has already stopped them by the time a later
	// PLAY resets.
	XM_PlayerData &p = *player;
	for (int i = 0; i < MAX_CHANNELS; i++) {
		XM_Channel &c = p.channels[i];
		memset(&c, 0, sizeof(XM_Channel));
		// Voice 0 counts as a real voice, so -1 marks none; likewise 255 below marks no note and
		// no instrument yet.
		c.voice = -1;
		c.pan = 32;
		c.note = 255;
		c.instrument_index = 255;
	}
	const XM_Song *s = p.song;
	p.speed = s ? s->speed : 5;
	p.bpm = s ? s->bpm : 120;
	// A full tick count makes the very first tick start row 0 instead of waiting out a row.
	p.tick = p.speed;
	p.order = 0;
	p.row = 0;
	p.pattern_delay = 0;
	p.pattern = s ? s->order_list[0] : 0;
	p.jump_pending = false;
	p.jump_order = 0;
	p.break_row = 0;
	p.active = false;
	p.global_volume = 64;
	memset(&p.decoder, 0, sizeof(p.decoder));
}

// Rewinds and arms the player but leaves the stream's status alone, so ticks still reach it only
// while the status is PLAY.
void AudioStreamXM::xm_player_play() {
	if (!song) {
		return;
	}
	xm_player_stop();
	AudioLockScope lock;
	xm_player_reset();
	player->active = true;
}

void AudioStreamXM::xm_player_stop() {
	AudioLockScope lock;
	xm_player_reset();
	player->active = false;
}

// Covers all MAX_CHANNELS records, not just those the song uses. set_status calls this with the
// audio lock already held, so the lock has to nest.
void AudioStreamXM::clear_all_voices() {
	AudioLockScope lock;
	AudioServer *server = AudioServer::get_singleton();
	AudioMixer *mixer = server ? server->get_mixer() : nullptr;
	for (int i = 0; i < MAX_CHANNELS; i++) {
		XM_Channel &c = player->channels[i];
		// A channel that went inactive on the last tick may still hold its
		// voice until the next one: stopped as well, so that nothing sounds
		// on after a stop.
		if (c.voice >= 0 && mixer) {
			mixer->voice_stop(c.voice);
		}
		c.voice = -1;
		c.active = false;
	}
}

// Pattern access.

int AudioStreamXM::xm_player_get_pattern_length(int p_pattern) const {
	if (p_pattern < 0 || p_pattern >= song->pattern_count || !song->patterns[p_pattern]) {
		// An order may name an absent or empty pattern; it lasts 64 rows, and
		// xm_player_decompress_note yields empty cells for it.
		return DEFAULT_ROWS;
	}
	// Byte 0 stores the row count less one, so a single byte covers 1 to 256 rows.
	return song->patterns[p_pattern][0] + 1;
}

AudioStreamXM::XM_Note AudioStreamXM::xm_player_decompress_note(int p_row, int p_channel) {
	int index = player->pattern;
	const uint8_t *pattern = nullptr;
	uint32_t size = 0;
	if (index < song->pattern_count && song->patterns) {
		pattern = song->patterns[index];
		size = song->pattern_sizes[index];
	}
	return xm_decode_note(player->decoder, pattern, size, p_row, p_channel);
}

void AudioStreamXM::xm_player_reset_decompressor() {
	xm_decoder_reset(player->decoder);
}

// Periods and frequencies.

int32_t AudioStreamXM::xm_player_get_linear_period(int16_t p_note, int8_t p_finetune) {
	// 64 units make a semitone and 768 an octave. Note 49 with finetune 0 gives 7744 - 3136 =
	// 4608.
	int32_t period = 7744 - p_note * 64 - p_finetune / 2;
	return period < 0 ? 0 : period;
}

int32_t AudioStreamXM::xm_player_get_amiga_period(int16_t p_note, int8_t p_finetune) {
	// A negative finetune becomes a positive step from the note below: note 49 with finetune -16
	// turns into note 48 with 112. The upper bits of f then pick one of eight table steps, and its
	// low four interpolate towards the next.
	int n = p_note;
	int f = p_finetune;
	if (f < 0) {
		f += 128;
		n -= 1;
	}
	if (n < 0) {
		n = 0;
	}
	// Note 49 with finetune 0 has octave 4, k 1 and index 8, so v is 856 and the period is ((856 x
	// 16) >> 4) x 2 = 1712. The index peaks at 95, which keeps i + 1 inside the table, and the
	// octave test keeps the shift count below the width of an int.
	int octave = n / 12;
	int k = n % 12;
	int i = k * 8 + (f >> 4);
	int a = xm_amiga_period_table[i];
	int b = xm_amiga_period_table[i + 1];
	int v = a + (((b - a) * (f & 15)) >> 4);
	int period = octave >= 31 ? 0 : ((v * 16) >> octave) * 2;
	return (int16_t)period;
}

int32_t AudioStreamXM::xm_player_get_period(int16_t p_note, int8_t p_finetune) const {
	if (song->flags & SONG_LINEAR) {
		return xm_player_get_linear_period(p_note, p_finetune);
	}
	return xm_player_get_amiga_period(p_note, p_finetune);
}

// A period of 0 or less plays as period 1: never a division by zero, a
// negative table index or a shift by 32 or more.
uint32_t AudioStreamXM::xm_player_get_linear_frequency(int32_t p_period) {
	if (p_period < 1) {
		p_period = 1;
	}
	// The quotient counts octaves and the remainder picks the table entry: period 4608 gives 6 and
	// 0, so 535232 >> 6 = 8363.
	int q = p_period / 768;
	if (q > 31) {
		return 0;
	}
	return xm_linear_frequency_table()[p_period % 768] >> q;
}

uint32_t AudioStreamXM::xm_player_get_amiga_frequency(int32_t p_period) {
	if (p_period < 1) {
		p_period = 1;
	}
	// Period 1712 gives 14317456 / 1712 = 8363, the same frequency the linear mode gives note 49.
	return 14317456u / (uint32_t)p_period;
}

uint32_t AudioStreamXM::xm_player_get_frequency(int32_t p_period) const {
	if (song->flags & SONG_LINEAR) {
		return xm_player_get_linear_frequency(p_period);
	}
	return xm_player_get_amiga_frequency(p_period);
}

// The clock.

void AudioStreamXM::mixer_tick_callback(unsigned int p_usec) {
	// Nothing is counted down outside PLAY, so a resumed stream still waits out the rest of the
	// tick it was paused in.
	if (get_status() != PLAY) {
		return;
	}
	AudioServer *server = AudioServer::get_singleton();
	float level = 1.0f;
	if (server) {
		level = get_audio_type() == MUSIC ? server->get_music_volume() : server->get_sfx_volume();
	}
	float scaled = level * 255.0f;
	// Truncated, then its low 8 bits; levels out of any sane range stay
	// within what the conversion can take.
	if (!(scaled > -1e9f && scaled < 1e9f)) {
		// The negated test also brings NaN here, since NaN fails both comparisons.
		scaled = 0.0f;
	}
	volume_byte = (uint8_t)(int64_t)scaled;

	// Time left over carries into the next call. With 2000 to go, a chunk of 5000 spends 2000,
	// runs a tick, and leaves 17000 of the next 20000. A long chunk can run several ticks.
	uint32_t u = p_usec;
	while (u > 0) {
		if (time_to_next_tick > u) {
			time_to_next_tick -= u;
			return;
		}
		u -= time_to_next_tick;
		xm_player_process_tick();
		// Worked out after the tick, so a bpm changed during it counts at once; a bpm of 0 would
		// divide by zero and is replaced by 125.
		time_to_next_tick = 2500000u / (player->bpm ? player->bpm : 125);
	}
}

void AudioStreamXM::xm_player_process_tick() {
	XM_PlayerData &p = *player;
	if (!p.song || !p.active) {
		return;
	}
	// A pattern delay plays the row again as many times, each repeat as long
	// as the row; the repeats count on as later ticks of the same row.
	if (p.tick >= (uint32_t)p.speed * (1u + p.pattern_delay)) {
		// With speed 6 and a pattern delay of 2, a new row starts when tick reaches 18.
		p.tick = 0;
		p.pattern_delay = 0;
		// A pending jump is taken only here, at the start of the next row. A target at or past the
		// song's length is ignored, and the position already advanced at the last row start
		// stands.
		if (p.jump_pending && p.jump_order < song->song_length) {
			p.order = p.jump_order;
			p.row = p.break_row;
			p.pattern = song->order_list[p.order];
		}
		p.jump_pending = false;
		p.break_row = 0;
		// A break past the pattern's end starts it from the top.
		if (p.row >= xm_player_get_pattern_length(p.pattern)) {
			p.row = 0;
		}
		p.played_order = p.order;
		p.played_row = p.row;
		xm_process_notes();
		// The position moves on as soon as the notes are applied. For the rest of the row, order
		// and row name the next one, while played_order and played_row keep the current one.
		p.row++;
		if (p.row >= xm_player_get_pattern_length(p.pattern)) {
			p.row = 0;
			p.order++;
			if (p.order >= song->song_length) {
				p.order = song->restart_pos;
			}
			p.pattern = song->order_list[p.order];
		}
	}
	// Runs before the mixer update so that its changes to the channels are heard on this same
	// tick.
	xm_player_process_effects_and_envelopes();
	xm_player_update_mixer();
	p.tick++;
	// The order falls when the song wraps or jumps back. Because it advances at a row's start, a
	// wrap is counted when the last row begins, not when it ends.
	if (p.order < last_order) {
		repeats.fetch_add(1, std::memory_order_relaxed);
	}
	last_order = p.order;
}

namespace {

const uint8_t FX_NONE = 255;
const uint8_t FX_EXTENDED = 14;
const uint8_t FX_SPEED_TEMPO = 15;
const uint8_t FX_E_NOTE_DELAY = 0xD;

} // namespace

// Applies one row to the channels in two passes: the whole row is decoded first, because a speed
// set in a later channel decides whether an earlier channel's delayed note still fits. No voice is
// touched here; active and restart_voice tell xm_player_update_mixer what to stop or start.
void AudioStreamXM::xm_process_notes() {
	XM_PlayerData &p = *player;
	const int channels = channel_count(song);
	XM_Note cells[MAX_CHANNELS];
	// The speed this row plays at: a set speed anywhere in the row counts
	// from its first tick.
	int row_speed = p.speed;
	for (int ch = 0; ch < channels; ch++) {
		cells[ch] = xm_player_decompress_note(p.row, ch);
		if (cells[ch].effect == FX_SPEED_TEMPO && cells[ch].parameter >= 1 && cells[ch].parameter <= 30) {
			row_speed = cells[ch].parameter;
		}
	}
	for (int ch = 0; ch < channels; ch++) {
		XM_Note cell = cells[ch];
		XM_Channel &c = p.channels[ch];
		// A note delayed to the row's speed or beyond never comes within the
		// row, a pattern delay's repeats included: the note, its instrument,
		// its volume and the delay itself are dropped and the channel plays
		// on as it was.
		if (cell.effect == FX_EXTENDED && (cell.parameter >> 4) == FX_E_NOTE_DELAY && (cell.parameter & 15) >= row_speed) {
			cell.note = 255;
			cell.instrument = 255;
			cell.volume = 0;
			cell.effect = FX_NONE;
			cell.parameter = 0;
		}
		int note = cell.note;
		int ins = cell.instrument;
		// A cell naming an instrument the song lacks loses its note as well, but its volume and
		// effect still apply.
		if (ins != 255 && (ins >= song->instrument_count || !song->instruments[ins])) {
			note = 255;
			ins = 255;
		}
		if (note == 0 || (note >= 98 && note <= 254)) {
			note = 255;
		}

		// A note without an instrument reuses the channel's last one. An instrument without a note
		// replays the last note, unless the channel is already active with that same instrument;
		// then nothing is triggered.
		int trigger_note = -1;
		int trigger_ins = -1;
		if (note >= 1 && note <= 96) {
			if (ins != 255) {
				trigger_note = note;
				trigger_ins = ins;
			} else if (c.instrument_index < song->instrument_count && song->instruments[c.instrument_index]) {
				trigger_note = note;
				trigger_ins = c.instrument_index;
			}
		} else if (note == 255 && ins != 255) {
			bool same = c.active && c.instrument_index == ins;
			if (!same && c.note >= 1 && c.note <= 96) {
				trigger_note = c.note;
				trigger_ins = ins;
			}
		}

		bool triggered = false;
		if (trigger_note > 0) {
			XM_Instrument *instrument = song->instruments[trigger_ins];
			// Two notes share a byte: note 50 is entry 49, so it reads byte 24 and, being odd, the
			// high nibble.
			uint8_t map = instrument->sample_map[(trigger_note - 1) / 2];
			int sample_index = ((trigger_note - 1) & 1) ? (map >> 4) : (map & 15);
			if (sample_index < instrument->sample_count && instrument->samples[sample_index].sample_id < 0) {
				// A sample without data silences the channel: the note that
				// played ends, and the channel remembers the new note and
				// instrument as the tracker does.
				c.note = (uint8_t)trigger_note;
				c.instrument_index = (uint8_t)trigger_ins;
				c.instrument = instrument;
				c.sample = nullptr;
				c.sample_index = (uint8_t)sample_index;
				c.restart_voice = false;
				c.active = false;
			} else if (sample_index < instrument->sample_count) {
				XM_Sample *sample = &instrument->samples[sample_index];
				triggered = true;
				bool sample_changed = sample_index != c.sample_index;
				c.note = (uint8_t)trigger_note;
				c.instrument_index = (uint8_t)trigger_ins;
				c.note_triggered = true;
				c.instrument = instrument;
				c.sample = sample;
				c.sample_index = (uint8_t)sample_index;
				c.real_note = (int16_t)(trigger_note + sample->relative_note);
				c.finetune = sample->finetune;
				c.old_period = c.period;
				c.period = xm_player_get_period(c.real_note, c.finetune);
				if (sample_changed || c.old_period == 0) {
					c.old_period = c.period;
				}
				// Only an instrument number resets the channel to the
				// sample's defaults and restarts the envelopes and the
				// fadeout; a bare note changes the pitch and restarts the
				// sample, and keeps the rest as it was.
				if (ins != 255) {
					c.key_off = false;
					xm_player_envelope_reset(c.volume_envelope);
					xm_player_envelope_reset(c.pan_envelope);
					c.volume = sample->volume;
					c.pan = sample->pan;
					c.fadeout_volume = 65535;
				}
				c.restart_voice = true;
				c.sample_offset = 0;
				c.active = true;
			}
		}
		if (!triggered) {
			c.note_triggered = false;
			if (note == 97 && c.active && c.instrument) {
				// With a volume envelope, key_off releases the sustain point and starts the
				// fadeout in xm_player_update_mixer. Without one nothing would end the note, so
				// the channel goes inactive at once.
				if (c.instrument->volume_envelope.flags & ENV_ON) {
					c.key_off = true;
				} else {
					c.active = false;
				}
			}
		}

		c.volume_command = 0;
		// Handled after the trigger so that it overrides the sample's defaults. 0x10 to 0x50 set
		// volume 0 to 64, and 0xC0 to 0xCF pan in steps of 16, so 0xC8 gives 128. Other values
		// from 0x10 up are kept as a command; lower ones do nothing.
		uint8_t v = cell.volume;
		if (v >= 0x10 && v <= 0x50) {
			c.volume = v - 0x10;
		} else if (v >= 0xC0 && v <= 0xCF) {
			c.pan = (uint8_t)((v & 15) * 16);
		} else if (v >= 0x10) {
			c.volume_command = v;
		}
		c.note_delay = 0;
		c.effect = cell.effect;
		c.parameter = cell.parameter;
	}
}

void AudioStreamXM::xm_player_envelope_reset(XM_EnvelopeProcess &p_process) {
	p_process.tick = 0;
	p_process.point = 0;
	p_process.value = 0;
	p_process.finished = false;
}

void AudioStreamXM::xm_player_process_envelope(XM_Channel &p_channel, XM_EnvelopeProcess &p_process, const XM_Envelope &p_envelope) {
	// Stores the level for this tick in value, then steps on. tick counts from the current point,
	// not from the envelope's start, so each move to another point has to zero it.
	if (!(p_envelope.flags & ENV_ON) || p_process.finished) {
		return;
	}
	int count = p_envelope.flags & ENV_POINT_COUNT_MASK;
	if (count > ENVELOPE_POINTS) {
		count = ENVELOPE_POINTS;
	}
	int last = count > 0 ? count - 1 : 0;
	// Sustain outranks the loop until key-off: once its point is reached, each call returns to it
	// and the level holds. After key-off, or without sustain, reaching the loop end goes back to
	// the loop's first point.
	if ((p_envelope.flags & ENV_SUSTAIN) && !p_channel.key_off) {
		if (p_process.point >= p_envelope.sustain_point) {
			p_process.point = p_envelope.sustain_point;
			p_process.tick = 0;
		}
	} else if (p_envelope.flags & ENV_LOOP) {
		if (p_process.point >= p_envelope.loop_end_point) {
			p_process.point = p_envelope.loop_begin_point;
			p_process.tick = 0;
		}
	}
	// A loop start past the last used point would otherwise read points the envelope does not
	// define.
	if (p_process.point > last) {
		p_process.point = (uint8_t)last;
	}
	if (p_process.point >= count - 1) {
		if (p_process.tick <= 0) {
			p_process.value = (uint8_t)(p_envelope.points[p_process.point] >> 9);
		} else {
			p_process.point = (uint8_t)last;
			p_process.finished = true;
			p_process.value = (uint8_t)(p_envelope.points[p_process.point] >> 9);
		}
		return;
	}
	int x0 = p_envelope.points[p_process.point] & 0x1FF;
	int y0 = p_envelope.points[p_process.point] >> 9;
	int x1 = p_envelope.points[p_process.point + 1] & 0x1FF;
	int y1 = p_envelope.points[p_process.point + 1] >> 9;
	if (x1 == x0) {
		p_process.value = (uint8_t)y0;
		return;
	}
	// From y 64 to y 32 over 10 ticks, tick 5 gives 64 + (-32 x 5) / 10 = 48. Multiplying before
	// dividing keeps the slope from being rounded away.
	p_process.value = (uint8_t)(y0 + (y1 - y0) * p_process.tick / (x1 - x0));
	p_process.tick++;
	// A segment that runs backwards in x ends at once.
	if (p_process.tick >= x1 - x0) {
		p_process.point++;
		p_process.tick = 0;
	}
}

void AudioStreamXM::xm_player_update_mixer() {
	XM_PlayerData &p = *player;
	AudioServer *server = AudioServer::get_singleton();
	AudioMixer *mixer = server ? server->get_mixer() : nullptr;
	if (!mixer) {
		return;
	}
	const AudioSampleManager *store = AudioSampleManager::get_singleton();
	const int channels = channel_count(song);
	for (int ch = 0; ch < channels; ch++) {
		XM_Channel &c = p.channels[ch];
		if (!c.active) {
			if (c.voice >= 0) {
				mixer->voice_stop(c.voice);
				c.voice = -1;
			}
			continue;
		}
		// Skipped before the restart below, so a voice from the previous note plays on meanwhile.
		// With note_delay 3, three updates pass and the fourth starts the new note.
		if (c.note_delay > 0) {
			c.note_delay--;
			continue;
		}
		if (c.restart_voice) {
			if (c.voice >= 0) {
				mixer->voice_stop(c.voice);
			}
			c.voice = AUDIO_VOICE_INVALID_ID;
			c.restart_voice = false;
			// An offset at or past the sample's end, looped or not, leaves
			// nothing to play: the note stops.
			if (c.sample && c.sample_offset > 0 && store && c.sample_offset >= store->get_size(c.sample->sample_id)) {
				c.active = false;
				continue;
			}
			if (c.sample) {
				c.voice = mixer->voice_alloc(c.sample->sample_id, c.sample_offset);
			}
		}
		// Having no voice, or one the mixer no longer plays, ends the channel; an instrument
		// number alone can then trigger its last note again.
		if (c.voice < 0 || !mixer->is_voice_active(c.voice)) {
			c.active = false;
			c.voice = -1;
			continue;
		}

		// Volume 64 maps to 255. The offset is signed, so the sum can fall below zero and is held
		// at 0.
		int v = (c.volume + c.volume_offset) * 255 / 64;
		if (v < 0) {
			v = 0;
		}
		const XM_Instrument *ins = c.instrument;
		if (ins && (ins->volume_envelope.flags & ENV_ON)) {
			v = v * c.volume_envelope.value / 64;
			if (c.key_off) {
				// fadeout_volume counts down from 65535 after key-off: a fadeout of 1024 empties
				// it on the 64th tick, and one above 4095 ends the note immediately. The voice
				// itself is stopped by the next update.
				if (ins->fadeout > 4095 || ins->fadeout >= c.fadeout_volume) {
					c.fadeout_volume = 0;
					c.active = false;
				} else {
					c.fadeout_volume = (uint16_t)(c.fadeout_volume - ins->fadeout);
					if (c.fadeout_volume == 0) {
						c.active = false;
					}
				}
			}
		}
		// At full level 255 x 64 x 255 >> 14 gives 254. An envelope value can reach 127 although
		// 64 is neutral, hence the cap at 255.
		int64_t final_volume = ((int64_t)volume_byte * p.global_volume * v) >> 14;
		if (final_volume > 255) {
			final_volume = 255;
		}
		mixer->voice_set_volume(c.voice, (unsigned char)final_volume);

		int pan = c.pan;
		if (ins && (ins->pan_envelope.flags & ENV_ON)) {
			// Envelope value 32 is neutral, and the swing is scaled by the room between pan and
			// the nearer edge: pan 192 with value 48 gives 192 + 64 x 16 / 32 = 224. Value 64
			// would give 256, so the result is clamped.
			pan = pan + (128 - std::abs(pan - 128)) * (c.pan_envelope.value - 32) / 32;
			pan = pan < 0 ? 0 : (pan > 255 ? 255 : pan);
		}
		mixer->voice_set_pan(c.voice, (unsigned char)pan, 127);
		// The offset shifts the pitch for this update only and leaves the channel's base period as
		// it was.
		mixer->voice_set_speed(c.voice, xm_player_get_frequency(c.period + c.period_offset));
	}
	time_to_next_tick = 2500000u / (p.bpm ? p.bpm : 125);
}

// Status.

AudioStream::Status AudioStreamXM::get_status() const {
	// Pairs with the release stores in set_status: a thread that sees PLAY also sees the player
	// state prepared before it.
	return (Status)status.load(std::memory_order_acquire);
}

// A stopped stream cannot be paused. Pausing stops the voices but keeps the song position, so
// resuming continues from there with channels silent until something triggers them again.
void AudioStreamXM::set_status(Status p_status) {
	Status current = get_status();
	if (p_status == current) {
		return;
	}
	switch (p_status) {
		case PAUSE: {
			if (current == STOP) {
				return;
			}
			// One lock section: no tick can start a voice between the two.
			AudioLockScope lock;
			clear_all_voices();
			status.store(PAUSE, std::memory_order_release);
		} break;
		case STOP: {
			AudioLockScope lock;
			clear_all_voices();
			status.store(STOP, std::memory_order_release);
		} break;
		case PLAY: {
			if (current == PAUSE) {
				status.store(PLAY, std::memory_order_release);
				return;
			}
			AudioLockScope lock;
			xm_player_reset();
			repeats.store(0, std::memory_order_relaxed);
			last_order = 0;
			// A song without orders has nothing to play, so the status stays STOP.
			if (song->song_length == 0) {
				return;
			}
			player->active = true;
			status.store(PLAY, std::memory_order_release);
		} break;
	}
}

// Songs.

Error AudioStreamXM::load_song(const String &p_path) {
	// Stopping first keeps the audio thread from reading the song while it is replaced. file
	// changes only on success, so after a failed load it still names the earlier path.
	set_status(STOP);
	Error err = xm_loader_open_song(p_path, song);
	if (err == OK) {
		file = p_path;
	}
	return err;
}

Error AudioStreamXM::load_song_music(const String &p_path) {
	// file is left as it was, so the property goes on naming the last song loaded through
	// load_song.
	set_status(STOP);
	return xm_loader_open_song_music(p_path, song);
}

Error AudioStreamXM::load_song_instruments(const String &p_path) {
	set_status(STOP);
	return xm_loader_open_instruments(p_path, song);
}

// Frees the contents but not the record, so song stays valid for get_name and later loads.
void AudioStreamXM::clear_song() {
	set_status(STOP);
	xm_loader_free_song(song);
}

// Reflection.

String AudioStreamXM::get_type() const {
	return "AudioStreamXM";
}

bool AudioStreamXM::is_type(String p_type) const {
	return p_type == "AudioStreamXM" || AudioStream::is_type(p_type);
}

void AudioStreamXM::set(String p_path, const Variant &p_value) {
	if (p_path != "file") {
		return;
	}
	String path = p_value.get_string();
	if (path.empty()) {
		clear_song();
		file = String();
		return;
	}
	load_song(path);
}

Variant AudioStreamXM::get(String p_path) const {
	if (p_path == "file") {
		return file;
	}
	return Variant();
}

void AudioStreamXM::get_property_list(List<PropertyInfo> *p_list) const {
	p_list->push_back(PropertyInfo(Variant::STRING, "file", USAGE_DEFAULT));
}

IAPI::PropertyHint AudioStreamXM::get_property_hint(String p_path) const {
	if (p_path == "file") {
		return PropertyHint(PropertyHint::HINT_FILE, ".xm", Variant(), "Set to load an XM-format song.");
	}
	return PropertyHint();
}

String AudioStreamXM::get_name() const {
	return String(song->name);
}

// The level comes from the server's music or sfx volume, read in mixer_tick_callback, so a value
// set here is ignored and get_volume reports 1.
void AudioStreamXM::set_volume(float) {
}

float AudioStreamXM::get_volume() const {
	return 1.0f;
}

int32_t AudioStreamXM::get_length() const {
	return -1;
}

int32_t AudioStreamXM::get_pos() const {
	return 0;
}

// Seeking is not supported: the position stays where it is, whatever is asked for.
uint32_t AudioStreamXM::seek(uint32_t) {
	return 0;
}

// Relaxed order is enough because the count stands alone and no other data is read on the strength
// of it.
int32_t AudioStreamXM::get_repeats() const {
	return repeats.load(std::memory_order_relaxed);
}

int32_t AudioStreamXM::get_BPM() const {
	return -1;
}

uint64_t AudioStreamXM::get_BPM_sync() const {
	return 0;
}

IAPIRef AudioStreamXM::_iapi_default_instance_func(const String &, const Table<String, Variant> &) {
	return IAPIRef(memnew(AudioStreamXM));
}
