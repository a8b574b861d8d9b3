#ifndef FILEIO_SERIALIZER_FILE_H
#define FILEIO_SERIALIZER_FILE_H

#include "fileio/serializer.h"
#include "os/file_access.h"

// Writes to an open file that the caller owns and keeps open while this is
// used. Integers of 16 bits and more follow the file's endian-swap flag;
// floats and doubles are always least significant byte first.
class Serializer_File : public Serializer {
	FileAccess *file;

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
	// uint32 byte count n, then the n UTF-8 bytes, no terminator.
	void add_string(String p_string) override;
	void add_variant(const Variant &p_variant) override;

	explicit Serializer_File(FileAccess *p_file);
	~Serializer_File() override;
};

#endif
