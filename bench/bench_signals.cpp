/*
 * Times handing one int to n receivers through a Signal and through a vector of std::function,
 * with sinks and handlers set up before the timed loop so that only the calls count.
 */
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

#include "types/signals/signals.h"

namespace {

struct Sink : SignalTarget {
	int64_t total = 0;
	void add(int p_value) { total += p_value; }
};

void BM_SignalEmit(benchmark::State &state) {
	int n = (int)state.range(0);
	// Sized once and never grown: connect() is given each sink's address, which a reallocation
	// would change.
	std::vector<Sink> sinks(n);
	Signal<Method1<int>> signal;
	for (Sink &s : sinks) {
		signal.connect(&s, &Sink::add);
	}
	int v = 0;
	for (auto _ : state) {
		signal.call(++v);
	}
	benchmark::DoNotOptimize(sinks[0].total);
	// One item is one handler call, so 100 sinks count 100 items an iteration.
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SignalEmit)->Arg(1)->Arg(10)->Arg(100);

// The peer: a vector of std::function bound to the same member.
void BM_StdFunctionVectorEmit(benchmark::State &state) {
	int n = (int)state.range(0);
	std::vector<Sink> sinks(n);
	std::vector<std::function<void(int)>> handlers;
	for (Sink &s : sinks) {
		Sink *p = &s;
		handlers.push_back([p](int p_value) { p->add(p_value); });
	}
	int v = 0;
	for (auto _ : state) {
		++v;
		for (const std::function<void(int)> &h : handlers) {
			h(v);
		}
	}
	benchmark::DoNotOptimize(sinks[0].total);
	state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdFunctionVectorEmit)->Arg(1)->Arg(10)->Arg(100);

} // namespace
