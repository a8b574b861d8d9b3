/*
 * Checks the property form of a level: the named values it is written as, set from and read back
 * by. Fixture helpers build a demo level or an empty one; stream_of turns a level into bytes and
 * load_bytes sends bytes back through a file, so most round trips end in comparing two streams.
 * Other tests set single properties and compare the last captured report with the expected text.
 * Blocks and items are stored as positions in index lists, and get("cp_index") rebuilds those
 * lists, so several tests call it just for that effect before packing cells or setting entries.
 */
#include "level_content_test_support.h"

#include <climits>
#include <cmath>

#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "game3/map_budget.h"
#include "support/error_capture.h"
#include "support/failing_pools.h"
#include "support/level_stream_writer.h"

using namespace Quillmere;
using namespace game3_test;

namespace {

// Pairs up hex digits, high one first: "0E" gives 0 * 16 + 14 = 14. Other characters are skipped,
// which lets the entries be spaced for reading. Lower-case letters count as such, so entries must
// use A to F, and a single digit left at the end adds no byte.
std::string unhex(const std::string &p_hex) {
	std::string out;
	int nibble = -1;
	for (char ch : p_hex) {
		int v = isdigit((unsigned char)ch) ? ch - '0' : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10 : -1;
		if (v < 0) {
			continue;
		}
		if (nibble < 0) {
			nibble = v;
		} else {
			out.push_back((char)(nibble * 16 + v));
			nibble = -1;
		}
	}
	return out;
}

// The worked example, entry by entry, with its offsets.
const std::pair<int, const char *> worked_example[] = {
	{ 0, "0E 00 00 00 51 75 69 6C 6C 6D 65 72 65 3A 3A 4D 61 70" },
	{ 18, "04 00 00 00 73 69 7A 65 28 00 00 00 40 00 00 80 3F 00 00 00 40" },
	{ 39, "08 00 00 00 63 70 5F 69 6E 64 65 78 16 01 00 00 00 07 00 00 00 70 61 63 6B 73 2F 61" },
	{ 67, "0E 00 00 00 66 6C 6F 6F 72 5F 63 70 5F 69 6E 64 65 78 14 01 00 00 00 00 00 00 00" },
	{ 94, "10 00 00 00 66 6C 6F 6F 72 5F 6E 61 6D 65 5F 69 6E 64 65 78 16 01 00 00 00 0A 00 00 00 70 61 63 6B 73 2F 61 2F 66 30" },
	{ 133, "0D 00 00 00 69 74 65 6D 5F 63 70 5F 69 6E 64 65 78 14 01 00 00 00 00 00 00 00" },
	{ 159, "0F 00 00 00 69 74 65 6D 5F 6E 61 6D 65 5F 69 6E 64 65 78 16 01 00 00 00 0A 00 00 00 70 61 63 6B 73 2F 61 2F 69 30" },
	{ 197, "07 00 00 00 66 6C 6F 6F 72 2F 30 14 04 00 00 00 00 00 00 00 02 00 00 00 01 00 00 00 17 00 00 01" },
	{ 229, "0A 00 00 00 69 74 65 6D 2F 36 35 37 39 32 18 02 00 00 00 02 00 00 00 00 02 03 00 00 00" },
	{ 258, "15 00 00 00 69 74 65 6D 2F 36 35 37 39 32 2F 70 72 6F 70 65 72 74 69 65 73 00" },
	{ 284, "04 00 00 00 6E 61 6D 65 04 04 00 00 00 44 65 6D 6F" },
	{ 301, "0B 00 00 00 64 65 73 63 72 69 70 74 69 6F 6E 04 00 00 00 00" },
	{ 321, "06 00 00 00 73 6B 79 62 6F 78 04 05 00 00 00 73 6B 79 2F 31" },
	{ 341, "04 00 00 00 73 6F 6E 67 04 00 00 00 00" },
	{ 354, "0F 00 00 00 67 61 6D 65 70 6C 61 79 5F 73 63 72 69 70 74 04 00 00 00 00" },
	{ 378, "00 00 00 00" },
};

// Checks each entry's noted offset against the bytes joined so far, so a mistyped entry is
// reported at the one that follows it. The check is an EXPECT because gtest's ASSERT macros return
// without a value and cannot stand in a function that returns a string.
std::string worked_example_bytes() {
	std::string out;
	for (const auto &e : worked_example) {
		EXPECT_EQ((int)out.size(), e.first);
		out += unhex(e.second);
	}
	return out;
}

// The array is made at its full length first, since array_set_int writes to a position and does
// not append.
Variant int_array_of(std::initializer_list<int> p_values) {
	Variant v(Variant::INT_ARRAY, (int)p_values.size());
	int i = 0;
	for (int x : p_values) {
		v.array_set_int(i++, x);
	}
	return v;
}

Variant string_array_of(std::initializer_list<const char *> p_values) {
	Variant v(Variant::STRING_ARRAY, (int)p_values.size());
	int i = 0;
	for (const char *x : p_values) {
		v.array_set_string(i++, x);
	}
	return v;
}

// Adds loading from bytes held in memory to the level fixture.
class MapPropertyFormTest : public LevelContentTest {
protected:
	// Loads p_bytes as a level file into p_map.
	Error load_bytes(IRef<Map> p_map, const std::string &p_bytes) {
		// One file name serves every call: the bytes are written and then loaded within the call,
		// so a later call can replace them.
		std::string f = file_path("in.level");
		lua_test::write_file(f, p_bytes);
		return p_map->load_from_file(String::utf8(f.c_str()));
	}
};

} // namespace

