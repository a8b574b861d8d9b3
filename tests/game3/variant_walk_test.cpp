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
#include "support/error_capture.h"
#include "support/posix_file_test.h"
#include "types/variant_binary.h"

using Quillmere::StrictReader;

namespace {

std::string u32le(uint32_t p_value) {
	std::string out;
	for (int i = 0; i < 4; i++) {
		out.push_back((char)(p_value >> (8 * i)));
	}
	return out;
}

// A string in the file form: its count, then its bytes.
std::string fstr(const std::string &p_text) {
	return u32le((uint32_t)p_text.size()) + p_text;
}

std::string int_record(int p_value) {
	return "\x02" + u32le((uint32_t)p_value);
}

std::string nested_arrays(int p_depth) {
	std::string out;
	for (int i = 0; i < p_depth; i++) {
		out += "\x18" + u32le(1);
	}
	return out + int_record(7);
}

enum Found {
	DATA,
	OBJECT,
	REFUSED
};

const char *found_name(Found p_found) {
	return p_found == DATA ? "data" : p_found == OBJECT ? "object" : "refused";
}

// The reader a data-only file is read with, noting whether it was asked
// about an object record.
class Watched : public Quillmere::ObjectWatchingReader {
	static const std::vector<String> &none() {
		static const std::vector<String> types;
		return types;
	}

public:
	Watched(Deserializer *p_in, int64_t p_budget) :
			ObjectWatchingReader(p_in, false, &none(), p_budget, p_budget < 0 ? -1 : 4) {}
};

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
			Watched reader(&in, p_budget);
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
	std::string id = u32le(1);
	std::string hidden = "\x46" + fstr(std::string("empty\0", 6)) + "\x64\x01" + id + std::string("\0\0", 2) + u32le(0);
	std::vector<Case> crafted = {
		// Object markers.
		{ "object marker 1: stored by ID", "\x64\x01" + id, OBJECT, 2 },
		{ "object marker 2: inline", "\x64\x02" + fstr("Counted") + fstr("") + fstr("Counted") + fstr(""), OBJECT, 13 },
		{ "object marker 3: stored, on demand", "\x64\x03" + id, OBJECT, 2 },
		{ "object marker 4", "\x64\x04" + id, REFUSED, 2 },
		{ "object marker 255", "\x64\xFF" + id, REFUSED, 2 },
		{ "on-demand marker 0", std::string("\x65\x00", 2), DATA, 2 },
		{ "on-demand marker 1: stored", "\x65\x01" + id, OBJECT, 2 },
		{ "on-demand marker 2", "\x65\x02" + id, REFUSED, 2 },
		{ "on-demand marker 3", "\x65\x03" + id, REFUSED, 2 },
		{ "object after data in an array", "\x18" + u32le(2) + int_record(1) + "\x64\x01" + id, OBJECT, 12 },
		// Image records.
		{ "image named empty and a 0 byte", "\x46" + fstr(std::string("empty\0", 6)), DATA, 11 },
		{ "object hidden behind an image named empty and a 0 byte", "\x18" + u32le(2) + hidden + int_record(1), OBJECT, 18 },
		{ "image named rgb and a 0 byte", "\x46" + fstr(std::string("rgb\0", 4)) + u32le(1) + u32le(1) + u32le(3) + "abc", DATA, 24 },
		{ "image of an unknown format", "\x46" + fstr("png") + u32le(1) + u32le(1) + u32le(3) + "abc", REFUSED, 8 },
		{ "image with more pixels than the file", "\x46" + fstr("rgb") + u32le(1) + u32le(1) + u32le(300) + "abc", REFUSED, 20 },
		{ "image with a pixel count above INT_MAX", "\x46" + fstr("rgb") + u32le(1) + u32le(1) + u32le(0x80000000u) + "abc", REFUSED, 20 },
		{ "image whose sizes disagree with its bytes", "\x46" + fstr("rgb") + u32le(2) + u32le(2) + u32le(3) + "abc", DATA, 23, true },
		// Malformed records.
		{ "type byte between codes", "\x05" + id, REFUSED, 1 },
		{ "unknown type byte", "\x63" + id, REFUSED, 1 },
		{ "type byte 255", "\xFF" + id, REFUSED, 1 },
		{ "array count 0", "\x14" + u32le(0), DATA, 5 },
		{ "array count above INT_MAX", "\x18" + u32le(0xFFFFFFFFu) + int_record(1), REFUSED, 5 },
		{ "int count beyond the file", "\x14" + u32le(100) + id, REFUSED, 5 },
		{ "real count beyond the file", "\x15" + u32le(100) + id, REFUSED, 5 },
		{ "byte count beyond the file", "\x17" + u32le(100) + id, REFUSED, 5 },
		{ "text count beyond the file", "\x04" + u32le(100) + id, REFUSED, 5 },
		{ "text array count beyond the file", "\x16" + u32le(100) + id, REFUSED, 5 },
		{ "text in an array beyond the file", "\x16" + u32le(1) + u32le(100) + id, REFUSED, 9 },
		{ "variant count beyond the file", "\x18" + u32le(100) + id, REFUSED, 5 },
		{ "arrays nested 64 deep", nested_arrays(64), DATA, 64 * 5 + 5 },
		{ "arrays nested 65 deep", nested_arrays(65), REFUSED, 64 * 5 + 1 },
	};
	cases.insert(cases.end(), crafted.begin(), crafted.end());

	for (const Case &c : cases) {
		// Followed by one more record, which a record read as data leaves
		// next.
		Pass walked = agree(c.record + int_record(7), c.name, -1, c.image_check);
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
		std::string record = std::string(1, (char)type) + std::string("\x01\x00\x00\x00", 4) + int_record(1) + fstr("rgb") + u32le(0) + u32le(0);
		agree(record, "type byte " + std::to_string(type), -1, true);
	}
}

// A file that hides an object record behind an image named "empty" and a 0
// byte is refused whole when opened as data only, as the object report
// says; the walk reads what reading the value reads.
TEST_F(VariantWalkTest, ObjectBehindAnEmptyImageRefusesTheFile) {
	std::string hidden = "\x18" + u32le(2) + "\x46" + fstr(std::string("empty\0", 6)) + "\x64\x01" + u32le(1) + std::string("\0\0", 2) + u32le(0) +
			int_record(1);
	std::string names = "\x16" + u32le(1) + fstr("image");
	std::string file = names + "\x14" + u32le(1) + u32le((uint32_t)(names.size() + 9)) + hidden;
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
