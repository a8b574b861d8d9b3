#ifndef BENCH_AUDIO_BENCH_SAMPLES_H
#define BENCH_AUDIO_BENCH_SAMPLES_H

#include <cmath>
#include <cstdint>
#include <vector>

// The 64 samples both mixers play in the mixer benchmarks: tones of
// different pitch and length, 16-bit, mono or interleaved stereo.
namespace audio_bench {

const int VOICES = 64;
const int RATE = 44100;

inline std::vector<int16_t> sample_data(int p_index, bool p_stereo) {
	int frames = 20000 + 137 * p_index;
	double hz = 110.0 + 17.0 * p_index;
	std::vector<int16_t> v;
	v.reserve((size_t)frames * (p_stereo ? 2 : 1));
	for (int i = 0; i < frames; i++) {
		double s = std::sin(2.0 * M_PI * hz * i / RATE);
		v.push_back((int16_t)(3000.0 * s));
		if (p_stereo) {
			v.push_back((int16_t)(-3000.0 * s));
		}
	}
	return v;
}

// A WAV file of the sample, for a peer that loads sounds from files.
inline std::vector<uint8_t> wav_bytes(const std::vector<int16_t> &p_data, bool p_stereo) {
	std::vector<uint8_t> out;
	auto put32 = [&out](uint32_t v) {
		for (int i = 0; i < 4; i++) {
			out.push_back((uint8_t)(v >> (8 * i)));
		}
	};
	auto put16 = [&out](uint16_t v) {
		out.push_back((uint8_t)v);
		out.push_back((uint8_t)(v >> 8));
	};
	uint32_t channels = p_stereo ? 2 : 1;
	uint32_t data_bytes = (uint32_t)p_data.size() * 2;
	out.insert(out.end(), { 'R', 'I', 'F', 'F' });
	put32(36 + data_bytes);
	out.insert(out.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
	put32(16);
	put16(1);
	put16((uint16_t)channels);
	put32(RATE);
	put32(RATE * channels * 2);
	put16((uint16_t)(channels * 2));
	put16(16);
	out.insert(out.end(), { 'd', 'a', 't', 'a' });
	put32(data_bytes);
	for (int16_t s : p_data) {
		put16((uint16_t)s);
	}
	return out;
}

} // namespace audio_bench

#endif
