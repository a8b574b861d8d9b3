/*
 * Reads little-endian values out of a memory block by moving a pointer forward and counting down
 * the bytes left. The reads check the size they need with _short_of first; one that does not fit
 * reports an error, sets overran and gives zero or an empty string, or leaves the destination
 * array alone. The block is not copied, so it must outlive the reader.
 */
#include "fileio/deserializer_buffer.h"

#include <cstring>

#include "os/memory.h"
#include "types/error_macros.h"

DeserializerBuffer::DeserializerBuffer(const unsigned char *p_buffer, int p_len) :
		buffer(nullptr), buffer_len(0), overran(false) {
	// Refused arguments leave an empty reader, on which a read of one byte or more fails as short.
	ERR_FAIL_COND(p_len <= 0, "p_len<=0");
	ERR_FAIL_COND(!p_buffer, "!p_buffer");
	buffer = p_buffer;
	buffer_len = p_len;
}

DeserializerBuffer::~DeserializerBuffer() {
}

// Records the overrun as well as testing for it. It does not block later reads: with 3 bytes left
// a 4-byte read fails, yet a 2-byte read after it succeeds.
bool DeserializerBuffer::_short_of(int64_t p_bytes) {
	if ((int64_t)buffer_len < p_bytes) {
		overran = true;
		return true;
	}
	return false;
}

// Callers have checked that sizeof(T) bytes remain.
template <class T>
T DeserializerBuffer::take_le() {
	T value = 0;
	for (size_t i = 0; i < sizeof(T); i++) {
		// The bytes 34 12 (hex) give 0x1234 on a host of either byte order, and the source needs
		// no alignment.
		value |= (T)((T)buffer[i] << (8 * i));
	}
	buffer += sizeof(T);
	buffer_len -= (int)sizeof(T);
	return value;
}

signed char DeserializerBuffer::get_int8() {
	ERR_FAIL_COND_V(_short_of(1), 0, "buffer_len<1", "0");
	return (signed char)take_le<Uint8>();
}

unsigned char DeserializerBuffer::get_uint8() {
	ERR_FAIL_COND_V(_short_of(1), 0, "buffer_len<1", "0");
	return take_le<Uint8>();
}

void DeserializerBuffer::get_uint8_array(unsigned char *p_dest, int p_count) {
	ERR_FAIL_COND(_short_of(p_count), "buffer_len<p_count");
	// A negative count is never short, so it passes the check above and must stop here, before the
	// cast to size_t makes it huge.
	ERR_FAIL_COND(p_count < 0, "p_count<0");
	// An empty reader has a null buffer, which memcpy must not be given even for zero bytes.
	if (p_count == 0) {
		return;
	}
	memcpy(p_dest, buffer, (size_t)p_count);
	buffer += p_count;
	buffer_len -= p_count;
}

short DeserializerBuffer::get_int16() {
	ERR_FAIL_COND_V(_short_of(2), 0, "buffer_len<2", "0");
	return (short)take_le<Uint16>();
}

unsigned short DeserializerBuffer::get_uint16() {
	ERR_FAIL_COND_V(_short_of(2), 0, "buffer_len<2", "0");
	return take_le<Uint16>();
}

// Totals are computed in 64 bits: a huge count must not wrap into a small
// one that passes the check.
void DeserializerBuffer::get_uint16_array(unsigned short *p_dest, int p_count) {
	ERR_FAIL_COND(_short_of((int64_t)p_count * 2), "buffer_len< (p_count*2)");
	ERR_FAIL_COND(p_count < 0, "p_count<0");
	for (int i = 0; i < p_count; i++) {
		p_dest[i] = take_le<Uint16>();
	}
}

int DeserializerBuffer::get_int32() {
	ERR_FAIL_COND_V(_short_of(4), 0, "buffer_len<4", "0");
	// Assembled unsigned, then converted: four FF bytes become -1.
	return (int)take_le<Uint32>();
}

unsigned int DeserializerBuffer::get_uint32() {
	ERR_FAIL_COND_V(_short_of(4), 0, "buffer_len<4", "0");
	return take_le<Uint32>();
}

