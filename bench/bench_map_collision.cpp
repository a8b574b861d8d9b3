/*
 * Times collision queries and physics steps against one level that context() builds on first use
 * and keeps for the rest of the process. Queries through MapCollision are paired with brute-force
 * loops that visit all 4096 cells of floor 0, and both sides report a contact or hit counter
 * beside their time. Bodies and segments come from generators with fixed seeds, so a run repeats
 * the same input. The step benchmark adds its own bodies to the shared world and takes them out
 * again when it ends.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "collision/convex_polygon_volume.h"
#include "collision/pill_volume.h"
#include "collision/sphere_volume.h"
#include "collision/volume_separator.h"
#include "drivers/libc/time_posix.h"
#include "game3/map.h"
#include "game3/map_collision.h"
#include "game3/map_data.h"
#include "physics/broad_phase_basic.h"
#include "physics/physics.h"
#include "physics/rigid_body.h"
#include "map_bench_box.h"
#include "types/iapi/iapi_persist.h"

// The level as a physics body on a 64 x 64 x 8 level whose floor 0 is solid
// boxes: collide_volume for 100 spheres and pills resting on it, and random
// intersect_segment calls, against a brute-force scan of every occupied cell
// with the same separator and volume calls; and one physics step of the 100
// bodies resting on the level.

using namespace Quillmere;

namespace {

// CS is a cell's side and FH a floor's height, so the level spans 128 x 128 in x and z and 16 in
// y.
const int COLS = 64, ROWS = 64, FLOORS = 8;
const float CS = 2, FH = 2;

// Adds 1 for a contact reported as valid and 0 otherwise. The count is not reset between
// iterations, so its users divide it by the iteration count.
class CountingHandler : public VolumeContactHandler {
public:
	int count = 0;
	void add_contact(const VolumeContact &, bool p_valid) override { count += p_valid; }
};

struct Body {
	IRef<Volume> volume;
	Matrix4 transform;
};

struct Context {
	IAPI_Persist *persist;
	MapData *data;
	IRef<Map> map;
	Physics *world;
	MapCollision *level;
	std::vector<Body> bodies;

	Context() {
		memnew(TimePosix);
		// Set before the Physics below is constructed; the brute-force benchmark later borrows the
		// volume separator from that world's broad phase.
		BroadPhaseBasic::set_as_default();
		persist = new IAPI_Persist;
		data = new MapData;
		FloorThemeModel box;
		box.volume = IRef<Volume>(memnew(ConvexPolygonVolume(map_bench::box_faces())));
		data->add_floor(box);
		map = IRef<Map>(memnew(Map(FH, CS, FLOORS, COLS, ROWS)));
		Cell c;
		// Theme 0 is the box added above, the same volume the brute-force loops fetch with
		// get_floor(0).
		c.floor_theme = 0;
		c.floor_orientation = 0;
		for (int col = 0; col < COLS; col++) {
			for (int row = 0; row < ROWS; row++) {
				map->set_cell(0, col, row, &c);
			}
		}
		world = new Physics;
		level = new MapCollision(map, data);
		world->register_body(level);
		std::mt19937 rng(3);
		// Keeps the body centres at least 1 unit inside the level's edges, between 1 and 127.
		std::uniform_real_distribution<float> pos(1, COLS * CS - 1);
		for (int i = 0; i < 100; i++) {
			Body b;
			bool pill = i % 2;
			b.volume = pill ? IRef<Volume>(memnew(PillVolume(0.6f, 0.3f))) : IRef<Volume>(memnew(SphereVolume(0.4f)));
			// A sphere of radius 0.4 centred 0.39 above FH reaches 0.01 below that height, so it
			// overlaps the floor slightly instead of just missing it.
			b.transform.load_translate(pos(rng), FH + (pill ? 0.59f : 0.39f), pos(rng));
			bodies.push_back(b);
		}
	}
};

Context &context() {
	// A local static is built on the first call, which comes after main has created the memory
	// pools; a global would be constructed before them.
	static Context c;
	return c;
}

void BM_CollideVolume100_Level(benchmark::State &state) {
	Context &c = context();
	CountingHandler handler;
	for (auto _ : state) {
		for (const Body &b : c.bodies) {
			// Declared afresh for each body, so that a value changed by one call could not carry
			// over to the next.
			float friction = 1, bounce = 0;
			c.level->collide_volume(*b.volume.ptr(), b.transform, &handler, friction, bounce);
		}
	}
	// The handler has summed over all iterations: 3 iterations of 120 contacts give 360 / 3 = 120.
	state.counters["contacts_per_pass"] = (double)handler.count / (double)state.iterations();
	// An item is one body here and in the brute-force version, so their items per second compare
	// directly.
	state.SetItemsProcessed(state.iterations() * (int64_t)c.bodies.size());
}

void BM_CollideVolume100_BruteForce(benchmark::State &state) {
	Context &c = context();
	VolumeSeparatorManager *vs = c.world->get_broad_phase()->get_volume_separator_manager();
	const Volume &cell_volume = *c.data->get_floor(0).volume.ptr();
	CountingHandler handler;
	for (auto _ : state) {
		for (const Body &b : c.bodies) {
			for (int col = 0; col < COLS; col++) {
				for (int row = 0; row < ROWS; row++) {
					Matrix4 placement;
					// Centre of the cell in x and z: column 0 lies at 1 and column 63 at 127. The
					// height is 0 because only floor 0 is filled.
					placement.load_translate(col * CS + CS / 2, 0, row * CS + CS / 2);
					vs->separate(cell_volume, placement, *b.volume.ptr(), b.transform, &handler);
				}
			}
		}
	}
	state.counters["contacts_per_pass"] = (double)handler.count / (double)state.iterations();
	state.SetItemsProcessed(state.iterations() * (int64_t)c.bodies.size());
}

struct Segment {
	Vector3 from, to;
};

std::vector<Segment> random_segments(int p_count) {
	std::mt19937 rng(5);
	// Starts stay 0.01 short of the level's upper bounds, while the offset of up to 20 on each
	// axis may carry the end outside the level.
	std::uniform_real_distribution<float> x(0, COLS * CS - 0.01f), y(0, FLOORS * FH - 0.01f), d(-20, 20);
	std::vector<Segment> out;
	for (int i = 0; i < p_count; i++) {
		Vector3 from(x(rng), y(rng), x(rng));
		out.push_back({ from, from + Vector3(d(rng), d(rng), d(rng)) });
	}
	return out;
}

void BM_IntersectSegment_Level(benchmark::State &state) {
	Context &c = context();
	std::vector<Segment> segments = random_segments(100000);
	int hits = 0;
	for (auto _ : state) {
		// Reset on each pass, so the counter shows the hits of one pass and needs no division.
		hits = 0;
		for (const Segment &s : segments) {
			Vector3 p, n;
			hits += c.level->intersect_segment(s.from, s.to, p, n);
		}
	}
	state.counters["hits"] = hits;
	state.SetItemsProcessed(state.iterations() * (int64_t)segments.size());
}

// The nearest hit over every occupied cell, for a tenth of the segments
// (items per second compare directly).
void BM_IntersectSegment_BruteForce(benchmark::State &state) {
	Context &c = context();
	std::vector<Segment> segments = random_segments(100000);
	segments.resize(1000);
	const Volume &cell_volume = *c.data->get_floor(0).volume.ptr();
	int hits = 0;
	for (auto _ : state) {
		hits = 0;
		for (const Segment &s : segments) {
			// Holds the smallest squared distance so far, with 1e30 meaning no hit. Offsets are at
			// most 20 an axis, so a real hit stays near 1200 or less and cannot be mistaken for
			// it.
			float best = 1e30f;
			for (int col = 0; col < COLS; col++) {
				for (int row = 0; row < ROWS; row++) {
					Matrix4 placement;
					placement.load_translate(col * CS + CS / 2, 0, row * CS + CS / 2);
					Vector3 p, n;
					if (cell_volume.intersect_segment(placement, s.from, s.to, p, n)) {
						best = std::min(best, (p - s.from).squared_length());
					}
				}
			}
			hits += best < 1e30f;
		}
	}
	state.counters["hits"] = hits;
	state.SetItemsProcessed(state.iterations() * (int64_t)segments.size());
}

// One step of the world with 100 rigid bodies resting on the level.
void BM_PhysicsStep100OnLevel(benchmark::State &state) {
	Context &c = context();
	// Owns the bodies, while the world is given plain pointers to them.
	std::vector<std::unique_ptr<RigidBody> > bodies;
	for (const Body &b : c.bodies) {
		RigidBody *rb = new RigidBody(b.volume, 1);
		rb->set_transform(b.transform);
		c.world->register_body(rb);
		bodies.emplace_back(rb);
	}
	// One simulated second, left out of the timing, lets the bodies settle before measurement. The
	// timed steps then carry on from that state.
	for (int i = 0; i < 60; i++) {
		c.world->process(1.0f / 60.0f);
	}
	for (auto _ : state) {
		c.world->process(1.0f / 60.0f);
	}
	// The world outlives this function, so the bodies must leave it before the vector deletes
	// them; otherwise the next step would reach freed bodies.
	for (auto &b : bodies) {
		c.world->remove_body(b.get());
	}
}

} // namespace

BENCHMARK(BM_CollideVolume100_Level)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CollideVolume100_BruteForce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntersectSegment_Level)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntersectSegment_BruteForce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhysicsStep100OnLevel)->Unit(benchmark::kMicrosecond);
