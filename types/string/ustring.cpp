/*
 * Implements a text value over reference-counted, 0-terminated buffers of wide characters,
 * together with a smaller counted holder for encoded bytes. Copies share a buffer; a change first
 * calls copy_on_write for a private one and then resize_shared, which refuses a buffer that is
 * still shared. Empty text has no buffer at all, and the equality tests rely on that. Replacing,
 * inserting and erasing build a new text and assign it last, so the source stays readable until
 * then. The encoders fill a pool block and hand it to CharString, and the decoder replaces the
 * text only once the whole input has been read.
 */
#include "types/string/ustring.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "os/memory.h"

// ---------------------------------------------------------------------------
// CharString

void CharString::free_shared() {
	if (!shared) {
		return;
	}
	if (shared->count == 1) {
		if (shared->data) {
			Memory::free_static(shared->data);
		}
		Memory::free_static(shared);
	} else {
		shared->count--;
	}
	shared = nullptr;
}

void CharString::take_shared(Shared *p_shared) {
	// With the same record and a count of 1, releasing first would free what is about to be kept.
	if (p_shared == shared) {
		return;
	}
	free_shared();
	shared = p_shared;
	if (shared) {
		shared->count++;
	}
}

const char *CharString::get_data() const {
	return (shared && shared->data) ? shared->data : "";
}

int CharString::length() const {
	// Counted up to the first 0 byte, so a 0 character encoded into the text ends it here.
	return (shared && shared->data) ? (int)strlen(shared->data) : 0;
}

CharString &CharString::operator=(const CharString &p_other) {
	take_shared(p_other.shared);
	return *this;
}

CharString::CharString() {
}

CharString::CharString(const CharString &p_other) {
	take_shared(p_other.shared);
}

// Takes ownership of p_text, which must come from Memory's static pool because it is given back
// with free_static.
CharString::CharString(char *p_text) {
	if (!p_text) {
		return;
	}
	shared = (Shared *)Memory::alloc_static(sizeof(Shared), "String::Shared");
	if (!shared) {
		// Ownership was handed over: without a record the text would leak.
		Memory::free_static(p_text);
		return;
	}
	shared->count = 1;
	shared->data = p_text;
}

CharString::~CharString() {
	free_shared();
}

// ---------------------------------------------------------------------------
// String: buffer management

namespace {
const String::CharType zero_char = 0;
// Takes writes that go through a bad index. The non-const operator[] zeroes it on entry, so a
// stray write is not read back later.
String::CharType bad_index_cell = 0;

// Bytes 128 to 255 become negative: 0xE9 turns into -23, not 233. Comparisons with plain char text
// widen the same way, so both sides agree.
inline String::CharType widen(char p_byte) {
	return (String::CharType)(signed char)p_byte;
}

inline String::CharType fold_upper(String::CharType p_c) {
	return (p_c >= 'a' && p_c <= 'z') ? p_c - ('a' - 'A') : p_c;
}

int64_t wide_length(const String::CharType *p_text) {
	int64_t len = 0;
	while (p_text[len]) {
		len++;
	}
	return len;
}
} // namespace

// Size of the block for p_length characters and the closing 0, rounded up to a power of two; 0
// means refused. A need of 36 bytes gives 35 with 58 leading zeros, so 1 << 6 = 64, while exactly
// 32 stays 32.
size_t String::_buffer_size(int64_t p_length) {
	if (p_length < 0 || p_length > (int64_t)INT_MAX) {
		return 0;
	}
	uint64_t bytes = sizeof(SharedData) + ((uint64_t)p_length + 1) * sizeof(CharType);
	// bytes is at least 12, so the shift below is in range.
	uint64_t block = (uint64_t)1 << (64 - __builtin_clzll(bytes - 1));
	if (block > (uint64_t)INT_MAX) {
		return 0;
	}
	return (size_t)block;
}