void DeserializerBuffer::get_uint32_array(unsigned int *p_dest, int p_count) {
	// The whole array is checked before the first element, so a refused read writes nothing. A
	// count of 1073741824 needs 2^32 bytes, which would be 0 in 32 bits.
	ERR_FAIL_COND(_short_of(4 * (int64_t)p_count), "buffer_len<(4*p_count)");
	ERR_FAIL_COND(p_count < 0, "p_count<0");
	for (int i = 0; i < p_count; i++) {
		p_dest[i] = take_le<Uint32>();
	}
}

long long DeserializerBuffer::get_int64() {
	ERR_FAIL_COND_V(_short_of(8), 0, "buffer_len<8", "0");
	return (long long)take_le<Uint64>();
}

unsigned long long DeserializerBuffer::get_uint64() {
	ERR_FAIL_COND_V(_short_of(8), 0, "buffer_len<8", "0");
	return take_le<Uint64>();
}

void DeserializerBuffer::get_uint64_array(unsigned long long *p_dest, int p_count) {
	ERR_FAIL_COND(_short_of(8 * (int64_t)p_count), "buffer_len<(8*p_count)");
	ERR_FAIL_COND(p_count < 0, "p_count<0");
	for (int i = 0; i < p_count; i++) {
		p_dest[i] = take_le<Uint64>();
	}
}

float DeserializerBuffer::get_float() {
	ERR_FAIL_COND_V(_short_of(4), 0, "buffer_len<4", "0");
	Uint32 bits = take_le<Uint32>();
	float f;
	// Copies the bit pattern; a cast would convert the number instead, turning 0x3F800000 into
	// 1065353216.0 rather than 1.0.
	memcpy(&f, &bits, 4);
	return f;
}

void DeserializerBuffer::get_float_array(float *p_dest, int p_count) {
	ERR_FAIL_COND(_short_of(4 * (int64_t)p_count), "buffer_len<(4*p_count)");
	ERR_FAIL_COND(p_count < 0, "p_count<0");
	for (int i = 0; i < p_count; i++) {
		Uint32 bits = take_le<Uint32>();
		memcpy(&p_dest[i], &bits, 4);
	}
}

double DeserializerBuffer::get_double() {
	ERR_FAIL_COND_V(_short_of(8), 0, "buffer_len<8", "0");
	Uint64 bits = take_le<Uint64>();
	double d;
	memcpy(&d, &bits, 8);
	return d;
}

void DeserializerBuffer::get_double_array(double *p_dest, int p_count) {
	ERR_FAIL_COND(_short_of(8 * (int64_t)p_count), "buffer_len<(8*p_count)");
	ERR_FAIL_COND(p_count < 0, "p_count<0");
	for (int i = 0; i < p_count; i++) {
		Uint64 bits = take_le<Uint64>();
		memcpy(&p_dest[i], &bits, 8);
	}
}

String DeserializerBuffer::get_string() {
	ERR_FAIL_COND_V(_short_of(4), String(), "buffer_len<4", "\"\"");
	// The count is unsigned: compared in 64 bits, a count of 2^31 or more
	// cannot pass as a negative number.
	Uint64 len = take_le<Uint32>();
	// The four count bytes are already consumed here, so after this failure the next read starts
	// at the text.
	ERR_FAIL_COND_V(_short_of((int64_t)len), String(), "buffer_len<len", "\"\"");

	String s;
	if (len > 0) {
		const char *text = (const char *)buffer;
		// A zero inside the counted bytes ends the text, so it can be decoded in place.
		if (memchr(text, 0, (size_t)len)) {
			s.parse_utf8(text);
		} else {
			// No terminator inside the counted bytes: decode a terminated
			// copy, so that decoding stops at the count.
			char *copy = (char *)Memory::alloc_static((size_t)len + 1, "DeserializerBuffer::get_string()");
			if (copy) {
				memcpy(copy, text, (size_t)len);
				copy[len] = 0;
				s.parse_utf8(copy);
				Memory::free_static(copy);
			}
		}
	}
	// Moves by the full count however much was decoded, even if the copy could not be allocated,
	// so the next read starts after the string. A count of 6 over "abc", a zero and two more bytes
	// gives "abc" and still passes 6 bytes.
	buffer += len;
	buffer_len -= (int)len;
	return s;
}

Error DeserializerBuffer::get_variant(Variant &r_variant) {
	return read_variant(r_variant, this);
}
