#include "drivers/libc/file_access_posix.h"

#include <sys/stat.h>

#include <cstring>

#include "os/memory.h"

FileAccess *FileAccessPosix::create_libc() {
	return memnew(FileAccessPosix);
}

void FileAccessPosix::set_as_default() {
	create_func = create_libc;
}

void FileAccessPosix::check_errors() {
	ERR_FAIL_COND(!f, "!f");
	if (feof(f)) {
		last_error = ERR_FILE_EOF;
	}
}

void FileAccessPosix::switch_to(LastOp p_op) {
	if (last_op != p_op && last_op != OP_NONE) {
		fseek(f, 0, SEEK_CUR);
	}
	last_op = p_op;
}

Error FileAccessPosix::open(const String &p_path, int p_mode) {
	String path = fix_path(p_path);

	ERR_FAIL_COND_V(f, ERR_ALREADY_IN_USE, "f", "ERR_ALREADY_IN_USE");

	const char *mode;
	switch (p_mode) {
		case READ:
			mode = "rb";
			break;
		case WRITE:
			mode = "wb";
			break;
		case READ_WRITE:
			mode = "wb+";
			break;
		default:
			return ERR_INVALID_PARAMETER;
	}

	CharString utf8 = path.utf8();
	// Directories, devices and pipes are not files; a missing file may still
	// be created.
	struct stat st;
	if (stat(utf8.get_data(), &st) == 0 && !S_ISREG(st.st_mode)) {
		return ERR_FILE_CANT_OPEN;
	}

	f = fopen(utf8.get_data(), mode);
	if (!f) {
		last_error = ERR_FILE_CANT_OPEN;
		return ERR_FILE_CANT_OPEN;
	}
	last_error = OK;
	flags = p_mode;
	last_op = OP_NONE;
	return OK;
}

void FileAccessPosix::close() {
	if (!f) {
		return;
	}
	fclose(f);
	f = nullptr;
}

bool FileAccessPosix::is_open() const {
	return f != nullptr;
}

void FileAccessPosix::seek(unsigned int p_position) {
	ERR_FAIL_COND(!f, "!f");
	last_error = OK;
	last_op = OP_NONE;
	if (fseek(f, (long)p_position, SEEK_SET)) {
		check_errors();
	}
}

void FileAccessPosix::seek_end(int p_position) {
	ERR_FAIL_COND(!f, "!f");
	last_op = OP_NONE;
	if (fseek(f, (long)p_position, SEEK_END)) {
		check_errors();
	}
}

Uint32 FileAccessPosix::get_pos() {
	if (!f) {
		ERR_REPORT_COND("!f");
		return 0;
	}
	long pos = ftell(f);
	if (pos == 0 && feof(f)) {
		last_error = ERR_FILE_EOF;
	}
	return (Uint32)pos;
}

Uint32 FileAccessPosix::get_len() {
	ERR_FAIL_COND_V(!f, 0, "!f", "0");
	Uint32 pos = get_pos();
	seek_end(0);
	Uint32 len = get_pos();
	seek(pos);
	return len;
}

bool FileAccessPosix::eof_reached() const {
	return last_error == ERR_FILE_EOF;
}

Uint8 FileAccessPosix::get_8() {
	if (!f) {
		ERR_REPORT_COND("!f");
		return 0;
	}
	Uint32 pos = 0;
	if (get_encrypt()) {
		pos = get_pos();
	}
	switch_to(OP_READ);
	Uint8 b;
	if (fread(&b, 1, 1, f) == 0) {
		check_errors();
		return 0;
	}
	if (get_encrypt()) {
		return unencrypt(b, pos);
	}
	return b;
}

void FileAccessPosix::get_buffer(Uint8 *p_dest, int p_length) {
	if (!f) {
		// Same outcome as reading byte by byte: one report per byte.
		FileAccess::get_buffer(p_dest, p_length);
		return;
	}
	if (p_length <= 0) {
		return;
	}
	Uint32 pos = 0;
	if (get_encrypt()) {
		pos = get_pos();
	}
	switch_to(OP_READ);
	size_t n = fread(p_dest, 1, (size_t)p_length, f);
	if (n < (size_t)p_length) {
		check_errors();
		memset(p_dest + n, 0, (size_t)p_length - n);
	}
	if (get_encrypt()) {
		unencrypt_buffer(p_dest, n, pos);
	}
}

Error FileAccessPosix::get_error() const {
	return last_error;
}

void FileAccessPosix::store_8(Uint8 p_byte) {
	ERR_FAIL_COND(!f, "!f");
	switch_to(OP_WRITE);
	fwrite(&p_byte, 1, 1, f);
}

void FileAccessPosix::store_buffer(const Uint8 *p_src, int p_length) {
	if (!f) {
		FileAccess::store_buffer(p_src, p_length);
		return;
	}
	if (p_length <= 0) {
		return;
	}
	switch_to(OP_WRITE);
	fwrite(p_src, 1, (size_t)p_length, f);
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
