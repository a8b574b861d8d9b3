// A level whose index lists are empty (no items, or nothing at all) is
// saved without a report, by each writer: the object database and the level
// file. Its empty indexes are stored as NIL, the way a stored level holds
// an empty index, and the level reads back quietly with them empty.

#include "level_content_test_support.h"
#include "level_fixture.h"

#include "support/error_capture.h"

using namespace Quillmere;
using namespace game3_test;

namespace {

class MapQuietSaveTest : public LevelContentTest {
protected:
	static IAPIRef make_level(const String &, const Table<String, Variant> &) { return IAPIRef(memnew(Map)); }

	void SetUp() override {
		LevelContentTest::SetUp();
		persist->register_type("Quillmere::Map", make_level, false, IAPI::MethodInfo(), "");
	}

	// A level without items: two blocks of one theme, or nothing at all.
	IRef<Map> level_without_items(bool p_blocks) {
		IRef<Map> map = fresh_level();
		map->set_map_data(data.get());
		if (p_blocks) {
			Cell a = block(data->get_pack_index(pack()), 1, 0);
			map->set_cell(0, 0, 0, &a);
			map->set_cell(0, 1, 1, &a);
			map->set("name", Variant(String("Bare")));
		}
		return map;
	}

	IRef<Map> fresh_reader() {
		IRef<Map> map = fresh_level();
		map->set_map_data(data.get());
		return map;
	}
};

// The bytes of a stored property: its name as the stream writes it (a
// 32-bit length, then the name) and the type byte of its value.
std::string entry(const std::string &p_name, unsigned char p_type) {
	std::string out;
	uint32_t n = (uint32_t)p_name.size();
	for (int i = 0; i < 4; i++) {
		out.push_back((char)((n >> (8 * i)) & 0xFF));
	}
	return out + p_name + std::string(1, (char)p_type);
}

struct Case {
	const char *name;
	bool blocks;
	int cells;
	// The index properties that are empty in this level, stored as NIL.
	std::vector<std::string> empty;
};

} // namespace

TEST_F(MapQuietSaveTest, EmptyIndexesAreSavedAndReadBackWithoutAReport) {
	const Case cases[] = {
		{ "blocks without items", true, 2,
				{ "item_cp_index", "item_name_index" } },
		{ "nothing at all", false, 0,
				{ "cp_index", "floor_cp_index", "floor_name_index", "item_cp_index", "item_name_index" } },
	};
	int n = 0;
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		const String path = "levels/bare" + String::num(n++);
		IRef<Map> map = level_without_items(k.blocks);
		ErrorCapture cap;

		// Through the object database, as the editor's Save stores it.
		ASSERT_EQ(persist->save(IAPIRef(map), path), OK);
		EXPECT_EQ(cap.messages(), std::vector<std::string>());
		// Through the level file.
		std::string bytes = stream_of(map);
		ASSERT_FALSE(bytes.empty());
		EXPECT_EQ(cap.messages(), std::vector<std::string>());
		for (const std::string &name : k.empty) {
			EXPECT_NE(bytes.find(entry(name, 0)), std::string::npos) << name;
			EXPECT_EQ(map->get(String::utf8(name.c_str())).get_type(), Variant::NIL) << name;
		}
		EXPECT_EQ(cap.messages(), std::vector<std::string>());

		// Both read back quietly, with the blocks and without items.
		IRef<Map> stored = fresh_reader();
		ASSERT_FALSE(persist->load(store->get_ID(path), IAPIRef(stored)).is_null());
		IRef<Map> filed = fresh_reader();
		ASSERT_EQ(filed->load_from_file(String::utf8(file_path("probe.level").c_str())), OK);
		for (const IRef<Map> &back : { stored, filed }) {
			EXPECT_EQ(back->get_stored_cell_count(), k.cells);
			EXPECT_EQ(back->get("item_cp_index").get_type(), Variant::NIL);
			EXPECT_EQ(back->get("item_name_index").get_type(), Variant::NIL);
			// And it writes the same stream again.
			EXPECT_EQ(stream_of(back), bytes);
		}
		EXPECT_EQ(cap.messages(), std::vector<std::string>());
	}
}
