#include "drivers/libc/memory_pool_static_malloc.h"

#include <cstdlib>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "types/error_macros.h"

MemoryPoolStaticMalloc::MemoryPoolStaticMalloc() {
#ifdef __GLIBC__
	// A world is built and cleared again and again (levels, scenes). By
	// default the C library hands the top of the heap back to the system
	// once 128 KiB of it are free and maps larger blocks on their own, so
	// every rebuild faults all that memory in again, page by page: on a
	// virtual machine that costs more than the building. The heap keeps up
	// to 64 MiB free instead, and blocks under 32 MiB come from it.
	mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
	mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
#endif
}

void MemoryPoolStaticMalloc::set_debug_level(int p_level) {
	debug_level = p_level;
}

void *MemoryPoolStaticMalloc::alloc(size_t p_bytes, const char *) {
	ERR_FAIL_COND_V(p_bytes == 0, nullptr, "p_bytes==0", "0");
	void *mem = ::malloc(p_bytes);
	ERR_FAIL_COND_V(!mem, nullptr, "!mem", "0");
	return mem;
}

void *MemoryPoolStaticMalloc::realloc(void *p_ptr, size_t p_bytes) {
	if (!p_ptr) {
		return alloc(p_bytes, "");
	}
	if (p_bytes == 0) {
		free(p_ptr);
		return nullptr;
	}
	return ::realloc(p_ptr, p_bytes);
}

void MemoryPoolStaticMalloc::free(void *p_ptr) {
	ERR_FAIL_COND(p_ptr == nullptr, "p_ptr==0");
	::free(p_ptr);
}

size_t MemoryPoolStaticMalloc::get_block_size(void *p_ptr) {
#ifdef __GLIBC__
	return p_ptr ? malloc_usable_size(p_ptr) : 0;
#else
	(void)p_ptr;
	return 0;
#endif
}
