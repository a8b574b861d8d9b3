/*
 * Ties one stored sample to the effects played from it and exposes both by name as properties and
 * methods. load() fills id through AudioLoader; play() and play_multi() hand that id to the audio
 * server and keep the returned effect id in sfxid, which change(), stop() and is_playing() then
 * use. Sample details are not cached: get() asks the sample store each time. The store and the
 * server are looked up on each use, and their absence is handled.
 */
#include "audio/audio_sample.h"

#include "fileio/audio_loader.h"
#include "os/memory.h"
#include "types/error_macros.h"

namespace {

// Shared by the "file" property and the parameter of the "load" method.
const char *FILE_HINT = ".wav;.ogg";
const char *FRAME_RANGE = "0,10000000";

} // namespace

AudioSample::AudioSample() :
		sfxid(AUDIO_FX_INVALID_ID), id(AUDIO_SAMPLE_INVALID_ID) {
}

AudioSample::~AudioSample() {
	release_sample();
}

// Leaves id as it was, so a caller that lives on must assign it anew, as load() does. The store
// may already be gone when a late sample is destroyed, hence the null test.
void AudioSample::release_sample() {
	AudioSampleManager *store = AudioSampleManager::get_singleton();
	if (id != AUDIO_SAMPLE_INVALID_ID && store && store->check(id)) {
		store->destroy(id);
	}
}

String AudioSample::get_type() const {
	return "AudioSample";
}

bool AudioSample::is_type(String p_type) const {
	return p_type == "AudioSample" || p_type == "IAPI" || IObj::is_type(p_type);
}

// The old sample is released before the new file is read, so a failed load does not bring it back;
// file stays empty and id invalid.
Error AudioSample::load(const String &p_file) {
	release_sample();
	file = String();
	id = AudioLoader::load_sample(p_file);
	if (id == AUDIO_SAMPLE_INVALID_ID) {
		return ERR_FILE_CANT_OPEN;
	}
	file = p_file;
	property_changed_signal.call(String());
	return OK;
}

void AudioSample::play(const AudioServer::FxParams *p_params) {
	ERR_FAIL_COND(id == AUDIO_SAMPLE_INVALID_ID, "id==AUDIO_SAMPLE_INVALID_ID");
	AudioServer *server = AudioServer::get_singleton();
	ERR_FAIL_COND(!server, "!AudioServer::get_singleton()");
	// Stopping first keeps one effect at a time on this path; play_multi() leaves this step out.
	if (sfxid != AUDIO_FX_INVALID_ID) {
		server->stop_fx(sfxid);
		sfxid = AUDIO_FX_INVALID_ID;
	}
	sfxid = server->play_fx(id, p_params);
}

// Effects started earlier play on but can no longer be changed or stopped from here, since sfxid
// holds only the newest.
void AudioSample::play_multi(const AudioServer::FxParams *p_params) {
	ERR_FAIL_COND(id == AUDIO_SAMPLE_INVALID_ID, "id==AUDIO_SAMPLE_INVALID_ID");
	AudioServer *server = AudioServer::get_singleton();
	ERR_FAIL_COND(!server, "!AudioServer::get_singleton()");
	sfxid = server->play_fx(id, p_params);
}

// Needs parameters, unlike play(), where null is accepted.
void AudioSample::change(const AudioServer::FxParams *p_params) {
	ERR_FAIL_COND(sfxid == AUDIO_FX_INVALID_ID, "sfxid==AUDIO_FX_INVALID_ID");
	ERR_FAIL_COND(!p_params, "!p_params");
	AudioServer *server = AudioServer::get_singleton();
	ERR_FAIL_COND(!server, "!AudioServer::get_singleton()");
	server->change_fx(sfxid, p_params);
}

// Does nothing when no effect is tracked, so repeated calls are harmless.
void AudioSample::stop() {
	if (sfxid == AUDIO_FX_INVALID_ID) {
		return;
	}
	AudioServer *server = AudioServer::get_singleton();
	if (server) {
		server->stop_fx(sfxid);
	}
	sfxid = AUDIO_FX_INVALID_ID;
}

// sfxid is not cleared when an effect ends by itself, so the server has to be asked.
bool AudioSample::is_playing() const {
	AudioServer *server = AudioServer::get_singleton();
	return sfxid != AUDIO_FX_INVALID_ID && server && server->is_fx_active(sfxid);
}

bool AudioSample::is_loaded() const {
	AudioSampleManager *store = AudioSampleManager::get_singleton();
	return store && store->check(id);
}