// Sets the length and the closing 0 only: characters gained by growing are undefined until the
// caller writes them. Callers that may share the buffer run copy_on_write first. On failure the
// old text stays.
Error String::resize_shared(int64_t p_len) {
	if (shared && shared->refcount != 1) {
		ERR_PRINT("Condition ' shared->refcount!=1 ' failed.");
		return ERR_BUG;
	}
	if (p_len == length()) {
		return OK;
	}
	if (p_len == 0) {
		free_shared();
		return OK;
	}
	size_t bytes = _buffer_size(p_len);
	ERR_FAIL_COND_V(bytes == 0, ERR_OUT_OF_MEMORY, "p_len < 0 || block_size > INT_MAX", "ERR_OUT_OF_MEMORY");
	SharedData *mem;
	if (shared) {
		mem = (SharedData *)Memory::realloc_static(shared, bytes);
	} else {
		mem = (SharedData *)Memory::alloc_static(bytes, "String::resize_shared()");
	}
	// A pool that cannot grow the block leaves the old one in place, so the
	// text stays as it was.
	ERR_FAIL_COND_V(!mem, ERR_OUT_OF_MEMORY, "!mem", "ERR_OUT_OF_MEMORY");
	shared = mem;
	shared->len = (int32_t)p_len;
	shared->refcount = 1;
	chars_of(shared)[p_len] = 0;
	return OK;
}

Error String::copy_on_write() {
	if (!shared || shared->refcount == 1) {
		return OK;
	}
	size_t bytes = _buffer_size(shared->len);
	SharedData *mem = (SharedData *)Memory::alloc_static(bytes, "String::resize_shared()");
	ERR_FAIL_COND_V(!mem, ERR_OUT_OF_MEMORY, "!mem", "ERR_OUT_OF_MEMORY");
	mem->len = shared->len;
	mem->refcount = 1;
	memcpy(chars_of(mem), chars_of(shared), ((size_t)shared->len + 1) * sizeof(CharType));
	shared->refcount--;
	shared = mem;
	return OK;
}

void String::free_shared() {
	if (!shared) {
		return;
	}
	if (shared->refcount == 1) {
		Memory::free_static(shared);
	} else {
		shared->refcount--;
	}
	shared = nullptr;
}

void String::copy_from(const char *p_text) {
	free_shared();
	if (!p_text) {
		return;
	}
	int64_t len = (int64_t)strlen(p_text);
	if (resize_shared(len) != OK || !shared) {
		return;
	}
	CharType *dst = chars_of(shared);
	for (int64_t i = 0; i < len; i++) {
		dst[i] = widen(p_text[i]);
	}
}

void String::copy_from(const CharType *p_text, int64_t p_len) {
	// The text may live in this string's own buffer: fill a fresh one first.
	String fresh;
	if (p_len > 0 && fresh.resize_shared(p_len) == OK) {
		memcpy(chars_of(fresh.shared), p_text, (size_t)p_len * sizeof(CharType));
	}
	free_shared();
	// The buffer changes hands without touching its count; fresh then lets go of it so that its
	// destructor does not free it.
	shared = fresh.shared;
	fresh.shared = nullptr;
}

void String::append(const CharType *p_text, int64_t p_len) {
	if (p_len <= 0) {
		return;
	}
	// Keep a source that lies inside our own buffer alive and unmoved.
	String hold;
	if (shared) {
		uintptr_t begin = (uintptr_t)chars_of(shared);
		uintptr_t end = begin + (uintptr_t)shared->len * sizeof(CharType);
		uintptr_t src = (uintptr_t)p_text;
		if (src >= begin && src < end) {
			// The second reference makes copy_on_write below clone the buffer, so p_text keeps
			// pointing at the old block until hold dies.
			hold = *this;
		}
	}
	int64_t old_len = length();
	// The order matters, since resize_shared refuses a buffer with other holders. The sum is
	// 64-bit, so an excessive length is refused instead of wrapping.
	if (copy_on_write() != OK || resize_shared(old_len + p_len) != OK) {
		return;
	}
	memcpy(chars_of(shared) + old_len, p_text, (size_t)p_len * sizeof(CharType));
}

// ---------------------------------------------------------------------------
// Construction and access

String String::operator=(const String &p_str) {
	if (p_str.shared != shared) {
		free_shared();
		shared = p_str.shared;
		if (shared) {
			shared->refcount++;
		}
	}
	return *this;
}

String &String::operator=(const char *p_str) {
	copy_from(p_str);
	return *this;
}

String &String::operator=(const CharType *p_str) {
	copy_from(p_str, p_str ? wide_length(p_str) : 0);
	return *this;
}

