/*
 * Carries sound effects from calls on the main thread to voices mixed on the audio thread. A play
 * claims a slot and queues a command; changes and stops follow through the same ring, and mix
 * takes them in order before it renders voices and output streams into one buffer and scales it.
 * Slots are shared through atomics, the stage stored last to publish the rest. An id joins the
 * slot with its check, so an old id stops matching once the slot is reused.
 */
#include "audio/audio_server_sw.h"

#include <cmath>

#include "audio/audio_mixer_sw.h"
#include "audio/audio_sample_manager_sw.h"
#include "os/memory.h"
#include "types/error_macros.h"
#include "types/global_vars.h"

namespace {

// Checks grow by one per play and start again at 1 before an id
// (slot + check x 16) would leave the int range.
const int FX_CHECK_MAX = (0x7FFFFFFF - (AudioServerSoftware::FX_MAX - 1)) / AudioServerSoftware::FX_MAX;

// The gain when there are no global vars: 0.7 x 255 is 178.5, which audio_level_byte truncates to
// 178.
const double DEFAULT_GAIN = 0.7;

} // namespace

unsigned char audio_level_byte(float p_value) {
	double v = (double)p_value * 255.0;
	if (!(v > 0.0)) {
		return 0; // negative, zero or NaN
	}
	// Held before the cast, since converting a double beyond the byte's range is undefined; 0.5
	// gives 127.5, so 127.
	if (v >= 255.0) {
		return 255;
	}
	return (unsigned char)v;
}

AudioServerSoftware::FxSlot::FxSlot() :
		stage(STAGE_OFF), voice(AUDIO_VOICE_INVALID_ID), check(0), sample(-1) {
}

AudioServerSoftware::AudioServerSoftware(int p_sample_memory) :
		mixer(nullptr), sample_manager(nullptr), stream_mix_rate(44100), ring_read(0), ring_write(0), gain(0), fx_check_counter(1) {
	for (int i = 0; i < RING_SIZE; i++) {
		command_ring[i].command = CMD_PLAY;
		command_ring[i].fx = -1;
		command_ring[i].sample = -1;
	}
	sample_manager = memnew(AudioSampleManagerSoftware(p_sample_memory));
	mixer = memnew(AudioMixerSoftware);

	double g = DEFAULT_GAIN;
	GlobalVars *vars = GlobalVars::get_singleton();
	if (vars) {
		g = vars->get("audio/sw_gain").get_real();
	}
	gain = audio_level_byte((float)g);
}

AudioServerSoftware::~AudioServerSoftware() {
	memdelete(mixer);
	mixer = nullptr;
	memdelete(sample_manager);
	sample_manager = nullptr;
}

AudioMixer *AudioServerSoftware::get_mixer() {
	return mixer;
}

void AudioServerSoftware::request_output_stream(const Method2<int *, int> &p_method) {
	output_stream_signal.connect(p_method);
}

void AudioServerSoftware::cancel_output_stream(const Method2<int *, int> &p_method) {
	output_stream_signal.disconnect_method(p_method);
}

int AudioServerSoftware::get_stream_mix_rate() const {
	return stream_mix_rate.load(std::memory_order_relaxed);
}

// One entry stays empty, so that equal indices can only mean an empty ring: it holds 63 commands,
// and with read at 0 it is full when write is 63, as (63 + 1) & 63 is 0.
bool AudioServerSoftware::ring_full() const {
	int w = ring_write.load(std::memory_order_relaxed);
	return ((w + 1) & (RING_SIZE - 1)) == ring_read.load(std::memory_order_acquire);
}

// The caller has found the ring not full. The index is released after the entry is filled, so the
// audio thread never reads a half-written command.
void AudioServerSoftware::push_command(int p_command, int p_fx, int p_sample, const FxParams &p_params) {
	int w = ring_write.load(std::memory_order_relaxed);
	FxCommand &c = command_ring[w];
	c.command = p_command;
	c.fx = p_fx;
	c.sample = p_sample;
	c.params = p_params;
	ring_write.store((w + 1) & (RING_SIZE - 1), std::memory_order_release);
}

