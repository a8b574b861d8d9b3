#ifndef AUDIO_AUDIO_SERVER_H
#define AUDIO_AUDIO_SERVER_H

#include <atomic>

#include "audio/audio_mixer.h"
#include "types/error_list.h"
#include "types/signals/signals.h"
#include "types/singleton_stack.h"

enum {
	AUDIO_FX_INVALID_ID = -1
};

// Sound effects, output streams, the audio lock and the music and effect
// volumes. Effect calls come from the main thread only and take no lock; the
// audio thread runs the mix pass with the lock held. Sample data, stream
// state and voices driven from the main thread change under lock()/unlock(),
// which the holder may take again.
class AudioServer {
	SingletonStack<AudioServer>::Entry singleton_entry;

	// Written by the main thread, read by the audio thread; no ordering with
	// anything else is needed.
	std::atomic<float> music_volume;
	std::atomic<float> sfx_volume;

public:
	// The parameters of one sound effect.
	struct FxParams {
		float volume; // 0..1, times the effect volume
		float pan; // 0 full left, 1 full right
		float depth; // 0..1, stored by the voice
		float rate_shift; // playback rate = the sample's c5 frequency x this
		float cutoff; // filter cutoff; negative: no filter
		float resonance; // 0..1
		float chorus; // 0..1, stored by the voice
		float reverb; // 0..1, stored by the voice

		FxParams() :
				volume(1.0f), pan(0.5f), depth(0.5f), rate_shift(1.0f), cutoff(-1.0f), resonance(0.0f), chorus(0.0f), reverb(0.0f) {}
	};

	static AudioServer *get_singleton();

	virtual AudioMixer *get_mixer() = 0;
	// The method then adds its stereo frames into every mix buffer; the
	// caller holds the audio lock.
	virtual void request_output_stream(const Method2<int *, int> &p_method) = 0;
	virtual void cancel_output_stream(const Method2<int *, int> &p_method) = 0;
	// The rate of the last mix pass (44100 before the first).
	virtual int get_stream_mix_rate() const = 0;
	// The effect id, or AUDIO_FX_INVALID_ID. Null parameters: the defaults.
	virtual int play_fx(int p_sample, const FxParams *p_fx_params = nullptr) = 0;
	virtual void change_fx(int p_fx, const FxParams *p_fx_params) = 0;
	virtual Error get_fx_params(int p_fx, FxParams *r_fx_params) = 0;
	virtual bool is_fx_active(int p_fx) const = 0;
	virtual void stop_fx(int p_fx) = 0;
	virtual void lock() = 0;
	virtual void unlock() = 0;

	void set_music_volume(float p_volume) { music_volume.store(p_volume, std::memory_order_relaxed); }
	float get_music_volume() const { return music_volume.load(std::memory_order_relaxed); }
	void set_sfx_volume(float p_volume) { sfx_volume.store(p_volume, std::memory_order_relaxed); }
	float get_sfx_volume() const { return sfx_volume.load(std::memory_order_relaxed); }

	// The new server becomes the singleton; when it goes, the one made
	// before it (or none) is the singleton again.
	AudioServer();
	virtual ~AudioServer();

	AudioServer(const AudioServer &) = delete;
	AudioServer &operator=(const AudioServer &) = delete;
};

// Holds the audio lock for a scope, when there is an audio server (with
// none there is no audio thread to keep out).
class AudioLockScope {
	AudioServer *server;

public:
	AudioLockScope() :
			server(AudioServer::get_singleton()) {
		if (server) {
			server->lock();
		}
	}
	~AudioLockScope() { release(); }
	// Unlocks before the end of the scope.
	void release() {
		if (server) {
			server->unlock();
			server = nullptr;
		}
	}
	AudioLockScope(const AudioLockScope &) = delete;
	AudioLockScope &operator=(const AudioLockScope &) = delete;
};

#endif
