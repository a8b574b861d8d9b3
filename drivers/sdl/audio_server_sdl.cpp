#include "drivers/sdl/audio_server_sdl.h"

#include "main/driver_stub_calls.h"

AudioServer_SDL *AudioServer_SDL::singleton = nullptr;

AudioServer_SDL *AudioServer_SDL::get_singleton() {
	return singleton;
}

int AudioServer_SDL::get_sample_memory() const {
	return sample_memory;
}

AudioServer_SDL::AudioServer_SDL(int p_sample_memory) :
		sample_memory(p_sample_memory) {
	singleton = this;
	DriverStubCalls::record("AudioServer_SDL::AudioServer_SDL");
}

AudioServer_SDL::~AudioServer_SDL() {
	if (singleton == this) {
		singleton = nullptr;
	}
}
