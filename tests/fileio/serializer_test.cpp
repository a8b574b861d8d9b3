/*
 * Tests the binary serializers and their readers in two pairs: SerializerArray with
 * DeserializerBuffer in memory, and Serializer_File with Deserializer_File over a FileAccess. One
 * table of writes and expected bytes serves both writers, and round trips then read values back in
 * the order they were written. The later file tests use ClaimingFile, whose stated length can
 * differ from its content and which counts seeks, bytes asked and peak memory. They show that a
 * stored count neither sizes a buffer nor is believed before the file's length has been checked.
 * The memory reader tests end the file with short, negative and overflowing counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "fileio/deserializer_buffer.h"
#include "fileio/deserializer_file.h"
#include "fileio/serializer_array.h"
#include "fileio/serializer_file.h"
#include "fileio_test_support.h"
#include "os/file_access.h"
#include "os/memory.h"
#include "types/variant.h"
#include "support/claiming_file.h"
#include "support/posix_file_test.h"
#include "support/error_capture.h"

namespace {

// One write, and the bytes it gives with the endian-swap flag clear and set
// (the memory writer never swaps).
struct PrimitiveCase {
	const char *name;
	std::function<void(Serializer *)> write;
	Bytes plain;
	Bytes swapped;
};

// Built once on first use and shared by the memory and the file tests, so a case added here must
// hold for both writers.
const std::vector<PrimitiveCase> &primitive_cases() {
	static const std::vector<PrimitiveCase> cases = {
		{ "int8", [](Serializer *s) { s->add_int8(-2); }, { 0xFE }, { 0xFE } },
		{ "uint8", [](Serializer *s) { s->add_uint8(0x81); }, { 0x81 }, { 0x81 } },
		{ "int16", [](Serializer *s) { s->add_int16(-2); }, { 0xFE, 0xFF }, { 0xFF, 0xFE } },
		{ "uint16", [](Serializer *s) { s->add_uint16(0x0102); }, { 0x02, 0x01 }, { 0x01, 0x02 } },
		{ "int32", [](Serializer *s) { s->add_int32(-2); }, { 0xFE, 0xFF, 0xFF, 0xFF }, { 0xFF, 0xFF, 0xFF, 0xFE } },
		{ "uint32", [](Serializer *s) { s->add_uint32(0x01020304); }, { 4, 3, 2, 1 }, { 1, 2, 3, 4 } },
		{ "int64", [](Serializer *s) { s->add_int64(-2); }, { 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF }, { 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE } },
		{ "uint64", [](Serializer *s) { s->add_uint64(0x0102030405060708ull); }, { 8, 7, 6, 5, 4, 3, 2, 1 }, { 1, 2, 3, 4, 5, 6, 7, 8 } },
		// Floats and doubles stay least significant byte first.
		{ "float", [](Serializer *s) { s->add_float(1.0f); }, { 0, 0, 0x80, 0x3F }, { 0, 0, 0x80, 0x3F } },
		{ "double", [](Serializer *s) { s->add_double(1.0); }, { 0, 0, 0, 0, 0, 0, 0xF0, 0x3F }, { 0, 0, 0, 0, 0, 0, 0xF0, 0x3F } },
		{ "uint8_array", [](Serializer *s) { const unsigned char a[] = { 1, 2, 3 }; s->add_uint8_array(a, 3); }, { 1, 2, 3 }, { 1, 2, 3 } },
		{ "uint16_array", [](Serializer *s) { const unsigned short a[] = { 0x0102, 0x0304 }; s->add_uint16_array(a, 2); }, { 2, 1, 4, 3 }, { 1, 2, 3, 4 } },
		{ "uint32_array", [](Serializer *s) { const unsigned int a[] = { 0x01020304 }; s->add_uint32_array(a, 1); }, { 4, 3, 2, 1 }, { 1, 2, 3, 4 } },
		{ "uint64_array", [](Serializer *s) { const unsigned long long a[] = { 1 }; s->add_uint64_array(a, 1); }, { 1, 0, 0, 0, 0, 0, 0, 0 }, { 0, 0, 0, 0, 0, 0, 0, 1 } },
		{ "float_array", [](Serializer *s) { const float a[] = { 1.0f, -2.0f }; s->add_float_array(a, 2); }, { 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0 }, { 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0 } },
		{ "double_array", [](Serializer *s) { const double a[] = { 1.0 }; s->add_double_array(a, 1); }, { 0, 0, 0, 0, 0, 0, 0xF0, 0x3F }, { 0, 0, 0, 0, 0, 0, 0xF0, 0x3F } },
		{ "empty and negative counts", [](Serializer *s) {
			 // Each source array has one real element, so a writer that ignored the count would
			 // leave bytes in the output.
			 const unsigned char b[] = { 1 };
			 const unsigned short h[] = { 1 };
			 const unsigned int w[] = { 1 };
			 const unsigned long long q[] = { 1 };
			 const float f[] = { 1 };
			 const double d[] = { 1 };
			 s->add_uint8_array(b, 0);
			 s->add_uint8_array(b, -1);
			 s->add_uint16_array(h, -1);
			 s->add_uint32_array(w, -1);
			 s->add_uint64_array(q, -1);
			 s->add_float_array(f, -1);
			 s->add_double_array(d, 0);
		 },
				{}, {} },
		{ "color", [](Serializer *s) { s->add_color(Color(1, 2, 3, 4)); }, { 1, 2, 3, 4 }, { 1, 2, 3, 4 } },
		{ "vector3", [](Serializer *s) { s->add_vector3(Vector3(1, 0, 0)); }, { 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0 }, { 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0 } },
	};
	return cases;
}

} // namespace

TEST(SerializerArray, PrimitivesAreLittleEndian) {
	for (const PrimitiveCase &c : primitive_cases()) {
		SerializerArray s;
		c.write(&s);
		EXPECT_EQ(bytes_of(s.get_array()), c.plain) << c.name;
	}
}

// The memory form counts the terminator as part of the text: "A" is stored as 2, 0x41, 0, and an
// empty string as 1 followed by its 0. The file form below counts the text alone.
TEST(SerializerArray, StringIsCountedAndTerminated) {
	SerializerArray s;
	s.add_uint32(1);
	s.add_string("A");
	EXPECT_EQ(bytes_of(s.get_array()), (Bytes{ 1, 0, 0, 0, 2, 0, 0, 0, 0x41, 0 }));

	SerializerArray e;
	e.add_string("");
	EXPECT_EQ(bytes_of(e.get_array()), (Bytes{ 1, 0, 0, 0, 0 }));

	// UTF-8, and an embedded 0 character ends the text.
	SerializerArray u;
	String t;
	// 0xE9 becomes the two bytes C3 A9 in UTF-8; with the terminator the count is 3, and the x
	// after the 0 character is lost.
	t += (String::CharType)0xE9;
	t += (String::CharType)0;
	t += "x";
	u.add_string(t);
	EXPECT_EQ(bytes_of(u.get_array()), (Bytes{ 3, 0, 0, 0, 0xC3, 0xA9, 0 }));
}

TEST(SerializerArray, CompositeSizes) {
	struct Case {
		const char *name;
		std::function<void(Serializer *)> write;
		int bytes;
	};
	// The sizes show the width of the elements: 128 is 16 values of 8 bytes and 32 is 4 of them,
	// while 24 and 12 are 6 and 3 floats of 4 bytes.
	const Case cases[] = {
		{ "matrix4", [](Serializer *s) { s->add_matrix4(Matrix4()); }, 128 },
		{ "plane", [](Serializer *s) { s->add_plane(Plane()); }, 32 },
		{ "rect3", [](Serializer *s) { s->add_rect3(Rect3()); }, 24 },
		{ "quat", [](Serializer *s) { s->add_quat(Quat()); }, 32 },
		{ "vector3", [](Serializer *s) { s->add_vector3(Vector3()); }, 12 },
		{ "color", [](Serializer *s) { s->add_color(Color()); }, 4 },
	};
	for (const Case &c : cases) {
		SerializerArray s;
		c.write(&s);
		EXPECT_EQ(s.get_array().size(), c.bytes) << c.name;
	}
}

TEST(SerializerArray, Matrix4IsDoublesInStorageOrder) {
	Matrix4 m;
	for (int i = 0; i < 16; i++) {
		// The whole numbers 1 to 16 are exact in both float and double, so the comparison below
		// needs no tolerance.
		m.elements[i] = (float)(i + 1);
	}
	SerializerArray s;
	s.add_matrix4(m);
	Bytes b = bytes_of(s.get_array());
	for (int i = 0; i < 16; i++) {
		double d;
		// memcpy reads the double without asking for an aligned address; the comparison relies on
		// a little-endian host.
		memcpy(&d, b.data() + 8 * i, 8);
		EXPECT_EQ(d, (double)(i + 1));
	}
}

TEST(SerializerArray, CopiesOfTheArrayKeepTheirContent) {
	SerializerArray s;
	s.add_uint8(1);
	// A copy and not a reference: the writes that follow, and the clear, must not show through it.
	DVector<Uint8> first = s.get_array();
	s.add_uint8(2);
	s.add_uint32(3);
	EXPECT_EQ(bytes_of(first), (Bytes{ 1 }));
	EXPECT_EQ(bytes_of(s.get_array()), (Bytes{ 1, 2, 3, 0, 0, 0 }));

	s.clear();
	EXPECT_EQ(s.get_array().size(), 0);
	s.add_uint8(9);
	EXPECT_EQ(bytes_of(s.get_array()), (Bytes{ 9 }));
	EXPECT_EQ(bytes_of(first), (Bytes{ 1 }));
}

TEST(SerializerArray, LargeOutputIsExact) {
	SerializerArray s;
	const int n = 100000;
	for (int i = 0; i < n; i++) {
		s.add_uint32((unsigned int)i);
	}
	// Held by reference, so the array is not copied. The pointer from read is used only between
	// read_lock and read_unlock.
	const DVector<Uint8> &a = s.get_array();
	ASSERT_EQ(a.size(), 4 * n);
	a.read_lock();
	const Uint8 *p = a.read();
	bool ok = true;
	for (int i = 0; i < n && ok; i++) {
		// Put together byte by byte, so the check does not depend on the byte order of the host.
		Uint32 v = (Uint32)p[4 * i] | ((Uint32)p[4 * i + 1] << 8) | ((Uint32)p[4 * i + 2] << 16) | ((Uint32)p[4 * i + 3] << 24);
		// The loop ends at the first wrong value, and the result is tested once after the unlock
		// instead of 100000 times.
		ok = v == (Uint32)i;
	}
	a.read_unlock();
	EXPECT_TRUE(ok);
}

TEST(SerializerArray, LockedArrayRefusesWrites) {
	SerializerArray s;
	s.add_uint8(1);
	// A reference to the writer's own array, so the lock taken here is the one its next writes
	// meet.
	const DVector<Uint8> &a = s.get_array();
	a.read_lock();
	{
		ErrorCapture cap;
		s.add_uint8(2);
		s.add_uint32(3);
		// One report per add call: the four bytes of the uint32 are refused as a whole, not one by
		// one.
		EXPECT_EQ(cap.count(), 2u);
		EXPECT_EQ(cap.last(), "Condition ' Memory::is_locked(mem) ' failed. returned: ERR_LOCKED");
		EXPECT_EQ(cap.reports()[0].file, "types/dvector.h");
		EXPECT_EQ(a.size(), 1);
	}
	a.read_unlock();
	// Writing works again after the unlock, and the refused 2 and 3 leave no trace between 1 and
	// 4.
	s.add_uint8(4);
	EXPECT_EQ(bytes_of(s.get_array()), (Bytes{ 1, 4 }));
}

// --- File pair ---

class SerializerFileTest : public PosixFileTest {
protected:
	// Writes through a Serializer_File and returns the raw bytes of the file. It closes the file
	// before reading it back, so nothing is left in a buffer, and it leaves the swap flag of fa as
	// p_swap set it.
	Bytes write_file(const std::function<void(Serializer *)> &p_write, bool p_swap) {
		EXPECT_EQ(fa->open(path("out"), FileAccess::WRITE), OK);
		fa->set_endian_swap(p_swap);
		Serializer_File s(fa);
		p_write(&s);
		fa->close();
		return TempDir::read(dir / "out");
	}
	// Leaves fa open for reading at the first byte; a caller that wants to open other bytes closes
	// it first.
	void open_bytes(const Bytes &p_bytes) {
		TempDir::write(dir / "in", p_bytes);
		ASSERT_EQ(fa->open(path("in"), FileAccess::READ), OK);
	}
};

TEST_F(SerializerFileTest, PrimitivesFollowTheSwapFlagExceptFloats) {
	for (const PrimitiveCase &c : primitive_cases()) {
		EXPECT_EQ(write_file(c.write, false), c.plain) << c.name;
		EXPECT_EQ(write_file(c.write, true), c.swapped) << c.name << " swapped";
	}
}

TEST_F(SerializerFileTest, StringIsCountedWithoutTerminator) {
	EXPECT_EQ(write_file([](Serializer *s) { s->add_string("A"); }, false), (Bytes{ 1, 0, 0, 0, 0x41 }));
	EXPECT_EQ(write_file([](Serializer *s) { s->add_string(""); }, false), (Bytes{ 0, 0, 0, 0 }));
	// The swap flag reverses the count but not the text, which is written byte by byte.
	EXPECT_EQ(write_file([](Serializer *s) { s->add_string("AB"); }, true), (Bytes{ 0, 0, 0, 2, 0x41, 0x42 }));
}

TEST_F(SerializerFileTest, RoundTripWithAndWithoutSwap) {
	for (bool swap : { false, true }) {
		write_file([](Serializer *s) {
			s->add_int8(-5);
			s->add_int16(-300);
			// Several values lie outside the signed range of their width, such as 65000 and
			// 4000000000, so a reader that lost the unsigned type would return something else.
			s->add_uint16(65000);
			s->add_int32(-70000);
			s->add_uint32(4000000000u);
			s->add_int64(-5000000000ll);
			s->add_uint64(18000000000000000000ull);
			s->add_float(0.25f);
			s->add_double(-1.5);
			s->add_string("hello");
			s->add_quat(Quat(1, 2, 3, 4));
			s->add_rect3(Rect3(Vector3(1, 2, 3), Vector3(4, 5, 6)));
			s->add_plane(Plane(1, 0, 0, 7));
			s->add_color(Color(9, 8, 7, 6));
		},
				swap);
		ASSERT_EQ(fa->open(path("out"), FileAccess::READ), OK);
		// The flag must match the one used for writing, since the file does not record it.
		fa->set_endian_swap(swap);
		Deserializer_File d(fa);
		// The reads follow the order of the writes exactly: the data carries no type marks, so one
		// read of another width would shift everything after it.
		EXPECT_EQ(d.get_int8(), -5);
		EXPECT_EQ(d.get_int16(), -300);
		EXPECT_EQ(d.get_uint16(), 65000);
		EXPECT_EQ(d.get_int32(), -70000);
		EXPECT_EQ(d.get_uint32(), 4000000000u);
		EXPECT_EQ(d.get_int64(), -5000000000ll);
		EXPECT_EQ(d.get_uint64(), 18000000000000000000ull);
		EXPECT_EQ(d.get_float(), 0.25f);
		EXPECT_EQ(d.get_double(), -1.5);
		EXPECT_TRUE(d.get_string() == "hello");
		EXPECT_TRUE(d.get_quat() == Quat(1, 2, 3, 4));
		Rect3 r = d.get_rect3();
		EXPECT_TRUE(r.pos == Vector3(1, 2, 3) && r.size == Vector3(4, 5, 6));
		Plane p = d.get_plane();
		EXPECT_TRUE(p.normal == Vector3(1, 0, 0) && p.d == 7);
		Color c = d.get_color();
		EXPECT_TRUE(c.r == 9 && c.g == 8 && c.b == 7 && c.a == 6);
		// Every byte has been read but none beyond them, so the end flag is still clear.
		EXPECT_FALSE(fa->eof_reached());
		fa->close();
		fa->set_endian_swap(false);
	}
}

TEST_F(SerializerFileTest, ArraysRoundTrip) {
	write_file([](Serializer *s) {
		const unsigned char b[] = { 1, 2, 3 };
		// 65535 reads the same in either byte order, so it is the 1 beside it that shows a missing
		// swap.
		const unsigned short h[] = { 1, 65535 };
		const unsigned int w[] = { 7, 0xFFFFFFFF };
		const unsigned long long q[] = { 1ull << 40 };
		const float f[] = { 0.5f, -0.5f };
		const double d[] = { 3.25 };
		s->add_uint8_array(b, 3);
		s->add_uint16_array(h, 2);
		s->add_uint32_array(w, 2);
		s->add_uint64_array(q, 1);
		s->add_float_array(f, 2);
		s->add_double_array(d, 1);
	},
			true);
	ASSERT_EQ(fa->open(path("out"), FileAccess::READ), OK);
	fa->set_endian_swap(true);
	Deserializer_File d(fa);
	unsigned char b[3];
	unsigned short h[2];
	unsigned int w[2];
	unsigned long long q[1];
	float f[2];
	double x[1];
	// Array writes store no count, so the reader has to ask for the same counts in the same order.
	d.get_uint8_array(b, 3);
	d.get_uint16_array(h, 2);
	d.get_uint32_array(w, 2);
	d.get_uint64_array(q, 1);
	d.get_float_array(f, 2);
	d.get_double_array(x, 1);
	EXPECT_TRUE(b[0] == 1 && b[1] == 2 && b[2] == 3);
	EXPECT_TRUE(h[0] == 1 && h[1] == 65535);
	EXPECT_TRUE(w[0] == 7 && w[1] == 0xFFFFFFFF);
	EXPECT_EQ(q[0], 1ull << 40);
	EXPECT_TRUE(f[0] == 0.5f && f[1] == -0.5f);
	EXPECT_EQ(x[0], 3.25);
}

TEST_F(SerializerFileTest, StringScratchIsReusedExactly) {
	write_file([](Serializer *s) {
		// The texts get shorter each time: characters left in the scratch buffer by the long one
		// would show up at the end of the next.
		s->add_string("a much longer string than the next");
		s->add_string("short");
		s->add_string("");
	},
			false);
	ASSERT_EQ(fa->open(path("out"), FileAccess::READ), OK);
	Deserializer_File d(fa);
	EXPECT_TRUE(d.get_string() == "a much longer string than the next");
	EXPECT_TRUE(d.get_string() == "short");
	EXPECT_TRUE(d.get_string().empty());
}

TEST_F(SerializerFileTest, StringCountBeyondTheFileIsRefused) {
	struct Case {
		const char *name;
		Bytes bytes;
	};
	// The counts are 4 with three bytes left, 0xFFFFFFFF, and 0x80000000, which would be negative
	// as a signed 32-bit number and pass a signed comparison.
	const Case cases[] = {
		{ "one byte short", { 4, 0, 0, 0, 'a', 'b', 'c' } },
		{ "huge", { 0xFF, 0xFF, 0xFF, 0xFF, 'a' } },
		{ "just over 2^31", { 0, 0, 0, 0x80, 'a' } },
	};
	for (const Case &c : cases) {
		open_bytes(c.bytes);
		Deserializer_File d(fa);
		ErrorCapture cap;
		EXPECT_TRUE(d.get_string().empty()) << c.name;
		ASSERT_EQ(cap.count(), 1u) << c.name;
		EXPECT_EQ(cap.last(), "Condition ' len>file->get_len()-file->get_pos() ' failed. returned: \"\"");
		EXPECT_EQ(cap.reports()[0].file, "fileio/deserializer_file.cpp");
		// Only the count was consumed.
		EXPECT_EQ(fa->get_pos(), 4u) << c.name;
		// Closed on each round because open_bytes opens the same object again.
		fa->close();
	}

	// A count that fits exactly is read.
	open_bytes({ 3, 0, 0, 0, 'a', 'b', 'c' });
	Deserializer_File d(fa);
	EXPECT_TRUE(d.get_string() == "abc");
}

TEST_F(SerializerFileTest, StringAtTheEndOfTheFile) {
	open_bytes({ 1, 0 });
	Deserializer_File d(fa);
	ErrorCapture cap;
	EXPECT_TRUE(d.get_string().empty());
	// The count itself is cut after 2 of its 4 bytes. The reader gives an empty string and the end
	// flag tells why; nothing is reported.
	EXPECT_TRUE(fa->eof_reached());
	EXPECT_EQ(cap.count(), 0u);
}

// What remains follows the length the file claims, call by call: a claim
// is checked (a seek to its last byte and back) the first time it is made
// and again whenever the file claims another length, never when the same
// claim is asked again; a false claim counts 0, and a claim below the
// position asks nothing of the file. The position and the end flag stay.
TEST(DeserializerFileClaimingLength, EachClaimIsCheckedOnceAndAgainWhenItChanges) {
	Bytes bytes(100, 7);
	ClaimingFile file;
	ASSERT_EQ(file.open(fileio_test::to_dvector(bytes), FileAccess::READ), OK);
	file.seek(10);
	struct Step {
		const char *name;
		Uint32 claimed;
		// The claimed length minus position 10 when the claim holds, as in 100 - 10 = 90;
		// otherwise 0.
		int64_t remaining;
		// Whether this step must seek and read to test the claim.
		bool checked;
	};
	const Step steps[] = {
		{ "holds its claim", 100, 90, true },
		{ "the same claim again", 100, 90, false },
		{ "shrinks, still past the position", 60, 50, true },
		{ "grows back", 100, 90, true },
		{ "claims more than it holds, after holding it", 400, 0, true },
		{ "the same false claim again", 400, 0, false },
		{ "shrinks below the position", 5, 0, false },
		{ "at the position", 10, 0, false },
		{ "holds its claim again", 100, 90, true },
		{ "grows by a byte it does not hold", 101, 0, true },
	};
	// One reader serves all the steps, because it is the reader that remembers the last claim it
	// checked. The steps therefore depend on their order.
	Deserializer_File d(&file);
	for (const Step &s : steps) {
		SCOPED_TRACE(s.name);
		file.claimed = s.claimed;
		// The counters of the file run on through the steps, so the values before the call are
		// kept and only the differences are tested.
		const int seeks = file.seeks;
		const int64_t asked = file.bytes_asked;
		EXPECT_EQ(d.get_remaining_bytes(), s.remaining);
		// For a claim of 100 the two seeks go to offset 99 and back to 10, and the one byte asked
		// is the last one claimed.
		EXPECT_EQ(file.seeks - seeks, s.checked ? 2 : 0);
		EXPECT_EQ(file.bytes_asked - asked, s.checked ? 1 : 0);
		EXPECT_EQ(file.get_pos(), 10u);
		EXPECT_FALSE(file.eof_reached());
	}
	// A false claim found by the check is not a read past the end: the flag stays clear for the
	// reads that follow.
	EXPECT_FALSE(d.ran_past_end());
}

// A file that held its claim when it was checked and no longer does, the
// claim unchanged (its bytes cut under it): the count is believed, and the
// string reader still ends at the bytes there, taking no more than they.
TEST(DeserializerFileClaimingLength, BytesCutUnderACheckedClaimEndTheStringRead) {
	const Uint32 count = 200000;
	// The count in little-endian order: 200000 is 0x30D40, stored as 40 0D 03 00.
	Bytes whole = { (Uint8)count, (Uint8)(count >> 8), (Uint8)(count >> 16), (Uint8)(count >> 24) };
	whole.resize(4 + count, 'a');
	struct Case {
		const char *name;
		size_t held; // bytes of text the file holds when the string is read
		bool read;
	};
	const Case cases[] = {
		{ "still there", count, true },
		{ "cut to 3 bytes", 3, false },
		{ "cut to 100 KB", 100000, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ClaimingFile file;
		ASSERT_EQ(file.open(fileio_test::to_dvector(whole), FileAccess::READ), OK);
		file.claimed = (Uint32)whole.size();
		Deserializer_File d(&file);
		// Makes the reader check the claim now, while it is true, so that get_string later meets a
		// claim it already knows.
		ASSERT_EQ(d.get_remaining_bytes(), (int64_t)whole.size());
		// Keeps the 4 count bytes and only the first held bytes of text.
		Bytes cut(whole.begin(), whole.begin() + 4 + (long)c.held);
		file.close();
		// The same file object is opened again with fewer bytes while its claim stays at 200004,
		// so the reader sees no reason to check again.
		ASSERT_EQ(file.open(fileio_test::to_dvector(cut), FileAccess::READ), OK);
		const size_t before = Memory::get_dynamic_mem_usage();
		String got = d.get_string();
		EXPECT_EQ(got.length(), c.read ? (int)count : 0);
		EXPECT_EQ(d.ran_past_end(), !c.read);
		// The bound follows the bytes held and not the count: with 100000 held, the peak may rise
		// by 200000 + 262144 bytes.
		EXPECT_LE(file.peak, before + 2 * c.held + 256 * 1024);
	}
}

// A string's buffer grows only as the bytes arrive, and a file that claims
// more than it holds sizes nothing: it costs about what it holds, not the
// most one block may take.
TEST(DeserializerFileClaimingLength, StringBufferGrowsWithTheBytesRead) {
	// Just below 2^31, so the claimed length stays positive as a signed 32-bit number too.
	const Uint32 huge = 0x7FFFFFF0;
	struct Case {
		const char *name;
		// 0 stands for the real size, filled in below once the bytes are built.
		Uint32 claimed;
		Uint32 count;
		size_t held; // bytes of text the file really holds
		bool read;
	};
	const Case cases[] = {
		{ "honest, short", 0, 3, 3, true },
		{ "honest, many chunks", 0, 300000, 300000, true },
		{ "claims 2 GB, holds 3 bytes", huge, 200000000, 3, false },
		{ "claims 2 GB, holds 300 KB", huge, 200000000, 300000, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Bytes bytes = { (Uint8)c.count, (Uint8)(c.count >> 8), (Uint8)(c.count >> 16), (Uint8)(c.count >> 24) };
		for (size_t i = 0; i < c.held; i++) {
			bytes.push_back((Uint8)('a' + i % 26));
		}
		ClaimingFile file;
		ASSERT_EQ(file.open(fileio_test::to_dvector(bytes), FileAccess::READ), OK);
		// An honest file with 3 bytes of text claims 4 + 3 = 7.
		file.claimed = c.claimed ? c.claimed : (Uint32)bytes.size();
		// Taken after the test's own copies of the bytes are made, so the peak is measured against
		// memory already in use.
		const size_t before = Memory::get_dynamic_mem_usage();
		Deserializer_File d(&file);
		String got = d.get_string();
		EXPECT_EQ(got.length(), c.read ? (int)c.count : 0);
		EXPECT_EQ(d.ran_past_end(), !c.read);
		// At most twice what was read, and a chunk, over what was in use.
		EXPECT_LE(file.peak, before + 2 * c.held + 256 * 1024);
	}
}

// A counted record is checked against what the file really holds, not
// against the length it claims: an array count within the claim is refused
// before its elements are allocated.
TEST(DeserializerFileClaimingLength, ArrayCountsAreCheckedAgainstTheBytesHeld) {
	DVector<Uint8> five;
	ASSERT_EQ(five.resize(5), OK);
	{
		DVectorWrite<Uint8> w(five);
		memset(w.ptr(), 9, 5);
	}
	Variant value;
	value.set_byte_array(five);
	SerializerArray out;
	out.add_variant(value);
	Bytes bytes = bytes_of(out.get_array());
	const Bytes counted = { 5, 0, 0, 0, 9, 9, 9, 9, 9 };
	// Searches for the count followed by the five nines, so the test need not know how many bytes
	// the variant form puts in front of them.
	auto at = std::search(bytes.begin(), bytes.end(), counted.begin(), counted.end());
	ASSERT_NE(at, bytes.end());
	struct Case {
		const char *name;
		Uint32 count;
		bool claims;
		bool read;
	};
	const Case cases[] = {
		{ "honest", 5, false, true },
		{ "count beyond the file", 200000000, false, false },
		{ "count beyond the file, within its claim", 200000000, true, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Bytes record = bytes;
		// at points into bytes, so its distance from the start is used to find the same place in
		// the copy.
		Bytes::iterator count = record.begin() + (at - bytes.begin());
		for (int i = 0; i < 4; i++) {
			// Overwrites the count in little-endian order, lowest byte first, and leaves the five
			// elements as they are.
			count[i] = (Uint8)(c.count >> (8 * i));
		}
		ClaimingFile file;
		ASSERT_EQ(file.open(fileio_test::to_dvector(record), FileAccess::READ), OK);
		// In the third case the claim is larger than the count of 200000000, so comparing the
		// count with the claim alone would let it through.
		file.claimed = c.claims ? 0x7FFFFFF0 : (Uint32)record.size();
		const size_t before = Memory::get_dynamic_mem_usage();
		Deserializer_File d(&file);
		ErrorCapture cap;
		Variant got;
		EXPECT_EQ(d.get_variant(got) == OK, c.read);
		EXPECT_EQ(got.get_byte_array().size(), c.read ? 5 : 0);
		// An array of 200000000 bytes would go far over this limit. The peak catches one that is
		// allocated and freed again, the next line one that is kept.
		EXPECT_LE(file.peak, before + 64 * 1024);
		EXPECT_LE(Memory::get_dynamic_mem_usage(), before + 64 * 1024);
	}
}

// What reading n strings asks of the file: each of its bytes once, and its
// last byte once more for the one check of its length; two seeks in all,
// however many strings (read as strings, or as values in the variant form,
// whose reader asks what remains as well).
TEST_F(SerializerFileTest, ReadingStringsChecksTheLengthOnce) {
	struct Case {
		const char *name;
		int strings;
		bool values;
	};
	const Case cases[] = {
		{ "one string", 1, false },
		{ "1,000 strings", 1000, false },
		{ "1,000 string values", 1000, true },
		{ "10,000 strings", 10000, false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Bytes bytes = write_file([&](Serializer *s) {
			for (int i = 0; i < c.strings; i++) {
				String text = String("name_") + String::num(i);
				if (c.values) {
					s->add_variant(Variant(text));
				} else {
					s->add_string(text);
				}
			}
		},
				false);
		ClaimingFile file;
		ASSERT_EQ(file.open(fileio_test::to_dvector(bytes), FileAccess::READ), OK);
		file.claimed = (Uint32)bytes.size();
		Deserializer_File d(&file);
		for (int i = 0; i < c.strings; i++) {
			String want = String("name_") + String::num(i);
			if (c.values) {
				Variant got;
				ASSERT_EQ(d.get_variant(got), OK);
				ASSERT_TRUE(got.get_string() == want) << i;
			} else {
				ASSERT_TRUE(d.get_string() == want) << i;
			}
		}
		EXPECT_EQ(d.get_remaining_bytes(), 0);
		EXPECT_FALSE(d.ran_past_end());
		EXPECT_EQ(file.seeks, 2);
		// For the single string name_0 the file has 4 + 6 = 10 bytes, so 11 are asked.
		EXPECT_EQ(file.bytes_asked, (int64_t)bytes.size() + 1);
	}
}

// --- Memory reader ---

TEST(DeserializerBuffer, ShortReadsReportAndConsumeNothing) {
	struct Case {
		const char *name;
		int have; // bytes left, one fewer than the read needs
		// Makes the read and tests its result: 0 or an empty string for a value, and for an array
		// a destination that still holds its 7.
		std::function<void(Deserializer *)> read;
		const char *message;
	};
	const Case cases[] = {
		{ "int8", 0, [](Deserializer *d) { EXPECT_EQ(d->get_int8(), 0); }, "Condition ' buffer_len<1 ' failed. returned: 0" },
		{ "uint8", 0, [](Deserializer *d) { EXPECT_EQ(d->get_uint8(), 0); }, "Condition ' buffer_len<1 ' failed. returned: 0" },
		{ "int16", 1, [](Deserializer *d) { EXPECT_EQ(d->get_int16(), 0); }, "Condition ' buffer_len<2 ' failed. returned: 0" },
		{ "uint16", 1, [](Deserializer *d) { EXPECT_EQ(d->get_uint16(), 0); }, "Condition ' buffer_len<2 ' failed. returned: 0" },
		{ "int32", 3, [](Deserializer *d) { EXPECT_EQ(d->get_int32(), 0); }, "Condition ' buffer_len<4 ' failed. returned: 0" },
		{ "uint32", 3, [](Deserializer *d) { EXPECT_EQ(d->get_uint32(), 0u); }, "Condition ' buffer_len<4 ' failed. returned: 0" },
		{ "float", 3, [](Deserializer *d) { EXPECT_EQ(d->get_float(), 0.0f); }, "Condition ' buffer_len<4 ' failed. returned: 0" },
		{ "int64", 7, [](Deserializer *d) { EXPECT_EQ(d->get_int64(), 0); }, "Condition ' buffer_len<8 ' failed. returned: 0" },
		{ "uint64", 7, [](Deserializer *d) { EXPECT_EQ(d->get_uint64(), 0u); }, "Condition ' buffer_len<8 ' failed. returned: 0" },
		{ "double", 7, [](Deserializer *d) { EXPECT_EQ(d->get_double(), 0.0); }, "Condition ' buffer_len<8 ' failed. returned: 0" },
		{ "uint8_array", 3, [](Deserializer *d) { unsigned char a[4] = { 7, 7, 7, 7 }; d->get_uint8_array(a, 4); EXPECT_EQ(a[0], 7); }, "Condition ' buffer_len<p_count ' failed." },
		{ "uint16_array", 3, [](Deserializer *d) { unsigned short a[2] = { 7, 7 }; d->get_uint16_array(a, 2); EXPECT_EQ(a[0], 7); }, "Condition ' buffer_len< (p_count*2) ' failed." },
		{ "uint32_array", 3, [](Deserializer *d) { unsigned int a[1] = { 7 }; d->get_uint32_array(a, 1); EXPECT_EQ(a[0], 7u); }, "Condition ' buffer_len<(4*p_count) ' failed." },
		{ "float_array", 3, [](Deserializer *d) { float a[1] = { 7 }; d->get_float_array(a, 1); EXPECT_EQ(a[0], 7.0f); }, "Condition ' buffer_len<(4*p_count) ' failed." },
		{ "uint64_array", 7, [](Deserializer *d) { unsigned long long a[1] = { 7 }; d->get_uint64_array(a, 1); EXPECT_EQ(a[0], 7u); }, "Condition ' buffer_len<(8*p_count) ' failed." },
		{ "double_array", 7, [](Deserializer *d) { double a[1] = { 7 }; d->get_double_array(a, 1); EXPECT_EQ(a[0], 7.0); }, "Condition ' buffer_len<(8*p_count) ' failed." },
		{ "string", 3, [](Deserializer *d) { EXPECT_TRUE(d->get_string().empty()); }, "Condition ' buffer_len<4 ' failed. returned: \"\"" },
	};
	const unsigned char bytes[8] = { 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88 };
	for (const Case &c : cases) {
		// A reader with no bytes left is one that read its only byte.
		DeserializerBuffer d(bytes, c.have > 0 ? c.have : 1);
		if (c.have == 0) {
			d.get_uint8();
		}
		ErrorCapture cap;
		c.read(&d);
		ASSERT_EQ(cap.count(), 1u) << c.name;
		EXPECT_EQ(cap.last(), c.message) << c.name;
		EXPECT_EQ(cap.reports()[0].file, "fileio/deserializer_buffer.cpp") << c.name;
		if (c.have > 0) {
			// Nothing consumed: the first byte is still next.
			EXPECT_EQ(d.get_uint8(), 0x11) << c.name;
		}
	}
}

TEST(DeserializerBuffer, RoundTripThroughTheArrayWriter) {
	SerializerArray s;
	s.add_int8(-5);
	s.add_int16(-300);
	s.add_int32(-70000);
	s.add_uint32(4000000000u);
	s.add_int64(-5000000000ll);
	s.add_uint64(18000000000000000000ull);
	s.add_float(0.25f);
	s.add_double(-1.5);
	s.add_string("hello");
	Matrix4 m;
	m.elements[12] = 5;
	s.add_matrix4(m);
	s.add_vector3(Vector3(1, 2, 3));
	const unsigned short h[] = { 1, 2 };
	s.add_uint16_array(h, 2);
	const double dd[] = { 0.5, 2 };
	s.add_double_array(dd, 2);

	DVector<Uint8> bytes = s.get_array();
	// The reader works on the raw pointer of the array, so the lock is held until the last read,
	// including the failing one at the end.
	bytes.read_lock();
	DeserializerBuffer d(bytes.read(), bytes.size());
	EXPECT_EQ(d.get_int8(), -5);
	EXPECT_EQ(d.get_int16(), -300);
	EXPECT_EQ(d.get_int32(), -70000);
	EXPECT_EQ(d.get_uint32(), 4000000000u);
	EXPECT_EQ(d.get_int64(), -5000000000ll);
	EXPECT_EQ(d.get_uint64(), 18000000000000000000ull);
	EXPECT_EQ(d.get_float(), 0.25f);
	EXPECT_EQ(d.get_double(), -1.5);
	EXPECT_TRUE(d.get_string() == "hello");
	Matrix4 r = d.get_matrix4();
	// Compared as raw bytes, so the default elements as well as the changed element 12 must come
	// back bit for bit.
	EXPECT_EQ(memcmp(r.elements, m.elements, sizeof(m.elements)), 0);
	EXPECT_TRUE(d.get_vector3() == Vector3(1, 2, 3));
	unsigned short hh[2];
	d.get_uint16_array(hh, 2);
	EXPECT_TRUE(hh[0] == 1 && hh[1] == 2);
	double rd[2];
	d.get_double_array(rd, 2);
	EXPECT_TRUE(rd[0] == 0.5 && rd[1] == 2);
	// Exhausted: every read reports.
	ErrorCapture cap;
	EXPECT_EQ(d.get_uint8(), 0);
	EXPECT_EQ(cap.count(), 1u);
	bytes.read_unlock();
}

TEST(DeserializerBuffer, CompositeDefaultsWhenEmpty) {
	// Built before the capture starts, so the report its constructor makes for an empty buffer is
	// not in the count below.
	DeserializerBuffer d(nullptr, 0);
	ErrorCapture cap;
	// Every element read fails and yields 0, over the documented defaults.
	Color c = d.get_color();
	EXPECT_TRUE(c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0);
	Rect3 r = d.get_rect3();
	EXPECT_TRUE(r.pos == Vector3() && r.size == Vector3());
	// Four colour channels and six floats of the rectangle, each reporting its own failed read.
	EXPECT_EQ(cap.count(), 4u + 6u);
}

TEST(DeserializerBuffer, StringCountChecks) {
	{
		const unsigned char b[] = { 5, 0, 0, 0, 0x41, 0 };
		DeserializerBuffer d(b, 6);
		ErrorCapture cap;
		EXPECT_TRUE(d.get_string().empty());
		EXPECT_EQ(cap.last(), "Condition ' buffer_len<len ' failed. returned: \"\"");
		// The count was consumed; two bytes remain.
		EXPECT_EQ(d.get_uint16(), 0x0041);
		EXPECT_EQ(cap.count(), 1u);
	}
	{
		// A count of 2^31 or more is not a negative number that passes.
		const unsigned char b[] = { 0, 0, 0, 0x80, 0x41, 0 };
		DeserializerBuffer d(b, 6);
		ErrorCapture cap;
		EXPECT_TRUE(d.get_string().empty());
		EXPECT_EQ(cap.last(), "Condition ' buffer_len<len ' failed. returned: \"\"");
	}
	{
		// Counted bytes without a terminator: the text stops at the count,
		// inside the buffer.
		const unsigned char b[] = { 2, 0, 0, 0, 0x41, 0x42 };
		DeserializerBuffer d(b, 6);
		EXPECT_TRUE(d.get_string() == "AB");
	}
	{
		// The text ends at its 0 byte; the whole count is consumed.
		const unsigned char b[] = { 3, 0, 0, 0, 0x41, 0, 0x42, 0x7F };
		DeserializerBuffer d(b, 8);
		EXPECT_TRUE(d.get_string() == "A");
		EXPECT_EQ(d.get_uint8(), 0x7F);
	}
	{
		// UTF-8 is decoded.
		const unsigned char b[] = { 3, 0, 0, 0, 0xC3, 0xA9, 0 };
		DeserializerBuffer d(b, 7);
		String s = d.get_string();
		// The two bytes C3 A9 give one character, and the counted terminator is not part of the
		// text.
		ASSERT_EQ(s.length(), 1);
		EXPECT_EQ(s[0], 0xE9);
	}
}

TEST(DeserializerBuffer, ArrayCountChecks) {
	const unsigned char b[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
	{
		DeserializerBuffer d(b, 8);
		ErrorCapture cap;
		unsigned short dest[2] = { 9, 9 };
		d.get_uint16_array(dest, -1);
		EXPECT_EQ(cap.last(), "Condition ' p_count<0 ' failed.");
		EXPECT_TRUE(dest[0] == 9 && dest[1] == 9);
		// The refused call consumed nothing, so the first byte is still next.
		EXPECT_EQ(d.get_uint8(), 1);
	}
	{
		// 4 * 2^30 wraps to 0 in 32 bits; the check is made in 64.
		DeserializerBuffer d(b, 8);
		ErrorCapture cap;
		unsigned int dest[1] = { 9 };
		d.get_uint32_array(dest, 1 << 30);
		EXPECT_EQ(cap.last(), "Condition ' buffer_len<(4*p_count) ' failed.");
		// 8 * 2^29 is also 2^32 and would wrap to 0. The null destination is not touched, because
		// the count is refused before anything is copied.
		d.get_uint64_array((unsigned long long *)nullptr, 1 << 29);
		EXPECT_EQ(cap.last(), "Condition ' buffer_len<(8*p_count) ' failed.");
		// The expression gives 2^30, and twice that is 2^31, which would turn negative in a signed
		// 32-bit number and pass the check.
		d.get_uint16_array((unsigned short *)nullptr, INT32_MIN / 2 * -1);
		EXPECT_EQ(cap.last(), "Condition ' buffer_len< (p_count*2) ' failed.");
		EXPECT_EQ(dest[0], 9u);
		EXPECT_EQ(d.get_uint8(), 1);
	}
	{
		DeserializerBuffer d(b, 8);
		unsigned char dest[8];
		// A count of 0 is accepted and moves nothing, so the next call still finds all 8 bytes.
		d.get_uint8_array(dest, 0);
		d.get_uint8_array(dest, 8);
		EXPECT_EQ(memcmp(dest, b, 8), 0);
	}
}

TEST(DeserializerBuffer, NoBytesNeverReadsMemory) {
	ErrorCapture cap;
	// Holds 0x55 so that a read of it, in spite of the length 0, would differ from the expected 0.
	unsigned char byte = 0x55;
	DeserializerBuffer d(&byte, 0);
	EXPECT_EQ(cap.last(), "Condition ' p_len<=0 ' failed.");
	EXPECT_EQ(d.get_uint8(), 0);
	EXPECT_EQ(cap.last(), "Condition ' buffer_len<1 ' failed. returned: 0");

	// A negative length leaves the reader as empty as a length of 0 does.
	DeserializerBuffer n(&byte, -5);
	EXPECT_EQ(n.get_uint8(), 0);

	cap.clear();
	DeserializerBuffer null_buffer(nullptr, 4);
	EXPECT_EQ(cap.last(), "Condition ' !p_buffer ' failed.");
	// The length of 4 given with the null pointer is not believed: the read yields 0 instead of
	// following the pointer.
	EXPECT_EQ(null_buffer.get_uint32(), 0u);
}
