#ifndef TESTS_AUDIO_AUDIO_TEST_SUPPORT_H
#define TESTS_AUDIO_AUDIO_TEST_SUPPORT_H

#include <cstdint>
#include <cstdlib>
#include <string>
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

// Runs a shell command; true when it exits with status 0.
inline bool run(const std::string &p_command) {
	return std::system(p_command.c_str()) == 0;
}

// A WAV file of a sine tone made by sox.
inline bool sox_tone(const std::string &p_path, int p_rate, int p_channels, double p_seconds, int p_hz, double p_volume = 0.5,
		int p_bits = 16) {
	return run("sox -q -n -r " + std::to_string(p_rate) + " -b " + std::to_string(p_bits) + " -c " + std::to_string(p_channels) + " -e signed-integer '" +
			p_path + "' synth " + std::to_string(p_seconds) + " sine " + std::to_string(p_hz) + " vol " + std::to_string(p_volume));
}

} // namespace audio_test

#endif
