#ifndef FILEIO_DESERIALIZER_BUFFER_H
#define FILEIO_DESERIALIZER_BUFFER_H

#include "fileio/deserializer.h"

// Reads from a byte buffer in memory that the caller owns and keeps alive,
// always least significant byte first; the mirror of SerializerArray. Every
// read first checks that enough bytes remain: when they do not, it reports,
// returns 0 (0.0, "") and consumes nothing, and the reader stays usable.
class DeserializerBuffer : public Deserializer {
	const unsigned char *buffer; // next unread byte
	int buffer_len; // bytes that remain
	// Set by the first read that found fewer bytes than it asked for.
	bool overran;

	// Whether fewer than p_bytes remain; a read that finds so has run past
	// the end.
	bool _short_of(int64_t p_bytes);

	template <class T>
	T take_le();

public:
	signed char get_int8() override;
	unsigned char get_uint8() override;
	void get_uint8_array(unsigned char *p_dest, int p_count) override;
	short get_int16() override;
	unsigned short get_uint16() override;
	void get_uint16_array(unsigned short *p_dest, int p_count) override;
	int get_int32() override;
	unsigned int get_uint32() override;
	void get_uint32_array(unsigned int *p_dest, int p_count) override;
	long long get_int64() override;
	unsigned long long get_uint64() override;
	void get_uint64_array(unsigned long long *p_dest, int p_count) override;
	float get_float() override;
	void get_float_array(float *p_dest, int p_count) override;
	double get_double() override;
	void get_double_array(double *p_dest, int p_count) override;
	// A count (UTF-8 bytes plus the terminator) larger than what remains is
	// refused after the count itself was consumed. The text ends at its 0
	// byte, or at the count when it has none.
	String get_string() override;
	Error get_variant(Variant &r_variant) override;
	int64_t get_remaining_bytes() override { return buffer_len; }
	// Whether a read asked for more bytes than remained: what the reads
	// gave from then on was not the buffer's, and a stream read from it
	// was cut short.
	bool ran_past_end() const { return overran; }

	// p_len readable bytes at p_buffer. A reader made over no bytes answers
	// every read with its report and never touches memory.
	DeserializerBuffer(const unsigned char *p_buffer, int p_len);
	~DeserializerBuffer() override;
};

#endif
