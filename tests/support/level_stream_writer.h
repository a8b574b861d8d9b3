#pragma once

// Writes the variant binary form and the property form of levels byte by
// byte, for tests and benchmarks that need streams the engine's writers
// never make: hostile counts, object records, names past a bound. Values
// are fixed-width little-endian; a value's record is its type code (the
// engine's Variant::Type, which the variant form's own tests pin byte by
// byte), then its payload.
//
// The property form, as a level is stored: its type name, then (name,
// value record) pairs, then the empty name. Strings come in two forms: the
// in-memory form of the level server's replies and the cache's "map" (the
// count with the terminating zero, the bytes, a zero) and the file form of
// level files and variant files (the count, the bytes).
//
// Records are made by the functions below (each a string of bytes, to be
// put in tables of cases) or written into a Writer one after the other.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "types/variant.h"

namespace level_bytes {

enum StringForm {
	IN_MEMORY,
	IN_FILE
};

// What follows an object record's type code.
struct Marker {
	enum : uint8_t {
		NONE = 0,
		ID = 1,
		INLINE = 2,
		ON_DEMAND_ID = 3
	};
};

class Writer {
	StringForm form;

public:
	std::string bytes;

	explicit Writer(StringForm p_form = IN_MEMORY) :
			form(p_form) {}

	/* raw values, for records no writer makes */

	Writer &u8(uint8_t p_value);
	Writer &u32(uint32_t p_value);
	Writer &f32(float p_value);
	Writer &f64(double p_value);
	// Bytes as they are: a record made elsewhere, or a malformed one.
	Writer &raw(const std::string &p_bytes);
	// A string in the writer's form.
	Writer &str(const std::string &p_text);

	/* the property form */

	Writer &begin(const std::string &p_type = "Quillmere::Map") { return str(p_type); }
	// A property's name; its value record follows.
	Writer &name(const std::string &p_name) { return str(p_name); }
	Writer &property(const std::string &p_name, const std::string &p_record) { return name(p_name).raw(p_record); }
	Writer &end() { return str(""); }
	// A level's item of list position p_type, orientation 0, at key p_key.
	Writer &item(uint32_t p_key, int p_type);

	/* value records */

	Writer &nil() { return u8(Variant::NIL); }
	Writer &boolean(bool p_value) { return u8(Variant::BOOL).u8(p_value ? 1 : 0); }
	Writer &integer(int32_t p_value) { return u8(Variant::INT).u32((uint32_t)p_value); }
	Writer &real(double p_value) { return u8(Variant::REAL).f64(p_value); }
	Writer &text(const std::string &p_text) { return u8(Variant::STRING).str(p_text); }
	Writer &ints(const std::vector<uint32_t> &p_values);
	// p_count integers, each p_value.
	Writer &ints(uint32_t p_count, uint32_t p_value);
	Writer &strings(const std::vector<std::string> &p_values);
	// p_count strings, each p_text.
	Writer &strings(uint32_t p_count, const std::string &p_text);
	Writer &byte_array(const std::string &p_bytes);
	// The head of a variant array of p_count elements; their records follow.
	Writer &array_head(uint32_t p_count) { return u8(Variant::VARIANT_ARRAY).u32(p_count); }
	Writer &array(const std::vector<std::string> &p_records);
	// A variant array of p_count NILs.
	Writer &nils(uint32_t p_count);
	// A level's "size" is one: columns, floors, rows.
	Writer &vector3(float p_x, float p_y, float p_z) { return u8(Variant::VECTOR3).f32(p_x).f32(p_y).f32(p_z); }
	Writer &color(uint32_t p_rgba) { return u8(Variant::COLOR).u32(p_rgba); }
	// An image of no pixels: its format's name alone.
	Writer &empty_image() { return u8(Variant::IMAGE).str("empty"); }
	Writer &null_object() { return u8(Variant::IOBJ).u8(Marker::NONE); }
	// A stored object named by its ID, loaded at once.
	Writer &object_id(uint32_t p_id) { return u8(Variant::IOBJ).u8(Marker::ID).u32(p_id); }
	// An object record whose marker asks for the stored object on demand.
	Writer &object_on_demand_id(uint32_t p_id) { return u8(Variant::IOBJ).u8(Marker::ON_DEMAND_ID).u32(p_id); }
	// A reference to be loaded on demand, naming a stored object.
	Writer &on_demand_reference(uint32_t p_id) { return u8(Variant::IOBJ_OD).u8(Marker::ID).u32(p_id); }
	// An object of p_type written inline: no creation parameters, then its
	// property form holding p_properties, (name, record) pairs as bytes.
	Writer &inline_object(const std::string &p_type, const std::string &p_properties = "");
};

/* one record a call, for tables of cases */

std::string nil();
std::string boolean(bool p_value);
std::string integer(int32_t p_value);
std::string real(double p_value);
std::string text(const std::string &p_text, StringForm p_form = IN_MEMORY);
std::string ints(const std::vector<uint32_t> &p_values);
std::string ints(uint32_t p_count, uint32_t p_value);
std::string strings(const std::vector<std::string> &p_values, StringForm p_form = IN_MEMORY);
std::string strings(uint32_t p_count, const std::string &p_text, StringForm p_form = IN_MEMORY);
std::string byte_array(const std::string &p_bytes);
std::string array(const std::vector<std::string> &p_records);
std::string nils(uint32_t p_count);
std::string vector3(float p_x, float p_y, float p_z);
std::string color(uint32_t p_rgba);
std::string empty_image(StringForm p_form = IN_MEMORY);
std::string null_object();
std::string object_id(uint32_t p_id);
std::string object_on_demand_id(uint32_t p_id);
std::string on_demand_reference(uint32_t p_id);
std::string inline_object(const std::string &p_type, StringForm p_form = IN_MEMORY, const std::string &p_properties = "");

// A variant file as its writer lays it out: a string array of the names,
// an integer array of each value's offset from the file's start, then the
// value records in turn; strings in the file form. No values: the empty
// file, two zero bytes.
std::string variant_file(const std::vector<std::pair<std::string, std::string> > &p_values);

} // namespace level_bytes
