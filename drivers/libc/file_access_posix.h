#ifndef DRIVERS_LIBC_FILE_ACCESS_POSIX_H
#define DRIVERS_LIBC_FILE_ACCESS_POSIX_H

#include <cstdint>
#include <cstdio>

#include "os/file_access.h"

// The file driver over a POSIX file descriptor with a buffer of its own:
// reads are served from a block read at once, writes gather in the buffer
// until a seek, a read or the close moves them out. With the encrypt flag
// set, every byte read is de-scrambled by its position in the file; writing
// never scrambles.
class FileAccessPosix : public FileAccess {
public:
	enum {
		BLOCK_SIZE = 4096
	};

private:
	int fd = -1;
	int flags = 0; // mode of the last successful open
	Error last_error = OK;
	// The position the next read or write starts from.
	int64_t pos = 0;
	// The buffer holds either bytes read from the file at buffer_start
	// (buffer_writing false) or bytes still to be written there.
	Uint8 buffer[BLOCK_SIZE];
	int64_t buffer_start = 0;
	int buffer_len = 0;
	bool buffer_writing = false;
	// A file opened for reading keeps the length it had at the open; the
	// readers ask for it before every string and array.
	int64_t read_only_len = -1;

	// Moves pending writes to the file; the buffer is empty afterwards
	// when it held writes.
	void flush();
	// Reads up to p_length bytes at the position into p_dest; the count
	// read. Notes the end of the file when fewer come.
	int read_at_pos(Uint8 *p_dest, int p_length);
	// Refills the buffer with the block at the position; false when
	// nothing came.
	bool fill();
	void store_buffer_at_pos(const Uint8 *p_src, int p_length);
	// The file's length with the writes still in the buffer.
	int64_t get_len_keeping_error();

	static FileAccess *create_libc();

public:
	Error open(const String &p_path, int p_mode) override;
	void close() override;
	bool is_open() const override;

	void seek(unsigned int p_position) override;
	void seek_end(int p_position = 0) override;
	Uint32 get_pos() override;
	// Leaves the position and the buffer as they are, and clears a pending
	// end of file.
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

	// From the descriptor: the file read is the one stamped.
	bool get_stamp(Stamp *r_stamp) const override;

	static void set_as_default();

	FileAccessPosix();
	~FileAccessPosix() override;
};

#endif