TEST_F(MapPropertyFormTest, WorkedExampleIsWrittenByteForByteAndLoadsBack) {
	IRef<Map> map = demo_level();
	std::string expected = worked_example_bytes();
	// The last entry starts at 378 and holds the four zero bytes that end the list, hence 382. The
	// offset check does not cover the last entry's own length, so this one does.
	ASSERT_EQ(expected.size(), 382u);
	ErrorCapture cap;
	std::string written = stream_of(map);
	EXPECT_EQ(cap.count(), 0u) << cap.last();
	EXPECT_EQ(written, expected);

	// Into an empty level of a fresh catalogue: the pack is registered on
	// the way, the cells and the item come back.
	parent->remove_child(parent->get_child_by_index(0));
	// The level and then the old catalogue go before a new one is made. With data.reset(new
	// MapData) alone, the new catalogue would be built while the old one still existed.
	map = IRef<Map>();
	data.reset();
	data.reset(new MapData);
	// The size differs on purpose from the stream's 1 floor and 2 columns, so the counts checked
	// below can come only from the load.
	IRef<Map> loaded = fresh_level(3, 5, 5);
	cap.clear();
	EXPECT_EQ(load_bytes(loaded, expected), OK);
	EXPECT_EQ(cap.count(), 0u) << cap.last();
	EXPECT_EQ(loaded->get_floor_count(), 1);
	EXPECT_EQ(loaded->get_column_count(), 2);
	EXPECT_EQ(data->get_content_pack_count(), 1);
	// The theme number is asked of the new catalogue, since the stream names themes by path and
	// carries no catalogue number.
	int theme = data->get_pack_index(data->get_content_pack(0));
	Cell a = loaded->get_cell(0, 0, 0);
	Cell b = loaded->get_cell(0, 1, 0);
	EXPECT_EQ(a.floor_theme, theme);
	EXPECT_EQ(a.floor_orientation, 1);
	EXPECT_EQ(a.floor_flags, 0);
	// The second block's word is 0x01000017. Its low byte is 0x17 = 23 = 5 * 4 + 3, so the low two
	// bits give orientation 3 and the six above them flags 5; the top byte gives column 1.
	EXPECT_EQ(b.floor_theme, theme);
	EXPECT_EQ(b.floor_orientation, 3);
	EXPECT_EQ(b.floor_flags, 5);
	EXPECT_EQ(b.col, 1);
	Item it = loaded->get_item(0, 1, 1);
	ASSERT_FALSE(it.node.is_null());
	// The item's entry is the pair (0, 3): position 0 in the item list, then the orientation.
	EXPECT_EQ(it.orientation, 3);
	EXPECT_EQ(it.points, 10);
	EXPECT_EQ(loaded->edit_get_total_used_points(), 10);
	EXPECT_EQ(lua_test::str(loaded->get("name").get_string()), "Demo");
	ASSERT_FALSE(loaded->get_skybox().is_null());
	EXPECT_EQ(loaded->get_skybox()->get_ID(), store->get_ID("sky/1"));
	// And it writes the same stream again.
	EXPECT_EQ(stream_of(loaded), expected);
}

// The order matters to a reader of the stream: the size and the index lists must be set before the
// floor and item entries that refer to them, and an item before its properties.
TEST_F(MapPropertyFormTest, PropertyListOrderAndUsage) {
	IRef<Map> map = demo_level();
	List<IAPI::PropertyInfo> props;
	map->get_property_list(&props);
	std::vector<std::string> names;
	for (const List<IAPI::PropertyInfo>::Iterator *e = props.begin(); e; e = e->next()) {
		names.push_back(lua_test::str(e->get().path));
		EXPECT_EQ(e->get().usage_flags, 7u);
	}
	// Item keys pack a place into one number, row * 65536 + column * 256 + floor, so 65792 is row
	// 1, column 1, floor 0.
	EXPECT_EQ(names, (std::vector<std::string>{ "size", "cp_index", "floor_cp_index", "floor_name_index", "item_cp_index",
							 "item_name_index", "floor/0", "item/65792", "item/65792/properties", "name", "description",
							 "skybox", "song", "gameplay_script" }));
}

TEST_F(MapPropertyFormTest, EmptyLevelWritesNilIndexesAndLoadingEmptiesTheLists) {
	IRef<Map> map = fresh_level();
	ErrorCapture cap;
	std::string bytes = stream_of(map);
	// Written (and counted before it is written) without a report.
	EXPECT_EQ(cap.messages(), std::vector<std::string>{});
	// The index names start with "floor_" and "item_", so searching with the slash finds just the
	// per-floor and per-item entries.
	EXPECT_EQ(bytes.find("floor/"), std::string::npos);
	EXPECT_EQ(bytes.find("item/"), std::string::npos);
	// "skybox" without a skybox is the empty path.
	EXPECT_EQ(lua_test::str(map->get("skybox").get_string()), "");

	IRef<Map> other = demo_level();
	// Builds the index lists, so that the demo level has one floor name to lose when the empty
	// stream is loaded.
	other->get("cp_index");
	EXPECT_EQ(other->get("floor_name_index").size(), 1);
	IRef<SceneNode> sky = other->get_skybox();
	cap.clear();
	EXPECT_EQ(load_bytes(other, bytes), OK);
	EXPECT_EQ(other->get("floor_name_index").get_type(), Variant::NIL);
	EXPECT_EQ(other->get("item_name_index").get_type(), Variant::NIL);
	// Loading the empty path leaves the skybox.
	EXPECT_TRUE(other->get_skybox() == sky);
}

