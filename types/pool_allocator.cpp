/*
 * Hands out blocks of one region through two tables: entry_array holds a record per block in a
 * slot that stays the same for the block's life, and the first entry_count items of entry_indices
 * list the used slots in address order. alloc picks a gap by walking that order, compacting if
 * none fits, and free takes the slot off the list. get_entry turns ids back into slots. With
 * needs_locking set, get wants the block pinned by lock first, and free and compact leave pinned
 * blocks alone.
 */
#include "types/pool_allocator.h"

#include <cstdint>
#include <cstring>

#include "os/memory.h"
#include "types/error_macros.h"

// Rounds up to a multiple of align in 64 bits, so the sum can't wrap, and caps the result at
// INT32_MAX. With align 16, a size of 20 gives 35 / 16 * 16 = 32.
int PoolAllocator::aligned(int p_size) const {
	if (align <= 1) {
		return p_size;
	}
	int64_t a = ((int64_t)p_size + align - 1) / align * align;
	return a > INT32_MAX ? INT32_MAX : (int)a;
}

int PoolAllocator::entry_end(const Entry &p_entry) const {
	return p_entry.pos + aligned(p_entry.len);
}

void PoolAllocator::create_pool(void *p_memory, int p_size, int p_max_entries) {
	pool = (unsigned char *)p_memory;
	pool_size = p_memory ? p_size : 0;
	entry_array = nullptr;
	entry_indices = nullptr;
	entry_max = 0;
	if (p_max_entries > 0 && p_memory) {
		entry_array = memnew_arr(Entry, (unsigned int)p_max_entries);
		entry_indices = memnew_arr(int, (unsigned int)p_max_entries);
		if (entry_array && entry_indices) {
			memset(entry_array, 0, sizeof(Entry) * (size_t)p_max_entries);
			// Set only once both arrays exist; while it is 0, alloc turns down every request.
			entry_max = p_max_entries;
		}
	}
	entry_count = 0;
	check_count = 0;
	free_mem = pool_size;
}

PoolAllocator::PoolAllocator(int p_size, bool p_needs_locking, int p_max_entries) :
		mem_ptr(nullptr), align(1), needs_locking(p_needs_locking) {
	mem_ptr = p_size > 0 ? Memory::alloc_static((size_t)p_size, "PoolAllocator()") : nullptr;
	if (!mem_ptr) {
		ERR_REPORT_COND("!mem_ptr");
	}
	create_pool(mem_ptr, p_size, p_max_entries);
}

PoolAllocator::PoolAllocator(void *p_mem, int p_size, bool p_needs_locking, int p_max_entries) :
		mem_ptr(nullptr), align(1), needs_locking(p_needs_locking) {
	create_pool(p_mem, p_size, p_max_entries);
}

PoolAllocator::PoolAllocator(int p_align, int p_size, bool p_needs_locking, int p_max_entries) :
		mem_ptr(nullptr), align(1), needs_locking(p_needs_locking) {
	if (p_align < 1) {
		ERR_REPORT_COND("p_align<1");
		create_pool(nullptr, 0, 0);
		return;
	}
	// The extra p_align bytes leave room to move the start up: with p_align 16, memory at 1000
	// starts the pool at 1008. mem_ptr keeps the original address for free_static.
	if (p_size > 0 && (int64_t)p_size + p_align <= INT32_MAX) {
		mem_ptr = Memory::alloc_static((size_t)p_size + (size_t)p_align, "PoolAllocator()");
	}
	if (!mem_ptr) {
		ERR_REPORT_COND("!mem_ptr");
		create_pool(nullptr, 0, 0);
		return;
	}
	uintptr_t start = ((uintptr_t)mem_ptr + (uintptr_t)p_align - 1) / (uintptr_t)p_align * (uintptr_t)p_align;
	align = p_align;
	create_pool((void *)start, p_size, p_max_entries);
}

PoolAllocator::~PoolAllocator() {
	if (mem_ptr) {
		Memory::free_static(mem_ptr);
	}
	if (entry_array) {
		memdelete_arr(entry_array);
	}
	if (entry_indices) {
		memdelete_arr(entry_indices);
	}
}

