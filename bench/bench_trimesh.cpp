/*
 * Four benchmarks share two terrains that terrain() keeps for the whole run. Each terrain holds
 * its triangles twice: as a face list for TriangleMeshVolume, and as vertex and index arrays that
 * Bullet reads in place. The build pair constructs and destroys its structure in every iteration.
 * The query pair constructs it once, then cycles through precomputed boxes and counts the faces
 * passed to a callback, reported as an average per query beside the time.
 */
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "collision/triangle_mesh_volume.h"

// Building a triangle mesh volume (vertex sharing, box tree) from a face
// list, against Bullet building its bounding volume hierarchy
// (btBvhTriangleMeshShape, quantized) over the same triangles, given to it
// already indexed. Then the per-frame use: the triangles under a body-sized
// box, against Bullet's processAllTriangles.
//
// The mesh is terrain: a grid of n x n squares with a gently noisy height,
// two triangles per square, neighbours sharing their corners.

namespace {

struct Terrain {
	std::vector<float> vertices; // x, y, z per grid point
	std::vector<int> indices; // three per triangle
	DVector<Face3> faces;
	int triangles = 0;
	float extent = 0;
};

Terrain make_terrain(int p_triangles) {
	// n squares a side give 2 * n * n triangles, so n is rounded up: 10000 asks for sqrt(5000) =
	// 70.7, hence n = 71 and 10082 triangles.
	int n = (int)std::ceil(std::sqrt(p_triangles / 2.0));
	Terrain t;
	t.extent = (float)n;
	// The fixed seed repeats the same heights on every run.
	std::mt19937 rng(7);
	std::uniform_real_distribution<float> u(-0.2f, 0.2f);
	for (int i = 0; i <= n; i++) {
		for (int j = 0; j <= n; j++) {
			t.vertices.push_back((float)i);
			t.vertices.push_back(std::sin(i * 0.1f) + std::cos(j * 0.13f) + u(rng));
			t.vertices.push_back((float)j);
		}
	}
	std::vector<Face3> faces;
	auto vertex = [&](int p_i) { return Vector3(t.vertices[p_i * 3], t.vertices[p_i * 3 + 1], t.vertices[p_i * 3 + 2]); };
	for (int i = 0; i < n; i++) {
		for (int j = 0; j < n; j++) {
			// Points are stored row by row, n + 1 to a row. With n = 71, square (1, 2) has a = 74,
			// b = 146, c = 75 and d = 147. Its two triangles share the edge b-c and wind the same
			// way.
			int a = i * (n + 1) + j, b = (i + 1) * (n + 1) + j, c = a + 1, d = b + 1;
			const int tri[2][3] = { { a, b, c }, { b, d, c } };
			for (int k = 0; k < 2; k++) {
				for (int v = 0; v < 3; v++) {
					t.indices.push_back(tri[k][v]);
				}
				faces.push_back(Face3(vertex(tri[k][0]), vertex(tri[k][1]), vertex(tri[k][2])));
			}
		}
	}
	t.triangles = (int)faces.size();
	if (t.faces.resize(t.triangles) != OK) {
		abort();
	}
	{
		// The inner block ends the write access before the terrain is returned.
		DVectorWrite<Face3> out(t.faces);
		Face3 *w = out.ptr();
		for (int i = 0; i < t.triangles; i++) {
			w[i] = faces[i];
		}
	}
	return t;
}

// Both terrains are built on the first call, whichever size is asked for. Callers fetch theirs
// before the timed loop, so that cost is not measured.
const Terrain &terrain(int p_triangles) {
	static Terrain small = make_terrain(10000);
	static Terrain large = make_terrain(100000);
	return p_triangles <= 10000 ? small : large;
}

void BM_Build_TriangleMeshVolume(benchmark::State &state) {
	const Terrain &t = terrain((int)state.range(0));
	for (auto _ : state) {
		TriangleMeshVolume mesh(t.faces);
		benchmark::DoNotOptimize(mesh.get_root_index());
	}
	// Reports the real face count, such as 10082, rather than the benchmark argument.
	state.counters["triangles"] = t.triangles;
	state.SetItemsProcessed(state.iterations() * t.triangles);
}
BENCHMARK(BM_Build_TriangleMeshVolume)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Build_BulletBvhTriangleMeshShape(benchmark::State &state) {
	const Terrain &t = terrain((int)state.range(0));
	// Bullet keeps these pointers instead of copying the data, so the terrain must outlive the
	// array. The const_casts are there because the constructor takes non-const pointers. The
	// vertex cast compiles only while btScalar is float.
	btTriangleIndexVertexArray array(t.triangles, const_cast<int *>(t.indices.data()), 3 * sizeof(int),
			(int)t.vertices.size() / 3, const_cast<btScalar *>(t.vertices.data()), 3 * sizeof(btScalar));
	for (auto _ : state) {
		// The first flag selects quantized boxes, the second builds the tree within the
		// constructor, so that the loop times it.
		btBvhTriangleMeshShape shape(&array, true, true);
		benchmark::DoNotOptimize(shape.getOptimizedBvh());
	}
	state.counters["triangles"] = t.triangles;
	state.SetItemsProcessed(state.iterations() * t.triangles);
}
BENCHMARK(BM_Build_BulletBvhTriangleMeshShape)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// --- Box queries: a 2 x 2 x 2 box at random places over the terrain.

const int BOXES = 256;

std::vector<Vector3> box_corners(float p_extent) {
	std::mt19937 rng(3);
	// Stopping 2 short of the extent keeps the whole box over the grid in x and z: with an extent
	// of 71, corners stay below 69. The fixed seed gives both query benchmarks the same boxes.
	std::uniform_real_distribution<float> u(0, p_extent - 2);
	std::uniform_real_distribution<float> h(-1.5f, 1.5f);
	std::vector<Vector3> out;
	for (int i = 0; i < BOXES; i++) {
		out.push_back(Vector3(u(rng), h(rng), u(rng)));
	}
	return out;
}

class FaceCounter : public SignalTarget {
public:
	int faces = 0;
	void face(const Face3 &, const Vector3 &) { faces++; }
};

void BM_BoxQuery_TriangleMeshVolume(benchmark::State &state) {
	const Terrain &t = terrain((int)state.range(0));
	TriangleMeshVolume mesh(t.faces);
	std::vector<Vector3> corners = box_corners(t.extent);
	FaceCounter counter;
	Method2<const Face3 &, const Vector3 &> callback(&counter, &FaceCounter::face);
	Matrix4 identity;
	size_t i = 0;
	for (auto _ : state) {
		// The mask wraps the index only because BOXES is a power of two: i = 257 picks box 1.
		mesh.intersect_AABB_with_faces(identity, Rect3(corners[i++ & (BOXES - 1)], Vector3(2, 2, 2)), callback);
	}
	state.counters["faces/query"] = (double)counter.faces / state.iterations();
}
BENCHMARK(BM_BoxQuery_TriangleMeshVolume)->Arg(10000)->Arg(100000);

class BulletFaceCounter : public btTriangleCallback {
public:
	int faces = 0;
	void processTriangle(btVector3 *, int, int) override { faces++; }
};

void BM_BoxQuery_BulletProcessAllTriangles(benchmark::State &state) {
	const Terrain &t = terrain((int)state.range(0));
	btTriangleIndexVertexArray array(t.triangles, const_cast<int *>(t.indices.data()), 3 * sizeof(int),
			(int)t.vertices.size() / 3, const_cast<btScalar *>(t.vertices.data()), 3 * sizeof(btScalar));
	btBvhTriangleMeshShape shape(&array, true, true);
	std::vector<Vector3> corners = box_corners(t.extent);
	BulletFaceCounter counter;
	size_t i = 0;
	for (auto _ : state) {
		const Vector3 &c = corners[i++ & (BOXES - 1)];
		// Bullet takes the minimum and maximum corners, where Rect3 is given a corner and a size.
		// A corner at (10, 0, 5) gives a maximum of (12, 2, 7).
		shape.processAllTriangles(&counter, btVector3(c.x, c.y, c.z), btVector3(c.x + 2, c.y + 2, c.z + 2));
	}
	state.counters["faces/query"] = (double)counter.faces / state.iterations();
}
BENCHMARK(BM_BoxQuery_BulletProcessAllTriangles)->Arg(10000)->Arg(100000);

} // namespace