TEST_F(MapPropertyFormTest, PacksWithItemsComeFirstAndEachPathOnce) {
	// A second pack providing only a floor theme.
	IRef<TestPack> b(memnew(TestPack));
	// The prefix is set before the pack is saved.
	b->prefix = "packs/b";
	ASSERT_EQ(persist->save(IAPIRef(b), "packs/b"), OK);
	ASSERT_EQ(persist->save(IAPIRef(memnew(SceneNode)), "packs/b/f0"), OK);
	IRef<IAPI> pb = persist->load(store->get_ID("packs/b"));
	pb->call("load_map_data", List<Variant>());
	IRef<Map> map = demo_level();
	int theme_b = data->get_pack_index(pb);
	// A pack's themes are numbered in a row from its pack index, so packs/a/f1 is one above
	// packs/a/f0.
	int theme_a1 = data->get_pack_index(pack()) + 1;
	// Theme b first by position, on another floor, and more of theme a.
	Cell cb = block(theme_b, 3, 63);
	// The arguments are floors, columns and rows, so column 254 and row 1 used below are the last
	// ones.
	map->set_map_size(2, 255, 2);
	map->set_cell(1, 0, 0, &cb);
	Cell edge = block(theme_a1, 3, 63);
	map->set_cell(1, 254, 1, &edge);
	Cell a = block(data->get_pack_index(pack()), 1);
	map->set_cell(0, 3, 1, &a);
	map->set_cell(1, 7, 1, &a);
	Item it;
	it.node = item_scene("packs/a/i1");
	it.content_pack = pack();
	map->add_item(1, 0, 0, it);

	std::vector<std::string> cps, floors;
	Variant v = map->get("cp_index");
	for (int i = 0; i < v.size(); i++) {
		cps.push_back(lua_test::str(v.array_get_string(i)));
	}
	v = map->get("floor_name_index");
	for (int i = 0; i < v.size(); i++) {
		floors.push_back(lua_test::str(v.array_get_string(i)));
	}
	EXPECT_EQ(cps, (std::vector<std::string>{ "packs/a", "packs/b" }));
	// Themes are listed in the order their blocks are met: floor 0 gives packs/a/f0, row 0 of
	// floor 1 gives packs/b/f0 and its row 1 gives packs/a/f1. The further packs/a/f0 block at
	// column 7 adds no second entry.
	EXPECT_EQ(floors, (std::vector<std::string>{ "packs/a/f0", "packs/b/f0", "packs/a/f1" }));
	Variant fcp = map->get("floor_cp_index");
	// The second theme, packs/b/f0, points at position 1 of the pack list, packs/b.
	EXPECT_EQ(fcp.array_get_int(1), 1);

	// Round trip through a fresh level: flags 63, orientation 3, column 254.
	std::string bytes = stream_of(map);
	IRef<Map> loaded = fresh_level();
	ErrorCapture cap;
	ASSERT_EQ(load_bytes(loaded, bytes), OK);
	EXPECT_EQ(cap.count(), 0u) << cap.last();
	Cell back = loaded->get_cell(1, 254, 1);
	EXPECT_EQ(back.floor_flags, 63);
	EXPECT_EQ(back.floor_orientation, 3);
	EXPECT_EQ(back.col, 254);
	EXPECT_FALSE(loaded->get_cell(1, 0, 0).is_empty());
	// Equal streams also cover what is not checked one by one above, such as the added item and
	// the order of the lists.
	EXPECT_EQ(stream_of(loaded), bytes);
}