// Yields a place in entry_indices, not an offset. With blocks at 0 to 32 and 64 to 96, a request
// for 32 fits before the second and gives 1; entry_count stands for the space after the last
// block.
bool PoolAllocator::find_hole(int *p_pos, int p_size) {
	int prev_end = 0;
	for (int i = 0; i < entry_count; i++) {
		const Entry &e = entry_array[entry_indices[i]];
		if ((int64_t)e.pos - prev_end >= p_size) {
			*p_pos = i;
			return true;
		}
		prev_end = entry_end(e);
	}
	if ((int64_t)pool_size - prev_end >= p_size) {
		*p_pos = entry_count;
		return true;
	}
	return false;
}

// Works upward in address order, so a move never overwrites a block still to be moved, and
// entry_indices stays sorted. A pinned block stays put and packing resumes at its end, which can
// leave a gap before it.
void PoolAllocator::compact() {
	int expected = 0;
	for (int i = 0; i < entry_count; i++) {
		Entry &e = entry_array[entry_indices[i]];
		if (e.pos > expected && e.lock == 0) {
			memmove(pool + expected, pool + e.pos, (size_t)aligned(e.len));
			e.pos = expected;
		}
		expected = entry_end(e);
	}
}

bool PoolAllocator::get_free_entry(int *p_entry) {
	for (int i = 0; i < entry_max; i++) {
		if (entry_array[i].len == 0) {
			*p_entry = i;
			return true;
		}
	}
	return false;
}

bool PoolAllocator::find_entry_index(int *p_index, const Entry *p_entry) {
	int entry = (int)(p_entry - entry_array);
	for (int i = 0; i < entry_count; i++) {
		if (entry_indices[i] == entry) {
			*p_index = i;
			return true;
		}
	}
	return false;
}

const PoolAllocator::Entry *PoolAllocator::get_entry(int p_id) const {
	int entry = p_id >> 8;
	int check = p_id & 255;
	ERR_FAIL_INDEX_V(entry, entry_max, nullptr, "entry", "entry_max");
	ERR_FAIL_COND_V(entry_array[entry].check != check, nullptr, "entry_array[entry].check!=check", "__null");
	// A freed slot has check 0, which an old id may carry too, so the length is tested as well.
	ERR_FAIL_COND_V(entry_array[entry].len == 0, nullptr, "entry_array[entry].len==0", "__null");
	return &entry_array[entry];
}

PoolAllocator::Entry *PoolAllocator::get_entry(int p_id) {
	return const_cast<Entry *>(static_cast<const PoolAllocator *>(this)->get_entry(p_id));
}

int PoolAllocator::alloc(int p_size) {
	ERR_FAIL_COND_V(p_size < 1, POOL_ALLOCATOR_INVALID_ID, "p_size<1", "POOL_ALLOCATOR_INVALID_ID");
	ERR_FAIL_COND_V(p_size > free_mem, POOL_ALLOCATOR_INVALID_ID, "p_size>free_mem", "POOL_ALLOCATOR_INVALID_ID");

	mt_lock();
	if (entry_count == entry_max) {
		mt_unlock();
		ERR_REPORT_COND_V("entry_count==entry_max", "POOL_ALLOCATOR_INVALID_ID");
		return POOL_ALLOCATOR_INVALID_ID;
	}

	int size = aligned(p_size);
	int hole = 0;
	// free_mem adds up scattered gaps, so passing the test above doesn't mean that one gap is
	// large enough.
	if (!find_hole(&hole, size)) {
		compact();
		if (!find_hole(&hole, size)) {
			mt_unlock();
			ERR_PRINT("memory can't be compacted further");
			return POOL_ALLOCATOR_INVALID_ID;
		}
	}

	int entry = 0;
	if (!get_free_entry(&entry)) {
		ERR_PRINT("Out of memory Chunks!");
		mt_unlock();
		ERR_REPORT_COND_V("!found_free_entry", "POOL_ALLOCATOR_INVALID_ID");
		return POOL_ALLOCATOR_INVALID_ID;
	}

	// Shifts from the end so that no index is overwritten before it is copied.
	for (int i = entry_count; i > hole; i--) {
		entry_indices[i] = entry_indices[i - 1];
	}
	entry_indices[hole] = entry;
	entry_count++;

	Entry &e = entry_array[entry];
	e.pos = hole == 0 ? 0 : entry_end(entry_array[entry_indices[hole - 1]]);
	e.len = p_size;
	e.lock = 0;
	// The counter is shared by all slots and cut to 8 bits, so 300 is stored as 44.
	e.check = check_count & 255;
	check_count++;
	free_mem -= size;

	// Slot 3 with check 5 gives 773, which get_entry splits again.
	int id = entry * 256 + e.check;
	mt_unlock();
	return id;
}

