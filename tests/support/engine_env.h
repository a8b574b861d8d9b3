#ifndef TESTS_SUPPORT_ENGINE_ENV_H
#define TESTS_SUPPORT_ENGINE_ENV_H

class MemoryPoolStaticMalloc;
class MemoryPoolDynamicMalloc;

// The pools that start-up creates; every test program has them, as the
// running engine does.
namespace test_env {
MemoryPoolStaticMalloc *static_pool();
MemoryPoolDynamicMalloc *dynamic_pool();
} // namespace test_env

#endif
