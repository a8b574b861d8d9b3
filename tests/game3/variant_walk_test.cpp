// The walk a file read as data only is checked with (walk_variant through
// the file reader held to data, as VariantFile::load_data_only walks it)
// against reading the same bytes (get_variant through the same reader):
// for every value kind, every object marker and each malformed record, both
// end the record at the same byte and find the same: data, an object
// record, or a refusal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileio/deserializer_file.h"
#include "fileio/serializer_file.h"
#include "game3/strict_reader.h"
#include "game3/variant_file.h"
#include "support/allocation_watch.h"
#include "support/claiming_file.h"
#include "support/error_capture.h"
#include "support/level_stream_writer.h"
#include "support/posix_file_test.h"
#include "types/variant_binary.h"

using Quillmere::StrictReader;
using namespace level_bytes;

namespace {

// Records as a variant file holds them: strings in the file form.
Writer file_record() {
	return Writer(IN_FILE);
}

std::string nested_arrays(int p_depth) {
	Writer out(IN_FILE);
	for (int i = 0; i < p_depth; i++) {
		out.array_head(1);
	}
	return std::move(out.integer(7).bytes);
}

// An image record named "empty" and a 0 byte, then the stored object 1
// and the bytes an empty image's pixels would take.
std::string object_behind_empty_image() {
	return file_record().u8(Variant::IMAGE).str(std::string("empty\0", 6)).raw(object_id(1)).raw(std::string("\0\0", 2)).u32(0).bytes;
}

enum Found {
	DATA,
	OBJECT,
	REFUSED
};

const char *found_name(Found p_found) {
	return p_found == DATA ? "data" : p_found == OBJECT ? "object" : "refused";
}

struct Pass {
	Found found = REFUSED;
	int64_t end = -1;
	std::vector<std::string> messages;
	// What the next record reads as, after a record found to be data.
	int next = -1;
};

struct Case {
	const char *name;
	std::string record;
	Found found;
	// Where the record ends (reading stops), from its start.
	int end;
	// Only reading checks an image's sizes against its bytes.
	bool image_check = false;
};

class VariantWalkTest : public PosixFileTest {
protected:
	// The file form of a value, as the file writer writes it.
	std::string file_form(const Variant &p_value) {
		std::string p = (dir / "written");
		FileAccess *f = FileAccess::create();
		EXPECT_EQ(f->open(String(p.c_str()), FileAccess::WRITE), OK);
		{
			Serializer_File out(f);
			out.add_variant(p_value);
		}
		f->close();
		memdelete(f);
		return read_file(p);
	}

	std::string read_file(const std::string &p_path) {
		FILE *f = fopen(p_path.c_str(), "rb");
		std::string out;
		int c;
		while (f && (c = fgetc(f)) != EOF) {
			out.push_back((char)c);
		}
		if (f) {
			fclose(f);
		}
		return out;
	}

	// The file at p, one record walked or read, then, when it was data, the
	// next one read.
	Pass run(const std::string &p, bool p_walk, int64_t p_budget) {
		FileAccess *f = FileAccess::create();
		EXPECT_EQ(f->open(String(p.c_str()), FileAccess::READ), OK);
		Pass pass;
		{
			Deserializer_File in(f);
			// The reader a data-only file is read with, noting whether it
			// was asked about an object record.
			Quillmere::ObjectWatchingReader reader(&in, false, p_budget, p_budget < 0 ? -1 : 4);
			ErrorCapture cap;
			Variant value;
			Error err = p_walk ? walk_variant(&reader) : reader.get_variant(value);
			pass.found = reader.object ? OBJECT : err == OK && !reader.has_failed() ? DATA : REFUSED;
			pass.end = f->get_pos();
			pass.messages = cap.messages();
			if (pass.found == DATA && f->get_pos() < f->get_len()) {
				Variant next;
				if (reader.get_variant(next) == OK && next.get_type() == Variant::INT) {
					pass.next = next.get_int();
				}
			}
		}
		f->close();
		memdelete(f);
		return pass;
	}

