// Placing 10,000 items with their scenes under an item parent, then telling
// every item scene about an editor change, against inserting the same keys
// into an ordered map and making one virtual call per element, in the same
// run. The per-item ratio of the two is what is reported. Attaching goes
// through the node tree, whose name check walks the parent's children.

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "drivers/libc/time_posix.h"
#include "drivers/sdl/mutex_sdl.h"
#include "game3/map.h"
#include "game3/map_item_scene.h"
#include "scene/nodes/dummy_node.h"
#include "types/iapi/iapi_persist.h"
#include "bench_engine.h"

using namespace Quillmere;

namespace {

const int ITEM_COUNT = 10000;

// Distinct cells of a 100 x 100 floor grid, in a scattered order.
std::vector<ItemMapPosition> positions() {
	std::vector<ItemMapPosition> out;
	for (int i = 0; i < ITEM_COUNT; i++) {
		int k = (i * 7919) % ITEM_COUNT;
		out.push_back(Map::item_pos(k % 10, (k / 10) % 100, k / 1000));
	}
	return out;
}

void BM_Level_AddItemsThenNotify(benchmark::State &state) {
	bench_engine();
	std::vector<ItemMapPosition> keys = positions();
	for (auto _ : state) {
		state.PauseTiming();
		IRef<Map> map(memnew(Map(2, 2, 10, 100, 100)));
		IRef<Node> parent(memnew(DummyNode));
		map->set_item_parent(parent);
		std::vector<IRef<MapItemScene> > scenes;
		scenes.reserve(ITEM_COUNT);
		for (int i = 0; i < ITEM_COUNT; i++) {
			scenes.push_back(IRef<MapItemScene>(memnew(MapItemScene)));
			// Distinct names: the tree's own search for a free name stays
			// out of the measure.
			scenes.back()->set_name(String("item") + String::num(i));
		}
		state.ResumeTiming();
		for (int i = 0; i < ITEM_COUNT; i++) {
			int f, c, r;
			Map::get_location(keys[i], f, c, r);
			Item it;
			it.node = scenes[i];
			it.points = 1;
			map->add_item(f, c, r, it);
		}
		map->notify_items();
		state.PauseTiming();
		map->clear();
		map = IRef<Map>();
		scenes.clear();
		parent = IRef<Node>();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * ITEM_COUNT);
}

struct Callee {
	virtual ~Callee() {}
	virtual void changed() = 0;
};
struct CountingCallee : public Callee {
	int calls = 0;
	void changed() override { calls++; }
};

void BM_StdMap_InsertThenVirtualCall(benchmark::State &state) {
	std::vector<ItemMapPosition> keys = positions();
	for (auto _ : state) {
		state.PauseTiming();
		std::vector<std::unique_ptr<CountingCallee> > callees;
		for (int i = 0; i < ITEM_COUNT; i++) {
			callees.emplace_back(new CountingCallee);
		}
		state.ResumeTiming();
		std::map<ItemMapPosition, Callee *> m;
		for (int i = 0; i < ITEM_COUNT; i++) {
			m[keys[i]] = callees[i].get();
		}
		for (auto &e : m) {
			e.second->changed();
		}
		benchmark::DoNotOptimize(m);
		state.PauseTiming();
		m.clear();
		callees.clear();
		state.ResumeTiming();
	}
	state.SetItemsProcessed(state.iterations() * ITEM_COUNT);
}

} // namespace

BENCHMARK(BM_Level_AddItemsThenNotify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdMap_InsertThenVirtualCall)->Unit(benchmark::kMillisecond);
