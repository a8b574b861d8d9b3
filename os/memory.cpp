/*
 * Routes memory requests to two kinds of pool: static ones go to the one registered
 * MemoryPoolStatic and give plain pointers, dynamic ones go to a pool from a table and give an MID
 * handle. The handle carries its pool's index, which later calls use to find that pool again. A
 * pool must therefore be constructed or added before the first request to it. Both paths share a
 * counter of refused requests and an optional hook that is told which address ranges are being
 * given up.
 */
#include "os/memory.h"

MemoryPoolStatic *MemoryPoolStatic::singleton = nullptr;

// The pool constructed last is the one the static functions use.
MemoryPoolStatic::MemoryPoolStatic() {
	singleton = this;
}

MemoryPoolStatic::~MemoryPoolStatic() {
}

MemoryPoolDynamic *Memory::memory_pools[MAX_MEMORY_POOLS] = {};
int Memory::memory_pools_in_use = 0;
std::atomic<uint32_t> Memory::refused_requests(0);
std::atomic<Memory::FreeHook> Memory::free_hook(nullptr);

// The release store pairs with the acquire loads, so a thread that sees the hook also sees what
// was written before it was installed. Null turns the reports off.
void Memory::set_free_hook(FreeHook p_hook) {
	free_hook.store(p_hook, std::memory_order_release);
}

void Memory::tell_freed(const void *p_base, size_t p_size) {
	// Loaded once into a local, so a hook cleared by another thread between the test and the call
	// cannot lead to a call through null.
	FreeHook hook = free_hook.load(std::memory_order_acquire);
	if (hook && p_base) {
		hook(p_base, p_size);
	}
}

uint32_t Memory::get_refused_requests() {
	return refused_requests.load(std::memory_order_relaxed);
}

void Memory::count_refused_request() {
	refused_requests.fetch_add(1, std::memory_order_relaxed);
}

void *Memory::alloc_static(size_t p_bytes, const char *p_description) {
	ERR_FAIL_COND_V(!MemoryPoolStatic::get_singleton(), nullptr, "!MemoryPoolStatic::get_singleton()", "__null");
	void *mem = MemoryPoolStatic::get_singleton()->alloc(p_bytes, p_description);
	// A null result for zero bytes is not a refusal and is not counted.
	if (!mem && p_bytes > 0) {
		count_refused_request();
	}
	return mem;
}

void *Memory::calloc_static(size_t p_count, size_t p_size, const char *p_description) {
	// Refuse a product that does not fit rather than allocate a wrapped size.
	uint64_t total = 0;
	void *data = nullptr;
	// On overflow data stays null and the check below returns. For example, 2^33 items of 2^31
	// bytes make 2^64, which would wrap to 0.
	if (!__builtin_mul_overflow((uint64_t)p_count, (uint64_t)p_size, &total)) {
		data = alloc_static((size_t)total, p_description);
	}
	ERR_FAIL_COND_V(!data, nullptr, "!data", "data");
	uint8_t *bytes = (uint8_t *)data;
	for (uint64_t i = 0; i < total; i++) {
		bytes[i] = 0;
	}
	return data;
}

void *Memory::realloc_static_unhooked(void *p_ptr, size_t p_bytes) {
	ERR_FAIL_COND_V(!MemoryPoolStatic::get_singleton(), nullptr, "!MemoryPoolStatic::get_singleton()", "__null");
	void *mem = MemoryPoolStatic::get_singleton()->realloc(p_ptr, p_bytes);
	if (!mem && p_bytes > 0) {
		count_refused_request();
	}
	return mem;
}