// A write, and so a count, builds the indexes it writes through in a value
// of its own: the level keeps those its stream gave it, so that words a
// script sets afterwards unpack as the read's did, and a get of
// "cp_index" still rebuilds them.
TEST_F(MapPropertyFormTest, WritesAndCountsLeaveTheLevelsIndexes) {
	IRef<IAPI> p = pack();
	const int theme = data->get_pack_index(p);
	// The themes listed the other way round from a write's order (by
	// block): row 1 holds a block of packs/a/f0 (position 1) at column 0
	// and one of packs/a/f1 (position 0) at column 2.
	const std::vector<int> words = { 1, 2, 0x00000100, 0x02000000 };
	// The words above are one record: row 1, a count of 2, then two blocks. In a block's word the
	// top byte is the column and the sixteen bits above the low byte are the theme's list
	// position, so 0x00000100 is column 0 with position 1, and 0x02000000 is column 2 with
	// position 0.
	level_bytes::Writer s(level_bytes::IN_FILE);
	// A size holds columns, floors and rows in x, y and z.
	s.begin().name("size").vector3(4, 1, 4);
	s.name("cp_index").strings({ "packs/a" });
	s.name("floor_cp_index").ints({ 0, 0 }).name("floor_name_index").strings({ "packs/a/f1", "packs/a/f0" });
	s.name("floor/0").ints(std::vector<uint32_t>(words.begin(), words.end()));
	IRef<Map> map = fresh_level();
	map->set_map_data(data.get());
	ErrorCapture cap;
	ASSERT_EQ(load_bytes(map, s.end().bytes), OK);
	auto names = [](const IRef<Map> &p_map) {
		std::vector<std::string> out;
		Variant v = p_map->get("floor_name_index");
		for (int i = 0; i < v.size(); i++) {
			out.push_back(lua_test::str(v.array_get_string(i)));
		}
		return out;
	};
	const std::vector<std::string> read = { "packs/a/f1", "packs/a/f0" };
	const std::vector<std::string> by_block = { "packs/a/f0", "packs/a/f1" };
	ASSERT_EQ(names(map), read);
	// The first word's position 1 must lead to packs/a/f0, the pack's first theme, though that
	// name stands second in the stream's list.
	ASSERT_EQ(map->get_cell(0, 0, 1).floor_theme, theme);
	ASSERT_EQ(map->get_cell(0, 2, 1).floor_theme, theme + 1);

	// Counted and written by every writer in memory and to a file.
	EXPECT_TRUE(cost_fits(map->count_cost()));
	SerializerArray sent;
	EXPECT_EQ(map->serialize(&sent, Map::FILE_USAGE_FLAGS), OK);
	std::string written = stream_of(map);
	EXPECT_EQ(names(map), read);
	IRef<Map> back = fresh_level();
	back->set_map_data(data.get());
	ASSERT_EQ(load_bytes(back, written), OK);
	// The written stream has the order by block, so the writer did build a different index from
	// the one the level still holds.
	EXPECT_EQ(names(back), by_block);

	// The stream's words, set again, name the same themes.
	map->set_cell(0, 0, 1, nullptr);
	map->set_cell(0, 2, 1, nullptr);
	Variant again(Variant::INT_ARRAY, (int)words.size());
	for (size_t i = 0; i < words.size(); i++) {
		again.array_set_int((int)i, words[i]);
	}
	// Both cells were emptied just before, so what is found there comes from this set. Had a write
	// replaced the level's lists with its own order, position 1 would now mean packs/a/f1 and the
	// two themes would come back swapped.
	map->set("floor/0", again);
	EXPECT_EQ(map->get_cell(0, 0, 1).floor_theme, theme);
	EXPECT_EQ(map->get_cell(0, 2, 1).floor_theme, theme + 1);
	EXPECT_EQ(cap.count(), 0u) << cap.last();

	map->get("cp_index");
	EXPECT_EQ(names(map), by_block);
	// The rebuilt lists now match the ones a write makes, and the stream stays the same: a write
	// does not depend on the order the level held.
	EXPECT_EQ(stream_of(map), written);
}

TEST_F(MapPropertyFormTest, PackWordColumn255RoundTrips) {
	IRef<Map> map = fresh_level(1, 255, 1);
	pack();
	map->get("cp_index");
	IRef<Map> full = fresh_level(1, 255, 1);
	int theme = data->get_pack_index(pack());
	Cell c = block(theme, 2, 9);
	full->set_cell(0, 254, 0, &c);
	// pack_cell writes a theme as its position in the floor list, so the list has to be built
	// after the block is placed and before any cell is packed.
	full->get("cp_index");
	uint32_t word = full->pack_cell(full->get_cell(0, 254, 0));
	EXPECT_EQ(word >> 24, 254u);
	Cell probe;
	// Column 255 lies past this level's last column, 254, so the probe is packed and unpacked but
	// not placed. Its top byte is all ones, which sets the word's highest bit: a signed shift
	// would give -1 instead of 255, hence the unsigned word.
	probe.col = 255;
	probe.floor_theme = (uint16_t)theme;
	uint32_t w255 = full->pack_cell(probe);
	EXPECT_EQ(w255 >> 24, 255u);
	Cell out;
	full->unpack_cell(out, w255);
	EXPECT_EQ(out.col, 255);
	EXPECT_EQ(out.floor_theme, theme);
}

