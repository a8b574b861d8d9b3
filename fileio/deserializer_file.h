#ifndef FILEIO_DESERIALIZER_FILE_H
#define FILEIO_DESERIALIZER_FILE_H

#include "fileio/deserializer.h"
#include "os/file_access.h"
#include "os/override_watch.h"
#include "types/dvector.h"

// Reads from an open file that the caller owns and keeps open while this is
// used; the mirror of Serializer_File. It reports nothing of its own: the
// file's error and end flags tell what happened.
class Deserializer_File : public Deserializer {
	FileAccess *file;
	// Strings are read into this; it only grows, and is kept between calls.
	DVector<Uint8> string_buffer;
	// Set by the first read that found the file ended before its bytes.
	bool overran;
	// The length the file claimed when its last byte was last read, and
	// whether that byte was there (see get_remaining_bytes). 0: none yet;
	// a file of no bytes has no byte to read.
	Uint32 checked_len;
	bool checked_held;

	// Makes a read and notes whether it ran into the file's end (the file
	// tells only until its next call) or a call of a file a script
	// implements failed (what it gave is a default, not the file's), and
	// passes its value on.
	template <class F>
	auto _reading(F p_read) -> decltype(p_read()) {
		OverrideWatch watch;
		auto value = p_read();
		if (watch.failed() || file->eof_reached()) {
			overran = true;
		}
		return value;
	}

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
	// A count larger than the bytes left in the file is refused before
	// anything is allocated: reported, and "" returned.
	String get_string() override;
	Error get_variant(Variant &r_variant) override;
	// What the file holds past its position: what its length says, once
	// its last byte has been read (a seek there and back, made again only
	// when the file claims another length); 0 when that byte is not there,
	// so that a file claiming more than it holds sizes no allocation.
	int64_t get_remaining_bytes() override;
	// Moves past bytes the file holds; bytes it does not hold are read as
	// get_uint8_array reads them.
	void skip_bytes(int64_t p_count) override;
	// Whether a read asked for bytes past the file's end (or a string for
	// more than the file holds), or a call of a file a script implements
	// failed: what the reads gave from then on was not the file's, and a
	// stream read from it was cut short.
	bool ran_past_end() const { return overran; }

	explicit Deserializer_File(FileAccess *p_file);
	~Deserializer_File() override;
};

#endif