void *Memory::realloc_static(void *p_ptr, size_t p_bytes) {
	MemoryPoolStatic *pool = MemoryPoolStatic::get_singleton();
	// Without an old block, a pool or a hook there is nothing to report; a missing pool is
	// reported as an error by the unhooked call.
	if (!p_ptr || !pool || !free_hook.load(std::memory_order_acquire)) {
		return realloc_static_unhooked(p_ptr, p_bytes);
	}
	// Must be read before the realloc, after which p_ptr may no longer be a block.
	size_t old_size = pool->get_block_size(p_ptr);
	if (p_bytes == 0) {
		// A free.
		tell_freed(p_ptr, old_size);
	} else if (p_bytes < old_size) {
		// The tail goes whether or not the block moves.
		tell_freed((const uint8_t *)p_ptr + p_bytes, old_size - p_bytes);
	}
	void *mem = realloc_static_unhooked(p_ptr, p_bytes);
	// Together with the tail told above this covers the old block exactly once. Shrinking 100
	// bytes to 40 with a move tells 60 bytes at offset 40, then the first 40; growing 100 to 200
	// with a move tells all 100 here.
	if (mem && mem != p_ptr) {
		// Moved: nothing of the old block is there any more. Its address
		// may be had again from now on, so this is told at once.
		tell_freed(p_ptr, old_size < p_bytes ? old_size : p_bytes);
	}
	return mem;
}

void Memory::free_static_unhooked(void *p_ptr) {
	ERR_FAIL_COND(!MemoryPoolStatic::get_singleton(), "!MemoryPoolStatic::get_singleton()");
	MemoryPoolStatic::get_singleton()->free(p_ptr);
}

void Memory::free_static(void *p_ptr) {
	MemoryPoolStatic *pool = MemoryPoolStatic::get_singleton();
	ERR_FAIL_COND(!pool, "!MemoryPoolStatic::get_singleton()");
	// The hook runs before the free, while the size can still be asked for and the address cannot
	// yet be handed out again.
	if (p_ptr && free_hook.load(std::memory_order_acquire)) {
		tell_freed(p_ptr, pool->get_block_size(p_ptr));
	}
	pool->free(p_ptr);
}

size_t Memory::get_static_mem_usage() {
	ERR_FAIL_COND_V(!MemoryPoolStatic::get_singleton(), 0, "!MemoryPoolStatic::get_singleton()", "0");
	return MemoryPoolStatic::get_singleton()->get_total_mem_used();
}

// The slot a pool gets is the index that alloc_dynamic takes; the first pool added is 0, the one
// the MID form of operator new uses.
void Memory::add_dynamic_pool(MemoryPoolDynamic *p_pool) {
	ERR_FAIL_COND(memory_pools_in_use == MAX_MEMORY_POOLS, "memory_pools_in_use == MAX_MEMORY_POOLS");
	memory_pools[memory_pools_in_use++] = p_pool;
}

MID Memory::alloc_dynamic(int p_bytes, const char *p_description, int p_pool_index) {
	ERR_FAIL_INDEX_V(p_pool_index, memory_pools_in_use, MID(), "p_pool_index", "memory_pools_in_use");
	// A request past the bound is refused as the pool's refusal would be.
	if (p_bytes > MAX_BLOCK_BYTES) {
		// Counted here because the check below returns before the count further down is reached,
		// so a request is counted once.
		count_refused_request();
	}
	ERR_FAIL_COND_V(p_bytes > MAX_BLOCK_BYTES, MID(), "p_bytes > MAX_BLOCK_BYTES", "MID()");
	MID mem;
	// A negative size would turn into a huge size_t, so the pool is not asked; the handle stays
	// null and the request fails as refused.
	if (p_bytes >= 0) {
		mem = memory_pools[p_pool_index]->alloc_mem((size_t)p_bytes, p_description);
	}
	if (mem.is_null()) {
		count_refused_request();
	}
	ERR_FAIL_COND_V(mem.is_null(), MID(), "mem.is_null()", "MID()");
	// Stamped only after the pool has made the handle; free, lock, get and the rest pick the pool
	// by it.
	mem._pool_index = (int16_t)p_pool_index;
	return mem;
}

