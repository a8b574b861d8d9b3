/*
 * Routes play, pause and stop, called directly or by name, into the stream class's own set_status,
 * and keeps the loop flag and audio type.
 */
#include "audio/audio_stream.h"

AudioStream::AudioStream() :
		audio_type(MUSIC), loop(true) {
}

AudioStream::~AudioStream() {
}

String AudioStream::get_type() const {
	return "AudioStream";
}

// IAPI is answered here because the call goes on straight to IObj.
bool AudioStream::is_type(String p_type) const {
	return p_type == "AudioStream" || p_type == "IAPI" || IObj::is_type(p_type);
}

Variant AudioStream::call(String p_method, const List<Variant> &) {
	if (p_method == "play") {
		set_status(PLAY);
	} else if (p_method == "pause") {
		set_status(PAUSE);
	} else if (p_method == "stop") {
		set_status(STOP);
	}
	if (p_method == "needs_presave") {
		return true;
	}
	return Variant();
}

void AudioStream::get_method_list(List<MethodInfo> *p_list) const {
	p_list->push_back(MethodInfo("play"));
	p_list->push_back(MethodInfo("pause"));
	p_list->push_back(MethodInfo("stop"));
}

void AudioStream::play() {
	set_status(PLAY);
}

void AudioStream::pause() {
	set_status(PAUSE);
}

void AudioStream::stop() {
	set_status(STOP);
}

// The Ogg Vorbis stream reads the flag at the end of a pass, so clearing it lets the current pass
// play out.
void AudioStream::set_loop(bool p_loop) {
	loop = p_loop;
}

bool AudioStream::has_loop() const {
	return loop;
}

void AudioStream::set_audio_type(Type p_type) {
	audio_type = p_type;
}

AudioStream::Type AudioStream::get_audio_type() const {
	return audio_type;
}
