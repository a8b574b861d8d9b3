// A level that is replaced or refused is let go at once, by the engine: its
// items, cells, bundles and render go when the level is released and its
// render leaves the scene, not when the last handle on it is collected. A
// read that a pool runs out under fails with a report, keeps nothing of
// the level it read into and leaves every other level as it was.

#include "level_content_test_support.h"

#include <vector>

#include "drivers/libc/memory_pool_dynamic_malloc.h"
#include "fileio/deserializer_buffer.h"
#include "game3/map_collision.h"
#include "game3/map_render.h"
#include "support/engine_env.h"
#include "support/error_capture.h"
#include "support/level_stream_writer.h"

using namespace Quillmere;
using namespace game3_test;
using namespace level_bytes;

namespace {

const int ITEMS = 24;

// A level of pack "packs/a": p_items items of the stored scene
// "packs/a/i2" (a root with two owned nodes, as the game's crate has its
// mesh node) on a 16 by 16 floor, each on a block of theme packs/a/f1.
std::string crates_level(int p_items) {
	Writer s;
	s.begin().name("size").vector3(16, 1, 16);
	s.name("cp_index").strings({ "packs/a" });
	s.name("floor_cp_index").ints({ 0 }).name("floor_name_index").strings({ "packs/a/f1" });
	s.name("item_cp_index").ints({ 0 }).name("item_name_index").strings({ "packs/a/i2" });
	// Item i stands on the block at column i / 16 of row i % 16: theme
	// position 0, the column in bits 24-31 of a cell's word.
	std::vector<uint32_t> rows;
	for (int r = 0; r < 16; r++) {
		std::vector<uint32_t> cols;
		for (int i = r; i < p_items; i += 16) {
			cols.push_back((uint32_t)(i / 16) << 24);
		}
		if (cols.empty()) {
			continue;
		}
		rows.push_back((uint32_t)r);
		rows.push_back((uint32_t)cols.size());
		rows.insert(rows.end(), cols.begin(), cols.end());
	}
	s.name("floor/0").ints(rows);
	for (int i = 0; i < p_items; i++) {
		s.item(Map::item_pos(0, i / 16, i % 16), 0);
	}
	s.name("name").text("Crates");
	return s.end().bytes;
}

class MapReleaseTest : public LevelContentTest {
protected:
	std::vector<MID> filler;
	std::vector<IRef<IAPI> > records;

	void SetUp() override {
		LevelContentTest::SetUp();
		// The item scene the crates copy: a root owning two nodes.
		IRef<MapItemScene> scene(memnew(MapItemScene));
		scene->set_name("crate");
		for (const char *name : { "mesh", "shape" }) {
			IRef<Node> child(memnew(SceneNode));
			child->set_name(name);
			scene->add_child(child);
			child->set_owner(IRef<Node>(scene));
		}
		ASSERT_EQ(persist->save(IAPIRef(scene), "packs/a/i2"), OK);
		// Registered once before anything is counted: the catalogue keeps
		// its themes for the rest of the run.
		ASSERT_FALSE(pack().is_null());
	}
	void TearDown() override {
		free_filler();
		records.clear();
		LevelContentTest::TearDown();
	}

	static int blocks() { return test_env::dynamic_pool()->get_total_mem_allocs_used(); }

	// Takes blocks of the dynamic pool until only p_free are left.
	void leave_free_blocks(int p_free) {
		while (blocks() < MemoryPoolDynamicMalloc::MAX_ALLOCS - p_free) {
			MID m = Memory::alloc_dynamic(1, "filler");
			ASSERT_FALSE(m.is_null());
			filler.push_back(m);
		}
	}
	void free_filler() {
		for (const MID &m : filler) {
			Memory::free_dynamic(m);
		}
		filler.clear();
	}

