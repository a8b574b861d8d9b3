#include "audio/ogg_checksum.h"

namespace ogg_checksum {

const uint32_t *table() {
	static const struct Table {
		uint32_t v[256];
		Table() {
			for (uint32_t i = 0; i < 256; i++) {
				uint32_t r = i << 24;
				for (int bit = 0; bit < 8; bit++) {
					r = (r & 0x80000000u) ? (r << 1) ^ POLYNOMIAL : r << 1;
				}
				v[i] = r;
			}
		}
	} t;
	return t.v;
}

const SliceTables &slices() {
	static const struct Slices {
		SliceTables v;
		Slices() {
			const uint32_t *one = table();
			for (uint32_t b = 0; b < 256; b++) {
				v[0][b] = one[b];
			}
			for (int k = 1; k < 16; k++) {
				for (uint32_t b = 0; b < 256; b++) {
					const uint32_t before = v[k - 1][b];
					v[k][b] = (before << 8) ^ one[before >> 24];
				}
			}
		}
	} s;
	return s.v;
}

uint32_t extend(uint32_t p_crc, const uint8_t *p_bytes, size_t p_size) {
	const SliceTables &t = slices();
	uint32_t crc = p_crc;
	size_t i = 0;
	for (; i + 16 <= p_size; i += 16) {
		crc = step16(t, crc, p_bytes + i);
	}
	for (; i < p_size; i++) {
		crc = (crc << 8) ^ t[0][(crc >> 24) ^ p_bytes[i]];
	}
	return crc;
}

uint32_t product(uint32_t p_a, uint32_t p_b) {
	// Four bits of p_b at a time: the products of p_a by every four-bit
	// remainder, and what x^32 times each four-bit remainder leaves.
	static const struct Over {
		uint32_t v[16];
		Over() {
			for (uint32_t t = 0; t < 16; t++) {
				uint32_t r = t << 28;
				for (int bit = 0; bit < 4; bit++) {
					r = (r << 1) ^ (POLYNOMIAL & (0u - (r >> 31)));
				}
				v[t] = r;
			}
		}
	} over;
	uint32_t times[16];
	times[0] = 0;
	times[1] = p_a;
	for (int t = 2; t < 16; t += 2) {
		uint32_t half = times[t / 2];
		times[t] = (half << 1) ^ (POLYNOMIAL & (0u - (half >> 31)));
		times[t + 1] = times[t] ^ p_a;
	}
	uint32_t r = 0;
	for (int shift = 28; shift >= 0; shift -= 4) {
		r = (r << 4) ^ over.v[r >> 28] ^ times[(p_b >> shift) & 15];
	}
	return r;
}

uint32_t of_page(const uint8_t *p_page, uint32_t p_size) {
	using ogg_layout::CHECKSUM_AT;
	if (p_size <= CHECKSUM_AT) {
		return extend(0, p_page, p_size);
	}
	static const uint8_t field[4] = { 0, 0, 0, 0 };
	uint32_t crc = extend(0, p_page, CHECKSUM_AT);
	crc = extend(crc, field, p_size - CHECKSUM_AT < 4 ? p_size - CHECKSUM_AT : 4);
	return p_size > CHECKSUM_AT + 4 ? extend(crc, p_page + CHECKSUM_AT + 4, p_size - CHECKSUM_AT - 4) : crc;
}

Moves::Moves() :
		factor(ogg_layout::MAX_BYTES + 1) {
	factor[0] = 1;
	for (uint32_t n = 1; n <= ogg_layout::MAX_BYTES; n++) {
		factor[n] = step(factor[n - 1], 0);
	}
	for (uint32_t k = 0; k < 4; k++) {
		for (uint32_t b = 0; b < 256; b++) {
			past_header[k][b] = product(b << (8 * k), factor[ogg_layout::CHECKSUM_AT + 4]);
		}
	}
}

const Moves &moves() {
	static const Moves m;
	return m;
}

} // namespace ogg_checksum
