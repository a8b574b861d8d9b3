// A level the read takes is one the count says fits: whatever any reader
// (a download, a level file, the cache, the object database) takes,
// Map::count_cost finds within every bound, every writer writes it again
// and an edit that clears a cell is kept. The writers write more than a
// stream from outside may hold (every item's editable values, the level's
// own texts), so levels just under the read's memory bound are the ones
// that would slip between the two.

#include "level_content_test_support.h"

#include <algorithm>
#include <filesystem>
#include <limits>

#include "drivers/libc/tcp_client_posix.h"
#include "fileio/serializer_array.h"
#include "game3/map_budget.h"
#include "game3/map_read.h"
#include "game3/strict_reader.h"
#include "support/level_stream_writer.h"
#include "types/global_vars.h"

using namespace Quillmere;
using namespace game3_test;
using namespace level_bytes;

namespace {

// How a level of items is written.
struct Shape {
	const char *name;
	// Each item followed by its "item/<key>/properties" entry, as the
	// game's writer writes it.
	bool properties;
	// The characters of its description.
	int description;
};

// A level of p_items items of type packs/a/i0 on a floor of 255 x 255,
// and one block of theme packs/a/f1 at column 2 of row 1.
std::string items_level(const Shape &p_shape, int p_items, StringForm p_form) {
	Writer s(p_form);
	s.begin().name("size").vector3(255, 1, 255);
	s.name("cp_index").strings({ "packs/a" });
	s.name("floor_cp_index").ints({ 0 }).name("floor_name_index").strings({ "packs/a/f1" });
	s.name("item_cp_index").ints({ 0 }).name("item_name_index").strings({ "packs/a/i0" });
	s.name("floor/0").ints({ 1, 1, 0x02000000u });
	for (int i = 0; i < p_items; i++) {
		uint32_t key = Map::item_pos(0, i % 255, i / 255);
		s.item(key, 0);
		if (p_shape.properties) {
			s.name("item/" + std::to_string(key) + "/properties").nil();
		}
	}
	if (p_shape.description > 0) {
		s.name("description").text(std::string((size_t)p_shape.description, 'd'));
	}
	return s.end().bytes;
}

// What the read charges in memory for a stream as it reads it, before
// anything is applied.
int64_t read_charge(const std::string &p_bytes) {
	const int64_t unbounded = std::numeric_limits<int64_t>::max() / 4;
	DeserializerBuffer in((const unsigned char *)p_bytes.data(), (int)p_bytes.size());
	StrictReader reader(&in, true, &Map::get_inline_types(), unbounded, unbounded);
	int64_t index_entries = 0;
	EXPECT_TRUE(read_level_pairs(reader, nullptr, &index_entries));
	return unbounded - reader.get_memory_left();
}

class MapReadCountTest : public LevelCacheTest {
protected:
	void SetUp() override {
		LevelCacheTest::SetUp();
		persist->register_type("Quillmere::Map", make_level, false, IAPI::MethodInfo(), "");
	}
	static IAPIRef make_level(const String &, const Table<String, Variant> &) { return IAPIRef(memnew(Map)); }