namespace {

// Where a dynamic block is now and how long it is, for the free hook; a
// block that cannot be locked (an invalid handle) gives null.
void *dynamic_block(MemoryPoolDynamic *p_pool, MID p_MID, size_t *r_size) {
	*r_size = 0;
	// The lock is held only while the address is read. Callers use that address to describe a
	// range, not to reach the contents.
	if (!p_pool->is_mem_valid(p_MID) || p_pool->lock_mem(p_MID) != OK) {
		return nullptr;
	}
	void *base = p_pool->get_mem(p_MID);
	p_pool->unlock_mem(p_MID);
	long long size = p_pool->get_mem_size(p_MID);
	*r_size = size > 0 ? (size_t)size : 0;
	return base;
}

} // namespace

void Memory::free_dynamic(MID p_MID) {
	ERR_FAIL_INDEX(p_MID._pool_index, memory_pools_in_use, "p_MID._pool_index", "memory_pools_in_use");
	ERR_FAIL_COND(p_MID.is_null(), "p_MID.is_null()");
	MemoryPoolDynamic *pool = memory_pools[p_MID._pool_index];
	if (free_hook.load(std::memory_order_acquire)) {
		size_t size = 0;
		void *base = dynamic_block(pool, p_MID, &size);
		tell_freed(base, size);
	}
	pool->free_mem(p_MID);
}

Error Memory::resize_dynamic(MID p_MID, int p_bytes) {
	ERR_FAIL_COND_V(p_MID.is_null(), ERR_PARAMETER_RANGE_ERROR, "p_MID.is_null()", "ERR_PARAMETER_RANGE_ERROR");
	ERR_FAIL_INDEX_V(p_MID._pool_index, memory_pools_in_use, ERR_PARAMETER_RANGE_ERROR, "p_MID._pool_index", "memory_pools_in_use");
	// A negative size is a size computation gone wrong; never hand it to the
	// pool as a huge unsigned value.
	ERR_FAIL_COND_V(p_bytes < 0, ERR_INVALID_PARAMETER, "p_bytes<0", "ERR_INVALID_PARAMETER");
	// The block keeps its size; the request counts as one the pool refused.
	if (p_bytes > MAX_BLOCK_BYTES) {
		count_refused_request();
	}
	ERR_FAIL_COND_V(p_bytes > MAX_BLOCK_BYTES, ERR_OUT_OF_MEMORY, "p_bytes > MAX_BLOCK_BYTES", "ERR_OUT_OF_MEMORY");
	MemoryPoolDynamic *pool = memory_pools[p_MID._pool_index];
	size_t old_size = 0;
	// Without a hook, or for a block that cannot be located, old_base is null and both reports
	// below are skipped.
	void *old_base = free_hook.load(std::memory_order_acquire) ? dynamic_block(pool, p_MID, &old_size) : nullptr;
	if (old_base && (size_t)p_bytes < old_size) {
		tell_freed((const uint8_t *)old_base + p_bytes, old_size - (size_t)p_bytes);
	}
	Error err = pool->realloc_mem(p_MID, (size_t)p_bytes);
	// Other errors, such as one for a bad handle, are not counted as refusals.
	if (err == ERR_OUT_OF_MEMORY) {
		count_refused_request();
	}
	if (err == OK && old_base) {
		size_t new_size = 0;
		void *new_base = dynamic_block(pool, p_MID, &new_size);
		// The handle stays the same across a move, so only comparing addresses shows one. Going
		// from 1000 to 600 bytes, the 400-byte tail was told above and the remaining 600 are told
		// here.
		if (new_base != old_base) {
			tell_freed(old_base, old_size < (size_t)p_bytes ? old_size : (size_t)p_bytes);
		}
	}
	return err;
}

bool Memory::is_valid(MID p_MID) {
	// Unlike in the other handle functions, a null handle is an ordinary answer here and raises no
	// error.
	if (p_MID.is_null()) {
		return false;
	}
	ERR_FAIL_INDEX_V(p_MID._pool_index, memory_pools_in_use, false, "p_MID._pool_index", "memory_pools_in_use");
	return memory_pools[p_MID._pool_index]->is_mem_valid(p_MID);
}

long long Memory::get_size(MID p_MID) {
	ERR_FAIL_INDEX_V(p_MID._pool_index, memory_pools_in_use, -1, "p_MID._pool_index", "memory_pools_in_use");
	ERR_FAIL_COND_V(p_MID.is_null(), -1, "p_MID.is_null()", "-1");
	return memory_pools[p_MID._pool_index]->get_mem_size(p_MID);
}

