#ifndef OS_MEMORY_H
#define OS_MEMORY_H

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "os/memory_pool_dynamic.h"
#include "os/memory_pool_static.h"
#include "types/error_macros.h"

#define MAX_MEMORY_POOLS 16

// Facade over the static pool and the registered dynamic pools.
class Memory {
public:
	// The most bytes one dynamic block holds (256 MiB): the engine's own
	// blocks (an array's, a surface's, a sound's samples) need far less, and
	// no one request, a script's among them, takes more than this.
	static constexpr int MAX_BLOCK_BYTES = 1 << 28;

	static MemoryPoolDynamic *memory_pools[MAX_MEMORY_POOLS];
	static int memory_pools_in_use;

	static void *alloc_static(size_t p_bytes, const char *p_description);
	static void *calloc_static(size_t p_count, size_t p_size, const char *p_description);
	static void *realloc_static(void *p_ptr, size_t p_bytes);
	static void free_static(void *p_ptr);
	// The same for an allocator whose blocks hold no object a script can be
	// given (Lua's own heap): the hook below is not told, so it is never
	// entered from inside that allocator.
	static void *realloc_static_unhooked(void *p_ptr, size_t p_bytes);
	static void free_static_unhooked(void *p_ptr);
	static size_t get_static_mem_usage();

	static void add_dynamic_pool(MemoryPoolDynamic *p_pool);
	static MID alloc_dynamic(int p_bytes, const char *p_description, int p_pool_index = 0);
	static void free_dynamic(MID p_MID);
	[[nodiscard]] static Error resize_dynamic(MID p_MID, int p_bytes);
	static bool is_valid(MID p_MID);
	static long long get_size(MID p_MID);
	static Error lock(MID p_MID);
	static void unlock(MID p_MID);
	static bool is_locked(MID p_MID);
	static void *get(MID p_MID);
	static size_t get_dynamic_mem_usage();
	// The blocks in use in all dynamic pools.
	static int get_dynamic_blocks_used();

	// Requests for memory or an object record that a pool refused (no new
	// block, a block that cannot grow, no record left), counted since the
	// start: work that must not go on half done (a level read) compares the
	// count before and after to tell that a pool ran out under it.
	static uint32_t get_refused_requests();
	static void count_refused_request();

	// Told of every block the static pool gives back (a free, a delete, a
	// realloc that moves or shrinks a block) and of every dynamic block that
	// is freed or moves, before the memory can be had again: [p_base,
	// p_base + p_size) is no longer what it was (p_size 0: the size is not
	// known, the first byte alone). Called on the thread that frees. A
	// scripting layer installs it, to end the handles that point into the
	// block (lua/bindings/corvane_parts.cpp); unset, a free costs one load.
	typedef void (*FreeHook)(const void *p_base, size_t p_size);
	static void set_free_hook(FreeHook p_hook);

private:
	static std::atomic<uint32_t> refused_requests;
	static std::atomic<FreeHook> free_hook;
	static void tell_freed(const void *p_base, size_t p_size);
};

// Tagged new: every engine object comes from the static pool.
void *operator new(size_t p_size, const char *p_description) noexcept;
void operator delete(void *p_mem, const char *p_description);
// Object inside a fresh, locked block of dynamic pool 0.
void *operator new(size_t p_size, MID *p_mid, int p_unused, int p_offset) noexcept;
void operator delete(void *p_mem, MID *p_mid, int p_unused, int p_offset);

#define memnew(m_class) (new ("") m_class)

// Runs the destructor (virtual where there is one) and returns the memory to
// the static pool.
template <class T>
void memdelete(T *p_obj) {
	void *base = p_obj;
	if constexpr (std::is_polymorphic<T>::value) {
		base = dynamic_cast<void *>(p_obj);
	}
	p_obj->~T();
	Memory::free_static(base);
}

// Arrays keep their element count in the 4 bytes before element 0. The
// header is padded so that elements keep the allocator's 16-byte alignment.
#define MEMNEW_ARR_HEADER 16

template <class T>
T *memnew_arr_template(unsigned int p_count, const char *p_description = "") {
	if (p_count == 0) {
		return nullptr;
	}
	uint64_t bytes = (uint64_t)sizeof(T) * (uint64_t)p_count + MEMNEW_ARR_HEADER;
	void *mem = nullptr;
	if (bytes <= (uint64_t)INT_MAX) {
		mem = Memory::alloc_static((size_t)bytes, p_description);
	}
	ERR_FAIL_COND_V(!mem, nullptr, "!mem", "failptr");
	uint8_t *elems = (uint8_t *)mem + MEMNEW_ARR_HEADER;
	*(uint32_t *)(elems - 4) = p_count;
	for (unsigned int i = 0; i < p_count; i++) {
		new (elems + i * sizeof(T), sizeof(T), p_description) T();
	}
	return (T *)elems;
}

#define memnew_arr(m_class, m_count) memnew_arr_template<m_class>(m_count, "")

template <class T>
unsigned int memarr_len(const T *p_arr) {
	return *(const uint32_t *)((const uint8_t *)p_arr - 4);
}

template <class T>
void memdelete_arr(T *p_arr) {
	uint8_t *elems = (uint8_t *)p_arr;
	uint32_t count = *(uint32_t *)(elems - 4);
	for (uint32_t i = 0; i < count; i++) {
		p_arr[i].~T();
	}
	Memory::free_static(elems - MEMNEW_ARR_HEADER);
}

#endif