String::String(const String &p_str) {
	shared = p_str.shared;
	if (shared) {
		shared->refcount++;
	}
}

String::String(const char *p_str) {
	copy_from(p_str);
}

String::String(const CharType *p_str, int p_count) {
	if (!p_str || p_count == 0) {
		return;
	}
	int64_t len = 0;
	// A negative p_count reads to the 0; otherwise it is an upper limit, tested first so that no
	// character past it is read. "hello" with 3 gives "hel".
	while ((p_count < 0 || len < p_count) && p_str[len]) {
		len++;
	}
	copy_from(p_str, len);
}

String::~String() {
	free_shared();
}

const String::CharType *String::c_str() const {
	return shared ? chars_of(shared) : &zero_char;
}

const String::CharType &String::operator[](int p_idx) const {
	if (!shared || p_idx < 0 || p_idx >= shared->len) {
		ERR_PRINT("p_idx <0 || p_idx>=shared->len");
		return zero_char;
	}
	return chars_of(shared)[p_idx];
}

// Takes a private buffer even when the caller only reads, because the reference allows writing. It
// must not be kept across a later change of the text, which may move the buffer.
String::CharType &String::operator[](int p_idx) {
	bad_index_cell = 0;
	if (!shared || p_idx < 0 || p_idx >= shared->len) {
		ERR_PRINT("p_idx <0 || p_idx>=shared->len");
		return bad_index_cell;
	}
	if (copy_on_write() != OK) {
		return bad_index_cell;
	}
	return chars_of(shared)[p_idx];
}

uint32_t String::hash() const {
	if (!shared) {
		return 0;
	}
	uint32_t h = 5381;
	// Stops at the first 0 character, so texts that differ only behind one hash alike; equality
	// still tells them apart. "a" gives 5381 * 33 + 97 = 177670.
	for (const CharType *c = chars_of(shared); *c; c++) {
		h = h * 33 + (uint32_t)*c;
	}
	return h;
}

// ---------------------------------------------------------------------------
// Comparison

bool String::operator==(const String &p_str) const {
	// Also true for two empty strings, which both have no buffer. Past the length test both sides
	// therefore have one, and memcmp gets no null.
	if (shared == p_str.shared) {
		return true;
	}
	if (length() != p_str.length()) {
		return false;
	}
	return memcmp(chars_of(shared), chars_of(p_str.shared), (size_t)length() * sizeof(CharType)) == 0;
}

bool String::operator!=(const String &p_str) const {
	return !(*this == p_str);
}

bool String::operator==(const char *p_str) const {
	if (!p_str || !*p_str) {
		return !shared;
	}
	int len = length();
	const CharType *c = c_str();
	for (int i = 0; i < len; i++) {
		if (!p_str[i] || widen(p_str[i]) != c[i]) {
			return false;
		}
	}
	return p_str[len] == 0;
}

bool String::operator!=(const char *p_str) const {
	return !(*this == p_str);
}

bool String::operator==(const CharType *p_str) const {
	if (!p_str || !*p_str) {
		return !shared;
	}
	int len = length();
	const CharType *c = c_str();
	for (int i = 0; i < len; i++) {
		if (!p_str[i] || p_str[i] != c[i]) {
			return false;
		}
	}
	return p_str[len] == 0;
}

bool String::operator!=(const CharType *p_str) const {
	return !(*this == p_str);
}

namespace {
// Lexicographic order on character values over explicit lengths.
template <class T, class F>
bool less_than(const String::CharType *p_a, int64_t p_alen, const T *p_b, int64_t p_blen, F p_conv) {
	int64_t n = p_alen < p_blen ? p_alen : p_blen;
	for (int64_t i = 0; i < n; i++) {
		String::CharType b = p_conv(p_b[i]);
		// Characters are signed, so widened bytes 128 to 255 sort before all of ASCII.
		if (p_a[i] != b) {
			return p_a[i] < b;
		}
	}
	return p_alen < p_blen;
}
} // namespace

bool String::operator<(const String &p_str) const {
	return less_than(c_str(), length(), p_str.c_str(), p_str.length(), [](CharType c) { return c; });
}