	// Walking and reading p_bytes agree; gives the walk.
	Pass agree(const std::string &p_bytes, const std::string &p_what, int64_t p_budget, bool p_image_check = false) {
		std::string p = (dir / "record");
		FILE *w = fopen(p.c_str(), "wb");
		fwrite(p_bytes.data(), 1, p_bytes.size(), w);
		fclose(w);
		Pass read = run(p, false, p_budget);
		Pass walked = run(p, true, p_budget);
		EXPECT_EQ(found_name(walked.found), std::string(found_name(read.found))) << p_what;
		EXPECT_EQ(walked.end, read.end) << p_what;
		EXPECT_EQ(walked.next, read.next) << p_what;
		if (!p_image_check) {
			EXPECT_EQ(walked.messages, read.messages) << p_what;
		}
		return walked;
	}
};

Variant int_array() {
	DVector<int> a;
	a.push_back(1);
	a.push_back(-2);
	Variant v;
	v.set_int_array(a);
	return v;
}

Variant rgb_image() {
	DVector<Uint8> px;
	for (int i = 0; i < 12; i++) {
		px.push_back((Uint8)i);
	}
	return Variant(Image(2, 2, Image::FORMAT_RGB, px));
}

} // namespace

TEST_F(VariantWalkTest, WalkAndReadEndEveryRecordAtTheSameByte) {
	DVector<double> reals;
	reals.push_back(0.5);
	DVector<String> texts;
	texts.push_back("a");
	texts.push_back("");
	DVector<Uint8> bytes;
	bytes.push_back(1);
	bytes.push_back(255);
	DVector<Variant> inner;
	inner.push_back(Variant(3));
	inner.push_back(Variant(String("in")));
	Variant list;
	list.set_variant_array(inner);
	DVector<Variant> outer;
	outer.push_back(list);
	outer.push_back(Variant());
	outer.push_back(int_array());
	Variant reals_v, texts_v, bytes_v, outer_v;
	reals_v.set_real_array(reals);
	texts_v.set_string_array(texts);
	bytes_v.set_byte_array(bytes);
	outer_v.set_variant_array(outer);
	Plane plane;
	plane.normal = Vector3(0, 1, 0);
	// Every kind of value, as the writer writes it.
	const std::vector<std::pair<const char *, Variant> > written = {
		{ "nil", Variant() },
		{ "bool", Variant(true) },
		{ "int", Variant(-5) },
		{ "real", Variant(2.5) },
		{ "text", Variant(String("some text")) },
		{ "empty text", Variant(String("")) },
		{ "int array", int_array() },
		{ "real array", reals_v },
		{ "text array", texts_v },
		{ "byte array", bytes_v },
		{ "variant arrays nested", outer_v },
		{ "vector3", Variant(Vector3(1, 2, 3)) },
		{ "matrix4", Variant(Matrix4()) },
		{ "plane", Variant(plane) },
		{ "rect3", Variant(Rect3(Vector3(1, 2, 3), Vector3(4, 5, 6))) },
		{ "quat", Variant(Quat()) },
		{ "color", Variant(Color(1, 2, 3, 4)) },
		{ "empty image", Variant(Image()) },
		{ "rgb image", rgb_image() },
		{ "null object", Variant(IObjRef()) },
	};
	std::vector<Case> cases;
	for (const auto &w : written) {
		std::string record = file_form(w.second);
		cases.push_back({ w.first, record, DATA, (int)record.size() });
	}
	std::vector<Case> crafted = {
		// Object markers.
		{ "object marker 1: stored by ID", object_id(1), OBJECT, 2 },
		{ "object marker 2: inline", inline_object("Counted", IN_FILE), OBJECT, 13 },
		{ "object marker 3: stored, on demand", object_on_demand_id(1), OBJECT, 2 },
		{ "object marker 4", file_record().u8(Variant::IOBJ).u8(4).u32(1).bytes, REFUSED, 2 },
		{ "object marker 255", file_record().u8(Variant::IOBJ).u8(255).u32(1).bytes, REFUSED, 2 },
		{ "on-demand marker 0", file_record().u8(Variant::IOBJ_OD).u8(Marker::NONE).bytes, DATA, 2 },
		{ "on-demand marker 1: stored", on_demand_reference(1), OBJECT, 2 },
		{ "on-demand marker 2", file_record().u8(Variant::IOBJ_OD).u8(Marker::INLINE).u32(1).bytes, REFUSED, 2 },
		{ "on-demand marker 3", file_record().u8(Variant::IOBJ_OD).u8(Marker::ON_DEMAND_ID).u32(1).bytes, REFUSED, 2 },
		{ "object after data in an array", file_record().array_head(2).integer(1).object_id(1).bytes, OBJECT, 12 },
		// Image records.
		{ "image named empty and a 0 byte", file_record().u8(Variant::IMAGE).str(std::string("empty\0", 6)).bytes, DATA, 11 },
		{ "object hidden behind an image named empty and a 0 byte", file_record().array_head(2).raw(object_behind_empty_image()).integer(1).bytes, OBJECT,
				18 },
		{ "image named rgb and a 0 byte", file_record().u8(Variant::IMAGE).str(std::string("rgb\0", 4)).u32(1).u32(1).u32(3).raw("abc").bytes, DATA, 24 },
		{ "image of an unknown format", file_record().u8(Variant::IMAGE).str("png").u32(1).u32(1).u32(3).raw("abc").bytes, REFUSED, 8 },
		{ "image with more pixels than the file", file_record().u8(Variant::IMAGE).str("rgb").u32(1).u32(1).u32(300).raw("abc").bytes, REFUSED, 20 },
		{ "image with a pixel count above INT_MAX", file_record().u8(Variant::IMAGE).str("rgb").u32(1).u32(1).u32(0x80000000u).raw("abc").bytes, REFUSED,
				20 },
		{ "image whose sizes disagree with its bytes", file_record().u8(Variant::IMAGE).str("rgb").u32(2).u32(2).u32(3).raw("abc").bytes, DATA, 23, true },
		// Malformed records.
		{ "type byte between codes", file_record().u8(5).u32(1).bytes, REFUSED, 1 },
		{ "unknown type byte", file_record().u8(99).u32(1).bytes, REFUSED, 1 },
		{ "type byte 255", file_record().u8(255).u32(1).bytes, REFUSED, 1 },
		{ "array count 0", ints({}), DATA, 5 },
		{ "array count above INT_MAX", file_record().array_head(0xFFFFFFFFu).integer(1).bytes, REFUSED, 5 },
		{ "int count beyond the file", file_record().u8(Variant::INT_ARRAY).u32(100).u32(1).bytes, REFUSED, 5 },
		{ "real count beyond the file", file_record().u8(Variant::REAL_ARRAY).u32(100).u32(1).bytes, REFUSED, 5 },
		{ "byte count beyond the file", file_record().u8(Variant::BYTE_ARRAY).u32(100).u32(1).bytes, REFUSED, 5 },
		{ "text count beyond the file", file_record().u8(Variant::STRING).u32(100).u32(1).bytes, REFUSED, 5 },
		{ "text array count beyond the file", file_record().u8(Variant::STRING_ARRAY).u32(100).u32(1).bytes, REFUSED, 5 },
		{ "text in an array beyond the file", file_record().u8(Variant::STRING_ARRAY).u32(1).u32(100).u32(1).bytes, REFUSED, 9 },
		{ "variant count beyond the file", file_record().array_head(100).u32(1).bytes, REFUSED, 5 },
		{ "arrays nested 64 deep", nested_arrays(64), DATA, 64 * 5 + 5 },
		{ "arrays nested 65 deep", nested_arrays(65), REFUSED, 64 * 5 + 1 },
	};
	cases.insert(cases.end(), crafted.begin(), crafted.end());

	for (const Case &c : cases) {
		// Followed by one more record, which a record read as data leaves
		// next.
		Pass walked = agree(c.record + integer(7), c.name, -1, c.image_check);
		EXPECT_EQ(found_name(walked.found), std::string(found_name(c.found))) << c.name;
		EXPECT_EQ(walked.end, c.end) << c.name;
		if (c.found == DATA) {
			EXPECT_EQ(walked.next, 7) << c.name;
		}
		// Within a budget, at its edges too.
		for (int64_t budget : { 0, 48, 200, 4096 }) {
			agree(c.record, std::string(c.name) + ", budget " + std::to_string(budget), budget, c.image_check);
		}
	}

	// Every record cut short is refused by both at the same byte.
	for (const Case &c : cases) {
		if (c.found != DATA) {
			continue;
		}
		for (size_t n = 0; n < c.record.size(); n++) {
			Pass walked = agree(c.record.substr(0, n), std::string(c.name) + " cut to " + std::to_string(n), -1);
			EXPECT_EQ(walked.found, REFUSED) << c.name << " cut to " << n;
		}
	}

	// Every type byte, followed by the same bytes.
	for (int type = 0; type < 256; type++) {
		std::string record = file_record().u8((uint8_t)type).u32(1).integer(1).str("rgb").u32(0).u32(0).bytes;
		agree(record, "type byte " + std::to_string(type), -1, true);
	}
}

