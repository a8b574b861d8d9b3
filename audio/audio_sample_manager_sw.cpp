/*
 * Keeps samples in a fixed table of slots whose data lies in blocks of one memory pool. create()
 * finds a free slot and a zeroed block, store_data() and retrieve_data() copy frames in and out,
 * and the mixer reads them through get_data_ptr(). Each block has guard bytes before and after the
 * frames, so sizes and pointers are corrected for them throughout. Changes to slots and blocks
 * after construction are made under the audio lock, except in the destructor.
 */
#include "audio/audio_sample_manager_sw.h"

#include <cstring>

#include "audio/audio_server.h"
#include "types/error_macros.h"

namespace {

// One frame of the widest format, 16-bit stereo. The zeros behind the data let interpolation at
// the last frame read one frame further.
const int GUARD_BYTES = 4;

} // namespace

AudioSampleManagerSoftware *AudioSampleManagerSoftware::get_singleton() {
	return SingletonStack<AudioSampleManagerSoftware>::get();
}

// 4-byte alignment keeps 16-bit data (which starts after a 4-byte guard)
// aligned wherever compaction moves it.
AudioSampleManagerSoftware::AudioSampleManagerSoftware(int p_memory) :
		singleton_entry(this), pool(4, p_memory, false, MAX_SAMPLES) {
	for (int i = 0; i < MAX_SAMPLES; i++) {
		Sample &sd = sample_data[i];
		sd.pool_id = -1;
		sd.active = false;
		sd.stereo = false;
		sd.format = AUDIO_SAMPLE_FORMAT_PCM8;
		sd.loop_type = AUDIO_SAMPLE_LOOP_NONE;
		sd.loop_begin = 0;
		sd.loop_end = 0;
		sd.c5_freq = 1;
	}
}

AudioSampleManagerSoftware::~AudioSampleManagerSoftware() {
	// Leaves the singleton stack first, so this store is no longer found while its blocks are
	// being freed.
	singleton_entry.leave();
	for (int i = 0; i < MAX_SAMPLES; i++) {
		if (sample_data[i].active) {
			pool.free(sample_data[i].pool_id);
			sample_data[i].active = false;
		}
	}
}

// 1 for 8-bit mono, 2 for 8-bit stereo or 16-bit mono, 4 for 16-bit stereo.
int AudioSampleManagerSoftware::frame_bytes(const Sample &p_sample) const {
	return (p_sample.stereo ? 2 : 1) * (p_sample.format == AUDIO_SAMPLE_FORMAT_PCM16 ? 2 : 1);
}

// Takes the lowest free slot. Refuses a length of 0 or less, an unknown format, a full table and a
// size beyond 32 bits.
int AudioSampleManagerSoftware::create(AudioSampleFormat p_format, bool p_stereo, int p_len) {
	ERR_FAIL_COND_V(p_len <= 0, AUDIO_SAMPLE_INVALID_ID, "p_len<=0", "AUDIO_SAMPLE_INVALID_ID");
	ERR_FAIL_COND_V(p_format != AUDIO_SAMPLE_FORMAT_PCM8 && p_format != AUDIO_SAMPLE_FORMAT_PCM16, AUDIO_SAMPLE_INVALID_ID,
			"p_format!=AUDIO_SAMPLE_FORMAT_PCM8 && p_format!=AUDIO_SAMPLE_FORMAT_PCM16", "AUDIO_SAMPLE_INVALID_ID");

	int smpid = -1;
	for (int i = 0; i < MAX_SAMPLES; i++) {
		if (!sample_data[i].active) {
			smpid = i;
			break;
		}
	}
	ERR_FAIL_COND_V(smpid == -1, AUDIO_SAMPLE_INVALID_ID, "smpid==-1", "AUDIO_SAMPLE_INVALID_ID");

	// Worked out in 64 bits so a huge length is caught by the next test and does not wrap. 1000
	// frames of 16-bit stereo take 1000 x 4 + 8 = 4008 bytes.
	int64_t bytes = (int64_t)p_len * (p_stereo ? 2 : 1) * (p_format == AUDIO_SAMPLE_FORMAT_PCM16 ? 2 : 1) + 2 * GUARD_BYTES;
	ERR_FAIL_COND_V(bytes > INT32_MAX, AUDIO_SAMPLE_INVALID_ID, "bytes>INT32_MAX", "AUDIO_SAMPLE_INVALID_ID");

	AudioLockScope lock;
	// The pool reports why it has no room.
	int pool_id = pool.alloc((int)bytes);
	if (pool_id == POOL_ALLOCATOR_INVALID_ID) {
		return AUDIO_SAMPLE_INVALID_ID;
	}
	Sample &sd = sample_data[smpid];
	sd.stereo = p_stereo;
	sd.pool_id = pool_id;
	sd.loop_begin = 0;
	sd.loop_type = AUDIO_SAMPLE_LOOP_NONE;
	sd.format = p_format;
	// Clears the guards along with the frames, so a sample is silent until store_data() is called.
	memset(pool.get(pool_id), 0, (size_t)bytes);
	sd.active = true;
	return smpid;
}

