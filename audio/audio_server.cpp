/*
 * Puts a server on the singleton stack for its lifetime, volumes starting at 1.
 */
#include "audio/audio_server.h"

AudioServer *AudioServer::get_singleton() {
	return SingletonStack<AudioServer>::get();
}

AudioServer::AudioServer() :
		singleton_entry(this), music_volume(1.0f), sfx_volume(1.0f) {
}

AudioServer::~AudioServer() {
	singleton_entry.leave();
}
