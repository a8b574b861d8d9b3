/*
 * Builds wider integers and buffers from a driver's single-byte reads and writes, removes the
 * position-based XOR scrambling, and serves a byte array as a read-only file. The 64-bit calls go
 * through the 32-bit ones and those through the 16-bit ones, so the swap flag acts at each level.
 * The memory file holds a read lock on its array from open to close, and its reads depend on the
 * pointer taken under that lock.
 */
#include "os/file_access.h"

#include <cstring>

#include "os/memory.h"
#include "os/path_translate.h"

namespace {
// Scrambled files hold each byte XOR this table's entry at (position mod 15).
const Uint8 scramble_table[15] = {
	0x5b, 0xc2, 0x17, 0x8e, 0x3d, 0xa9, 0x64, 0xf0, 0x21, 0x9c, 0x4e, 0xb7, 0x08, 0xd5, 0x73
};
} // namespace

FileAccess *(*FileAccess::create_func)() = nullptr;

FileAccess *FileAccess::create() {
	ERR_FAIL_COND_V(!create_func, nullptr, "!create_func", "0");
	return create_func();
}

String FileAccess::fix_path(const String &p_path) const {
	return path_translate(p_path);
}

Uint8 FileAccess::unencrypt(Uint8 p_byte, Uint32 p_position) {
	// XOR is its own inverse, so the same call also scrambles. Position 16 uses entry 1.
	return p_byte ^ scramble_table[p_position % 15];
}

void FileAccess::unencrypt_buffer(Uint8 *p_data, size_t p_length, Uint32 p_position) {
	// The table repeated 16 times lets whole runs of 225 bytes (a multiple of
	// 15) be combined in one simple loop, starting at any entry.
	static const struct Repeated {
		Uint8 key[15 * 16];
		Repeated() {
			for (int i = 0; i < 15 * 16; i++) {
				key[i] = scramble_table[i % 15];
			}
		}
	} repeated;
	const size_t RUN = 15 * 15;
	// The start offset is at most 14 and a run at most 225 bytes, so the highest index is 14 + 224
	// = 238, inside the 240 entries. A full run ends on a multiple of 15, so the next one starts
	// at the same entry.
	const Uint8 *key = repeated.key + p_position % 15;
	while (p_length > 0) {
		size_t n = p_length < RUN ? p_length : RUN;
		size_t i = 0;
		for (; i + 8 <= n; i += 8) {
			Uint64 d, k;
			// memcpy allows the eight bytes to lie at any alignment.
			memcpy(&d, p_data + i, 8);
			memcpy(&k, key + i, 8);
			d ^= k;
			memcpy(p_data + i, &d, 8);
		}
		for (; i < n; i++) {
			p_data[i] ^= key[i];
		}
		p_data += n;
		p_length -= n;
	}
}

Uint16 FileAccess::get_16() {
	// Separate statements fix the read order. Bytes 0x34, 0x12 give 0x1234, or 0x3412 with the
	// swap.
	Uint16 a = get_8();
	Uint16 b = get_8();
	if (endian_swap) {
		return (Uint16)((a << 8) | b);
	}
	return (Uint16)((b << 8) | a);
}

Uint32 FileAccess::get_32() {
	Uint32 x = get_16();
	Uint32 y = get_16();
	if (endian_swap) {
		return (x << 16) | y;
	}
	return (y << 16) | x;
}

Uint64 FileAccess::get_64() {
	Uint64 x = get_32();
	Uint64 y = get_32();
	if (endian_swap) {
		return (x << 32) | y;
	}
	return (y << 32) | x;
}

void FileAccess::get_buffer(Uint8 *p_dest, int p_length) {
	for (int i = 0; i < p_length; i++) {
		p_dest[i] = get_8();
	}
}

void FileAccess::store_16(Uint16 p_value) {
	Uint8 low = (Uint8)(p_value & 0xFF);
	Uint8 high = (Uint8)(p_value >> 8);
	if (endian_swap) {
		SWAP(low, high);
	}
	store_8(low);
	store_8(high);
}

