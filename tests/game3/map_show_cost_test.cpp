// What showing a level costs: the count taken from the stored cells agrees
// with the bundles the builder makes in both modes, and a level from
// outside whose count passes a bound is refused whole and left empty,
// while the level on screen stays as it was.

#include "level_content_test_support.h"
#include "level_fixture.h"

#include <algorithm>
#include <functional>
#include <random>

#include "fileio/deserializer_buffer.h"
#include "game3/map_read.h"
#include "render/surface.h"
#include "support/error_capture.h"
#include "support/level_stream_writer.h"

using namespace Quillmere;
using namespace game3_test;

namespace {

/* the count against the builder */

struct Built {
	int64_t faces = 0;
	int64_t bundles = 0;
};

// The faces and meshes of the bundles generate_bundles makes.
Built built(const IRef<Map> &p_map) {
	Built b;
	p_map->generate_bundles();
	DVector<Map::BundleBlock> *bundles = p_map->get_bundles();
	for (int i = 0; i < bundles->size(); i++) {
		IRef<Mesh> mesh = bundles->get(i).mesh;
		if (mesh.is_null()) {
			continue;
		}
		b.bundles++;
		b.faces += mesh->get_surface(0)->get_array(Surface::ARRAY_VERTEX).size() / 3 / 6;
	}
	return b;
}

class MapShowCountTest : public Game3Test {
protected:
	std::unique_ptr<level_fixture::Catalogue> catalogue;

	void SetUp() override {
		Game3Test::SetUp();
		// Every theme has a model of one surface.
		catalogue.reset(new level_fixture::Catalogue(true));
	}
	void TearDown() override {
		catalogue.reset();
		Game3Test::TearDown();
	}

