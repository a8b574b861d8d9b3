// The level's budget: the table of its figures and bounds, and what is
// asked of a cost through it.

#include "game3/map_budget.h"

#include <cstdio>

namespace Quillmere {

// Each row pairs a figure with the words a refusal prints and its inclusive bound. The
// refused-records bound of 0 means a single such record already puts a level past the budget.
constexpr LevelFigureRow LEVEL_BUDGET[FIGURE_COUNT] = {
	{ FIGURE_MEMORY, "memory bytes", Map::READ_MEMORY_BUDGET, false },
	{ FIGURE_POOL_BLOCKS, "pool blocks", Map::READ_BLOCK_BUDGET, false },
	{ FIGURE_STREAM_BYTES, "stream bytes", MAX_LEVEL_STREAM_BYTES, false },
	{ FIGURE_INDEX_ENTRIES, "index entries", Map::MAX_INDEX_ENTRIES, false },
	{ FIGURE_REFUSED_RECORDS, "records the read refuses", 0, false },
	{ FIGURE_PLAY_FACES, "play-mode faces", Map::MAX_SHOW_PLAY_FACES, true },
	{ FIGURE_EDIT_FACES, "edit-mode faces", Map::MAX_SHOW_EDIT_FACES, true },
	{ FIGURE_PLAY_BUNDLES, "play-mode bundles", Map::MAX_SHOW_PLAY_BUNDLES, true },
	{ FIGURE_EDIT_BUNDLES, "edit-mode bundles", Map::MAX_SHOW_EDIT_BUNDLES, true },
	{ FIGURE_CELL_SURFACES, "cell surfaces", Map::MAX_SHOW_CELL_SURFACES, true },
};

namespace {

// Evaluated at compile time: a swapped row, or a figure added without one (its zeroed id matches
// only place 0), stops the build.
constexpr bool rows_in_order() {
	for (int i = 0; i < FIGURE_COUNT; i++) {
		if (LEVEL_BUDGET[i].id != i) {
			return false;
		}
	}
	return true;
}
static_assert(rows_in_order(), "each figure's row at its place");

} // namespace

// A figure equal to its bound still fits: 65536 play-mode faces pass, 65537 do not.
bool cost_fits(const LevelCost &p_cost) {
	for (const LevelFigureRow &row : LEVEL_BUDGET) {
		if (p_cost[row.id] > row.bound) {
			return false;
		}
	}
	return true;
}

LevelCost shown_cost(const Map::ShowCost &p_show) {
	// Figures not set below stay 0, which no bound refuses, so only the show figures can fail.
	LevelCost cost = {};
	cost.figures[FIGURE_PLAY_FACES] = p_show.play_faces;
	cost.figures[FIGURE_EDIT_FACES] = p_show.edit_faces;
	cost.figures[FIGURE_PLAY_BUNDLES] = p_show.play_bundles;
	cost.figures[FIGURE_EDIT_BUNDLES] = p_show.edit_bundles;
	cost.figures[FIGURE_CELL_SURFACES] = p_show.cell_surfaces;
	return cost;
}

// Uses the same comparison as cost_fits, so the text is empty exactly when the cost fits.
String cost_refusal(const LevelCost &p_cost) {
	String out;
	for (const LevelFigureRow &row : LEVEL_BUDGET) {
		if (p_cost[row.id] <= row.bound) {
			continue;
		}
		// The longest row name with two 20-character numbers needs about 90 characters, so nothing
		// is cut.
		char text[128];
		const char *at_least = p_cost.lower_bound[row.id] ? "at least " : "";
		snprintf(text, sizeof(text), "%s %s%lld past its bound %lld", row.name, at_least, (long long)p_cost[row.id], (long long)row.bound);
		if (out.length() > 0) {
			out += ", ";
		}
		out += text;
	}
	return out;
}

} // namespace Quillmere
