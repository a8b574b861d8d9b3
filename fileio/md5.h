#ifndef FILEIO_MD5_H
#define FILEIO_MD5_H

#include <cstdint>

// The MD5 message digest (RFC 1321), with the reference code's interface:
// MD5Init, any number of MD5Update calls, then MD5Final fills `digest`.
struct MD5_CTX {
	uint32_t i[2]; // message length in bits, low word first
	uint32_t buf[4]; // state words A, B, C, D
	unsigned char in[64]; // input block being filled
	unsigned char digest[16]; // result of MD5Final
};

void MD5Init(MD5_CTX *p_ctx);
void MD5Update(MD5_CTX *p_ctx, const unsigned char *p_bytes, unsigned int p_count);
void MD5Final(MD5_CTX *p_ctx);

#endif