bool String::operator<(const char *p_str) const {
	if (!p_str) {
		return false;
	}
	return less_than(c_str(), length(), p_str, (int64_t)strlen(p_str), widen);
}

bool String::operator<(const CharType *p_str) const {
	if (!p_str) {
		return false;
	}
	return less_than(c_str(), length(), p_str, wide_length(p_str), [](CharType c) { return c; });
}

int String::nocasecmp_to(const String &p_str) const {
	if (empty() && p_str.empty()) {
		return 0;
	}
	if (empty()) {
		return -1;
	}
	if (p_str.empty()) {
		return 1;
	}
	const CharType *a = c_str();
	const CharType *b = p_str.c_str();
	int alen = length();
	int blen = p_str.length();
	int n = alen < blen ? alen : blen;
	for (int i = 0; i < n; i++) {
		// Folding goes to upper case, which decides where the signs between the cases fall: '_'
		// (95) comes after 'b', folded to 66.
		CharType ca = fold_upper(a[i]);
		CharType cb = fold_upper(b[i]);
		if (ca != cb) {
			return ca < cb ? -1 : 1;
		}
	}
	if (alen == blen) {
		return 0;
	}
	return alen < blen ? -1 : 1;
}

bool operator==(const char *p_left, const String &p_right) {
	return p_right == p_left;
}

// ---------------------------------------------------------------------------
// Concatenation

String &String::operator+=(const String &p_str) {
	if (p_str.empty()) {
		return *this;
	}
	if (empty()) {
		*this = p_str;
		return *this;
	}
	// A copy keeps the source alive when it is this very string.
	String src = p_str;
	append(src.c_str(), src.length());
	return *this;
}

String &String::operator+=(const char *p_str) {
	if (!p_str || !*p_str) {
		return *this;
	}
	int64_t add = (int64_t)strlen(p_str);
	int64_t old_len = length();
	if (copy_on_write() != OK || resize_shared(old_len + add) != OK) {
		return *this;
	}
	CharType *dst = chars_of(shared) + old_len;
	for (int64_t i = 0; i < add; i++) {
		dst[i] = widen(p_str[i]);
	}
	return *this;
}

String &String::operator+=(const CharType *p_str) {
	if (p_str) {
		append(p_str, wide_length(p_str));
	}
	return *this;
}

String &String::operator+=(CharType p_char) {
	int64_t old_len = length();
	if (copy_on_write() != OK || resize_shared(old_len + 1) != OK) {
		return *this;
	}
	chars_of(shared)[old_len] = p_char;
	return *this;
}

String String::operator+(const String &p_str) const {
	String res = *this;
	res += p_str;
	return res;
}

String String::operator+(CharType p_char) const {
	String res = *this;
	res += p_char;
	return res;
}

String String::chr(CharType p_char) {
	String res;
	if (p_char) {
		res += p_char;
	}
	return res;
}

// Bytes keep their values 128 to 255 here, unlike in the char constructor, and 0 bytes are
// dropped: 65, 0, 233 gives the two characters 65 and 233.
String String::from_bytes(const uint8_t *p_bytes, int64_t p_count) {
	String res;
	if (!p_bytes || p_count <= 0) {
		return res;
	}
	int64_t len = 0;
	for (int64_t i = 0; i < p_count; i++) {
		len += p_bytes[i] != 0;
	}
	if (len == 0 || res.resize_shared(len) != OK) {
		return String();
	}
	CharType *out = chars_of(res.shared);
	for (int64_t i = 0; i < p_count; i++) {
		if (p_bytes[i] != 0) {
			*out++ = (CharType)p_bytes[i];
		}
	}
	return res;
}

String operator+(const char *p_left, const String &p_right) {
	String res(p_left);
	res += p_right;
	return res;
}

String operator+(String::CharType p_left, const String &p_right) {
	String res = String::chr(p_left);
	res += p_right;
	return res;
}

// ---------------------------------------------------------------------------
// Search and slicing

