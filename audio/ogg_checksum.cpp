#include "audio/ogg_checksum.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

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

uint32_t extend_by_tables(uint32_t p_crc, const uint8_t *p_bytes, size_t p_size) {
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

namespace {

// x^(8 p_bytes) as a remainder: what a checksum is multiplied by when
// p_bytes zero bytes follow.
uint32_t zeros_factor(uint32_t p_bytes) {
	uint32_t r = 1;
	for (uint32_t i = 0; i < p_bytes; i++) {
		r = step(r, 0);
	}
	return r;
}

#if defined(__x86_64__) || defined(__i386__)
#define OGG_CHECKSUM_FOLDS 1

// Sixteen bytes as a polynomial of degree below 128, the first byte's top
// bit the highest term: the bytes in reverse order in the register.
__attribute__((target("pclmul,ssse3"))) inline __m128i load_block(const uint8_t *p_bytes) {
	const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
	return _mm_shuffle_epi8(_mm_loadu_si128((const __m128i *)p_bytes), reverse);
}

// p_x times x^F, modulo the polynomial, as a polynomial of degree below 95,
// for the F whose factors p_k holds: x^F in its low half, x^(F + 64) in its
// high half. The two halves of p_x are multiplied by them apart.
__attribute__((target("pclmul,ssse3"))) inline __m128i fold(__m128i p_x, __m128i p_k) {
	return _mm_xor_si128(_mm_clmulepi64_si128(p_x, p_k, 0x00), _mm_clmulepi64_si128(p_x, p_k, 0x11));
}

// Runs of 64 bytes and more: four blocks of sixteen at a time are each
// carried 512 bits on by carry-less multiplication (fold) and the next
// block added, which leaves a polynomial congruent to the bytes so far;
// the four are then carried into one, and the last sixteen bytes it stands
// for, and the bytes past the last whole block, go through the tables.
// Each block's two multiplications do not wait on the other blocks'.
__attribute__((target("pclmul,ssse3"))) uint32_t extend_by_folding(uint32_t p_crc, const uint8_t *p_bytes, size_t p_size) {
	static const struct Factors {
		uint32_t by128, by192, by512, by576;
		Factors() :
				by128(zeros_factor(16)), by192(zeros_factor(24)), by512(zeros_factor(64)), by576(zeros_factor(72)) {}
	} f;
	const __m128i k128 = _mm_set_epi64x(f.by192, f.by128);
	const __m128i k512 = _mm_set_epi64x(f.by576, f.by512);
	const uint8_t *p = p_bytes;
	const uint8_t *const end = p_bytes + p_size;
	// The checksum so far meets the first four bytes, as a step would.
	__m128i x0 = _mm_xor_si128(load_block(p), _mm_set_epi64x((long long)((uint64_t)p_crc << 32), 0));
	__m128i x1 = load_block(p + 16);
	__m128i x2 = load_block(p + 32);
	__m128i x3 = load_block(p + 48);
	p += 64;
	for (; end - p >= 64; p += 64) {
		x0 = _mm_xor_si128(fold(x0, k512), load_block(p));
		x1 = _mm_xor_si128(fold(x1, k512), load_block(p + 16));
		x2 = _mm_xor_si128(fold(x2, k512), load_block(p + 32));
		x3 = _mm_xor_si128(fold(x3, k512), load_block(p + 48));
	}
	__m128i x = _mm_xor_si128(fold(x0, k128), x1);
	x = _mm_xor_si128(fold(x, k128), x2);
	x = _mm_xor_si128(fold(x, k128), x3);
	for (; end - p >= 16; p += 16) {
		x = _mm_xor_si128(fold(x, k128), load_block(p));
	}
	uint8_t last[16];
	const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
	_mm_storeu_si128((__m128i *)last, _mm_shuffle_epi8(x, reverse));
	return extend_by_tables(extend_by_tables(0, last, 16), p, (size_t)(end - p));
}

bool folds() {
	static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
	return can;
}
#endif

} // namespace

uint32_t extend(uint32_t p_crc, const uint8_t *p_bytes, size_t p_size) {
#ifdef OGG_CHECKSUM_FOLDS
	if (p_size >= FOLD_FROM && folds()) {
		return extend_by_folding(p_crc, p_bytes, p_size);
	}
#endif
	return extend_by_tables(p_crc, p_bytes, p_size);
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