AudioSampleID AudioSample::get_sample_ID() {
	return id;
}

void AudioSample::set(String, const Variant &) {
}

// Without a live sample every path, "file" included, gives an empty Variant, as does an unknown
// path.
Variant AudioSample::get(String p_path) const {
	AudioSampleManager *store = AudioSampleManager::get_singleton();
	if (!store || !store->check(id)) {
		return Variant();
	}
	if (p_path == "file") {
		return file;
	}
	if (p_path == "length") {
		return store->get_size(id);
	}
	if (p_path == "rate (hz)") {
		return store->get_c5_freq(id);
	}
	if (p_path == "format") {
		switch (store->get_format(id)) {
			case AUDIO_SAMPLE_FORMAT_PCM8:
				return "PCM8";
			case AUDIO_SAMPLE_FORMAT_PCM16:
				return "PCM16";
		}
		return Variant();
	}
	if (p_path == "stereo") {
		return store->is_stereo(id);
	}
	if (p_path == "loop_type") {
		return (int)store->get_loop_type(id);
	}
	if (p_path == "loop_begin") {
		return store->get_loop_begin(id);
	}
	if (p_path == "loop_end") {
		return store->get_loop_end(id);
	}
	return Variant();
}

void AudioSample::get_property_list(List<PropertyInfo> *p_list) const {
	// Listed only after a successful load, so an unloaded sample has no creation parameter. The
	// other properties are listed regardless.
	if (!file.empty()) {
		p_list->push_back(PropertyInfo(Variant::STRING, "file", USAGE_CREATION_PARAM));
	}
	p_list->push_back(PropertyInfo(Variant::INT, "length"));
	p_list->push_back(PropertyInfo(Variant::INT, "rate (hz)"));
	p_list->push_back(PropertyInfo(Variant::STRING, "format"));
	p_list->push_back(PropertyInfo(Variant::BOOL, "stereo"));
	p_list->push_back(PropertyInfo(Variant::INT, "loop_type"));
	p_list->push_back(PropertyInfo(Variant::INT, "loop_begin"));
	p_list->push_back(PropertyInfo(Variant::INT, "loop_end"));
}

IAPI::PropertyHint AudioSample::get_property_hint(String p_path) const {
	if (p_path == "file") {
		return PropertyHint(PropertyHint::HINT_FILE, FILE_HINT);
	}
	if (p_path == "length" || p_path == "loop_begin" || p_path == "loop_end") {
		return PropertyHint(PropertyHint::HINT_RANGE, FRAME_RANGE);
	}
	if (p_path == "loop_type") {
		return PropertyHint(PropertyHint::HINT_ENUM, "Disabled,Forward,Ping-Poing");
	}
	if (p_path == "rate (hz)") {
		return PropertyHint(PropertyHint::HINT_RANGE, "1,192000");
	}
	return PropertyHint();
}

// Script-style entry: effects start with null parameters and the result of load() is dropped, so a
// caller must ask is_loaded(). Unknown names are ignored, and the return value is always empty.
Variant AudioSample::call(String p_method, const List<Variant> &p_params) {
	if (p_method == "load") {
		ERR_FAIL_COND_V(p_params.size() != 1, Variant(), "p_params.size()!=1", "Variant()");
		load(p_params.front()->get().get_string());
	} else if (p_method == "play") {
		play(nullptr);
	} else if (p_method == "play_multi") {
		play_multi(nullptr);
	} else if (p_method == "stop") {
		stop();
	}
	return Variant();
}

// Names here have to match those tested in call().
void AudioSample::get_method_list(List<MethodInfo> *p_list) const {
	MethodInfo load_method("load");
	load_method.parameters.push_back(MethodInfo::ParamInfo(Variant::STRING, "file", PropertyHint(PropertyHint::HINT_FILE, FILE_HINT)));
	p_list->push_back(load_method);
	p_list->push_back(MethodInfo("play"));
	p_list->push_back(MethodInfo("play_multi"));
	p_list->push_back(MethodInfo("stop"));
}

// A file that fails to load still yields an object, just one with no sample in it.
IAPIRef AudioSample::_iapi_default_instance_func(const String &, const Table<String, Variant> &p_creation_params) {
	AudioSample *sample = memnew(AudioSample);
	if (p_creation_params.has("file")) {
		sample->load(p_creation_params.get("file").get_string());
	}
	return IAPIRef(sample);
}
