// The level's budget: the table of its figures and bounds, and the count of
// a level as it stands, made the way the read makes it: the stream the
// writer would write is read by the level read's own check, on a budget no
// stream reaches, and what it charged is the figure.

#include "game3/map_budget.h"

#include <cstdio>
#include <deque>
#include <limits>

#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "game3/map_read.h"
#include "game3/map_server.h"
#include "game3/strict_reader.h"

namespace Quillmere {

constexpr LevelFigureRow LEVEL_BUDGET[FIGURE_COUNT] = {
	{ FIGURE_MEMORY, "memory bytes", Map::READ_MEMORY_BUDGET, false },
	{ FIGURE_POOL_BLOCKS, "pool blocks", Map::READ_BLOCK_BUDGET, false },
	{ FIGURE_STREAM_BYTES, "stream bytes", (int64_t)MapServer::MAX_BODY_SIZE - CACHE_FILE_ROOM, false },
	{ FIGURE_INDEX_ENTRIES, "index entries", Map::MAX_INDEX_ENTRIES, false },
	{ FIGURE_REFUSED_RECORDS, "records the read refuses", 0, false },
	{ FIGURE_PLAY_FACES, "play-mode faces", Map::MAX_SHOW_PLAY_FACES, true },
	{ FIGURE_EDIT_FACES, "edit-mode faces", Map::MAX_SHOW_EDIT_FACES, true },
	{ FIGURE_PLAY_BUNDLES, "play-mode bundles", Map::MAX_SHOW_PLAY_BUNDLES, true },
	{ FIGURE_EDIT_BUNDLES, "edit-mode bundles", Map::MAX_SHOW_EDIT_BUNDLES, true },
	{ FIGURE_CELL_SURFACES, "cell surfaces", Map::MAX_SHOW_CELL_SURFACES, true },
};

namespace {

constexpr bool rows_in_order() {
	for (int i = 0; i < FIGURE_COUNT; i++) {
		if (LEVEL_BUDGET[i].id != i) {
			return false;
		}
	}
	return true;
}
static_assert(rows_in_order(), "each figure's row at its place");

// What the count lets the read charge: more than any stream can ask for,
// so that the whole charge is seen.
const int64_t UNBOUNDED = std::numeric_limits<int64_t>::max() / 4;

} // namespace

bool cost_fits(const LevelCost &p_cost) {
	for (const LevelFigureRow &row : LEVEL_BUDGET) {
		if (p_cost[row.id] > row.bound) {
			return false;
		}
	}
	return true;
}

LevelCost shown_cost(const Map::ShowCost &p_show) {
	LevelCost cost = {};
	cost.figures[FIGURE_PLAY_FACES] = p_show.play_faces;
	cost.figures[FIGURE_EDIT_FACES] = p_show.edit_faces;
	cost.figures[FIGURE_PLAY_BUNDLES] = p_show.play_bundles;
	cost.figures[FIGURE_EDIT_BUNDLES] = p_show.edit_bundles;
	cost.figures[FIGURE_CELL_SURFACES] = p_show.cell_surfaces;
	return cost;
}

String cost_refusal(const LevelCost &p_cost) {
	String out;
	for (const LevelFigureRow &row : LEVEL_BUDGET) {
		if (p_cost[row.id] <= row.bound) {
			continue;
		}
		char text[128];
		snprintf(text, sizeof(text), "%s %lld past its bound %lld", row.name, (long long)p_cost[row.id], (long long)row.bound);
		if (out.length() > 0) {
			out += ", ";
		}
		out += text;
	}
	return out;
}

LevelCost Map::count_cost() const {
	LevelCost cost = count_stream_cost();
	LevelCost shown = shown_cost(count_show_cost());
	for (const LevelFigureRow &row : LEVEL_BUDGET) {
		if (row.shown) {
			cost.figures[row.id] = shown[row.id];
		}
	}
	return cost;
}

LevelCost Map::count_stream_cost() const {
	LevelCost cost = {};

	// The stream every writer writes, in the form that costs the read the
	// most: strings as the object database, the cache and a download hold
	// them (a level file's count one byte less). Its stored paths are
	// looked up once for this count and the write around it.
	LookupScope scope(this);
	SerializerArray out;
	IAPI::serialize(&out, FILE_USAGE_FLAGS);
	const DVector<Uint8> &bytes = out.get_array();
	cost.figures[FIGURE_STREAM_BYTES] = bytes.size();
	DVectorRead<Uint8> guard(bytes);
	DeserializerBuffer in(guard.ptr(), guard.size());
	StrictReader reader(&in, true, &get_inline_types(), UNBOUNDED, UNBOUNDED);
	int64_t index_entries = 0;
	if (!read_level_pairs(reader, nullptr, &index_entries)) {
		cost.figures[FIGURE_REFUSED_RECORDS] = 1;
	}
	cost.figures[FIGURE_MEMORY] = UNBOUNDED - reader.get_memory_left();
	cost.figures[FIGURE_POOL_BLOCKS] = UNBOUNDED - reader.get_blocks_left();
	cost.figures[FIGURE_INDEX_ENTRIES] = index_entries;
	return cost;
}

String Map::get_show_refusal() const {
	return cost_refusal(count_cost());
}

} // namespace Quillmere