namespace {
// Index of the first match at or after p_from. An empty p_what or a negative p_from finds nothing.
template <bool NOCASE>
int find_impl(const String &p_str, const String &p_what, int p_from) {
	int len = p_str.length();
	int wlen = p_what.length();
	if (p_from < 0 || wlen == 0 || len == 0) {
		return -1;
	}
	const String::CharType *s = p_str.c_str();
	const String::CharType *w = p_what.c_str();
	// 64-bit, so i + wlen cannot overflow when p_from is near INT_MAX; a p_what longer than the
	// rest never enters the loop.
	for (int64_t i = p_from; i + wlen <= len; i++) {
		int j = 0;
		for (; j < wlen; j++) {
			String::CharType a = s[i + j];
			String::CharType b = w[j];
			if (NOCASE) {
				a = fold_upper(a);
				b = fold_upper(b);
			}
			if (a != b) {
				break;
			}
		}
		if (j == wlen) {
			return (int)i;
		}
	}
	return -1;
}
} // namespace

int String::find(const String &p_what, int p_from) const {
	return find_impl<false>(*this, p_what, p_from);
}

int String::findn(const String &p_what, int p_from) const {
	return find_impl<true>(*this, p_what, p_from);
}

int String::find_last(const String &p_what) const {
	int found = -1;
	int pos = find(p_what, 0);
	while (pos != -1) {
		found = pos;
		// One step on, not a whole match, so overlapping ones count: "aa" in "aaa" is last found
		// at 1.
		pos = find(p_what, pos + 1);
	}
	return found;
}

String String::substr(int p_pos, int p_count) const {
	int len = length();
	if (p_pos < 0 || p_pos >= len || p_count <= 0) {
		return String();
	}
	int64_t end = (int64_t)p_pos + p_count;
	if (end > len) {
		end = len;
	}
	// Copied by count: a 0 character inside the text is a character like
	// any other and does not end the result.
	String res;
	res.copy_from(c_str() + p_pos, end - p_pos);
	return res;
}

String String::left(int p_n) const {
	if (p_n <= 0) {
		return String();
	}
	if (p_n < length()) {
		return substr(0, p_n);
	}
	return *this;
}

// The text after index p_pos, not the last p_pos characters: right(1) of "abcd" is "cd". The last
// index gives an empty string, an index past the end the whole text.
String String::right(int p_pos) const {
	if (p_pos < 0) {
		return String();
	}
	if (p_pos >= length()) {
		return *this;
	}
	return substr(p_pos + 1, length() - p_pos - 1);
}

// Matches do not overlap, and empty slices count: "a,b," split at "," has three. Empty text has
// none.
int String::get_slice_count(const String &p_separator) const {
	if (empty() || p_separator.empty()) {
		return 0;
	}
	int count = 1;
	int pos = find(p_separator, 0);
	while (pos != -1) {
		count++;
		pos = find(p_separator, pos + p_separator.length());
	}
	return count;
}

String String::get_slice(const String &p_separator, int p_slice) const {
	if (empty() || p_separator.empty() || p_slice < 0) {
		return String();
	}
	// start moves behind one separator per turn. For slice 1 of "a,b" it goes to 2, no further
	// separator is found, and the slice runs to the end: "b".
	int start = 0;
	for (int i = 0; i < p_slice; i++) {
		int pos = find(p_separator, start);
		if (pos == -1) {
			// No separator at all: every slice is the whole text.
			return start == 0 ? *this : String();
		}
		start = pos + p_separator.length();
	}
	int end = find(p_separator, start);
	if (end == -1) {
		end = length();
	}
	return substr(start, end - start);
}

String String::strip_edges() const {
	// Blanks and control characters are 0 to 32. Negative characters are
	// 8-bit text bytes 128 to 255 and stay.
	auto is_edge = [](CharType c) { return c >= 0 && c <= 32; };
	int len = length();
	const CharType *s = c_str();
	int begin = 0;
	while (begin < len && is_edge(s[begin])) {
		begin++;
	}
	int end = len;
	while (end > begin && is_edge(s[end - 1])) {
		end--;
	}
	if (begin == 0 && end == len) {
		return *this;
	}
	String res;
	res.copy_from(s + begin, end - begin);
	return res;
}

void String::replace(const String &p_what, const String &p_with) {
	if (p_what.empty()) {
		return;
	}
	int pos = find(p_what, 0);
	if (pos == -1) {
		return;
	}
	String res;
	int start = 0;
	// The search runs over the unchanged original, so text put in is not searched again and
	// replacing "a" by "aa" ends. It also lets p_what or p_with be this very string.
	while (pos != -1) {
		res.append(c_str() + start, pos - start);
		res += p_with;
		start = pos + p_what.length();
		pos = find(p_what, start);
	}
	res.append(c_str() + start, length() - start);
	*this = res;
}

