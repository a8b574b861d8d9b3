// Fixed-size records for linked structures without a heap allocation per
// record: chains and lists threaded through the records themselves, and
// the pool of blocks they come from (the octree's octants and their links).
#ifndef TYPES_MATH_RECORD_POOL_H
#define TYPES_MATH_RECORD_POOL_H

#include <cstddef>
#include <cstdint>
#include <new>

#include "os/memory.h"
#include "types/typedefs.h"

// Records chained through their member Next, in the order they were
// appended. Anyone may walk a chain; only Owner changes it.
template <class L, L *L::*Next, class Owner>
class LinkChain {
	friend Owner;

protected:
	L *first = nullptr;
	L *last = nullptr;
	int count = 0;

	void append(L *p_link) {
		p_link->*Next = nullptr;
		if (last) {
			last->*Next = p_link;
		} else {
			first = p_link;
		}
		last = p_link;
		count++;
	}
	// Puts p_link in the place of the first record.
	void replace_first(L *p_link) {
		p_link->*Next = first->*Next;
		if (last == first) {
			last = p_link;
		}
		first = p_link;
	}
	// Hands the whole chain over and leaves this one empty.
	L *take() {
		L *all = first;
		first = last = nullptr;
		count = 0;
		return all;
	}

public:
	L *begin() { return first; }
	const L *begin() const { return first; }
	bool empty() const { return count == 0; }
	int size() const { return count; }
};

// A chain whose records also point back through their member Prev, so that
// any one of them leaves it at once.
template <class L, L *L::*Next, L *L::*Prev, class Owner>
class LinkList : public LinkChain<L, Next, Owner> {
	friend Owner;

	void push_back(L *p_link) {
		p_link->*Prev = this->last;
		this->append(p_link);
	}
	// Puts p_new in the place of p_old, which leaves the list.
	void replace(L *p_old, L *p_new) {
		p_new->*Prev = p_old->*Prev;
		p_new->*Next = p_old->*Next;
		if (p_old->*Prev) {
			p_old->*Prev->*Next = p_new;
		} else {
			this->first = p_new;
		}
		if (p_old->*Next) {
			p_old->*Next->*Prev = p_new;
		} else {
			this->last = p_new;
		}
		p_old->*Prev = nullptr;
		p_old->*Next = nullptr;
	}
	void unlink(L *p_link) {
		if (p_link->*Prev) {
			p_link->*Prev->*Next = p_link->*Next;
		} else {
			this->first = p_link->*Next;
		}
		if (p_link->*Next) {
			p_link->*Next->*Prev = p_link->*Prev;
		} else {
			this->last = p_link->*Prev;
		}
		p_link->*Prev = nullptr;
		p_link->*Next = nullptr;
		this->count--;
	}
};

// Records that come in blocks living as long as the pool; records not in
// use wait in a free list chained through their member Next. A pool never
// shrinks: it holds as many as were ever in use at once. Each block is
// twice the last, from First up to Max records.
//
// The user allocates each block (Memory::alloc_static, block_bytes() of
// it) when has_free() says the pool is out and hands it over with
// add_block, so that running out of memory is reported where the records
// are wanted; the pool frees its blocks when it goes.
template <class R, R *R::*Next, int First, int Max>
class RecordPool {
	struct Block {
		Block *next;
	};
	Block *blocks = nullptr;
	R *free_records = nullptr;
	int capacity = 0;
	int next_block = First;

public:
	typedef R Record;

	bool has_free() const { return free_records != nullptr; }
	// The size of the next block: its link, room to align the records, and
	// the records.
	size_t block_bytes() const { return sizeof(Block) + alignof(R) + sizeof(R) * (size_t)next_block; }
	// Lays out a block of block_bytes() as free records, the first of them
	// first in the free list.
	void add_block(void *p_memory) {
		const int count = next_block;
		Block *block = (Block *)p_memory;
		block->next = blocks;
		blocks = block;
		uintptr_t first = ((uintptr_t)(block + 1) + alignof(R) - 1) & ~(uintptr_t)(alignof(R) - 1);
		R *records = (R *)first;
		for (int i = count - 1; i >= 0; i--) {
			R *r = new (&records[i]) R;
			r->*Next = free_records;
			free_records = r;
		}
		capacity += count;
		next_block = MIN(next_block * 2, Max);
	}
	// A free record: has_free() must hold.
	R *take() {
		R *r = free_records;
		free_records = r->*Next;
		return r;
	}
	void give(R *p_record) {
		p_record->*Next = free_records;
		free_records = p_record;
	}
	int get_capacity() const { return capacity; }

	RecordPool() {}
	RecordPool(const RecordPool &) = delete;
	RecordPool &operator=(const RecordPool &) = delete;
	// Records hold nothing to destroy.
	~RecordPool() {
		while (blocks) {
			Block *b = blocks;
			blocks = b->next;
			Memory::free_static(b);
		}
	}
};

#endif
