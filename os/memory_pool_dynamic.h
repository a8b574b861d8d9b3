#ifndef OS_MEMORY_POOL_DYNAMIC_H
#define OS_MEMORY_POOL_DYNAMIC_H

#include <cstddef>
#include <cstdint>

#include "types/error_list.h"

// Handle of a movable block of a dynamic pool. The address of the block may
// only be taken while it is locked.
struct MemoryPoolDynamic_Handle {
	int16_t _pool_index;
	uint32_t _check;
	void *_record;

	bool is_null() const { return _record == nullptr; }
	bool operator==(const MemoryPoolDynamic_Handle &p_other) const {
		return _pool_index == p_other._pool_index && _check == p_other._check && _record == p_other._record;
	}
	bool operator!=(const MemoryPoolDynamic_Handle &p_other) const { return !(*this == p_other); }

	MemoryPoolDynamic_Handle() :
			_pool_index(-1), _check(0), _record(nullptr) {}
	MemoryPoolDynamic_Handle(void *p_record, uint32_t p_check) :
			_pool_index(-1), _check(p_check), _record(p_record) {}
};

typedef MemoryPoolDynamic_Handle MID;

inline uint32_t get_check(const MemoryPoolDynamic_Handle &p_handle) { return p_handle._check; }

class MemoryPoolDynamic {
public:
	virtual MemoryPoolDynamic_Handle alloc_mem(size_t p_bytes, const char *p_description) = 0;
	virtual bool is_mem_valid(MemoryPoolDynamic_Handle p_handle) = 0;
	virtual void free_mem(MemoryPoolDynamic_Handle p_handle) = 0;
	[[nodiscard]] virtual Error realloc_mem(MemoryPoolDynamic_Handle p_handle, size_t p_bytes) = 0;
	virtual long long get_mem_size(MemoryPoolDynamic_Handle p_handle) = 0;
	virtual Error lock_mem(MemoryPoolDynamic_Handle p_handle) = 0;
	virtual void *get_mem(MemoryPoolDynamic_Handle p_handle) = 0;
	virtual void unlock_mem(MemoryPoolDynamic_Handle p_handle) = 0;
	virtual bool is_locked(MemoryPoolDynamic_Handle p_handle) = 0;
	virtual size_t get_total_mem_used() = 0;
	// The blocks in use; 0 for a pool that does not count them.
	virtual int get_total_mem_allocs_used() const { return 0; }

	virtual ~MemoryPoolDynamic() {}
};

#endif
