// Building and clearing a world of N things, at N from 1,000 to 16,000:
// - spatial objects created in the default indexer, given a box and
//   removed again (each object's box signal is connected to the indexer);
// - items placed on a level, each with its scene under the level's item
//   parent, then the level cleared;
// - nodes added to a running scene, each processed every frame (connected
//   to the main loop's frame signal), then taken out again.
// The limit is linear work: the time per object ("ns_per_object") should
// stay flat as N grows. Each case also runs at 1,000 and 16,000 in one
// measure and reports the growth of the time per object between them
// ("growth", 1.0 when linear).

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <random>
#include <vector>

#include "drivers/libc/time_posix.h"
#include "drivers/sdl/mutex_sdl.h"
#include "game3/map.h"
#include "game3/map_item_scene.h"
#include "render/default_indexer.h"
#include "scene/main/scene_main_loop.h"
#include "scene/nodes/dummy_node.h"
#include "scene/nodes/scene_node.h"
#include "types/iapi/iapi_persist.h"
#include "bench_engine.h"

using namespace Quillmere;

namespace {

double seconds_of(const std::function<void()> &p_work) {
	auto start = std::chrono::steady_clock::now();
	p_work();
	return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// ---- Spatial objects ----

struct SpatialWorld {
	std::vector<Rect3> boxes;
	DefaultIndexer indexer;

	explicit SpatialWorld(int p_count) {
		std::mt19937 rng(7);
		std::uniform_real_distribution<float> pos(-100, 97);
		std::uniform_real_distribution<float> size(0.5f, 3.0f);
		for (int i = 0; i < p_count; i++) {
			boxes.push_back(Rect3(Vector3(pos(rng), pos(rng), pos(rng)), Vector3(size(rng), size(rng), size(rng))));
		}
	}

	void build_and_clear() {
		std::vector<SpatialObject *> objects;
		objects.reserve(boxes.size());
		for (const Rect3 &b : boxes) {
			SpatialObject *o = indexer.create_spatial_object();
			o->set_AABB(b);
			objects.push_back(o);
		}
		for (SpatialObject *o : objects) {
			indexer.remove_spatial_object(o);
		}
	}
};

void BM_SpatialObjects_CreateRemove(benchmark::State &state) {
	int n = (int)state.range(0);
	SpatialWorld world(n);
	for (auto _ : state) {
		world.build_and_clear();
	}
	state.counters["ns_per_object"] = benchmark::Counter((double)n * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SpatialObjects_CreateRemove)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

// ---- Level items ----

struct LevelWorld {
	int count;
	explicit LevelWorld(int p_count) :
			count(p_count) {}

	// Items on distinct cells of 10 floors of 40 x 40, each with its scene.
	void build_and_clear() {
		IRef<Map> map(memnew(Map(2, 2, 10, 40, 40)));
		IRef<Node> parent(memnew(DummyNode));
		map->set_item_parent(parent);
		for (int i = 0; i < count; i++) {
			int k = (i * 7919) % 16000;
			Item it;
			IRef<MapItemScene> scene(memnew(MapItemScene));
			scene->set_name(String("item") + String::num(i));
			it.node = scene;
			it.points = 1;
			map->add_item(k / 1600, (k / 40) % 40, k % 40, it);
		}
		map->clear();
	}
};

void BM_LevelItems_AddClear(benchmark::State &state) {
	bench_engine();
	int n = (int)state.range(0);
	LevelWorld world(n);
	for (auto _ : state) {
		world.build_and_clear();
	}
	state.counters["ns_per_object"] = benchmark::Counter((double)n * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LevelItems_AddClear)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

// ---- Scene nodes ----

struct SceneWorld {
	int count;
	explicit SceneWorld(int p_count) :
			count(p_count) {}

	void build_and_clear() {
		SceneMainLoop loop;
		IRef<SceneNode> root(memnew(SceneNode));
		loop.set_scene_tree(root);
		std::vector<IRef<Node> > nodes;
		nodes.reserve(count);
		for (int i = 0; i < count; i++) {
			IRef<Node> n(memnew(DummyNode));
			n->set_name(String("n") + String::num(i));
			n->set_process_flags(Node::MODE_FLAG_GAME | Node::CALLBACK_FLAG_NORMAL);
			root->add_child(n);
			nodes.push_back(n);
		}
		for (IRef<Node> &n : nodes) {
			root->remove_child(n);
		}
		nodes.clear();
		loop.set_scene_tree(IRef<SceneNode>());
	}
};

void BM_SceneNodes_AddRemove(benchmark::State &state) {
	bench_engine();
	int n = (int)state.range(0);
	SceneWorld world(n);
	for (auto _ : state) {
		world.build_and_clear();
	}
	state.counters["ns_per_object"] = benchmark::Counter((double)n * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SceneNodes_AddRemove)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

// ---- Growth, small against large in one measure ----

// Argument 0: spatial objects, 1: level items, 2: scene nodes.
void BM_WorldGrowth(benchmark::State &state) {
	bench_engine();
	const int small = 1000, large = 16000;
	double t_small = 0, t_large = 0;
	for (auto _ : state) {
		switch (state.range(0)) {
			case 0: {
				SpatialWorld a(small), b(large);
				t_small += seconds_of([&] { a.build_and_clear(); });
				t_large += seconds_of([&] { b.build_and_clear(); });
			} break;
			case 1: {
				LevelWorld a(small), b(large);
				t_small += seconds_of([&] { a.build_and_clear(); });
				t_large += seconds_of([&] { b.build_and_clear(); });
			} break;
			default: {
				SceneWorld a(small), b(large);
				t_small += seconds_of([&] { a.build_and_clear(); });
				t_large += seconds_of([&] { b.build_and_clear(); });
			} break;
		}
	}
	state.counters["growth"] = (t_large / large) / (t_small / small);
}
BENCHMARK(BM_WorldGrowth)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
