#ifndef AUDIO_AUDIO_MIXER_SW_H
#define AUDIO_AUDIO_MIXER_SW_H

#include <atomic>
#include <cstdint>

#include "audio/audio_mixer.h"

class AudioSampleManagerSoftware;

// 64 voices summed into stereo int frames. Mixing runs in chunks of 256
// frames, and any number of frames is handed out of them, so voice changes,
// volume ramps and tick_signal all keep to the chunk grid whatever block size
// the device asks for. Positions are frames x 8192 (13 fraction bits);
// samples are read with linear interpolation.
//
// No lock of its own: mixing and the voice operations run under the audio
// lock; only is_voice_active is read from the main thread without it.
class AudioMixerSoftware : public AudioMixer {
public:
	enum {
		MAX_VOICES = 64,
		CHUNK_SIZE = 256,
		FRACTION_BITS = 13,
	};

	struct Voice {
		int sample;
		int64_t position; // frames x 8192
		int32_t increment; // per output frame, frames x 8192; sign = direction
		int vol_left, vol_right; // gains of the last mix
		int prev_vol_left, prev_vol_right; // gains of the mix before
		unsigned char volume;
		unsigned char pan;
		unsigned char depth;
		unsigned char chorus;
		unsigned char reverb;
		unsigned int speed; // Hz
		std::atomic<int> check;
		bool first_mix;
		std::atomic<bool> active;

		Voice();
	};

private:
	Voice voices[MAX_VOICES];
	unsigned int mix_rate;
	int chunk_buffer[CHUNK_SIZE * 2];
	int mix_chunk_left;
	bool mixing;

protected:
	// The check of the next voice allocated.
	int voice_check_counter;

private:

	Voice *get_voice(int p_voice);
	const Voice *get_voice(int p_voice) const;
	void mix_chunk();
	void mix_voice(Voice &p_voice);

public:
	int voice_alloc(int p_sample, int p_offset) override;
	void voice_stop(int p_voice) override;
	void voice_set_volume(int p_voice, unsigned char p_volume) override;
	void voice_set_pan(int p_voice, unsigned char p_pan, unsigned char p_depth) override;
	void voice_set_speed(int p_voice, unsigned int p_hz) override;
	// Stored nowhere: the mixer applies no pitch or filter.
	void voice_set_pitch(int p_voice, unsigned int p_pitch) override;
	void voice_set_filter(int p_voice, AudioFilterType p_type, unsigned int p_cutoff, unsigned char p_resonance) override;
	void voice_set_chorus(int p_voice, unsigned char p_chorus) override;
	void voice_set_reverb(int p_voice, unsigned char p_reverb) override;
	unsigned char voice_get_volume(int p_voice) const override;
	unsigned char voice_get_pan(int p_voice) const override;
	unsigned char voice_get_depth(int p_voice) const override;
	unsigned int voice_get_speed(int p_voice) const override;
	unsigned char voice_get_chorus(int p_voice) const override;
	unsigned char voice_get_reverb(int p_voice) const override;
	bool is_voice_active(int p_voice) const override;

	void set_mix_rate(unsigned int p_rate);
	// Overwrites p_frames stereo frames of p_buffer; returns p_frames.
	int mix(int *p_buffer, int p_frames);

	// Frames of the current chunk not yet handed out.
	int get_chunk_frames_left() const { return mix_chunk_left; }

	AudioMixerSoftware();
	~AudioMixerSoftware() override;
};

#endif
