/*
 * Exercises the level grid from a single packed cell up to a whole level. A level holds floors, a
 * floor holds rows, and a row stores just its occupied cells, sorted by column; a write through
 * set_cell passes down that chain and get_cell reads back along it. Wrong sizes and indexes are
 * reported, not thrown, so the tests wrap such calls in an ErrorCapture and compare the exact
 * texts, clearing it between steps. Further tests cover the numbers derived from a cell's place:
 * the item key, the item matrix and the bundle index.
 */
#include "game3_test_support.h"

#include <cmath>

#include "support/error_capture.h"
#include "support/gl_context.h"

using namespace Quillmere;
using namespace game3_test;

namespace {

typedef Game3Test MapGridTest;

// A read that finds nothing yields this value. Its col is 0 wherever the read was aimed, so the
// result can't tell a caller which column was asked for.
void expect_empty_cell(const Cell &p_cell) {
	EXPECT_EQ(p_cell.floor_flags, 0);
	EXPECT_EQ(p_cell.floor_orientation, CELL_LEFT);
	EXPECT_EQ(p_cell.floor_theme, 65535);
	EXPECT_EQ(p_cell.col, 0);
	EXPECT_TRUE(p_cell.is_empty());
}

TEST_F(MapGridTest, CellPacksFlagsAndOrientationIntoOneByte) {
	// The arguments are theme, orientation, flags and column. Orientation fills the top two bits
	// and the flags the low six, so 3 and 63 give 3 << 6 | 63 = 0xFF.
	Cell c = block(7, 3, 63, 200);
	uint8_t first;
	memcpy(&first, &c, 1);
	EXPECT_EQ(first, 0xFF);
	c.floor_flags = 5;
	c.floor_orientation = 2;
	memcpy(&first, &c, 1);
	EXPECT_EQ(first, (2 << 6) | 5);
	EXPECT_EQ(sizeof(c.floor_theme), 2u);
	EXPECT_EQ(sizeof(c.col), 1u);
	EXPECT_EQ(sizeof(Cell), 4u);

	Cell copy(c);
	EXPECT_EQ(copy.floor_theme, 7);
	EXPECT_EQ(copy.col, 200);
	// Only the theme decides emptiness.
	Cell odd = block(Cell::FLOOR_EMPTY, 0, 9);
	EXPECT_TRUE(odd.is_empty());
	// Theme 0 is a real theme; a zeroed cell is therefore not an empty one.
	EXPECT_FALSE(block(0).is_empty());
}

TEST_F(MapGridTest, DefaultLevel) {
	IRef<Map> map(memnew(Map));
	EXPECT_EQ(map->get_floor_count(), 100);
	EXPECT_EQ(map->get_column_count(), 100);
	EXPECT_EQ(map->get_row_count(), 100);
	EXPECT_EQ(map->get_floor_height(), 2.0f);
	EXPECT_EQ(map->get_cell_size(), 2.0f);
	EXPECT_EQ(str(map->get_name()), "Map");
	EXPECT_EQ(str(map->get_type()), "Quillmere::Map");
	EXPECT_TRUE(map->is_type("Quillmere::Map"));
	EXPECT_TRUE(map->is_type("IAPI"));
	EXPECT_FALSE(map->is_type("Node"));
	EXPECT_EQ(map->get_id(), -1);
	EXPECT_EQ(map->get_next_level_id(), 0);
	for (int f : { 0, 50, 99 }) {
		ASSERT_NE(map->get_floor(f), nullptr);
		EXPECT_EQ(map->get_floor(f)->get_column_count(), 100);
		EXPECT_EQ(map->get_floor(f)->get_row_count(), 100);
		EXPECT_TRUE(map->get_floor(f)->is_empty());
		expect_empty_cell(map->get_cell(f, 99, 0));
	}
	EXPECT_EQ(map->get_bundle_size_cr(), 10);
	EXPECT_EQ(map->get_bundle_size_floor(), 10);
}

TEST_F(MapGridTest, RefusedFloorCounts) {
	// The constructor takes 1 to 255 floors. Unlike set_map_size, it refuses 0.
	for (int floors : { 0, 256, -1 }) {
		ErrorCapture cap;
		IRef<Map> map(memnew(Map(2, 2, floors)));
		EXPECT_EQ(cap.messages(), Messages{ "Condition ' p_floors <1 || p_floors>0xFF ' failed." }) << floors;
		ASSERT_EQ(cap.count(), 1u);
		EXPECT_EQ(cap.reports()[0].file, "game3/map.cpp");
		EXPECT_EQ(map->get_floor_count(), 0);
		cap.clear();
		EXPECT_EQ(map->get_column_count(), 0);
		EXPECT_EQ(map->get_row_count(), 0);
		EXPECT_EQ(cap.messages(), (Messages{ "Condition ' floor_count<=0 ' failed. returned: 0",
										  "Condition ' floor_count<=0 ' failed. returned: 0" }));
		// The rest of the level is as a new level holds it.
		EXPECT_EQ(map->get_id(), -1);
		EXPECT_EQ(map->get_next_level_id(), 0);
		EXPECT_EQ(map->get_edit_data()->floors_below_count, 30);
		cap.clear();
		// No floors: cell access reports and a cell write is refused safely.
		Cell c = block(1);
		map->set_cell(0, 0, 0, &c);
		EXPECT_EQ(cap.messages(), Messages{ "Index p_floor out of size (floor_count)." });
		cap.clear();
		expect_empty_cell(map->get_cell_or_empty(0, 0, 0));
		EXPECT_EQ(cap.count(), 0u);
	}
	ErrorCapture cap;
	IRef<Map> edge(memnew(Map(1, 1, 255, 1, 1)));
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(edge->get_floor_count(), 255);
}

// The lower bounds of both sizes are tested before the upper ones. That is why 256 by 0 reports
// the rows, and 0 by 0 reports the columns, with one message per floor.
TEST_F(MapGridTest, RefusedFloorSizesReportTheFirstFailingCheck) {
	struct Case {
		int columns, rows;
		const char *message;
	};
	const Case cases[] = {
		{ 0, 10, "Condition ' p_columns<= 0 ' failed." },
		{ 0, 0, "Condition ' p_columns<= 0 ' failed." },
		{ 10, -3, "Condition ' p_rows<= 0 ' failed." },
		{ 256, 10, "Condition ' p_columns > 0xFF ' failed." },
		{ 256, 0, "Condition ' p_rows<= 0 ' failed." },
		{ 10, 256, "Condition ' p_rows > 0xFF ' failed." },
	};
	for (const Case &c : cases) {
		ErrorCapture cap;
		Floor floor(c.columns, c.rows);
		EXPECT_EQ(cap.messages(), Messages{ c.message }) << c.columns << "x" << c.rows;
		// A constructor can't return an error, so a refused floor stays usable as a 0 by 0 one, in
		// which even row 0 is out of range.
		EXPECT_EQ(floor.get_column_count(), 0);
		EXPECT_EQ(floor.get_row_count(), 0);
		EXPECT_TRUE(floor.is_empty());
		cap.clear();
		EXPECT_EQ(floor.get_row(0), nullptr);
		EXPECT_EQ(cap.messages(), Messages{ "Index p_row out of size (row_count)." });
	}
	ErrorCapture cap;
	Floor largest(255, 255);
	Floor smallest(1, 1);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(largest.get_row_count(), 255);
	Floor standard;
	EXPECT_EQ(standard.get_column_count(), 100);
	EXPECT_EQ(standard.get_row_count(), 100);
}

TEST_F(MapGridTest, RowsKeepOccupiedCellsSortedByColumn) {
	Floor floor(20, 4);
	Row *row = floor.get_row(1);
	ASSERT_NE(row, nullptr);
	// An empty row answers -1. A row with cells answers an insertion index instead, so -1 can't be
	// used as the general sign of a missing column.
	EXPECT_EQ(row->find(3), -1);
	for (int col : { 5, 2, 9 }) {
		Cell c = block(col * 10);
		floor.set_cell(col, 1, &c);
	}
	EXPECT_EQ(columns_of(row), (std::vector<int>{ 2, 5, 9 }));
	struct Find {
		int col, index;
	};
	// The index is that of the first stored column not below the one asked for. With 2, 5, 9
	// stored, 6 gives 2 (the slot of 9), 10 gives 3, which is the size, and 3 gives 1. A caller
	// must check the bound and compare the column before taking it as a hit.
	for (Find f : { Find{ 5, 1 }, Find{ 6, 2 }, Find{ 10, 3 }, Find{ 0, 0 }, Find{ 2, 0 }, Find{ 9, 2 }, Find{ 3, 1 } }) {
		EXPECT_EQ(row->find(f.col), f.index) << f.col;
	}
	EXPECT_EQ(floor.get_cell(5, 1).floor_theme, 50);
	// The column given by the caller is replaced by the stored column.
	Cell wrong = block(70, 1, 4, 3);
	floor.set_cell(7, 1, &wrong);
	Cell got = floor.get_cell(7, 1);
	// The cell came in with col 3. Storing that as it stood would break the sort order that find
	// relies on.
	EXPECT_EQ(got.col, 7);
	EXPECT_EQ(got.floor_theme, 70);
	EXPECT_EQ(got.floor_orientation, 1);
	EXPECT_EQ(got.floor_flags, 4);
	EXPECT_EQ(columns_of(row), (std::vector<int>{ 2, 5, 7, 9 }));
	// Storing twice keeps the second.
	Cell second = block(71);
	floor.set_cell(7, 1, &second);
	EXPECT_EQ(columns_of(row), (std::vector<int>{ 2, 5, 7, 9 }));
	EXPECT_EQ(floor.get_cell(7, 1).floor_theme, 71);
	// A missing cell reads as the empty cell with col 0.
	expect_empty_cell(floor.get_cell(8, 1));
	// Other rows stay empty.
	EXPECT_EQ(floor.get_row(0)->size(), 0);
	EXPECT_EQ(floor.get_row(2)->size(), 0);
}

TEST_F(MapGridTest, EmptyOrNullCellsRemoveAndEmptyRowsHoldNoStorage) {
	Floor floor(255, 2);
	for (int col = 254; col >= 0; col -= 2) {
		Cell c = block(col);
		floor.set_cell(col, 0, &c);
	}
	Row *row = floor.get_row(0);
	EXPECT_EQ(row->size(), 128);
	for (int i = 1; i < row->size(); i++) {
		EXPECT_LT(row->get(i - 1).col, row->get(i).col);
	}
	// Removing at an unoccupied column changes nothing.
	Cell empty;
	floor.set_cell(1, 0, &empty);
	floor.set_cell(3, 0, nullptr);
	EXPECT_EQ(row->size(), 128);
	Cell odd = block(Cell::FLOOR_EMPTY, 0, 5);
	floor.set_cell(4, 0, &odd);
	EXPECT_EQ(row->size(), 127);
	EXPECT_TRUE(floor.get_cell(4, 0).is_empty());
	EXPECT_EQ(floor.get_cell(6, 0).floor_theme, 6);
	floor.set_cell(6, 0, nullptr);
	EXPECT_EQ(row->size(), 126);
	// Columns divisible by 3 get the empty cell and the rest a null pointer, so both ways of
	// removing meet occupied and vacant columns.
	for (int col = 0; col < 255; col++) {
		floor.set_cell(col, 0, (col % 3) ? nullptr : &empty);
	}
	EXPECT_EQ(row->size(), 0);
	EXPECT_TRUE(row->get_mid().is_null());
	EXPECT_TRUE(floor.is_empty());
	EXPECT_EQ(row->find(0), -1);
}

TEST_F(MapGridTest, ColumnIsCheckedBeforeRowAndFloorFirst) {
	IRef<Map> map(memnew(Map(2, 2, 3, 10, 5)));
	struct Case {
		int floor, col, row;
		const char *message;
	};
	// Where several indexes are wrong only one is reported: floor first, then column, then row.
	// Floor 3 with column and row 20 names the floor; column 10 with row 5 names the column.
	const Case cases[] = {
		{ 0, 10, 5, "Index p_column out of size (column_count)." },
		{ 0, -1, 0, "Index p_column out of size (column_count)." },
		{ 0, 9, 5, "Index p_row out of size (row_count)." },
		{ 0, 0, -1, "Index p_row out of size (row_count)." },
		{ 3, 20, 20, "Index p_floor out of size (floor_count)." },
		{ -1, 0, 0, "Index p_floor out of size (floor_count)." },
	};
	Cell c = block(4);
	for (const Case &k : cases) {
		ErrorCapture cap;
		expect_empty_cell(map->get_cell(k.floor, k.col, k.row));
		map->set_cell(k.floor, k.col, k.row, &c);
		EXPECT_EQ(cap.messages(), (Messages{ k.message, k.message })) << k.floor << "," << k.col << "," << k.row;
		cap.clear();
		expect_empty_cell(map->get_cell_or_empty(k.floor, k.col, k.row));
		EXPECT_EQ(cap.count(), 0u);
	}
	ErrorCapture cap;
	EXPECT_EQ(map->get_floor(3), nullptr);
	EXPECT_EQ(cap.messages(), Messages{ "Index p_floor out of size (floor_count)." });
	for (int f = 0; f < 3; f++) {
		EXPECT_TRUE(map->get_floor(f)->is_empty());
	}
	cap.clear();
	map->set_cell(2, 9, 4, &c);
	EXPECT_EQ(map->get_cell(2, 9, 4).floor_theme, 4);
	EXPECT_EQ(map->get_cell_or_empty(2, 9, 4).floor_theme, 4);
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(MapGridTest, ItemKeyPacksFloorColumnAndRow) {
	// The key is floor + column * 256 + row * 65536: 2 + 768 + 65536 = 66306.
	EXPECT_EQ(Map::item_pos(2, 3, 1), 66306u);
	// The floor is cut to 8 bits without a report, so 256 shares the key of floor 0 and -1 that of
	// 255. Range checks are up to the caller.
	EXPECT_EQ(Map::item_pos(256, 0, 0), 0u);
	EXPECT_EQ(Map::item_pos(-1, 0, 0), 255u);
	EXPECT_EQ(Map::item_pos(0, 1, 0), 256u);
	EXPECT_EQ(Map::item_pos(0, 0, 1), 65536u);
	int f = 0, c = 0, r = 0;
	Map::get_location(66306, f, c, r);
	EXPECT_EQ(f, 2);
	EXPECT_EQ(c, 3);
	EXPECT_EQ(r, 1);
	// The top byte, 0xAB, is ignored; the rest splits into row 1, column 2, floor 3.
	Map::get_location(0xAB010203u, f, c, r);
	EXPECT_EQ(f, 3);
	EXPECT_EQ(c, 2);
	EXPECT_EQ(r, 1);
	// Ascending keys run by row, then column, then floor.
	EXPECT_LT(Map::item_pos(200, 200, 0), Map::item_pos(0, 0, 1));
	EXPECT_LT(Map::item_pos(200, 0, 1), Map::item_pos(0, 1, 1));
}

TEST_F(MapGridTest, PositionForItemStandsAtTheAnchorTurnedAboutY) {
	IRef<Map> map(memnew(Map(2, 2, 3, 10, 10)));
	// x and z are the index times the cell size plus half a cell, 0 * 2 + 1 = 1, while y is floor
	// times floor height, 1 * 2 = 2.
	Matrix4 m = map->get_position_for_item(1, 0, 0, CELL_BACK);
	const float eps = 1e-6f;
	Vector3 o = m.get_translation();
	EXPECT_NEAR(o.x, 1, eps);
	EXPECT_NEAR(o.y, 2, eps);
	EXPECT_NEAR(o.z, 1, eps);
	EXPECT_NEAR(m.get_x().x, 0, eps);
	EXPECT_NEAR(m.get_x().y, 0, eps);
	EXPECT_NEAR(m.get_x().z, -1, eps);
	EXPECT_NEAR(m.get_z().x, 1, eps);
	EXPECT_NEAR(m.get_z().y, 0, eps);
	EXPECT_NEAR(m.get_z().z, 0, eps);
	EXPECT_NEAR(m.get_y().y, 1, eps);

	// The first argument is the floor height and the second the cell size. With 3 and 4 a mix-up
	// would show: x is 3 * 4 + 2 = 14, y is 2 * 3 = 6, z is 5 * 4 + 2 = 22.
	IRef<Map> odd(memnew(Map(3, 4, 3, 10, 10)));
	for (int k = 0; k < 4; k++) {
		Matrix4 t = odd->get_position_for_item(2, 3, 5, (CellOrientation)k);
		double a = k * M_PI / 2;
		EXPECT_NEAR(t.get_translation().x, 14, eps);
		EXPECT_NEAR(t.get_translation().y, 6, eps);
		EXPECT_NEAR(t.get_translation().z, 22, eps);
		EXPECT_NEAR(t.get_x().x, std::cos(a), eps) << k;
		EXPECT_NEAR(t.get_x().z, -std::sin(a), eps) << k;
		EXPECT_NEAR(t.get_z().x, std::sin(a), eps) << k;
		EXPECT_NEAR(t.get_z().z, std::cos(a), eps) << k;
		EXPECT_NEAR(t.get(3, 3), 1, eps);
	}
}

TEST_F(MapGridTest, SetMapSizeEmptiesAndRefusesBadFloorCounts) {
	IRef<Map> map(memnew(Map));
	Cell c = block(3);
	map->set_cell(99, 99, 99, &c);
	map->set_cell(0, 0, 0, &c);
	map->set_id(12);
	map->set_next_level_id(13);
	map->set_map_size(3, 10, 10);
	EXPECT_EQ(map->get_floor_count(), 3);
	for (int f = 0; f < 3; f++) {
		EXPECT_EQ(map->get_floor(f)->get_column_count(), 10);
		EXPECT_EQ(map->get_floor(f)->get_row_count(), 10);
		EXPECT_TRUE(map->get_floor(f)->is_empty());
	}
	EXPECT_EQ(map->get_bundles()->size(), 0);
	EXPECT_EQ(map->get_id(), 12);
	EXPECT_EQ(map->get_next_level_id(), 13);

	// A refused count leaves the level as it was.
	map->set_cell(1, 2, 3, &c);
	for (int floors : { -1, 256 }) {
		ErrorCapture cap;
		map->set_map_size(floors, 20, 20);
		EXPECT_EQ(cap.messages(), Messages{ "Condition ' p_floors < 0 || p_floors > 0xFF ' failed." });
		EXPECT_EQ(map->get_floor_count(), 3);
		EXPECT_EQ(map->get_cell(1, 2, 3).floor_theme, 3);
	}
	// No floors is a legal size.
	ErrorCapture cap;
	map->set_map_size(0, 10, 10);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(map->get_floor_count(), 0);
	EXPECT_EQ(map->get_floor(0), nullptr);
	// get_floor(0) has just reported an index error, which must not mix with the messages of the
	// next resize.
	cap.clear();
	// Bad floor sizes are refused by each floor in turn.
	map->set_map_size(2, 0, 10);
	EXPECT_EQ(cap.messages(), (Messages{ "Condition ' p_columns<= 0 ' failed.", "Condition ' p_columns<= 0 ' failed." }));
	// The floor count is taken although each floor refused its size, which leaves two floors of 0
	// by 0.
	EXPECT_EQ(map->get_floor_count(), 2);
	EXPECT_EQ(map->get_column_count(), 0);
}

TEST_F(MapGridTest, SetCellOnAFreshLevelMarksNoBundleAndDividesSafely) {
	IRef<Map> map(memnew(Map(2, 2, 10, 100, 100)));
	Cell c = block(1);
	map->set_cell(9, 99, 99, &c);
	EXPECT_EQ(map->get_cell(9, 99, 99).floor_theme, 1);
	EXPECT_EQ(map->get_bundles()->size(), 0);
	// 100 columns give 11 bundle columns, columns varying fastest.
	EXPECT_EQ(map->get_bundle_idx(0, 0, 10), 1);
	EXPECT_EQ(map->get_bundle_idx(0, 10, 0), 11);
	EXPECT_EQ(map->get_bundle_idx(9, 99, 99), 108);
	EXPECT_EQ(map->get_bundle_idx(10, 0, 0), 121);

	// With bundles present, only the bundle holding the cell is marked.
	EXPECT_EQ(map->get_bundles()->resize(2 * 11 * 11), OK);
	// Column 15 falls in bundle column 1 and row 23 in bundle row 2, so the index is 2 * 11 + 1 =
	// 23.
	map->set_cell(0, 15, 23, &c);
	for (int i = 0; i < map->get_bundles()->size(); i++) {
		EXPECT_EQ(map->get_bundles()->get(i).needs_refresh, i == 2 * 11 + 1) << i;
	}
}

TEST_F(MapGridTest, ClearKeepsTheSizeAndEmptiesTheCells) {
	IRef<Map> map(memnew(Map(2, 2, 4, 12, 6)));
	Cell c = block(2);
	for (int f = 0; f < 4; f++) {
		map->set_cell(f, f, f, &c);
		map->set_cell(f, 11, 5, &c);
	}
	map->set_id(7);
	map->set_next_level_id(8);
	EXPECT_EQ(map->get_bundles()->resize(5), OK);
	ErrorCapture cap;
	map->clear();
	// Without an item parent the reference reports, and the rest is emptied.
	EXPECT_EQ(cap.messages(), (Messages{ "Condition ' !shared ' failed. returned: __null" }));
	EXPECT_EQ(map->get_floor_count(), 4);
	EXPECT_EQ(map->get_column_count(), 12);
	EXPECT_EQ(map->get_row_count(), 6);
	for (int f = 0; f < 4; f++) {
		EXPECT_TRUE(map->get_floor(f)->is_empty());
	}
	// Clearing resets the level's own ID but keeps the next one; set_map_size keeps both.
	EXPECT_EQ(map->get_id(), -1);
	EXPECT_EQ(map->get_next_level_id(), 8);
	EXPECT_EQ(map->get_edit_data()->total_used_points, 0);
	EXPECT_EQ(map->get_bundles()->size(), 0);
	EXPECT_EQ(map->get_floor_height(), 2.0f);
}

} // namespace
