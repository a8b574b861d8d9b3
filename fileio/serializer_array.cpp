#include "fileio/serializer_array.h"

#include <climits>
#include <cstring>

#include "types/error_macros.h"

namespace {
// A DVector block holds an 8-byte header before the elements, all within
// INT_MAX bytes.
const int64_t MAX_BYTES = (int64_t)INT_MAX - 8;
const int64_t MIN_CAPACITY = 64;
} // namespace

SerializerArray::SerializerArray() {
}

SerializerArray::~SerializerArray() {
	// The array frees its block only when nobody holds it locked.
	release();
}

void SerializerArray::release() const {
	if (out) {
		array.write_unlock();
		out = nullptr;
	}
}

bool SerializerArray::grow(int64_t p_needed) {
	int64_t grown = (int64_t)capacity * 2;
	if (grown < MIN_CAPACITY) {
		grown = MIN_CAPACITY;
	}
	if (grown < p_needed) {
		grown = p_needed;
	}
	if (grown > MAX_BYTES) {
		grown = MAX_BYTES;
	}
	release();
	// The array reports its own failures: no memory, or a block that
	// someone who took it from get_array holds locked. Resizing also gives
	// this writer a private block when a copy of the array shares it.
	if (array.resize((int)grown) != OK) {
		return false;
	}
	capacity = (int)grown;
	return true;
}

bool SerializerArray::append(const Uint8 *p_src, int64_t p_bytes) {
	if (p_bytes <= 0) {
		return true;
	}
	ERR_FAIL_COND_V(p_bytes > MAX_BYTES - used, false, "used+p_bytes>MAX_BYTES", "false");
	int64_t needed = used + p_bytes;
	if (needed > capacity && !grow(needed)) {
		return false;
	}
	if (!out) {
		array.write_lock();
		out = array.write();
		ERR_FAIL_COND_V(!out, false, "!out", "false");
	}
	memcpy(out + used, p_src, (size_t)p_bytes);
	used = (int)needed;
	return true;
}

template <class T>
void SerializerArray::append_le(T p_value) {
	// Room left in the block this writer holds: store in place.
	if (likely(out && capacity - used >= (int)sizeof(T))) {
		Uint8 *w = out + used;
		for (size_t i = 0; i < sizeof(T); i++) {
			w[i] = (Uint8)(p_value >> (8 * i));
		}
		used += (int)sizeof(T);
		return;
	}
	Uint8 b[sizeof(T)];
	for (size_t i = 0; i < sizeof(T); i++) {
		b[i] = (Uint8)(p_value >> (8 * i));
	}
	append(b, sizeof(T));
}

const DVector<Uint8> &SerializerArray::get_array() const {
	release();
	if (array.size() != used) {
		// Only a block someone holds locked refuses the trim (reported);
		// the spare room then stays counted as such.
		ERR_FAIL_COND_V(array.resize(used) != OK, array, "array.resize(used) != OK", "array");
	}
	// The caller may copy or lock the array now: the next write resizes it
	// first, which makes the block private again or refuses a locked one.
	capacity = used;
	return array;
}

void SerializerArray::clear() {
	release();
	array.clear();
	used = 0;
	capacity = 0;
}

void SerializerArray::add_int8(signed char p_value) {
	append_le<Uint8>((Uint8)p_value);
}

void SerializerArray::add_uint8(unsigned char p_value) {
	append_le<Uint8>(p_value);
}

void SerializerArray::add_uint8_array(const unsigned char *p_data, int p_count) {
	if (p_count <= 0) {
		return;
	}
	append(p_data, p_count);
}

void SerializerArray::add_int16(short p_value) {
	append_le<Uint16>((Uint16)p_value);
}

void SerializerArray::add_uint16(unsigned short p_value) {
	append_le<Uint16>(p_value);
}

void SerializerArray::add_uint16_array(const unsigned short *p_data, int p_count) {
	for (int i = 0; i < p_count; i++) {
		add_uint16(p_data[i]);
	}
}

void SerializerArray::add_int32(int p_value) {
	append_le<Uint32>((Uint32)p_value);
}

void SerializerArray::add_uint32(unsigned int p_value) {
	append_le<Uint32>(p_value);
}

void SerializerArray::add_uint32_array(const unsigned int *p_data, int p_count) {
	for (int i = 0; i < p_count; i++) {
		add_uint32(p_data[i]);
	}
}

void SerializerArray::add_int64(long long p_value) {
	append_le<Uint64>((Uint64)p_value);
}

void SerializerArray::add_uint64(unsigned long long p_value) {
	append_le<Uint64>(p_value);
}

void SerializerArray::add_uint64_array(const unsigned long long *p_data, int p_count) {
	for (int i = 0; i < p_count; i++) {
		add_uint64(p_data[i]);
	}
}

void SerializerArray::add_float(float p_value) {
	Uint32 bits;
	memcpy(&bits, &p_value, 4);
	append_le<Uint32>(bits);
}

void SerializerArray::add_float_array(const float *p_data, int p_count) {
	for (int i = 0; i < p_count; i++) {
		add_float(p_data[i]);
	}
}

void SerializerArray::add_double(double p_value) {
	Uint64 bits;
	memcpy(&bits, &p_value, 8);
	append_le<Uint64>(bits);
}

void SerializerArray::add_double_array(const double *p_data, int p_count) {
	for (int i = 0; i < p_count; i++) {
		add_double(p_data[i]);
	}
}

void SerializerArray::add_string(String p_string) {
	CharString text = p_string.utf8();
	// Up to the first 0 byte, which is written as the terminator.
	size_t n = strlen(text.get_data());
	ERR_FAIL_COND(n + 1 > (size_t)UINT32_MAX, "n+1>UINT32_MAX");
	add_uint32((Uint32)(n + 1));
	append((const Uint8 *)text.get_data(), (int64_t)n + 1);
}

void SerializerArray::add_variant(const Variant &p_variant) {
	write_variant(p_variant, this);
}
