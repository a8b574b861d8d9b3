#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "drivers/opengl/rasterizer_gl14.h"
#include "os/memory_pool_static.h"
#include "types/sort_array.h"

namespace {

// Allocations through the engine's allocator (the static pool, where
// memalloc and memnew go), counted by a pool in front of the one start-up
// made.
long heap_allocations = 0;

class CountingPool : public MemoryPoolStatic {
	MemoryPoolStatic *inner;

public:
	void set_debug_level(int p_level) override { inner->set_debug_level(p_level); }
	void *alloc(size_t p_bytes, const char *p_description) override {
		heap_allocations++;
		return inner->alloc(p_bytes, p_description);
	}
	void *realloc(void *p_ptr, size_t p_bytes) override {
		heap_allocations++;
		return inner->realloc(p_ptr, p_bytes);
	}
	void free(void *p_ptr) override { inner->free(p_ptr); }
	size_t get_total_mem_used() override { return inner->get_total_mem_used(); }
	int get_alloc_count() override { return inner->get_alloc_count(); }
	void *get_alloc_ptr(int p_index) override { return inner->get_alloc_ptr(p_index); }
	const char *get_alloc_description(int p_index) override { return inner->get_alloc_description(p_index); }
	size_t get_alloc_size(int p_index) override { return inner->get_alloc_size(p_index); }
	void debug_print_all_memory() override { inner->debug_print_all_memory(); }
	explicit CountingPool(MemoryPoolStatic *p_inner) :
			inner(p_inner) {}
};

void count_pool_allocations() {
	static CountingPool *pool = new CountingPool(MemoryPoolStatic::get_singleton());
	(void)pool;
}

typedef RenderList_GL14 RList;

// Recording, scene sort and reset of n one-point primitives at random depth
// and alpha (or already in sorted order), against std::sort with the same
// comparator on a copy of the same keys. 32765 primitives with the camera
// matrix, scene begin and scene end fill the 32768 elements.
struct Frame {
	std::vector<Vector3> points;
	std::vector<Color> colors;

	Frame(int p_count, bool p_sorted) {
		std::mt19937 rng(17);
		std::uniform_real_distribution<float> z(-100, -1);
		for (int i = 0; i < p_count; i++) {
			points.push_back(Vector3(0, 0, z(rng)));
			colors.push_back(Color(255, 255, 255, (rng() % 4 == 0) ? 128 : 255));
		}
		if (p_sorted) {
			std::vector<int> order(p_count);
			for (int i = 0; i < p_count; i++) {
				order[i] = i;
			}
			// Opaque near first, transparent far first, as the list sorts.
			std::sort(order.begin(), order.end(), [&](int a, int b) {
				bool aa = colors[a].a != 255;
				bool ba = colors[b].a != 255;
				if (aa != ba) {
					return !aa;
				}
				return aa ? points[a].z < points[b].z : points[a].z > points[b].z;
			});
			std::vector<Vector3> p2;
			std::vector<Color> c2;
			for (int i : order) {
				p2.push_back(points[i]);
				c2.push_back(colors[i]);
			}
			points.swap(p2);
			colors.swap(c2);
		}
	}

	void record(RList &p_list) const {
		p_list.cmd_set_matrix(Renderer::MATRIX_CAMERA, Matrix4());
		p_list.cmd_scene_begin();
		for (size_t i = 0; i < points.size(); i++) {
			p_list.cmd_add_primitive(1, &points[i], nullptr, nullptr, &colors[i], nullptr);
		}
	}
};

void BM_RenderListFrame(benchmark::State &state) {
	count_pool_allocations();
	int count = (int)state.range(0);
	Frame frame(count, state.range(1) != 0);
	// The list's own buffers, counted once to show the counter at work.
	long at_start = heap_allocations;
	RList list;
	state.counters["allocs_making_the_list"] = (double)(heap_allocations - at_start);
	long before = heap_allocations;
	for (auto _ : state) {
		frame.record(list);
		list.cmd_scene_end();
		benchmark::DoNotOptimize(list.get_element(2));
		list.reset();
	}
	state.counters["allocs_per_frame"] = (double)(heap_allocations - before) / (double)state.iterations();
	state.SetItemsProcessed(state.iterations() * count);
}

// The same recording; the scene left open, and its elements sorted by
// std::sort instead.
void BM_RenderListFrameStdSort(benchmark::State &state) {
	int count = (int)state.range(0);
	Frame frame(count, state.range(1) != 0);
	RList list;
	std::vector<RList::Element *> elements(count);
	RList::_LAD_Comparator less;
	for (auto _ : state) {
		frame.record(list);
		for (int i = 0; i < count; i++) {
			elements[i] = list.get_element(2 + i);
		}
		std::sort(elements.begin(), elements.end(), less);
		benchmark::DoNotOptimize(elements.data());
		list.reset();
	}
	state.SetItemsProcessed(state.iterations() * count);
}

// The sort alone, on the pointers of one recorded scene.
void BM_SceneSort(benchmark::State &state) {
	int count = (int)state.range(0);
	Frame frame(count, state.range(1) != 0);
	RList list;
	frame.record(list);
	std::vector<RList::Element *> original(count);
	for (int i = 0; i < count; i++) {
		original[i] = list.get_element(2 + i);
	}
	std::vector<RList::Element *> work(count);
	SortArray<RList::Element *, RList::_LAD_Comparator> sorter;
	bool use_std = state.range(2) != 0;
	for (auto _ : state) {
		work = original;
		if (use_std) {
			std::sort(work.begin(), work.end(), RList::_LAD_Comparator());
		} else {
			sorter.sort(work.data(), count);
		}
		benchmark::DoNotOptimize(work.data());
	}
	state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

BENCHMARK(BM_RenderListFrame)->ArgsProduct({ { 1000, 8000, 32765 }, { 0, 1 } });
BENCHMARK(BM_RenderListFrameStdSort)->ArgsProduct({ { 1000, 8000, 32765 }, { 0, 1 } });
BENCHMARK(BM_SceneSort)->ArgsProduct({ { 1000, 8000, 32765 }, { 0, 1 }, { 0, 1 } });