TEST_F(MapPropertyFormTest, GridArraysAndFloorNames) {
	IRef<Map> map = demo_level();
	map->get("cp_index");
	map->set_map_size(5, 4, 4);
	// A valid word for column 1, which fits the 4 columns of the grid. A floor's array is a run of
	// records, each a row, a count and that many words.
	int w1 = (int)map->pack_cell(block(data->get_pack_index(pack()), 1, 0, 1));
	struct Case {
		const char *label;
		const char *name;
		Variant value;
		// The last report expected; an empty text means the value is taken or passed over in
		// silence.
		std::string report;
		// Blocks expected on the whole grid afterwards, not just on the floor that was set.
		int cells;
	} cases[] = {
		{ "count beyond words", "floor/0", int_array_of({ 0, 3, w1, w1 }), "Index curr + col_count out of size (p_value.size()+1).", 0 },
		{ "empty record", "floor/0", int_array_of({ 0, 0 }), "", 0 },
		{ "half record", "floor/0", int_array_of({ 1 }), "Index curr+2 out of size (p_value.size()+1).", 0 },
		{ "not an int array", "floor/0", Variant(String("x")), "Condition ' p_value.get_type() != Variant::INT_ARRAY ' failed.", 0 },
		{ "floor outside", "floor/5", int_array_of({ 0, 1, w1 }), "Index floor_num out of size (get_floor_count()).", 0 },
		{ "nil", "floor/2", Variant(), "", 0 },
		{ "count near INT_MAX", "floor/0", int_array_of({ 0, INT_MAX, w1 }), "Index curr + col_count out of size (p_value.size()+1).", 0 },
		{ "negative count", "floor/0", int_array_of({ 0, -2, 0, 1, w1 }), "", 1 },
		{ "count below the record", "floor/0", int_array_of({ 0, -5, 0, 1, w1 }), "Index curr + col_count out of size (p_value.size()+1).", 0 },
		{ "bad position", "floor/0", int_array_of({ 0, 1, 0x00FF0000 }), "Index index out of size (floor_list.size()).", 0 },
		{ "row outside", "floor/0", int_array_of({ 9, 1, w1 }), "Index p_row out of size (row_count).", 0 },
	};
	// The bound is the array's size plus one, because a position just past the last word is a
	// legal end. { 0, 3, w1, w1 } has size 4: its words start at 2 and 2 + 3 = 5 is refused, while
	// a count of 2 would end at 4. A count of -2 gives 2 - 2 = 0, which passes and places nothing,
	// so the record after it still sets one block; -5 gives -3 and is refused.
	for (Case &k : cases) {
		// Each case gets the grid sized anew, as the total counted below would include blocks left
		// by the case before it.
		map->set_map_size(5, 4, 4);
		ErrorCapture cap;
		map->set(k.name, k.value);
		EXPECT_EQ(cap.last(), k.report) << k.label;
		int cells = 0;
		for (int f = 0; f < 5; f++) {
			for (int r = 0; r < 4; r++) {
				// A row's size is the number of blocks it holds, not its number of columns.
				cells += map->get_floor(f)->get_row(r)->size();
			}
		}
		EXPECT_EQ(cells, k.cells) << k.label;
	}
	ErrorCapture cap;
	EXPECT_EQ(map->get("floor/5").get_type(), Variant::NIL);
	// Reading a floor that does not exist is reported as well as answered with nil, unlike the
	// unknown names that have no report.
	EXPECT_EQ(cap.last(), "Index floor_num out of size (floor_count).");
	EXPECT_EQ(cap.reports().back().file, "game3/map.cpp");

	// Names before the list is sized name nothing.
	IRef<Map> fresh = fresh_level();
	Variant names(Variant::STRING_ARRAY, 1);
	names.array_set_string(0, "packs/a/f0");
	// floor_cp_index gives the list its length, which is why it comes ahead of the names in a
	// stream. Here the list has no entry for the name to go to.
	fresh->set("floor_name_index", names);
	EXPECT_EQ(fresh->get("floor_name_index").get_type(), Variant::NIL);
}

// An index list that cannot grow to the stored count leaves the level's
// index as it was: the list, its names and the pack positions.
TEST_F(MapPropertyFormTest, IndexListsWithoutMemoryStayAsTheyWere) {
	// Eight entries against the one the demo level has: the list must grow, so the refused
	// allocation is certain to be met.
	Variant packs(Variant::STRING_ARRAY, 8);
	for (int i = 0; i < 8; i++) {
		packs.array_set_string(i, "packs/a");
	}
	const Variant positions = int_array_of({ 0, 0, 0, 0, 0, 0, 0, 0 });
	struct Case {
		const char *name;
		Variant value;
		const char *report;
	} cases[] = {
		{ "cp_index", packs, "Condition ' cp_list.resize(n) != OK ' failed." },
		{ "floor_cp_index", positions, "Condition ' floor_list.resize(n) != OK ' failed." },
		{ "item_cp_index", positions, "Condition ' item_list.resize(n) != OK ' failed." },
	};
	auto index_of = [](IRef<Map> p_map) {
		std::string out;
		// cp_index is left out because reading it rebuilds the lists from the blocks, which would
		// hide any damage the failed set had done. The separators keep a value that moved from one
		// list to another from looking the same.
		for (const char *name : { "floor_cp_index", "floor_name_index", "item_cp_index", "item_name_index" }) {
			Variant v = p_map->get(name);
			for (int i = 0; i < v.size(); i++) {
				out += lua_test::str(v.array_get(i).get_string()) + ",";
			}
			out += ";";
		}
		return out;
	};
	for (const Case &c : cases) {
		IRef<Map> map = demo_level();
		map->get("cp_index");
		const std::string before = index_of(map);
		// The comparison after the failure would prove nothing if the lists were empty to begin
		// with.
		ASSERT_NE(before.find("packs/a/f0"), std::string::npos) << before;
		ErrorCapture cap;
		{
			FailingPools pools;
			// The first growth is the one refused. The pools object ends with this block, so
			// memory is back before the checks and the second set.
			pools.refuse_growth_nth = 1;
			map->set(c.name, c.value);
			// A count of exactly one shows that the set did try to grow a list, and that it did
			// not try again after the refusal.
			EXPECT_EQ(pools.refused(), 1) << c.name;
		}
		EXPECT_EQ(cap.last(), c.report) << c.name;
		EXPECT_EQ(cap.reports().back().file, "game3/map.cpp") << c.name;
		EXPECT_EQ(index_of(map), before) << c.name;
		// With the memory back the same value is taken.
		map->set(c.name, c.value);
		// cp_index is not checked, since reading it rebuilds the list with each pack once: one
		// entry and not eight.
		if (std::string(c.name) != "cp_index") {
			EXPECT_EQ(map->get(c.name).size(), 8) << c.name;
		}
	}
}

