#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <unordered_map>

#include "drivers/libc/time_posix.h"
#include "os/time.h"
#include "types/performance_metrics.h"

namespace {

TimePosix &clock_service() {
	static TimePosix *t = new TimePosix;
	return *t;
}

// A section holding a few dozen areas, as a frame of the engine does.
void fill_section() {
	for (int i = 0; i < 40; i++) {
		String name = String("area_") + String::num(i);
		PerformanceMetrics::begin_area(PerformanceMetrics::SECTION_PROCESS, name);
		PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PROCESS, name);
	}
}

// One begin/end pair with a name built once, as the octree does.
void BM_BeginEndArea(benchmark::State &state) {
	clock_service();
	fill_section();
	const String name("octree_move");
	for (auto _ : state) {
		PerformanceMetrics::begin_area(PerformanceMetrics::SECTION_PROCESS, name);
		PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PROCESS, name);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BeginEndArea);

// One begin/end pair with a kept name, as the physics step times each pair
// and contact: the area is found once, not looked up per call.
void BM_BeginEndKeptArea(benchmark::State &state) {
	clock_service();
	fill_section();
	static const PerformanceMetrics::AreaName name("NarrowPair contacts");
	for (auto _ : state) {
		PerformanceMetrics::begin_area(PerformanceMetrics::SECTION_PROCESS, name);
		PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PROCESS, name);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BeginEndKeptArea);

// The same with the name given as a literal, which makes a String per call.
void BM_BeginEndAreaLiteral(benchmark::State &state) {
	clock_service();
	fill_section();
	for (auto _ : state) {
		PerformanceMetrics::begin_area(PerformanceMetrics::SECTION_PROCESS, "render_scene");
		PerformanceMetrics::end_area(PerformanceMetrics::SECTION_PROCESS, "render_scene");
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BeginEndAreaLiteral);

// Peer: two clock reads alone, the floor of any timing pair.
void BM_TwoClockReads(benchmark::State &state) {
	TimePosix &t = clock_service();
	for (auto _ : state) {
		Uint64 a = t.get_ticks_usec();
		Uint64 b = t.get_ticks_usec();
		benchmark::DoNotOptimize(b - a);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TwoClockReads);

// Peer: the same booking in a std::unordered_map keyed by std::string.
struct PeerArea {
	Uint64 from = 0, accum = 0, max = 0, min = 0, average = 0;
	int count = 0;
};

void BM_StdMapBeginEnd(benchmark::State &state) {
	TimePosix &t = clock_service();
	std::unordered_map<std::string, PeerArea> areas;
	for (int i = 0; i < 40; i++) {
		areas["area_" + std::to_string(i)];
	}
	const std::string name("octree_move");
	for (auto _ : state) {
		areas[name].from = t.get_ticks_usec();
		PeerArea &m = areas[name];
		m.accum += t.get_ticks_usec() - m.from;
		m.from = 0;
		m.average = (m.average * (Uint64)m.count + m.accum) / ((Uint64)m.count + 1);
		m.count++;
		if (m.accum > m.max) {
			m.max = m.accum;
		}
		if (m.accum < m.min) {
			m.min = m.accum;
		}
		benchmark::DoNotOptimize(m);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMapBeginEnd);

} // namespace
