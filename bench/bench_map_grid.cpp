/*
 * Compares the game's Map with a std::map and a flat vector for reading and writing 4096 random
 * cells at fills of 1, 25 and 100 percent. The benchmarks fill their container before the timed
 * loop, then run the same probe list in each iteration. Reads draw their probes with seed 1 and
 * writes with seed 2, so the three containers face identical work and their items per second can
 * be compared.
 */
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

#include "game3/map.h"

// Random cell reads and writes on a 100 x 100 x 100 level at three fills,
// against an ordered map keyed by the packed cell position and against a
// dense array of every cell, with the same positions in the same order.

using Quillmere::Cell;
using Quillmere::Map;

namespace {

const int SIZE = 100;
const int PROBES = 4096;

struct Pos {
	int floor, col, row;
};

// Positions are drawn independently, so the list may hold duplicates, and a probe may land on a
// filled or an empty cell.
std::vector<Pos> random_positions(int p_count, unsigned p_seed) {
	std::mt19937 rng(p_seed);
	std::uniform_int_distribution<int> d(0, SIZE - 1);
	std::vector<Pos> out;
	out.reserve(p_count);
	for (int i = 0; i < p_count; i++) {
		// Braces evaluate left to right, which fixes the order of the draws as floor, column, row.
		out.push_back(Pos{ d(rng), d(rng), d(rng) });
	}
	return out;
}

Cell theme_cell(int p_theme) {
	Cell c;
	// Callers pass a column from 0 to 99 or the constant 1, so the narrowing loses nothing.
	c.floor_theme = (uint16_t)p_theme;
	c.floor_orientation = 0;
	return c;
}

// The positions filled for a fill percentage, the same for every container.
std::vector<Pos> filled_positions(int p_percent) {
	std::vector<Pos> out;
	std::mt19937 rng(7);
	std::uniform_int_distribution<int> d(0, 99);
	for (int f = 0; f < SIZE; f++) {
		for (int r = 0; r < SIZE; r++) {
			for (int c = 0; c < SIZE; c++) {
				// Each cell is kept with a chance of p_percent in 100: 25 keeps about 250,000 of
				// the 1,000,000 cells. At 100 the test passes without a draw.
				if (p_percent >= 100 || d(rng) < p_percent) {
					out.push_back(Pos{ f, c, r });
				}
			}
		}
	}
	return out;
}

// What the level holds for its cells: the row objects, the floors and every
// row block (an 8-byte header and 4 bytes per cell).
double level_bytes(Map &p_map) {
	// Starts with one pointer for each floor; the loop adds the floor objects, their rows and the
	// cell blocks.
	double bytes = sizeof(Quillmere::Floor *) * (double)p_map.get_floor_count();
	for (int f = 0; f < p_map.get_floor_count(); f++) {
		Quillmere::Floor *floor = p_map.get_floor(f);
		bytes += sizeof(Quillmere::Floor) + sizeof(Quillmere::Row) * (double)floor->get_row_count();
		for (int r = 0; r < floor->get_row_count(); r++) {
			int n = floor->get_row(r)->size();
			// An empty row adds only its Row object, already counted above. A row of size 100 adds
			// 8 + 100 * 4 = 408 bytes more.
			if (n) {
				bytes += 8 + sizeof(Cell) * (double)n;
			}
		}
	}
	return bytes;
}

void BM_LevelGetCell(benchmark::State &state) {
	Map map(2, 2, SIZE, SIZE, SIZE);
	for (const Pos &p : filled_positions((int)state.range(0))) {
		Cell c = theme_cell(p.col);
		map.set_cell(p.floor, p.col, p.row, &c);
	}
	std::vector<Pos> probes = random_positions(PROBES, 1);
	for (auto _ : state) {
		for (const Pos &p : probes) {
			// The result is otherwise unused, so without this the compiler could drop the read.
			benchmark::DoNotOptimize(map.get_cell(p.floor, p.col, p.row));
		}
	}
	state.SetItemsProcessed(state.iterations() * PROBES);
	state.counters["level_bytes"] = level_bytes(map);
	// What a flat array of all cells takes whatever the fill: 1,000,000 * 4 = 4,000,000 bytes.
	state.counters["dense_bytes"] = (double)SIZE * SIZE * SIZE * sizeof(Cell);
}

void BM_StdMapGetCell(benchmark::State &state) {
	std::map<uint32_t, Cell> cells;
	for (const Pos &p : filled_positions((int)state.range(0))) {
		cells[Map::item_pos(p.floor, p.col, p.row)] = theme_cell(p.col);
	}
	std::vector<Pos> probes = random_positions(PROBES, 1);
	for (auto _ : state) {
		for (const Pos &p : probes) {
			// Uses find because operator[] would insert each missing cell and raise the fill while
			// it is being measured. A missing cell reads as a default Cell.
			auto it = cells.find(Map::item_pos(p.floor, p.col, p.row));
			benchmark::DoNotOptimize(it == cells.end() ? Cell() : it->second);
		}
	}
	state.SetItemsProcessed(state.iterations() * PROBES);
}

void BM_DenseGetCell(benchmark::State &state) {
	std::vector<Cell> cells((size_t)SIZE * SIZE * SIZE);
	for (const Pos &p : filled_positions((int)state.range(0))) {
		// Floor, then row, then column: floor 2, row 3, column 4 gives (2 * 100 + 3) * 100 + 4 =
		// 20304. The probes must use the same formula.
		cells[((size_t)p.floor * SIZE + p.row) * SIZE + p.col] = theme_cell(p.col);
	}
	std::vector<Pos> probes = random_positions(PROBES, 1);
	for (auto _ : state) {
		for (const Pos &p : probes) {
			benchmark::DoNotOptimize(cells[((size_t)p.floor * SIZE + p.row) * SIZE + p.col]);
		}
	}
	state.SetItemsProcessed(state.iterations() * PROBES);
}

// Writes alternate between storing and removing, so the fill stays where it
// was set up.
void BM_LevelSetCell(benchmark::State &state) {
	Map map(2, 2, SIZE, SIZE, SIZE);
	for (const Pos &p : filled_positions((int)state.range(0))) {
		Cell c = theme_cell(p.col);
		map.set_cell(p.floor, p.col, p.row, &c);
	}
	std::vector<Pos> probes = random_positions(PROBES, 2);
	Cell c = theme_cell(1);
	bool store = true;
	for (auto _ : state) {
		for (const Pos &p : probes) {
			// A null cell removes. The flag flips only after a whole pass, so a removing pass
			// clears the very positions that the pass before it stored.
			map.set_cell(p.floor, p.col, p.row, store ? &c : nullptr);
		}
		store = !store;
	}
	state.SetItemsProcessed(state.iterations() * PROBES);
}

void BM_StdMapSetCell(benchmark::State &state) {
	std::map<uint32_t, Cell> cells;
	for (const Pos &p : filled_positions((int)state.range(0))) {
		cells[Map::item_pos(p.floor, p.col, p.row)] = theme_cell(p.col);
	}
	std::vector<Pos> probes = random_positions(PROBES, 2);
	Cell c = theme_cell(1);
	bool store = true;
	for (auto _ : state) {
		for (const Pos &p : probes) {
			uint32_t key = Map::item_pos(p.floor, p.col, p.row);
			if (store) {
				cells[key] = c;
			} else {
				// Erasing an absent key does nothing, so a position that occurs twice among the
				// probes is harmless.
				cells.erase(key);
			}
		}
		store = !store;
	}
	state.SetItemsProcessed(state.iterations() * PROBES);
}

void BM_DenseSetCell(benchmark::State &state) {
	std::vector<Cell> cells((size_t)SIZE * SIZE * SIZE);
	for (const Pos &p : filled_positions((int)state.range(0))) {
		cells[((size_t)p.floor * SIZE + p.row) * SIZE + p.col] = theme_cell(p.col);
	}
	std::vector<Pos> probes = random_positions(PROBES, 2);
	Cell c = theme_cell(1);
	// An array slot cannot be removed, so a default Cell, which is also what unfilled slots start
	// with, stands for an empty one.
	Cell empty;
	bool store = true;
	for (auto _ : state) {
		for (const Pos &p : probes) {
			cells[((size_t)p.floor * SIZE + p.row) * SIZE + p.col] = store ? c : empty;
		}
		// Makes the compiler treat memory as observed after each pass, to keep it from discarding
		// stores that the next pass overwrites.
		benchmark::ClobberMemory();
		store = !store;
	}
	state.SetItemsProcessed(state.iterations() * PROBES);
}

} // namespace

// The argument is the fill percentage, read through state.range(0).
BENCHMARK(BM_LevelGetCell)->Arg(1)->Arg(25)->Arg(100);
BENCHMARK(BM_StdMapGetCell)->Arg(1)->Arg(25)->Arg(100);
BENCHMARK(BM_DenseGetCell)->Arg(1)->Arg(25)->Arg(100);
BENCHMARK(BM_LevelSetCell)->Arg(1)->Arg(25)->Arg(100);
BENCHMARK(BM_StdMapSetCell)->Arg(1)->Arg(25)->Arg(100);
BENCHMARK(BM_DenseSetCell)->Arg(1)->Arg(25)->Arg(100);
