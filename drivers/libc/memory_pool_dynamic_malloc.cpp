#include "drivers/libc/memory_pool_dynamic_malloc.h"

#include <cstdlib>

#include "types/error_macros.h"

MemoryPoolDynamicMalloc::MemoryPoolDynamicMalloc() {
	for (int i = 0; i < MAX_ALLOCS; i++) {
		alloc_items[i] = AllocItem{ nullptr, 0, 0, 0, nullptr };
	}
	check_count = 1;
	last_index = 0;
	total_mem = 0;
	allocs_used = 0;
}

MemoryPoolDynamic_Handle MemoryPoolDynamicMalloc::alloc_mem(size_t p_bytes, const char *p_description) {
	int free_idx = -1;
	for (int i = 0; i < MAX_ALLOCS; i++) {
		int idx = (last_index + i) % MAX_ALLOCS;
		if (alloc_items[idx].ptr == nullptr) {
			free_idx = idx;
			break;
		}
	}
	ERR_FAIL_COND_V(free_idx == -1, MemoryPoolDynamic_Handle(), "free_idx==-1", "MemoryPoolDynamic_Handle()");
	// Records keep 32-bit sizes; a larger block would be recorded wrongly.
	if (p_bytes > UINT32_MAX) {
		return MemoryPoolDynamic_Handle();
	}
	last_index = free_idx;
	AllocItem &item = alloc_items[free_idx];
	// A 0-byte request still needs a distinct, non-null block.
	item.ptr = ::malloc(p_bytes ? p_bytes : 1);
	if (!item.ptr) {
		return MemoryPoolDynamic_Handle();
	}
	item.lock = 0;
	item.size = (uint32_t)p_bytes;
	item.description = p_description;
	item.check = (uint16_t)(check_count & 0xFFFF);
	check_count++;
	total_mem += item.size;
	allocs_used++;
	return MemoryPoolDynamic_Handle(&item, item.check);
}

bool MemoryPoolDynamicMalloc::is_mem_valid(MemoryPoolDynamic_Handle p_handle) {
	ERR_FAIL_COND_V(p_handle.is_null(), false, "p_handle.is_null()", "false");
	AllocItem *alloc_item = (AllocItem *)p_handle._record;
	// Compare addresses as integers: the record may belong to another table.
	uintptr_t addr = (uintptr_t)alloc_item;
	ERR_FAIL_COND_V(addr < (uintptr_t)&alloc_items[0] || addr > (uintptr_t)&alloc_items[MAX_ALLOCS - 1], false,
			"alloc_item<&alloc_items[0] || alloc_item>&alloc_items[MAX_ALLOCS-1]", "false");
	// A pointer inside the table but not at a record boundary is no record.
	if ((addr - (uintptr_t)&alloc_items[0]) % sizeof(AllocItem) != 0) {
		ERR_PRINT("Condition ' alloc_item<&alloc_items[0] || alloc_item>&alloc_items[MAX_ALLOCS-1] ' failed. returned: false");
		return false;
	}
	ERR_FAIL_COND_V(alloc_item->ptr == nullptr, false, "alloc_item->ptr==__null", "false");
	ERR_FAIL_COND_V(alloc_item->check != get_check(p_handle), false, "alloc_item->check!=get_check( p_handle )", "false");
	return true;
}

void MemoryPoolDynamicMalloc::free_mem(MemoryPoolDynamic_Handle p_handle) {
	ERR_FAIL_COND(!is_mem_valid(p_handle), "!is_mem_valid(p_handle)");
	AllocItem *alloc_item = (AllocItem *)p_handle._record;
	ERR_FAIL_COND(alloc_item->lock != 0, "true");
	::free(alloc_item->ptr);
	total_mem -= alloc_item->size;
	allocs_used--;
	alloc_item->ptr = nullptr;
	alloc_item->check = 0;
	alloc_item->size = 0;
	alloc_item->lock = 0;
}

