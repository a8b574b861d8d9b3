#ifndef TESTS_AUDIO_AUDIO_TEST_SUPPORT_H
#define TESTS_AUDIO_AUDIO_TEST_SUPPORT_H

#include <cstdint>
#include <vector>

#include "audio/audio_sample_manager_sw.h"

namespace audio_test {

// A 16-bit sample of the given values (interleaved when stereo).
inline int make_sample16(AudioSampleManagerSoftware *p_store, const std::vector<int16_t> &p_values, bool p_stereo = false) {
	int frames = (int)p_values.size() / (p_stereo ? 2 : 1);
	int id = p_store->create(AUDIO_SAMPLE_FORMAT_PCM16, p_stereo, frames);
	if (id >= 0) {
		p_store->store_data(id, p_values.data());
	}
	return id;
}

inline int make_sample8(AudioSampleManagerSoftware *p_store, const std::vector<int8_t> &p_values, bool p_stereo = false) {
	int frames = (int)p_values.size() / (p_stereo ? 2 : 1);
	int id = p_store->create(AUDIO_SAMPLE_FORMAT_PCM8, p_stereo, frames);
	if (id >= 0) {
		p_store->store_data(id, p_values.data());
	}
	return id;
}

// A constant 16-bit mono sample.
inline int make_dc(AudioSampleManagerSoftware *p_store, int16_t p_value, int p_frames) {
	return make_sample16(p_store, std::vector<int16_t>((size_t)p_frames, p_value));
}

} // namespace audio_test

#endif
