/*
 * Writes values as bytes to an open file through its store calls, keeping no buffer of its own.
 * Integers are handed over whole, while floats and doubles are first cut into bytes. Arrays go out
 * bare, without a count, so a reader has to learn their length some other way; only strings carry
 * one.
 */
#include "fileio/serializer_file.h"

#include <cstring>

Serializer_File::Serializer_File(FileAccess *p_file) :
		file(p_file) {
}

Serializer_File::~Serializer_File() {
}

void Serializer_File::add_int8(signed char p_value) {
	// The cast keeps the bit pattern: -1 is stored as 0xFF.
	file->store_8((Uint8)p_value);
}

void Serializer_File::add_uint8(unsigned char p_value) {
	file->store_8(p_value);
}

void Serializer_File::add_uint8_array(const unsigned char *p_data, int p_count) {
	// A count of zero or less writes nothing, and p_data is not touched.
	if (p_count <= 0) {
		return;
	}
	file->store_buffer(p_data, p_count);
}

void Serializer_File::add_int16(short p_value) {
	file->store_16((Uint16)p_value);
}

void Serializer_File::add_uint16(unsigned short p_value) {
	file->store_16(p_value);
}

void Serializer_File::add_uint16_array(const unsigned short *p_data, int p_count) {
	// One value at a time, so that each passes through store_16 and its byte order; a block copy
	// would write the host's order.
	for (int i = 0; i < p_count; i++) {
		add_uint16(p_data[i]);
	}
}

void Serializer_File::add_int32(int p_value) {
	file->store_32((Uint32)p_value);
}

void Serializer_File::add_uint32(unsigned int p_value) {
	file->store_32(p_value);
}

void Serializer_File::add_uint32_array(const unsigned int *p_data, int p_count) {
	for (int i = 0; i < p_count; i++) {
		add_uint32(p_data[i]);
	}
}

void Serializer_File::add_int64(long long p_value) {
	file->store_64((Uint64)p_value);
}

void Serializer_File::add_uint64(unsigned long long p_value) {
	file->store_64(p_value);
}

void Serializer_File::add_uint64_array(const unsigned long long *p_data, int p_count) {
	for (int i = 0; i < p_count; i++) {
		add_uint64(p_data[i]);
	}
}

// Floats and doubles are split into bytes here, not by the file, so that the
// endian-swap flag never reaches them.
void Serializer_File::add_float(float p_value) {
	Uint32 bits;
	// Copying the bits avoids an aliasing cast. 1.0f is 0x3F800000 and is stored as 00 00 80 3F on
	// any host.
	memcpy(&bits, &p_value, 4);
	Uint8 b[4];
	for (int i = 0; i < 4; i++) {
		b[i] = (Uint8)(bits >> (8 * i));
	}
	file->store_buffer(b, 4);
}

void Serializer_File::add_float_array(const float *p_data, int p_count) {
	for (int i = 0; i < p_count; i++) {
		add_float(p_data[i]);
	}
}

void Serializer_File::add_double(double p_value) {
	Uint64 bits;
	memcpy(&bits, &p_value, 8);
	Uint8 b[8];
	for (int i = 0; i < 8; i++) {
		b[i] = (Uint8)(bits >> (8 * i));
	}
	file->store_buffer(b, 8);
}

void Serializer_File::add_double_array(const double *p_data, int p_count) {
	for (int i = 0; i < p_count; i++) {
		add_double(p_data[i]);
	}
}

void Serializer_File::add_string(String p_string) {
	CharString text = p_string.utf8();
	// Up to the first 0 byte: a string holding the character 0 ends there.
	size_t n = strlen(text.get_data());
	// Counts bytes, not characters, and follows the endian-swap flag like other integers. An empty
	// string is a count of 0 alone.
	add_uint32((Uint32)n);
	if (n > 0) {
		file->store_buffer((const Uint8 *)text.get_data(), (int)n);
	}
}

void Serializer_File::add_variant(const Variant &p_variant) {
	write_variant(p_variant, this);
}