void PoolAllocator::free(int p_id) {
	mt_lock();
	Entry *e = get_entry(p_id);
	if (!e) {
		mt_unlock();
		ERR_REPORT_COND("!e");
		return;
	}
	if (e->lock) {
		mt_unlock();
		ERR_REPORT_COND("e->lock");
		return;
	}
	int index = 0;
	if (!find_entry_index(&index, e)) {
		mt_unlock();
		ERR_REPORT_COND("!index_found");
		return;
	}
	for (int i = index; i < entry_count - 1; i++) {
		entry_indices[i] = entry_indices[i + 1];
	}
	entry_count--;
	// Rounds len as alloc did, so the same amount comes back.
	free_mem += aligned(e->len);
	e->pos = 0;
	e->len = 0;
	e->lock = 0;
	e->check = 0;
	mt_unlock();
}

const void *PoolAllocator::get(int p_id) const {
	if (!needs_locking) {
		const Entry *e = get_entry(p_id);
		ERR_FAIL_COND_V(!e, nullptr, "!e", "__null");
		return pool + e->pos;
	}
	mt_lock();
	const Entry *e = get_entry(p_id);
	if (!e) {
		mt_unlock();
		ERR_REPORT_COND_V("!e", "__null");
		return nullptr;
	}
	// An unpinned block could be moved by the next compact, so its address is refused.
	if (e->lock == 0) {
		mt_unlock();
		ERR_REPORT_COND_V("e->lock == 0", "__null");
		return nullptr;
	}
	if (e->pos < 0 || e->pos >= pool_size) {
		mt_unlock();
		ERR_REPORT_COND_V("e->pos<0 || e->pos>=pool_size", "__null");
		return nullptr;
	}
	const void *ptr = pool + e->pos;
	mt_unlock();
	return ptr;
}

void *PoolAllocator::get(int p_id) {
	return const_cast<void *>(static_cast<const PoolAllocator *>(this)->get(p_id));
}

Error PoolAllocator::lock(int p_id) {
	if (!needs_locking) {
		return OK;
	}
	mt_lock();
	Entry *e = get_entry(p_id);
	if (!e) {
		mt_unlock();
		ERR_REPORT_COND_V("!e", "ERR_INVALID_PARAMETER");
		return ERR_INVALID_PARAMETER;
	}
	// Pins nest: each lock needs its own unlock before the block can move or be freed.
	e->lock++;
	mt_unlock();
	return OK;
}

void PoolAllocator::unlock(int p_id) {
	if (!needs_locking) {
		return;
	}
	mt_lock();
	Entry *e = get_entry(p_id);
	if (e) {
		if (e->lock == 0) {
			ERR_REPORT_COND("e->lock == 0");
		} else {
			e->lock--;
		}
	}
	mt_unlock();
}

int PoolAllocator::get_size(int p_id) const {
	mt_lock();
	const Entry *e = get_entry(p_id);
	if (!e) {
		mt_unlock();
		ERR_REPORT_COND_V("!e", "0");
		return 0;
	}
	// The size asked for, without the rounding.
	int len = e->len;
	mt_unlock();
	return len;
}

int PoolAllocator::get_free_mem() const {
	return free_mem;
}

Error PoolAllocator::resize(int, int) {
	ERR_FAIL_COND_V(true, ERR_UNAVAILABLE, "true", "ERR_UNAVAILABLE");
}
