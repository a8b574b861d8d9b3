/*
 * Pins the binary record of a Variant, a type byte followed by its content, as written and read
 * through memory buffers and files. Case tables drive the plain values: a variant is serialized,
 * compared with literal bytes and read back. Damaged records are judged by the returned error, the
 * captured reports, the bytes consumed and what the target variant holds afterwards. Object
 * records also involve the type registry and a test database, so counters such as Thing::alive and
 * get_type_calls show what was made, looked up and released. Small reader classes refuse certain
 * records, or consume nothing, to show how a read then ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "fileio/deserializer_buffer.h"
#include "fileio/deserializer_file.h"
#include "fileio/serializer_array.h"
#include "fileio/serializer_file.h"
#include "support/posix_file_test.h"
#include "support/error_capture.h"
#include "types/iapi/persist_test_support.h"
#include "types/variant.h"

using namespace persist_test;

namespace {

// Takes the bit pattern of the double and emits it lowest byte first, whatever the byte order of
// the host. 1.0 has the bits 0x3FF0000000000000 and so becomes six zero bytes, then F0 and 3F.
Bytes d64(double p_value) {
	uint64_t bits;
	memcpy(&bits, &p_value, 8);
	Bytes b;
	for (int i = 0; i < 8; i++) {
		b.push_back((unsigned char)(bits >> (8 * i)));
	}
	return b;
}

// Same idea for a float, with u32 doing the byte order: 1.0f is 0x3F800000 and appears in the
// records as 00 00 80 3F.
Bytes f32(float p_value) {
	uint32_t bits;
	memcpy(&bits, &p_value, 4);
	return u32(bits);
}

// Goes through add_variant of a memory serializer, where strings carry a terminator that their
// count includes; write_file below gives the other form.
Bytes memory_form(const Variant &p_value) {
	return written([&](Serializer *s) { s->add_variant(p_value); });
}

Variant int_array(std::initializer_list<int> p_values) {
	DVector<int> a;
	for (int v : p_values) {
		a.push_back(v);
	}
	Variant v;
	v.set_int_array(a);
	return v;
}

Variant variant_array(std::initializer_list<Variant> p_values) {
	DVector<Variant> a;
	for (const Variant &v : p_values) {
		a.push_back(v);
	}
	Variant v;
	v.set_variant_array(a);
	return v;
}

// One RGB pixel takes three bytes, so the array just meets the size a 1x1 image needs.
Image rgb_pixel() {
	DVector<unsigned char> px;
	px.push_back(10);
	px.push_back(20);
	px.push_back(30);
	return Image(1, 1, Image::FORMAT_RGB, px);
}

// The value is held as a function, so every test that walks the table builds its own fresh
// variant.
struct WriteCase {
	const char *name;
	std::function<Variant()> value;
	Bytes bytes;
};

// Values that need no registry, with their memory form.
std::vector<WriteCase> write_cases() {
	// Left as the constructor makes it; the expected bytes below require that to be the identity
	// matrix.
	Matrix4 identity;
	Plane plane;
	plane.normal = Vector3(0, 1, 0);
	plane.d = 2;
	Rect3 rect(Vector3(1, 2, 3), Vector3(4, 5, 6));
	Bytes matrix = { 0x29 };
	// In a 4x4 matrix stored as 16 numbers in a row the diagonal sits at 0, 5, 10 and 15, the
	// multiples of 5.
	for (int i = 0; i < 16; i++) {
		matrix = cat({ matrix, d64(i % 5 == 0 ? 1.0 : 0.0) });
	}
	// Each record opens with its type byte, and counts are 32 bits, lowest byte first. A string
	// counts its terminator: "A" has count 2, "" has count 1, and the format name "empty" of an
	// image without pixels has count 6. Matrices, planes and quaternions widen their numbers to
	// doubles, while vectors and rectangles keep floats. An on demand reference without an ID
	// still has marker 1, followed by -1 as four FF bytes.
	return {
		{ "nil", [] { return Variant(); }, { 0x00 } },
		{ "true", [] { return Variant(true); }, { 0x01, 0x01 } },
		{ "false", [] { return Variant(false); }, { 0x01, 0x00 } },
		{ "int 5", [] { return Variant(5); }, { 0x02, 0x05, 0x00, 0x00, 0x00 } },
		{ "int -1", [] { return Variant(-1); }, { 0x02, 0xFF, 0xFF, 0xFF, 0xFF } },
		{ "real 1.0", [] { return Variant(1.0); }, { 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F } },
		{ "string A", [] { return Variant("A"); }, { 0x04, 0x02, 0x00, 0x00, 0x00, 0x41, 0x00 } },
		{ "empty string", [] { return Variant(""); }, { 0x04, 0x01, 0x00, 0x00, 0x00, 0x00 } },
		{ "int array", [] { return int_array({ 1, 2 }); }, { 0x14, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00 } },
		{ "real array", [] { DVector<double> a; a.push_back(0.5); Variant v; v.set_real_array(a); return v; }, cat({ { 0x15 }, u32(1), d64(0.5) }) },
		{ "string array", [] { DVector<String> a; a.push_back("A"); a.push_back(""); Variant v; v.set_string_array(a); return v; }, cat({ { 0x16 }, u32(2), mstr("A"), mstr("") }) },
		{ "byte array", [] { DVector<Uint8> a; a.push_back(1); a.push_back(255); Variant v; v.set_byte_array(a); return v; }, { 0x17, 0x02, 0x00, 0x00, 0x00, 0x01, 0xFF } },
		{ "variant array", [] { return variant_array({ Variant(), Variant(7) }); }, { 0x18, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02, 0x07, 0x00, 0x00, 0x00 } },
		{ "vector3", [] { return Variant(Vector3(1, 0, 0)); }, { 0x28, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 } },
		{ "matrix4 as doubles", [identity] { return Variant(identity); }, matrix },
		{ "plane as doubles", [plane] { return Variant(plane); }, cat({ { 0x2A }, d64(0), d64(1), d64(0), d64(2) }) },
		{ "rect3 as floats", [rect] { return Variant(rect); }, cat({ { 0x2B }, f32(1), f32(2), f32(3), f32(4), f32(5), f32(6) }) },
		{ "quat as doubles", [] { return Variant(Quat()); }, cat({ { 0x2C }, d64(0), d64(0), d64(0), d64(1) }) },
		{ "color", [] { return Variant(Color(1, 2, 3, 4)); }, { 0x32, 0x01, 0x02, 0x03, 0x04 } },
		{ "empty image", [] { return Variant(Image()); }, { 0x46, 0x06, 0x00, 0x00, 0x00, 0x65, 0x6D, 0x70, 0x74, 0x79, 0x00 } },
		{ "rgb image", [] { return Variant(rgb_pixel()); }, cat({ { 0x46 }, mstr("rgb"), u32(1), u32(1), u32(3), { 10, 20, 30 } }) },
		{ "null object", [] { return Variant(IObjRef()); }, { 0x64, 0x00 } },
		{ "object on demand 7", [] { return Variant(IObjOnDemand(7)); }, { 0x65, 0x01, 0x07, 0x00, 0x00, 0x00 } },
		{ "object on demand without ID", [] { return Variant(IObjOnDemand()); }, { 0x65, 0x01, 0xFF, 0xFF, 0xFF, 0xFF } },
	};
}

// The text of an image has the form "Image: 0x0x0" and says nothing of the pixels, so their bytes
// are compared separately.
std::string image_bytes(const Variant &p_value) {
	Bytes b = array_bytes(p_value.get_image().get_data());
	return std::string(b.begin(), b.end());
}

} // namespace

TEST(VariantBinaryTest, RecordsInTheMemoryForm) {
	// One capture spans the whole table, so a report from any of the writes fails the final count.
	ErrorCapture cap;
	for (const WriteCase &c : write_cases()) {
		EXPECT_EQ(memory_form(c.value()), c.bytes) << c.name;
	}
	EXPECT_EQ(cap.count(), 0u);
}

TEST(VariantBinaryTest, RecordsReadBackToTheSameKindAndContent) {
	ErrorCapture cap;
	for (const WriteCase &c : write_cases()) {
		Variant original = c.value();
		Bytes b = memory_form(original);
		DeserializerBuffer d(b.data(), (int)b.size());
		// The target starts as a colour of a value no case uses, so a read that changed nothing
		// cannot pass for a successful one.
		Variant back(Color(9, 9, 9));
		EXPECT_EQ(back.deserialize(&d), OK) << c.name;
		EXPECT_EQ(d.get_remaining_bytes(), 0) << c.name;
		if (original.get_type() == Variant::NIL) {
			// A NIL record leaves the reading variant as it was.
			EXPECT_EQ(back.get_type(), Variant::COLOR);
			// The comparisons below would set the untouched colour against a nil and fail.
			continue;
		}
		EXPECT_EQ(back.get_type(), original.get_type()) << c.name;
		EXPECT_EQ(text(back.get_string()), text(original.get_string())) << c.name;
		if (original.get_type() == Variant::IMAGE) {
			EXPECT_EQ(image_bytes(back), image_bytes(original)) << c.name;
		}
	}
	EXPECT_EQ(cap.count(), 0u);
}

// The components are short sums of powers of two, exact both as float and as double, so the trip
// through the wider stored form can be checked with plain equality.
TEST(VariantBinaryTest, NarrowedValuesComeBackAsFloats) {
	Quat q(0.25f, -0.5f, 0.125f, 0.75f);
	Bytes b = memory_form(Variant(q));
	DeserializerBuffer d(b.data(), (int)b.size());
	Variant back;
	ASSERT_EQ(back.deserialize(&d), OK);
	Quat r = back.get_quat();
	EXPECT_EQ(r.x, q.x);
	EXPECT_EQ(r.y, q.y);
	EXPECT_EQ(r.z, q.z);
	EXPECT_EQ(r.w, q.w);
}

namespace {

// One damaged or odd record with everything observable about reading it: the variant left behind,
// the returned error, the reports in order and the bytes taken.
struct ReadCase {
	const char *name;
	Bytes in;
	Variant::Type type; // of the variant afterwards; it held INT 5 before
	const char *text;
	Error err;
	std::vector<std::string> messages;
	// Bytes taken from the input, counted for refused records too, which pins the point where
	// reading stopped.
	int consumed;
};

// The check runs before any element is read. Three ints need 3 * 4 = 12 bytes, so with 8 left
// after the count the record is refused. The text must match the report character for character,
// and the file reader gives the same one.
const char *const TOO_MANY = "Condition ' count*element_size>p_deserializer->get_remaining_bytes() ' failed. returned: ERR_INVALID_DATA";

} // namespace

TEST(VariantBinaryTest, ReadingRefusedAndUnusualRecords) {
	// A refusal mostly leaves the INT 5 in place, but not in every row: a bad array count of 0 or
	// 0xFFFFFFFF ends with NIL, and only the second returns an error. For the pixel count, 1 type
	// byte, 8 for "rgb" and 3 * 4 for width, height and count give the 21 consumed. The nested
	// error stops after 5 + 5 + 1 = 11 bytes, leaving the last byte unread. A short int consumes
	// just its type byte and reads as 0. A 2x2 RGB image needs 12 bytes, so 3 give an empty image
	// without an error.
	const std::vector<ReadCase> cases = {
		{ "nil leaves the value", { 0x00 }, Variant::INT, "5", OK, {}, 1 },
		{ "any non-zero byte is true", { 0x01, 0x07 }, Variant::BOOL, "true", OK, {}, 2 },
		{ "null object", { 0x64, 0x00 }, Variant::IOBJ, "<null IObj>", OK, {}, 2 },
		{ "object marker 3 is on demand", { 0x64, 0x03, 0x07, 0x00, 0x00, 0x00 }, Variant::IOBJ_OD, "IObjOD: 7", OK, {}, 6 },
		{ "on demand marker 0 has no ID", { 0x65, 0x00 }, Variant::IOBJ_OD, "IObjOD: -1", OK, {}, 2 },
		{ "array count 0", { 0x14, 0x00, 0x00, 0x00, 0x00 }, Variant::NIL, "<nil>", OK, { "Condition ' p_len <= 0 ' failed." }, 5 },
		{ "array count above INT_MAX", { 0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0x00 }, Variant::NIL, "<nil>", ERR_INVALID_DATA, { "Condition ' p_len <= 0 ' failed." }, 5 },
		{ "unknown image format", cat({ { 0x46 }, mstr("png") }), Variant::INT, "5", ERR_INVALID_DATA, { "Invalid Format" }, 9 },
		{ "unknown type byte", { 0xFF, 0x02 }, Variant::INT, "5", ERR_INVALID_DATA, { "Invalid Variant Type" }, 1 },
		{ "type byte between codes", { 0x05, 0x02 }, Variant::INT, "5", ERR_INVALID_DATA, { "Invalid Variant Type" }, 1 },
		{ "unknown object marker", { 0x64, 0x09, 0x00 }, Variant::INT, "5", ERR_INVALID_DATA, { "Invalid Variant Type" }, 2 },
		{ "unknown on demand marker", { 0x65, 0x03, 0x07, 0x00, 0x00, 0x00 }, Variant::INT, "5", ERR_INVALID_DATA, { "Invalid Variant Type" }, 2 },
		{ "int count beyond the input", { 0x14, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00 }, Variant::INT, "5", ERR_INVALID_DATA, { TOO_MANY }, 5 },
		{ "real count beyond the input", cat({ { 0x15 }, u32(2), d64(1) }), Variant::INT, "5", ERR_INVALID_DATA, { TOO_MANY }, 5 },
		{ "hostile string count", cat({ { 0x16 }, u32(0x10000000), mstr("A") }), Variant::INT, "5", ERR_INVALID_DATA, { TOO_MANY }, 5 },
		{ "hostile byte count", cat({ { 0x17 }, u32(0x7FFFFFFF), { 1, 2 } }), Variant::INT, "5", ERR_INVALID_DATA, { TOO_MANY }, 5 },
		{ "hostile variant count", cat({ { 0x18 }, u32(0x7FFFFFFF), { 0 } }), Variant::INT, "5", ERR_INVALID_DATA, { TOO_MANY }, 5 },
		{ "hostile pixel count", cat({ { 0x46 }, mstr("rgb"), u32(1), u32(1), u32(0x7FFFFFF0), { 1, 2, 3 } }), Variant::INT, "5", ERR_INVALID_DATA,
				{ "Condition ' byte_count>p_deserializer->get_remaining_bytes() ' failed. returned: ERR_INVALID_DATA" }, 21 },
		{ "first nested error is returned", { 0x18, 0x02, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x00 }, Variant::INT, "5", ERR_INVALID_DATA, { "Invalid Variant Type" }, 11 },
		{ "short input reads zeros", { 0x02, 0x05, 0x00 }, Variant::INT, "0", OK, { "Condition ' buffer_len<4 ' failed. returned: 0" }, 1 },
		{ "pixels too few for the size", cat({ { 0x46 }, mstr("rgb"), u32(2), u32(2), u32(3), { 1, 2, 3 } }), Variant::IMAGE, "Image: 0x0x0", OK,
				{ "Condition ' p_data.size()<pixel_bytes ' failed." }, 24 },
	};
	for (const ReadCase &c : cases) {
		// A fresh capture for each case, as the expected reports are compared as a whole list.
		ErrorCapture cap;
		DeserializerBuffer d(c.in.data(), (int)c.in.size());
		// The 5 is what the rows expect to find when a refused record must not touch the variant.
		Variant v(5);
		EXPECT_EQ(v.deserialize(&d), c.err) << c.name;
		EXPECT_EQ(v.get_type(), c.type) << c.name;
		EXPECT_EQ(text(v.get_string()), c.text) << c.name;
		EXPECT_EQ(cap.messages(), c.messages) << c.name;
		// The reader only tells what is left, so the consumed bytes are the difference from the
		// input size.
		EXPECT_EQ((int)c.in.size() - d.get_remaining_bytes(), c.consumed) << c.name;
	}
}

namespace {

// k variant arrays of one element, each holding the next, the innermost
// holding INT 7.
Bytes nested_arrays(int p_depth) {
	// Each level costs five bytes, the array type and a count of 1, so a depth of 64 gives 64 * 5
	// + 5 = 325 bytes with the INT at the end.
	Bytes b;
	for (int i = 0; i < p_depth; i++) {
		b.insert(b.end(), { 0x18, 0x01, 0x00, 0x00, 0x00 });
	}
	b.insert(b.end(), { 0x02, 0x07, 0x00, 0x00, 0x00 });
	return b;
}

} // namespace

// Only the arrays count as levels here: the INT inside 64 of them is still read, while a 65th
// array is refused.
TEST(VariantBinaryTest, NestingIsLimitedTo64Levels) {
	Bytes ok = nested_arrays(64);
	DeserializerBuffer d(ok.data(), (int)ok.size());
	Variant v;
	ErrorCapture cap;
	ASSERT_EQ(v.deserialize(&d), OK);
	Variant inner = v;
	// Unwraps one array a turn; after 64 turns the INT itself must be left, which proves that no
	// level was lost or flattened.
	for (int i = 0; i < 64; i++) {
		ASSERT_EQ(inner.get_type(), Variant::VARIANT_ARRAY);
		inner = inner.array_get(0);
	}
	EXPECT_EQ(inner.get_int(), 7);
	EXPECT_EQ(cap.count(), 0u);

	// One level more, and a stream that nests far deeper than any stack
	// could follow, are both refused at the 65th level.
	for (int depth : { 65, 200000 }) {
		// The capture is shared by both depths, and the exact comparison below allows only the
		// reports of this one.
		cap.clear();
		Bytes deep = nested_arrays(depth);
		DeserializerBuffer dd(deep.data(), (int)deep.size());
		Variant w(5);
		// At depth 65 the stream has 65 * 5 + 5 = 330 bytes. The read takes 64 whole headers and
		// one more type byte, 321 bytes, and leaves 9. The 200000 levels stop at the same 321, so
		// the depth of the recursion does not follow the input.
		EXPECT_EQ(w.deserialize(&dd), ERR_INVALID_DATA) << depth;
		EXPECT_EQ(w.get_int(), 5) << depth;
		EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' read_nesting>=MAX_READ_NESTING ' failed. returned: ERR_INVALID_DATA" })) << depth;
		// The refused level is left after its type byte.
		EXPECT_EQ(dd.get_remaining_bytes(), (int64_t)deep.size() - 64 * 5 - 1) << depth;
	}
}

// --- File form ---

class VariantBinaryFileTest : public PosixFileTest {
protected:
	Bytes write_file(const Variant &p_value) {
		// EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
		// a function that returns Bytes.
		EXPECT_EQ(fa->open(path("out"), FileAccess::WRITE), OK);
		Serializer_File s(fa);
		s.add_variant(p_value);
		// Closed before the file is read from disk, and so that the tests can open the same fa
		// again for reading.
		fa->close();
		return TempDir::read(dir / "out");
	}
};

// Here the count is the bare length: "A" has count 1 where the memory form has 2, and an empty
// string is a count of 0 with nothing after it. The same holds for the format name of an image and
// for strings inside arrays, so the two forms cannot be read by each other's reader.
TEST_F(VariantBinaryFileTest, StringsHaveNoTerminatorInTheFileForm) {
	DVector<String> strings;
	strings.push_back("A");
	strings.push_back("");
	Variant string_array;
	string_array.set_string_array(strings);
	const std::vector<std::pair<Variant, Bytes> > cases = {
		{ Variant("A"), { 0x04, 0x01, 0x00, 0x00, 0x00, 0x41 } },
		{ Variant(Image()), { 0x46, 0x05, 0x00, 0x00, 0x00, 0x65, 0x6D, 0x70, 0x74, 0x79 } },
		{ string_array, { 0x16, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00 } },
		{ Variant(rgb_pixel()), cat({ { 0x46, 0x03, 0x00, 0x00, 0x00, 'r', 'g', 'b' }, u32(1), u32(1), u32(3), { 10, 20, 30 } }) },
	};
	for (const auto &c : cases) {
		Bytes b = write_file(c.first);
		EXPECT_EQ(b, c.second) << text(c.first.get_string());

		// Reads back the file that write_file has just left, through the file reader, which must
		// expect no terminator.
		ASSERT_EQ(fa->open(path("out"), FileAccess::READ), OK);
		Deserializer_File d(fa);
		Variant back;
		EXPECT_EQ(d.get_variant(back), OK);
		EXPECT_EQ(back.get_type(), c.first.get_type());
		EXPECT_EQ(text(back.get_string()), text(c.first.get_string()));
		// Nothing may be left over; a reader that took the count to include a terminator would not
		// stop at the right byte.
		EXPECT_EQ(d.get_remaining_bytes(), 0);
		fa->close();
	}
}

TEST_F(VariantBinaryFileTest, HostileCountInAFileIsRefusedBeforeAllocating) {
	// The count is the largest positive int, so it passes as a length and only the comparison with
	// the 3 bytes that remain can refuse it.
	TempDir::write(dir / "in", cat({ { 0x17 }, u32(0x7FFFFFFF), { 1, 2, 3 } }));
	ASSERT_EQ(fa->open(path("in"), FileAccess::READ), OK);
	Deserializer_File d(fa);
	Variant v(5);
	ErrorCapture cap;
	EXPECT_EQ(d.get_variant(v), ERR_INVALID_DATA);
	EXPECT_EQ(v.get_int(), 5);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ TOO_MANY }));
	fa->close();
}

// --- Objects ---

class VariantObjectTest : public PersistTest {};

// An object that has an ID is written as marker 1 and that ID, with none of its contents, so
// reading it back depends on the database record.
TEST_F(VariantObjectTest, StoredObjectIsWrittenByIDAndLoadedBack) {
	IRef<Thing> t = make_thing(4, "stored");
	// The database needs the record and the object needs the ID: the ID selects the short form,
	// and the record is what the read below finds.
	db->put(7, t);
	t->set_ID(7);
	EXPECT_EQ(memory_form(Variant(t)), (Bytes{ 0x64, 0x01, 0x07, 0x00, 0x00, 0x00 }));

	Bytes b = { 0x64, 0x01, 0x07, 0x00, 0x00, 0x00 };
	DeserializerBuffer d(b.data(), (int)b.size());
	Variant v;
	ErrorCapture cap;
	ASSERT_EQ(v.deserialize(&d), OK);
	IRef<Thing> back = v.get_IOBJ();
	ASSERT_FALSE(back.is_null());
	// The load makes a new object from the stored record instead of finding the one that t still
	// holds.
	EXPECT_NE(back.ptr(), t.ptr());
	EXPECT_EQ(back->get_ID(), 7);
	// The creation parameter came back as well as the properties, so the factory was given the
	// stored size.
	EXPECT_EQ(back->created_with_size, 4);
	EXPECT_EQ(text(back->name), "stored");
	EXPECT_EQ(cap.count(), 0u);
}

namespace {

// A reference by ID in the memory form.
Bytes id_ref(int p_id) {
	// Six bytes in all: type, marker 1 and the ID as 32 bits. Several expectations below count on
	// that length.
	return cat({ { 0x64, 0x01 }, u32((uint32_t)p_id) });
}

// A variant array of references to p_ids, then p_tail as its last
// elements (p_tail_count of them).
Bytes id_array(const std::vector<int> &p_ids, const Bytes &p_tail = Bytes(), int p_tail_count = 0) {
	// p_tail is raw bytes, so its number of elements cannot be worked out here and must be passed
	// in; a wrong p_tail_count gives an array whose count disagrees with its content.
	Bytes b = cat({ { 0x18 }, u32((uint32_t)(p_ids.size() + p_tail_count)) });
	for (int id : p_ids) {
		b = cat({ b, id_ref(id) });
	}
	return cat({ b, p_tail });
}

// A Thing whose factory lets go of the object when the registry has no
// record left for it, so that a refused load leaves nothing behind.
class Careful : public Thing {
public:
	String get_type() const override { return "Careful"; }
	bool is_type(String p_type) const override { return p_type == "Careful" || Thing::is_type(p_type); }
	static IAPIRef make(const String &, const Table<String, Variant> &) {
		Careful *c = memnew(Careful);
		// Making the reference is what claims an object record. When none is free the reference
		// stays null, nothing owns the new object, and it has to be deleted by hand or
		// Thing::alive would stay one too high.
		IAPIRef ref(c);
		if (ref.is_null()) {
			memdelete(c);
		}
		return ref;
	}
};

// The report compares a count of refused requests with its value from before, which tells running
// out during this read apart from a load that failed for another reason.
const char *const RAN_OUT = "Condition ' Memory::get_refused_requests()!=refused_before ' failed. returned: ERR_OUT_OF_MEMORY";

} // namespace

TEST_F(VariantObjectTest, AnObjectNamedManyTimesInAReadIsLoadedOnceAndShared) {
	db->put(7, IAPIRef(make_thing(4, "seven")));
	db->put(8, IAPIRef(make_thing(5, "eight")));
	// Taken after the records are put, so later differences count only what the reads create.
	int alive = Thing::alive;
	// 1,000 references to 7, one to 8, and 7 again in a nested array.
	std::vector<int> ids(1000, 7);
	ids.push_back(8);
	// The nested array is a single element of the outer one, whose count is therefore 1000 + 1 + 1
	// = 1002.
	Bytes b = id_array(ids, id_array({ 7, 7 }), 1);
	DeserializerBuffer d(b.data(), (int)b.size());
	Variant v;
	ErrorCapture cap;
	ASSERT_EQ(v.deserialize(&d), OK);
	EXPECT_EQ(d.get_remaining_bytes(), 0);
	EXPECT_EQ(cap.count(), 0u);
	// One load for 7 and one for 8, although 7 is named 1,002 times.
	EXPECT_EQ(db->load_calls, 2);
	EXPECT_EQ(db->creation_calls, 2);
	EXPECT_EQ(Thing::alive, alive + 2);
	ASSERT_EQ(v.size(), 1002);
	IRef<Thing> seven = v.array_get(0).get_IOBJ();
	ASSERT_FALSE(seven.is_null());
	EXPECT_EQ(text(seven->name), "seven");
	// Compares pointers, not contents, since separate copies of 7 would have equal names.
	for (int i = 0; i < 1000; i++) {
		ASSERT_EQ(v.array_get(i).get_IOBJ().ptr(), seven.ptr()) << i;
	}
	EXPECT_EQ(text(IRef<Thing>(v.array_get(1000).get_IOBJ())->name), "eight");
	EXPECT_EQ(v.array_get(1001).array_get(1).get_IOBJ().ptr(), seven.ptr());

	// The read keeps nothing once it ends: the next read loads the object
	// anew, and the objects go with the values that hold them.
	Bytes one = id_ref(7);
	DeserializerBuffer again(one.data(), (int)one.size());
	Variant w;
	ASSERT_EQ(w.deserialize(&again), OK);
	EXPECT_NE(w.get_IOBJ().ptr(), seven.ptr());
	EXPECT_EQ(db->load_calls, 3);
	// The first object 7 is held by both seven and v, object 8 by v, and the second object 7 by w.
	// All three have to let go before the count can return to its start.
	seven.clear();
	v = Variant();
	w = Variant();
	EXPECT_EQ(Thing::alive, alive);
}

TEST_F(VariantObjectTest, ObjectThatCannotBeLoadedIsANullReference) {
	Bytes b = { 0x64, 0x01, 0x08, 0x00, 0x00, 0x00 };
	DeserializerBuffer d(b.data(), (int)b.size());
	Variant v(5);
	ErrorCapture cap;
	// A missing object is no fault of the stream: the read succeeds, and the 5 is replaced by a
	// null reference instead of being kept.
	EXPECT_EQ(v.deserialize(&d), OK);
	EXPECT_EQ(v.get_type(), Variant::IOBJ);
	EXPECT_TRUE(v.get_IOBJ().is_null());
	EXPECT_EQ(d.get_remaining_bytes(), 0);
	// The registry reports why; the form adds nothing.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' err!=OK ' failed. returned: res" }));
}

// Separates two kinds of failure. A reference whose object is missing, of an unknown type or
// unreadable becomes null and the rest of the array is still read; running out of object records
// stops the whole read with an error.
TEST_F(VariantObjectTest, AReferenceThatCannotBeLoadedIsNullAndOnlyRunningOutEndsTheRead) {
	persist->register_type("Careful", Careful::make, false, IAPI::MethodInfo("Careful"), "");
	db->put(7, IAPIRef(make_thing(4, "seven")));
	db->put(9, IAPIRef(make_thing()));
	// The record itself is there, but its type name leads to no factory.
	db->records[9].type = "NotRegistered";
	db->put(10, IAPIRef(make_thing()));
	// The value of "name" starts with a type byte that no variant has, so the object is found and
	// its data then fails to read.
	db->records[10].data = cat({ mstr("Thing"), mstr("name"), { 0xFF } });
	db->put(11, IAPIRef(memnew(Careful)));
	const struct {
		const char *name;
		int id;
		// Every record but the one the first object takes is held.
		bool records_out;
		Error result;
		// Listed once though the object is named twice in each array, so a second attempt to load
		// it would show as repeated reports.
		std::vector<std::string> reports;
	} cases[] = {
		{ "not stored", 99, false, OK, { "Condition ' err!=OK ' failed. returned: res" } },
		{ "type not registered", 9, false, OK, { "Condition ' !type_info_table.has(type) ' failed. returned: res" } },
		{ "data that does not read", 10, false, OK, { "Invalid Variant Type", "Condition ' err!=OK ' failed. returned: IAPIRef()" } },
		{ "no object record left", 11, true, ERR_OUT_OF_MEMORY,
				{ "No more iapi slots left.", "Can't register object!", "Condition ' res.is_null() ' failed. returned: IAPIRef()", RAN_OUT } },
	};
	for (const auto &c : cases) {
		std::vector<IAPIRef> held;
		// Stops one short of the limit: object 7 takes the last free record and object 11 finds
		// none. The references live in this turn of the loop only, so the records are free again
		// for the next case.
		while (c.records_out && persist->get_records_used() < IAPI_Persist::MAX_IAPIREFS - 1) {
			held.push_back(IAPIRef(memnew(Careful)));
		}
		// Counted after the held objects are made, so they do not enter the comparison at the end.
		int alive = Thing::alive;
		int looked_up = db->get_type_calls;
		// 7, the object that cannot be loaded, 7 again, the object again
		// and a number.
		Bytes tail = cat({ id_ref(7), id_ref(c.id), { 0x02, 0x05, 0x00, 0x00, 0x00 } });
		// The count is 2 IDs plus 3 tail elements, 5 in all. When the second element runs out of
		// records, the tail is left unread: 6 + 6 + 5 = 17 bytes.
		Bytes b = id_array({ 7, c.id }, tail, 3);
		DeserializerBuffer d(b.data(), (int)b.size());
		Variant v(5);
		ErrorCapture cap;
		EXPECT_EQ(v.deserialize(&d), c.result) << c.name;
		EXPECT_EQ(cap.messages(), c.reports) << c.name;
		if (c.result == OK) {
			// Read whole, the object a null reference wherever it is named
			// and looked up once: 7, then the object.
			EXPECT_EQ(d.get_remaining_bytes(), 0) << c.name;
			ASSERT_EQ(v.size(), 5) << c.name;
			IObj *seven = v.array_get(0).get_IOBJ().ptr();
			ASSERT_NE(seven, nullptr) << c.name;
			EXPECT_EQ(v.array_get(2).get_IOBJ().ptr(), seven) << c.name;
			for (int i : { 1, 3 }) {
				EXPECT_EQ(v.array_get(i).get_type(), Variant::IOBJ) << c.name << " " << i;
				EXPECT_TRUE(v.array_get(i).get_IOBJ().is_null()) << c.name << " " << i;
			}
			EXPECT_EQ(v.array_get(4).get_int(), 5) << c.name;
			// Two lookups for four references: the failed one is remembered within the read just
			// as the loaded one is.
			EXPECT_EQ(db->get_type_calls - looked_up, 2) << c.name;
			// The variant holds object 7, which must go before the live objects are counted. In
			// the other branch it holds only the number 5.
			v = Variant();
		} else {
			// Running out ends the read right after the reference.
			EXPECT_EQ(d.get_remaining_bytes(), (int)tail.size()) << c.name;
			EXPECT_EQ(v.get_int(), 5) << c.name;
		}
		// What the read made goes with it.
		EXPECT_EQ(Thing::alive, alive) << c.name;
	}
}

// Works from differences in the budget instead of fixed prices, so the test holds whatever a
// single reference costs.
TEST_F(VariantObjectTest, ObjectsAReadLoadsArePaidForOnceAndBeforeTheyLoad) {
	db->put(7, IAPIRef(make_thing(4, "seven")));
	db->put(8, IAPIRef(make_thing(5, "eight")));
	const int64_t budget = 1 << 20;
	// What reading p_bytes takes of a budget that pays for it all.
	auto spent = [&](const Bytes &p_bytes) {
		DeserializerBuffer d(p_bytes.data(), (int)p_bytes.size());
		d.set_memory_budget(budget);
		Variant v;
		EXPECT_EQ(v.deserialize(&d), OK);
		// What is left of the budget is subtracted from what was set, so the result covers
		// everything the read charged.
		return budget - d.get_memory_budget();
	};
	// Here one covers the array, a reference and the loading of object 7; again is the price of
	// naming 7 once more; other is the price of a reference that has to load 8.
	int64_t one = spent(id_array({ 7 }));
	int64_t again = spent(id_array({ 7, 7 })) - one;
	int64_t other = spent(id_array({ 7, 8 })) - one;
	// Every reference pays for itself; an object it loads costs more, and
	// is paid for once a read.
	EXPECT_GT(again, 0);
	EXPECT_GE(other - again, 1024);
	// With 1,000 references to one object the loading price appears once, inside one, and the
	// other 999 add just the price of a reference.
	EXPECT_EQ(spent(id_array(std::vector<int>(1000, 7))), one + 999 * again);

	// A budget that cannot pay for the object refuses it before it is
	// looked up.
	int asked = db->get_type_calls + db->load_calls;
	int alive = Thing::alive;
	Bytes b = id_array({ 7 });
	DeserializerBuffer d(b.data(), (int)b.size());
	// One short of the exact price, so everything before the object can still be paid for and the
	// refusal falls on the object itself.
	d.set_memory_budget(one - 1);
	Variant v(5);
	ErrorCapture cap;
	EXPECT_EQ(v.deserialize(&d), ERR_INVALID_DATA);
	EXPECT_EQ(v.get_int(), 5);
	// Neither the type nor the data was asked for, so the charge comes before the first call to
	// the database.
	EXPECT_EQ(db->get_type_calls + db->load_calls, asked);
	EXPECT_EQ(Thing::alive, alive);
}

// Without an ID there is nothing to refer to, so the object is written out in full as marker 2.
TEST_F(VariantObjectTest, UnstoredObjectIsWrittenInline) {
	IRef<Thing> t = make_thing(3, "n");
	// A value other than the default, so that its absence from the bytes and the 0 after reading
	// both mean something.
	t->secret = 9;
	// Two lists of name and value follow the type name, each ended by an empty name: the creation
	// parameters, then the properties, which start with the type name again. The size of 3 stands
	// in both, because it is a creation parameter and a property.
	Bytes expected = cat({ { 0x64, 0x02 }, mstr("Thing"),
			// Creation parameters: no type name.
			mstr("size"), { 0x02, 0x03, 0x00, 0x00, 0x00 }, mstr(""),
			// Properties of USAGE_SERIALIZE; "secret" is persistent only.
			mstr("Thing"), mstr("size"), { 0x02, 0x03, 0x00, 0x00, 0x00 }, mstr("name"), { 0x04 }, mstr("n"),
			mstr("ref"), { 0x00 }, mstr("items"), { 0x00 }, mstr("") });
	EXPECT_EQ(memory_form(Variant(t)), expected);

	int alive = Thing::alive;
	DeserializerBuffer d(expected.data(), (int)expected.size());
	Variant v;
	ASSERT_EQ(v.deserialize(&d), OK);
	EXPECT_EQ(d.get_remaining_bytes(), 0);
	IRef<Thing> back = v.get_IOBJ();
	ASSERT_FALSE(back.is_null());
	EXPECT_EQ(Thing::alive, alive + 1);
	EXPECT_EQ(back->get_ID(), -1);
	EXPECT_EQ(back->created_with_size, 3);
	EXPECT_EQ(text(back->name), "n");
	EXPECT_EQ(back->secret, 0);
	// The properties are set in the order of the stream, and those whose value is nil are set too.
	EXPECT_EQ(back->set_log, (std::vector<std::string>{ "size", "name", "ref", "items" }));
}

// Unlike a factory that declines, a type missing from the registry ends the read: the first report
// comes from the lookup, the second from the reader that got no object.
TEST_F(VariantObjectTest, InlineObjectOfAnUnknownTypeIsRefused) {
	Bytes b = cat({ { 0x64, 0x02 }, mstr("Nope"), mstr(""), mstr("Nope"), mstr("") });
	DeserializerBuffer d(b.data(), (int)b.size());
	Variant v(5);
	ErrorCapture cap;
	EXPECT_EQ(v.deserialize(&d), ERR_BUG);
	EXPECT_EQ(v.get_int(), 5);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
									  "Condition ' !type_info_table.has(p_type) ' failed. returned: IAPIRef()",
									  "Condition ' iapi.is_null() ' failed. returned: ERR_BUG" }));
}

namespace {
// A memory reader that lets inline records make only the named types.
class NarrowReader : public DeserializerBuffer {
	std::vector<std::string> allowed;

public:
	// Names in the order they were asked about, kept whether accepted or not, so a test can see
	// how far the read came.
	std::vector<std::string> asked;
	NarrowReader(const Bytes &p_bytes, std::vector<std::string> p_allowed) :
			DeserializerBuffer(p_bytes.data(), (int)p_bytes.size()), allowed(std::move(p_allowed)) {}
	bool accepts_inline_type(const String &p_type) override {
		asked.push_back(text(p_type));
		return std::find(allowed.begin(), allowed.end(), text(p_type)) != allowed.end();
	}
};

// The registered type "Refuser", whose factory makes nothing.
IAPIRef refusing_factory(const String &, const Table<String, Variant> &) {
	// The report shows that the factory really was called, and how often.
	ERR_PRINT("refused");
	return IAPIRef();
}
} // namespace

TEST_F(VariantObjectTest, ReaderDecidesWhichTypesInlineRecordsMayMake) {
	// A Thing whose "ref" holds another Thing, inline.
	IRef<Thing> outer = make_thing(1, "outer");
	outer->ref = Variant(make_thing(2, "inner"));
	Bytes bytes = memory_form(Variant(outer));
	int alive = Thing::alive;

	// Refused by name before the creation parameters are read: nothing is
	// made, the variant is left as it was.
	{
		NarrowReader d(bytes, {});
		Variant v(5);
		ErrorCapture cap;
		EXPECT_EQ(v.deserialize(&d), ERR_INVALID_DATA);
		EXPECT_EQ(v.get_int(), 5);
		EXPECT_EQ(Thing::alive, alive);
		// Asked once only: refusing the outer record ends the read before the inner one is
		// reached.
		EXPECT_EQ(d.asked, (std::vector<std::string>{ "Thing" }));
		EXPECT_EQ(cap.count(), 0u);
	}
	// Nested records are asked about too.
	{
		NarrowReader d(bytes, { "Single" });
		Variant v;
		EXPECT_EQ(v.deserialize(&d), ERR_INVALID_DATA);
		EXPECT_EQ(Thing::alive, alive);
	}
	{
		NarrowReader d(bytes, { "Thing" });
		Variant v;
		ASSERT_EQ(v.deserialize(&d), OK);
		// The outer record is asked about first and the one inside its "ref" second, even though
		// both have the same type.
		EXPECT_EQ(d.asked, (std::vector<std::string>{ "Thing", "Thing" }));
		IRef<Thing> back = v.get_IOBJ();
		ASSERT_FALSE(back.is_null());
		EXPECT_EQ(text(IRef<Thing>(back->ref.get_IOBJ())->name), "inner");
	}
	// A plain memory reader takes every registered type.
	DeserializerBuffer plain(bytes.data(), (int)bytes.size());
	Variant v;
	EXPECT_EQ(v.deserialize(&plain), OK);
	EXPECT_FALSE(v.get_IOBJ().is_null());
}

// The content of a declined record still has to be read, since its length is not stored: only by
// walking its parameters and properties can the reader find where the next property of the outer
// object begins.
TEST_F(VariantObjectTest, RecordWhoseFactoryRefusesIsReadThroughAsAnEmptyReference) {
	persist->register_type("Refuser", refusing_factory, false, IAPI::MethodInfo("Refuser"), "");
	// A Thing whose "ref" is an inline Refuser with a property of its own
	// (itself an inline Thing), followed by the Thing's "name".
	Bytes bytes = cat({ { 0x64, 0x02 }, mstr("Thing"), mstr(""), mstr("Thing"), mstr("ref"), { 0x64, 0x02 }, mstr("Refuser"), mstr(""),
			mstr("Refuser"), mstr("ref"), { 0x64, 0x02 }, mstr("Thing"), mstr(""), mstr("Thing"), mstr(""), mstr(""), mstr("name"),
			{ 0x04 }, mstr("after"), mstr("") });
	int alive = Thing::alive;
	DeserializerBuffer d(bytes.data(), (int)bytes.size());
	Variant v;
	ErrorCapture cap;
	ASSERT_EQ(v.deserialize(&d), OK);
	EXPECT_EQ(d.get_remaining_bytes(), 0);
	IRef<Thing> back = v.get_IOBJ();
	ASSERT_FALSE(back.is_null());
	// A null object reference and not a nil: the property was set from the record that was read
	// through.
	EXPECT_EQ(back->ref.get_type(), Variant::IOBJ);
	EXPECT_TRUE(back->ref.get_IOBJ().is_null());
	// Finding "after" proves that the skipped record ended at the right byte, as a miscount would
	// break the names that follow.
	EXPECT_EQ(text(back->name), "after");
	// Only the factory's own report; the skipped inner Thing is gone.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "refused" }));
	// Both back and v hold the outer object, so both are cleared before counting.
	back = IRef<Thing>();
	v = Variant();
	EXPECT_EQ(Thing::alive, alive);
}

TEST_F(VariantObjectTest, ErrorInsideAnInlineObjectIsReturnedAndTheObjectDropped) {
	int alive = Thing::alive;
	// The type byte 0xFF is in the value of "name", so the fault is met when the outer object has
	// already been made.
	Bytes b = cat({ { 0x64, 0x02 }, mstr("Thing"), mstr(""), mstr("Thing"), mstr("name"), { 0xFF }, mstr("") });
	DeserializerBuffer d(b.data(), (int)b.size());
	Variant v(5);
	ErrorCapture cap;
	EXPECT_EQ(v.deserialize(&d), ERR_INVALID_DATA);
	EXPECT_EQ(v.get_int(), 5);
	EXPECT_EQ(Thing::alive, alive);
	// One report only: the levels above pass the error on without adding their own.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Invalid Variant Type" }));

	// The same inside the creation parameters.
	Bytes c = cat({ { 0x64, 0x02 }, mstr("Thing"), mstr("size"), { 0xFE } });
	// These bytes end at the bad type byte in the creation parameters, before the factory could be
	// given anything.
	DeserializerBuffer dc(c.data(), (int)c.size());
	cap.clear();
	EXPECT_EQ(v.deserialize(&dc), ERR_INVALID_DATA);
	EXPECT_EQ(Thing::alive, alive);
}

TEST_F(VariantObjectTest, ObjectThatIsNoReflectiveObjectIsWrittenAsNull) {
	Impostor *imp = memnew(Impostor);
	Variant v{ IObjRef(imp) };
	// Makes sure the variant holds an object, so the null written below comes from the failed cast
	// and not from an empty reference.
	ASSERT_FALSE(v.get_IOBJ().is_null());
	ErrorCapture cap;
	EXPECT_EQ(memory_form(v), (Bytes{ 0x64, 0x00 }));
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Invalid Type Assignment (safe cast failed)", "INVALID IOBJ" }));
}

// Writing inline would never end on a ring of objects, so a reference back to an object that is
// still being written becomes null and is reported.
TEST_F(VariantObjectTest, UnstoredObjectsReferringToEachOtherAreCutWithAReport) {
	IRef<Thing> a = make_thing(1, "a");
	IRef<Thing> b = make_thing(2, "b");
	a->ref = Variant(b);
	b->ref = Variant(a);

	ErrorCapture cap;
	// The write enters a, then b through its "ref", and meets a again while a is unfinished; that
	// inner reference is the one that is cut.
	Bytes bytes = memory_form(Variant(a));
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Cyclic reference between unstored objects: written as a null reference." }));

	DeserializerBuffer d(bytes.data(), (int)bytes.size());
	Variant v;
	ASSERT_EQ(v.deserialize(&d), OK);
	EXPECT_EQ(d.get_remaining_bytes(), 0);
	IRef<Thing> a2 = v.get_IOBJ();
	ASSERT_FALSE(a2.is_null());
	IRef<Thing> b2 = a2->ref.get_IOBJ();
	ASSERT_FALSE(b2.is_null());
	EXPECT_EQ(text(b2->name), "b");
	// The cut leaves a null reference in the place of a, so b keeps its "ref" property and the
	// stream stays readable.
	EXPECT_EQ(b2->ref.get_type(), Variant::IOBJ);
	EXPECT_TRUE(b2->ref.get_IOBJ().is_null());

	// The same object twice side by side is no cycle: both are written.
	cap.clear();
	IRef<Thing> c = make_thing(3, "c");
	IRef<Thing> shared = make_thing(4, "s");
	// The first copy is finished when the second begins, so only objects still open count as a
	// cycle. An unstored object has no ID to share by, hence two full copies.
	c->items = variant_array({ Variant(shared), Variant(shared) });
	Bytes twice = memory_form(Variant(c));
	EXPECT_EQ(cap.count(), 0u);
	DeserializerBuffer dt(twice.data(), (int)twice.size());
	ASSERT_EQ(v.deserialize(&dt), OK);
	IRef<Thing> c2 = v.get_IOBJ();
	EXPECT_EQ(text(IRef<Thing>(c2->items.array_get(1).get_IOBJ())->name), "s");

	// Let the pair go.
	a->ref = Variant();
}

TEST_F(VariantObjectTest, DeepChainOfInlineObjectsIsRefusedWhenRead) {
	IRef<Thing> head = make_thing(0, "0");
	IRef<Thing> cur = head;
	// With the head this makes 70 objects, each inside the "ref" of the one before, which is
	// deeper than the 64 levels a read allows.
	for (int i = 1; i < 70; i++) {
		IRef<Thing> next = make_thing(i, "x");
		cur->ref = Variant(next);
		cur = next;
	}
	Bytes bytes = memory_form(Variant(head));
	// The bytes are already taken, so the chain can go; the count that follows then changes only
	// by what the read makes and fails to release.
	head.clear();
	cur.clear();
	int alive = Thing::alive;

	DeserializerBuffer d(bytes.data(), (int)bytes.size());
	Variant v(5);
	ErrorCapture cap;
	EXPECT_EQ(v.deserialize(&d), ERR_INVALID_DATA);
	EXPECT_EQ(v.get_int(), 5);
	EXPECT_EQ(Thing::alive, alive);
	// A single report, although the refusal passes back through all the levels that were open.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' read_nesting>=MAX_READ_NESTING ' failed. returned: ERR_INVALID_DATA" }));
}

TEST_F(VariantObjectTest, ObjectOnDemandIsNotLoadedByReading) {
	IRef<Thing> t = make_thing(1, "t");
	db->put(9, t);
	Bytes b = memory_form(Variant(IObjOnDemand(9)));
	DeserializerBuffer d(b.data(), (int)b.size());
	Variant v;
	ASSERT_EQ(v.deserialize(&d), OK);
	IObjOnDemand od = v.get_IOBJ_OD();
	EXPECT_EQ(od.get_ID(), 9);
	EXPECT_FALSE(od.is_loaded());
	// Neither reading the record nor asking for its ID touches the database, although object 9 is
	// stored and could be found.
	EXPECT_EQ(db->get_type_calls, 0);
}

namespace {
// A memory reader that refuses records naming stored objects by ID.
class NoIDsReader : public DeserializerBuffer {
public:
	// Counts the questions, so a test can tell a refusal from a record that was never asked about.
	int asked = 0;
	explicit NoIDsReader(const Bytes &p_bytes) :
			DeserializerBuffer(p_bytes.data(), (int)p_bytes.size()) {}
	bool accepts_object_ids() override {
		asked++;
		return false;
	}
};
} // namespace

TEST_F(VariantObjectTest, ReaderDecidesWhetherObjectIDRecordsMayBeRead) {
	db->put(7, IAPIRef(make_thing(4, "stored")));
	// Every record here ends with the four bytes of the ID, which the check of the remaining bytes
	// below relies on.
	struct Case {
		const char *name;
		Bytes bytes;
	} cases[] = {
		{ "loaded at once", { 0x64, 0x01, 0x07, 0x00, 0x00, 0x00 } },
		{ "object marker 3, on demand", { 0x64, 0x03, 0x07, 0x00, 0x00, 0x00 } },
		{ "on demand", { 0x65, 0x01, 0x07, 0x00, 0x00, 0x00 } },
		{ "in an array after data", { 0x18, 0x02, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x64, 0x01, 0x07, 0x00, 0x00, 0x00 } },
	};
	// Taken once for all cases, so it also shows that an object loaded by the plain reader in one
	// turn is gone by the next.
	int alive = Thing::alive;
	for (const Case &k : cases) {
		// Refused before the ID is read: nothing is loaded, the variant is
		// left as it was, and the reader that refused reports.
		int asked_db = db->load_calls + db->get_type_calls;
		NoIDsReader d(k.bytes);
		Variant v(5);
		ErrorCapture cap;
		EXPECT_EQ(v.deserialize(&d), ERR_INVALID_DATA) << k.name;
		EXPECT_EQ(v.get_int(), 5) << k.name;
		EXPECT_EQ(d.asked, 1) << k.name;
		// The type byte and marker are consumed and the ID is not. In the array case that is 5 + 5
		// + 2 = 12 of 16 bytes, and the INT read before it does not reach the variant.
		EXPECT_EQ(d.get_remaining_bytes(), 4) << k.name;
		EXPECT_EQ(cap.count(), 0u) << k.name;
		EXPECT_EQ(Thing::alive, alive) << k.name;
		EXPECT_EQ(db->load_calls + db->get_type_calls, asked_db) << k.name;

		// A plain memory reader takes them.
		DeserializerBuffer plain(k.bytes.data(), (int)k.bytes.size());
		Variant back;
		EXPECT_EQ(back.deserialize(&plain), OK) << k.name;
		EXPECT_EQ(plain.get_remaining_bytes(), 0) << k.name;
	}
	// The null reference names nothing and is read by either.
	for (Bytes b : { Bytes{ 0x64, 0x00 }, Bytes{ 0x65, 0x00 } }) {
		NoIDsReader d(b);
		Variant v(5);
		EXPECT_EQ(v.deserialize(&d), OK);
		// With marker 0 the question is not even put, so a reader that refuses IDs can still take
		// empty references.
		EXPECT_EQ(d.asked, 0);
	}
}

namespace {

// A reader whose every read consumes nothing and answers the same: a path
// that never ends the pairs, a value read without fault. What a script's
// reader whose overrides skip their base or raise answers; its remaining
// bytes, when it tells them, never shrink.
class EndlessReader : public Deserializer {
public:
	explicit EndlessReader(int64_t p_remaining) :
			remaining(p_remaining) {}
	int strings = 0;

	signed char get_int8() override { return 0; }
	unsigned char get_uint8() override { return 0; }
	void get_uint8_array(unsigned char *, int) override {}
	short get_int16() override { return 0; }
	unsigned short get_uint16() override { return 0; }
	void get_uint16_array(unsigned short *, int) override {}
	int get_int32() override { return 0; }
	unsigned int get_uint32() override { return 0; }
	void get_uint32_array(unsigned int *, int) override {}
	long long get_int64() override { return 0; }
	unsigned long long get_uint64() override { return 0; }
	void get_uint64_array(unsigned long long *, int) override {}
	float get_float() override { return 0; }
	void get_float_array(float *, int) override {}
	double get_double() override { return 0; }
	void get_double_array(double *, int) override {}
	// Never empty, so the name that ends a list of pairs never comes. "size" is both a creation
	// parameter and a property of Thing, so the name itself gives no cause to stop.
	String get_string() override {
		strings++;
		return "size";
	}
	// Claims success and leaves the variant alone, so no value read ends the loop either.
	Error get_variant(Variant &) override { return OK; }
	// A constant: a positive number that never shrinks, or -1 for a reader that cannot tell.
	int64_t get_remaining_bytes() override { return remaining; }

private:
	int64_t remaining;
};

} // namespace

// Both loops over names and values need a bound of their own. With 64 bytes always remaining, a
// pair that leaves the number unchanged is refused at once; with -1 there is nothing to compare,
// so the number of pairs is limited instead.
TEST_F(VariantObjectTest, ReadsOfPairsEndWhenTheReaderConsumesNothing) {
	const struct {
		const char *name;
		int64_t remaining;
		// get_string calls at most, and the refusal reported
		int most_strings;
		const char *message;
	} readers[] = {
		{ "tells what remains", 64, 3, "Condition ' a pair consumed no bytes ' failed. returned: ERR_INVALID_DATA" },
		{ "cannot tell", -1, 4096 + 1, "Condition ' pairs>=MAX_UNMEASURED_PAIRS ' failed. returned: ERR_INVALID_DATA" },
	};
	// The same two guards are expected of both loops, so each reader is run against each of them.
	const struct {
		const char *name;
		std::function<Error(Deserializer *)> read;
	} loops[] = {
		{ "property stream", [](Deserializer *d) { return make_thing()->deserialize(d); } },
		{ "creation parameters",
				[](Deserializer *d) {
					Table<String, Variant> params;
					return IAPI::deserialize_creation_params(d, params);
				} },
	};
	for (const auto &r : readers) {
		for (const auto &l : loops) {
			ErrorCapture cap;
			EndlessReader d(r.remaining);
			Error err = l.read(&d);
			EXPECT_EQ(err, ERR_INVALID_DATA) << r.name << ", " << l.name;
			// The type name of the property stream is one read more.
			EXPECT_LE(d.strings, r.most_strings + 1) << r.name << ", " << l.name;
			// Exactly one report, which also shows that the right guard ended the loop and not
			// some other error.
			EXPECT_EQ(cap.messages(), std::vector<std::string>{ r.message }) << r.name << ", " << l.name;
		}
	}
}
