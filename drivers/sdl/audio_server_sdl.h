#ifndef DRIVERS_SDL_AUDIO_SERVER_SDL_H
#define DRIVERS_SDL_AUDIO_SERVER_SDL_H

#include <SDL.h>

#include "audio/audio_server_sw.h"

// The software audio server on the SDL audio device. The device is opened
// from "audio/sw_mixing_rate", "audio/sw_bits", "audio/sw_stereo" and
// "audio/sw_buffer_size"; its callback runs the mix pass in blocks of at most
// 1024 frames and converts the signed 24-bit mix to the device's format. The
// audio lock is SDL's, which its holder may take again.
class AudioServer_SDL : public AudioServerSoftware {
public:
	enum {
		MIX_BLOCK_FRAMES = 1024
	};

private:
	int mix_buffer[MIX_BLOCK_FRAMES * 2];
	SDL_AudioSpec obtained_device;
	bool audio_open;

	static void process_cbk(void *p_user_data, Uint8 *p_stream, int p_len);

public:
	// The current audio server when it is an SDL one, else null.
	static AudioServer_SDL *get_singleton();

	void lock() override;
	void unlock() override;

	// Fills p_len bytes of p_stream in the obtained format; the audio lock
	// must be held (SDL holds it around its callback).
	void process(Uint8 *p_stream, int p_len);

	bool is_audio_open() const { return audio_open; }
	const SDL_AudioSpec &get_obtained_device() const { return obtained_device; }

	explicit AudioServer_SDL(int p_sample_memory);
	~AudioServer_SDL() override;
};

#endif
