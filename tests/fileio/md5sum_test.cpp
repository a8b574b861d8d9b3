/*
 * Checks MD5 at two levels: the MD5Init, MD5Update and MD5Final calls on a context, and the
 * MD5Checksum overloads for a buffer, an array and a file path. Expected digests come from the RFC
 * suite, from one update of the whole data, or from the md5sum tool. The remaining tests cover the
 * Digest type, whose failures show as an all-zero digest together with a captured error report.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fileio/md5.h"
#include "fileio/md5sum.h"
#include "fileio_test_support.h"
#include "os/file_access.h"
#include "support/error_capture.h"

using namespace fileio_test;

namespace {

// The digest is 32 lower-case hexadecimal digits, the form as_string gives, so the two compare as
// plain text.
struct SuiteEntry {
	const char *message;
	const char *digest;
};

// The test suite of RFC 1321, appendix A.5.
const SuiteEntry rfc1321_suite[] = {
	{ "", "d41d8cd98f00b204e9800998ecf8427e" },
	{ "a", "0cc175b9c0f1b6a831c399e269772661" },
	{ "abc", "900150983cd24fb0d6963f7d28e17f72" },
	{ "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
	{ "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
	{ "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
	{ "12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a" },
};

class MD5Test : public FileTest {};

TEST_F(MD5Test, RFC1321SuiteThroughEveryOverload) {
	int n = 0;
	for (const SuiteEntry &e : rfc1321_suite) {
		// strlen leaves the terminator out of the hashed bytes; the first entry therefore gives an
		// empty vector and a length of 0.
		Bytes bytes(e.message, e.message + strlen(e.message));
		std::string path = dir / ("m" + std::to_string(n++));
		write_file(path, bytes);

		MD5Checksum::Digest from_buffer = MD5Checksum::compute(bytes.data(), (int)bytes.size());
		MD5Checksum::Digest from_array = MD5Checksum::compute(to_dvector(bytes));
		MD5Checksum::Digest from_file = MD5Checksum::compute(str(path));
		EXPECT_EQ(std_str(from_buffer.as_string()), e.digest) << '"' << e.message << '"';
		EXPECT_EQ(std_str(from_array.as_string()), e.digest) << '"' << e.message << '"';
		EXPECT_EQ(std_str(from_file.as_string()), e.digest) << '"' << e.message << '"';
	}
}

// Updates in pieces of any size meet the block boundaries differently from
// one update of the whole; the digest must not change.
TEST_F(MD5Test, PiecewiseUpdatesMatchOneUpdate) {
	Bytes data(1000);
	for (size_t i = 0; i < data.size(); i++) {
		// The values wrap at 256, giving 7, 138, 13 and so on, so neighbouring 64-byte blocks
		// differ and a misplaced block would change the digest.
		data[i] = (unsigned char)(i * 131 + 7);
	}
	MD5_CTX whole;
	MD5Init(&whole);
	MD5Update(&whole, data.data(), (unsigned)data.size());
	MD5Final(&whole);

	// The sizes sit on both sides of the 56-byte padding limit and the 64-byte block; 999 leaves a
	// last update of a single byte.
	for (unsigned piece : { 1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 999u }) {
		MD5_CTX ctx;
		MD5Init(&ctx);
		for (size_t at = 0; at < data.size(); at += piece) {
			// The last piece may be shorter: with pieces of 3, the update at offset 999 takes 1
			// byte.
			unsigned n = (unsigned)std::min<size_t>(piece, data.size() - at);
			MD5Update(&ctx, data.data() + at, n);
		}
		MD5Final(&ctx);
		EXPECT_EQ(memcmp(ctx.digest, whole.digest, 16), 0) << "pieces of " << piece;
	}
}

// Lengths around the padding boundary (55, 56, 64 bytes) and a file larger
// than one read block, against coreutils md5sum.
TEST_F(MD5Test, AgreesWithMd5sum) {
	REQUIRE_TOOL("md5sum");
	for (size_t len : { (size_t)55, (size_t)56, (size_t)57, (size_t)64, (size_t)119, (size_t)120, (size_t)200000 }) {
		Bytes data(len);
		for (size_t i = 0; i < len; i++) {
			data[i] = (unsigned char)((i * 2654435761u) >> 13);
		}
		std::string path = dir / ("f" + std::to_string(len));
		write_file(path, data);
		// md5sum prints the digest first and the file name after it, so the first 32 characters
		// are the digest.
		std::string expected = run_output("md5sum '" + path + "'").substr(0, 32);
		EXPECT_EQ(std_str(MD5Checksum::compute(str(path)).as_string()), expected) << len;
		EXPECT_EQ(std_str(MD5Checksum::compute(data.data(), (int)len).as_string()), expected) << len;
	}
}

TEST_F(MD5Test, MissingFileGivesZeroDigest) {
	ErrorCapture cap;
	MD5Checksum::Digest d = MD5Checksum::compute(str(dir / "missing"));
	EXPECT_TRUE(d.is_zero());
	EXPECT_EQ(cap.last(), "Condition ' err != OK ' failed. returned: ret");
	EXPECT_EQ(cap.reports().back().file, "fileio/md5sum.cpp");
}

TEST_F(MD5Test, NoFileDriverGivesZeroDigest) {
	FileAccess *(*saved)() = FileAccess::create_func;
	FileAccess::create_func = nullptr;
	ErrorCapture cap;
	MD5Checksum::Digest d = MD5Checksum::compute(str(dir / "whatever"));
	// Put back before the checks, so that later tests can create files again.
	FileAccess::create_func = saved;
	EXPECT_TRUE(d.is_zero());
	EXPECT_EQ(cap.last(), "Condition ' !f ' failed. returned: ret");
}

TEST(MD5DigestTest, EmptyDigestIsZero) {
	MD5Checksum::Digest d;
	EXPECT_TRUE(d.is_zero());
	EXPECT_TRUE(d == MD5Checksum::Digest::ZERO);
	EXPECT_EQ(std_str(d.as_string()), "00000000000000000000000000000000");
}

TEST(MD5DigestTest, StringRoundTripAndCase) {
	ErrorCapture cap;
	MD5Checksum::Digest d(str("0123456789abcdef0123456789ABCDEF"));
	// Two digits make one byte, so the 16 digits 0 to f fill bytes 0 to 7 and the upper-case half
	// repeats them in 8 to 15.
	EXPECT_EQ(d.digest[0], 0x01);
	EXPECT_EQ(d.digest[7], 0xef);
	EXPECT_EQ(d.digest[15], 0xef);
	// Case is not kept: the upper-case half comes back in lower case.
	EXPECT_EQ(std_str(d.as_string()), "0123456789abcdef0123456789abcdef");

	MD5Checksum::Digest e;
	e.from_string(str("900150983cd24fb0d6963f7d28e17f72"));
	EXPECT_EQ(std_str(e.as_string()), "900150983cd24fb0d6963f7d28e17f72");
	// The length 3 leaves out the terminator of the literal.
	EXPECT_TRUE(e == MD5Checksum::compute((const unsigned char *)"abc", 3));
	EXPECT_FALSE(e.is_zero());

	MD5Checksum::Digest copy(e);
	EXPECT_TRUE(copy == e);
	MD5Checksum::Digest assigned;
	assigned = e;
	EXPECT_TRUE(assigned == e);
	assigned.clear();
	EXPECT_TRUE(assigned.is_zero());
	EXPECT_EQ(cap.count(), 0u);
}

TEST(MD5DigestTest, WrongLengthLeavesZero) {
	ErrorCapture cap;
	// Starts from a valid digest, so the zero seen after the first refused text shows that
	// from_string clears the old value.
	MD5Checksum::Digest d(str("900150983cd24fb0d6963f7d28e17f72"));
	for (const char *text : { "900150983cd24fb0d6963f7d28e17f7", "900150983cd24fb0d6963f7d28e17f720", "" }) {
		cap.clear();
		d.from_string(str(text));
		EXPECT_TRUE(d.is_zero()) << text;
		EXPECT_EQ(cap.last(), "Condition ' p_str.size() != 32 ' failed.") << text;
		EXPECT_EQ(cap.count(), 1u);
	}
}

// A character that is no hexadecimal digit counts 17; the byte keeps the low
// 8 bits of high * 16 | low.
TEST(MD5DigestTest, InvalidCharacterCountsSeventeen) {
	ErrorCapture cap;
	MD5Checksum::Digest d(str("g0" "0g" "zz" "00000000000000000000000000"));
	// 17 * 16 is 272, or 0x110, whose low 8 bits are 0x10.
	EXPECT_EQ(d.digest[0], (17 * 16) & 0xFF);
	EXPECT_EQ(d.digest[1], 17);
	// 0x110 | 0x11 is 0x111, which is cut to 0x11.
	EXPECT_EQ(d.digest[2], ((17 * 16) | 17) & 0xFF);
	EXPECT_EQ(d.digest[3], 0);
	// One report per bad character: one in g0, one in 0g and two in zz.
	ASSERT_EQ(cap.count(), 4u);
	for (const std::string &m : cap.messages()) {
		EXPECT_EQ(m, "Invalid character");
	}
}

TEST(MD5ComputeTest, NegativeLengthIsRefused) {
	ErrorCapture cap;
	unsigned char byte = 0;
	// The address is valid, so the length alone causes the refusal.
	EXPECT_TRUE(MD5Checksum::compute(&byte, -1).is_zero());
	EXPECT_EQ(cap.count(), 1u);
}

} // namespace