TEST_F(MapPropertyFormTest, ItemEntries) {
	IRef<Map> map = demo_level();
	map->get("cp_index");
	IRef<Map> target = demo_level();
	target->get("cp_index");
	// A second item at another place, to show at the end that replacing one item leaves the others
	// alone.
	Item keep;
	keep.node = item_scene("packs/a/i1");
	keep.content_pack = pack();
	target->add_item(0, 0, 0, keep);
	Variant good = map->get("item/65792");
	// An item's value is its position in the item list, then its orientation.
	Variant two_ints(Variant::VARIANT_ARRAY, 2);
	two_ints.array_set(0, Variant(0));
	two_ints.array_set(1, Variant(2));
	// The demo level lists a single item scene, so position 7 has no pack behind it.
	Variant bad_list(Variant::VARIANT_ARRAY, 2);
	bad_list.array_set(0, Variant(7));
	bad_list.array_set(1, Variant(2));
	Variant one(Variant::VARIANT_ARRAY, 1);
	one.array_set(0, Variant(0));
	struct Case {
		const char *name;
		Variant value;
		std::string report;
	} cases[] = {
		{ "item/2", two_ints, "Index floor out of size (floor_count)." },
		{ "item/512", two_ints, "Index col out of size (get_column_count())." },
		{ "item/131072", two_ints, "Index row out of size (get_row_count())." },
		{ "item/65792", bad_list, "Condition ' !item_list[ilid].content_pack ' failed." },
		{ "item/65792", one, "Condition ' p_value.get_type() != Variant::VARIANT_ARRAY || p_value.size() < 2 ' failed." },
		{ "item/65792", Variant(5), "Condition ' p_value.get_type() != Variant::VARIANT_ARRAY || p_value.size() < 2 ' failed." },
		{ "item/65792/color", two_ints, "" },
	};
	// The first three keys each break one part of the place in a level of 1 floor, 2 columns and 2
	// rows: 2 is floor 2, 512 = 2 * 256 is column 2 and 131072 = 2 * 65536 is row 2. The unknown
	// suffix "color" is passed over without a report.
	for (Case &k : cases) {
		ErrorCapture cap;
		target->set(k.name, k.value);
		EXPECT_EQ(cap.last(), k.report) << k.name;
	}
	EXPECT_EQ(target->get("item/65792/color").get_type(), Variant::NIL);
	ErrorCapture cap;
	// 65536 is row 1, column 0: a place inside the level that holds no item.
	EXPECT_EQ(target->get("item/65536").get_type(), Variant::NIL);
	EXPECT_EQ(cap.last(), "Condition ' it == item_map.end() ' failed. returned: Variant()");

	// An unknown item scene for the pack.
	Variant names(Variant::STRING_ARRAY, 1);
	// A scene that exists in the store but is not among the items of packs/a.
	names.array_set_string(0, "sky/1");
	// The pack positions go first, as they size the list and tie each entry to a pack; the names
	// then fill the entries.
	target->set("item_cp_index", map->get("item_cp_index"));
	target->set("item_name_index", names);
	cap.clear();
	target->set("item/65792", two_ints);
	EXPECT_EQ(cap.last(), "Condition ' item_index == -1 ' failed.");

	// The same key is replaced, the other item kept.
	target->set("item_name_index", map->get("item_name_index"));
	Item before = target->get_item(0, 1, 1);
	// The names were put back first, as otherwise this value would be refused like the one above.
	// A different node and orientation 2 show that the item was made anew and not just turned.
	target->set("item/65792", two_ints);
	EXPECT_FALSE(target->get_item(0, 1, 1).node == before.node);
	EXPECT_EQ(target->get_item(0, 1, 1).orientation, 2);
	EXPECT_TRUE(target->get_item(0, 0, 0).node == keep.node);
}

TEST_F(MapPropertyFormTest, ItemPropertiesOnlyEditableValues) {
	IRef<Map> map = fresh_level();
	pack();
	Item it;
	EditableItem *scene = memnew(EditableItem);
	// scene stays a view of the placed node: values changed through it after add_item are what the
	// level reads out, and what a set applies shows in it.
	it.node = item_scene("packs/a/i0", scene);
	it.content_pack = pack();
	map->add_item(0, 1, 0, it);
	scene->speed = 4;
	scene->colour = "blue";
	map->get("cp_index");
	// 256 is row 0, column 1, floor 0, where the item was added. The value is a flat array of
	// names each followed by its value, so two editable values take four entries.
	Variant props = map->get("item/256/properties");
	ASSERT_EQ(props.size(), 4);
	EXPECT_EQ(lua_test::str(props.array_get(0).get_string()), "speed");
	EXPECT_EQ(props.array_get(1).get_int(), 4);
	EXPECT_EQ(lua_test::str(props.array_get(3).get_string()), "blue");

	// The unknown name stands between a good pair and a lone name, so one array shows that a
	// refused name does not undo the pair before it.
	Variant hostile(Variant::VARIANT_ARRAY, 5);
	hostile.array_set(0, Variant(String("speed")));
	hostile.array_set(1, Variant(9));
	hostile.array_set(2, Variant(String("script")));
	hostile.array_set(3, Variant(String("evil.lua")));
	hostile.array_set(4, Variant(String("colour")));
	ErrorCapture cap;
	map->set("item/256/properties", hostile);
	// The whole list of messages is compared, so the lone name at the end must cause no report of
	// its own.
	EXPECT_EQ(cap.messages(), (Messages{ "Condition ' !editable_values.has(name) ' failed." }));
	EXPECT_EQ(scene->speed, 9);
	// The odd name at the end has no value and is not applied.
	EXPECT_EQ(scene->colour, "blue");
}

