#include <gtest/gtest.h>

#include "drivers/libc/memory_pool_dynamic_malloc.h"
#include "drivers/libc/memory_pool_static_malloc.h"
#include "engine_env.h"
#include "os/memory.h"

namespace {
MemoryPoolStaticMalloc *g_static_pool = nullptr;
MemoryPoolDynamicMalloc *g_dynamic_pool = nullptr;
} // namespace

namespace test_env {
MemoryPoolStaticMalloc *static_pool() { return g_static_pool; }
MemoryPoolDynamicMalloc *dynamic_pool() { return g_dynamic_pool; }
} // namespace test_env

int main(int argc, char **argv) {
	// As at start-up: the static pool first, then dynamic pool 0. They live
	// until the process ends.
	g_static_pool = new MemoryPoolStaticMalloc;
	g_dynamic_pool = new MemoryPoolDynamicMalloc;
	Memory::add_dynamic_pool(g_dynamic_pool);
	::testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