	IRef<Map> level(int p_floors, int p_side, const std::function<int(int, int, int)> &p_theme) {
		IRef<Map> map(memnew(Map(2, 2, p_floors, p_side, p_side)));
		map->set_map_data(catalogue->data.get());
		for (int f = 0; f < p_floors; f++) {
			for (int r = 0; r < p_side; r++) {
				for (int c = 0; c < p_side; c++) {
					int theme = p_theme(f, c, r);
					if (theme >= 0) {
						Cell cell;
						cell.floor_theme = (uint16_t)theme;
						cell.floor_orientation = (uint8_t)((f + 2 * c + 3 * r) & 3);
						map->set_cell(f, c, r, &cell);
					}
				}
			}
		}
		return map;
	}
};

TEST_F(MapShowCountTest, TheCountIsWhatTheBuilderMakesInBothModes) {
	using namespace level_fixture;
	std::mt19937 random(61);
	std::uniform_int_distribution<int> pick(-3, 3);
	std::vector<int> noise;
	for (int i = 0; i < 12 * 23 * 23; i++) {
		int t = pick(random);
		noise.push_back(t < 0 ? -1 : t);
	}
	struct Shape {
		const char *name;
		int floors, side;
		std::function<int(int, int, int)> theme;
	} shapes[] = {
		{ "checkerboard of boxes", 3, 24, [](int f, int c, int r) { return (f + c + r) % 2 ? -1 : (int)BOX; } },
		{ "checkerboard of the four types", 4, 21, [](int f, int c, int r) { return (f + c + r) % 2 ? -1 : (f + c) % 4; } },
		{ "one block per edit-mode bundle", 12, 31, [](int, int c, int r) { return c % 10 || r % 10 ? -1 : (int)BOX; } },
		{ "a full floor of boxes", 1, 30, [](int, int, int) { return (int)BOX; } },
		{ "a solid of boxes and slabs", 12, 23, [](int f, int, int) { return f == 11 ? (int)SLAB : (int)BOX; } },
		{ "random themes and holes", 12, 23, [&](int f, int c, int r) { return noise[(size_t)((f * 23 + r) * 23 + c)]; } },
		{ "markers only (no faces)", 2, 12, [](int, int, int) { return (int)NONE; } },
	};
	for (const Shape &s : shapes) {
		IRef<Map> map = level(s.floors, s.side, s.theme);
		ErrorCapture cap;
		Map::ShowCost cost = map->count_show_cost();
		Built play = built(map);
		map->set_edit_mode(true);
		Built edit = built(map);
		EXPECT_EQ(cap.count(), 0u) << s.name << ": " << cap.last();
		EXPECT_EQ(cost.play_faces, play.faces) << s.name;
		EXPECT_EQ(cost.play_bundles, play.bundles) << s.name;
		EXPECT_EQ(cost.edit_faces, edit.faces) << s.name;
		EXPECT_EQ(cost.edit_bundles, edit.bundles) << s.name;
		// One surface a cell: each stored cell may be drawn as its model.
		EXPECT_EQ(cost.cell_surfaces, map->get_stored_cell_count()) << s.name;
	}
}

TEST_F(MapShowCountTest, KnownShapesCountAsExpected) {
	using namespace level_fixture;
	// A checkerboard block shows all six faces in both modes.
	IRef<Map> checker = level(3, 24, [](int f, int c, int r) { return (f + c + r) % 2 ? -1 : (int)BOX; });
	Map::ShowCost cost = checker->count_show_cost();
	EXPECT_EQ(cost.play_faces, 6 * (int64_t)checker->get_stored_cell_count());
	EXPECT_EQ(cost.edit_faces, cost.play_faces);
	EXPECT_EQ(cost.play_bundles, 9);
	EXPECT_EQ(cost.edit_bundles, 27);
	// A solid: play mode shows its hull, edit mode every floor's top and
	// bottom as well.
	IRef<Map> solid = level(10, 10, [](int, int, int) { return (int)BOX; });
	cost = solid->count_show_cost();
	EXPECT_EQ(cost.play_faces, 6 * 100);
	EXPECT_EQ(cost.edit_faces, 10 * (2 * 100 + 4 * 10));
	EXPECT_EQ(cost.play_bundles, 1);
	EXPECT_EQ(cost.edit_bundles, 10);
}

TEST_F(MapShowCountTest, ThemesOutsideTheCatalogueCountAsBoxesWithoutReports) {
	IRef<Map> map(memnew(Map(2, 2, 2, 12, 12)));
	map->set_map_data(catalogue->data.get());
	Cell cell;
	cell.floor_theme = 200;
	for (int c = 0; c < 12; c += 2) {
		map->set_cell(1, c, 5, &cell);
	}
	ErrorCapture cap;
	Map::ShowCost cost = map->count_show_cost();
	EXPECT_EQ(cap.count(), 0u) << cap.last();
	EXPECT_EQ(cost.play_faces, 6 * 6);
	EXPECT_EQ(cost.edit_faces, 6 * 6);
	EXPECT_EQ(cost.cell_surfaces, 0);
}

TEST_F(MapShowCountTest, TheGridsSizeCostsNothing) {
	IRef<Map> map(memnew(Map(2, 2, 255, 255, 255)));
	map->set_map_data(catalogue->data.get());
	Map::ShowCost cost = map->count_show_cost();
	EXPECT_EQ(cost.play_faces + cost.edit_faces + cost.play_bundles + cost.edit_bundles + cost.cell_surfaces, 0);
	Cell cell;
	cell.floor_theme = level_fixture::SLAB;
	map->set_cell(254, 254, 254, &cell);
	cost = map->count_show_cost();
	EXPECT_EQ(cost.play_bundles, 1);
	EXPECT_EQ(cost.edit_bundles, 1);
	EXPECT_EQ(cost.cell_surfaces, 1);
}

TEST_F(MapShowCountTest, EachBoundIsInclusive) {
	Map::ShowCost at = { Map::MAX_SHOW_PLAY_FACES, Map::MAX_SHOW_EDIT_FACES, Map::MAX_SHOW_PLAY_BUNDLES, Map::MAX_SHOW_EDIT_BUNDLES,
		Map::MAX_SHOW_CELL_SURFACES };
	EXPECT_TRUE(Map::show_cost_fits(at));
	int64_t Map::ShowCost::*fields[] = { &Map::ShowCost::play_faces, &Map::ShowCost::edit_faces, &Map::ShowCost::play_bundles,
		&Map::ShowCost::edit_bundles, &Map::ShowCost::cell_surfaces };
	for (auto field : fields) {
		Map::ShowCost over = at;
		over.*field += 1;
		EXPECT_FALSE(Map::show_cost_fits(over));
	}
	// Cells drawn as their own models: a level of markers without a face.
	IRef<Map> markers = level(2, 255, [](int f, int c, int r) { return f == 1 && r * 255 + c > 511 ? -1 : (int)level_fixture::NONE; });
	Map::ShowCost cost = markers->count_show_cost();
	EXPECT_EQ(cost.play_faces, 0);
	EXPECT_EQ(cost.cell_surfaces, 65025 + 512);
	EXPECT_FALSE(Map::show_cost_fits(cost));
}

/* levels from outside */

// Blocks of theme packs/a/f0 (a box) on p_floors floors of 255 x 255 where
// p_at(floor, column, row) holds, then what p_more writes.
std::string blocks_level(int p_floors, const std::function<bool(int, int, int)> &p_at,
		const std::function<void(level_bytes::Writer &)> &p_more = nullptr) {
	level_bytes::Writer s;
	s.begin().name("size").vector3(255, (float)p_floors, 255);
	s.name("cp_index").strings({ "packs/a" });
	s.name("floor_cp_index").ints({ 0 }).name("floor_name_index").strings({ "packs/a/f0" });
	for (int f = 0; f < p_floors; f++) {
		std::vector<uint32_t> words;
		for (int r = 0; r < 255; r++) {
			std::vector<uint32_t> row;
			for (int c = 0; c < 255; c++) {
				if (p_at(f, c, r)) {
					row.push_back((uint32_t)c << 24);
				}
			}
			if (!row.empty()) {
				words.push_back((uint32_t)r);
				words.push_back((uint32_t)row.size());
				words.insert(words.end(), row.begin(), row.end());
			}
		}
		if (!words.empty()) {
			s.name("floor/" + std::to_string(f)).ints(words);
		}
	}
	if (p_more) {
		p_more(s);
	}
	return s.end().bytes;
}

class MapShowRefusalTest : public LevelContentTest {
protected:
	static Error load_memory(IRef<Map> p_map, const std::string &p_bytes, bool p_clear_first = false) {
		DeserializerBuffer in((const unsigned char *)p_bytes.data(), (int)p_bytes.size());
		return p_map->load_stream(&in, true, p_clear_first);
	}
	IRef<Map> fresh() {
		IRef<Map> map = fresh_level();
		map->set_map_data(data.get());
		return map;
	}
};

TEST_F(MapShowRefusalTest, ALevelPastABoundIsRefusedWholeAndLeftEmpty) {
	// A floor of 255 columns and k rows of blocks shows 2 x 255k + 2 x (255 +
	// k) faces in either mode: the most rows within the face bounds, then
	// blocks alone two floors above (6 faces each) to pass them.
	const int64_t faces = std::min(Map::MAX_SHOW_PLAY_FACES, Map::MAX_SHOW_EDIT_FACES);
	const int rows = (int)std::min<int64_t>(255, (faces - 510) / 512);
	const int64_t alone = (faces - (512 * (int64_t)rows + 510)) / 6 + 1;
	auto corners = [](int, int c, int r) { return (c % 20 == 9 || c % 20 == 10) && (r % 20 == 9 || r % 20 == 10); };
	struct Case {
		const char *name;
		int floors;
		std::function<bool(int, int, int)> at;
		bool refused;
	} cases[] = {
		{ "a floor at the face bounds", 1, [rows](int, int, int r) { return r < rows; }, false },
		{ "a floor at the face bounds and blocks alone past them", 3,
				[rows, alone](int f, int c, int r) { return (f == 0 && r < rows) || (f == 2 && c % 2 == 0 && r % 2 == 0 && (r / 2) * 128 + c / 2 < alone); },
				true },
		{ "a checkerboard of 2 floors", 2, [](int f, int c, int r) { return (f + c + r) % 2 == 0; }, true },
		// 26 x 26 edit-mode bundles a floor: 12,168 on 18 floors, 12,844 on
		// 19; the blocks in twos by twos across the bundles' corners (4
		// faces each in edit mode) keep within the face bounds.
		{ "one block per edit-mode bundle, 18 floors", 18, corners, false },
		{ "one block per edit-mode bundle, 19 floors", 19, corners, true },
		// 26 x 26 play-mode bundles a layer of 10 floors: 4,056 on 6 layers,
		// 4,732 on 7.
		{ "one block per play-mode bundle, 6 layers", 51, [](int f, int c, int r) { return f % 10 == 0 && c % 10 == 0 && r % 10 == 0; },
				false },
		{ "one block per play-mode bundle, 7 layers", 61, [](int f, int c, int r) { return f % 10 == 0 && c % 10 == 0 && r % 10 == 0; },
				true },
	};
	pack();
	for (const Case &k : cases) {
		IRef<Map> map = fresh();
		ErrorCapture cap;
		Error err = load_memory(map, blocks_level(k.floors, k.at));
		if (!k.refused) {
			EXPECT_EQ(err, OK) << k.name << ": " << cap.last();
			EXPECT_EQ(cap.count(), 0u) << k.name << ": " << cap.last();
			EXPECT_TRUE(Map::show_cost_fits(map->count_show_cost())) << k.name;
			EXPECT_GT(map->get_stored_cell_count(), 0) << k.name;
			continue;
		}
		EXPECT_EQ(err, ERR_INVALID_DATA) << k.name;
		EXPECT_EQ(map->get_stored_cell_count(), 0) << k.name;
		EXPECT_EQ(cap.count(), 1u) << k.name;
		// Named as a writer names it: each show figure past its bound.
		std::string why = str(map->get_read_refusal());
		EXPECT_NE(why.find(" past its bound "), std::string::npos) << k.name << ": " << why;
		EXPECT_EQ(cap.last(), "Level refused: " + why + "; nothing of it is kept.") << k.name;
	}
}

// A level past the bounds is refused and left empty, whichever way it is
// read: the game reads a download into a fresh level and shows it only
// when it passes, so the level on screen is never touched.
TEST_F(MapShowRefusalTest, ARefusedLevelIsLeftEmpty) {
	pack();
	std::string hostile = blocks_level(8, [](int f, int c, int r) { return (f + c + r) % 2 == 0; });
	{
		ErrorCapture cap;
		IRef<Map> downloaded = fresh();
		EXPECT_EQ(load_memory(downloaded, hostile), ERR_INVALID_DATA);
		expect_let_go(downloaded, "downloaded");
	}

	// Read in place (a cache entry, a level file): the level is left empty,
	// never half shown.
	{
		ErrorCapture cap;
		IRef<Map> cached = fresh();
		ASSERT_EQ(load_memory(cached, blocks_level(1, [](int, int c, int r) { return c == 1 && r == 1; })), OK);
		EXPECT_EQ(load_memory(cached, hostile, true), ERR_INVALID_DATA);
		expect_let_go(cached, "cached");

		std::string file = file_path("hostile.level");
		{
			std::ofstream out(file, std::ios::binary);
			out << hostile;
		}
		IRef<Map> from_file = fresh();
		EXPECT_NE(from_file->load_from_file(String::utf8(file.c_str())), OK);
		expect_let_go(from_file, "from a file");
	}
}

/* what a read applies before the count */

// The count is taken from the grid alone: the size, the indexes and the
// floors' words are applied before it, everything else only after it.
TEST(LevelPropertyPhaseTest, OnlyTheGridAndWhatItIsReadThroughComeBeforeTheCount) {
	std::vector<std::string> before, after;
	for (const LevelProperty &p : LEVEL_PROPERTIES) {
		(p.phase == APPLY_BEFORE_COUNT ? before : after).push_back(p.name);
	}
	EXPECT_EQ(before,
			(std::vector<std::string>{ "size", "cp_index", "floor_cp_index", "floor_name_index", "item_cp_index", "item_name_index", "floor/" }));
	EXPECT_EQ(after, (std::vector<std::string>{ "item/", "name", "description", "skybox", "song", "gameplay_script" }));
}

// A level refused by the count has applied nothing past its grid: no item
// placed, no skybox loaded, no text kept and no gameplay script run,
// wherever the stream names them.
TEST_F(MapShowRefusalTest, ALevelRefusedByTheCountAppliesNothingPastItsGrid) {
	pack();
	uint32_t key = Map::item_pos(0, 3, 3);
	auto item_indexes = [](level_bytes::Writer &s) {
		s.name("item_cp_index").ints({ 0 }).name("item_name_index").strings({ "packs/a/i0" });
	};
	auto extras = [key](bool p_script) {
		return [key, p_script](level_bytes::Writer &s) {
			s.item(key, 0);
			s.name("name").text("Refused").name("description").text("Past the bounds").name("song").text("song.xm");
			s.name("skybox").text("sky/1");
			if (p_script) {
				// No such script: run, it would be reported.
				s.name("gameplay_script").text("rules.lua");
			}
		};
	};
	{
		// The same extras on a level within the bounds are all applied.
		ErrorCapture cap;
		IRef<Map> passed = fresh();
		std::string bytes = blocks_level(1, [](int, int c, int r) { return c == 1 && r == 1; }, [&](level_bytes::Writer &s) {
			item_indexes(s);
			extras(false)(s);
		});
		ASSERT_EQ(load_memory(passed, bytes), OK) << cap.last();
		EXPECT_EQ(cap.count(), 0u) << cap.last();
		EXPECT_TRUE(passed->has_item(0, 3, 3));
		EXPECT_FALSE(passed->get_skybox().is_null());
		EXPECT_EQ(str(passed->get("name").get_string()), "Refused");
		EXPECT_EQ(str(passed->get("song").get_string()), "song.xm");
		passed->set_skybox(IRef<SceneNode>());
	}
	// The extras after the grid or before it: the stream's order does not
	// decide what is applied before the count.
	for (bool extras_first : { false, true }) {
		std::string hostile = blocks_level(2, [](int f, int c, int r) { return (f + c + r) % 2 == 0; }, [&](level_bytes::Writer &s) {
			item_indexes(s);
			if (!extras_first) {
				extras(true)(s);
			}
		});
		if (extras_first) {
			// The grid's records after the extras, under one type name.
			level_bytes::Writer s;
			s.begin();
			extras(true)(s);
			std::string head = level_bytes::Writer().begin().bytes;
			hostile = s.bytes + hostile.substr(head.size());
		}
		ErrorCapture cap;
		IRef<Map> refused = fresh();
		EXPECT_EQ(load_memory(refused, hostile), ERR_INVALID_DATA) << extras_first;
		EXPECT_EQ(cap.count(), 1u) << extras_first << ": " << cap.last();
		EXPECT_EQ(cap.last(), "Level refused: " + str(refused->get_read_refusal()) + "; nothing of it is kept.") << cap.last();
		EXPECT_NE(str(refused->get_read_refusal()).find("faces"), std::string::npos) << str(refused->get_read_refusal());
		EXPECT_EQ(refused->get_stored_cell_count(), 0) << extras_first;
		EXPECT_FALSE(refused->has_item(0, 3, 3)) << extras_first;
		EXPECT_EQ(refused->get_item_map()->size(), 0u) << extras_first;
		EXPECT_TRUE(refused->get_skybox().is_null()) << extras_first;
		EXPECT_EQ(str(refused->get("name").get_string()), "") << extras_first;
		EXPECT_EQ(str(refused->get("description").get_string()), "") << extras_first;
		EXPECT_EQ(str(refused->get("song").get_string()), "") << extras_first;
		EXPECT_EQ(str(refused->get_gameplay_script()), "") << extras_first;
		EXPECT_EQ(parent->get_child_count(), 0) << extras_first;
	}
}

} // namespace
