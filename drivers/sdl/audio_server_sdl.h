#ifndef DRIVERS_SDL_AUDIO_SERVER_SDL_H
#define DRIVERS_SDL_AUDIO_SERVER_SDL_H

// The SDL audio output. For now only what start-up needs of it: one is
// created with the size of the sample store and becomes the audio server;
// no device is opened yet.
class AudioServer_SDL {
	static AudioServer_SDL *singleton;

	int sample_memory;

public:
	static AudioServer_SDL *get_singleton();

	// Bytes of sample memory it was created with.
	int get_sample_memory() const;

	explicit AudioServer_SDL(int p_sample_memory);
	~AudioServer_SDL();
};

#endif
