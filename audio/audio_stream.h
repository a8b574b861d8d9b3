#ifndef AUDIO_AUDIO_STREAM_H
#define AUDIO_AUDIO_STREAM_H

#include <cstdint>

#include "types/iapi/iapi.h"

// The reflective base of the music streams: the status and type vocabulary,
// the loop flag and the operations every stream answers. Each stream class
// keeps its own status and decides what each change does.
class AudioStream : public IAPI {
public:
	enum Status {
		PLAY = 0, // feeds the mix
		PAUSE = 1, // holds its place, feeds nothing
		STOP = 2, // at rest; the next PLAY starts from the beginning
	};

	enum Type {
		MUSIC = 0, // scaled by the server's music volume
		SFX = 1, // scaled by the effect volume
	};

private:
	Type audio_type;
	bool loop;

public:
	String get_type() const override;
	bool is_type(String p_type) const override;
	// "play", "pause" and "stop" set the status; "needs_presave" answers
	// true (a stream is stored as an object of its own before a scene that
	// uses it). Anything else gives nil.
	Variant call(String p_method, const List<Variant> &p_params = List<Variant>()) override;
	void get_method_list(List<MethodInfo> *p_list) const override;

	virtual Status get_status() const = 0;
	virtual void set_status(Status p_status) = 0;
	virtual String get_name() const = 0;
	virtual void set_volume(float p_volume) = 0;
	virtual float get_volume() const = 0;
	virtual int32_t get_length() const = 0;
	virtual int32_t get_pos() const = 0;
	virtual uint32_t seek(uint32_t p_position) = 0;
	virtual int32_t get_repeats() const = 0;
	virtual int32_t get_BPM() const = 0;
	virtual uint64_t get_BPM_sync() const = 0;

	void play();
	void pause();
	void stop();
	void set_loop(bool p_loop);
	bool has_loop() const;
	void set_audio_type(Type p_type);
	Type get_audio_type() const;

	AudioStream();
	~AudioStream() override;
};

#endif
