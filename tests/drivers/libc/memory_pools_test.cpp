#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/libc/memory_pool_dynamic_malloc.h"
#include "drivers/libc/memory_pool_static_malloc.h"
#include "os/memory.h"
#include "support/error_capture.h"

namespace {

typedef MemoryPoolDynamic_Handle Handle;

const char *const INVALID_CHECK = "Condition ' alloc_item->check!=get_check( p_handle ) ' failed. returned: false";
const char *const FREED = "Condition ' alloc_item->ptr==__null ' failed. returned: false";

std::unique_ptr<MemoryPoolDynamicMalloc> fresh_pool() {
	return std::make_unique<MemoryPoolDynamicMalloc>();
}

// A static malloc pool made for one test; the one start-up made stays the
// singleton.
struct LocalStaticPool {
	MemoryPoolStatic *saved = MemoryPoolStatic::singleton;
	std::unique_ptr<MemoryPoolStaticMalloc> pool = std::make_unique<MemoryPoolStaticMalloc>();
	~LocalStaticPool() { MemoryPoolStatic::singleton = saved; }
};

} // namespace

TEST(MemoryPoolStaticMalloc, ConstructorRegistersTheSingleton) {
	LocalStaticPool local;
	EXPECT_EQ(MemoryPoolStatic::get_singleton(), local.pool.get());
}

TEST(MemoryPoolStaticMalloc, AllocReallocFree) {
	LocalStaticPool local;
	MemoryPoolStaticMalloc &pool = *local.pool;
	ErrorCapture cap;

	EXPECT_EQ(pool.alloc(0, "d"), nullptr);
	EXPECT_EQ(cap.last(), "Condition ' p_bytes==0 ' failed. returned: 0");
	EXPECT_EQ(cap.reports().back().file, "drivers/libc/memory_pool_static_malloc.cpp");

	cap.clear();
	char *p = (char *)pool.realloc(nullptr, 8); // allocates
	ASSERT_NE(p, nullptr);
	memcpy(p, "1234567", 8);
	p = (char *)pool.realloc(p, 4096);
	ASSERT_NE(p, nullptr);
	EXPECT_STREQ(p, "1234567");
	EXPECT_EQ(pool.realloc(p, 0), nullptr); // frees (ASan would see a leak otherwise)
	EXPECT_EQ(cap.count(), 0u);

	pool.free(nullptr);
	EXPECT_EQ(cap.last(), "Condition ' p_ptr==0 ' failed.");

	// realloc(null, 0) goes through alloc and its refusal.
	cap.clear();
	EXPECT_EQ(pool.realloc(nullptr, 0), nullptr);
	EXPECT_EQ(cap.last(), "Condition ' p_bytes==0 ' failed. returned: 0");
}

TEST(MemoryPoolStaticMalloc, KeepsNoBooks) {
	LocalStaticPool local;
	MemoryPoolStaticMalloc &pool = *local.pool;
	void *p = pool.alloc(100, "d");
	EXPECT_EQ(pool.get_total_mem_used(), 0u);
	EXPECT_EQ(pool.get_alloc_count(), 0);
	EXPECT_EQ(pool.get_alloc_ptr(0), nullptr);
	EXPECT_STREQ(pool.get_alloc_description(0), "");
	EXPECT_EQ(pool.get_alloc_size(0), 0u);
	pool.set_debug_level(3);
	pool.debug_print_all_memory();
	pool.free(p);
}

