#ifndef AUDIO_AUDIO_SAMPLE_MANAGER_H
#define AUDIO_AUDIO_SAMPLE_MANAGER_H

#include <cstdint>

enum AudioSampleFormat : int {
	AUDIO_SAMPLE_FORMAT_PCM8 = 0, // signed 8-bit samples
	AUDIO_SAMPLE_FORMAT_PCM16 = 1, // signed 16-bit samples, machine order
};

enum {
	AUDIO_SAMPLE_INVALID_ID = -1,
	MAX_SAMPLES = 256,
};

// The store of sample data. A sample id names one of MAX_SAMPLES slots.
// Sample data is the frames in order, channels interleaved left then right,
// frames x channels x bytes-per-sample bytes.
class AudioSampleManager {
	static AudioSampleManager *singleton;

public:
	// The store created at start-up; null before.
	static AudioSampleManager *get_singleton();

	// A new zero-filled sample of p_len frames; its id, or
	// AUDIO_SAMPLE_INVALID_ID.
	virtual int create(AudioSampleFormat p_format, bool p_stereo, int p_len) = 0;
	// Copies the whole sample in from p_data.
	virtual void store_data(int p_id, const void *p_data) = 0;
	// Copies the whole sample out to p_data.
	virtual void retrieve_data(int p_id, void *p_data) const = 0;
	virtual void destroy(int p_id) = 0;
	// Whether the id names a live sample; no report.
	virtual bool check(int p_id) const = 0;
	// The rate, in hertz, at which the sample plays for the note C5.
	virtual void set_c5_freq(int p_id, int p_freq) = 0;
	virtual int get_c5_freq(int p_id) const = 0;
	// Length in frames.
	virtual int get_size(int p_id) const = 0;
	virtual AudioSampleFormat get_format(int p_id) const = 0;
	virtual bool is_stereo(int p_id) const = 0;

	// The new store becomes the singleton.
	AudioSampleManager();
	virtual ~AudioSampleManager();
};

// The plain store: each sample's data in its own block of the static pool,
// within a fixed memory budget. Nothing here plays sound, so there is no
// audio thread to keep out.
class AudioSampleManagerMemory : public AudioSampleManager {
	struct Sample {
		uint8_t *data;
		int64_t bytes;
		int frames;
		int c5_freq;
		AudioSampleFormat format;
		bool stereo;
		bool active;
	};

	Sample sample_data[MAX_SAMPLES];
	int64_t memory_total;
	int64_t memory_used;

public:
	int create(AudioSampleFormat p_format, bool p_stereo, int p_len) override;
	void store_data(int p_id, const void *p_data) override;
	void retrieve_data(int p_id, void *p_data) const override;
	void destroy(int p_id) override;
	bool check(int p_id) const override;
	void set_c5_freq(int p_id, int p_freq) override;
	int get_c5_freq(int p_id) const override;
	int get_size(int p_id) const override;
	AudioSampleFormat get_format(int p_id) const override;
	bool is_stereo(int p_id) const override;

	// Bytes of sample data held at the moment.
	int64_t get_memory_used() const { return memory_used; }

	// p_memory: the most bytes of sample data held at once.
	explicit AudioSampleManagerMemory(int64_t p_memory);
	~AudioSampleManagerMemory() override;
};

#endif
