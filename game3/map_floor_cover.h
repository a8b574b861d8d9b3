#ifndef GAME3_MAP_FLOOR_COVER_H
#define GAME3_MAP_FLOOR_COVER_H

#include <vector>

#include "game3/map.h"
#include "types/math/matrix4.h"
#include "types/math/vector3.h"

namespace Quillmere {

class MapData;

// What one play-mode pass knows of its view to leave out the bundles that a
// whole floor between them and the eye hides.
//
// A ray from the eye to a point of a bundle that crosses the base of a
// floor inside a block of that floor has passed into that block. When no
// block stands between the eye and the near plane, the ray met the outside
// of a block on its way, nearer than the point: a face that is drawn, as
// the bundle builder leaves out only faces that lie inside the blocks (its
// face rule in map_bundles.cpp). When every ray to a bundle's box does so
// on one floor, the depth test would reject all of the bundle, and it is
// left out.
//
// The blocks the builder shapes fill their cell's 2 x 2 footprint and stand
// at most 2 high on their floor's base (the shape a theme's own model keeps
// to as well): with cells and floors of that size they touch their
// neighbours. The cover is used only on such a grid.
class MapFloorCover {
public:
	// Starts a pass of p_map with the catalogue p_data, seen through
	// p_projection from p_placement (the view's placement in the level's
	// space). The cover is used (true) only in play mode, on a grid whose
	// cells and floors are 2 across, through a perspective whose eye is the
	// view's origin and with no block between the eye and the near plane;
	// otherwise the pass hides nothing. The level is held only for the
	// pass: its caller keeps it alive until the pass ends.
	bool start(Map *p_map, const MapData *p_data, const Matrix4 &p_projection, const Matrix4 &p_placement);
	// Ends the cover until the next start: nothing is hidden.
	void stop();
	// Stops, and lets go of what the passes counted of their level.
	void release();

	// Whether a floor between the eye and the bundle p_idx (p_block, as the
	// pass finds it) hides all of it.
	bool hides(int p_idx, const Map::BundleBlock &p_block);

	MapFloorCover();

private:
	bool active;
	Map *map;
	const MapData *data;
	Vector3 eye;
	// The lowest and highest y of the eye and of the corners of the near
	// plane's rectangle: what lies between the eye and the near plane.
	float near_low;
	float near_high;
	// Whether each floor holds a cell: only those are tried as cover.
	std::vector<char> held;
	// The floors tried so far in the pass, each with the count of its cells
	// that cover, summed over the rectangle from the first row and column
	// to each cell: (rows + 1) x (columns + 1) counts.
	struct Summed {
		int floor;
		std::vector<int> counts;
	};
	std::vector<Summed> summed;
	int summed_used;

	const std::vector<int> *summed_cover(int p_floor);
	bool floor_covers(int p_floor, int p_col0, int p_col1, int p_row0, int p_row1);
};

} // namespace Quillmere

#endif
