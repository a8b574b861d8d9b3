#ifndef AUDIO_AUDIO_SAMPLE_H
#define AUDIO_AUDIO_SAMPLE_H

#include "audio/audio_sample_manager.h"
#include "audio/audio_server.h"
#include "types/iapi/iapi.h"

// A sound effect resource: it owns one sample of the sample store, remembers
// the file it came from, and starts, changes and stops effects of it through
// the audio server. It does not own its effects: they end by themselves, or
// through stop() and play(). Main thread only.
class AudioSample : public IAPI {
	int sfxid; // the last effect started, or AUDIO_FX_INVALID_ID
	AudioSampleID id; // the stored sample, or AUDIO_SAMPLE_INVALID_ID
	String file;

	void release_sample();

public:
	String get_type() const override;
	bool is_type(String p_type) const override;

	// Nothing: a stored sample is rebuilt through its creation parameter.
	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;
	PropertyHint get_property_hint(String p_path) const override;
	Variant call(String p_method, const List<Variant> &p_params = List<Variant>()) override;
	void get_method_list(List<MethodInfo> *p_list) const override;

	// Replaces the sample with the file's; OK, or ERR_FILE_CANT_OPEN with
	// nothing loaded. Effects already started go on.
	Error load(const String &p_file);
	// Stops the tracked effect and starts a new one; null: the defaults.
	void play(const AudioServer::FxParams *p_params = nullptr);
	// Starts a further effect; the new one becomes the tracked one.
	void play_multi(const AudioServer::FxParams *p_params = nullptr);
	void change(const AudioServer::FxParams *p_params);
	void stop();
	bool is_playing() const;
	bool is_loaded() const;
	AudioSampleID get_sample_ID();

	// Registered as "AudioSample": a "file" creation parameter is loaded.
	static IAPIRef _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_creation_params);

	AudioSample();
	~AudioSample() override;
};

#endif
