/*
 * Opens an SDL audio device from the global settings and feeds it from the software mixer. The
 * constructor requests a format, SDL records what it granted in obtained_device, and from then on
 * SDL's callback enters process_cbk, which hands over to process. That method mixes blocks into
 * mix_buffer and narrows the samples to the granted format. If opening fails, the server object
 * still exists but no callback runs.
 */
#include "drivers/sdl/audio_server_sdl.h"

#include <cstring>

#include "types/error_macros.h"
#include "types/global_vars.h"

namespace {

// p_default serves only when no GlobalVars exists; otherwise the stored value is returned.
Variant setting(const char *p_path, const Variant &p_default) {
	GlobalVars *vars = GlobalVars::get_singleton();
	if (!vars) {
		return p_default;
	}
	return vars->get(p_path);
}

} // namespace

AudioServer_SDL *AudioServer_SDL::get_singleton() {
	return dynamic_cast<AudioServer_SDL *>(AudioServer::get_singleton());
}

AudioServer_SDL::AudioServer_SDL(int p_sample_memory) :
		AudioServerSoftware(p_sample_memory), audio_open(false) {
	memset(mix_buffer, 0, sizeof(mix_buffer));
	memset(&obtained_device, 0, sizeof(obtained_device));

	// SDL 1.2 reports success even when no driver could start; it then has
	// no driver name.
	char driver[32];
	if (SDL_InitSubSystem(SDL_INIT_AUDIO) < 0 || !SDL_AudioDriverName(driver, (int)sizeof(driver))) {
		ERR_PRINT("SDL Error initializing audio");
	}

	SDL_AudioSpec requested;
	memset(&requested, 0, sizeof(requested));
	requested.freq = setting("audio/sw_mixing_rate", 44100).get_int();
	requested.format = setting("audio/sw_bits", 16).get_int() == 8 ? AUDIO_S8 : AUDIO_S16LSB;
	requested.channels = setting("audio/sw_stereo", true).get_bool() ? 2 : 1;
	requested.samples = (Uint16)setting("audio/sw_buffer_size", 1024).get_int();
	requested.callback = process_cbk;
	requested.userdata = this;

	if (SDL_OpenAudio(&requested, &obtained_device) < 0) {
		// The program goes on without sound; said once.
		audio_open = false;
		ERR_PRINT("SDL Error opening audio");
		return;
	}
	audio_open = true;
	// SDL opens a device paused, so the callback starts here, once obtained_device is filled for
	// process to read.
	SDL_PauseAudio(0);
}

AudioServer_SDL::~AudioServer_SDL() {
	if (audio_open) {
		// The callback no longer runs after this.
		SDL_CloseAudio();
		audio_open = false;
	}
}

void AudioServer_SDL::lock() {
	SDL_LockAudio();
}

void AudioServer_SDL::unlock() {
	SDL_UnlockAudio();
}

void AudioServer_SDL::process_cbk(void *p_user_data, Uint8 *p_stream, int p_len) {
	static_cast<AudioServer_SDL *>(p_user_data)->process(p_stream, p_len);
}

void AudioServer_SDL::process(Uint8 *p_stream, int p_len) {
	const int channels = obtained_device.channels;
	// Also catches the zeroed spec, whose 0 channels would otherwise be a divisor below.
	if (channels != 1 && channels != 2) {
		return;
	}
	const bool eight = obtained_device.format == AUDIO_S8;
	// For 16-bit stereo, 4096 bytes give 4096 / 2 / 2 = 1024 frames, which is one block.
	int frames = eight ? p_len / channels : (p_len / channels) / 2;
	while (frames > 0) {
		int count = frames < MIX_BLOCK_FRAMES ? frames : MIX_BLOCK_FRAMES;
		mix(mix_buffer, count, obtained_device.freq);
		const int *src = mix_buffer;
		if (eight) {
			Sint8 *dst = (Sint8 *)p_stream;
			if (channels == 2) {
				for (int i = 0; i < count * 2; i++) {
					// Keeps the top 8 of 24 bits: 8388607 >> 16 is 127.
					dst[i] = (Sint8)(src[i] >> 16);
				}
			} else {
				for (int i = 0; i < count; i++) {
					dst[i] = (Sint8)(src[2 * i] >> 16);
				}
			}
			p_stream += count * channels;
		} else {
			Sint16 *dst = (Sint16 *)p_stream;
			if (channels == 2) {
				for (int i = 0; i < count * 2; i++) {
					dst[i] = (Sint16)(src[i] >> 8);
				}
			} else {
				for (int i = 0; i < count; i++) {
					// The mix is interleaved stereo, so mono output takes the first sample of each
					// pair and drops the second.
					dst[i] = (Sint16)(src[2 * i] >> 8);
				}
			}
			p_stream += count * channels * 2;
		}
		frames -= count;
	}
}
