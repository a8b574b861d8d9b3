#ifndef TESTS_SUPPORT_FAILING_POOLS_H
#define TESTS_SUPPORT_FAILING_POOLS_H

#include <cstddef>
#include <cstdint>

#include "os/memory.h"
#include "os/memory_pool_dynamic.h"
#include "os/memory_pool_static.h"

// Runs memory out at one chosen place: while it lives, the requests of the
// static pool and of dynamic pool 0 pass on to the program's pools, except
// those it refuses as an exhausted allocator would (no block, or the old
// block left as it was):
// - every request, in either pool, for a new block or a larger one of more
//   than refuse_above bytes;
// - the refuse_growth_nth-th request (counted from 1 since construction) of
//   dynamic pool 0 for a new block or a larger one.
// Shrinks and frees always pass. refused() counts what was refused, so a
// test can tell a path that met the failure from one that never asked;
// requests() counts every request for a block or another size, passed or
// refused, so a test can tell a path that asks for no memory at all.
class FailingPools : public MemoryPoolStatic {
	MemoryPoolStatic *static_inner;

	class Dynamic : public MemoryPoolDynamic {
	public:
		FailingPools *owner = nullptr;
		MemoryPoolDynamic *inner = nullptr;

		MemoryPoolDynamic_Handle alloc_mem(size_t p_bytes, const char *p_description) override {
			owner->request_count++;
			if (owner->_refuse_growth(p_bytes, true)) {
				return MemoryPoolDynamic_Handle();
			}
			return inner->alloc_mem(p_bytes, p_description);
		}
		bool is_mem_valid(MemoryPoolDynamic_Handle p_handle) override { return inner->is_mem_valid(p_handle); }
		void free_mem(MemoryPoolDynamic_Handle p_handle) override { inner->free_mem(p_handle); }
		Error realloc_mem(MemoryPoolDynamic_Handle p_handle, size_t p_bytes) override {
			owner->request_count++;
			long long had = inner->get_mem_size(p_handle);
			if (had >= 0 && (long long)p_bytes > had && owner->_refuse_growth(p_bytes, true)) {
				return ERR_OUT_OF_MEMORY;
			}
			return inner->realloc_mem(p_handle, p_bytes);
		}
		long long get_mem_size(MemoryPoolDynamic_Handle p_handle) override { return inner->get_mem_size(p_handle); }
		Error lock_mem(MemoryPoolDynamic_Handle p_handle) override { return inner->lock_mem(p_handle); }
		void *get_mem(MemoryPoolDynamic_Handle p_handle) override { return inner->get_mem(p_handle); }
		void unlock_mem(MemoryPoolDynamic_Handle p_handle) override { inner->unlock_mem(p_handle); }
		bool is_locked(MemoryPoolDynamic_Handle p_handle) override { return inner->is_locked(p_handle); }
		size_t get_total_mem_used() override { return inner->get_total_mem_used(); }
		int get_total_mem_allocs_used() const override { return inner->get_total_mem_allocs_used(); }
	} dynamic;

	int dynamic_growths = 0;
	int refusals = 0;
	int request_count = 0;

	bool _refuse_growth(size_t p_bytes, bool p_dynamic) {
		bool refuse = p_bytes > refuse_above;
		if (p_dynamic) {
			dynamic_growths++;
			refuse = refuse || dynamic_growths == refuse_growth_nth;
		}
		if (refuse) {
			refusals++;
		}
		return refuse;
	}

public:
	size_t refuse_above = SIZE_MAX;
	int refuse_growth_nth = 0; // 0: none

	int refused() const { return refusals; }
	int requests() const { return request_count; }

	void set_debug_level(int p_level) override { static_inner->set_debug_level(p_level); }
	void *alloc(size_t p_bytes, const char *p_description) override {
		request_count++;
		return _refuse_growth(p_bytes, false) ? nullptr : static_inner->alloc(p_bytes, p_description);
	}
	// The static pool does not tell a block's size: any request above the
	// bound is refused, as a realloc without memory leaves the block.
	void *realloc(void *p_ptr, size_t p_bytes) override {
		request_count++;
		return _refuse_growth(p_bytes, false) ? nullptr : static_inner->realloc(p_ptr, p_bytes);
	}
	void free(void *p_ptr) override { static_inner->free(p_ptr); }
	size_t get_total_mem_used() override { return static_inner->get_total_mem_used(); }
	int get_alloc_count() override { return static_inner->get_alloc_count(); }
	void *get_alloc_ptr(int p_index) override { return static_inner->get_alloc_ptr(p_index); }
	const char *get_alloc_description(int p_index) override { return static_inner->get_alloc_description(p_index); }
	size_t get_alloc_size(int p_index) override { return static_inner->get_alloc_size(p_index); }
	void debug_print_all_memory() override { static_inner->debug_print_all_memory(); }

	// The pool in force is read before the base constructor makes this one
	// the static pool.
	explicit FailingPools(MemoryPoolStatic *p_inner = MemoryPoolStatic::get_singleton()) :
			static_inner(p_inner) {
		dynamic.owner = this;
		dynamic.inner = Memory::memory_pools[0];
		Memory::memory_pools[0] = &dynamic;
	}
	~FailingPools() override {
		Memory::memory_pools[0] = dynamic.inner;
		MemoryPoolStatic::singleton = static_inner;
	}
	FailingPools(const FailingPools &) = delete;
	FailingPools &operator=(const FailingPools &) = delete;
};

#endif