int AudioServerSoftware::play_fx(int p_sample, const FxParams *p_fx_params) {
	ERR_FAIL_COND_V(!sample_manager->check(p_sample), AUDIO_FX_INVALID_ID, "!sample_manager->check(p_sample)", "AUDIO_FX_INVALID_ID");
	// Tested before a slot is claimed: a slot left queued without its command would never be
	// freed, since the search below passes queued slots by.
	if (ring_full()) {
		ERR_PRINT("AudioServerSoftware::play_fx: ringbuffer full.");
		return AUDIO_FX_INVALID_ID;
	}

	int idx = -1;
	for (int i = 0; i < FX_MAX; i++) {
		int stage = fx[i].stage.load(std::memory_order_acquire);
		// A voice that runs out by itself leaves its slot at STAGE_PLAYING, so the mixer is asked
		// whether the slot is free.
		if (stage == STAGE_OFF || stage == STAGE_STOPPED ||
				(stage == STAGE_PLAYING && !mixer->is_voice_active(fx[i].voice.load(std::memory_order_relaxed)))) {
			idx = i;
			break;
		}
	}
	if (idx == -1) {
		ERR_PRINT("AudioServerSoftware::play_fx: out of FX slots.");
		return AUDIO_FX_INVALID_ID;
	}

	FxParams params = p_fx_params ? *p_fx_params : FxParams();
	FxSlot &slot = fx[idx];
	int check = fx_check_counter;
	fx_check_counter = fx_check_counter >= FX_CHECK_MAX ? 1 : fx_check_counter + 1;
	slot.check.store(check, std::memory_order_relaxed);
	slot.sample.store(p_sample, std::memory_order_relaxed);
	slot.params = params;
	slot.stage.store(STAGE_QUEUED, std::memory_order_release);

	// Slot 3 with check 5 gives 83; 83 % 16 and 83 / 16 give them back.
	int id = idx + check * FX_MAX;
	push_command(CMD_PLAY, id, p_sample, params);
	return id;
}

void AudioServerSoftware::change_fx(int p_fx, const FxParams *p_fx_params) {
	ERR_FAIL_COND(p_fx < 0, "p_sample<0");
	ERR_FAIL_COND(p_fx_params == nullptr, "p_fx_params==__null");
	if (ring_full()) {
		ERR_PRINT("AudioServerSoftware::change_fx: ringbuffer full.");
		return;
	}
	int idx = p_fx % FX_MAX;
	// With an old id the parameters of the slot's newer effect stay untouched; the command is
	// still queued, and drain_commands drops it with an error.
	if (fx[idx].check.load(std::memory_order_relaxed) == p_fx / FX_MAX) {
		fx[idx].params = *p_fx_params;
	}
	push_command(CMD_CHANGE, p_fx, -1, *p_fx_params);
}

void AudioServerSoftware::stop_fx(int p_fx) {
	// An effect still queued counts as active, so its stop enters the ring behind its play and is
	// taken after it.
	if (!is_fx_active(p_fx)) {
		return;
	}
	if (ring_full()) {
		ERR_PRINT("AudioServerSoftware::stop_fx: ringbuffer full.");
		return;
	}
	push_command(CMD_STOP, p_fx, -1, FxParams());
}

bool AudioServerSoftware::is_fx_active(int p_fx) const {
	int idx = p_fx % FX_MAX;
	int check = p_fx / FX_MAX;
	// The remainder keeps the sign: AUDIO_FX_INVALID_ID gives -1 and is refused here, while -16
	// gives slot 0 with check -1, which no play is given.
	ERR_FAIL_INDEX_V(idx, FX_MAX, false, "idx", "FX_MAX");
	const FxSlot &slot = fx[idx];
	if (slot.check.load(std::memory_order_relaxed) != check) {
		return false;
	}
	switch (slot.stage.load(std::memory_order_acquire)) {
		case STAGE_QUEUED:
			return true;
		case STAGE_PLAYING:
			return mixer->is_voice_active(slot.voice.load(std::memory_order_relaxed));
		default:
			return false;
	}
}

Error AudioServerSoftware::get_fx_params(int p_fx, FxParams *r_fx_params) {
	int idx = p_fx % FX_MAX;
	int check = p_fx / FX_MAX;
	ERR_FAIL_INDEX_V(idx, FX_MAX, ERR_INVALID_PARAMETER, "idx", "FX_MAX");
	const FxSlot &slot = fx[idx];
	ERR_FAIL_COND_V(slot.check.load(std::memory_order_relaxed) != check, ERR_INVALID_PARAMETER, "fx[idx].check!=check", "ERR_INVALID_PARAMETER");
	ERR_FAIL_COND_V(slot.stage.load(std::memory_order_acquire) == STAGE_OFF, ERR_INVALID_PARAMETER, "fx[idx].stage==STAGE_OFF", "ERR_INVALID_PARAMETER");
	// The voice is set when drain_commands takes the play, so a slot's first play fails here until
	// then.
	ERR_FAIL_COND_V(slot.voice.load(std::memory_order_relaxed) == AUDIO_VOICE_INVALID_ID, ERR_INVALID_PARAMETER,
			"fx[idx].voice==AUDIO_VOICE_INVALID_ID", "ERR_INVALID_PARAMETER");
	if (r_fx_params) {
		*r_fx_params = slot.params;
	}
	return OK;
}

int AudioServerSoftware::get_fx_stage(int p_slot) const {
	ERR_FAIL_INDEX_V(p_slot, FX_MAX, -1, "p_slot", "FX_MAX");
	return fx[p_slot].stage.load(std::memory_order_acquire);
}

int AudioServerSoftware::get_fx_voice(int p_slot) const {
	ERR_FAIL_INDEX_V(p_slot, FX_MAX, -1, "p_slot", "FX_MAX");
	return fx[p_slot].voice.load(std::memory_order_relaxed);
}

