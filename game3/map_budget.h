// What a level costs over its whole life, figure by figure, and the bound of
// each: one table that the level read, every writer (Save, a level file,
// the cache, an upload) and the editor keep alike. A level the read takes
// is shown, a level a writer writes is read back whole, and an edit that
// would pass a bound is refused, so that the level on screen can always be
// saved.
//
// The table is the index of a level's bounds; the others it stands on live
// beside what they bound: the bounds of each of the level's own properties
// (an index's entries, the size, the gameplay script's name) in the
// property table LEVEL_PROPERTIES (map_read.h), and a frame's share of the
// render list in map_render.h. The count of a level as it stands
// (Map::count_cost) is made beside the write that runs it (map_write.cpp);
// the read (map_read.cpp), the write and the level server's client
// (map_server.h) include this file, and it includes none of them.
//
// What a count costs: it counts what showing the level costs, writes the
// whole level as the writers write it and reads that stream with the
// read's own check (which keeps no value, so decodes no text but the
// gameplay script's name). The editor pays it for every block set or cleared, and
// a Save, the cache and an upload store the stream it wrote instead of
// writing the level again. Measured (bench_level_cost, BM_BudgetCount_*
// against the bare write BM_BudgetWrite_*, optimised build): 5 ms for a
// box in each of 8,100 rows or 127 full rows of boxes, 22 ms for those
// rows beside 2,400 items: 2.3 to 18 times the bare write, the show count
// being most of it on a level of many faces.
#ifndef GAME3_MAP_BUDGET_H
#define GAME3_MAP_BUDGET_H

#include <cstdint>

// The level's own figures (its bounds and ShowCost) come from the level;
// nothing the level includes includes this file.
#include "game3/map.h"

namespace Quillmere {

enum LevelFigure {
	// What the level read charges while it reads the stream the writer
	// writes: memory (values at their in-memory size, kept properties, each
	// placed item at Map::ITEM_MEMORY) and blocks of the dynamic pool (one
	// per array read, per index list and per occupied row).
	FIGURE_MEMORY,
	FIGURE_POOL_BLOCKS,
	// The bytes of that stream: the most a download takes, less room for
	// the rest of a cache file.
	FIGURE_STREAM_BYTES,
	// The longest of the level's pack, theme and item indexes.
	FIGURE_INDEX_ENTRIES,
	// A record of the stream the read would refuse (an object in an item's
	// editable values): none is allowed.
	FIGURE_REFUSED_RECORDS,
	// What showing the level costs (Map::ShowCost).
	FIGURE_PLAY_FACES,
	FIGURE_EDIT_FACES,
	FIGURE_PLAY_BUNDLES,
	FIGURE_EDIT_BUNDLES,
	FIGURE_CELL_SURFACES,
	FIGURE_COUNT
};

struct LevelFigureRow {
	LevelFigure id;
	// As refusals name it: "<name> <count> past its bound <bound>".
	const char *name;
	int64_t bound;
	// Whether the read counts it from the grid once the grid is applied
	// (the show figures), rather than while it reads the stream.
	bool shown;
};

// The rows, one for each LevelFigure at its place.
extern const LevelFigureRow LEVEL_BUDGET[FIGURE_COUNT];

// The largest level download taken (MapServer::MAX_BODY_SIZE is this), and
// what the read leaves to a cache file besides the level's stream: its
// head and its other values are read under the same memory budget. The
// stream-bytes bound is what is left.
const int64_t MAX_LEVEL_DOWNLOAD_BYTES = 64 * 1024 * 1024;
const int64_t CACHE_FILE_ROOM = 1024 * 1024;
const int64_t MAX_LEVEL_STREAM_BYTES = MAX_LEVEL_DOWNLOAD_BYTES - CACHE_FILE_ROOM;

struct LevelCost {
	int64_t figures[FIGURE_COUNT];
	// Whether a figure was counted only up to where a read of the stream
	// stopped (a budget refused a request, or the stream broke): the
	// level's own figure is then at least this one, and a refusal says so.
	bool lower_bound[FIGURE_COUNT];

	int64_t operator[](LevelFigure p_figure) const { return figures[p_figure]; }
};

// Whether every figure is within its bound.
bool cost_fits(const LevelCost &p_cost);

// The show figures of p_show in a cost whose other figures are 0: what the
// read checks once the grid is applied.
LevelCost shown_cost(const Map::ShowCost &p_show);

// Each figure past its bound, as "<name> <count> past its bound <bound>"
// ("<name> at least <count> past its bound <bound>" for a lower bound),
// joined by ", "; empty when every figure is within its bound.
String cost_refusal(const LevelCost &p_cost);

} // namespace Quillmere

#endif
