#ifndef AUDIO_AUDIO_SAMPLE_MANAGER_SW_H
#define AUDIO_AUDIO_SAMPLE_MANAGER_SW_H

#include "audio/audio_sample_manager.h"
#include "types/pool_allocator.h"
#include "types/singleton_stack.h"

// The sample store of the software mixer: up to 256 samples, each a slot
// plus one block of a compacting pool of fixed size. A block holds 4 zero
// guard bytes, the data, and 4 zero guard bytes, so that the mixer's
// interpolation reads silence one frame past either end.
//
// Every writer changes slots and blocks under the audio lock (taken again
// when the caller already holds it), since the audio thread reads them while
// it mixes: create too, because its allocation may compact the pool and so
// move the blocks of other samples. With no audio server there is no audio
// thread, and nothing is locked.
class AudioSampleManagerSoftware : public AudioSampleManager {
	SingletonStack<AudioSampleManagerSoftware>::Entry singleton_entry;

	struct Sample {
		int pool_id;
		bool active;
		bool stereo;
		AudioSampleFormat format;
		AudioSampleLoopType loop_type;
		int loop_begin;
		int loop_end; // the frame after the loop's last frame
		int c5_freq;
	};

	PoolAllocator pool;
	Sample sample_data[MAX_SAMPLES];

	int frame_bytes(const Sample &p_sample) const;

public:
	static AudioSampleManagerSoftware *get_singleton();

	int create(AudioSampleFormat p_format, bool p_stereo, int p_len) override;
	void store_data(int p_id, const void *p_data) override;
	void retrieve_data(int p_id, void *p_data) override;
	void destroy(int p_id) override;
	bool check(int p_id) const override;
	void set_c5_freq(int p_id, int p_freq) override;
	void set_loop_begin(int p_id, int p_frame) override;
	void set_loop_end(int p_id, int p_frame) override;
	void set_loop_type(int p_id, AudioSampleLoopType p_type) override;
	int get_loop_begin(int p_id) const override;
	int get_loop_end(int p_id) const override;
	AudioSampleLoopType get_loop_type(int p_id) const override;
	int get_c5_freq(int p_id) const override;
	int get_size(int p_id) const override;
	AudioSampleFormat get_format(int p_id) const override;
	bool is_stereo(int p_id) const override;

	// The first data byte, for the mixer; good until the next create.
	const void *get_data_ptr(int p_id) const;
	// Bytes of sample memory not taken by blocks.
	int get_free_mem() const;

	// p_memory: the bytes of sample memory, guard bytes included.
	explicit AudioSampleManagerSoftware(int p_memory);
	~AudioSampleManagerSoftware() override;
};

#endif