// p_data must hold the full sample, frames x bytes per frame; its length cannot be checked here.
void AudioSampleManagerSoftware::store_data(int p_id, const void *p_data) {
	ERR_FAIL_INDEX(p_id, MAX_SAMPLES, "p_id", "MAX_SAMPLES");
	ERR_FAIL_COND(!sample_data[p_id].active, "!sample_data[p_id].active");
	ERR_FAIL_COND(!p_data, "!p_data");
	AudioLockScope lock;
	Sample &sd = sample_data[p_id];
	// The byte count comes from the block itself: 4008 bytes less two guards copies 4000.
	int bytes = pool.get_size(sd.pool_id);
	unsigned char *block = (unsigned char *)pool.get(sd.pool_id);
	memset(block, 0, GUARD_BYTES);
	memcpy(block + GUARD_BYTES, p_data, (size_t)(bytes - 2 * GUARD_BYTES));
	memset(block + bytes - GUARD_BYTES, 0, GUARD_BYTES);
}

// The guards are left out, so p_data needs room for the frames alone.
void AudioSampleManagerSoftware::retrieve_data(int p_id, void *p_data) {
	ERR_FAIL_INDEX(p_id, MAX_SAMPLES, "p_id", "MAX_SAMPLES");
	ERR_FAIL_COND(!sample_data[p_id].active, "!sample_data[p_id].active");
	ERR_FAIL_COND(!p_data, "!p_data");
	AudioLockScope lock;
	const Sample &sd = sample_data[p_id];
	int bytes = pool.get_size(sd.pool_id);
	const unsigned char *block = (const unsigned char *)pool.get(sd.pool_id);
	memcpy(p_data, block + GUARD_BYTES, (size_t)(bytes - 2 * GUARD_BYTES));
}

// The slot can be reused at once. A voice still playing the sample is ended by the mixer when its
// check() fails.
void AudioSampleManagerSoftware::destroy(int p_id) {
	ERR_FAIL_INDEX(p_id, MAX_SAMPLES, "p_id", "MAX_SAMPLES");
	ERR_FAIL_COND(!sample_data[p_id].active, "!sample_data[p_id].active");
	AudioLockScope lock;
	Sample &sd = sample_data[p_id];
	pool.free(sd.pool_id);
	sd.pool_id = -1;
	sd.active = false;
}

// Tests the range before touching the table, so any int may be passed, the invalid id included.
bool AudioSampleManagerSoftware::check(int p_id) const {
	return p_id >= 0 && p_id < MAX_SAMPLES && sample_data[p_id].active;
}

void AudioSampleManagerSoftware::set_c5_freq(int p_id, int p_freq) {
	ERR_FAIL_INDEX(p_id, MAX_SAMPLES, "p_id", "MAX_SAMPLES");
	Sample &sd = sample_data[p_id];
	ERR_FAIL_COND(!sd.active, "!sd.active");
	ERR_FAIL_COND(p_freq <= 0, "p_freq<=0");
	// Accepted rates run from 1 to 16777214.
	ERR_FAIL_COND(p_freq >= 0xFFFFFF, "p_freq>=0xFFFFFF");
	AudioLockScope lock;
	sd.c5_freq = p_freq;
}

void AudioSampleManagerSoftware::set_loop_type(int p_id, AudioSampleLoopType p_type) {
	ERR_FAIL_INDEX(p_id, MAX_SAMPLES, "p_id", "MAX_SAMPLES");
	Sample &sd = sample_data[p_id];
	ERR_FAIL_COND(!sd.active, "!sd.active");
	AudioLockScope lock;
	sd.loop_type = p_type;
}

// Clamps the begin to 0..size - 1 and keeps it below the end. With the end at 50, a begin of 80
// moves the end to 81.
void AudioSampleManagerSoftware::set_loop_begin(int p_id, int p_frame) {
	ERR_FAIL_INDEX(p_id, MAX_SAMPLES, "p_id", "MAX_SAMPLES");
	Sample &sd = sample_data[p_id];
	ERR_FAIL_COND(!sd.active, "!sd.active");
	int size = get_size(p_id);
	if (p_frame >= size) {
		p_frame = size - 1;
	}
	if (p_frame < 0) {
		p_frame = 0;
	}
	AudioLockScope lock;
	sd.loop_begin = p_frame;
	if (sd.loop_begin >= sd.loop_end) {
		// The nested call takes the audio lock again. It does not call back, because begin + 1 is
		// within the size and already above the begin.
		set_loop_end(p_id, sd.loop_begin + 1);
	}
}

