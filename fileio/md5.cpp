/*
 * Computes MD5 digests of a byte stream that may arrive in pieces of any length. MD5Init sets the
 * starting state; MD5Update counts the bits, runs each complete 64-byte block through transform
 * and keeps the remainder in the context; MD5Final pads the message by calling MD5Update itself,
 * then writes out the digest. All progress lives in the context, so messages with separate
 * contexts don't disturb each other. After MD5Final the state includes the padding, so the context
 * needs MD5Init before another message.
 */
#include "fileio/md5.h"

#include <cstring>

namespace {

// Built byte by byte, so neither the host's byte order nor the alignment of p matters: bytes 01 02
// 03 04 give 0x04030201. The casts come before the shifts because a promoted int would overflow at
// << 24 for bytes of 0x80 and up.
inline uint32_t load_le32(const unsigned char *p) {
	return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline void store_le32(unsigned char *p, uint32_t v) {
	p[0] = (unsigned char)v;
	p[1] = (unsigned char)(v >> 8);
	p[2] = (unsigned char)(v >> 16);
	p[3] = (unsigned char)(v >> 24);
}

// n must lie in 1..31, since a shift by 32 is undefined; the steps use 4 to 23.
inline uint32_t rotl(uint32_t x, int n) {
	return (x << n) | (x >> (32 - n));
}

// The four auxiliary functions of the rounds.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// A bitwise choice without a branch: where z has a 1 the bit of x is taken, elsewhere that of y.
// MD5_F does the same with x choosing between y and z.
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Changes only its first state argument. The calls below rotate the argument names (a b c d, then
// d a b c) instead of moving values between variables. It expands to two statements, so it can't
// be the body of an if without braces.
#define MD5_STEP(f, a, b, c, d, x, t, s) \
	(a) += f((b), (c), (d)) + (x) + (uint32_t)(t); \
	(a) = rotl((a), (s)) + (b);

// One 64-byte block into the state.
void transform(uint32_t p_state[4], const unsigned char p_block[64]) {
	uint32_t x[16];
	for (int k = 0; k < 16; k++) {
		x[k] = load_le32(p_block + k * 4);
	}
	// The rounds work on copies because the old state is added back at the end.
	uint32_t a = p_state[0], b = p_state[1], c = p_state[2], d = p_state[3];

	MD5_STEP(MD5_F, a, b, c, d, x[0], 0xd76aa478, 7)
	MD5_STEP(MD5_F, d, a, b, c, x[1], 0xe8c7b756, 12)
	MD5_STEP(MD5_F, c, d, a, b, x[2], 0x242070db, 17)
	MD5_STEP(MD5_F, b, c, d, a, x[3], 0xc1bdceee, 22)
	MD5_STEP(MD5_F, a, b, c, d, x[4], 0xf57c0faf, 7)
	MD5_STEP(MD5_F, d, a, b, c, x[5], 0x4787c62a, 12)
	MD5_STEP(MD5_F, c, d, a, b, x[6], 0xa8304613, 17)
	MD5_STEP(MD5_F, b, c, d, a, x[7], 0xfd469501, 22)
	MD5_STEP(MD5_F, a, b, c, d, x[8], 0x698098d8, 7)
	MD5_STEP(MD5_F, d, a, b, c, x[9], 0x8b44f7af, 12)
	MD5_STEP(MD5_F, c, d, a, b, x[10], 0xffff5bb1, 17)
	MD5_STEP(MD5_F, b, c, d, a, x[11], 0x895cd7be, 22)
	MD5_STEP(MD5_F, a, b, c, d, x[12], 0x6b901122, 7)
	MD5_STEP(MD5_F, d, a, b, c, x[13], 0xfd987193, 12)
	MD5_STEP(MD5_F, c, d, a, b, x[14], 0xa679438e, 17)
	MD5_STEP(MD5_F, b, c, d, a, x[15], 0x49b40821, 22)

	MD5_STEP(MD5_G, a, b, c, d, x[1], 0xf61e2562, 5)
	MD5_STEP(MD5_G, d, a, b, c, x[6], 0xc040b340, 9)
	MD5_STEP(MD5_G, c, d, a, b, x[11], 0x265e5a51, 14)
	MD5_STEP(MD5_G, b, c, d, a, x[0], 0xe9b6c7aa, 20)
	MD5_STEP(MD5_G, a, b, c, d, x[5], 0xd62f105d, 5)
	MD5_STEP(MD5_G, d, a, b, c, x[10], 0x02441453, 9)
	MD5_STEP(MD5_G, c, d, a, b, x[15], 0xd8a1e681, 14)
	MD5_STEP(MD5_G, b, c, d, a, x[4], 0xe7d3fbc8, 20)
	MD5_STEP(MD5_G, a, b, c, d, x[9], 0x21e1cde6, 5)
	MD5_STEP(MD5_G, d, a, b, c, x[14], 0xc33707d6, 9)
	MD5_STEP(MD5_G, c, d, a, b, x[3], 0xf4d50d87, 14)
	MD5_STEP(MD5_G, b, c, d, a, x[8], 0x455a14ed, 20)
	MD5_STEP(MD5_G, a, b, c, d, x[13], 0xa9e3e905, 5)
	MD5_STEP(MD5_G, d, a, b, c, x[2], 0xfcefa3f8, 9)
	MD5_STEP(MD5_G, c, d, a, b, x[7], 0x676f02d9, 14)
	MD5_STEP(MD5_G, b, c, d, a, x[12], 0x8d2a4c8a, 20)

	MD5_STEP(MD5_H, a, b, c, d, x[5], 0xfffa3942, 4)
	MD5_STEP(MD5_H, d, a, b, c, x[8], 0x8771f681, 11)
	MD5_STEP(MD5_H, c, d, a, b, x[11], 0x6d9d6122, 16)
	MD5_STEP(MD5_H, b, c, d, a, x[14], 0xfde5380c, 23)
	MD5_STEP(MD5_H, a, b, c, d, x[1], 0xa4beea44, 4)
	MD5_STEP(MD5_H, d, a, b, c, x[4], 0x4bdecfa9, 11)
	MD5_STEP(MD5_H, c, d, a, b, x[7], 0xf6bb4b60, 16)
	MD5_STEP(MD5_H, b, c, d, a, x[10], 0xbebfbc70, 23)
	MD5_STEP(MD5_H, a, b, c, d, x[13], 0x289b7ec6, 4)
	MD5_STEP(MD5_H, d, a, b, c, x[0], 0xeaa127fa, 11)
	MD5_STEP(MD5_H, c, d, a, b, x[3], 0xd4ef3085, 16)
	MD5_STEP(MD5_H, b, c, d, a, x[6], 0x04881d05, 23)
	MD5_STEP(MD5_H, a, b, c, d, x[9], 0xd9d4d039, 4)
	MD5_STEP(MD5_H, d, a, b, c, x[12], 0xe6db99e5, 11)
	MD5_STEP(MD5_H, c, d, a, b, x[15], 0x1fa27cf8, 16)
	MD5_STEP(MD5_H, b, c, d, a, x[2], 0xc4ac5665, 23)

	MD5_STEP(MD5_I, a, b, c, d, x[0], 0xf4292244, 6)
	MD5_STEP(MD5_I, d, a, b, c, x[7], 0x432aff97, 10)
	MD5_STEP(MD5_I, c, d, a, b, x[14], 0xab9423a7, 15)
	MD5_STEP(MD5_I, b, c, d, a, x[5], 0xfc93a039, 21)
	MD5_STEP(MD5_I, a, b, c, d, x[12], 0x655b59c3, 6)
	MD5_STEP(MD5_I, d, a, b, c, x[3], 0x8f0ccc92, 10)
	MD5_STEP(MD5_I, c, d, a, b, x[10], 0xffeff47d, 15)
	MD5_STEP(MD5_I, b, c, d, a, x[1], 0x85845dd1, 21)
	MD5_STEP(MD5_I, a, b, c, d, x[8], 0x6fa87e4f, 6)
	MD5_STEP(MD5_I, d, a, b, c, x[15], 0xfe2ce6e0, 10)
	MD5_STEP(MD5_I, c, d, a, b, x[6], 0xa3014314, 15)
	MD5_STEP(MD5_I, b, c, d, a, x[13], 0x4e0811a1, 21)
	MD5_STEP(MD5_I, a, b, c, d, x[4], 0xf7537e82, 6)
	MD5_STEP(MD5_I, d, a, b, c, x[11], 0xbd3af235, 10)
	MD5_STEP(MD5_I, c, d, a, b, x[2], 0x2ad7d2bb, 15)
	MD5_STEP(MD5_I, b, c, d, a, x[9], 0xeb86d391, 21)

	p_state[0] += a;
	p_state[1] += b;
	p_state[2] += c;
	p_state[3] += d;
}

} // namespace

void MD5Init(MD5_CTX *p_ctx) {
	p_ctx->i[0] = 0;
	p_ctx->i[1] = 0;
	p_ctx->buf[0] = 0x67452301;
	p_ctx->buf[1] = 0xefcdab89;
	p_ctx->buf[2] = 0x98badcfe;
	p_ctx->buf[3] = 0x10325476;
}

void MD5Update(MD5_CTX *p_ctx, const unsigned char *p_bytes, unsigned int p_count) {
	// Bytes already waiting in the input block.
	unsigned int have = (p_ctx->i[0] >> 3) & 0x3F;

	// The two halves are joined so that a carry reaches the high word: 0xFFFFFFF8 in i[0] plus one
	// byte gives i[0] = 0 and i[1] one higher. Widening p_count before the shift keeps its top
	// three bits.
	uint64_t bits = ((uint64_t)p_ctx->i[1] << 32) | p_ctx->i[0];
	bits += (uint64_t)p_count << 3;
	p_ctx->i[0] = (uint32_t)bits;
	p_ctx->i[1] = (uint32_t)(bits >> 32);

	// Leaves before p_bytes is touched, so a null pointer is fine with a count of 0.
	if (p_count == 0) {
		return;
	}
	// With have = 60 and p_count = 100, 4 bytes complete the waiting block, 64 go straight through
	// the loop and 32 stay in the input block.
	if (have) {
		unsigned int need = 64 - have;
		if (p_count < need) {
			memcpy(p_ctx->in + have, p_bytes, p_count);
			return;
		}
		memcpy(p_ctx->in + have, p_bytes, need);
		transform(p_ctx->buf, p_ctx->in);
		p_bytes += need;
		p_count -= need;
	}
	// Whole blocks straight from the caller's bytes.
	while (p_count >= 64) {
		transform(p_ctx->buf, p_bytes);
		p_bytes += 64;
		p_count -= 64;
	}
	if (p_count) {
		memcpy(p_ctx->in, p_bytes, p_count);
	}
}

void MD5Final(MD5_CTX *p_ctx) {
	// The length is taken before padding changes it.
	unsigned char length[8];
	store_le32(length, p_ctx->i[0]);
	store_le32(length + 4, p_ctx->i[1]);

	// A single 1 bit, then zeros up to 56 bytes modulo 64.
	static const unsigned char padding[64] = { 0x80 };
	unsigned int have = (p_ctx->i[0] >> 3) & 0x3F;
	// The length needs the last 8 bytes of a block. With have = 10 the padding is 46 bytes; with
	// have = 60 the block has no room left, so 60 bytes run on to offset 56 of the next one. The
	// result stays in 1..64, within the padding array.
	unsigned int pad = (have < 56) ? (56 - have) : (120 - have);
	MD5Update(p_ctx, padding, pad);
	// These 8 bytes fill the block exactly, so MD5Update transforms it and the state is final
	// before it is stored below.
	MD5Update(p_ctx, length, 8);

	for (int k = 0; k < 4; k++) {
		store_le32(p_ctx->digest + k * 4, p_ctx->buf[k]);
	}
}
