#ifndef TYPES_STRING_USTRING_H
#define TYPES_STRING_USTRING_H

#include <cstddef>
#include <cstdint>

#include "types/typedefs.h"

static_assert(sizeof(wchar_t) == 4 && (wchar_t)-1 < 0, "String characters are signed 32-bit values");

// Read-only 8-bit (or UTF-8) text made from a String, shared with a count.
class CharString {
public:
	struct Shared {
		int32_t count;
		char *data; // 0-terminated, from the static pool, owned by the record
	};

private:
	Shared *shared = nullptr;

public:
	// Drops this one's record and shares the given one.
	void take_shared(Shared *p_shared);
	// Releases the share; the last sharer frees the text, then the record.
	void free_shared();

	// The text; an empty CharString gives "".
	const char *get_data() const;
	// Bytes before the terminating 0.
	int length() const;

	CharString &operator=(const CharString &p_other);

	CharString();
	CharString(const CharString &p_other);
	// Takes ownership of a 0-terminated buffer of the static pool.
	explicit CharString(char *p_text);
	~CharString();
};

// Text of 32-bit characters in a shared copy-on-write buffer of the static
// pool. Text given as 8-bit literals is widened byte by byte as signed 8-bit
// values; ascii() and utf8() give such characters back as their low byte.
class String {
public:
	typedef wchar_t CharType;

private:
	// Buffer header; the characters and a terminating 0 follow it.
	struct SharedData {
		int32_t len;
		int32_t refcount;
	};
	static_assert(sizeof(SharedData) == 8, "the buffer header is two 32-bit values");

	SharedData *shared = nullptr;

	static CharType *chars_of(SharedData *p_shared) { return reinterpret_cast<CharType *>(p_shared + 1); }

	// Sets the length of a buffer this string owns alone. Fails (string
	// unchanged) when the length is out of range or the pool has no memory.
	[[nodiscard]] Error resize_shared(int64_t p_len);
	// Gives this string a private buffer when it shares one.
	[[nodiscard]] Error copy_on_write();
	void free_shared();

	void copy_from(const char *p_text);
	void copy_from(const CharType *p_text, int64_t p_len);
	void append(const CharType *p_text, int64_t p_len);

public:
	// Bytes of the block that holds p_length characters: the smallest power
	// of two for the header, the characters and the terminating 0; 0 when
	// the length is negative or the block would exceed INT_MAX bytes.
	static size_t _buffer_size(int64_t p_length);

	int length() const { return shared ? shared->len : 0; }
	int size() const { return length(); }
	bool empty() const { return shared == nullptr; }
	const CharType *c_str() const;

	const CharType &operator[](int p_idx) const;
	CharType &operator[](int p_idx);

	// djb2 over the characters up to the first 0; 0 for the empty string.
	uint32_t hash() const;

	bool operator==(const String &p_str) const;
	bool operator!=(const String &p_str) const;
	bool operator==(const char *p_str) const;
	bool operator!=(const char *p_str) const;
	bool operator==(const CharType *p_str) const;
	bool operator!=(const CharType *p_str) const;
	bool operator<(const String &p_str) const;
	bool operator<(const char *p_str) const;
	bool operator<(const CharType *p_str) const;
	// -1, 0 or 1; only a to z fold to A to Z.
	int nocasecmp_to(const String &p_str) const;

	String &operator+=(const String &p_str);
	String &operator+=(const char *p_str);
	String &operator+=(const CharType *p_str);
	String &operator+=(CharType p_char);
	String operator+(const String &p_str) const;
	String operator+(CharType p_char) const;
	static String chr(CharType p_char);
	// One character per byte, the byte's value as its code (no UTF-8
	// decoding), made in one allocation; a 0 byte is left out, as chr(0)
	// is the empty text. The empty string, with a report, when the text
	// would not fit a buffer or the pool has no memory.
	static String from_bytes(const uint8_t *p_bytes, int64_t p_count);

	int find(const String &p_what, int p_from = 0) const;
	int findn(const String &p_what, int p_from = 0) const;
	int find_last(const String &p_what) const;
	String substr(int p_pos, int p_count) const;
	String left(int p_n) const;
	String right(int p_pos) const;
	int get_slice_count(const String &p_separator) const;
	String get_slice(const String &p_separator, int p_slice) const;
	String strip_edges() const;
	void replace(const String &p_what, const String &p_with);
	void erase(int p_pos, int p_count);
	void insert(int p_pos, const String &p_text);
	String to_upper() const;

	int to_int() const;
	double to_double() const;
	static String num(double p_num, int p_decimals = -1);
	static String hex(int p_value, bool p_prefix = false);
	// The value of one hexadecimal digit (either case), or -1.
	static int hex_digit_value(int p_c) {
		if (p_c >= '0' && p_c <= '9') {
			return p_c - '0';
		}
		if (p_c >= 'a' && p_c <= 'f') {
			return p_c - 'a' + 10;
		}
		if (p_c >= 'A' && p_c <= 'F') {
			return p_c - 'A' + 10;
		}
		return -1;
	}

	CharString ascii(bool p_allow_extended = false) const;
	CharString utf8() const;
	// Decodes UTF-8 into this string and returns false; on malformed input
	// returns true and leaves the string as it was.
	bool parse_utf8(const char *p_utf8);
	static String utf8(const char *p_utf8);

	String operator=(const String &p_str);
	String &operator=(const char *p_str);
	String &operator=(const CharType *p_str);

	String() {}
	String(const String &p_str);
	String(const char *p_str);
	// The first p_count characters of a 0-terminated text; a negative count
	// takes all of it.
	String(const CharType *p_str, int p_count = -1);
	~String();
};

bool operator==(const char *p_left, const String &p_right);
String operator+(const char *p_left, const String &p_right);
String operator+(String::CharType p_left, const String &p_right);

#endif