// A file that hides an object record behind an image named "empty" and a 0
// byte is refused whole when opened as data only, as the object report
// says; the walk reads what reading the value reads.
TEST_F(VariantWalkTest, ObjectBehindAnEmptyImageRefusesTheFile) {
	std::string file = variant_file({ { "image", file_record().array_head(2).raw(object_behind_empty_image()).integer(1).bytes } });
	std::string p = (dir / "cache");
	FILE *w = fopen(p.c_str(), "wb");
	fwrite(file.data(), 1, file.size(), w);
	fclose(w);
	VariantFile plain;
	ASSERT_EQ(plain.load(String(p.c_str())), OK);
	ErrorCapture cap;
	VariantFile vf;
	EXPECT_EQ(vf.load_data_only(String(p.c_str())), ERR_FILE_CORRUPT);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Variant file holds an object record: nothing loaded." }));
	EXPECT_FALSE(vf.has_var("image"));
}

// A walk checks a text as reading it does, charges the same and ends at the
// same byte, but does not decode it: a text of 1 MiB, alone and in a text
// array, makes no block of its four bytes a character.
TEST_F(VariantWalkTest, AWalkDoesNotDecodeTexts) {
	if (!allocation_watch::install()) {
		GTEST_SKIP() << "needs the sanitizer's allocator hooks";
	}
	const size_t size = 1 << 20;
	std::string text(size, 'x');
	std::string alone = file_record().text(text).integer(5).bytes;
	std::string in_array = file_record().u8(Variant::STRING_ARRAY).u32(2).str("a").str(text).integer(5).bytes;
	for (const std::string *record : { &alone, &in_array }) {
		// At a budget that cannot hold the decoded text, both refuse it.
		Pass short_budget = agree(*record, "text under a short budget", (int64_t)size);
		EXPECT_EQ(short_budget.found, REFUSED);
		Pass read = run(dir / "record", false, -1);
		EXPECT_EQ(read.found, DATA);
		allocation_watch::largest_seen() = 0;
		Pass walked = run(dir / "record", true, -1);
		EXPECT_EQ(walked.found, DATA);
		EXPECT_EQ(walked.end, read.end);
		EXPECT_EQ(walked.next, 5);
		EXPECT_LT(allocation_watch::largest_seen().load(), 2 * size);
	}
}

