#include "drivers/libc/file_access_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "os/memory.h"

namespace {

// Reads up to p_length bytes: the count read, and through r_end whether
// the end of the file stopped it. A regular file gives everything up to its
// end in one call; a short count means the end was met.
int64_t read_at(int p_fd, Uint8 *p_dest, int64_t p_length, int64_t p_offset, bool *r_end) {
	ssize_t n;
	do {
		n = pread(p_fd, p_dest, (size_t)p_length, (off_t)p_offset);
	} while (n < 0 && errno == EINTR);
	*r_end = n >= 0 && n < p_length;
	return n < 0 ? 0 : n;
}

void write_fully(int p_fd, const Uint8 *p_src, int64_t p_length, int64_t p_offset) {
	int64_t done = 0;
	while (done < p_length) {
		ssize_t n = pwrite(p_fd, p_src + done, (size_t)(p_length - done), (off_t)(p_offset + done));
		if (n < 0 && errno == EINTR) {
			continue;
		}
		if (n <= 0) {
			return; // as with stdio, a failed write is not reported
		}
		done += n;
	}
}

} // namespace

FileAccess *FileAccessPosix::create_libc() {
	return memnew(FileAccessPosix);
}

void FileAccessPosix::set_as_default() {
	create_func = create_libc;
}

void FileAccessPosix::flush() {
	if (buffer_writing && buffer_len > 0) {
		write_fully(fd, buffer, buffer_len, buffer_start);
	}
	if (buffer_writing) {
		buffer_writing = false;
		buffer_len = 0;
	}
}

bool FileAccessPosix::fill() {
	flush();
	// Blocks start at multiples of the block size: values read in any order
	// from the same part of the file share one read.
	const int64_t start = pos - pos % BLOCK_SIZE;
	bool end = false;
	int64_t n = read_at(fd, buffer, BLOCK_SIZE, start, &end);
	buffer_start = start;
	buffer_len = (int)n;
	if (pos >= start + n) {
		if (end) {
			last_error = ERR_FILE_EOF;
		}
		return false;
	}
	return true;
}

int FileAccessPosix::read_at_pos(Uint8 *p_dest, int p_length) {
	int done = 0;
	while (done < p_length) {
		if (!buffer_writing && pos >= buffer_start && pos < buffer_start + buffer_len) {
			int n = (int)MIN((int64_t)(p_length - done), buffer_start + buffer_len - pos);
			memcpy(p_dest + done, buffer + (pos - buffer_start), (size_t)n);
			done += n;
			pos += n;
			continue;
		}
		int left = p_length - done;
		if (left >= BLOCK_SIZE) {
			// Large reads go straight to the caller's memory.
			flush();
			bool end = false;
			int64_t n = read_at(fd, p_dest + done, left, pos, &end);
			done += (int)n;
			pos += n;
			if (n < left) {
				if (end) {
					last_error = ERR_FILE_EOF;
				}
				break;
			}
			continue;
		}
		if (!fill()) {
			break;
		}
	}
	return done;
}

Error FileAccessPosix::open(const String &p_path, int p_mode) {
	String path = fix_path(p_path);

	ERR_FAIL_COND_V(fd >= 0, ERR_ALREADY_IN_USE, "f", "ERR_ALREADY_IN_USE");

	int mode;
	switch (p_mode) {
		case READ:
			mode = O_RDONLY;
			break;
		case WRITE:
			mode = O_WRONLY | O_CREAT | O_TRUNC;
			break;
		case READ_WRITE:
			mode = O_RDWR | O_CREAT | O_TRUNC;
			break;
		default:
			return ERR_INVALID_PARAMETER;
	}

	CharString utf8 = path.utf8();
	// Directories, devices and pipes are not files; a missing file may still
	// be created. Before a write the path is looked at first (opening a
	// pipe for writing could wait, or truncate what is not a file); a file
	// to read is opened without waiting and looked at through its
	// descriptor, which also gives its length.
	struct stat st;
	if (p_mode != READ && stat(utf8.get_data(), &st) == 0 && !S_ISREG(st.st_mode)) {
		return ERR_FILE_CANT_OPEN;
	}
	if (p_mode == READ) {
		mode |= O_NONBLOCK;
	}

	int opened;
	do {
		opened = ::open(utf8.get_data(), mode, 0666);
	} while (opened < 0 && errno == EINTR);
	if (opened < 0) {
		last_error = ERR_FILE_CANT_OPEN;
		return ERR_FILE_CANT_OPEN;
	}
	read_only_len = -1;
	if (p_mode == READ) {
		if (fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
			::close(opened);
			return ERR_FILE_CANT_OPEN;
		}
		read_only_len = (int64_t)st.st_size;
	}
	fd = opened;
	last_error = OK;
	flags = p_mode;
	pos = 0;
	buffer_start = 0;
	buffer_len = 0;
	buffer_writing = false;
	return OK;
}

void FileAccessPosix::close() {
	if (fd < 0) {
		return;
	}
	flush();
	::close(fd);
	fd = -1;
	buffer_len = 0;
}