TEST_F(MapPropertyFormTest, HostileValuesAreRefusedOneByOne) {
	IRef<Map> map = demo_level();
	struct Case {
		const char *label;
		const char *name;
		Variant value;
		std::string report;
	} cases[] = {
		{ "size nan", "size", Variant(Vector3(NAN, 1, 2)), "Condition ' !size_in_range ' failed." },
		{ "size negative floors", "size", Variant(Vector3(2, -3, 2)), "Condition ' !size_in_range ' failed." },
		{ "size 256 floors", "size", Variant(Vector3(2, 256, 2)), "Condition ' !size_in_range ' failed." },
		{ "size huge", "size", Variant(Vector3(1e30f, 1, 2)), "Condition ' !size_in_range ' failed." },
		{ "size no columns", "size", Variant(Vector3(0, 1, 2)), "Condition ' !size_in_range ' failed." },
		{ "script climbs", "gameplay_script", Variant(String("../x.lua")), "Condition ' !resolve_gameplay_script(p_name, path) ' failed." },
		{ "script absolute", "gameplay_script", Variant(String("/etc/x.lua")), "Condition ' !resolve_gameplay_script(p_name, path) ' failed." },
		{ "script in a folder", "gameplay_script", Variant(String("gameplay/x.lua")), "Condition ' !resolve_gameplay_script(p_name, path) ' failed." },
		{ "skybox unknown", "skybox", Variant(String("nowhere")), "Condition ' sbid == -1 ' failed." },
		{ "pack unknown", "cp_index", string_array_of({ "packs/zz" }), "Condition ' cpid == -1 ' failed." },
		{ "pack position", "floor_cp_index", int_array_of({ 3 }), "Index cpid out of size (cp_list.size())." },
	};
	IRef<SceneNode> sky = map->get_skybox();
	// Converting NaN or 1e30 to an int is undefined in C++, so a size has to be checked while it
	// is still floating point. The floor count and one block are checked after each case, so a
	// value applied in part would show as well.
	for (Case &k : cases) {
		ErrorCapture cap;
		map->set(k.name, k.value);
		EXPECT_EQ(cap.last(), k.report) << k.label;
		EXPECT_EQ(map->get_floor_count(), 1) << k.label;
		EXPECT_EQ(map->get_cell(0, 1, 0).floor_orientation, 3) << k.label;
	}
	EXPECT_TRUE(map->get_skybox() == sky);
	// Floors 0 stays a legal size.
	map->set("size", Variant(Vector3(3, 0, 4)));
	// Columns may not be 0, as a case above shows, but floors may.
	EXPECT_EQ(map->get_floor_count(), 0);
}

TEST_F(MapPropertyFormTest, UnknownNamesWithoutScriptAndFileErrors) {
	IRef<Map> map = fresh_level();
	ErrorCapture cap;
	EXPECT_EQ(map->get("speed").get_type(), Variant::NIL);
	map->set("speed", Variant(3));
	EXPECT_EQ(map->call("jump", List<Variant>()).get_type(), Variant::NIL);
	IAPI::PropertyHint hint = map->get_property_hint("size");
	EXPECT_EQ(hint.type, IAPI::PropertyHint::HINT_NONE);
	List<IAPI::MethodInfo> methods;
	map->get_method_list(&methods);
	EXPECT_EQ(methods.size(), 0);
	// Levels without a script meet unknown names quietly, both on reading and on setting, and the
	// same holds for calls.
	EXPECT_EQ(cap.count(), 0u);

	// The folder itself is missing, so opening for writing fails too; in a folder that existed,
	// the write could simply create the file.
	std::string missing = file_path("no/such/dir/level");
	EXPECT_EQ(map->load_from_file(String::utf8(missing.c_str())), ERR_FILE_CANT_OPEN);
	EXPECT_EQ(cap.last(), "Condition ' err != OK ' failed. returned: err");
	EXPECT_EQ(cap.reports().back().file, "game3/map.cpp");
	EXPECT_EQ(map->serialize_to_file(String::utf8(missing.c_str())), ERR_FILE_CANT_OPEN);
	EXPECT_EQ(cap.last(), "Condition ' err != OK ' failed. returned: err");
}

TEST_F(MapPropertyFormTest, RenumberedDatabaseChangesNothing) {
	IRef<Map> map = demo_level();
	std::string bytes = stream_of(map);
	// Needs the sqlite3 command-line tool. Objects and dependencies are shifted by the same 1000
	// in one run, so the links between them still hold.
	std::string sql = "sqlite3 -batch '" + db_file +
			"' 'UPDATE objects SET id = id + 1000; UPDATE dependencies SET id = id + 1000, depends_id = depends_id + 1000;'";
	ASSERT_EQ(system(sql.c_str()), 0);
	parent->remove_child(parent->get_child_by_index(0));
	map = IRef<Map>();
	// Nothing that remembers the old numbers may stay, so the level and the catalogue are dropped
	// before the load.
	data.reset();
	data.reset(new MapData);
	IRef<Map> loaded = fresh_level();
	ErrorCapture cap;
	EXPECT_EQ(load_bytes(loaded, bytes), OK);
	EXPECT_EQ(cap.count(), 0u) << cap.last();
	// The skybox was found by its path and so has a shifted ID, while the stream written next is
	// unchanged because it holds paths.
	EXPECT_GE(loaded->get_skybox()->get_ID(), 1000);
	EXPECT_EQ(stream_of(loaded), bytes);
}