void String::erase(int p_pos, int p_count) {
	// The range is clipped to the text; what lies outside erases nothing.
	int64_t len = length();
	// A start before the text uses up part of the count: erase(-2, 5) on "abcdef" removes indices
	// 0 to 2 and leaves "def".
	int64_t begin = p_pos < 0 ? 0 : p_pos;
	int64_t end = (int64_t)p_pos + (p_count < 0 ? 0 : p_count);
	if (end > len) {
		end = len;
	}
	if (begin >= end) {
		return;
	}
	String res = left((int)begin);
	res.append(c_str() + end, len - end);
	*this = res;
}

void String::insert(int p_pos, const String &p_text) {
	if (p_pos < 0 || p_text.empty()) {
		return;
	}
	int len = length();
	if (p_pos > len) {
		p_pos = len;
	}
	String res = left(p_pos);
	res += p_text;
	res.append(c_str() + p_pos, len - p_pos);
	*this = res;
}

String String::to_upper() const {
	String res = *this;
	int len = res.length();
	for (int i = 0; i < len; i++) {
		CharType c = c_str()[i];
		if (c >= 'a' && c <= 'z') {
			// The first change gives res its own buffer; this string is left as it was, and text
			// without lower case letters stays shared.
			res[i] = fold_upper(c);
		}
	}
	return res;
}

// ---------------------------------------------------------------------------
// Numbers

int String::to_int() const {
	int len = length();
	const CharType *s = c_str();
	// Every digit before the first '.' counts, whatever stands between: "a1b2" reads 12. A '-'
	// flips the sign as long as the value is 0, so "--5" is 5 and "1-2" is 12. Unsigned arithmetic
	// lets numbers that are too long wrap modulo 2^32.
	uint32_t value = 0;
	int sign = 1;
	for (int i = 0; i < len && s[i] != '.'; i++) {
		CharType c = s[i];
		if (c >= '0' && c <= '9') {
			value = value * 10 + (uint32_t)(c - '0');
		} else if (c == '-' && value == 0) {
			sign = -sign;
		}
	}
	return (int)(int32_t)(value * (uint32_t)sign);
}

double String::to_double() const {
	int len = length();
	const CharType *s = c_str();
	double integer = 0;
	double sign = 1;
	int i = 0;
	for (; i < len && s[i] != '.'; i++) {
		CharType c = s[i];
		if (c >= '0' && c <= '9') {
			integer = integer * 10 + (c - '0');
		} else if (c == '-' && integer == 0) {
			sign = -sign;
		}
	}
	double fraction = 0;
	double factor = 0.1;
	// The first step skips the '.', and ends the loop at once when there was none. Exponents are
	// not understood: "1e3" reads 13.
	for (i++; i < len; i++) {
		CharType c = s[i];
		if (c >= '0' && c <= '9') {
			fraction += (c - '0') * factor;
			factor *= 0.1;
		}
	}
	return sign * (integer + fraction);
}