TEST(MemoryPoolDynamicMalloc, RecordAndCheckNumbering) {
	auto pool = fresh_pool();
	ErrorCapture cap;
	Handle a = pool->alloc_mem(10, "a");
	Handle b = pool->alloc_mem(20, "b");
	EXPECT_EQ(pool->get_record_index(a), 0);
	EXPECT_EQ(get_check(a), 1u);
	EXPECT_EQ(a._pool_index, -1); // the facade fills it in
	EXPECT_EQ(pool->get_record_index(b), 1);
	EXPECT_EQ(get_check(b), 2u);

	// Records 2..5 in use; freeing 5, the most recent, makes it the next one.
	std::vector<Handle> more;
	for (int i = 2; i <= 5; i++) {
		more.push_back(pool->alloc_mem(4, "m"));
		EXPECT_EQ(pool->get_record_index(more.back()), i);
	}
	Handle five = more.back();
	pool->free_mem(five);
	Handle again = pool->alloc_mem(4, "again");
	EXPECT_EQ(pool->get_record_index(again), 5);
	EXPECT_EQ(get_check(again), 7u);
	EXPECT_EQ(cap.count(), 0u);

	// The old handle to record 5 is stale now.
	EXPECT_FALSE(pool->is_mem_valid(five));
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ INVALID_CHECK });
	EXPECT_TRUE(pool->is_mem_valid(again));

	// The search goes on from the most recent record, not from the start:
	// record 0, freed now, is passed over while later records are free.
	pool->free_mem(a);
	Handle next = pool->alloc_mem(4, "n");
	EXPECT_EQ(pool->get_record_index(next), 6);
	EXPECT_EQ(pool->get_total_mem_allocs_used(), 6);
	EXPECT_EQ(pool->get_total_mem_used(), 20u + 3 * 4 + 4 + 4);

	// The pool's destructor releases nothing: give every block back.
	more.back() = again;
	more.push_back(b);
	more.push_back(next);
	for (const Handle &h : more) {
		pool->free_mem(h);
	}
	EXPECT_EQ(pool->get_total_mem_allocs_used(), 0);
	EXPECT_EQ(cap.count(), 1u);
}

TEST(MemoryPoolDynamicMalloc, InvalidHandlesAreReportedTwice) {
	auto pool = fresh_pool();
	auto other = fresh_pool();
	Handle live = pool->alloc_mem(8, "live");
	Handle freed = pool->alloc_mem(8, "freed");
	pool->free_mem(freed);
	Handle foreign = other->alloc_mem(8, "foreign");
	Handle stale = live;
	stale._check = get_check(live) + 1;

	const std::pair<Handle, std::string> handles[] = {
		{ Handle(), "Condition ' p_handle.is_null() ' failed. returned: false" },
		{ foreign, "Condition ' alloc_item<&alloc_items[0] || alloc_item>&alloc_items[MAX_ALLOCS-1] ' failed. returned: false" },
		{ freed, FREED },
		{ stale, INVALID_CHECK },
	};
	struct Op {
		std::string message;
		std::function<void(MemoryPoolDynamicMalloc &, Handle)> run;
	};
	const Op ops[] = {
		{ "", [](MemoryPoolDynamicMalloc &p, Handle h) { EXPECT_FALSE(p.is_mem_valid(h)); } },
		{ "Condition ' !is_mem_valid(p_handle) ' failed.", [](MemoryPoolDynamicMalloc &p, Handle h) { p.free_mem(h); } },
		{ "Condition ' !is_mem_valid(p_handle) ' failed. returned: ERR_INVALID_PARAMETER",
				[](MemoryPoolDynamicMalloc &p, Handle h) { EXPECT_EQ(p.realloc_mem(h, 4), ERR_INVALID_PARAMETER); } },
		{ "Condition ' !is_mem_valid(p_handle) ' failed. returned: -1",
				[](MemoryPoolDynamicMalloc &p, Handle h) { EXPECT_EQ(p.get_mem_size(h), -1); } },
		{ "Condition ' !is_mem_valid(p_handle) ' failed. returned: ERR_INVALID_PARAMETER",
				[](MemoryPoolDynamicMalloc &p, Handle h) { EXPECT_EQ(p.lock_mem(h), ERR_INVALID_PARAMETER); } },
		{ "Condition ' !is_mem_valid(p_handle) ' failed. returned: __null",
				[](MemoryPoolDynamicMalloc &p, Handle h) { EXPECT_EQ(p.get_mem(h), nullptr); } },
		{ "Condition ' !is_mem_valid(p_handle) ' failed.", [](MemoryPoolDynamicMalloc &p, Handle h) { p.unlock_mem(h); } },
		{ "Condition ' !is_mem_valid(p_handle) ' failed. returned: false",
				[](MemoryPoolDynamicMalloc &p, Handle h) { EXPECT_FALSE(p.is_locked(h)); } },
	};
	for (const Op &op : ops) {
		for (const auto &h : handles) {
			ErrorCapture cap;
			op.run(*pool, h.first);
			std::vector<std::string> expected = { h.second };
			if (!op.message.empty()) {
				expected.push_back(op.message);
			}
			EXPECT_EQ(cap.messages(), expected) << op.message << " / " << h.second;
		}
	}
	// Nothing was changed by any of them.
	EXPECT_TRUE(pool->is_mem_valid(live));
	EXPECT_EQ(pool->get_mem_size(live), 8);
	EXPECT_FALSE(pool->is_locked(live));
	EXPECT_TRUE(other->is_mem_valid(foreign));
	pool->free_mem(live);
	other->free_mem(foreign);
}