// Each bundle of a level: whether it has a mesh, and its vertices.
std::vector<std::pair<bool, std::vector<double> > > bundles_of(IRef<Map> p_map) {
	// A bundle without a mesh still gets an entry, so two results line up by position and a
	// missing mesh differs from a mesh without vertices. Only the first surface is compared.
	std::vector<std::pair<bool, std::vector<double> > > out;
	DVector<Map::BundleBlock> *bundles = p_map->get_bundles();
	for (int i = 0; i < bundles->size(); i++) {
		IRef<Mesh> mesh = bundles->get(i).mesh;
		std::vector<double> vertices;
		if (!mesh.is_null()) {
			Variant v = mesh->get_surface(0)->get_array(Surface::ARRAY_VERTEX);
			for (int k = 0; k < v.size(); k++) {
				vertices.push_back(v.array_get_real(k));
			}
		}
		out.emplace_back(!mesh.is_null(), vertices);
	}
	return out;
}

// A load rebuilds the bundles at once, also when the stream was refused,
// so that nobody between the load and the next drawing pass sees none.
TEST_F(MapPropertyFormTest, LoadingRebuildsTheBundles) {
	std::string good = stream_of(demo_level());
	parent->remove_child(parent->get_child_by_index(0));
	IRef<Map> loaded = fresh_level(3, 5, 5);
	loaded->set_map_data(data.get());
	ErrorCapture cap;
	ASSERT_EQ(load_bytes(loaded, good), OK);
	// Taken before generate_bundles is called here, so it shows what the load itself built; the
	// later comparison tells whether a full rebuild gives the same.
	auto after_load = bundles_of(loaded);
	ASSERT_FALSE(after_load.empty());
	EXPECT_TRUE(after_load[0].first);
	EXPECT_FALSE(after_load[0].second.empty());
	for (int i = 0; i < loaded->get_bundles()->size(); i++) {
		EXPECT_FALSE(loaded->get_bundles()->get(i).needs_refresh) << i;
	}
	loaded->generate_bundles();
	EXPECT_EQ(after_load, bundles_of(loaded));

	// A refused stream leaves the level as it was, with its bundles built.
	IRef<Map> kept = fresh_level(2, 3, 3);
	kept->set_map_data(data.get());
	Cell c = block(data->get_pack_index(pack()), 1);
	kept->set_cell(1, 2, 2, &c);
	// Setting a block builds no bundles, so those found after the refusal must come from the load.
	EXPECT_EQ(kept->get_bundles()->size(), 0);
	// Forty bytes end one byte into the entry at offset 39, in the middle of a name's length.
	EXPECT_EQ(load_bytes(kept, good.substr(0, 40)), ERR_FILE_CORRUPT);
	auto after_refusal = bundles_of(kept);
	ASSERT_FALSE(after_refusal.empty());
	EXPECT_TRUE(after_refusal[0].first);
	kept->generate_bundles();
	EXPECT_EQ(after_refusal, bundles_of(kept));
}

TEST_F(MapPropertyFormTest, CorruptStreamsChangeNothing) {
	std::string good = worked_example_bytes();
	IRef<Map> target = fresh_level(2, 3, 3);
	Cell c = block(0, 1);
	pack();
	target->set_cell(1, 2, 2, &c);
	target->set("name", Variant(String("Before")));
	// Taken once and compared after the whole corpus: each load is refused, so a change left by
	// any one of them would still show at the end.
	std::string before = stream_of(target);
	std::vector<std::string> corpus;
	// Lengths 0 to 381: an empty file, and also streams that lack just part of the closing zeros,
	// must be refused. The full length is left out because it loads.
	for (size_t n = 0; n < good.size(); n++) {
		corpus.push_back(good.substr(0, n));
	}
	// Counts raised to 0x7FFFFFFF: the type name, a name, array counts, a
	// string inside an array.
	for (int at : { 0, 18, 39 + 13, 39 + 17, 67 + 19, 197 + 12, 229 + 15 }) {
		// An entry is a four-byte length, the name, a type byte and the value. For cp_index at 39
		// that puts the type at 4 + 8 = 12, the array's count at 13 and its first string's length
		// at 17.
		std::string s = good;
		s.replace(at, 4, unhex("FF FF FF 7F"));
		corpus.push_back(s);
	}
	// Type bytes replaced by codes that do not exist.
	for (int at : { 18 + 8, 39 + 12, 229 + 14, 284 + 8 }) {
		// The offset is again 4 plus the name's length: "size" at 18 has its type byte at 18 + 8.
		std::string s = good;
		s[at] = (char)0x63;
		corpus.push_back(s);
	}
	for (const std::string &bytes : corpus) {
		ErrorCapture cap;
		EXPECT_EQ(load_bytes(target, bytes), ERR_FILE_CORRUPT) << bytes.size();
		EXPECT_EQ(cap.last(), "Level refused: its stream is corrupt; nothing of it is kept.") << bytes.size();
	}
	EXPECT_EQ(stream_of(target), before);

	// The level's own deserialize, over memory in the in-memory form.
	DeserializerBuffer cut((const unsigned char *)good.data(), 40);
	ErrorCapture cap;
	// The size entry is complete in these 40 bytes and says 1 floor of 2 by 2. Values applied as
	// they were read would already have shrunk the target, which has 2 floors of 3 by 3.
	EXPECT_EQ(target->deserialize(&cut), ERR_FILE_CORRUPT);
	EXPECT_EQ(stream_of(target), before);
}
