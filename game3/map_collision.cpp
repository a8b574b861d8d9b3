/*
 * Stands in for a whole level in the physics: it collides volumes and segments with the blocks of
 * a Map without a body per block. Both queries turn world lengths into cell indexes, read the
 * cells there, look up each theme's volume in the catalogue and place it with get_cell_placement.
 * collide_volume sweeps the block of cells under the other volume's bounds and hands the pairs to
 * the world's volume separator; intersect_segment walks from cell to cell and stops at the first
 * hit. The four orientation matrices made in the constructor serve both, so they must exist before
 * any query.
 */
#include "game3/map_collision.h"

#include <algorithm>
#include <cmath>

#include "collision/volume_separator.h"
#include "game3/map_data.h"
#include "physics/broad_phase.h"
#include "physics/physics.h"
#include "types/error_macros.h"
#include "types/performance_metrics.h"

namespace Quillmere {

namespace {

const PerformanceMetrics::Section SECTION = PerformanceMetrics::SECTION_PHYSICS;

// Each area name is a static inside a function, so it is built once, on first use, and not again
// for every cell timed.
const PerformanceMetrics::AreaName &area_collide() {
	static const PerformanceMetrics::AreaName s("MapCollision collide_volume");
	return s;
}

const PerformanceMetrics::AreaName &area_get_cell() {
	static const PerformanceMetrics::AreaName s("MapCollision collide_volume get_cell");
	return s;
}

const PerformanceMetrics::AreaName &area_separate() {
	static const PerformanceMetrics::AreaName s("MapCollision collide_volume separate");
	return s;
}

// The index range [r_from, r_to] of the cells a span p_lo..p_hi (in cell
// units) reaches, one cell wider on both sides and cut to 0..p_count-1.
// The values are clamped before they become integers, so that far or
// non-finite boxes cost nothing; false when nothing is left.
bool cell_range(float p_lo, float p_hi, int p_count, int &r_from, int &r_to) {
	// A NaN fails every comparison, so it would pass the clamps below and reach the integer casts,
	// where its result is undefined.
	if (std::isnan(p_lo) || std::isnan(p_hi)) {
		return false;
	}
	float limit = (float)p_count + 1.0f;
	float lo = p_lo < -2.0f ? -2.0f : (p_lo > limit ? limit : p_lo);
	float hi = p_hi < -2.0f ? -2.0f : (p_hi > limit ? limit : p_hi);
	// With 10 cells, a span 3.2..4.7 becomes 3 - 1 = 2 to 4 + 1 = 5. A span far past the end is
	// held at 11, giving 10 to 9 after the cut, which is empty; a count of 0 always ends with r_to
	// at -1 and is empty too.
	r_from = (int)lo - 1;
	r_to = (int)hi + 1;
	if (r_from < 0) {
		r_from = 0;
	}
	if (r_to > p_count - 1) {
		r_to = p_count - 1;
	}
	return r_from <= r_to;
}

// Closes the sweep's timing area on every way out.
struct CollideArea {
	CollideArea() { PerformanceMetrics::begin_area(SECTION, area_collide()); }
	~CollideArea() { PerformanceMetrics::end_area(SECTION, area_collide()); }
};

} // namespace

MapCollision::MapCollision(IRef<Map> p_map, MapData *p_map_data) :
		map(p_map),
		map_data(p_map_data) {
	// The half-cell offset is fixed here from the map's cell size at this moment, or from the
	// default size when there is no map.
	float cs = map.is_null() ? (float)Map::DEFAULT_CELL_SIZE : map->get_cell_size();
	const float angles[4] = { 0.0f, (float)(M_PI / 2.0), (float)M_PI, (float)(3.0 * M_PI / 2.0) };
	for (int k = 0; k < 4; k++) {
		Matrix4 m;
		m.translate(cs / 2, 0, cs / 2);
		m.rotate_y(angles[k]);
		orientation_matrices[k] = m;
	}
}

MapCollision::~MapCollision() {
	map = IRef<Map>();
}

// The catalogue is asked for at each query rather than stored, so a collision made before the
// catalogue still finds it later.
const MapData *MapCollision::get_map_data() const {
	return map_data ? map_data : MapData::get_singleton();
}

// Starts from the prepared turn and half-cell offset and adds only the cell's corner to the
// translation: with cells and floors of 2, column 3, floor 2, row 1 adds 6, 4 and 2. The caller
// must hold a map and pass an orientation of 0 to 3, as neither is checked here.
Matrix4 MapCollision::get_cell_placement(int p_floor, int p_col, int p_row, int p_orientation) const {
	Matrix4 m = orientation_matrices[p_orientation];
	float cs = map->get_cell_size();
	m.elements[12] += (float)p_col * cs;
	m.elements[13] += (float)p_floor * map->get_floor_height();
	m.elements[14] += (float)p_row * cs;
	return m;
}

// A tiny inverse inertia means an enormous inertia, so that contacts hardly turn the level.
Matrix4 MapCollision::get_inv_inertia_tensor() const {
	Matrix4 m;
	m.elements[0] = 0.0000001f;
	m.elements[5] = 0.0000001f;
	m.elements[10] = 0.0000001f;
	m.elements[15] = 1.0f;
	return m;
}

Rect3 MapCollision::get_aabb() const {
	if (map.is_null()) {
		return Rect3();
	}
	float cs = map->get_cell_size();
	int floors = map->get_floor_count();
	Rect3 box;
	// A level without floors keeps an empty box, which is still moved by the transform below.
	if (floors > 0) {
		box.size = Vector3((float)map->get_column_count() * cs, (float)floors * map->get_floor_height(), (float)map->get_row_count() * cs);
	}
	transform.transform_aabb(box);
	return box;
}

void MapCollision::collide_volume(const Volume &p_volume, const Matrix4 &p_transform, VolumeContactHandler *p_handler, float &, float &) {
	CollideArea area;
	ERR_FAIL_COND(map.is_null(), "!map");

	float cs = map->get_cell_size();
	float fh = map->get_floor_height();
	Rect3 box = p_volume.compute_AABB(p_transform);

	int floors = map->get_floor_count();
	// Without floors the column and row counts stay 0, and cell_range then finds nothing to visit.
	int columns = floors > 0 ? map->get_column_count() : 0;
	int rows = floors > 0 ? map->get_row_count() : 0;

	Physics *world = get_world();
	BroadPhase *broad_phase = world ? world->get_broad_phase() : nullptr;
	VolumeSeparatorManager *vs = broad_phase ? broad_phase->get_volume_separator_manager() : nullptr;
	// The separator belongs to the world's broad phase, so the sweep can only run once this object
	// is in a world that has one.
	ERR_FAIL_COND(!vs, "!vs");

	int c_from, c_to, f_from, f_to, r_from, r_to;
	if (!cell_range(box.pos.x / cs, (box.pos.x + box.size.x) / cs, columns, c_from, c_to) ||
			!cell_range(box.pos.y / fh, (box.pos.y + box.size.y) / fh, floors, f_from, f_to) ||
			!cell_range(box.pos.z / cs, (box.pos.z + box.size.z) / cs, rows, r_from, r_to)) {
		return;
	}
	const MapData *data = get_map_data();
	if (!data) {
		return;
	}

	for (int c = c_from; c <= c_to; c++) {
		for (int f = f_from; f <= f_to; f++) {
			Floor *floor = map->get_floor(f);
			if (!floor) {
				continue;
			}
			for (int r = r_from; r <= r_to; r++) {
				PerformanceMetrics::begin_area(SECTION, area_get_cell());
				Cell cell = floor->get_cell(c, r);
				// Closed before the empty test, so that the continue below leaves no timing area
				// open.
				PerformanceMetrics::end_area(SECTION, area_get_cell());
				if (cell.floor_theme == Cell::FLOOR_EMPTY) {
					continue;
				}
				const FloorThemeModel &model = data->get_floor(cell.floor_theme);
				// A theme without a volume is drawn but never collides.
				if (model.volume.is_null()) {
					continue;
				}
				Matrix4 placement = get_cell_placement(f, c, r, cell.floor_orientation);
				PerformanceMetrics::begin_area(SECTION, area_separate());
				vs->separate(*model.volume.ptr(), placement, p_volume, p_transform, p_handler);
				PerformanceMetrics::end_area(SECTION, area_separate());
			}
		}
	}
}

// Clips the segment to the grid's box, then steps through the cells it crosses in order and
// returns the first block hit. The outputs are written only when it returns true.
bool MapCollision::intersect_segment(const Vector3 &p_from, const Vector3 &p_to, Vector3 &r_point, Vector3 &r_normal) const {
	if (map.is_null() || map->get_floor_count() <= 0) {
		return false;
	}
	float cs = map->get_cell_size();
	float fh = map->get_floor_height();
	int floors = map->get_floor_count();
	int columns = map->get_column_count();
	int rows = map->get_row_count();

	// Written as negated comparisons so that a NaN size is refused as well as zero or a negative
	// one.
	if (columns <= 0 || rows <= 0 || !(cs > 0.0f) || !(fh > 0.0f)) {
		return false;
	}
	// The walk starts where the segment enters the grid's box, so that a
	// segment from above the top floor or beside the level still meets the
	// blocks it passes through. The clip is done in double precision.
	const double size[3] = { (double)columns * cs, (double)floors * fh, (double)rows * cs };
	const double from[3] = { p_from.x, p_from.y, p_from.z };
	const double to[3] = { p_to.x, p_to.y, p_to.z };
	double t_enter = 0.0, t_exit = 1.0;
	for (int a = 0; a < 3; a++) {
		if (!std::isfinite(from[a]) || !std::isfinite(to[a])) {
			return false;
		}
		double d = to[a] - from[a];
		// A segment parallel to this pair of faces never crosses them: it either lies between them
		// all along or misses the box, and dividing by d would fail.
		if (d == 0.0) {
			if (from[a] < 0.0 || from[a] > size[a]) {
				return false;
			}
			continue;
		}
		// Where the segment meets the two faces of this axis, as fractions of its length. For a
		// height of 20 and y going from 30 to -10, ta is 0.75 and tb 0.25; swapped, the segment is
		// inside from 0.25 to 0.75 and the walk enters at y = 20.
		double ta = (0.0 - from[a]) / d;
		double tb = (size[a] - from[a]) / d;
		if (ta > tb) {
			std::swap(ta, tb);
		}
		t_enter = std::max(t_enter, ta);
		t_exit = std::min(t_exit, tb);
		if (t_enter > t_exit) {
			return false;
		}
	}
	Vector3 current = p_from;
	if (t_enter > 0.0) {
		double e[3];
		for (int a = 0; a < 3; a++) {
			// Held to the box because rounding could put the entry point slightly outside it.
			e[a] = std::min(std::max(from[a] + (to[a] - from[a]) * t_enter, 0.0), size[a]);
		}
		current = Vector3((float)e[0], (float)e[1], (float)e[2]);
	}

	Vector3 dir = (p_to - p_from).get_normalized();
	// The entry point may lie on the box's far faces; those belong to the
	// last cell.
	int c = std::min((int)std::floor(current.x / cs), columns - 1);
	int f = std::min((int)std::floor(current.y / fh), floors - 1);
	int r = std::min((int)std::floor(current.z / cs), rows - 1);
	c = std::max(c, 0);
	f = std::max(f, 0);
	r = std::max(r, 0);
	const MapData *data = get_map_data();

	static const Vector3 normals[6] = { Vector3(1, 0, 0), Vector3(-1, 0, 0), Vector3(0, 1, 0), Vector3(0, -1, 0), Vector3(0, 0, 1), Vector3(0, 0, -1) };
	// A segment crosses at most one cell per axis step; anything beyond
	// that is a fault of the arithmetic, never a longer walk.
	int max_steps = columns + floors + rows + 3;
	for (int step = 0; step < max_steps; step++) {
		if (c >= columns || f >= floors || r >= rows) {
			return false;
		}
		Cell cell = map->get_floor(f)->get_cell(c, r);
		if (!cell.is_empty() && data) {
			const FloorThemeModel &model = data->get_floor(cell.floor_theme);
			if (!model.volume.is_null()) {
				// The orientation indexes the four matrices, so a bad one ends the whole query
				// without a hit.
				ERR_FAIL_INDEX_V(cell.floor_orientation, 4, false, "c.floor_orientation", "4");
				Matrix4 placement = get_cell_placement(f, c, r, cell.floor_orientation);
				Vector3 point, normal;
				// Tests the whole segment, not the part left from current, so the reported point
				// does not depend on the rounding of the walk.
				if (model.volume->intersect_segment(placement, p_from, p_to, point, normal)) {
					r_point = point;
					r_normal = normal;
					return true;
				}
			}
		}

		float x0 = (float)c * cs, x1 = (float)(c + 1) * cs;
		float y0 = (float)f * fh, y1 = (float)(f + 1) * fh;
		float z0 = (float)r * cs, z1 = (float)(r + 1) * cs;
		// Plane distances in the order of normals, negated for the faces that look down an axis:
		// column 3 with cells of 2 spans 6..8 and gives 8 and -6.
		const float distances[6] = { x1, -x0, y1, -y0, z1, -z0 };
		int best = -1;
		float best_dist = 0;
		Vector3 best_point;
		for (int i = 0; i < 6; i++) {
			// Skips the faces the segment moves away from. After a step, current lies on the face
			// just entered, and without this test the walk could cross it back.
			if (dir.dot(normals[i]) < 0) {
				continue;
			}
			Plane plane(normals[i], distances[i]);
			Vector3 crossing;
			if (plane.get_intersection_with_segment(current, p_to, crossing, 0.00001f) != Plane::INTERSECT_POINT) {
				continue;
			}
			float d = (crossing - current).squared_length();
			// The nearest face ahead is the one left through. On a tie the earlier normal wins,
			// and a segment through an edge takes the other axis on the next step.
			if (best < 0 || d < best_dist) {
				best = i;
				best_dist = d;
				best_point = crossing;
			}
		}
		// No face is crossed before p_to, so the segment ends inside this cell.
		if (best < 0) {
			return false;
		}
		c += (int)std::lround(normals[best].x);
		f += (int)std::lround(normals[best].y);
		r += (int)std::lround(normals[best].z);
		current = best_point;
		if (c < 0 || f < 0 || r < 0) {
			return false;
		}
	}
	return false;
}

} // namespace Quillmere
