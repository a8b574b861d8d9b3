#include "audio/audio_sample_manager.h"

#include <cstring>

#include "os/memory.h"
#include "types/error_macros.h"

AudioSampleManager *AudioSampleManager::singleton = nullptr;

AudioSampleManager *AudioSampleManager::get_singleton() {
	return singleton;
}

AudioSampleManager::AudioSampleManager() {
	singleton = this;
}

AudioSampleManager::~AudioSampleManager() {
	// A store that is gone must not stay reachable.
	if (singleton == this) {
		singleton = nullptr;
	}
}

AudioSampleManagerMemory::AudioSampleManagerMemory(int64_t p_memory) :
		memory_total(p_memory < 0 ? 0 : p_memory), memory_used(0) {
	for (int i = 0; i < MAX_SAMPLES; i++) {
		Sample &sd = sample_data[i];
		sd.data = nullptr;
		sd.bytes = 0;
		sd.frames = 0;
		sd.c5_freq = 1;
		sd.format = AUDIO_SAMPLE_FORMAT_PCM8;
		sd.stereo = false;
		sd.active = false;
	}
}

AudioSampleManagerMemory::~AudioSampleManagerMemory() {
	for (int i = 0; i < MAX_SAMPLES; i++) {
		if (sample_data[i].active) {
			Memory::free_static(sample_data[i].data);
		}
	}
}

int AudioSampleManagerMemory::create(AudioSampleFormat p_format, bool p_stereo, int p_len) {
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

	int64_t bytes = (int64_t)p_len * (p_stereo ? 2 : 1) * (p_format == AUDIO_SAMPLE_FORMAT_PCM16 ? 2 : 1);
	// Out of sample memory: the caller gives up the sample, without a report.
	if (bytes > memory_total - memory_used) {
		return AUDIO_SAMPLE_INVALID_ID;
	}
	uint8_t *data = (uint8_t *)Memory::alloc_static((size_t)bytes, "AudioSampleManagerMemory::create()");
	if (!data) {
		return AUDIO_SAMPLE_INVALID_ID;
	}
	memset(data, 0, (size_t)bytes);

	Sample &sd = sample_data[smpid];
	sd.data = data;
	sd.bytes = bytes;
	sd.frames = p_len;
	sd.format = p_format;
	sd.stereo = p_stereo;
	sd.active = true;
	memory_used += bytes;
	return smpid;
}

void AudioSampleManagerMemory::store_data(int p_id, const void *p_data) {
	ERR_FAIL_INDEX(p_id, MAX_SAMPLES, "p_id", "MAX_SAMPLES");
	ERR_FAIL_COND(!sample_data[p_id].active, "!sample_data[p_id].active");
	ERR_FAIL_COND(!p_data, "!p_data");
	memcpy(sample_data[p_id].data, p_data, (size_t)sample_data[p_id].bytes);
}

void AudioSampleManagerMemory::retrieve_data(int p_id, void *p_data) const {
	ERR_FAIL_INDEX(p_id, MAX_SAMPLES, "p_id", "MAX_SAMPLES");
	ERR_FAIL_COND(!sample_data[p_id].active, "!sample_data[p_id].active");
	ERR_FAIL_COND(!p_data, "!p_data");
	memcpy(p_data, sample_data[p_id].data, (size_t)sample_data[p_id].bytes);
}

void AudioSampleManagerMemory::destroy(int p_id) {
	ERR_FAIL_INDEX(p_id, MAX_SAMPLES, "p_id", "MAX_SAMPLES");
	ERR_FAIL_COND(!sample_data[p_id].active, "!sample_data[p_id].active");
	Sample &sd = sample_data[p_id];
	Memory::free_static(sd.data);
	memory_used -= sd.bytes;
	sd.data = nullptr;
	sd.bytes = 0;
	sd.frames = 0;
	sd.active = false;
}

bool AudioSampleManagerMemory::check(int p_id) const {
	return p_id >= 0 && p_id < MAX_SAMPLES && sample_data[p_id].active;
}

void AudioSampleManagerMemory::set_c5_freq(int p_id, int p_freq) {
	ERR_FAIL_INDEX(p_id, MAX_SAMPLES, "p_id", "MAX_SAMPLES");
	Sample &sd = sample_data[p_id];
	ERR_FAIL_COND(!sd.active, "!sd.active");
	ERR_FAIL_COND(p_freq <= 0, "p_freq<=0");
	ERR_FAIL_COND(p_freq >= 0xFFFFFF, "p_freq>=0xFFFFFF");
	sd.c5_freq = p_freq;
}

int AudioSampleManagerMemory::get_c5_freq(int p_id) const {
	ERR_FAIL_INDEX_V(p_id, MAX_SAMPLES, -1, "p_id", "MAX_SAMPLES");
	const Sample &sd = sample_data[p_id];
	ERR_FAIL_COND_V(!sd.active, -1, "!sd.active", "-1");
	return sd.c5_freq;
}

int AudioSampleManagerMemory::get_size(int p_id) const {
	ERR_FAIL_INDEX_V(p_id, MAX_SAMPLES, -1, "p_id", "MAX_SAMPLES");
	ERR_FAIL_COND_V(!sample_data[p_id].active, -1, "!sample_data[p_id].active", "-1");
	return sample_data[p_id].frames;
}

AudioSampleFormat AudioSampleManagerMemory::get_format(int p_id) const {
	ERR_FAIL_INDEX_V(p_id, MAX_SAMPLES, AUDIO_SAMPLE_FORMAT_PCM8, "p_id", "MAX_SAMPLES");
	const Sample &sd = sample_data[p_id];
	ERR_FAIL_COND_V(!sd.active, AUDIO_SAMPLE_FORMAT_PCM8, "!sd.active", "AUDIO_SAMPLE_FORMAT_PCM8");
	return sd.format;
}

bool AudioSampleManagerMemory::is_stereo(int p_id) const {
	ERR_FAIL_INDEX_V(p_id, MAX_SAMPLES, false, "p_id", "MAX_SAMPLES");
	const Sample &sd = sample_data[p_id];
	ERR_FAIL_COND_V(!sd.active, false, "!sd.active", "false");
	return sd.stereo;
}
