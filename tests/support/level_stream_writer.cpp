/*
 * Builds the bytes of value records, property forms and whole variant files. Each Writer method
 * appends to one string and returns the writer, so a record is a chain of calls whose order is the
 * byte order. Typed records come down to u8, u32 and raw, and the form given to the constructor
 * matters only where str is reached. The free functions run one such chain on a temporary Writer
 * and hand back its string, which can then be nested through raw, array or variant_file. Nothing
 * checks that nested bytes are well formed or in the same string form.
 */
#include "support/level_stream_writer.h"

#include <cstring>
#include <utility>

namespace level_bytes {

Writer &Writer::u8(uint8_t p_value) {
	bytes.push_back((char)p_value);
	return *this;
}

// Shifting puts the low byte first whatever the host's byte order: 0x01020304 is appended as 04 03
// 02 01.
Writer &Writer::u32(uint32_t p_value) {
	for (int i = 0; i < 4; i++) {
		bytes.push_back((char)((p_value >> (8 * i)) & 0xFF));
	}
	return *this;
}

Writer &Writer::f32(float p_value) {
	uint32_t bits;
	memcpy(&bits, &p_value, 4);
	return u32(bits);
}

Writer &Writer::f64(double p_value) {
	uint64_t bits;
	memcpy(&bits, &p_value, 8);
	// The low word goes first, so the two words together are one little-endian 64-bit value: 1.0
	// ends in the bytes F0 3F.
	return u32((uint32_t)bits).u32((uint32_t)(bits >> 32));
}

Writer &Writer::raw(const std::string &p_bytes) {
	bytes += p_bytes;
	return *this;
}

// For "ab" the file form is 02 00 00 00 'a' 'b', the in-memory form 03 00 00 00 'a' 'b' 00. The
// empty string that end() writes is therefore four zero bytes in a file, but 01 00 00 00 00 in
// memory.
Writer &Writer::str(const std::string &p_text) {
	if (form == IN_FILE) {
		return u32((uint32_t)p_text.size()).raw(p_text);
	}
	u32((uint32_t)p_text.size() + 1).raw(p_text);
	return u8(0);
}

Writer &Writer::item(uint32_t p_key, int p_type) {
	return name("item/" + std::to_string(p_key)).array_head(2).integer(p_type).integer(0);
}

Writer &Writer::ints(const std::vector<uint32_t> &p_values) {
	u8(Variant::INT_ARRAY).u32((uint32_t)p_values.size());
	for (uint32_t v : p_values) {
		u32(v);
	}
	return *this;
}

Writer &Writer::ints(uint32_t p_count, uint32_t p_value) {
	// The parentheses matter: they give p_count copies, where braces would make a list of the two
	// numbers.
	return ints(std::vector<uint32_t>(p_count, p_value));
}

Writer &Writer::strings(const std::vector<std::string> &p_values) {
	u8(Variant::STRING_ARRAY).u32((uint32_t)p_values.size());
	for (const std::string &v : p_values) {
		str(v);
	}
	return *this;
}

Writer &Writer::strings(uint32_t p_count, const std::string &p_text) {
	return strings(std::vector<std::string>(p_count, p_text));
}

Writer &Writer::byte_array(const std::string &p_bytes) {
	return u8(Variant::BYTE_ARRAY).u32((uint32_t)p_bytes.size()).raw(p_bytes);
}

Writer &Writer::array(const std::vector<std::string> &p_records) {
	// The count is the number of strings passed, so each must hold exactly one whole record.
	array_head((uint32_t)p_records.size());
	for (const std::string &r : p_records) {
		raw(r);
	}
	return *this;
}

Writer &Writer::nils(uint32_t p_count) {
	array_head(p_count);
	// A NIL record is its type code alone, so p_count equal bytes are p_count records.
	bytes.append(p_count, (char)Variant::NIL);
	return *this;
}

Writer &Writer::inline_object(const std::string &p_type, const std::string &p_properties) {
	// The type's name, the creation parameters (none: their end marker),
	// then the object's property form.
	u8(Variant::IOBJ).u8(Marker::INLINE).str(p_type).end();
	return begin(p_type).raw(p_properties).end();
}

// Each moves its writer's bytes out: the large records of the benchmarks
// are made once, not copied.

std::string nil() {
	// The chain ends in a Writer &, which makes bytes an lvalue even on a temporary; without the
	// move it would be copied.
	return std::move(Writer().nil().bytes);
}
std::string boolean(bool p_value) {
	return std::move(Writer().boolean(p_value).bytes);
}
std::string integer(int32_t p_value) {
	return std::move(Writer().integer(p_value).bytes);
}
std::string real(double p_value) {
	return std::move(Writer().real(p_value).bytes);
}
std::string text(const std::string &p_text, StringForm p_form) {
	return std::move(Writer(p_form).text(p_text).bytes);
}
std::string ints(const std::vector<uint32_t> &p_values) {
	return std::move(Writer().ints(p_values).bytes);
}
std::string ints(uint32_t p_count, uint32_t p_value) {
	return std::move(Writer().ints(p_count, p_value).bytes);
}
std::string strings(const std::vector<std::string> &p_values, StringForm p_form) {
	return std::move(Writer(p_form).strings(p_values).bytes);
}
std::string strings(uint32_t p_count, const std::string &p_text, StringForm p_form) {
	return std::move(Writer(p_form).strings(p_count, p_text).bytes);
}
std::string byte_array(const std::string &p_bytes) {
	return std::move(Writer().byte_array(p_bytes).bytes);
}
std::string array(const std::vector<std::string> &p_records) {
	return std::move(Writer().array(p_records).bytes);
}
std::string nils(uint32_t p_count) {
	return std::move(Writer().nils(p_count).bytes);
}
std::string vector3(float p_x, float p_y, float p_z) {
	return std::move(Writer().vector3(p_x, p_y, p_z).bytes);
}
std::string color(uint32_t p_rgba) {
	return std::move(Writer().color(p_rgba).bytes);
}
std::string empty_image(StringForm p_form) {
	return std::move(Writer(p_form).empty_image().bytes);
}
std::string null_object() {
	return std::move(Writer().null_object().bytes);
}
std::string object_id(uint32_t p_id) {
	return std::move(Writer().object_id(p_id).bytes);
}
std::string object_on_demand_id(uint32_t p_id) {
	return std::move(Writer().object_on_demand_id(p_id).bytes);
}
std::string on_demand_reference(uint32_t p_id) {
	return std::move(Writer().on_demand_reference(p_id).bytes);
}
std::string inline_object(const std::string &p_type, StringForm p_form, const std::string &p_properties) {
	return std::move(Writer(p_form).inline_object(p_type, p_properties).bytes);
}

std::string variant_file(const std::vector<std::pair<std::string, std::string> > &p_values) {
	// Without this case, no values would give two empty arrays, ten bytes.
	if (p_values.empty()) {
		return std::string(2, '\0');
	}
	std::vector<std::string> names;
	for (const auto &v : p_values) {
		names.push_back(v.first);
	}
	// Only the names get the file form here; records holding strings must already have been made
	// with IN_FILE.
	Writer head(IN_FILE);
	head.strings(names);
	// The offsets' array: its type code and count, then a word a value.
	uint32_t at = (uint32_t)(head.bytes.size() + 5 + 4 * p_values.size());
	std::vector<uint32_t> offsets;
	std::string values;
	for (const auto &v : p_values) {
		// Taken before the append, so it is where this record starts. With names "a" and "b" the
		// name array is 15 bytes and at is 15 + 5 + 8 = 28; if the first record is a 5-byte
		// integer, the offsets are 28 and 33.
		offsets.push_back(at + (uint32_t)values.size());
		values += v.second;
	}
	head.ints(offsets).raw(values);
	return std::move(head.bytes);
}

} // namespace level_bytes
