#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "drivers/libc/time_posix.h"
#include "os/time.h"
#include "types/math/octree.h"

namespace {

struct Object {
	int id = 0;
};

typedef Octree<Object> ObjectTree;

const int OBJECTS = 10000;
const int MOVING = 1000;
const float WORLD = 200; // objects live in [-100, 100] on every axis

// 10,000 boxes of 0.5 to 3 units in the world cube, in an octree and in a
// plain array for the scan. Built once, after main() has made the pools.
struct World {
	TimePosix clock;
	ObjectTree tree;
	std::vector<ObjectTree::Element *> elements;
	std::vector<Rect3> boxes; // the scan's copy of every box
	std::mt19937 rng{ 4242 };

	Rect3 random_box() {
		std::uniform_real_distribution<float> pos(-WORLD / 2, WORLD / 2 - 3);
		std::uniform_real_distribution<float> size(0.5f, 3.0f);
		return Rect3(Vector3(pos(rng), pos(rng), pos(rng)), Vector3(size(rng), size(rng), size(rng)));
	}

	World() {
		for (int i = 0; i < OBJECTS; i++) {
			ObjectTree::Element *e = memnew(ObjectTree::Element);
			e->id = i;
			e->aabb = random_box();
			tree.add_element(e);
			elements.push_back(e);
			boxes.push_back(e->aabb);
		}
	}
};

World &world() {
	static World *w = new World;
	return *w;
}

std::vector<Rect3> query_boxes(float p_edge, int p_count) {
	std::mt19937 rng(99);
	std::uniform_real_distribution<float> pos(-WORLD / 2, WORLD / 2 - p_edge);
	std::vector<Rect3> q;
	for (int i = 0; i < p_count; i++) {
		q.push_back(Rect3(Vector3(pos(rng), pos(rng), pos(rng)), Vector3(p_edge, p_edge, p_edge)));
	}
	return q;
}

// View frustums scattered through the world, looking in random directions.
std::vector<ConvexGroup> query_frustums(float p_far, int p_count) {
	std::mt19937 rng(7);
	std::uniform_real_distribution<float> pos(-WORLD / 2 + 10, WORLD / 2 - 10);
	std::uniform_real_distribution<float> angle(0, 6.2831853f);
	std::vector<ConvexGroup> q;
	for (int i = 0; i < p_count; i++) {
		Matrix4 proj;
		proj.set_projection(45, 1.33f, 0.5f, p_far);
		Matrix4 view;
		view.load_rotate(Vector3(0, 1, 0), angle(rng));
		view.rotate(Vector3(1, 0, 0), angle(rng) * 0.2f - 0.6f);
		view.translate(-pos(rng), -pos(rng), -pos(rng));
		ConvexGroup g;
		g.create_from_projection(proj * view);
		q.push_back(g);
	}
	return q;
}

int scan_aabb(const std::vector<Rect3> &p_boxes, const Rect3 &p_query, std::vector<int> &r_out) {
	int n = 0;
	for (size_t i = 0; i < p_boxes.size(); i++) {
		if (p_query.intersects(p_boxes[i])) {
			r_out[n++] = (int)i;
		}
	}
	return n;
}

int scan_convex(const std::vector<Rect3> &p_boxes, const Plane *p_planes, int p_count, std::vector<int> &r_out) {
	int n = 0;
	for (size_t i = 0; i < p_boxes.size(); i++) {
		if (p_boxes[i].intersects_convex_poly(p_planes, p_count)) {
			r_out[n++] = (int)i;
		}
	}
	return n;
}

// Before timing, every query's octree answer is compared with the scan.
// Box queries must agree exactly. The per-plane convex test is conservative
// (a box outside the frustum near one of its edges can pass it); the octree
// may drop such a box where the scan keeps it, never the other way round.
// The counters report how many differ.
void verify_aabb(benchmark::State &state, const std::vector<Rect3> &p_queries) {
	World &w = world();
	std::vector<Object *> got(OBJECTS);
	std::vector<int> expected(OBJECTS);
	for (const Rect3 &q : p_queries) {
		int n = w.tree.cull_AABB(q, got.data(), OBJECTS);
		int m = scan_aabb(w.boxes, q, expected);
		std::vector<int> ids;
		for (int i = 0; i < n; i++) {
			ids.push_back(got[i]->id);
		}
		std::sort(ids.begin(), ids.end());
		if (n != m || !std::equal(ids.begin(), ids.end(), expected.begin())) {
			state.SkipWithError("octree and scan disagree on a box query");
			return;
		}
	}
}

void verify_convex(benchmark::State &state, const std::vector<ConvexGroup> &p_queries, double &r_extra) {
	World &w = world();
	std::vector<Object *> got(OBJECTS);
	std::vector<int> expected(OBJECTS);
	long extra = 0;
	for (const ConvexGroup &q : p_queries) {
		int n = w.tree.cull_convex(q, got.data(), OBJECTS);
		q.read_lock();
		int m = scan_convex(w.boxes, q.read(), q.size(), expected);
		q.read_unlock();
		std::vector<int> ids;
		for (int i = 0; i < n; i++) {
			ids.push_back(got[i]->id);
		}
		std::sort(ids.begin(), ids.end());
		if (!std::includes(expected.begin(), expected.begin() + m, ids.begin(), ids.end())) {
			state.SkipWithError("the octree found a box that the scan rejects");
			return;
		}
		extra += m - n;
	}
	r_extra = (double)extra;
}

void BM_OctreeMoveFrame(benchmark::State &state) {
	World &w = world();
	// Each frame 1,000 of the objects take a small step; the steps of a few
	// hundred frames are drawn beforehand.
	const int frames = 64;
	std::vector<Vector3> steps;
	std::uniform_real_distribution<float> step(-0.5f, 0.5f);
	for (int i = 0; i < frames * MOVING; i++) {
		steps.push_back(Vector3(step(w.rng), step(w.rng), step(w.rng)));
	}
	int frame = 0;
	int first = 0;
	for (auto _ : state) {
		const Vector3 *s = &steps[(frame % frames) * MOVING];
		for (int k = 0; k < MOVING; k++) {
			ObjectTree::Element *e = w.elements[(first + k) % OBJECTS];
			Rect3 to = e->aabb;
			to.pos = to.pos + s[k];
			// Keep inside the world so the root stays the same size.
			to.pos.x = std::min(std::max(to.pos.x, -WORLD / 2), WORLD / 2 - 3);
			to.pos.y = std::min(std::max(to.pos.y, -WORLD / 2), WORLD / 2 - 3);
			to.pos.z = std::min(std::max(to.pos.z, -WORLD / 2), WORLD / 2 - 3);
			w.tree.move(e, to);
			w.boxes[e->id] = to;
		}
		first = (first + MOVING) % OBJECTS;
		frame++;
	}
	state.SetItemsProcessed(state.iterations() * MOVING);
}
BENCHMARK(BM_OctreeMoveFrame)->Unit(benchmark::kMicrosecond);

// The scan's side of a move is only the copy of the box.
void BM_ScanMoveFrame(benchmark::State &state) {
	World &w = world();
	std::vector<Rect3> boxes = w.boxes;
	int first = 0;
	for (auto _ : state) {
		for (int k = 0; k < MOVING; k++) {
			Rect3 &b = boxes[(first + k) % OBJECTS];
			b.pos = b.pos + Vector3(0.001f, 0, 0);
		}
		first = (first + MOVING) % OBJECTS;
		benchmark::ClobberMemory();
	}
	state.SetItemsProcessed(state.iterations() * MOVING);
}
BENCHMARK(BM_ScanMoveFrame)->Unit(benchmark::kMicrosecond);

void BM_OctreeCullAABB(benchmark::State &state) {
	World &w = world();
	std::vector<Rect3> queries = query_boxes((float)state.range(0), 256);
	verify_aabb(state, queries);
	std::vector<Object *> out(OBJECTS);
	size_t qi = 0;
	long found = 0;
	for (auto _ : state) {
		int n = w.tree.cull_AABB(queries[qi++ & 255], out.data(), OBJECTS);
		found += n;
		benchmark::DoNotOptimize(n);
	}
	state.counters["found_per_query"] = (double)found / (double)state.iterations();
}
BENCHMARK(BM_OctreeCullAABB)->Arg(2)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_ScanCullAABB(benchmark::State &state) {
	World &w = world();
	std::vector<Rect3> queries = query_boxes((float)state.range(0), 256);
	std::vector<int> out(OBJECTS);
	size_t qi = 0;
	long found = 0;
	for (auto _ : state) {
		int n = scan_aabb(w.boxes, queries[qi++ & 255], out);
		found += n;
		benchmark::DoNotOptimize(n);
	}
	state.counters["found_per_query"] = (double)found / (double)state.iterations();
}
BENCHMARK(BM_ScanCullAABB)->Arg(2)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

void BM_OctreeCullConvex(benchmark::State &state) {
	World &w = world();
	std::vector<ConvexGroup> queries = query_frustums((float)state.range(0), 64);
	double extra = 0;
	verify_convex(state, queries, extra);
	std::vector<Object *> out(OBJECTS);
	size_t qi = 0;
	long found = 0;
	for (auto _ : state) {
		int n = w.tree.cull_convex(queries[qi++ & 63], out.data(), OBJECTS);
		found += n;
		benchmark::DoNotOptimize(n);
	}
	state.counters["found_per_query"] = (double)found / (double)state.iterations();
	state.counters["scan_extra_in_64_queries"] = extra;
}
BENCHMARK(BM_OctreeCullConvex)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_ScanCullConvex(benchmark::State &state) {
	World &w = world();
	std::vector<ConvexGroup> queries = query_frustums((float)state.range(0), 64);
	std::vector<int> out(OBJECTS);
	size_t qi = 0;
	long found = 0;
	for (auto _ : state) {
		const ConvexGroup &q = queries[qi++ & 63];
		q.read_lock();
		int n = scan_convex(w.boxes, q.read(), q.size(), out);
		q.read_unlock();
		found += n;
		benchmark::DoNotOptimize(n);
	}
	state.counters["found_per_query"] = (double)found / (double)state.iterations();
}
BENCHMARK(BM_ScanCullConvex)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);

} // namespace
