/*
 * Pins down the behaviour of the wide string class and its 8-bit companion: conversions, buffer
 * sharing, searching, editing and number formatting, mostly through tables of inputs and expected
 * results. Tests that care about memory run in a fixture that puts a recording pool in front of
 * the current one, so they can check how many blocks were requested, how large they were and when
 * they were freed. Sharing is checked by comparing buffer pointers, and text with high or zero
 * characters by comparing lists of character codes.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "drivers/libc/memory_pool_static_malloc.h"
#include "os/memory.h"
#include "support/error_capture.h"
#include "types/string/ustring.h"

namespace {

// Compared with the captured message character for character, so the uneven spacing matters.
const char *const BAD_INDEX = "p_idx <0 || p_idx>=shared->len";

// Static pool that records what it is asked for and hands the work to the
// malloc pool. Installed for one test and then replaced by the previous pool.
class CountingPool : public MemoryPoolStatic {
public:
	struct Request {
		bool realloc;
		size_t bytes;
		std::string description;
	};
	MemoryPoolStatic *inner;
	std::vector<Request> requests;
	int frees = 0;

	explicit CountingPool(MemoryPoolStatic *p_inner) :
			inner(p_inner) {}

	void set_debug_level(int p_level) override { inner->set_debug_level(p_level); }
	void *alloc(size_t p_bytes, const char *p_description) override {
		// A null description is stored as empty text, since a std::string cannot be built from a
		// null pointer.
		requests.push_back({ false, p_bytes, p_description ? p_description : "" });
		return inner->alloc(p_bytes, p_description);
	}
	void *realloc(void *p_ptr, size_t p_bytes) override {
		requests.push_back({ true, p_bytes, "" });
		return inner->realloc(p_ptr, p_bytes);
	}
	void free(void *p_ptr) override {
		frees++;
		inner->free(p_ptr);
	}
	size_t get_total_mem_used() override { return inner->get_total_mem_used(); }
	int get_alloc_count() override { return inner->get_alloc_count(); }
	void *get_alloc_ptr(int p_index) override { return inner->get_alloc_ptr(p_index); }
	const char *get_alloc_description(int p_index) override { return inner->get_alloc_description(p_index); }
	size_t get_alloc_size(int p_index) override { return inner->get_alloc_size(p_index); }
	void debug_print_all_memory() override {}

	std::vector<size_t> sizes() const {
		std::vector<size_t> out;
		for (const Request &r : requests) {
			out.push_back(r.bytes);
		}
		return out;
	}
};

class StringPoolTest : public ::testing::Test {
protected:
	MemoryPoolStatic *previous = nullptr;
	CountingPool *pool = nullptr;

	void SetUp() override {
		// Read before the new pool exists, because constructing that pool replaces the singleton.
		// The previous pool also does the real work behind it.
		previous = MemoryPoolStatic::singleton;
		pool = new CountingPool(previous); // registers itself as the singleton
	}
	void TearDown() override {
		// The previous pool goes back before the delete, so the singleton does not point at a
		// destroyed object. Strings local to the test body are gone by now, so their frees still
		// went through the counting pool.
		MemoryPoolStatic::singleton = previous;
		delete pool;
	}
};

// The length is passed explicitly, so a zero byte inside the text does not cut the result short.
std::string bytes_of(const CharString &p_cs) {
	return std::string(p_cs.get_data(), (size_t)p_cs.length());
}

// Gives the codes as ints, so that negative characters and embedded zeros show up in a comparison.
std::vector<int> chars_of(const String &p_str) {
	std::vector<int> out;
	for (int i = 0; i < p_str.length(); i++) {
		out.push_back(p_str.c_str()[i]);
	}
	return out;
}

// With true, a code such as 200 becomes its single byte, but 0x20AC still becomes '?', so this
// suits only expected texts that are 8-bit.
std::string narrow(const String &p_str) {
	return bytes_of(p_str.ascii(true));
}

} // namespace

// ---------------------------------------------------------------------------
// 8-bit text and encodings

TEST(String, EightBitTextWidensSignedAndComesBack) {
	// The byte 0xE9 is 233, and read as a signed char it is 233 - 256 = -23.
	String s("\xE9");
	EXPECT_EQ(chars_of(s), std::vector<int>({ -23 }));
	EXPECT_EQ(bytes_of(s.ascii()), "\xE9");
	// A negative character goes out as its one original byte, not as a multi-byte sequence.
	EXPECT_EQ(bytes_of(s.utf8()), "\xE9");
	EXPECT_TRUE(s == "\xE9");
	EXPECT_TRUE("\xE9" == s);

	String t;
	t += "a\xFF";
	EXPECT_EQ(chars_of(t), std::vector<int>({ 'a', -1 }));
	t = "\x80z";
	EXPECT_EQ(chars_of(t), std::vector<int>({ -128, 'z' }));
}

TEST(String, Utf8DecodesAndEncodes) {
	// Decoding gives the positive code: (0x03 << 6) | 0x29 = 192 + 41 = 233. That is a different
	// character from the -23 which the plain constructor makes of the byte 0xE9.
	String e = String::utf8("\xC3\xA9");
	EXPECT_EQ(chars_of(e), std::vector<int>({ 233 }));
	EXPECT_EQ(bytes_of(e.ascii(false)), "?");
	EXPECT_EQ(bytes_of(e.ascii(true)), "\xE9");
	EXPECT_EQ(bytes_of(e.utf8()), "\xC3\xA9");
}

TEST(String, Utf8FormsOfEveryLength) {
	struct Case {
		int ch;
		std::string bytes;
	};
	// The codes sit at the edges where the encoding grows: 0x7F is the last one-byte form and 0x80
	// the first with two, and so on up to six bytes. The largest values need a wchar_t of 32 bits.
	const Case cases[] = {
		{ 0x41, "A" },
		{ 0x7F, "\x7F" },
		{ 0x80, "\xC2\x80" },
		{ 0x7FF, "\xDF\xBF" },
		{ 0x20AC, "\xE2\x82\xAC" },
		{ 0xFFFF, "\xEF\xBF\xBF" },
		{ 0x10348, "\xF0\x90\x8D\x88" },
		{ 0x1FFFFF, "\xF7\xBF\xBF\xBF" },
		{ 0x200000, "\xF8\x88\x80\x80\x80" },
		{ 0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF" },
		{ 0x4000000, "\xFC\x84\x80\x80\x80\x80" },
		{ 0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.ch);
		String s = String::chr((wchar_t)c.ch);
		EXPECT_EQ(bytes_of(s.utf8()), c.bytes);
		String back;
		// parse_utf8() returns true on failure, so false here means the bytes were accepted.
		EXPECT_FALSE(back.parse_utf8(c.bytes.c_str()));
		EXPECT_EQ(chars_of(back), std::vector<int>({ c.ch }));
	}
	// Mixed text keeps its order.
	String mixed = String::utf8("a\xC3\xA9\xE2\x82\xAC!");
	EXPECT_EQ(chars_of(mixed), std::vector<int>({ 'a', 0xE9, 0x20AC, '!' }));
}

TEST(String, ParseUtf8RejectsMalformedInputAndKeepsTheString) {
	const char *const bad[] = {
		"\xC0\x80", // overlong lead
		"\xC1\xBF", // overlong lead
		"\x80", // continuation byte as lead
		"\xE2\x82", // truncated
		"ok\xF0\x90\x8D", // truncated at the end
		"\xFE", "\xFF", // not a lead byte
		"\xC3\x41", // lead without its continuation
		"\xE0\x80\x80", // overlong three-byte form
	};
	for (const char *text : bad) {
		SCOPED_TRACE(testing::PrintToString(std::string(text)));
		// The old text is there to show that a failed parse leaves the string alone. The static
		// utf8() has no earlier text to keep and gives an empty string instead.
		String s("keep");
		ErrorCapture cap;
		EXPECT_TRUE(s.parse_utf8(text));
		EXPECT_TRUE(s == "keep");
		EXPECT_TRUE(String::utf8(text).empty());
		// Malformed input is signalled by the return value alone, without an error report.
		EXPECT_EQ(cap.count(), 0u);
	}
}

TEST(String, ParseUtf8OfEmptyTextEmptiesTheString) {
	String s("abc");
	EXPECT_FALSE(s.parse_utf8(""));
	EXPECT_TRUE(s.empty());
}

TEST(String, AsciiMapsWideCharacters) {
	String s;
	s += (wchar_t)'a';
	s += (wchar_t)200;
	s += (wchar_t)0x20AC;
	s += (wchar_t)-2;
	// Without the flag 200 has no 8-bit form and turns into '?'; with it, it becomes 0xC8. The -2
	// is what the byte 0xFE widens to, so it returns as 0xFE both times.
	EXPECT_EQ(bytes_of(s.ascii()), "a??\xFE");
	EXPECT_EQ(bytes_of(s.ascii(true)), "a\xC8?\xFE");
}

// ---------------------------------------------------------------------------
// Buffer, sharing and the empty string

TEST(String, EmptyStringHoldsNothing) {
	// Different routes to no text at all. chr(0) belongs here because it drops the zero character,
	// whereas appending one with += keeps it.
	const String empties[] = { String(), String(""), String(L""), String(L"abc", 0), String::chr(0), String("abc").substr(1, 0) };
	for (const String &s : empties) {
		EXPECT_TRUE(s.empty());
		EXPECT_EQ(s.length(), 0);
		EXPECT_EQ(s.size(), 0);
		// The usual djb2 start value of 5381 does not show through: an empty string hashes to 0.
		EXPECT_EQ(s.hash(), 0u);
		// Even without a buffer, c_str() has to point at a readable terminator.
		EXPECT_EQ(s.c_str()[0], 0);
		EXPECT_EQ(std::string(s.utf8().get_data()), "");
		EXPECT_EQ(s.utf8().length(), 0);
		EXPECT_EQ(s.ascii().length(), 0);
		EXPECT_TRUE(s == "");
		EXPECT_TRUE(s == String());
	}
	String s("abc");
	s.erase(0, 3);
	EXPECT_TRUE(s.empty());
	s = "xyz";
	s.replace("xyz", "");
	EXPECT_TRUE(s.empty());
}

TEST_F(StringPoolTest, BufferIsThePowerOfTwoThatHoldsTheText) {
	struct Case {
		const char *text;
		size_t block;
	};
	// A block holds 8 fixed bytes plus 4 for each character and the terminator, rounded up to a
	// power of two. The texts come in pairs around that step: 32 bytes fit exactly, 36 already
	// take 64.
	const Case cases[] = {
		{ "a", 16 }, // 8 + 2*4
		{ "abcd", 32 }, // 8 + 5*4 = 28
		{ "abcde", 32 }, // 8 + 6*4 = 32
		{ "abcdef", 64 }, // 8 + 7*4 = 36
		{ "abcdefghijklm", 64 }, // 8 + 14*4 = 64
		{ "abcdefghijklmn", 128 }, // 8 + 15*4 = 68
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		// Dropping earlier requests lets the count below cover this one construction.
		pool->requests.clear();
		String s(c.text);
		ASSERT_EQ(pool->requests.size(), 1u);
		EXPECT_FALSE(pool->requests[0].realloc);
		EXPECT_EQ(pool->requests[0].bytes, c.block);
		EXPECT_EQ(pool->requests[0].description, "String::resize_shared()");
	}
	pool->requests.clear();
	String empty("");
	EXPECT_TRUE(pool->requests.empty());
}

TEST_F(StringPoolTest, GrowingAsksForTheRoundedSizeEveryTime) {
	String s;
	for (int i = 0; i < 7; i++) {
		s += (wchar_t)('a' + i);
	}
	// Each append asks the pool, even when the rounded size stays the same: lengths 2 to 5 need 20
	// to 32 bytes and request 32 every time. Length 6 needs 36 and moves on to 64.
	EXPECT_EQ(pool->sizes(), std::vector<size_t>({ 16, 32, 32, 32, 32, 64, 64 }));
	// Only the first append starts from no buffer; the later ones resize the block the string
	// already owns.
	EXPECT_FALSE(pool->requests[0].realloc);
	for (size_t i = 1; i < pool->requests.size(); i++) {
		EXPECT_TRUE(pool->requests[i].realloc);
	}
	EXPECT_TRUE(s == "abcdefg");
}

// Bytes become one character each, the byte's value as the code (no UTF-8
// decoding, no widening as signed), 0 bytes left out, in one allocation.
TEST_F(StringPoolTest, FromBytesIsOneCharacterPerByteInOneAllocation) {
	const struct {
		const char *name;
		std::string bytes;
		std::wstring text;
	} cases[] = {
		{ "nothing", "", L"" },
		{ "0 bytes only", std::string("\0\0", 2), L"" },
		{ "plain", "abc", L"abc" },
		{ "0 bytes inside", std::string("a\0b\0", 4), L"ab" },
		{ "high bytes", "\xc3\xa9\xff\x80", std::wstring({ (wchar_t)0xC3, (wchar_t)0xA9, (wchar_t)0xFF, (wchar_t)0x80 }) },
	};
	for (const auto &k : cases) {
		pool->requests.clear();
		String s = String::from_bytes((const uint8_t *)k.bytes.data(), (int64_t)k.bytes.size());
		// The byte 0xC3 becomes 195 here, while the const char * constructor would make it -61.
		EXPECT_TRUE(std::wstring(s.c_str(), (size_t)s.length()) == k.text) << k.name;
		// Input made of zero bytes only leaves no characters, so no block is requested.
		EXPECT_EQ(pool->requests.size(), k.text.empty() ? 0u : 1u) << k.name;
	}
	// A null pointer gives an empty string whatever count comes with it.
	EXPECT_TRUE(String::from_bytes(nullptr, 5).empty());
}

TEST(String, BufferSizeRefusesWhatDoesNotFitAnInt) {
	struct Case {
		int64_t length;
		size_t block;
	};
	// A block of 0 means the length is refused. One character above the largest accepted length
	// needs 2^30 + 4 bytes, which rounds up to 2^31, one more than an int holds.
	const Case cases[] = {
		{ 0, 16 },
		{ 5, 32 },
		{ 6, 64 },
		{ (1 << 28) - 3, (size_t)1 << 30 }, // 8 + (2^28-2)*4 = 2^30
		{ (1 << 28) - 2, 0 }, // would need 2^31 bytes
		{ INT_MAX, 0 },
		{ (int64_t)1 << 40, 0 }, // would wrap in 32 bits
		{ INT64_MAX, 0 },
		{ -1, 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.length);
		EXPECT_EQ(String::_buffer_size(c.length), c.block);
	}
}

TEST_F(StringPoolTest, CopiesShareAndAWriteCopies) {
	String a("hello");
	String b = a;
	EXPECT_EQ(a.c_str(), b.c_str());
	String c;
	c = a;
	EXPECT_EQ(c.c_str(), a.c_str());
	// Remembered so that the checks below count only the requests made by the writes.
	size_t asked = pool->requests.size();

	// Non-const indexing on a shared buffer first gives b its own copy, which costs the one extra
	// request checked below.
	b[0] = 'j';
	EXPECT_TRUE(a == "hello");
	EXPECT_TRUE(b == "jello");
	EXPECT_NE(a.c_str(), b.c_str());
	EXPECT_EQ(pool->requests.size(), asked + 1);

	// c is gone: a owns its buffer alone again and writes in place.
	c = String();
	const wchar_t *before = a.c_str();
	a[0] = 'c';
	EXPECT_EQ(a.c_str(), before);
	EXPECT_EQ(pool->requests.size(), asked + 1);
	EXPECT_TRUE(a == "cello");

	// Reading through a const reference never copies.
	String d = a;
	// The const reference selects the const operator[]. Indexing d directly would detach it from
	// a, even for a read.
	const String &cd = d;
	EXPECT_EQ(cd[1], 'e');
	EXPECT_EQ(d.c_str(), a.c_str());
}

TEST_F(StringPoolTest, LastSharerFreesTheBuffer) {
	{
		String a("abc");
		String b = a;
		String c = b;
		// Moves b to a second buffer while a and c still hold "abc", so nothing is freed yet. At
		// the end of the block both buffers go, one free each.
		b = "other";
		EXPECT_EQ(pool->frees, 0);
	}
	EXPECT_EQ(pool->frees, 2);
}

TEST(String, SelfAssignmentAndSelfAppend) {
	String s("ab");
	s = s;
	EXPECT_TRUE(s == "ab");
	s += s;
	EXPECT_TRUE(s == "abab");
	String t = s;
	s += t;
	EXPECT_TRUE(s == "abababab");
	EXPECT_TRUE(t == "abab");
	// The source points into the buffer being replaced, so the text must be copied before that
	// buffer is released. Offset 6 of "abababab" leaves "ab".
	s = s.c_str() + 6;
	EXPECT_TRUE(s == "ab");
	// Again the source lies inside the string, and growing may move the buffer under it.
	s += s.c_str() + 1;
	EXPECT_TRUE(s == "abb");
}

TEST(String, IndexOutOfRangeReportsAndGivesZero) {
	ErrorCapture cap;
	const String cs("ab");
	// The index equal to the length is out of range too, although the terminator sits there.
	EXPECT_EQ(cs[2], 0);
	EXPECT_EQ(cs[-1], 0);
	EXPECT_EQ(String()[0], 0);
	String s("ab");
	s[5] = 'x'; // lands in a scratch cell
	// Reading back gives 0, not the 'x' just written, so a stray write does not leak into later
	// reads.
	EXPECT_EQ(s[5], 0);
	EXPECT_TRUE(s == "ab");
	// One report per bad access: two on cs, one on the empty string, then the write and the read
	// on s.
	EXPECT_EQ(cap.messages(), std::vector<std::string>(5, BAD_INDEX));
	EXPECT_EQ(cap.reports()[0].file, "types/string/ustring.cpp");
}

TEST(String, HashIsDjb2With32BitWrapAround) {
	// One step is hash * 33 + character, starting from 5381: 177573 + 97 = 177670. For the
	// character -23 further down it is 177573 - 23 = 177550.
	EXPECT_EQ(String("a").hash(), 177670u);
	EXPECT_EQ(String("abc").hash(), 193485963u);
	EXPECT_EQ(String("hello world, hello wide strings").hash(), 3883439572u);
	EXPECT_EQ(String("\xE9").hash(), 177550u); // character -23 taken as unsigned
	String with_zero("ab");
	with_zero += (wchar_t)0;
	with_zero += "c";
	EXPECT_EQ(with_zero.length(), 4);
	// Hashing stops at the first zero character although length() counts past it, so strings that
	// differ only after a zero share a hash.
	EXPECT_EQ(with_zero.hash(), String("ab").hash());
}

TEST(String, WideTextConstruction) {
	struct Case {
		const wchar_t *text;
		int count;
		const char *expected;
	};
	// A negative count takes the whole text, and a count beyond the end stops at the terminator.
	const Case cases[] = {
		{ L"hello", -1, "hello" },
		{ L"hello", 3, "hel" },
		{ L"hello", 5, "hello" },
		{ L"hello", 50, "hello" },
		{ L"hello", 0, "" },
		{ L"hello", -7, "hello" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.count);
		EXPECT_EQ(narrow(String(c.text, c.count)), c.expected);
	}
	String s;
	s = L"wide";
	EXPECT_TRUE(s == L"wide");
	EXPECT_TRUE(s != L"wid");
	EXPECT_TRUE(String() == L"");
}

// ---------------------------------------------------------------------------
// Comparison and concatenation

TEST(String, EqualityAndOrder) {
	EXPECT_TRUE(String("abc") == String("abc"));
	EXPECT_TRUE(String("abc") != String("abd"));
	EXPECT_TRUE(String("abc") != String("ab"));
	EXPECT_TRUE(String("abc") != "ab");
	EXPECT_TRUE(String("ab") != "abc");
	EXPECT_TRUE(String() != "a");
	EXPECT_TRUE(String("a") != "");

	struct Case {
		const char *a;
		const char *b;
		bool less;
	};
	// A text that is a prefix of the other is the smaller one, and characters compare as signed
	// values.
	const Case cases[] = {
		{ "abc", "abd", true },
		{ "abd", "abc", false },
		{ "ab", "abc", true },
		{ "abc", "ab", false },
		{ "", "a", true },
		{ "a", "", false },
		{ "", "", false },
		{ "abc", "abc", false },
		{ "\xE9", "A", true }, // -23 before 65
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.a) + " < " + c.b);
		// The overloads for String, 8-bit and wide text must agree on every row.
		EXPECT_EQ(String(c.a) < String(c.b), c.less);
		EXPECT_EQ(String(c.a) < c.b, c.less);
		EXPECT_EQ(String(c.a) < String(c.b).c_str(), c.less);
	}
}

TEST(String, NoCaseCompare) {
	struct Case {
		const char *a;
		const char *b;
		int result;
	};
	// Letters fold to upper case, which decides where the characters between 'Z' and 'a' sort: '['
	// is 91, above 65 but below 97, so folding down would turn the last result into -1.
	const Case cases[] = {
		{ "", "", 0 },
		{ "", "a", -1 },
		{ "a", "", 1 },
		{ "Hello", "hELLO", 0 },
		{ "abc", "ABD", -1 },
		{ "abd", "ABC", 1 },
		{ "ab", "ABC", -1 },
		{ "abc", "AB", 1 },
		{ "\xE9", "\xC9", 1 }, // only a to z fold: -23 against -55
		{ "[", "a", 1 }, // 91 against folded 65
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
		EXPECT_EQ(String(c.a).nocasecmp_to(String(c.b)), c.result);
	}
}

TEST(String, Concatenation) {
	String s("ab");
	s += "";
	s += String();
	s += L"cd";
	s += (wchar_t)'e';
	EXPECT_TRUE(s == "abcde");
	EXPECT_TRUE(s + String("f") == "abcdef");
	EXPECT_TRUE(s + (wchar_t)'!' == "abcde!");
	EXPECT_TRUE("x" + s == "xabcde");
	EXPECT_TRUE((wchar_t)'y' + s == "yabcde");
	// A zero character put in front adds nothing, while one appended with += further down is kept
	// and counted.
	EXPECT_TRUE((wchar_t)0 + s == "abcde");
	EXPECT_TRUE(s == "abcde");

	String empty;
	empty += s; // shares
	EXPECT_EQ(empty.c_str(), s.c_str());

	String z("a");
	z += (wchar_t)0;
	EXPECT_EQ(z.length(), 2);
	EXPECT_EQ(String::chr('q').length(), 1);
}

// ---------------------------------------------------------------------------
// Search and slicing

TEST(String, Find) {
	struct Case {
		const char *text;
		const char *what;
		int from;
		int pos;
	};
	// An empty pattern, a negative start and a start at or past the end all give -1. With INT_MAX
	// as the start, adding the pattern's length to it would overflow an int.
	const Case cases[] = {
		{ "abcabc", "c", 3, 5 },
		{ "abcabc", "c", 0, 2 },
		{ "abcabc", "abc", 1, 3 },
		{ "abcabc", "c", -1, -1 },
		{ "abcabc", "", 0, -1 },
		{ "", "a", 0, -1 },
		{ "abcabc", "x", 0, -1 },
		{ "abcabc", "c", 6, -1 },
		{ "abcabc", "c", INT_MAX, -1 },
		{ "abc", "abcd", 0, -1 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.text) + "/" + c.what + "/" + std::to_string(c.from));
		EXPECT_EQ(String(c.text).find(c.what, c.from), c.pos);
	}
	EXPECT_EQ(String("xABcd").findn("abC"), 1);
	EXPECT_EQ(String("xABcd").find("abC"), -1);
	// '[' and '{' are 32 apart, just like 'A' and 'a', but they are not letters and must not
	// match.
	EXPECT_EQ(String("a[b").findn("{"), -1);
	// Matches may overlap: "aa" is found at 1, not only at 0.
	EXPECT_EQ(String("aaa").find_last("aa"), 1);
	EXPECT_EQ(String("abcabc").find_last("abc"), 3);
	EXPECT_EQ(String("abc").find_last("x"), -1);
	EXPECT_EQ(String("abc").find_last(""), -1);
}

TEST(String, SubstrLeftRight) {
	String hello("hello");
	struct Case {
		String got;
		const char *expected;
	};
	// right(p) returns what follows index p, so right(1) skips "he" and right(4) is empty. A
	// position equal to the length is special and returns the whole string.
	const Case cases[] = {
		{ hello.substr(1, 3), "ell" },
		{ hello.substr(3, 10), "lo" },
		{ hello.substr(1, INT_MAX), "ello" },
		{ hello.substr(-1, 2), "" },
		{ hello.substr(5, 1), "" },
		{ hello.substr(0, 0), "" },
		{ hello.substr(0, -3), "" },
		{ hello.right(1), "llo" },
		{ hello.right(0), "ello" },
		{ hello.right(4), "" },
		{ hello.right(5), "hello" },
		{ hello.right(-1), "" },
		{ hello.left(9), "hello" },
		{ hello.left(INT_MAX), "hello" },
		{ hello.left(2), "he" },
		{ hello.left(0), "" },
		{ hello.left(-2), "" },
	};
	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(narrow(cases[i].got), cases[i].expected);
	}
	EXPECT_EQ(hello.left(9).c_str(), hello.c_str()); // whole string is shared
	EXPECT_EQ(hello.right(5).c_str(), hello.c_str());
}

TEST(String, ZeroCharacterInsideTheTextIsKept) {
	String s;
	s += (String::CharType)'a';
	s += (String::CharType)0;
	s += (String::CharType)'b';
	ASSERT_EQ(s.length(), 3);
	const std::vector<int> whole = { 'a', 0, 'b' };
	const std::vector<int> zero_b = { 0, 'b' };
	const std::vector<int> a_zero = { 'a', 0 };
	String replaced = s;
	replaced.replace("a", "x");
	String erased = s;
	erased.erase(0, 1);
	String inserted = s;
	inserted.insert(1, "x");
	// Joined from String operands, because a plain C string would end at the zero.
	String padded = String(" ") + s + String(" ");
	struct Case {
		String got;
		std::vector<int> expected;
	};
	const Case cases[] = {
		{ s.substr(0, 3), whole },
		{ s.substr(1, 2), zero_b },
		{ s.left(2), a_zero },
		{ s.right(0), zero_b },
		{ s.get_slice(",", 0), whole },
		{ (s + String(",z")).get_slice(",", 0), whole },
		{ replaced, { 'x', 0, 'b' } },
		{ erased, zero_b },
		{ inserted, { 'a', 'x', 0, 'b' } },
		{ padded.strip_edges(), whole },
		{ s.to_upper(), { 'A', 0, 'B' } },
	};
	for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
		SCOPED_TRACE(i);
		// Compared as code lists, since a comparison by C string would not see past the zero.
		EXPECT_EQ(chars_of(cases[i].got), cases[i].expected);
	}
}

TEST(String, Slices) {
	String text("a,b,,c");
	EXPECT_EQ(text.get_slice_count(","), 4);
	// Asking beyond the last field gives empty text.
	const char *const fields[] = { "a", "b", "", "c", "", "" };
	for (int i = 0; i < 6; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(narrow(text.get_slice(",", i)), fields[i]);
	}
	EXPECT_TRUE(text.get_slice(",", -1).empty());
	EXPECT_EQ(String("a::b::::c").get_slice_count("::"), 4);
	EXPECT_EQ(narrow(String("a::b::::c").get_slice("::", 3)), "c");
	// Separators do not overlap: the first two colons are one separator and the third is the text
	// of the second field.
	EXPECT_EQ(String(":::").get_slice_count("::"), 2);
	EXPECT_EQ(String("abc").get_slice_count(","), 1);
	for (int i = 0; i < 4; i++) {
		// Text without the separator comes back whole for every index tried here, unlike the split
		// text above, where an index past the end gives an empty result.
		EXPECT_EQ(narrow(String("abc").get_slice(",", i)), "abc");
	}
	EXPECT_EQ(String().get_slice_count(","), 0);
	EXPECT_EQ(String("abc").get_slice_count(""), 0);
	EXPECT_TRUE(String("abc").get_slice("", 0).empty());
}

TEST(String, StripEdges) {
	EXPECT_EQ(narrow(String("  x y \t").strip_edges()), "x y");
	EXPECT_EQ(narrow(String("\n\r x").strip_edges()), "x");
	EXPECT_TRUE(String(" \t\n ").strip_edges().empty());
	EXPECT_TRUE(String().strip_edges().empty());
	String ctl = String::chr(1) + "a" + String::chr(32);
	// Character 1 is stripped as well, so control characters count as blanks along with the space.
	EXPECT_EQ(narrow(ctl.strip_edges()), "a");
	// 8-bit text bytes above 127 are characters, not blanks.
	EXPECT_EQ(narrow(String(" caf\xE9 ").strip_edges()), "caf\xE9");
	// 0xA0 widens to 160 - 256 = -96, so a bare test for codes up to 32 would wrongly strip it.
	EXPECT_EQ(narrow(String("\xA0x\xA0").strip_edges()), "\xA0x\xA0");
}

TEST(String, ReplaceEraseInsert) {
	String s("a-b-c");
	// The replacement contains the pattern, so the scan has to go on after the inserted text;
	// rescanning it would never end.
	s.replace("-", "--");
	EXPECT_TRUE(s == "a--b--c");
	s.replace("--", "");
	EXPECT_TRUE(s == "abc");
	s.replace("", "x");
	EXPECT_TRUE(s == "abc");
	s = "aaa";
	s.replace("aa", "b");
	EXPECT_TRUE(s == "ba");
	s = "abc";
	// Pattern and target are the same string, so the pattern must stay intact while the target is
	// rewritten.
	s.replace(s, "whole");
	EXPECT_TRUE(s == "whole");

	struct EraseCase {
		int pos;
		int count;
		const char *expected;
	};
	// The range is clipped to the text: position -2 with count 3 covers -2, -1 and 0, so only the
	// 'h' goes. For position 1 with INT_MAX, the plain sum of both would overflow.
	const EraseCase erases[] = {
		{ 1, 2, "hlo" },
		{ 0, 1, "ello" },
		{ 3, 10, "hel" },
		{ 1, INT_MAX, "h" },
		{ 5, 1, "hello" },
		{ 9, 2, "hello" },
		{ 2, 0, "hello" },
		{ 2, -1, "hello" }, // nothing to erase
		{ -2, 3, "ello" }, // clipped to the text
		{ -5, 2, "hello" }, // wholly before the text
		{ -1, 0, "hello" },
	};
	for (const EraseCase &c : erases) {
		SCOPED_TRACE(std::to_string(c.pos) + "," + std::to_string(c.count));
		String e("hello");
		e.erase(c.pos, c.count);
		EXPECT_EQ(narrow(e), c.expected);
	}

	struct InsertCase {
		int pos;
		const char *expected;
	};
	// A position past the end appends, while a negative one leaves the text as it was.
	const InsertCase inserts[] = {
		{ 0, "XYabc" },
		{ 1, "aXYbc" },
		{ 3, "abcXY" },
		{ 99, "abcXY" },
		{ -1, "abc" },
	};
	for (const InsertCase &c : inserts) {
		SCOPED_TRACE(c.pos);
		String t("abc");
		t.insert(c.pos, "XY");
		EXPECT_EQ(narrow(t), c.expected);
	}
	String t("ab");
	// Inserting a string into itself uses its old text: "a" + "ab" + "b".
	t.insert(1, t);
	EXPECT_TRUE(t == "aabb");
	String u;
	u.insert(0, "new");
	EXPECT_TRUE(u == "new");
}

TEST(String, WritesDoNotReachOtherSharers) {
	String a("a-b");
	// Each copy below starts on a's buffer, so an edit that skipped the detaching step would show
	// up in a.
	String b = a;
	b.replace("-", "+");
	String c = a;
	c.erase(0, 1);
	String d = a;
	d.insert(0, "x");
	String e = a;
	e += "!";
	String f = a.to_upper();
	EXPECT_TRUE(a == "a-b");
	EXPECT_TRUE(b == "a+b");
	EXPECT_TRUE(c == "-b");
	EXPECT_TRUE(d == "xa-b");
	EXPECT_TRUE(e == "a-b!");
	EXPECT_TRUE(f == "A-B");
}

TEST(String, ToUpperFoldsOnlyAsciiLetters) {
	// '`' and '{' are the direct neighbours of 'a' and 'z', which catches a range that is one too
	// wide.
	EXPECT_EQ(narrow(String("abz{`AZ09 \xE9").to_upper()), "ABZ{`AZ09 \xE9");
	String up("UP");
	EXPECT_EQ(up.to_upper().c_str(), up.c_str()); // nothing to change: shared
}

// ---------------------------------------------------------------------------
// Numbers

TEST(String, ToInt) {
	struct Case {
		const char *text;
		int value;
	};
	// A minus flips the sign only while the value is still 0, so "--5" is 5 and "1-2" is 12. Other
	// non-digits are skipped, except the point, which ends the number. 4294967297 is 2^32 + 1 and
	// wraps to 1.
	const Case cases[] = {
		{ "", 0 },
		{ "12.7", 12 },
		{ "-3", -3 },
		{ "1-2", 12 },
		{ "--5", 5 },
		{ "---5", -5 },
		{ "-0-5", 5 }, // both signs met while the value is 0
		{ " 4x2", 42 },
		{ ".5", 0 },
		{ "abc", 0 },
		{ "2147483647", INT_MAX },
		{ "4294967297", 1 }, // 32-bit wrap-around
		{ "-2147483648", INT_MIN },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		EXPECT_EQ(String(c.text).to_int(), c.value);
	}
}

TEST(String, ToDouble) {
	struct Case {
		const char *text;
		double value;
	};
	// Unlike to_int(), this reads on after the point; a second point is skipped, so "1.2.3" is
	// 1.23.
	const Case cases[] = {
		{ "", 0.0 },
		{ ".5", 0.5 },
		{ "1.2.3", 1.23 },
		{ "-2.25", -2.25 },
		{ "--2.5", 2.5 },
		{ "3", 3.0 },
		{ "1-2.5", 12.5 },
		{ "1.-5", 1.5 }, // a sign after the point is skipped
		{ "5000000000", 5e9 }, // no 32-bit wrap for doubles
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		// The tolerance allows for decimals that have no exact binary form.
		EXPECT_NEAR(String(c.text).to_double(), c.value, 1e-12);
	}
}

TEST(String, Num) {
	struct Case {
		double value;
		int decimals;
		const char *text;
	};
	// With -1 the number of decimals follows the value, so 2.0 gives "2" and 0.5 gives "0.5". A
	// given count pads with zeros, and 0 cuts instead of rounding, so 7.9 gives "7". Values such
	// as 0.125 and 9.96875 are exact in binary, so the digits after the cut are really the ones
	// written.
	const Case cases[] = {
		{ 0.125, 2, "0.12" }, // a following 5 does not round up
		{ 0.126, 2, "0.13" },
		{ 9.96875, 1, "10.0" }, // the carry reaches the integer part
		{ 0.96875, 1, "1.0" },
		{ -1.25, 1, "-1.2" },
		{ 0.999, 2, "0.99" },
		{ 2.0, -1, "2" },
		{ 7.9, 0, "7" },
		{ 3.14159, 2, "3.14" },
		{ 0.5, -1, "0.5" },
		{ 1.25, -1, "1.25" },
		{ 0.1, -1, "0.1" },
		{ 0.7, -1, "0.7" },
		{ 1.0 / 3.0, -1, "0.333333" }, // at most 6 automatic decimals
		{ 1.0 / 3.0, 9, "0.333333" }, // more than 6 counts as 6
		{ 2.5, -3, "2" }, // other negatives: no decimals
		{ 0.05, 3, "0.050" }, // leading zeros of the decimals stay
		{ 0.0, -1, "0" },
		{ 0.0, 2, "0.00" },
		{ -0.0, 1, "0.0" }, // negative zero has no sign
		{ -0.001, 2, "-0.00" },
		{ -7.0, -1, "-7" },
		{ 348.0, -1, "348" },
		{ 2147483647.0, -1, "2147483647" },
		{ 1e10, -1, "10000000000" }, // past 32 bits: written whole
		{ -4294967296.5, 1, "-4294967296.5" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.value << " / " << c.decimals);
		EXPECT_EQ(narrow(String::num(c.value, c.decimals)), c.text);
	}
	// Infinity and NaN give a word, whatever the number of decimals.
	EXPECT_EQ(narrow(String::num(HUGE_VAL, -1)), "inf");
	EXPECT_EQ(narrow(String::num(-HUGE_VAL, 2)), "-inf");
	EXPECT_EQ(narrow(String::num(std::nan(""), 2)), "nan");
}

TEST(String, Hex) {
	struct Case {
		int value;
		bool prefix;
		const char *text;
	};
	// Zero produces no digits at all, which leaves an empty text or the bare prefix.
	const Case cases[] = {
		{ 255, true, "0xff" },
		{ 0, false, "" },
		{ 0, true, "0x" },
		{ 0x1A2b, false, "1a2b" },
		{ INT_MAX, false, "7fffffff" },
		// negative values are their 32-bit two's complement
		{ -1, false, "ffffffff" },
		{ -256, true, "0xffffff00" },
		{ INT_MIN, false, "80000000" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.value);
		EXPECT_EQ(narrow(String::hex(c.value, c.prefix)), c.text);
	}
}

// ---------------------------------------------------------------------------
// CharString

TEST_F(StringPoolTest, CharStringSharesItsRecord) {
	CharString a = String("abc").ascii();
	EXPECT_EQ(pool->requests.back().description, "String::Shared");
	// The text is requested before the record that shares it: 3 characters and a terminator make 4
	// bytes.
	EXPECT_EQ(pool->requests[pool->requests.size() - 2].description, "String::ascii()");
	EXPECT_EQ(pool->requests[pool->requests.size() - 2].bytes, 4u);
	// Read after the temporary String has died, so its own free is not part of the difference.
	int frees = pool->frees;
	{
		CharString b = a;
		EXPECT_EQ(b.get_data(), a.get_data());
		CharString c;
		c = b;
		c = c;
		EXPECT_EQ(c.get_data(), a.get_data());
		CharString d;
		d = CharString();
		EXPECT_EQ(std::string(d.get_data()), "");
	}
	EXPECT_EQ(pool->frees, frees);
	// b, c and d are gone, so a is the last sharer and both blocks are released.
	a.free_shared();
	EXPECT_EQ(pool->frees, frees + 2); // text, then record
	EXPECT_EQ(a.length(), 0);
	EXPECT_EQ(std::string(a.get_data()), "");
}

TEST(CharString, TakeSharedAndOwnership) {
	CharString a = String("xyz").utf8();
	CharString b;
	b.take_shared(nullptr);
	EXPECT_EQ(b.length(), 0);
	char *text = (char *)Memory::alloc_static(3, "test");
	text[0] = 'h';
	text[1] = 'i';
	text[2] = 0;
	// The object takes over the block itself, as the equal pointers show. It must therefore come
	// from the static allocator, and the test must not free it.
	CharString owned(text);
	EXPECT_EQ(owned.length(), 2);
	EXPECT_EQ(owned.get_data(), text);
	CharString none(nullptr);
	EXPECT_EQ(none.length(), 0);
	a = owned;
	EXPECT_EQ(a.get_data(), text);

	// A bare record handed over: the CharString becomes its only sharer and
	// frees it with its text.
	CharString::Shared *rec = (CharString::Shared *)Memory::alloc_static(sizeof(CharString::Shared), "test");
	// Starts at 0 because take_shared() adds its own reference, which brings the count to 1.
	rec->count = 0;
	rec->data = (char *)Memory::alloc_static(2, "test");
	rec->data[0] = 'r';
	rec->data[1] = 0;
	b.take_shared(rec);
	EXPECT_EQ(rec->count, 1);
	EXPECT_EQ(std::string(b.get_data()), "r");
	b.take_shared(rec); // the record it already shares: nothing changes
	EXPECT_EQ(rec->count, 1);
}
