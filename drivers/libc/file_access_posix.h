#ifndef DRIVERS_LIBC_FILE_ACCESS_POSIX_H
#define DRIVERS_LIBC_FILE_ACCESS_POSIX_H

#include <cstdio>

#include "os/file_access.h"

// The file driver over C stdio streams. With the encrypt flag set, every byte
// read is de-scrambled by its position in the file; writing never scrambles.
class FileAccessPosix : public FileAccess {
	FILE *f = nullptr;
	int flags = 0; // mode of the last successful open
	Error last_error = OK;
	// stdio needs a positioning call between a write and a read (and back).
	enum LastOp {
		OP_NONE,
		OP_READ,
		OP_WRITE,
	};
	LastOp last_op = OP_NONE;

	void switch_to(LastOp p_op);

	// After a failed read or seek: notes the end of the file.
	void check_errors();

	static FileAccess *create_libc();

public:
	Error open(const String &p_path, int p_mode) override;
	void close() override;
	bool is_open() const override;

	void seek(unsigned int p_position) override;
	void seek_end(int p_position = 0) override;
	Uint32 get_pos() override;
	// Leaves the position where it was, and clears a pending end of file.
	Uint32 get_len() override;

	bool eof_reached() const override;

	// 0 when nothing could be read.
	Uint8 get_8() override;
	void get_buffer(Uint8 *p_dest, int p_length) override;

	Error get_error() const override;

	void store_8(Uint8 p_byte) override;
	void store_buffer(const Uint8 *p_src, int p_length) override;

	// Whether the (translated) path can be opened for reading.
	bool file_exists(const String &p_path) override;

	static void set_as_default();

	FileAccessPosix();
	~FileAccessPosix() override;
};

#endif
