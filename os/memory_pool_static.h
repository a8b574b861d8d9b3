#ifndef OS_MEMORY_POOL_STATIC_H
#define OS_MEMORY_POOL_STATIC_H

#include <cstddef>

// Plain allocator of fixed blocks: every object and non-movable buffer of the
// engine comes from the one instance, which registers itself on construction.
class MemoryPoolStatic {
public:
	static MemoryPoolStatic *singleton;
	static MemoryPoolStatic *get_singleton() { return singleton; }

	virtual void set_debug_level(int p_level) = 0;
	virtual void *alloc(size_t p_bytes, const char *p_description) = 0;
	virtual void *realloc(void *p_ptr, size_t p_bytes) = 0;
	virtual void free(void *p_ptr) = 0;
	// The bytes the block at p_ptr (a result of alloc or realloc) spans, at
	// least as many as were asked for; 0 when the pool does not know, and
	// the block is then taken to span its first byte alone.
	virtual size_t get_block_size(void *p_ptr) {
		(void)p_ptr;
		return 0;
	}
	virtual size_t get_total_mem_used() = 0;
	virtual int get_alloc_count() = 0;
	virtual void *get_alloc_ptr(int p_index) = 0;
	virtual const char *get_alloc_description(int p_index) = 0;
	virtual size_t get_alloc_size(int p_index) = 0;
	virtual void debug_print_all_memory() = 0;

	MemoryPoolStatic();
	virtual ~MemoryPoolStatic();
};

#endif