void FileAccess::store_32(Uint32 p_value) {
	Uint16 low = (Uint16)(p_value & 0xFFFF);
	Uint16 high = (Uint16)(p_value >> 16);
	// Only the halves change places here; store_16 swaps the bytes inside each. With the swap,
	// 0x11223344 is stored as 11 22 33 44.
	if (endian_swap) {
		SWAP(low, high);
	}
	store_16(low);
	store_16(high);
}

void FileAccess::store_64(Uint64 p_value) {
	Uint32 low = (Uint32)(p_value & 0xFFFFFFFFu);
	Uint32 high = (Uint32)(p_value >> 32);
	if (endian_swap) {
		SWAP(low, high);
	}
	store_32(low);
	store_32(high);
}

void FileAccess::store_buffer(const Uint8 *p_src, int p_length) {
	for (int i = 0; i < p_length; i++) {
		store_8(p_src[i]);
	}
}

FileAccess::~FileAccess() {
}

/* FileAccessMemory */

Error FileAccessMemory::open(const String &p_path, int p_mode) {
	(void)p_path;
	(void)p_mode;
	return ERR_UNAVAILABLE;
}

Error FileAccessMemory::open(const DVector<Uint8> &p_data, int p_mode) {
	// Checked before close(), so a refused mode leaves an array that is already open untouched.
	if (p_mode != READ) {
		return ERR_FILE_CANT_OPEN;
	}
	close();
	data = p_data;
	length = (Uint32)data.size();
	// The lock keeps the block in place while the read pointer is in use.
	data.read_lock();
	read_ptr = data.read();
	position = 0;
	eof = false;
	opened = true;
	return OK;
}

void FileAccessMemory::close() {
	if (!opened) {
		return;
	}
	if (read_ptr) {
		// Only a lock that succeeded gave a read pointer.
		data.read_unlock();
	}
	data = DVector<Uint8>();
	// A null pointer makes later reads return 0 and set eof, although length and position keep
	// their values.
	read_ptr = nullptr;
	opened = false;
	eof = false;
}

bool FileAccessMemory::is_open() const {
	return opened;
}

void FileAccessMemory::seek(unsigned int p_position) {
	// A position past the end is accepted; the next read finds it out.
	position = p_position;
	eof = false;
}

void FileAccessMemory::seek_end(int p_position) {
	(void)p_position;
	position = length;
	eof = false;
}

Uint32 FileAccessMemory::get_pos() {
	return position;
}

Uint32 FileAccessMemory::get_len() {
	return length;
}

bool FileAccessMemory::eof_reached() const {
	// Readers loop until this is true; a memory file must say so too.
	return eof;
}

Uint8 FileAccessMemory::get_8() {
	// Past the end there is nothing to read: stay inside the array.
	if (!read_ptr || position >= length) {
		eof = true;
		return 0;
	}
	return read_ptr[position++];
}

void FileAccessMemory::get_buffer(Uint8 *p_dest, int p_length) {
	if (p_length <= 0) {
		return;
	}
	// Testing position first keeps the unsigned subtraction from wrapping. With length 10,
	// position 8 and 5 bytes asked, 2 are copied, 3 are zeroed and eof is set.
	Uint32 avail = (read_ptr && position < length) ? length - position : 0;
	Uint32 n = MIN((Uint32)p_length, avail);
	if (n > 0) {
		memcpy(p_dest, read_ptr + position, n);
		position += n;
	}
	if (n < (Uint32)p_length) {
		eof = true;
	}
	memset(p_dest + n, 0, (size_t)p_length - n);
}

Error FileAccessMemory::get_error() const {
	return OK;
}

void FileAccessMemory::store_8(Uint8 p_byte) {
	(void)p_byte;
	ERR_FAIL();
}

bool FileAccessMemory::file_exists(const String &p_path) {
	(void)p_path;
	return false;
}

FileAccessMemory::~FileAccessMemory() {
	// Releases the read lock if the file is still open.
	close();
}

void FileAccessMemory::set_as_default() {
	ERR_FAIL();
}