TEST(MemoryPoolDynamicMalloc, AddressOnlyWhileLocked) {
	auto pool = fresh_pool();
	ErrorCapture cap;
	Handle h = pool->alloc_mem(16, "d");
	EXPECT_EQ(pool->get_mem(h), nullptr);
	EXPECT_EQ(cap.last(), "Condition ' alloc_item->lock==0 ' failed. returned: __null");
	EXPECT_EQ(cap.reports().back().file, "drivers/libc/memory_pool_dynamic_malloc.cpp");

	cap.clear();
	EXPECT_EQ(pool->lock_mem(h), OK);
	EXPECT_EQ(pool->lock_mem(h), OK); // locks count
	void *addr = pool->get_mem(h);
	ASSERT_NE(addr, nullptr);
	memset(addr, 7, 16);
	pool->unlock_mem(h);
	EXPECT_TRUE(pool->is_locked(h));
	EXPECT_EQ(pool->get_mem(h), addr);
	pool->unlock_mem(h);
	EXPECT_FALSE(pool->is_locked(h));
	EXPECT_EQ(cap.count(), 0u);

	EXPECT_EQ(pool->get_mem(h), nullptr);
	EXPECT_EQ(cap.last(), "Condition ' alloc_item->lock==0 ' failed. returned: __null");
	pool->unlock_mem(h);
	EXPECT_EQ(cap.last(), "Condition ' alloc_item->lock==0 ' failed.");
	EXPECT_FALSE(pool->is_locked(h));
	pool->free_mem(h);
}

TEST(MemoryPoolDynamicMalloc, LockedBlockIsNeitherFreedNorResized) {
	auto pool = fresh_pool();
	ErrorCapture cap;
	Handle h = pool->alloc_mem(16, "d");
	pool->lock_mem(h);
	pool->free_mem(h);
	EXPECT_EQ(cap.last(), "Condition ' true ' failed.");
	EXPECT_EQ(pool->realloc_mem(h, 64), ERR_LOCKED);
	EXPECT_EQ(cap.last(), "Condition ' alloc_item->lock>0 ' failed. returned: ERR_LOCKED");
	EXPECT_TRUE(pool->is_mem_valid(h));
	EXPECT_EQ(pool->get_mem_size(h), 16);
	pool->unlock_mem(h);

	cap.clear();
	pool->free_mem(h);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(pool->get_total_mem_allocs_used(), 0);
	EXPECT_EQ(pool->get_total_mem_used(), 0u);
	EXPECT_FALSE(pool->is_mem_valid(h));
	EXPECT_EQ(cap.last(), FREED);
}

