#include "drivers/libc/memory_pool_static_malloc.h"

#include <cstdlib>

#include "types/error_macros.h"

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
