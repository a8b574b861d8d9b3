#ifndef AUDIO_AUDIO_MIXER_H
#define AUDIO_AUDIO_MIXER_H

#include "types/signals/signals.h"

enum {
	AUDIO_VOICE_INVALID_ID = -1
};

enum AudioFilterType : int {
	AUDIO_FILTER_NONE = 0,
	AUDIO_FILTER_LOWPASS = 1,
};

// The voices that play samples. A voice id is voice index + check x 64, so an
// id that outlives its voice's reuse is refused. Volume 255 is full level;
// pan 0 is full left, 255 full right, 128 centre.
class AudioMixer {
public:
	// Emitted on the audio thread before each 256-frame chunk is mixed, with
	// the chunk's length in microseconds: the clock of sequenced music.
	Signal<Method1<unsigned int> > tick_signal;

	// The voice id, or AUDIO_VOICE_INVALID_ID; p_offset is the start frame.
	virtual int voice_alloc(int p_sample, int p_offset) = 0;
	virtual void voice_stop(int p_voice) = 0;
	virtual void voice_set_volume(int p_voice, unsigned char p_volume) = 0;
	virtual void voice_set_pan(int p_voice, unsigned char p_pan, unsigned char p_depth) = 0;
	virtual void voice_set_speed(int p_voice, unsigned int p_hz) = 0;
	virtual void voice_set_pitch(int p_voice, unsigned int p_pitch) = 0;
	virtual void voice_set_filter(int p_voice, AudioFilterType p_type, unsigned int p_cutoff, unsigned char p_resonance) = 0;
	virtual void voice_set_chorus(int p_voice, unsigned char p_chorus) = 0;
	virtual void voice_set_reverb(int p_voice, unsigned char p_reverb) = 0;
	virtual unsigned char voice_get_volume(int p_voice) const = 0;
	virtual unsigned char voice_get_pan(int p_voice) const = 0;
	virtual unsigned char voice_get_depth(int p_voice) const = 0;
	virtual unsigned int voice_get_speed(int p_voice) const = 0;
	virtual unsigned char voice_get_chorus(int p_voice) const = 0;
	virtual unsigned char voice_get_reverb(int p_voice) const = 0;
	virtual bool is_voice_active(int p_voice) const = 0;

	AudioMixer() {}
	virtual ~AudioMixer() {}
};

#endif
