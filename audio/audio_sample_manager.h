#ifndef AUDIO_AUDIO_SAMPLE_MANAGER_H
#define AUDIO_AUDIO_SAMPLE_MANAGER_H

#include "types/singleton_stack.h"

enum AudioSampleFormat : int {
	AUDIO_SAMPLE_FORMAT_PCM8 = 0, // signed 8-bit samples
	AUDIO_SAMPLE_FORMAT_PCM16 = 1, // signed 16-bit samples, machine order
};

enum AudioSampleLoopType : int {
	AUDIO_SAMPLE_LOOP_NONE = 0,
	AUDIO_SAMPLE_LOOP_FORWARD = 1, // from the loop end on, again at the loop begin
	AUDIO_SAMPLE_LOOP_PING_PONG = 2, // reverses at each loop point
};

enum {
	AUDIO_SAMPLE_INVALID_ID = -1,
	MAX_SAMPLES = 256,
};

typedef int AudioSampleID;

// The store of sample data. A sample id names one of MAX_SAMPLES slots; it
// carries no check, so the id of a destroyed sample names the next sample
// created in its slot. Sample data is the frames in order, channels
// interleaved left then right, frames x channels x bytes-per-sample bytes.
class AudioSampleManager {
	SingletonStack<AudioSampleManager>::Entry singleton_entry;

public:
	// The newest live store; null when there is none.
	static AudioSampleManager *get_singleton();

	// A new silent sample of p_len frames; its id, or AUDIO_SAMPLE_INVALID_ID.
	virtual int create(AudioSampleFormat p_format, bool p_stereo, int p_len) = 0;
	// Copies the whole sample in from p_data.
	virtual void store_data(int p_id, const void *p_data) = 0;
	// Copies the whole sample out to p_data.
	virtual void retrieve_data(int p_id, void *p_data) = 0;
	virtual void destroy(int p_id) = 0;
	// Whether the id names a live sample; no report.
	virtual bool check(int p_id) const = 0;
	// The rate, in hertz, at which the sample plays for the note C5.
	virtual void set_c5_freq(int p_id, int p_freq) = 0;
	virtual void set_loop_begin(int p_id, int p_frame) = 0;
	virtual void set_loop_end(int p_id, int p_frame) = 0;
	virtual void set_loop_type(int p_id, AudioSampleLoopType p_type) = 0;
	virtual int get_loop_begin(int p_id) const = 0;
	virtual int get_loop_end(int p_id) const = 0;
	virtual AudioSampleLoopType get_loop_type(int p_id) const = 0;
	virtual int get_c5_freq(int p_id) const = 0;
	// Length in frames.
	virtual int get_size(int p_id) const = 0;
	virtual AudioSampleFormat get_format(int p_id) const = 0;
	virtual bool is_stereo(int p_id) const = 0;

	// The new store becomes the singleton; when it goes, the one made before
	// it (or none) is the singleton again.
	AudioSampleManager();
	virtual ~AudioSampleManager();
};

#endif
