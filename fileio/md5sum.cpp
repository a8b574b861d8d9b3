/*
 * Makes MD5 digests of files and memory with the MD5_CTX calls, and converts digests to and from
 * hexadecimal text. Each compute overload feeds a context of its own and ends in finish, which
 * copies the sixteen bytes out. The file and pointer overloads answer the failures they detect
 * with the zero digest, while empty input gives the ordinary MD5 of no bytes.
 */
#include "fileio/md5sum.h"

#include <cstring>

#include "fileio/md5.h"
#include "os/file_access.h"
#include "types/error_macros.h"

namespace {

const char alphabet[] = "0123456789abcdef";

// Value of one hexadecimal digit; any other character is reported and
// counts as 17.
int hex_value(String::CharType p_char) {
	if (p_char >= '0' && p_char <= '9') {
		return p_char - '0';
	}
	if (p_char >= 'a' && p_char <= 'f') {
		return p_char - 'a' + 10;
	}
	if (p_char >= 'A' && p_char <= 'F') {
		return p_char - 'A' + 10;
	}
	ERR_PRINT("Invalid character");
	return 17;
}

MD5Checksum::Digest finish(MD5_CTX &p_ctx) {
	MD5Final(&p_ctx);
	MD5Checksum::Digest d;
	memcpy(d.digest, p_ctx.digest, 16);
	return d;
}

// Files are read in large blocks: the digest runs at the speed of the
// reads, not of one call per byte.
const int FILE_BLOCK = 65536;

} // namespace

// Static storage starts as zeros, so a comparison made before this constructor has run sees the
// same value.
const MD5Checksum::Digest MD5Checksum::Digest::ZERO;

MD5Checksum::Digest::Digest() {
	clear();
}

MD5Checksum::Digest::Digest(const String &p_str) {
	from_string(p_str);
}

MD5Checksum::Digest::Digest(const Digest &p_other) {
	memcpy(digest, p_other.digest, 16);
}

void MD5Checksum::Digest::clear() {
	memset(digest, 0, 16);
}

bool MD5Checksum::Digest::is_zero() const {
	return *this == ZERO;
}

bool MD5Checksum::Digest::operator==(const Digest &p_other) const {
	return memcmp(digest, p_other.digest, 16) == 0;
}

MD5Checksum::Digest &MD5Checksum::Digest::operator=(const Digest &p_other) {
	memcpy(digest, p_other.digest, 16);
	return *this;
}

String MD5Checksum::Digest::as_string() const {
	String::CharType text[33];
	for (int k = 0; k < 16; k++) {
		// High nibble first: the byte 0x4F becomes the characters 4 and f.
		text[k * 2] = alphabet[digest[k] >> 4];
		text[k * 2 + 1] = alphabet[digest[k] & 0xF];
	}
	text[32] = 0;
	return String(text);
}

void MD5Checksum::Digest::from_string(const String &p_str) {
	// Done before the length check, so a refused text leaves the zero digest and not the previous
	// value.
	clear();
	ERR_FAIL_COND(p_str.size() != 32, "p_str.size() != 32");
	const String::CharType *chars = p_str.c_str();
	for (int k = 0; k < 16; k++) {
		int high = hex_value(chars[k * 2]);
		int low = hex_value(chars[k * 2 + 1]);
		// The pair "4f" gives 4 * 16 | 15 = 0x4F.
		digest[k] = (unsigned char)((high * 16) | low);
	}
}

MD5Checksum::Digest MD5Checksum::compute(const String &p_path) {
	Digest ret;
	FileAccess *f = FileAccess::create();
	ERR_FAIL_COND_V(!f, ret, "!f", "ret");
	Error err = f->open(p_path, FileAccess::READ);
	if (err != OK) {
		// Deleted here because the check below leaves the function.
		memdelete(f);
	}
	ERR_FAIL_COND_V(err != OK, ret, "err != OK", "ret");

	MD5_CTX ctx;
	MD5Init(&ctx);
	// The block lives in the static pool: a stack array of this size would
	// be too much for small thread stacks.
	uint8_t *block = (uint8_t *)Memory::alloc_static(FILE_BLOCK, "MD5Checksum::compute()");
	if (!block) {
		f->close();
		memdelete(f);
		ERR_FAIL_V(ret, "ret");
	}
	// The length is taken once and counted down: 150000 bytes are hashed as 65536, 65536 and
	// 18928.
	uint32_t left = f->get_len();
	while (left > 0) {
		int chunk = left > (uint32_t)FILE_BLOCK ? FILE_BLOCK : (int)left;
		f->get_buffer(block, chunk);
		MD5Update(&ctx, block, (unsigned int)chunk);
		left -= (uint32_t)chunk;
	}
	Memory::free_static(block);
	f->close();
	memdelete(f);
	return finish(ctx);
}

MD5Checksum::Digest MD5Checksum::compute(const unsigned char *p_bytes, int p_length) {
	ERR_FAIL_COND_V(p_length < 0, Digest(), "p_length < 0", "Digest()");
	// A null pointer is accepted with length 0, as MD5Update then returns without reading it.
	ERR_FAIL_COND_V(!p_bytes && p_length > 0, Digest(), "!p_bytes && p_length > 0", "Digest()");
	MD5_CTX ctx;
	MD5Init(&ctx);
	MD5Update(&ctx, p_bytes, (unsigned int)p_length);
	return finish(ctx);
}

MD5Checksum::Digest MD5Checksum::compute(const DVector<uint8_t> &p_bytes) {
	MD5_CTX ctx;
	MD5Init(&ctx);
	int len = p_bytes.size();
	if (len > 0) {
		// The guard has to outlive the MD5Update call, which reads through its pointer.
		DVectorRead<uint8_t> guard(p_bytes);
		const uint8_t *bytes = guard.ptr();
		if (bytes) {
			MD5Update(&ctx, bytes, (unsigned int)len);
		}
	}
	return finish(ctx);
}
