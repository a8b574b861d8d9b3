#ifndef GAME3_STRICT_READER_H
#define GAME3_STRICT_READER_H

#include <cstdint>
#include <vector>

#include "fileio/deserializer.h"

namespace Quillmere {

// Refuses every read the source cannot satisfy instead of answering zeros:
// after the first shortfall the stream counts as corrupt. Strings are read
// here in the form the caller names, with their counts checked against the
// bytes left before anything is allocated. Given a list of type names, it
// lets inline object records make only objects of those types: any other
// record counts as corruption, refused before the object is made; so does
// every record naming a stored object by ID. Given a memory budget, what
// the records read take in memory (strings, array elements and values at
// their in-memory size, and what the caller charges through reserve_memory)
// is taken from it before it is allocated, and the blocks of the dynamic
// pool they take from a budget of blocks; a stream that asks for more
// counts as corrupt.
class StrictReader : public Deserializer {
	Deserializer *in;
	bool memory_strings;
	bool failed;
	// While set, get_string checks and charges a long string as it always does
	// but gives it empty (see set_texts_unread).
	bool texts_unread = false;
	const std::vector<String> *inline_types;
	std::vector<char> text;
	// Bytes and dynamic-pool blocks the stream may still take; -1: no
	// budget.
	int64_t memory_left;
	int64_t blocks_left;

	// When the source cannot tell what remains, counts are still bounded.
	enum {
		UNKNOWN_SOURCE_LIMIT = 64 * 1024 * 1024
	};

	bool need(int64_t p_bytes) {
		if (failed) {
			return false;
		}
		int64_t left = in->get_remaining_bytes();
		if (p_bytes < 0 || (left >= 0 && left < p_bytes) || (left < 0 && p_bytes > UNKNOWN_SOURCE_LIMIT)) {
			failed = true;
			return false;
		}
		return true;
	}

	// What reading a string of p_count bytes takes: the string's buffer (at
	// most one character a byte) and the growth of the text buffer.
	int64_t string_memory(uint32_t p_count) const {
		size_t block = String::_buffer_size(p_count);
		int64_t chars = block ? (int64_t)block : ((int64_t)p_count + 1) * (int64_t)sizeof(String::CharType);
		int64_t grown = (int64_t)p_count + 1 - (int64_t)text.size();
		return chars + (grown > 0 ? grown : 0);
	}

	// A string's length word and bytes, checked and charged: its bytes are
	// left in text, and their count given; 0 for none (an empty string, or
	// one refused, which marks the reader failed where the form demands).
	// The bytes always go into text, so that what later strings are charged
	// for the buffer's growth is the same whether they are decoded or not.
	uint32_t _take_string() {
		if (!need(4)) {
			return 0;
		}
		uint32_t count = in->get_uint32();
		if (memory_strings && count == 0) {
			failed = true;
			return 0;
		}
		if (count == 0 || !need(count) || !reserve_memory(string_memory(count), 0)) {
			return 0;
		}
		text.resize((size_t)count + 1);
		in->get_uint8_array((unsigned char *)text.data(), (int)count);
		if (memory_strings && text[count - 1] != 0) {
			failed = true;
			return 0;
		}
		return count;
	}

public:
	bool has_failed() const { return failed; }

	// Strings this long or shorter are decoded even while texts are unread:
	// the names a value's reading decides by (an image's format, a type's
	// name) are far shorter, and no longer text equals one of them, so
	// giving a longer one empty changes no decision.
	static constexpr uint32_t SHORT_TEXT_BYTES = 256;

	// For a check of a stream that keeps none of its values: the strings
	// longer than SHORT_TEXT_BYTES read while p_unread is set are checked
	// and charged as ever and given empty, without decoding them into
	// texts, so that a value of megabytes costs its bytes' copy alone.
	// Every outcome of the read (its failures, its charges) is the same;
	// only what a caller may see of the long texts is gone: so only a
	// caller that looks at no text of the values read, on a reader given an
	// empty list of inline types (which refuses every object record,
	// whatever its type's name), may set it.
	void set_texts_unread(bool p_unread) { texts_unread = p_unread; }

