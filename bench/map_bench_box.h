#ifndef BENCH_MAP_BENCH_BOX_H
#define BENCH_MAP_BENCH_BOX_H

#include "collision/convex_polygon_volume.h"
#include "types/dvector.h"
#include "types/math/face3.h"

// The block of the level benchmarks: a box from -1 to 1 in x and z and from
// 0 to 2 in y, as six faces of corners P0..P3 (clockwise seen from outside)
// in the order +X, +Y, +Z, -X, -Y, -Z.
namespace map_bench {

const float box_corners[6][4][3] = {
	{ { 1, 2, 1 }, { 1, 2, -1 }, { 1, 0, -1 }, { 1, 0, 1 } },
	{ { 1, 2, -1 }, { 1, 2, 1 }, { -1, 2, 1 }, { -1, 2, -1 } },
	{ { -1, 2, 1 }, { 1, 2, 1 }, { 1, 0, 1 }, { -1, 0, 1 } },
	{ { -1, 2, -1 }, { -1, 2, 1 }, { -1, 0, 1 }, { -1, 0, -1 } },
	{ { 1, 0, 1 }, { 1, 0, -1 }, { -1, 0, -1 }, { -1, 0, 1 } },
	{ { 1, 2, -1 }, { -1, 2, -1 }, { -1, 0, -1 }, { 1, 0, -1 } },
};

// The corners of the two triangles of a face.
const int triangle_corners[6] = { 0, 1, 2, 2, 3, 0 };

// The box's triangles, wound as the convex volume takes them, y scaled.
inline DVector<Face3> box_faces(float p_y_scale = 1) {
	DVector<Face3> faces;
	for (int f = 0; f < 6; f++) {
		Vector3 p[4];
		for (int c = 0; c < 4; c++) {
			p[c] = Vector3(box_corners[f][c][0], box_corners[f][c][1] * p_y_scale, box_corners[f][c][2]);
		}
		faces.push_back(Face3(p[0], p[1], p[2]));
		faces.push_back(Face3(p[2], p[3], p[0]));
	}
	if (!ConvexPolygonVolume::is_geometry_convex(faces)) {
		DVector<Face3> flipped;
		for (int i = 0; i < faces.size(); i++) {
			Face3 f = faces.get(i);
			flipped.push_back(Face3(f.vertex[0], f.vertex[2], f.vertex[1]));
		}
		return flipped;
	}
	return faces;
}

} // namespace map_bench

#endif
