/*
 * Registers each sample store on a singleton stack for its lifetime and looks up the current one.
 */
#include "audio/audio_sample_manager.h"

AudioSampleManager *AudioSampleManager::get_singleton() {
	return SingletonStack<AudioSampleManager>::get();
}

AudioSampleManager::AudioSampleManager() :
		singleton_entry(this) {
}

AudioSampleManager::~AudioSampleManager() {
	singleton_entry.leave();
}