// A p_decimals of -1 writes as many decimals as needed, at most six; 0 and values below -1 write
// none and cut the fraction off, so 2.7 gives 2.
String String::num(double p_num, int p_decimals) {
	const int max_digits = 6;
	if (std::isnan(p_num)) {
		return "nan";
	}
	bool neg = p_num < 0;
	double x = neg ? -p_num : p_num;
	if (std::isinf(x)) {
		return neg ? "-inf" : "inf";
	}
	// The digit arithmetic runs on doubles, so integer parts past the
	// 32-bit range are written whole rather than wrapped.
	double ip = std::trunc(x);

	int decimals = 0;
	if (p_decimals > max_digits) {
		decimals = max_digits;
	} else if (p_decimals > 0 || p_decimals == -1) {
		decimals = p_decimals;
	}

	int digits = 0;
	int64_t dec = 0;
	if (decimals > 0 || (decimals == -1 && x != ip)) {
		double f = x - ip;
		int64_t all_nines = 0;
		while (true) {
			f *= 10.0;
			// f is never reduced, so its last integer digit is the current decimal: 0.14159 grows
			// to 1.4159, then 14.159, and dec to 1, then 14. Six decimals and the rounding digit
			// keep f below 10^7.
			dec = dec * 10 + (int64_t)f % 10;
			all_nines = all_nines * 10 + 9;
			digits++;
			if (decimals == -1) {
				if (digits == max_digits || f - std::trunc(f) < 1e-6) {
					break;
				}
			} else if (digits == decimals) {
				break;
			}
		}
		f *= 10.0;
		// The digit after the last one shown decides, and only 6 or more rounds up: at one decimal
		// 0.25 gives 0.2 and 0.27 gives 0.3.
		if ((int64_t)f % 10 > 5) {
			if (dec != all_nines) {
				dec++;
			} else if (digits == 1) {
				// x.9 rounding up carries into the integer part.
				dec = 0;
				ip += 1;
			}
			// With two or more decimals an all-nines fraction is cut off
			// rather than carried: 0.999 at two decimals shows 0.99.
		}
	}

	char int_text[400];
	// Just below the int64_t limit of about 9.22e18, so the cast is in range.
	if (ip < 9.2e18) {
		snprintf(int_text, sizeof(int_text), "%lld", (long long)ip);
	} else {
		snprintf(int_text, sizeof(int_text), "%.0f", ip);
	}
	String res;
	if (neg) {
		res += "-";
	}
	res += int_text;
	if (digits > 0) {
		char dec_text[16];
		// Padded with zeros to the digit count: dec 5 with two digits is .05, not .5.
		snprintf(dec_text, sizeof(dec_text), ".%0*lld", digits, (long long)dec);
		res += dec_text;
	}
	return res;
}

String String::hex(int p_value, bool p_prefix) {
	// Negative values are written as their 32-bit two's complement.
	static const char digits[] = "0123456789abcdef";
	uint32_t v = (uint32_t)p_value;
	char buf[11];
	int pos = sizeof(buf) - 1;
	buf[pos] = 0;
	while (v) {
		buf[--pos] = digits[v & 0xF];
		v >>= 4;
	}
	if (p_prefix) {
		buf[--pos] = 'x';
		buf[--pos] = '0';
	}
	return String(buf + pos);
}

// ---------------------------------------------------------------------------
// Encodings

CharString String::ascii(bool p_allow_extended) const {
	if (empty()) {
		return CharString();
	}
	int len = length();
	char *text = (char *)Memory::alloc_static((size_t)len + 1, "String::ascii()");
	ERR_FAIL_COND_V(!text, CharString(), "!text", "CharString()");
	const CharType *s = c_str();
	CharType limit = p_allow_extended ? 255 : 127;
	for (int i = 0; i < len; i++) {
		// Negative characters pass both limits and turn back into the byte they were widened from:
		// -23 & 0xFF is 233.
		text[i] = s[i] > limit ? '?' : (char)(s[i] & 0xFF);
	}
	text[len] = 0;
	return CharString(text);
}

namespace {
// utf8() sizes its block with this and picks the lead byte by it, so a change here must match the
// switch there. Values past 0x1FFFFF take the older five and six byte forms.
int utf8_length(String::CharType p_c) {
	if (p_c <= 0x7F) { // negative characters included
		return 1;
	} else if (p_c <= 0x7FF) {
		return 2;
	} else if (p_c <= 0xFFFF) {
		return 3;
	} else if (p_c <= 0x1FFFFF) {
		return 4;
	} else if (p_c <= 0x3FFFFFF) {
		return 5;
	}
	return 6;
}
} // namespace

