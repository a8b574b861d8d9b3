#include <benchmark/benchmark.h>

#include <vector>

#include "gui_bindings/gui_timer.h"

namespace {

// A clock that moves one millisecond per poll, so every poll counts down.
class SteppingTimer : public GUI_Timer {
public:
	Uint32 now = 0;
	Uint32 get_tick_ms() override { return ++now; }
};

struct Sink : SignalTarget {
	int hits = 0;
	void hit() { hits++; }
};

// 2048 active timers, none due in the measured polls.
void BM_GuiTimerPoll2048(benchmark::State &state) {
	SteppingTimer timers;
	Sink sink;
	for (int i = 0; i < GUI_Timer::MAX_TIMERS; i++) {
		timers.create_timer(Method(&sink, &Sink::hit), 1 << 30);
	}
	for (auto _ : state) {
		timers.poll();
	}
	benchmark::DoNotOptimize(sink.hits);
	state.SetItemsProcessed(state.iterations() * GUI_Timer::MAX_TIMERS);
}
BENCHMARK(BM_GuiTimerPoll2048);

// The peer: a plain loop over 2048 countdowns by one millisecond.
void BM_PlainCountdown2048(benchmark::State &state) {
	std::vector<Uint32> remaining(GUI_Timer::MAX_TIMERS, 1u << 30);
	std::vector<int> active(GUI_Timer::MAX_TIMERS, 1);
	int fired = 0;
	for (auto _ : state) {
		for (int i = 0; i < GUI_Timer::MAX_TIMERS; i++) {
			if (!active[i]) {
				continue;
			}
			Uint32 step = remaining[i] < 1u ? remaining[i] : 1u;
			remaining[i] -= step;
			if (remaining[i] == 0) {
				fired++;
			}
		}
		benchmark::ClobberMemory();
	}
	benchmark::DoNotOptimize(fired);
	state.SetItemsProcessed(state.iterations() * GUI_Timer::MAX_TIMERS);
}
BENCHMARK(BM_PlainCountdown2048);

} // namespace
