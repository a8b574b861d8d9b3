// The level check that keeps no value (the count every Save, Upload and
// edit asks, Map::count_cost) reads a stream as the level read does: the
// same refusals, the same charges to its budgets and the same figures,
// whether or not it decodes the texts of the values it drops. Only the
// gameplay script's name is looked at, and it is still checked.

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "fileio/deserializer_buffer.h"
#include "game3/map.h"
#include "game3/map_read.h"
#include "game3/strict_reader.h"
#include "support/allocation_watch.h"
#include "support/level_stream_writer.h"

using namespace Quillmere;
using namespace level_bytes;

namespace {

// What one read of a stream came to.
struct Outcome {
	bool sound;
	bool whole;
	bool failed;
	int64_t index_entries;
	int64_t memory_left;
	int64_t blocks_left;
};

Outcome read_pairs(const std::string &p_bytes, bool p_keep, int64_t p_memory, int64_t p_blocks) {
	DeserializerBuffer in((const unsigned char *)p_bytes.data(), (int)p_bytes.size());
	StrictReader reader(&in, true, &Map::get_inline_types(), p_memory, p_blocks);
	std::deque<std::pair<String, Variant> > pairs;
	Outcome o = {};
	o.sound = read_level_pairs(reader, p_keep ? &pairs : nullptr, &o.index_entries, &o.whole);
	o.failed = reader.has_failed();
	o.memory_left = reader.get_memory_left();
	o.blocks_left = reader.get_blocks_left();
	return o;
}

// One block of packs/a/f1 on a 4 x 1 x 4 grid, then p_more's pairs.
std::string level_with(const std::string &p_more) {
	Writer s;
	s.begin().name("size").vector3(4, 1, 4);
	s.name("cp_index").strings({ "packs/a" });
	s.name("floor_cp_index").ints({ 0 }).name("floor_name_index").strings({ "packs/a/f1" });
	s.name("floor/0").ints({ 1, 1, 0x02000000u });
	s.raw(p_more);
	return s.end().bytes;
}

std::string pair(const std::string &p_name, const std::string &p_record) {
	return Writer().name(p_name).raw(p_record).bytes;
}

const int64_t UNBOUNDED = std::numeric_limits<int64_t>::max() / 4;

} // namespace

TEST(MapLevelCheckTest, ACheckThatKeepsNoValueRefusesAndChargesAsTheReadDoes) {
	const std::string multibyte = u8"\u00e9\u4e2d\U0001F600";
	std::string long_text;
	for (int i = 0; i < 20000; i++) {
		long_text += multibyte;
	}
	const std::string description = pair("description", text(long_text));
	// The description's record with its count raised past the stream's end.
	std::string cut = description;
	cut[cut.size() - long_text.size() - 5] = (char)0xFF;
	struct Case {
		const char *name;
		std::string bytes;
		int64_t memory;
		bool sound;
	};
	const Case cases[] = {
		{ "a long description of several-byte characters", level_with(description), UNBOUNDED, true },
		{ "a script's text values", level_with(pair("notes", strings(3, long_text)) + pair("title", text("x"))), UNBOUNDED, true },
		{ "a gameplay script of the folder", level_with(pair("gameplay_script", text("walk.lua"))), UNBOUNDED, true },
		{ "a gameplay script outside the folder", level_with(description + pair("gameplay_script", text("../walk.lua"))), UNBOUNDED,
				false },
		{ "a gameplay script that is not a name", level_with(pair("gameplay_script", text("res://x/walk.lua"))), UNBOUNDED, false },
		{ "an object in a script's value", level_with(pair("notes", inline_object("Quillmere::Map"))), UNBOUNDED, false },
		// The reading decides by an image's format name: a check must see it.
		{ "an empty image in a script's value", level_with(pair("notes", empty_image())), UNBOUNDED, true },
		{ "an image of pixels in a script's value",
				level_with(pair("notes", Writer().u8(Variant::IMAGE).str("rgb").u32(1).u32(1).u32(3).raw("abc").bytes)), UNBOUNDED, true },
		{ "an image whose format name is long", level_with(pair("notes", Writer().u8(Variant::IMAGE).str(long_text).bytes)), UNBOUNDED,
				false },
		{ "an object in an item's editable values",
				level_with(Writer().name("item_cp_index").ints({ 0 }).name("item_name_index").strings({ "packs/a/i0" }).item(Map::item_pos(0, 1, 1), 0).bytes +
						pair("item/" + std::to_string(Map::item_pos(0, 1, 1)) + "/properties", array({ text("v"), inline_object("Quillmere::Map") }))),
				UNBOUNDED, false },
		{ "a description whose count passes the stream's end", level_with(cut), UNBOUNDED, false },
		{ "a description without its terminator", level_with(pair("description", Writer().u8(Variant::STRING).u32(3).raw("abc").bytes)),
				UNBOUNDED, false },
		{ "a description past the memory budget", level_with(description), (int64_t)long_text.size() * 2, false },
	};
	for (const Case &c : cases) {
		Outcome kept = read_pairs(c.bytes, true, c.memory, UNBOUNDED);
		Outcome checked = read_pairs(c.bytes, false, c.memory, UNBOUNDED);
		EXPECT_EQ(kept.sound, c.sound) << c.name;
		EXPECT_EQ(checked.sound, kept.sound) << c.name;
		EXPECT_EQ(checked.whole, kept.whole) << c.name;
		EXPECT_EQ(checked.failed, kept.failed) << c.name;
		EXPECT_EQ(checked.index_entries, kept.index_entries) << c.name;
		EXPECT_EQ(checked.memory_left, kept.memory_left) << c.name;
		EXPECT_EQ(checked.blocks_left, kept.blocks_left) << c.name;
	}
}

TEST(MapLevelCheckTest, ACheckThatKeepsNoValueDecodesNoTextOfIt) {
	const size_t chars = 2 * 1000 * 1000;
	const std::string bytes = level_with(pair("description", text(std::string(chars, 'd'))));
	LargestAllocation largest;
	if (!largest.available()) {
		GTEST_SKIP() << "allocations are seen only under the address sanitizer";
	}
	Outcome checked = read_pairs(bytes, false, UNBOUNDED, UNBOUNDED);
	EXPECT_TRUE(checked.sound);
	// The stream's bytes are copied once; the text decoded would take a
	// character's size for each of them.
	EXPECT_LT(largest.bytes(), chars * sizeof(String::CharType));
	read_pairs(bytes, true, UNBOUNDED, UNBOUNDED);
	EXPECT_GE(largest.bytes(), chars * sizeof(String::CharType));
}
