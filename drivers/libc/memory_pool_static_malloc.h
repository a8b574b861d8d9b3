#ifndef DRIVERS_LIBC_MEMORY_POOL_STATIC_MALLOC_H
#define DRIVERS_LIBC_MEMORY_POOL_STATIC_MALLOC_H

#include "os/memory_pool_static.h"

// Static pool on the C allocator: argument checks, no bookkeeping.
class MemoryPoolStaticMalloc : public MemoryPoolStatic {
	int debug_level = 0;

public:
	void set_debug_level(int p_level) override;
	void *alloc(size_t p_bytes, const char *p_description) override;
	void *realloc(void *p_ptr, size_t p_bytes) override;
	void free(void *p_ptr) override;
	size_t get_block_size(void *p_ptr) override;
	size_t get_total_mem_used() override { return 0; }
	int get_alloc_count() override { return 0; }
	void *get_alloc_ptr(int) override { return nullptr; }
	const char *get_alloc_description(int) override { return ""; }
	size_t get_alloc_size(int) override { return 0; }
	void debug_print_all_memory() override {}

	// Keeps the freed top of the heap and medium blocks in the heap (see
	// the source).
	MemoryPoolStaticMalloc();
	~MemoryPoolStaticMalloc() override {}
};

#endif