TEST(MemoryPoolDynamicMalloc, Realloc) {
	auto pool = fresh_pool();
	ErrorCapture cap;
	Handle h = pool->alloc_mem(16, "d");
	pool->lock_mem(h);
	void *addr = pool->get_mem(h);
	memcpy(addr, "0123456789abcdef", 16);
	pool->unlock_mem(h);

	EXPECT_EQ(pool->realloc_mem(h, 16), OK);
	pool->lock_mem(h);
	EXPECT_EQ(pool->get_mem(h), addr); // same size: untouched
	pool->unlock_mem(h);

	EXPECT_EQ(pool->realloc_mem(h, 1 << 20), OK);
	EXPECT_EQ(pool->get_mem_size(h), 1 << 20);
	EXPECT_EQ(pool->get_total_mem_used(), (size_t)(1 << 20));
	pool->lock_mem(h);
	EXPECT_EQ(memcmp(pool->get_mem(h), "0123456789abcdef", 16), 0);
	pool->unlock_mem(h);
	EXPECT_EQ(cap.count(), 0u);

	// A size that a 32-bit record cannot hold leaves the block as it was.
	EXPECT_EQ(pool->realloc_mem(h, (size_t)UINT32_MAX + 1), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(cap.last(), "Condition ' !new_mem ' failed. returned: ERR_OUT_OF_MEMORY");
	EXPECT_EQ(pool->get_mem_size(h), 1 << 20);

	// Resizing to 0 keeps the record pointing at a live block.
	EXPECT_EQ(pool->realloc_mem(h, 0), OK);
	EXPECT_EQ(pool->get_mem_size(h), 0);
	pool->lock_mem(h);
	EXPECT_NE(pool->get_mem(h), nullptr);
	pool->unlock_mem(h);
	pool->free_mem(h);
}

TEST(MemoryPoolDynamicMalloc, RefusedAllocationLeavesTheRecordFree) {
	auto pool = fresh_pool();
	ErrorCapture cap;
	// More than a 32-bit record can hold.
	EXPECT_TRUE(pool->alloc_mem((size_t)UINT32_MAX + 1, "huge").is_null());
	EXPECT_EQ(cap.count(), 0u); // the facade reports
	Handle h = pool->alloc_mem(0, "empty");
	ASSERT_FALSE(h.is_null());
	EXPECT_EQ(pool->get_record_index(h), 0);
	EXPECT_EQ(get_check(h), 1u);
	EXPECT_EQ(pool->get_mem_size(h), 0);
	pool->free_mem(h);
}

TEST(MemoryPoolDynamicMalloc, FullTableRefusesAllocation) {
	auto pool = fresh_pool();
	std::vector<Handle> all;
	all.reserve(MemoryPoolDynamicMalloc::MAX_ALLOCS);
	for (int i = 0; i < MemoryPoolDynamicMalloc::MAX_ALLOCS; i++) {
		all.push_back(pool->alloc_mem(1, "fill"));
		ASSERT_FALSE(all.back().is_null());
	}
	EXPECT_EQ(pool->get_total_mem_allocs_used(), MemoryPoolDynamicMalloc::MAX_ALLOCS);
	ErrorCapture cap;
	EXPECT_TRUE(pool->alloc_mem(1, "one too many").is_null());
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' free_idx==-1 ' failed. returned: MemoryPoolDynamic_Handle()" });

	// A freed record anywhere is found again.
	pool->free_mem(all[100]);
	Handle h = pool->alloc_mem(1, "again");
	EXPECT_EQ(pool->get_record_index(h), 100);
	// The check counter went on for every allocation: 32768 + 1 so far.
	EXPECT_EQ(get_check(h), (uint32_t)((MemoryPoolDynamicMalloc::MAX_ALLOCS + 1) & 0xFFFF));
	all[100] = h;
	for (const Handle &x : all) {
		pool->free_mem(x);
	}
	EXPECT_EQ(pool->get_total_mem_allocs_used(), 0);
}

// The lock count is 16 bits; the lock that would wrap it to 0 is refused,
// so the block cannot be freed while its holders still use it.
TEST(MemoryPoolDynamicMalloc, LockCountNeverWraps) {
	auto pool = fresh_pool();
	ErrorCapture cap;
	Handle h = pool->alloc_mem(8, "d");
	for (int i = 0; i < 65535; i++) {
		ASSERT_EQ(pool->lock_mem(h), OK);
	}
	EXPECT_EQ(pool->lock_mem(h), ERR_LOCKED);
	EXPECT_EQ(cap.last(), "Condition ' alloc_item->lock==UINT16_MAX ' failed. returned: ERR_LOCKED");
	EXPECT_TRUE(pool->is_locked(h));
	pool->free_mem(h);
	EXPECT_TRUE(pool->is_mem_valid(h));
	for (int i = 0; i < 65535; i++) {
		pool->unlock_mem(h);
	}
	EXPECT_FALSE(pool->is_locked(h));
	pool->free_mem(h);
	EXPECT_EQ(pool->get_total_mem_allocs_used(), 0);
}

TEST(MemoryPoolDynamicMalloc, RegisteredAsAnExtraPool) {
	auto pool = fresh_pool();
	int saved = Memory::memory_pools_in_use;
	Memory::add_dynamic_pool(pool.get());
	MID m = Memory::alloc_dynamic(12, "extra", saved);
	ASSERT_FALSE(m.is_null());
	EXPECT_EQ(m._pool_index, saved);
	EXPECT_EQ(Memory::get_size(m), 12);
	EXPECT_EQ(pool->get_total_mem_allocs_used(), 1);
	Memory::free_dynamic(m);
	EXPECT_EQ(pool->get_total_mem_allocs_used(), 0);
	Memory::memory_pools[saved] = nullptr;
	Memory::memory_pools_in_use = saved;
}

namespace {

// What the free hook was told, in order.
std::vector<std::pair<const uint8_t *, size_t> > &told() {
	static std::vector<std::pair<const uint8_t *, size_t> > blocks;
	return blocks;
}

void record_freed(const void *p_base, size_t p_size) {
	told().emplace_back((const uint8_t *)p_base, p_size);
}

// Installs the recording hook for one test, and takes it away after.
struct RecordedFrees {
	RecordedFrees() {
		told().clear();
		Memory::set_free_hook(record_freed);
	}
	~RecordedFrees() { Memory::set_free_hook(nullptr); }
};

} // namespace

// Every block the memory layer gives back is told with its whole range before
// it can be had again: a free, a delete, a realloc that shrinks or moves a
// block, a dynamic block freed; a block that stays whole is not told.
TEST(MemoryFreeHook, TellsEveryRangeTheLayerGivesBack) {
	LocalStaticPool local;
	std::unique_ptr<MemoryPoolDynamicMalloc> dynamic = fresh_pool();
	int saved_pools = Memory::memory_pools_in_use;
	Memory::add_dynamic_pool(dynamic.get());
	int dynamic_index = Memory::memory_pools_in_use - 1;
	RecordedFrees recorded;

	uint8_t *block = (uint8_t *)Memory::alloc_static(100, "");
	size_t size = local.pool->get_block_size(block);
	ASSERT_GE(size, 100u);
	Memory::free_static(block);
	ASSERT_EQ(told().size(), 1u);
	EXPECT_EQ(told()[0].first, block);
	EXPECT_EQ(told()[0].second, size);

	// Growing in place or not: the old block is told only when it moved.
	told().clear();
	uint8_t *grown = (uint8_t *)Memory::alloc_static(64, "");
	size_t old_size = local.pool->get_block_size(grown);
	uint8_t *moved = (uint8_t *)Memory::realloc_static(grown, 1 << 20);
	ASSERT_NE(moved, nullptr);
	if (moved != grown) {
		ASSERT_EQ(told().size(), 1u);
		EXPECT_EQ(told()[0].first, grown);
		EXPECT_EQ(told()[0].second, old_size);
	} else {
		EXPECT_TRUE(told().empty());
	}
	// Shrinking tells the tail, whatever becomes of the block.
	told().clear();
	size_t big = local.pool->get_block_size(moved);
	uint8_t *shrunk = (uint8_t *)Memory::realloc_static(moved, 16);
	ASSERT_NE(shrunk, nullptr);
	ASSERT_FALSE(told().empty());
	EXPECT_EQ(told()[0].first, moved + 16);
	EXPECT_EQ(told()[0].second, big - 16);
	Memory::free_static(shrunk);

	// A dynamic block.
	told().clear();
	MID mid = Memory::alloc_dynamic(48, "", dynamic_index);
	ASSERT_EQ(Memory::lock(mid), OK);
	const uint8_t *at = (const uint8_t *)Memory::get(mid);
	Memory::unlock(mid);
	Memory::free_dynamic(mid);
	ASSERT_EQ(told().size(), 1u);
	EXPECT_EQ(told()[0].first, at);
	EXPECT_EQ(told()[0].second, 48u);

	// The unhooked frees (Lua's own heap) tell nothing.
	told().clear();
	void *quiet = Memory::alloc_static(32, "");
	quiet = Memory::realloc_static_unhooked(quiet, 1 << 20);
	Memory::free_static_unhooked(quiet);
	EXPECT_TRUE(told().empty());
	Memory::memory_pools_in_use = saved_pools;
}
