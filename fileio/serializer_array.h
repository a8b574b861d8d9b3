#ifndef FILEIO_SERIALIZER_ARRAY_H
#define FILEIO_SERIALIZER_ARRAY_H

#include "fileio/serializer.h"
#include "types/dvector.h"

// Writes into a byte array in memory, always least significant byte first.
//
// The array grows geometrically: its block keeps spare room past the bytes
// written, so writing n values costs O(n) in all, not one reallocation per
// value. get_array() trims the spare room off before handing the array out.
class SerializerArray : public Serializer {
	// The bytes written are the first `used` ones; the rest is spare room.
	mutable DVector<Uint8> array;
	int used = 0;
	mutable int capacity = 0; // bytes that may be written without a resize
	// Between writes the block stays locked by this writer and `out` points
	// at its bytes, so a write is a bounds check and a copy. The lock is let
	// go whenever the array is resized or handed out.
	mutable Uint8 *out = nullptr;

	void release() const;
	// Appends p_bytes bytes; false (with a report, nothing written) when the
	// array cannot take them.
	bool append(const Uint8 *p_src, int64_t p_bytes);
	bool grow(int64_t p_needed);
	template <class T>
	void append_le(T p_value);

public:
	void add_int8(signed char p_value) override;
	void add_uint8(unsigned char p_value) override;
	void add_uint8_array(const unsigned char *p_data, int p_count) override;
	void add_int16(short p_value) override;
	void add_uint16(unsigned short p_value) override;
	void add_uint16_array(const unsigned short *p_data, int p_count) override;
	void add_int32(int p_value) override;
	void add_uint32(unsigned int p_value) override;
	void add_uint32_array(const unsigned int *p_data, int p_count) override;
	void add_int64(long long p_value) override;
	void add_uint64(unsigned long long p_value) override;
	void add_uint64_array(const unsigned long long *p_data, int p_count) override;
	void add_float(float p_value) override;
	void add_float_array(const float *p_data, int p_count) override;
	void add_double(double p_value) override;
	void add_double_array(const double *p_data, int p_count) override;
	// uint32 byte count n + 1, then the n UTF-8 bytes and a 0 byte.
	void add_string(String p_string) override;
	void add_variant(const Variant &p_variant) override;

	// Exactly the bytes written so far. Copy it (copies share the block and
	// keep their content): after further writes the referenced array also
	// holds the spare room, until the next call.
	const DVector<Uint8> &get_array() const;
	// Empties the output; the writer can be used again.
	void clear();

	SerializerArray();
	~SerializerArray() override;
};

#endif
