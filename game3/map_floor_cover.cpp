#include "game3/map_floor_cover.h"

#include <algorithm>
#include <cmath>

#include "game3/map_data.h"

namespace Quillmere {

namespace {

// The span of the cells and floors the cover is used on: the blocks' own.
const float BLOCK_SPAN = 2.0f;
// The floors holding cells a bundle is tested against for cover, nearest
// the eye first.
const int COVER_TESTS = 4;
// The cells the space between the eye and the near plane may span for the
// cover to be used.
const int NEAR_CELLS = 64;
// The floors a pass counts the covering cells of (once each, for all its
// tests); no other floor is tried as cover in that pass.
const int SUMMED_FLOORS = 8;
// Slack in cells for rounding in the projected cover.
const float COVER_SLACK = 1e-3f;

bool finite(const Vector3 &p_v) {
	return std::isfinite(p_v.x) && std::isfinite(p_v.y) && std::isfinite(p_v.z);
}

} // namespace

MapFloorCover::MapFloorCover() :
		active(false),
		map(nullptr),
		data(nullptr),
		near_low(0.0f),
		near_high(0.0f),
		summed_used(0) {}

void MapFloorCover::stop() {
	active = false;
	map = nullptr;
	data = nullptr;
}

void MapFloorCover::release() {
	stop();
	std::vector<char>().swap(held);
	std::vector<Summed>().swap(summed);
	summed_used = 0;
}

bool MapFloorCover::start(Map *p_map, const MapData *p_data, const Matrix4 &p_projection, const Matrix4 &p_placement) {
	stop();
	map = p_map;
	data = p_data;
	// Play mode only: the editor draws its floors with materials of its own,
	// see-through ones among them.
	if (!map || map->get_edit_data()->edit_mode || !data || map->get_cell_size() != BLOCK_SPAN || map->get_floor_height() != BLOCK_SPAN) {
		return false;
	}
	const float *pe = p_projection.elements;
	// A perspective whose eye is the view's origin: clip w is -z.
	if (pe[3] != 0.0f || pe[7] != 0.0f || pe[15] != 0.0f || !(pe[11] < 0.0f)) {
		return false;
	}
	Matrix4 unproject = p_projection;
	if (!unproject.set_as_inverse()) {
		return false;
	}
	Vector3 from = p_placement.get_translation();
	if (!finite(from)) {
		return false;
	}
	Vector3 low = from, high = from;
	const float *u = unproject.elements;
	for (int i = 0; i < 4; i++) {
		float x = (i & 1) ? 1.0f : -1.0f;
		float y = (i & 2) ? 1.0f : -1.0f;
		float w = u[3] * x + u[7] * y - u[11] + u[15];
		if (!(w != 0.0f)) {
			return false;
		}
		Vector3 corner((u[0] * x + u[4] * y - u[8] + u[12]) / w, (u[1] * x + u[5] * y - u[9] + u[13]) / w, (u[2] * x + u[6] * y - u[10] + u[14]) / w);
		p_placement.transform(corner);
		if (!finite(corner)) {
			return false;
		}
		low = Vector3(std::min(low.x, corner.x), std::min(low.y, corner.y), std::min(low.z, corner.z));
		high = Vector3(std::max(high.x, corner.x), std::max(high.y, corner.y), std::max(high.z, corner.z));
	}
	// Between the eye and the near plane no block may stand: what the view
	// sees first along any ray is then the outside of a block.
	float cs = BLOCK_SPAN;
	float c0 = std::floor(low.x / cs - COVER_SLACK), c1 = std::floor(high.x / cs + COVER_SLACK);
	float f0 = std::floor(low.y / cs - COVER_SLACK), f1 = std::floor(high.y / cs + COVER_SLACK);
	float r0 = std::floor(low.z / cs - COVER_SLACK), r1 = std::floor(high.z / cs + COVER_SLACK);
	if (!((c1 - c0 + 1) * (f1 - f0 + 1) * (r1 - r0 + 1) <= (float)NEAR_CELLS)) {
		return false;
	}
	int floors = map->get_floor_count(), columns = map->get_column_count(), rows = map->get_row_count();
	for (float f = std::max(f0, 0.0f); f <= f1 && f < (float)floors; f++) {
		for (float r = std::max(r0, 0.0f); r <= r1 && r < (float)rows; r++) {
			for (float c = std::max(c0, 0.0f); c <= c1 && c < (float)columns; c++) {
				if (!map->get_cell_or_empty((int)f, (int)c, (int)r).is_empty()) {
					return false;
				}
			}
		}
	}
	held.assign((size_t)floors, 0);
	for (int f = 0; f < floors; f++) {
		Floor *floor = map->get_floor(f);
		for (int r = 0; floor && r < rows && !held[(size_t)f]; r++) {
			Row *row = floor->get_row(r);
			held[(size_t)f] = row && row->size() > 0;
		}
	}
	summed_used = 0;
	active = true;
	eye = from;
	near_low = low.y;
	near_high = high.y;
	return true;
}

const std::vector<int> *MapFloorCover::summed_cover(int p_floor) {
	for (int i = 0; i < summed_used; i++) {
		if (summed[(size_t)i].floor == p_floor) {
			return &summed[(size_t)i].counts;
		}
	}
	Floor *floor = map->get_floor(p_floor);
	if (!floor || summed_used >= SUMMED_FLOORS) {
		return nullptr;
	}
	if ((int)summed.size() <= summed_used) {
		summed.resize((size_t)summed_used + 1);
	}
	Summed &entry = summed[(size_t)summed_used++];
	entry.floor = p_floor;
	int columns = map->get_column_count(), rows = map->get_row_count();
	size_t width = (size_t)columns + 1;
	entry.counts.assign(width * ((size_t)rows + 1), 0);
	int *counts = entry.counts.data();
	for (int r = 0; r < rows; r++) {
		// The row's covering cells first, then the sums down and across.
		int *line = counts + (size_t)(r + 1) * width + 1;
		Row *row = floor->get_row(r);
		int count = row ? row->size() : 0;
		if (count > 0) {
			DVectorRead<Cell> guard(*row);
			const Cell *cells = guard.ptr();
			for (int k = 0; k < count; k++) {
				if (cells[k].col < columns && !cells[k].is_empty() &&
						data->get_floor(cells[k].floor_theme).floor_type != TYPE_FLOOR_NONE) {
					line[cells[k].col] = 1;
				}
			}
		}
		const int *above = line - width;
		int run = 0;
		for (int c = 0; c < columns; c++) {
			run += line[c];
			line[c] = above[c] + run;
		}
	}
	return &entry.counts;
}

bool MapFloorCover::floor_covers(int p_floor, int p_col0, int p_col1, int p_row0, int p_row1) {
	if (p_col0 < 0 || p_row0 < 0 || p_col1 >= map->get_column_count() || p_row1 >= map->get_row_count()) {
		return false;
	}
	const std::vector<int> *counts = summed_cover(p_floor);
	if (!counts) {
		return false;
	}
	size_t width = (size_t)map->get_column_count() + 1;
	const int *s = counts->data();
	int covered = s[(size_t)(p_row1 + 1) * width + (size_t)(p_col1 + 1)] - s[(size_t)p_row0 * width + (size_t)(p_col1 + 1)] -
			s[(size_t)(p_row1 + 1) * width + (size_t)p_col0] + s[(size_t)p_row0 * width + (size_t)p_col0];
	return covered == (p_row1 - p_row0 + 1) * (p_col1 - p_col0 + 1);
}

bool MapFloorCover::hides(int p_idx, const Map::BundleBlock &p_block) {
	if (!active) {
		return false;
	}
	float cs = BLOCK_SPAN;
	int w = map->get_bundle_size_cr();
	int h = map->get_bundle_size_floor();
	int floor, row, col;
	map->get_bundle_pos(p_idx, floor, row, col);
	// What its cells draw keeps to their cells; its mesh, to the cells
	// round its faces.
	Vector3 lo((float)col * cs, (float)floor * cs, (float)row * cs);
	Vector3 hi((float)(col + w) * cs, (float)(floor + h) * cs, (float)(row + w) * cs);
	if (!p_block.mesh.is_null()) {
		Vector3 a = p_block.aabb.pos - Vector3(cs, cs, cs);
		Vector3 b = p_block.aabb.pos + p_block.aabb.size + Vector3(cs, cs, cs);
		lo = Vector3(std::max(lo.x, a.x), std::max(lo.y, a.y), std::max(lo.z, a.z));
		hi = Vector3(std::min(hi.x, b.x), std::min(hi.y, b.y), std::min(hi.z, b.z));
	}
	int floors = map->get_floor_count();
	int first, last, step;
	if (hi.y < near_low - cs) {
		// Seen from above: floors whose blocks lie wholly below the near
		// plane and whose base lies above the box, nearest the eye first.
		first = (int)std::min(std::ceil(near_low / cs) - 2.0f, (float)(floors - 1));
		last = (int)std::floor(hi.y / cs) + 1;
		step = -1;
		if (first < last) {
			return false;
		}
	} else if (lo.y > near_high) {
		// Seen from below: floors whose base lies above the near plane and
		// below the box.
		first = (int)std::max(std::floor(near_high / cs) + 1.0f, 0.0f);
		last = std::min((int)std::ceil(lo.y / cs) - 1, floors - 1);
		step = 1;
		if (first > last) {
			return false;
		}
	} else {
		return false;
	}
	int tests = 0;
	for (int g = first; tests < COVER_TESTS; g += step) {
		float base = (float)g * cs;
		// The strict sides of the bounds above, kept whatever the rounding.
		bool usable = step < 0 ? (base + cs < near_low && base > hi.y) : (base > near_high && base < lo.y);
		usable = usable && held[(size_t)g];
		if (usable) {
			tests++;
			float x0 = 1e30f, x1 = -1e30f, z0 = 1e30f, z1 = -1e30f;
			for (int i = 0; i < 8; i++) {
				Vector3 p((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
				float t = (eye.y - base) / (eye.y - p.y);
				float x = eye.x + (p.x - eye.x) * t;
				float z = eye.z + (p.z - eye.z) * t;
				x0 = std::min(x0, x);
				x1 = std::max(x1, x);
				z0 = std::min(z0, z);
				z1 = std::max(z1, z);
			}
			// Columns and rows as floats first: nothing out of int range is
			// converted.
			float cf0 = std::floor(x0 / cs - COVER_SLACK), cf1 = std::floor(x1 / cs + COVER_SLACK);
			float rf0 = std::floor(z0 / cs - COVER_SLACK), rf1 = std::floor(z1 / cs + COVER_SLACK);
			if (cf0 >= 0.0f && rf0 >= 0.0f && cf1 < (float)map->get_column_count() && rf1 < (float)map->get_row_count() &&
					floor_covers(g, (int)cf0, (int)cf1, (int)rf0, (int)rf1)) {
				return true;
			}
		}
		if (g == last) {
			break;
		}
	}
	return false;
}

} // namespace Quillmere