// The strict reader asks what remains before every read it passes on;
// from a file, that costs the claimed length's one check (two seeks and
// its last byte read again), however many records are read or walked.
TEST(StrictFileReaderCost, RecordsReadOrWalkedCheckTheLengthOnce) {
	const int records = 1000;
	Writer out(IN_FILE);
	for (int i = 0; i < records; i++) {
		out.text("name_" + std::to_string(i)).integer(i).real(0.5 * i).ints(4, (uint32_t)i);
	}
	for (bool walk : { false, true }) {
		SCOPED_TRACE(walk ? "walked" : "read");
		ClaimingFile file;
		ASSERT_EQ(file.hold(out.bytes.data(), out.bytes.size()), OK);
		Deserializer_File in(&file);
		StrictReader reader(&in, false);
		for (int i = 0; i < records * 4; i++) {
			Variant value;
			ASSERT_EQ(walk ? walk_variant(&reader) : reader.get_variant(value), OK) << i;
		}
		EXPECT_FALSE(reader.has_failed());
		EXPECT_EQ(reader.get_remaining_bytes(), 0);
		// A walk passes over each number array with a seek, unread.
		EXPECT_EQ(file.seeks, 2 + (walk ? records : 0));
		if (!walk) {
			EXPECT_EQ(file.bytes_asked, (int64_t)out.bytes.size() + 1);
		}
	}
}