	signed char get_int8() override { return need(1) ? in->get_int8() : 0; }
	unsigned char get_uint8() override { return need(1) ? in->get_uint8() : 0; }
	void get_uint8_array(unsigned char *p_dest, int p_count) override {
		if (need(p_count)) {
			in->get_uint8_array(p_dest, p_count);
		}
	}
	short get_int16() override { return need(2) ? in->get_int16() : 0; }
	unsigned short get_uint16() override { return need(2) ? in->get_uint16() : 0; }
	void get_uint16_array(unsigned short *p_dest, int p_count) override {
		if (need((int64_t)p_count * 2)) {
			in->get_uint16_array(p_dest, p_count);
		}
	}
	int get_int32() override { return need(4) ? in->get_int32() : 0; }
	unsigned int get_uint32() override { return need(4) ? in->get_uint32() : 0; }
	void get_uint32_array(unsigned int *p_dest, int p_count) override {
		if (need((int64_t)p_count * 4)) {
			in->get_uint32_array(p_dest, p_count);
		}
	}
	long long get_int64() override { return need(8) ? in->get_int64() : 0; }
	unsigned long long get_uint64() override { return need(8) ? in->get_uint64() : 0; }
	void get_uint64_array(unsigned long long *p_dest, int p_count) override {
		if (need((int64_t)p_count * 8)) {
			in->get_uint64_array(p_dest, p_count);
		}
	}
	float get_float() override { return need(4) ? in->get_float() : 0; }
	void get_float_array(float *p_dest, int p_count) override {
		if (need((int64_t)p_count * 4)) {
			in->get_float_array(p_dest, p_count);
		}
	}
	double get_double() override { return need(8) ? in->get_double() : 0; }
	void skip_bytes(int64_t p_count) override {
		if (need(p_count)) {
			in->skip_bytes(p_count);
		}
	}
	void get_double_array(double *p_dest, int p_count) override {
		if (need((int64_t)p_count * 8)) {
			in->get_double_array(p_dest, p_count);
		}
	}

	String get_string() override {
		const uint32_t count = _take_string();
		if (count == 0 || (texts_unread && count > SHORT_TEXT_BYTES)) {
			return String();
		}
		text[count] = 0;
		String out;
		out.parse_utf8(text.data());
		return out;
	}

	// The checks and charges of get_string, without the decoding: a text
	// of megabytes would otherwise be made four bytes a character only to
	// be dropped.
	void skip_string() override { _take_string(); }

	Error get_variant(Variant &r_variant) override {
		Error err = read_variant(r_variant, this);
		return failed ? ERR_FILE_CORRUPT : err;
	}

	int64_t get_remaining_bytes() override { return in->get_remaining_bytes(); }

	bool accepts_inline_type(const String &p_type) override {
		if (inline_types) {
			bool listed = false;
			for (const String &t : *inline_types) {
				listed = listed || t == p_type;
			}
			if (!listed) {
				failed = true;
				return false;
			}
		}
		return in->accepts_inline_type(p_type);
	}

	// Given a list of inline types, the stream is data its own writer wrote,
	// and that writer names no stored object by ID: such a record counts as
	// corruption, refused before anything is loaded.
	bool accepts_object_ids() override {
		if (inline_types) {
			failed = true;
			return false;
		}
		return in->accepts_object_ids();
	}

	bool reserve_memory(int64_t p_bytes, int p_blocks) override {
		if (failed) {
			return false;
		}
		if (p_bytes < 0 || p_blocks < 0 || (memory_left >= 0 && p_bytes > memory_left) || (blocks_left >= 0 && p_blocks > blocks_left)) {
			failed = true;
			return false;
		}
		if (memory_left >= 0) {
			memory_left -= p_bytes;
		}
		if (blocks_left >= 0) {
			blocks_left -= p_blocks;
		}
		if (!in->reserve_memory(p_bytes, p_blocks)) {
			failed = true;
			return false;
		}
		return true;
	}

	// What the stream may still take; -1 without a budget.
	int64_t get_memory_left() const { return memory_left; }
	int64_t get_blocks_left() const { return blocks_left; }

	// Without p_inline_types, inline and object-ID records are what the
	// source accepts. Without budgets (-1), memory is bounded by the
	// stream's bytes alone.
	StrictReader(Deserializer *p_in, bool p_memory_strings, const std::vector<String> *p_inline_types = nullptr, int64_t p_memory_budget = -1,
			int64_t p_block_budget = -1) :
			in(p_in),
			memory_strings(p_memory_strings),
			failed(false),
			inline_types(p_inline_types),
			memory_left(p_memory_budget),
			blocks_left(p_block_budget) {}
};

// A strict reader that notes whether it was asked about an object record
// (an inline object, or a stored object named by ID): it takes no inline
// types, so it refuses such a record, and a walk of data-only values tells
// that refusal from the others by it.
class ObjectWatchingReader : public StrictReader {
	static const std::vector<String> &no_types() {
		static const std::vector<String> types;
		return types;
	}

public:
	bool object = false;

	bool accepts_inline_type(const String &p_type) override {
		object = true;
		return StrictReader::accepts_inline_type(p_type);
	}
	bool accepts_object_ids() override {
		object = true;
		return StrictReader::accepts_object_ids();
	}

	ObjectWatchingReader(Deserializer *p_in, bool p_memory_strings, int64_t p_memory_budget = -1, int64_t p_block_budget = -1) :
			StrictReader(p_in, p_memory_strings, &no_types(), p_memory_budget, p_block_budget) {}
};

} // namespace Quillmere

#endif
