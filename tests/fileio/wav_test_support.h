#ifndef TESTS_FILEIO_WAV_TEST_SUPPORT_H
#define TESTS_FILEIO_WAV_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "fileio_test_support.h"

namespace fileio_test {

inline void put_le(Bytes &r_bytes, uint64_t p_value, int p_size) {
	for (int i = 0; i < p_size; i++) {
		r_bytes.push_back((unsigned char)(p_value >> (8 * i)));
	}
}

// One RIFF chunk: ID, size, content and, after an odd size, the pad byte
// (unless asked to leave it out).
inline Bytes wav_chunk(const char *p_id, const Bytes &p_content, bool p_pad = true) {
	Bytes c(p_id, p_id + 4);
	put_le(c, p_content.size(), 4);
	c.insert(c.end(), p_content.begin(), p_content.end());
	if (p_pad && (p_content.size() & 1)) {
		c.push_back(0);
	}
	return c;
}

// A chunk header announcing p_size bytes, without the content.
inline Bytes wav_chunk_header(const char *p_id, uint32_t p_size) {
	Bytes c(p_id, p_id + 4);
	put_le(c, p_size, 4);
	return c;
}

inline Bytes wav_fmt(int p_tag, int p_channels, uint32_t p_rate, int p_bits, const Bytes &p_extra = Bytes()) {
	Bytes f;
	put_le(f, (uint64_t)p_tag, 2);
	put_le(f, (uint64_t)p_channels, 2);
	put_le(f, p_rate, 4);
	put_le(f, (uint64_t)p_rate * p_channels * (p_bits / 8), 4);
	put_le(f, (uint64_t)p_channels * (p_bits / 8), 2);
	put_le(f, (uint64_t)p_bits, 2);
	f.insert(f.end(), p_extra.begin(), p_extra.end());
	return wav_chunk("fmt ", f);
}

inline Bytes wav_file(const std::vector<Bytes> &p_chunks) {
	Bytes body = { 'W', 'A', 'V', 'E' };
	for (const Bytes &c : p_chunks) {
		body.insert(body.end(), c.begin(), c.end());
	}
	Bytes file = { 'R', 'I', 'F', 'F' };
	put_le(file, body.size(), 4);
	file.insert(file.end(), body.begin(), body.end());
	return file;
}

} // namespace fileio_test

#endif
