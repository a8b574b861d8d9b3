#ifndef FILEIO_MD5SUM_H
#define FILEIO_MD5SUM_H

#include <cstdint>

#include "types/dvector.h"
#include "types/string/ustring.h"

// MD5 digests of files, byte buffers and byte arrays.
class MD5Checksum {
public:
	struct Digest {
		unsigned char digest[16]; // in the order RFC 1321 outputs them

		static const Digest ZERO;

		void clear();
		bool is_zero() const;
		// 32 lowercase hexadecimal digits, high nibble first.
		String as_string() const;
		// Zero first; then, for a text of exactly 32 characters, one byte
		// per pair of hexadecimal digits (either case).
		void from_string(const String &p_str);

		// The sixteen bytes, in place.
		explicit operator const void *() const { return digest; }

		bool operator==(const Digest &p_other) const;
		bool operator!=(const Digest &p_other) const { return !(*this == p_other); }
		Digest &operator=(const Digest &p_other);

		Digest();
		Digest(const String &p_str);
		Digest(const Digest &p_other);
	};

	// Digest of a file's contents; the zero digest when it cannot be read.
	static Digest compute(const String &p_path);
	static Digest compute(const unsigned char *p_bytes, int p_length);
	static Digest compute(const DVector<uint8_t> &p_bytes);
};

#endif