// Clamps the end to 1..size; the minimum of 1 leaves room for a begin of 0. With the begin at 40,
// an end of 20 moves the begin to 19.
void AudioSampleManagerSoftware::set_loop_end(int p_id, int p_frame) {
	ERR_FAIL_INDEX(p_id, MAX_SAMPLES, "p_id", "MAX_SAMPLES");
	Sample &sd = sample_data[p_id];
	ERR_FAIL_COND(!sd.active, "!sd.active");
	int size = get_size(p_id);
	if (p_frame < 1) {
		p_frame = 1;
	}
	if (p_frame > size) {
		p_frame = size;
	}
	AudioLockScope lock;
	sd.loop_end = p_frame;
	if (sd.loop_end <= sd.loop_begin) {
		set_loop_begin(p_id, sd.loop_end - 1);
	}
}

// -1 marks a bad or dead id, which no stored begin can equal.
int AudioSampleManagerSoftware::get_loop_begin(int p_id) const {
	ERR_FAIL_INDEX_V(p_id, MAX_SAMPLES, -1, "p_id", "MAX_SAMPLES");
	const Sample &sd = sample_data[p_id];
	ERR_FAIL_COND_V(!sd.active, -1, "!sd.active", "-1");
	return sd.loop_begin;
}

int AudioSampleManagerSoftware::get_loop_end(int p_id) const {
	ERR_FAIL_INDEX_V(p_id, MAX_SAMPLES, -1, "p_id", "MAX_SAMPLES");
	const Sample &sd = sample_data[p_id];
	ERR_FAIL_COND_V(!sd.active, -1, "!sd.active", "-1");
	return sd.loop_end;
}

// A bad id gives the same answer as a sample without a loop; use check() to tell them apart.
AudioSampleLoopType AudioSampleManagerSoftware::get_loop_type(int p_id) const {
	ERR_FAIL_INDEX_V(p_id, MAX_SAMPLES, AUDIO_SAMPLE_LOOP_NONE, "p_id", "MAX_SAMPLES");
	const Sample &sd = sample_data[p_id];
	ERR_FAIL_COND_V(!sd.active, AUDIO_SAMPLE_LOOP_NONE, "!sd.active", "AUDIO_SAMPLE_LOOP_NONE");
	return sd.loop_type;
}

int AudioSampleManagerSoftware::get_c5_freq(int p_id) const {
	ERR_FAIL_INDEX_V(p_id, MAX_SAMPLES, -1, "p_id", "MAX_SAMPLES");
	const Sample &sd = sample_data[p_id];
	ERR_FAIL_COND_V(!sd.active, -1, "!sd.active", "-1");
	return sd.c5_freq;
}

// Derived from the block size and not stored: (4008 - 8) / 4 = 1000 frames for 16-bit stereo. The
// setters of the loop points rely on it for their limits.
int AudioSampleManagerSoftware::get_size(int p_id) const {
	ERR_FAIL_INDEX_V(p_id, MAX_SAMPLES, -1, "p_id", "MAX_SAMPLES");
	ERR_FAIL_COND_V(!sample_data[p_id].active, -1, "!sample_data[p_id].active", "-1");
	const Sample &sd = sample_data[p_id];
	return (pool.get_size(sd.pool_id) - 2 * GUARD_BYTES) / frame_bytes(sd);
}

// The fallback for a bad id is also a real format, so only check() shows whether the id is live.
AudioSampleFormat AudioSampleManagerSoftware::get_format(int p_id) const {
	ERR_FAIL_INDEX_V(p_id, MAX_SAMPLES, AUDIO_SAMPLE_FORMAT_PCM8, "p_id", "MAX_SAMPLES");
	const Sample &sd = sample_data[p_id];
	ERR_FAIL_COND_V(!sd.active, AUDIO_SAMPLE_FORMAT_PCM8, "!sd.active", "AUDIO_SAMPLE_FORMAT_PCM8");
	return sd.format;
}

bool AudioSampleManagerSoftware::is_stereo(int p_id) const {
	ERR_FAIL_INDEX_V(p_id, MAX_SAMPLES, false, "p_id", "MAX_SAMPLES");
	const Sample &sd = sample_data[p_id];
	ERR_FAIL_COND_V(!sd.active, false, "!sd.active", "false");
	return sd.stereo;
}

// Points at the first frame, past the leading guard. Compaction can move the block, so fetch the
// pointer again for each use under the audio lock, as mix_voice() does for each chunk.
const void *AudioSampleManagerSoftware::get_data_ptr(int p_id) const {
	ERR_FAIL_INDEX_V(p_id, MAX_SAMPLES, nullptr, "p_id", "MAX_SAMPLES");
	ERR_FAIL_COND_V(!sample_data[p_id].active, nullptr, "!sample_data[p_id].active", "__null");
	const unsigned char *block = (const unsigned char *)pool.get(sample_data[p_id].pool_id);
	return block ? block + GUARD_BYTES : nullptr;
}

// Counts pool bytes, of which each new sample also needs 8 for its guards.
int AudioSampleManagerSoftware::get_free_mem() const {
	return pool.get_free_mem();
}
