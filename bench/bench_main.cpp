/*
 * Sets up the static and dynamic memory pools before the benchmark library starts, then runs the
 * registered benchmarks; an unrecognised argument ends the program with code 1.
 */
#include <benchmark/benchmark.h>

#include "drivers/libc/memory_pool_dynamic_malloc.h"
#include "drivers/libc/memory_pool_static_malloc.h"
#include "os/memory.h"

// Benchmarks run with the pools that start-up creates.
int main(int argc, char **argv) {
	new MemoryPoolStaticMalloc;
	Memory::add_dynamic_pool(new MemoryPoolDynamicMalloc);
	::benchmark::Initialize(&argc, argv);
	if (::benchmark::ReportUnrecognizedArguments(argc, argv)) {
		return 1;
	}
	::benchmark::RunSpecifiedBenchmarks();
	::benchmark::Shutdown();
	return 0;
}