bool FileAccessPosix::is_open() const {
	return fd >= 0;
}

void FileAccessPosix::seek(unsigned int p_position) {
	ERR_FAIL_COND(fd < 0, "!f");
	last_error = OK;
	// The buffer stays: a seek inside it costs nothing.
	pos = p_position;
}

void FileAccessPosix::seek_end(int p_position) {
	ERR_FAIL_COND(fd < 0, "!f");
	int64_t at = (int64_t)get_len_keeping_error() + p_position;
	if (at >= 0) {
		pos = at;
	}
}

Uint32 FileAccessPosix::get_pos() {
	if (fd < 0) {
		ERR_REPORT_COND("!f");
		return 0;
	}
	return (Uint32)pos;
}

int64_t FileAccessPosix::get_len_keeping_error() {
	if (read_only_len >= 0) {
		return read_only_len;
	}
	struct stat st;
	int64_t len = fstat(fd, &st) == 0 ? (int64_t)st.st_size : 0;
	if (buffer_writing && buffer_start + buffer_len > len) {
		len = buffer_start + buffer_len; // writes not yet in the file
	}
	return len;
}

Uint32 FileAccessPosix::get_len() {
	ERR_FAIL_COND_V(fd < 0, 0, "!f", "0");
	last_error = OK;
	return (Uint32)get_len_keeping_error();
}

bool FileAccessPosix::get_stamp(Stamp *r_stamp) const {
	struct stat st;
	if (fd < 0 || fstat(fd, &st) != 0) {
		return false;
	}
	r_stamp->device = (uint64_t)st.st_dev;
	r_stamp->node = (uint64_t)st.st_ino;
	r_stamp->length = (uint64_t)st.st_size;
	r_stamp->written_ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
	r_stamp->changed_ns = (int64_t)st.st_ctim.tv_sec * 1000000000 + st.st_ctim.tv_nsec;
	return true;
}

bool FileAccessPosix::eof_reached() const {
	return last_error == ERR_FILE_EOF;
}

Uint8 FileAccessPosix::get_8() {
	if (fd < 0) {
		ERR_REPORT_COND("!f");
		return 0;
	}
	Uint32 at = (Uint32)pos;
	Uint8 b;
	if (!buffer_writing && pos >= buffer_start && pos < buffer_start + buffer_len) {
		b = buffer[pos - buffer_start];
		pos++;
	} else if (read_at_pos(&b, 1) == 0) {
		return 0;
	}
	if (get_encrypt()) {
		return unencrypt(b, at);
	}
	return b;
}

void FileAccessPosix::get_buffer(Uint8 *p_dest, int p_length) {
	if (fd < 0) {
		// Same outcome as reading byte by byte: one report per byte.
		FileAccess::get_buffer(p_dest, p_length);
		return;
	}
	if (p_length <= 0) {
		return;
	}
	Uint32 at = (Uint32)pos;
	int n = read_at_pos(p_dest, p_length);
	if (n < p_length) {
		memset(p_dest + n, 0, (size_t)(p_length - n));
	}
	if (get_encrypt()) {
		unencrypt_buffer(p_dest, (size_t)n, at);
	}
}

Error FileAccessPosix::get_error() const {
	return last_error;
}

void FileAccessPosix::store_buffer_at_pos(const Uint8 *p_src, int p_length) {
	if (buffer_writing && (pos != buffer_start + buffer_len || buffer_len + p_length > BLOCK_SIZE)) {
		flush();
	}
	if (!buffer_writing) {
		// Bytes read ahead would go stale.
		buffer_len = 0;
		if (p_length >= BLOCK_SIZE) {
			write_fully(fd, p_src, p_length, pos);
			pos += p_length;
			return;
		}
		buffer_writing = true;
		buffer_start = pos;
	}
	memcpy(buffer + buffer_len, p_src, (size_t)p_length);
	buffer_len += p_length;
	pos += p_length;
}

void FileAccessPosix::store_8(Uint8 p_byte) {
	ERR_FAIL_COND(fd < 0, "!f");
	if (buffer_writing && pos == buffer_start + buffer_len && buffer_len < BLOCK_SIZE) {
		buffer[buffer_len++] = p_byte;
		pos++;
		return;
	}
	store_buffer_at_pos(&p_byte, 1);
}

void FileAccessPosix::store_buffer(const Uint8 *p_src, int p_length) {
	if (fd < 0) {
		FileAccess::store_buffer(p_src, p_length);
		return;
	}
	if (p_length <= 0) {
		return;
	}
	store_buffer_at_pos(p_src, p_length);
}

bool FileAccessPosix::file_exists(const String &p_path) {
	String path = fix_path(p_path);
	FILE *g = fopen(path.utf8().get_data(), "rb");
	if (!g) {
		return false;
	}
	fclose(g);
	return true;
}

FileAccessPosix::FileAccessPosix() {
}

FileAccessPosix::~FileAccessPosix() {
	close();
}
