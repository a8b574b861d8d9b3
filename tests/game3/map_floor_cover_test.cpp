// The floor cover's geometry alone, without a renderer: which bundles a
// whole floor between them and the eye hides, on the level the pixel tests
// of the cover draw (a 30 x 30 floor of slabs at floor 20 over a 3 x 3
// patch of boxes at floor 5, cells and floors 2 units).

#include "level_fixture.h"

#include <string>

#include <gtest/gtest.h>

#include "game3/map_floor_cover.h"
#include "types/iapi/iapi_persist.h"

using namespace Quillmere;
using namespace level_fixture;

namespace {

TEST(MapFloorCoverTest, ABundleIsHiddenOnlyWhereEveryRayToItPassesIntoAFloorsBlocks) {
	// The owner of the level's reference record; no renderer.
	IAPI_Persist persist;
	Catalogue catalogue;
	IRef<Map> map(memnew(Map(2, 2, 40, 30, 30)));
	for (int c = 0; c < 30; c++) {
		for (int row = 0; row < 30; row++) {
			put(map, 20, c, row, SLAB);
		}
	}
	for (int c = 10; c < 13; c++) {
		for (int row = 10; row < 13; row++) {
			put(map, 5, c, row, BOX);
		}
	}
	Matrix4 projection;
	projection.set_projection(60, 640.0f / 480.0f, 0.5f, 200.0f);

	struct Case {
		const char *what;
		Vector3 eye;
		Vector3 target;
		Vector3 up;
		// The bundle asked about, by its first floor (its columns and rows
		// are 10 to 19, y 2 x floor to 2 x floor + 20).
		int floor;
		bool started;
		bool hidden;
	} cases[] = {
		// From y 70 the bundle's box (x and z 20 to 40, y 0 to 20) meets the
		// slabs' base at y 40 within x and z 21.2 to 33.2: columns and rows
		// 10 to 16, every one a slab.
		{ "covered from above", Vector3(23, 70, 23), Vector3(23, 0, 23), Vector3(0, 0, -1), 0, true, true },
		// From y 30 the box of floors 30 to 39 (y 60 to 80) meets the base at
		// y 40 within 26.7 to 33.3: columns and rows 13 to 16.
		{ "covered from below", Vector3(30, 30, 30), Vector3(30, 80, 30), Vector3(0, 0, -1), 30, true, true },
		// Rays from x -30 over the floor's height meet y 40 off the grid, at
		// x -20 for the box's nearest top corner.
		{ "beside the floor", Vector3(-30, 45, 23), Vector3(23, 11, 23), Vector3(0, 1, 0), 0, true, false },
		// The near plane, 0.5 below the eye, lies under the slabs' tops: a
		// block stands between it and the eye, and nothing is hidden.
		{ "near plane cut", Vector3(23, 40.25f, 23), Vector3(23, 0, 23), Vector3(0, 0, -1), 0, false, false },
		// Column and row 11 of the slabs taken out: the rays through them
		// reach the boxes.
		{ "seen through a hole", Vector3(23, 70, 23), Vector3(23, 0, 23), Vector3(0, 0, -1), 0, true, false },
	};
	MapFloorCover cover;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		if (std::string(c.what) == "seen through a hole") {
			map->set_cell(20, 11, 11, nullptr);
		}
		Matrix4 placement;
		placement.set_lookat(c.eye, c.target, c.up);
		EXPECT_EQ(cover.start(map.ptr(), catalogue.data.get(), projection, placement), c.started);
		EXPECT_EQ(cover.hides(map->get_bundle_idx(c.floor, 10, 10), Map::BundleBlock()), c.hidden);
	}
	// Released, the cover hides nothing until it is started again.
	cover.release();
	EXPECT_FALSE(cover.hides(map->get_bundle_idx(0, 10, 10), Map::BundleBlock()));
}

} // namespace
