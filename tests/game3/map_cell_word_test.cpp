// The word a floor's stored form holds for each cell: known words pack and
// unpack field by field, every field's values survive the round trip, and
// a field past its bits is cut to them rather than spilling into the next.

#include <gtest/gtest.h>

#include <cstdint>

#include "game3/map_read.h"

using namespace Quillmere;

namespace {

bool same(const CellWord &p_a, const CellWord &p_b) {
	return p_a.col == p_b.col && p_a.theme_position == p_b.theme_position && p_a.flags == p_b.flags && p_a.orientation == p_b.orientation;
}

TEST(CellWordTest, KnownWordsPackAndUnpackFieldByField) {
	struct Case {
		const char *name;
		CellWord cell;
		uint32_t word;
	} cases[] = {
		{ "the empty word", { 0, 0, 0, 0 }, 0x00000000u },
		{ "column 1 of the worked example", { 1, 0, 5, 3 }, 0x01000017u },
		{ "column 2, position 0", { 2, 0, 0, 0 }, 0x02000000u },
		{ "column 254", { 254, 0, 0, 0 }, 0xFE000000u },
		{ "column 255", { 255, 0, 0, 0 }, 0xFF000000u },
		{ "position 1", { 0, 1, 0, 0 }, 0x00000100u },
		{ "the last position", { 0, 0xFFFF, 0, 0 }, 0x00FFFF00u },
		{ "every flag", { 0, 0, 63, 0 }, 0x000000FCu },
		{ "orientation 3", { 0, 0, 0, 3 }, 0x00000003u },
		{ "every field", { 0x12, 0x3456, 0x1E, 2 }, 0x1234567Au },
		{ "every bit", { 255, 0xFFFF, 63, 3 }, 0xFFFFFFFFu },
	};
	for (const Case &k : cases) {
		EXPECT_EQ(pack_cell_word(k.cell), k.word) << k.name;
		CellWord back = unpack_cell_word(k.word);
		EXPECT_EQ(back.col, k.cell.col) << k.name;
		EXPECT_EQ(back.theme_position, k.cell.theme_position) << k.name;
		EXPECT_EQ(back.flags, k.cell.flags) << k.name;
		EXPECT_EQ(back.orientation, k.cell.orientation) << k.name;
	}
}

TEST(CellWordTest, EveryValueOfEachFieldRoundTrips) {
	const int positions[] = { 0, 1, 2, 255, 256, 4095, 16383, 16384, 0x8000, 0xFFFE, 0xFFFF };
	int checked = 0;
	for (int col = 0; col < 256; col++) {
		for (int position : positions) {
			for (int flags = 0; flags < 64; flags++) {
				for (int orientation = 0; orientation < 4; orientation++) {
					CellWord cell{ col, position, flags, orientation };
					uint32_t word = pack_cell_word(cell);
					if (!same(unpack_cell_word(word), cell)) {
						ADD_FAILURE() << col << " " << position << " " << flags << " " << orientation << ": " << word;
						return;
					}
					checked++;
				}
			}
		}
	}
	EXPECT_EQ(checked, 256 * 11 * 64 * 4);
	// Every word is one cell's: unpacking then packing gives the word back.
	for (uint64_t w = 0; w <= 0xFFFFFFFFu; w += 0x10001u * 7) {
		EXPECT_EQ(pack_cell_word(unpack_cell_word((uint32_t)w)), (uint32_t)w);
	}
}

TEST(CellWordTest, AFieldPastItsBitsIsCutToThem) {
	EXPECT_EQ(pack_cell_word(CellWord{ 256, 0, 0, 0 }), 0u);
	EXPECT_EQ(pack_cell_word(CellWord{ 0, 0x10000, 0, 0 }), 0u);
	EXPECT_EQ(pack_cell_word(CellWord{ 0, 0, 64, 0 }), 0u);
	EXPECT_EQ(pack_cell_word(CellWord{ 0, 0, 0, 4 }), 0u);
	EXPECT_EQ(pack_cell_word(CellWord{ 257, 0x10001, 65, 5 }), pack_cell_word(CellWord{ 1, 1, 1, 1 }));
}

// Known at compile time, as the layout is.
static_assert(pack_cell_word(CellWord{ 1, 0, 5, 3 }) == 0x01000017u, "the worked example's cell");
static_assert(unpack_cell_word(0xFF000000u).col == 255, "the column is the top byte");

} // namespace