// Negative characters go out as their single original byte, so text widened from bytes comes back
// unchanged, valid UTF-8 or not.
CharString String::utf8() const {
	if (empty()) {
		return CharString();
	}
	int len = length();
	const CharType *s = c_str();
	uint64_t bytes = 0;
	for (int i = 0; i < len; i++) {
		bytes += (uint64_t)utf8_length(s[i]);
	}
	ERR_FAIL_COND_V(bytes + 1 > (uint64_t)INT_MAX, CharString(), "bytes + 1 > INT_MAX", "CharString()");
	char *text = (char *)Memory::alloc_static((size_t)bytes + 1, "String::utf8()");
	ERR_FAIL_COND_V(!text, CharString(), "!text", "CharString()");
	uint8_t *out = (uint8_t *)text;
	for (int i = 0; i < len; i++) {
		uint32_t c = (uint32_t)s[i];
		int n = utf8_length(s[i]);
		switch (n) {
			case 1:
				*out++ = (uint8_t)(c & 0xFF);
				continue;
			case 2:
				*out++ = (uint8_t)(0xC0 | (c >> 6));
				break;
			case 3:
				*out++ = (uint8_t)(0xE0 | ((c >> 12) & 0x0F));
				break;
			case 4:
				*out++ = (uint8_t)(0xF0 | ((c >> 18) & 0x07));
				break;
			case 5:
				*out++ = (uint8_t)(0xF8 | ((c >> 24) & 0x03));
				break;
			default:
				*out++ = (uint8_t)(0xFC | ((c >> 30) & 0x01));
				break;
		}
		// Six bits a byte, highest first: 0x20AC has the lead 0xE2, then k = 1 gives 0x82 and k =
		// 0 gives 0xAC.
		for (int k = n - 2; k >= 0; k--) {
			*out++ = (uint8_t)(0x80 | ((c >> (6 * k)) & 0x3F));
		}
	}
	*out = 0;
	return CharString(text);
}

// Returns true on failure, lack of memory included, and then leaves this string untouched. Null or
// empty input is no failure and empties it.
bool String::parse_utf8(const char *p_utf8) {
	if (!p_utf8 || !*p_utf8) {
		free_shared();
		return false;
	}
	const uint8_t *in = (const uint8_t *)p_utf8;
	size_t remaining = strlen(p_utf8);

	// Every character starts with one byte that is not a continuation byte;
	// their count sizes the buffer, which malformed input may leave too long
	// (it is trimmed at the end).
	int64_t leads = 0;
	for (size_t i = 0; i < remaining; i++) {
		leads += (in[i] & 0xC0) != 0x80;
	}
	String decoded;
	if (leads == 0) {
		return true; // nothing but continuation bytes
	}
	if (decoded.resize_shared(leads) != OK) {
		return true;
	}
	CharType *out = chars_of(decoded.shared);
	int64_t count = 0;
	while (remaining > 0) {
		uint8_t b = in[0];
		size_t seq;
		if (b < 0x80) {
			seq = 1;
		} else if ((b & 0xE0) == 0xC0) {
			seq = 2;
		} else if ((b & 0xF0) == 0xE0) {
			seq = 3;
		} else if ((b & 0xF8) == 0xF0) {
			seq = 4;
		} else if ((b & 0xFC) == 0xF8) {
			seq = 5;
		} else if ((b & 0xFE) == 0xFC) {
			seq = 6;
		} else {
			return true; // a continuation byte, 0xFE or 0xFF
		}
		// Checked before the continuation bytes are read, so in[k] stays inside the text.
		if (seq > remaining) {
			return true; // truncated sequence
		}
		uint32_t value;
		if (seq == 1) {
			value = b;
		} else if (seq == 2) {
			if ((b & 0x1E) == 0) {
				return true; // overlong lead 0xC0 or 0xC1
			}
			value = b & 0x1F;
		} else {
			// Keeps the payload bits of the lead: 0x0F for three bytes, 0x07 for four, down to
			// 0x01 for six.
			value = b & (0xFF >> (seq + 1));
		}
		for (size_t k = 1; k < seq; k++) {
			uint8_t cont = in[k];
			if ((cont & 0xC0) != 0x80) {
				return true;
			}
			if (k == 2 && value == 0 && ((cont & 0x7F) >> (7 - seq)) == 0) {
				return true; // overlong
			}
			value = (value << 6) | (cont & 0x3F);
		}
		// Each sequence uses up one of the lead bytes counted above, so count cannot pass the
		// buffer's length.
		out[count++] = (CharType)value;
		remaining -= seq;
		in += seq;
	}
	if (decoded.resize_shared(count) != OK) {
		return true;
	}
	*this = decoded;
	return false;
}

String String::utf8(const char *p_utf8) {
	String res;
	// The failure flag is dropped: input that parse_utf8 refuses gives an empty string.
	res.parse_utf8(p_utf8);
	return res;
}