	// Takes object records until none is left, then gives p_free back.
	void leave_free_records(int p_free) {
		ErrorCapture quiet;
		for (;;) {
			TestPack *raw = memnew(TestPack);
			IRef<IAPI> held(raw);
			if (held.is_null()) {
				memdelete(raw);
				break;
			}
			records.push_back(held);
		}
		for (int i = 0; i < p_free && !records.empty(); i++) {
			records.pop_back();
		}
	}

	// A level in the scene with its own item node, as the game makes one.
	IRef<Map> level_in_scene() {
		IRef<Map> map(memnew(Map(2, 2, 1, 4, 4)));
		map->set_map_data(data.get());
		IRef<Node> items(memnew(DummyNode));
		tree->add_child(items);
		map->set_item_parent(items);
		return map;
	}

	static Error read(IRef<Map> p_map, const std::string &p_bytes) {
		DeserializerBuffer in((const unsigned char *)p_bytes.data(), (int)p_bytes.size());
		return p_map->load_stream(&in, true);
	}

	// What a level holds of its own: nothing once it is released or a read
	// into it failed.
	static void expect_nothing_held(IRef<Map> p_map, const std::string &p_what) {
		EXPECT_TRUE(p_map->get_item_map()->empty()) << p_what;
		EXPECT_EQ(p_map->get_stored_cell_count(), 0) << p_what;
		EXPECT_EQ(p_map->get_bundles()->size(), 0) << p_what;
		IRef<Node> items = p_map->get_item_parent();
		if (!items.is_null()) {
			EXPECT_EQ(items->get_child_count(), 0) << p_what;
		}
	}
};

TEST_F(MapReleaseTest, AReadThatRunsTheDynamicPoolOutFailsAndKeepsNothing) {
	IRef<Map> shown = level_in_scene();
	ASSERT_EQ(read(shown, crates_level(ITEMS)), OK);
	ASSERT_EQ((int)shown->get_item_map()->size(), ITEMS);
	int shown_items = shown->get_item_parent()->get_child_count();

	// What a whole read takes, kept and at its peak, is under this many
	// blocks; every number of free blocks below it is tried, so that the
	// pool runs out at every stage of the read: its arrays, the grid, the
	// indexes, the item scenes and their copies.
	int before = blocks();
	{
		IRef<Map> probe = level_in_scene();
		ASSERT_EQ(read(probe, crates_level(ITEMS)), OK);
		ASSERT_GT(blocks(), before);
		probe->release();
	}
	ASSERT_EQ(blocks(), before);

	int failed = 0;
	int passed_from = -1;
	for (int free = 0; free <= 4000 && passed_from < 0; free += (free < 64 ? 1 : 37)) {
		std::string what = std::to_string(free) + " blocks free";
		IRef<Map> map = level_in_scene();
		int base = blocks();
		leave_free_blocks(free);
		Error err;
		{
			ErrorCapture cap;
			err = read(map, crates_level(ITEMS));
			if (err != OK) {
				// Reported, not passed over in silence.
				EXPECT_GT(cap.count(), 0u) << what;
			}
		}
		free_filler();
		if (err == OK) {
			EXPECT_EQ((int)map->get_item_map()->size(), ITEMS) << what;
			passed_from = free;
		} else {
			failed++;
			EXPECT_EQ(err, ERR_OUT_OF_MEMORY) << what;
			expect_nothing_held(map, what);
			// The failed read let go of all it made, with the handle still held.
			EXPECT_EQ(blocks(), base) << what;
		}
		map->release();
		// The level shown is untouched.
		EXPECT_EQ((int)shown->get_item_map()->size(), ITEMS) << what;
		EXPECT_EQ(shown->get_item_parent()->get_child_count(), shown_items) << what;
		EXPECT_EQ(shown->get_stored_cell_count(), ITEMS) << what;
	}
	EXPECT_GT(failed, 0);
	EXPECT_GT(passed_from, 0) << "no read passed with up to 4000 blocks free";
}

TEST_F(MapReleaseTest, AReadThatRunsTheObjectRecordsOutFailsAndKeepsNothing) {
	IRef<Map> shown = level_in_scene();
	ASSERT_EQ(read(shown, crates_level(ITEMS)), OK);
	int base = blocks();
	// A root and two owned nodes an item, besides the pack and the loaded
	// scene: each number of free records runs out at another item.
	for (int free : { 0, 1, 2, 5, 11, 3 * ITEMS / 2, 3 * ITEMS - 1 }) {
		std::string what = std::to_string(free) + " records free";
		IRef<Map> map = level_in_scene();
		int records_base = blocks();
		leave_free_records(free);
		Error err;
		{
			ErrorCapture cap;
			err = read(map, crates_level(ITEMS));
		}
		records.clear();
		EXPECT_EQ(err, ERR_OUT_OF_MEMORY) << what;
		expect_nothing_held(map, what);
		// Refused once its items were being placed: let go as a level
		// refused for what showing it costs is.
		expect_let_go(map, what);
		EXPECT_EQ(blocks(), records_base) << what;
		map->release();
		EXPECT_EQ((int)shown->get_item_map()->size(), ITEMS) << what;
	}
	EXPECT_EQ(blocks(), base);
	// With the records back, the same level reads whole.
	IRef<Map> map = level_in_scene();
	EXPECT_EQ(read(map, crates_level(ITEMS)), OK);
	EXPECT_EQ((int)map->get_item_map()->size(), ITEMS);
}

TEST_F(MapReleaseTest, AReplacedLevelAndItsRenderLetGoWithoutTheirHandlesGoing) {
	int level_free = blocks();
	IRef<Map> map = level_in_scene();
	ASSERT_EQ(read(map, crates_level(ITEMS)), OK);
	IRef<MapRender> render(memnew(MapRender(map, data.get())));
	tree->add_child(IRef<Node>(render));
	map->generate_bundles();
	IRef<Node> items = map->get_item_parent();
	ASSERT_EQ(items->get_child_count(), ITEMS);
	ASSERT_GT(blocks(), level_free);

	// As the game replaces it: the render leaves the scene, the level is
	// released and its item node leaves too; the handles (a script's, until
	// its collector runs) stay.
	tree->remove_child(IRef<Node>(render));
	map->release();
	tree->remove_child(items);
	EXPECT_EQ(blocks(), level_free);
	EXPECT_EQ(items->get_child_count(), 0);
	EXPECT_TRUE(render->get_map().is_null());
	EXPECT_EQ(render->get_collision(), nullptr);
	// The handle on the released level is safe to use: an empty level.
	expect_nothing_held(map, "released");
	EXPECT_EQ(map->get_floor_count(), 0);
	EXPECT_TRUE(map->get_item_parent().is_null());

	// The render no longer keeps the level: the last other reference
	// takes it.
	WeakRef<Map> weak(map);
	map = IRef<Map>();
	EXPECT_TRUE(IRef<Map>(weak).is_null());
	// Back in the scene without a level, it draws nothing and fails nothing.
	ErrorCapture cap;
	tree->add_child(IRef<Node>(render));
	EXPECT_TRUE(render->get_map().is_null());
	tree->remove_child(IRef<Node>(render));
	EXPECT_EQ(cap.count(), 0u) << cap.last();
}

TEST_F(MapReleaseTest, ARenderPutBackWhileItsLevelLivesShowsItAgain) {
	IRef<Map> map = level_in_scene();
	ASSERT_EQ(read(map, crates_level(4)), OK);
	IRef<MapRender> render(memnew(MapRender(map, data.get())));
	tree->add_child(IRef<Node>(render));
	tree->remove_child(IRef<Node>(render));
	EXPECT_TRUE(render->get_map().is_null());
	tree->add_child(IRef<Node>(render));
	EXPECT_EQ(render->get_map(), map);
	ASSERT_NE(render->get_collision(), nullptr);
	EXPECT_EQ(render->get_collision()->get_map(), map);
	tree->remove_child(IRef<Node>(render));
}

} // namespace