Error Memory::lock(MID p_MID) {
	ERR_FAIL_INDEX_V(p_MID._pool_index, memory_pools_in_use, ERR_INVALID_PARAMETER, "p_MID._pool_index", "memory_pools_in_use");
	ERR_FAIL_COND_V(p_MID.is_null(), ERR_INVALID_PARAMETER, "p_MID.is_null()", "ERR_INVALID_PARAMETER");
	return memory_pools[p_MID._pool_index]->lock_mem(p_MID);
}

void Memory::unlock(MID p_MID) {
	ERR_FAIL_INDEX(p_MID._pool_index, memory_pools_in_use, "p_MID._pool_index", "memory_pools_in_use");
	ERR_FAIL_COND(p_MID.is_null(), "p_MID.is_null()");
	memory_pools[p_MID._pool_index]->unlock_mem(p_MID);
}

// False also comes back for a null handle or a bad pool index, so it does not prove that the block
// exists.
bool Memory::is_locked(MID p_MID) {
	ERR_FAIL_INDEX_V(p_MID._pool_index, memory_pools_in_use, false, "p_MID._pool_index", "memory_pools_in_use");
	ERR_FAIL_COND_V(p_MID.is_null(), false, "p_MID.is_null()", "false");
	return memory_pools[p_MID._pool_index]->is_locked(p_MID);
}

void *Memory::get(MID p_MID) {
	ERR_FAIL_INDEX_V(p_MID._pool_index, memory_pools_in_use, nullptr, "p_MID._pool_index", "memory_pools_in_use");
	ERR_FAIL_COND_V(p_MID.is_null(), nullptr, "p_MID.is_null()", "__null");
	return memory_pools[p_MID._pool_index]->get_mem(p_MID);
}

int Memory::get_dynamic_blocks_used() {
	int total = 0;
	for (int i = 0; i < memory_pools_in_use; i++) {
		total += memory_pools[i]->get_total_mem_allocs_used();
	}
	return total;
}

size_t Memory::get_dynamic_mem_usage() {
	size_t total = 0;
	for (int i = 0; i < memory_pools_in_use; i++) {
		total += memory_pools[i]->get_total_mem_used();
	}
	return total;
}

// Being noexcept, a null return makes the new expression skip the constructor and yield null.
void *operator new(size_t p_size, const char *p_description) noexcept {
	return Memory::alloc_static(p_size, p_description);
}

// The language calls this form by itself only when a constructor throws after the matching new.
void operator delete(void *p_mem, const char *) {
	Memory::free_static(p_mem);
}

// Places an object p_offset bytes into a new dynamic block, leaving room in front of it: size 24
// with offset 16 takes 40 bytes and returns base + 16. The handle must be null on entry and
// receives the block, which is still locked on return so that the pointer can be used.
void *operator new(size_t p_size, MID *p_mid, int, int p_offset) noexcept {
	ERR_FAIL_COND_V(!p_mid->is_null(), nullptr, "!p_mid->is_null()", "failptr");
	// The block size is computed in 64 bits; a size that does not fit the
	// pool's int size (or a negative offset) leaves the handle null.
	int64_t bytes = (int64_t)p_size + (int64_t)p_offset;
	if (p_offset >= 0 && p_size <= (size_t)INT_MAX && bytes <= (int64_t)INT_MAX) {
		*p_mid = Memory::alloc_dynamic((int)bytes, "", 0);
	}
	ERR_FAIL_COND_V(p_mid->is_null(), nullptr, "p_mid->is_null()", "failptr");
	ERR_FAIL_COND_V(Memory::lock(*p_mid), nullptr, "Memory::lock( *p_mid )", "failptr");
	return (uint8_t *)Memory::get(*p_mid) + p_offset;
}

// Frees nothing if a constructor throws: the block still belongs to the caller's handle.
void operator delete(void *, MID *, int, int) {}