Error MemoryPoolDynamicMalloc::realloc_mem(MemoryPoolDynamic_Handle p_handle, size_t p_bytes) {
	ERR_FAIL_COND_V(!is_mem_valid(p_handle), ERR_INVALID_PARAMETER, "!is_mem_valid(p_handle)", "ERR_INVALID_PARAMETER");
	AllocItem *alloc_item = (AllocItem *)p_handle._record;
	ERR_FAIL_COND_V(alloc_item->lock > 0, ERR_LOCKED, "alloc_item->lock>0", "ERR_LOCKED");
	if (alloc_item->size == p_bytes) {
		return OK;
	}
	// Records keep 32-bit sizes: a larger block is refused like a failed
	// realloc, leaving the old block as it was.
	ERR_FAIL_COND_V(p_bytes > UINT32_MAX, ERR_OUT_OF_MEMORY, "!new_mem", "ERR_OUT_OF_MEMORY");
	// realloc to 0 may free the block; keep at least one byte so the record
	// never points at released memory.
	void *new_mem = ::realloc(alloc_item->ptr, p_bytes ? p_bytes : 1);
	ERR_FAIL_COND_V(!new_mem, ERR_OUT_OF_MEMORY, "!new_mem", "ERR_OUT_OF_MEMORY");
	alloc_item->ptr = new_mem;
	total_mem = total_mem - alloc_item->size + p_bytes;
	alloc_item->size = (uint32_t)p_bytes;
	return OK;
}

long long MemoryPoolDynamicMalloc::get_mem_size(MemoryPoolDynamic_Handle p_handle) {
	ERR_FAIL_COND_V(!is_mem_valid(p_handle), -1, "!is_mem_valid(p_handle)", "-1");
	return ((AllocItem *)p_handle._record)->size;
}

Error MemoryPoolDynamicMalloc::lock_mem(MemoryPoolDynamic_Handle p_handle) {
	ERR_FAIL_COND_V(!is_mem_valid(p_handle), ERR_INVALID_PARAMETER, "!is_mem_valid(p_handle)", "ERR_INVALID_PARAMETER");
	AllocItem *alloc_item = (AllocItem *)p_handle._record;
	// The lock count is 16 bits: one more lock would wrap it to 0 and let the
	// block be moved or freed while in use.
	ERR_FAIL_COND_V(alloc_item->lock == UINT16_MAX, ERR_LOCKED, "alloc_item->lock==UINT16_MAX", "ERR_LOCKED");
	alloc_item->lock++;
	return OK;
}

void *MemoryPoolDynamicMalloc::get_mem(MemoryPoolDynamic_Handle p_handle) {
	ERR_FAIL_COND_V(!is_mem_valid(p_handle), nullptr, "!is_mem_valid(p_handle)", "__null");
	AllocItem *alloc_item = (AllocItem *)p_handle._record;
	ERR_FAIL_COND_V(alloc_item->lock == 0, nullptr, "alloc_item->lock==0", "__null");
	return alloc_item->ptr;
}

void MemoryPoolDynamicMalloc::unlock_mem(MemoryPoolDynamic_Handle p_handle) {
	ERR_FAIL_COND(!is_mem_valid(p_handle), "!is_mem_valid(p_handle)");
	AllocItem *alloc_item = (AllocItem *)p_handle._record;
	ERR_FAIL_COND(alloc_item->lock == 0, "alloc_item->lock==0");
	alloc_item->lock--;
}

bool MemoryPoolDynamicMalloc::is_locked(MemoryPoolDynamic_Handle p_handle) {
	ERR_FAIL_COND_V(!is_mem_valid(p_handle), false, "!is_mem_valid(p_handle)", "false");
	return ((AllocItem *)p_handle._record)->lock != 0;
}

size_t MemoryPoolDynamicMalloc::get_total_mem_used() {
	return (size_t)total_mem;
}

int MemoryPoolDynamicMalloc::get_total_mem_allocs_used() const {
	return allocs_used;
}

int MemoryPoolDynamicMalloc::get_record_index(MemoryPoolDynamic_Handle p_handle) const {
	uintptr_t addr = (uintptr_t)p_handle._record;
	uintptr_t base = (uintptr_t)&alloc_items[0];
	if (addr < base || addr > (uintptr_t)&alloc_items[MAX_ALLOCS - 1]) {
		return -1;
	}
	return (int)((addr - base) / sizeof(AllocItem));
}
