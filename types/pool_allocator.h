#ifndef TYPES_POOL_ALLOCATOR_H
#define TYPES_POOL_ALLOCATOR_H

#include "types/error_list.h"

enum {
	POOL_ALLOCATOR_INVALID_ID = -1
};

// One fixed region of memory handed out as blocks that are named by ids, not
// addresses. Blocks go first-fit in address order; when no gap is large
// enough, every unlocked block is moved down over the gaps and the search is
// tried once more. An id stays valid while its block moves, so an address
// from get() is good only until the next alloc().
//
// An id is entry index x 256 + check (the check changes with every use of an
// entry, so the id of an earlier use is refused).
class PoolAllocator {
public:
	struct Entry {
		int pos; // offset of the block in the region
		int len; // size asked for; 0 marks a free entry
		int lock; // pin count
		int check; // 0..255
	};

private:
	Entry *entry_array;
	int *entry_indices; // used entries, sorted by block position
	int entry_max;
	int entry_count;
	unsigned char *pool;
	void *mem_ptr; // memory obtained here and freed here; null when given
	int pool_size;
	int free_mem;
	int check_count;
	int align;
	bool needs_locking;

	int aligned(int p_size) const;
	int entry_end(const Entry &p_entry) const;
	bool find_hole(int *p_pos, int p_size);
	void compact();
	bool get_free_entry(int *p_entry);
	bool find_entry_index(int *p_index, const Entry *p_entry);
	Entry *get_entry(int p_id);
	const Entry *get_entry(int p_id) const;
	void create_pool(void *p_memory, int p_size, int p_max_entries);

public:
	// Both bracket every change and most reads of the tables. They do
	// nothing; a subclass shared between threads would lock here.
	virtual void mt_lock() const {}
	virtual void mt_unlock() const {}

	int alloc(int p_size);
	void free(int p_id);
	void *get(int p_id);
	const void *get(int p_id) const;
	Error lock(int p_id);
	void unlock(int p_id);
	int get_size(int p_id) const;
	int get_free_mem() const;
	[[nodiscard]] Error resize(int p_id, int p_new_size);

	PoolAllocator(int p_size, bool p_needs_locking = false, int p_max_entries = 4096);
	PoolAllocator(void *p_mem, int p_size, bool p_needs_locking = false, int p_max_entries = 4096);
	// The region starts at a multiple of p_align, and every block's size is
	// rounded up to one.
	PoolAllocator(int p_align, int p_size, bool p_needs_locking = false, int p_max_entries = 4096);
	virtual ~PoolAllocator();

	PoolAllocator(const PoolAllocator &) = delete;
	PoolAllocator &operator=(const PoolAllocator &) = delete;
};

#endif