void AudioServerSoftware::apply_params(int p_voice, int p_sample, const FxParams &p_params) {
	// The effect volume is read only here, so a new one reaches a sounding effect with its next
	// change_fx.
	mixer->voice_set_volume(p_voice, audio_level_byte(p_params.volume * get_sfx_volume()));
	mixer->voice_set_pan(p_voice, audio_level_byte(p_params.pan), audio_level_byte(p_params.depth));
	double hz = (double)sample_manager->get_c5_freq(p_sample) * (double)p_params.rate_shift;
	// Held to the unsigned range before the cast; a c5 frequency of 44100 shifted by 1.5 gives
	// 66150.
	mixer->voice_set_speed(p_voice, hz > 0.0 ? (hz < 4294967295.0 ? (unsigned int)hz : 0xFFFFFFFFu) : 0u);
	if (p_params.cutoff >= 0.0f) {
		double cutoff = p_params.cutoff < 4294967295.0f ? (double)p_params.cutoff : 4294967295.0;
		mixer->voice_set_filter(p_voice, AUDIO_FILTER_LOWPASS, (unsigned int)cutoff, audio_level_byte(p_params.resonance));
	}
	mixer->voice_set_chorus(p_voice, audio_level_byte(p_params.chorus));
	mixer->voice_set_reverb(p_voice, audio_level_byte(p_params.reverb));
}

void AudioServerSoftware::drain_commands() {
	while (true) {
		int r = ring_read.load(std::memory_order_relaxed);
		if (r == ring_write.load(std::memory_order_acquire)) {
			break;
		}
		const FxCommand &c = command_ring[r];
		int idx = c.fx % FX_MAX;
		int check = c.fx / FX_MAX;
		int next = (r + 1) & (RING_SIZE - 1);
		if (idx < 0) {
			ring_read.store(next, std::memory_order_release);
			ERR_PRINT("Condition ' idx<0 ' failed. Continuing..:");
			continue;
		}
		FxSlot &slot = fx[idx];
		// The slot was claimed by a later play after this command was queued.
		if (check != slot.check.load(std::memory_order_relaxed)) {
			ring_read.store(next, std::memory_order_release);
			ERR_PRINT("Condition ' check!=fx[idx].check ' failed. Continuing..:");
			continue;
		}

		switch (c.command) {
			case CMD_PLAY: {
				int old_voice = slot.voice.load(std::memory_order_relaxed);
				if (mixer->is_voice_active(old_voice)) {
					mixer->voice_stop(old_voice);
				}
				int voice = mixer->voice_alloc(c.sample, 0);
				// Stored before the stage is released, so that is_fx_active, on seeing
				// STAGE_PLAYING, asks about the new voice.
				slot.voice.store(voice, std::memory_order_relaxed);
				if (voice == AUDIO_VOICE_INVALID_ID) {
					ERR_PRINT("Likely out of voices\n");
					slot.stage.store(STAGE_OFF, std::memory_order_release);
				} else {
					slot.stage.store(STAGE_PLAYING, std::memory_order_release);
					apply_params(voice, c.sample, c.params);
				}
			} break;
			case CMD_CHANGE: {
				if (slot.stage.load(std::memory_order_relaxed) == STAGE_PLAYING) {
					apply_params(slot.voice.load(std::memory_order_relaxed), slot.sample.load(std::memory_order_relaxed), c.params);
				} else {
					ERR_PRINT("CMD_STAGE wrongly issued\n");
				}
			} break;
			case CMD_STOP: {
				int voice = slot.voice.load(std::memory_order_relaxed);
				if (mixer->is_voice_active(voice)) {
					mixer->voice_stop(voice);
				}
				slot.stage.store(STAGE_STOPPED, std::memory_order_release);
			} break;
			default:
				break;
		}
		// Released only after the command is carried out: c refers into the ring, and push_command
		// may overwrite the entry from here on.
		ring_read.store(next, std::memory_order_release);
	}
}

void AudioServerSoftware::mix(int *p_buffer, int p_frames, int p_mix_rate) {
	// Stored before the streams are called, since they read it through get_stream_mix_rate to set
	// their step.
	stream_mix_rate.store(p_mix_rate, std::memory_order_relaxed);
	mixer->set_mix_rate((unsigned int)p_mix_rate);
	drain_commands();
	mixer->mix(p_buffer, p_frames);
	output_stream_signal.call(p_buffer, p_frames);
	for (int i = 0; i < 2 * p_frames; i++) {
		// A full 16-bit stream sample at volume 255 is 32767 x 255 = 8355585; shifted it is 32639,
		// and a gain of 178 makes it 5809742. Two such streams together reach 11619484 and are
		// held to 8388607.
		int64_t v = (int64_t)(p_buffer[i] >> 8) * gain;
		if (v > 8388607) {
			v = 8388607;
		} else if (v < -8388608) {
			v = -8388608;
		}
		p_buffer[i] = (int)v;
	}
}
