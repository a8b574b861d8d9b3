/*
 * Exercises a pool of fixed size that hands out integer IDs instead of pointers. An ID is turned
 * into an address with get(), and that address holds only until an allocation compacts the pool,
 * so the tests ask for it again after each step that may move blocks. Refused requests are
 * recognised by their return value and by the exact report text gathered in an ErrorCapture, so
 * rewording a condition in the pool breaks these tests. The last test mixes allocation, release
 * and compaction under load.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/error_capture.h"
#include "types/pool_allocator.h"

namespace {

const char *BAD_CHECK = "Condition ' entry_array[entry].check!=check ' failed. returned: __null";

TEST(PoolAllocatorTest, IdsCarryEntryAndCheck) {
	PoolAllocator pool(1000, false, 8);
	ErrorCapture cap;
	EXPECT_EQ(pool.alloc(10), 0);
	// An ID is entry * 256 + check, and the check value grows by one with each allocation here:
	// entry 1 with check 1 gives 257. After entry 0 is freed it is reused with check 2, giving 2,
	// so the stale ID 0 no longer matches.
	EXPECT_EQ(pool.alloc(10), 257);
	pool.free(0);
	EXPECT_EQ(pool.alloc(10), 2);
	EXPECT_EQ(cap.count(), 0u);

	EXPECT_EQ(pool.get(0), nullptr);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ BAD_CHECK, "Condition ' !e ' failed. returned: __null" }));
	EXPECT_NE(pool.get(2), nullptr);
	EXPECT_EQ(pool.get_size(257), 10);
}

TEST(PoolAllocatorTest, CompactionMovesBlocksIntact) {
	PoolAllocator pool(100, false, 8);
	int a = pool.alloc(40);
	int b = pool.alloc(40);
	unsigned char *pa = (unsigned char *)pool.get(a);
	unsigned char *pb = (unsigned char *)pool.get(b);
	EXPECT_EQ(pb - pa, 40);
	for (int i = 0; i < 40; i++) {
		pb[i] = (unsigned char)(i + 1);
	}
	unsigned char *base = pa;
	pool.free(a);
	// The 60 free bytes are split into a 40-byte hole at the start and 20 bytes at the end. A
	// request for 50 therefore fits only after B slides down to the start.
	EXPECT_EQ(pool.get_free_mem(), 60);

	ErrorCapture cap;
	int c = pool.alloc(50);
	ASSERT_NE(c, POOL_ALLOCATOR_INVALID_ID);
	EXPECT_EQ(cap.count(), 0u);
	unsigned char *moved = (unsigned char *)pool.get(b);
	EXPECT_EQ(moved, base);
	for (int i = 0; i < 40; i++) {
		EXPECT_EQ(moved[i], i + 1) << i;
	}
	// C follows the moved B directly: 40 + 50 bytes are used, which leaves 10.
	EXPECT_EQ((unsigned char *)pool.get(c), base + 40);
	EXPECT_EQ(pool.get_free_mem(), 10);
}

TEST(PoolAllocatorTest, LockedBlocksNeverMove) {
	PoolAllocator pool(100, true, 8);
	int a = pool.alloc(40);
	int b = pool.alloc(40);
	ASSERT_EQ(pool.lock(b), OK);
	const void *where = pool.get(b);
	// Leaves 60 bytes free in total, so the request below passes the free memory check and fails
	// only because B is pinned at offset 40.
	pool.free(a);
	ErrorCapture cap;
	// Only moving B down would make room for 50 bytes.
	EXPECT_EQ(pool.alloc(50), POOL_ALLOCATOR_INVALID_ID);
	EXPECT_EQ(cap.last(), "memory can't be compacted further");
	EXPECT_EQ(pool.get(b), where);

	// Locked blocks are read only while locked, and are not freed.
	pool.free(b);
	EXPECT_EQ(cap.last(), "Condition ' e->lock ' failed.");
	pool.unlock(b);
	cap.clear();
	EXPECT_EQ(pool.get(b), nullptr);
	EXPECT_EQ(cap.last(), "Condition ' e->lock == 0 ' failed. returned: __null");
	pool.unlock(b);
	EXPECT_EQ(cap.last(), "Condition ' e->lock == 0 ' failed.");
	// The refused free left B allocated, but its lock is gone, so it can now move down and open 60
	// contiguous bytes.
	EXPECT_NE(pool.alloc(50), POOL_ALLOCATOR_INVALID_ID);
}

TEST(PoolAllocatorTest, Refusals) {
	PoolAllocator pool(100, false, 256);
	ErrorCapture cap;
	EXPECT_EQ(pool.alloc(0), POOL_ALLOCATOR_INVALID_ID);
	EXPECT_EQ(cap.last(), "Condition ' p_size<1 ' failed. returned: POOL_ALLOCATOR_INVALID_ID");
	EXPECT_EQ(pool.alloc(101), POOL_ALLOCATOR_INVALID_ID);
	EXPECT_EQ(cap.last(), "Condition ' p_size>free_mem ' failed. returned: POOL_ALLOCATOR_INVALID_ID");
	EXPECT_EQ(pool.resize(0, 10), ERR_UNAVAILABLE);
	EXPECT_EQ(cap.last(), "Condition ' true ' failed. returned: ERR_UNAVAILABLE");

	// Uses up the entries long before the memory: 256 one-byte blocks leave 744 bytes free, so
	// only the entry limit can refuse the next request.
	PoolAllocator small(1000, false, 256);
	for (int i = 0; i < 256; i++) {
		ASSERT_NE(small.alloc(1), POOL_ALLOCATOR_INVALID_ID);
	}
	cap.clear();
	EXPECT_EQ(small.alloc(1), POOL_ALLOCATOR_INVALID_ID);
	EXPECT_EQ(cap.last(), "Condition ' entry_count==entry_max ' failed. returned: POOL_ALLOCATOR_INVALID_ID");
	EXPECT_EQ(small.get_free_mem(), 1000 - 256);
}

TEST(PoolAllocatorTest, BadIds) {
	PoolAllocator pool(100, true, 4);
	int a = pool.alloc(10);
	struct Case {
		int id;
		const char *first;
	};
	// With 4 entries, valid IDs have an entry part of 0 to 3. The rows cover a negative ID, entry
	// 4, entry 0 with the wrong check, and entry 1, which was never allocated and so has length 0.
	const Case cases[] = {
		{ -1, "Index entry out of size (entry_max)." },
		{ 4 * 256, "Index entry out of size (entry_max)." },
		{ a + 1, BAD_CHECK },
		{ 256, "Condition ' entry_array[entry].len==0 ' failed. returned: __null" },
	};
	ErrorCapture cap;
	for (const Case &c : cases) {
		cap.clear();
		EXPECT_EQ(pool.get_size(c.id), 0);
		EXPECT_EQ(cap.messages(), (std::vector<std::string>{ c.first, "Condition ' !e ' failed. returned: 0" })) << c.id;
		cap.clear();
		EXPECT_EQ(pool.lock(c.id), ERR_INVALID_PARAMETER);
		EXPECT_EQ(cap.last(), "Condition ' !e ' failed. returned: ERR_INVALID_PARAMETER");
		cap.clear();
		pool.free(c.id);
		EXPECT_EQ(cap.last(), "Condition ' !e ' failed.");
	}
	// None of the refused calls may change the accounting: only the 10 bytes of A are taken.
	EXPECT_EQ(pool.get_free_mem(), 90);
}

TEST(PoolAllocatorTest, AlignedBlocks) {
	PoolAllocator pool(4, 64, false, 8);
	// With an alignment of 4, 5 bytes take up 8 and 3 bytes take up 4. B therefore starts 8 bytes
	// after A, and 12 bytes are counted as used.
	int a = pool.alloc(5);
	int b = pool.alloc(3);
	EXPECT_EQ((uintptr_t)pool.get(a) % 4, 0u);
	EXPECT_EQ((unsigned char *)pool.get(b) - (unsigned char *)pool.get(a), 8);
	// Sizes asked for are kept; space is counted aligned.
	EXPECT_EQ(pool.get_size(a), 5);
	EXPECT_EQ(pool.get_free_mem(), 64 - 12);

	ErrorCapture cap;
	PoolAllocator bad(0, 64, false, 8);
	EXPECT_EQ(cap.last(), "Condition ' p_align<1 ' failed.");
	EXPECT_EQ(bad.alloc(1), POOL_ALLOCATOR_INVALID_ID);
}

// Many frees and allocations of mixed sizes: the contents of every live
// block survive every compaction.
TEST(PoolAllocatorTest, ContentsSurviveChurn) {
	const int SIZE = 4096;
	PoolAllocator pool(4, SIZE, false, 64);
	struct Live {
		int id;
		int size;
		unsigned char tag;
	};
	std::vector<Live> live;
	uint32_t seed = 12345;
	auto rnd = [&seed]() {
		// Unsigned arithmetic wraps, and the fixed seed repeats the same sequence on every run.
		// The shift drops the low bits, which vary least in this kind of generator.
		seed = seed * 1664525u + 1013904223u;
		return seed >> 8;
	};
	ErrorCapture cap;
	for (int step = 0; step < 2000; step++) {
		// At 64 live blocks every entry is in use, so a free is forced; otherwise about one step
		// in three frees.
		if (!live.empty() && (rnd() % 3 == 0 || live.size() == 64)) {
			size_t k = rnd() % live.size();
			pool.free(live[k].id);
			live.erase(live.begin() + (long)k);
			continue;
		}
		int size = 1 + (int)(rnd() % 300);
		// Rounds up to the alignment as the pool does, for example 5 to 8. Whatever passes must be
		// allocated, since no block is locked and compaction can join all free space.
		if (((size + 3) & ~3) > pool.get_free_mem()) {
			continue;
		}
		int id = pool.alloc(size);
		ASSERT_NE(id, POOL_ALLOCATOR_INVALID_ID) << step;
		unsigned char tag = (unsigned char)step;
		memset(pool.get(id), tag, (size_t)size);
		live.push_back({ id, size, tag });
		// Addresses are fetched anew for every block, because the allocation above may have moved
		// any of them.
		for (const Live &l : live) {
			const unsigned char *p = (const unsigned char *)pool.get(l.id);
			for (int i = 0; i < l.size; i++) {
				ASSERT_EQ(p[i], l.tag);
			}
		}
	}
	EXPECT_EQ(cap.count(), 0u);
}

} // namespace