	// Every writer writes p_map: Save, a level file, the cache, an upload.
	void expect_every_writer_writes(IRef<Map> p_map, const std::string &p_what) {
		ErrorCapture cap;
		EXPECT_EQ(persist->replace(IAPIRef(p_map), "levels/sample"), OK) << p_what;
		EXPECT_EQ(p_map->serialize_to_file(String::utf8(file_path("out.level").c_str())), OK) << p_what;
		p_map->set_id(7);
		Table<String, Variant> entry;
		entry.set("id", Variant(7));
		entry.set("map", Variant(p_map));
		{
			// Saving a new cache file reports the old file it has not.
			ErrorCapture quiet;
			EXPECT_EQ(MapServer("127.0.0.1").store_local_map(entry), OK) << p_what;
		}
		SerializerArray sent;
		EXPECT_EQ(p_map->serialize(&sent, Map::FILE_USAGE_FLAGS), OK) << p_what;
		EXPECT_EQ(cap.count(), 0u) << p_what << ": " << cap.last();
	}
};

TEST_F(MapReadCountTest, WhatEveryReaderTakesTheCountSaysFits) {
	pack();
	const int64_t bound = LEVEL_BUDGET[FIGURE_MEMORY].bound;
	const Shape shapes[] = {
		{ "items alone", false, 0 },
		{ "items with their properties entries", true, 0 },
		{ "items beside a description of 8 MB", false, 2 * 1024 * 1024 },
	};
	int refused_after_the_stream = 0;
	for (const Shape &shape : shapes) {
		// The most items whose stream the read's memory bound takes.
		auto charge = [&](int p_items) { return read_charge(items_level(shape, p_items, IN_MEMORY)); };
		int64_t base = charge(100);
		int64_t per_item = (charge(200) - base) / 100;
		ASSERT_GT(per_item, (int64_t)Map::ITEM_MEMORY);
		int most = 100 + (int)((bound - base) / per_item);
		while (charge(most) > bound) {
			most--;
		}
		while (charge(most + 1) <= bound) {
			most++;
		}
		for (int items : { most - 300, most - 40, most + 1 }) {
			// One stream of each form for every reader: building a level
			// stream near the memory bound costs as much as reading it.
			const std::string in_memory = items_level(shape, items, IN_MEMORY);
			const std::string in_file = items_level(shape, items, IN_FILE);
			for (int r = 0; r < READER_COUNT; r++) {
				std::string what = std::string(shape.name) + ", " + std::to_string(items) + " items, " + reader_names[r];
				SCOPED_TRACE(what);
				IRef<Map> map = fresh_level();
				map->set_map_data(data.get());
				Error err;
				{
					ErrorCapture cap;
					err = read_through((LevelReader)r, map, in_memory, in_file);
				}
				if (err != OK) {
					// Refused for what it costs, with the figure named.
					EXPECT_EQ(err, ERR_INVALID_DATA);
					EXPECT_NE(str(map->get_read_refusal()).find("memory bytes "), std::string::npos) << str(map->get_read_refusal());
					EXPECT_TRUE(map->get_item_map()->empty());
					if (items <= most) {
						refused_after_the_stream++;
					}
					continue;
				}
				EXPECT_LE(items, most);
				EXPECT_EQ((int)map->get_item_map()->size(), items);
				LevelCost cost = map->count_cost();
				EXPECT_TRUE(cost_fits(cost)) << str(cost_refusal(cost));
				expect_every_writer_writes(map, what);
				// An edit that clears a cell is kept.
				map->set_cell(0, 2, 1, nullptr);
				EXPECT_EQ(str(map->get_show_refusal()), "");
				map->release();
			}
		}
	}
	// Levels of the gap were among the cases: their streams fit the read's
	// bound, and the level as applied did not.
	EXPECT_GT(refused_after_the_stream, 0);
}

// A refused read leaves one kind of level, whatever refused it once it
// began to apply the stream: showing it passes a bound, or the level as
// applied would cost the writers more than the budget.
TEST_F(MapReadCountTest, EveryRefusalAfterApplyingLeavesTheLevelLetGo) {
	pack();
	Writer shown;
	shown.begin().name("size").vector3(255, 3, 255);
	shown.name("cp_index").strings({ "packs/a" });
	shown.name("floor_cp_index").ints({ 0 }).name("floor_name_index").strings({ "packs/a/f1" });
	// Two full floors apart: past both face bounds.
	for (int f : { 0, 2 }) {
		std::vector<uint32_t> words;
		for (uint32_t r = 0; r < 255; r++) {
			words.insert(words.end(), { r, 255 });
			for (uint32_t c = 0; c < 255; c++) {
				words.push_back(c << 24);
			}
		}
		shown.name("floor/" + std::to_string(f)).ints(words);
	}
	shown.name("name").text("Refused").end();
	const Shape items = { "items", false, 0 };
	int64_t base = read_charge(items_level(items, 100, IN_MEMORY));
	int64_t per_item = (read_charge(items_level(items, 200, IN_MEMORY)) - base) / 100;
	int most = 100 + (int)((LEVEL_BUDGET[FIGURE_MEMORY].bound - base) / per_item);
	while (read_charge(items_level(items, most, IN_MEMORY)) > LEVEL_BUDGET[FIGURE_MEMORY].bound) {
		most--;
	}
	struct Case {
		const char *name;
		std::string bytes;
		const char *figure;
	} cases[] = {
		{ "past the face bounds", shown.bytes, "play-mode faces " },
		{ "items the writers would write past the memory bound", items_level(items, most, IN_MEMORY), "memory bytes " },
	};
	for (const Case &k : cases) {
		IRef<Map> map = fresh_level(2, 3, 3);
		map->set_map_data(data.get());
		map->set("name", Variant(String("Before")));
		ErrorCapture cap;
		EXPECT_EQ(read_through(READ_DOWNLOAD, map, k.bytes, ""), ERR_INVALID_DATA) << k.name;
		std::string why = str(map->get_read_refusal());
		EXPECT_EQ(why.find(k.figure), 0u) << k.name << ": " << why;
		EXPECT_EQ(cap.last(), "Level refused: " + why + "; nothing of it is kept.") << k.name;
		expect_let_go(map, k.name);
		EXPECT_EQ(parent->get_child_count(), 0) << k.name;
	}
}

} // namespace
