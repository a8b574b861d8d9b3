#ifndef DRIVERS_LIBC_MEMORY_POOL_DYNAMIC_MALLOC_H
#define DRIVERS_LIBC_MEMORY_POOL_DYNAMIC_MALLOC_H

#include <cstdint>

#include "os/memory_pool_dynamic.h"

// Dynamic pool on the C allocator: a fixed table of block records turns
// malloc'd blocks into handle-addressed, lockable blocks.
class MemoryPoolDynamicMalloc : public MemoryPoolDynamic {
public:
	enum {
		MAX_ALLOCS = 32768
	};

	struct AllocItem {
		void *ptr;
		uint32_t size;
		uint16_t check;
		uint16_t lock;
		const char *description;
	};

private:
	AllocItem alloc_items[MAX_ALLOCS];
	uint32_t check_count;
	int last_index;
	// Running totals, so that usage queries need not walk the table.
	uint64_t total_mem;
	int allocs_used;

public:
	MemoryPoolDynamic_Handle alloc_mem(size_t p_bytes, const char *p_description) override;
	bool is_mem_valid(MemoryPoolDynamic_Handle p_handle) override;
	void free_mem(MemoryPoolDynamic_Handle p_handle) override;
	Error realloc_mem(MemoryPoolDynamic_Handle p_handle, size_t p_bytes) override;
	long long get_mem_size(MemoryPoolDynamic_Handle p_handle) override;
	Error lock_mem(MemoryPoolDynamic_Handle p_handle) override;
	void *get_mem(MemoryPoolDynamic_Handle p_handle) override;
	void unlock_mem(MemoryPoolDynamic_Handle p_handle) override;
	bool is_locked(MemoryPoolDynamic_Handle p_handle) override;
	size_t get_total_mem_used() override;
	int get_total_mem_allocs_used() const override;

	// Index of the record a handle points to (-1 for none); for diagnostics.
	int get_record_index(MemoryPoolDynamic_Handle p_handle) const;

	MemoryPoolDynamicMalloc();
	~MemoryPoolDynamicMalloc() override {}
};

#endif
