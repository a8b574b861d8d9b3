/*
 * Exercises the Memory facade: dynamic blocks reached through MID handles, static blocks from the
 * single static pool, and the typed new and delete helpers built on top. A handle carries a pool
 * index that picks an entry in the global pool registry; a block is then allocated, locked, read
 * through get, unlocked and freed. The registry and the static pool pointer are global state, so
 * tests that alter them hold a guard that restores them on scope exit. Failures are observed
 * through ErrorCapture, whose exact messages show which check fired, while SpyPool shows whether a
 * pool was reached at all.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "drivers/libc/memory_pool_dynamic_malloc.h"
#include "os/memory.h"
#include "support/engine_env.h"
#include "support/error_capture.h"

namespace {

// Expected from operations that look up the pool by the handle's index before anything else.
const char *const INDEX_MSG = "Index p_MID._pool_index out of size (memory_pools_in_use).";

// A dynamic pool that only records what it is asked.
struct SpyPool : MemoryPoolDynamic {
	// Names of the operations asked for, in call order; an empty list proves the facade stopped
	// the request before this pool.
	std::vector<std::string> calls;
	size_t used = 0;
	// The default handle is null, so every allocation from this pool looks like a failure to the
	// facade.
	MemoryPoolDynamic_Handle alloc_mem(size_t, const char *) override {
		calls.push_back("alloc_mem");
		return MemoryPoolDynamic_Handle();
	}
	// Answers true on purpose: if the facade wrongly asked, is_valid would return 1 where the
	// bad-handle table expects 0.
	bool is_mem_valid(MemoryPoolDynamic_Handle) override {
		calls.push_back("is_mem_valid");
		return true;
	}
	void free_mem(MemoryPoolDynamic_Handle) override { calls.push_back("free_mem"); }
	Error realloc_mem(MemoryPoolDynamic_Handle, size_t) override {
		calls.push_back("realloc_mem");
		return OK;
	}
	long long get_mem_size(MemoryPoolDynamic_Handle) override {
		calls.push_back("get_mem_size");
		return 0;
	}
	Error lock_mem(MemoryPoolDynamic_Handle) override {
		calls.push_back("lock_mem");
		return OK;
	}
	void *get_mem(MemoryPoolDynamic_Handle) override {
		calls.push_back("get_mem");
		return nullptr;
	}
	void unlock_mem(MemoryPoolDynamic_Handle) override { calls.push_back("unlock_mem"); }
	bool is_locked(MemoryPoolDynamic_Handle) override {
		calls.push_back("is_locked");
		return false;
	}
	// Not recorded in calls; it reports whatever figure the test put in used.
	size_t get_total_mem_used() override { return used; }
};

// Registers extra pools for one test and puts the registry back afterwards.
struct PoolRegistryGuard {
	int saved_count;
	// The whole array is saved, not only the slots in use, so the restore also clears the pointers
	// a test added past the old count.
	MemoryPoolDynamic *saved[MAX_MEMORY_POOLS];
	PoolRegistryGuard() {
		saved_count = Memory::memory_pools_in_use;
		memcpy(saved, Memory::memory_pools, sizeof(saved));
	}
	// The tests register pools that live on their own stack, so without this the registry would
	// keep pointers to destroyed objects and later tests would see extra pools.
	~PoolRegistryGuard() {
		memcpy(Memory::memory_pools, saved, sizeof(saved));
		Memory::memory_pools_in_use = saved_count;
	}
};

// Takes the static pool away for one test.
struct NoStaticPool {
	MemoryPoolStatic *saved;
	NoStaticPool() :
			saved(MemoryPoolStatic::singleton) { MemoryPoolStatic::singleton = nullptr; }
	// Needed even when an expectation fails: later static allocations in the same process depend
	// on the pointer being back.
	~NoStaticPool() { MemoryPoolStatic::singleton = saved; }
};

// Forges a handle without any allocation: the index and the record are chosen separately, so each
// of the facade's checks can be triggered alone.
MID handle_in_pool(int p_pool, void *p_record) {
	MID m(p_record, 1);
	m._pool_index = (int16_t)p_pool;
	return m;
}

} // namespace

TEST(Memory, SeventeenthPoolIsRefused) {
	PoolRegistryGuard guard;
	SpyPool spy;
	ErrorCapture cap;
	// The same spy fills every free slot, and the zero error count below shows that registering a
	// pool twice is accepted.
	while (Memory::memory_pools_in_use < MAX_MEMORY_POOLS) {
		Memory::add_dynamic_pool(&spy);
	}
	EXPECT_EQ(cap.count(), 0u);
	SpyPool extra;
	Memory::add_dynamic_pool(&extra);
	EXPECT_EQ(cap.last(), "Condition ' memory_pools_in_use == MAX_MEMORY_POOLS ' failed.");
	EXPECT_EQ(cap.reports().back().file, "os/memory.cpp");
	EXPECT_EQ(Memory::memory_pools_in_use, 16);
	// Being refused must leave the table untouched too, not just the count, so every slot is
	// compared.
	for (int i = 0; i < MAX_MEMORY_POOLS; i++) {
		EXPECT_NE(Memory::memory_pools[i], &extra);
	}
}

TEST(Memory, AllocDynamicOutsideTheRegisteredPools) {
	// With one pool registered, index 0 is the only valid one; this makes 1 the first index out of
	// range in the loop below.
	ASSERT_EQ(Memory::memory_pools_in_use, 1);
	ErrorCapture cap;
	for (int pool : { 1, -1, 16 }) {
		MID m = Memory::alloc_dynamic(16, "d", pool);
		EXPECT_TRUE(m.is_null());
		EXPECT_EQ(m._pool_index, -1);
		EXPECT_EQ(cap.last(), "Index p_pool_index out of size (memory_pools_in_use).");
	}
	// The capture spans the whole loop, so this means one report per call and no second one.
	EXPECT_EQ(cap.count(), 3u);
}

TEST(Memory, AllocDynamicReportsWhenThePoolFails) {
	PoolRegistryGuard guard;
	SpyPool spy;
	Memory::add_dynamic_pool(&spy);
	ErrorCapture cap;
	// The guard saw one pool already registered, so the spy sits at index 1. It returns a null
	// handle, which the facade reports and turns into a null MID.
	MID m = Memory::alloc_dynamic(16, "d", 1);
	EXPECT_TRUE(m.is_null());
	EXPECT_EQ(cap.last(), "Condition ' mem.is_null() ' failed. returned: MID()");
	EXPECT_EQ(spy.calls, (std::vector<std::string>{ "alloc_mem" }));
	// A negative size never reaches the pool as a huge unsigned one.
	spy.calls.clear();
	EXPECT_TRUE(Memory::alloc_dynamic(-5, "d", 1).is_null());
	EXPECT_TRUE(spy.calls.empty());
	EXPECT_EQ(cap.last(), "Condition ' mem.is_null() ' failed. returned: MID()");
}

// Each dynamic operation on the null handle (pool -1) and on a handle of a
// registered pool without a record: the report, and that no pool is asked.
TEST(Memory, BadHandlesReportAndGiveNeutralResults) {
	PoolRegistryGuard guard;
	SpyPool spy;
	Memory::add_dynamic_pool(&spy); // pool 1
	const MID null_mid;
	const MID no_record = handle_in_pool(1, nullptr);
	// The record is non-null so that only the index is at fault: two pools are in use, and 5 is
	// past them.
	const MID bad_pool = handle_in_pool(5, &spy);

	struct Case {
		const char *name;
		std::function<long long(MID)> op;
		long long expected;
		// In the three message fields, nullptr means the operation must stay silent for that
		// input.
		const char *on_null;
		const char *on_no_record;
		const char *on_bad_pool;
	};
	// Most operations check the pool index first, so the null handle, with index -1, gives the
	// index message. resize_dynamic tests for null first and reports that instead, while is_valid
	// treats both kinds of null handle as an ordinary "no". The void operations return a constant
	// 0 to fit the table. The __null in the texts is what GCC's NULL expands to before the check
	// turns it into a string.
	const Case cases[] = {
		{ "is_valid", [](MID m) { return (long long)Memory::is_valid(m); }, 0,
				nullptr, nullptr, INDEX_MSG },
		{ "get_size", [](MID m) { return Memory::get_size(m); }, -1,
				INDEX_MSG, "Condition ' p_MID.is_null() ' failed. returned: -1", INDEX_MSG },
		{ "resize_dynamic", [](MID m) { return (long long)Memory::resize_dynamic(m, 8); }, ERR_PARAMETER_RANGE_ERROR,
				"Condition ' p_MID.is_null() ' failed. returned: ERR_PARAMETER_RANGE_ERROR",
				"Condition ' p_MID.is_null() ' failed. returned: ERR_PARAMETER_RANGE_ERROR", INDEX_MSG },
		{ "lock", [](MID m) { return (long long)Memory::lock(m); }, ERR_INVALID_PARAMETER,
				INDEX_MSG, "Condition ' p_MID.is_null() ' failed. returned: ERR_INVALID_PARAMETER", INDEX_MSG },
		{ "is_locked", [](MID m) { return (long long)Memory::is_locked(m); }, 0,
				INDEX_MSG, "Condition ' p_MID.is_null() ' failed. returned: false", INDEX_MSG },
		{ "get", [](MID m) { return (long long)(Memory::get(m) != nullptr); }, 0,
				INDEX_MSG, "Condition ' p_MID.is_null() ' failed. returned: __null", INDEX_MSG },
		{ "unlock", [](MID m) { Memory::unlock(m); return 0LL; }, 0,
				INDEX_MSG, "Condition ' p_MID.is_null() ' failed.", INDEX_MSG },
		{ "free_dynamic", [](MID m) { Memory::free_dynamic(m); return 0LL; }, 0,
				INDEX_MSG, "Condition ' p_MID.is_null() ' failed.", INDEX_MSG },
	};
	for (const Case &c : cases) {
		const std::pair<MID, const char *> inputs[] = {
			{ null_mid, c.on_null }, { no_record, c.on_no_record }, { bad_pool, c.on_bad_pool }
		};
		for (const auto &in : inputs) {
			// A new capture per call lets the whole message list be compared, so a correct report
			// followed by an extra one also fails.
			ErrorCapture cap;
			EXPECT_EQ(c.op(in.first), c.expected) << c.name;
			if (in.second) {
				EXPECT_EQ(cap.messages(), std::vector<std::string>{ in.second }) << c.name;
			} else {
				EXPECT_EQ(cap.count(), 0u) << c.name;
			}
		}
	}
	EXPECT_TRUE(spy.calls.empty());
}

TEST(Memory, DynamicBlockThroughTheFacade) {
	ErrorCapture cap;
	// Without a pool argument the block comes from pool 0, as the index check below confirms.
	MID m = Memory::alloc_dynamic(10, "facade");
	ASSERT_FALSE(m.is_null());
	EXPECT_EQ(m._pool_index, 0);
	EXPECT_TRUE(Memory::is_valid(m));
	EXPECT_EQ(Memory::get_size(m), 10);
	EXPECT_FALSE(Memory::is_locked(m));
	EXPECT_EQ(Memory::lock(m), OK);
	EXPECT_TRUE(Memory::is_locked(m));
	char *p = (char *)Memory::get(m);
	ASSERT_NE(p, nullptr);
	memcpy(p, "abcdefghij", 10);
	Memory::unlock(m);
	EXPECT_EQ(Memory::resize_dynamic(m, 1000), OK);
	EXPECT_EQ(Memory::get_size(m), 1000);
	// The address is fetched again under a new lock, because growing from 10 to 1000 bytes may
	// move the block; p is not used after the resize.
	Memory::lock(m);
	EXPECT_EQ(memcmp(Memory::get(m), "abcdefghij", 10), 0);
	Memory::unlock(m);
	EXPECT_EQ(cap.count(), 0u);

	// A refused resize leaves the block alone: its size is still 1000 afterwards.
	EXPECT_EQ(Memory::resize_dynamic(m, -1), ERR_INVALID_PARAMETER);
	EXPECT_EQ(cap.last(), "Condition ' p_bytes<0 ' failed. returned: ERR_INVALID_PARAMETER");
	EXPECT_EQ(Memory::get_size(m), 1000);

	Memory::free_dynamic(m);
	cap.clear();
	// m itself is not cleared by the free; it still carries its index and record, so the question
	// reaches the pool, which finds the record's pointer empty.
	EXPECT_FALSE(Memory::is_valid(m)); // the pool says why
	EXPECT_EQ(cap.last(), "Condition ' alloc_item->ptr==__null ' failed. returned: false");
}

// No dynamic block grows past the stated bound, whoever asks: a larger
// request reaches no pool, is reported and counted as refused, and a block
// asked to grow past it keeps its size. The bound itself is taken.
TEST(Memory, ADynamicBlockPastTheBoundIsRefused) {
	PoolRegistryGuard guard;
	SpyPool spy;
	Memory::add_dynamic_pool(&spy); // pool 1
	MID block = Memory::alloc_dynamic(16, "block");
	ASSERT_FALSE(block.is_null());
	// The smallest size over the bound and the largest an int can hold.
	for (int bytes : { Memory::MAX_BLOCK_BYTES + 1, INT_MAX }) {
		ErrorCapture cap;
		// The counter runs on across tests, so only its growth is compared: one refusal for the
		// allocation and one for the resize make 2.
		const uint32_t refused = Memory::get_refused_requests();
		// Aimed at the spy in pool 1, while block lives in pool 0; the empty call list after the
		// loop therefore proves the refusal came before the pool.
		EXPECT_TRUE(Memory::alloc_dynamic(bytes, "d", 1).is_null()) << bytes;
		EXPECT_EQ(cap.last(), "Condition ' p_bytes > MAX_BLOCK_BYTES ' failed. returned: MID()");
		EXPECT_EQ(Memory::resize_dynamic(block, bytes), ERR_OUT_OF_MEMORY) << bytes;
		EXPECT_EQ(cap.last(), "Condition ' p_bytes > MAX_BLOCK_BYTES ' failed. returned: ERR_OUT_OF_MEMORY");
		EXPECT_EQ(cap.count(), 2u);
		EXPECT_EQ(Memory::get_refused_requests() - refused, 2u) << bytes;
		EXPECT_EQ(Memory::get_size(block), 16);
	}
	EXPECT_TRUE(spy.calls.empty());
	ErrorCapture cap;
	ASSERT_EQ(Memory::resize_dynamic(block, Memory::MAX_BLOCK_BYTES), OK);
	EXPECT_EQ(Memory::get_size(block), Memory::MAX_BLOCK_BYTES);
	// Freed before the next allocation, so two blocks of the maximum size never exist at once.
	Memory::free_dynamic(block);
	MID largest = Memory::alloc_dynamic(Memory::MAX_BLOCK_BYTES, "largest");
	ASSERT_FALSE(largest.is_null());
	Memory::free_dynamic(largest);
	EXPECT_EQ(cap.count(), 0u);
}

TEST(Memory, DynamicUsageSumsEveryPool) {
	PoolRegistryGuard guard;
	// Other blocks may be alive already, so the sums are checked relative to this: 300 for the
	// block, then 300 + 1000 = 1300 with the spy's figure.
	size_t base = Memory::get_dynamic_mem_usage();
	MID m = Memory::alloc_dynamic(300, "usage");
	EXPECT_EQ(Memory::get_dynamic_mem_usage(), base + 300);
	SpyPool spy;
	spy.used = 1000;
	Memory::add_dynamic_pool(&spy);
	EXPECT_EQ(Memory::get_dynamic_mem_usage(), base + 1300);
	Memory::free_dynamic(m);
}

TEST(Memory, StaticOperations) {
	ErrorCapture cap;
	unsigned char *p = (unsigned char *)Memory::alloc_static(32, "d");
	ASSERT_NE(p, nullptr);
	memset(p, 0xAB, 32);
	p = (unsigned char *)Memory::realloc_static(p, 64);
	ASSERT_NE(p, nullptr);
	// Byte 31 is the last of the original 32, so it shows that the entire old content survived the
	// move to 64 bytes.
	EXPECT_EQ(p[31], 0xAB);
	Memory::free_static(p);

	unsigned char *z = (unsigned char *)Memory::calloc_static(8, 4, "d");
	ASSERT_NE(z, nullptr);
	for (int i = 0; i < 32; i++) {
		EXPECT_EQ(z[i], 0);
	}
	Memory::free_static(z);
	EXPECT_EQ(Memory::get_static_mem_usage(), 0u); // the malloc pool keeps no books
	EXPECT_EQ(cap.count(), 0u);

	// 0 bytes are refused by the pool, then by calloc.
	EXPECT_EQ(Memory::calloc_static(4, 0, "d"), nullptr);
	// Messages come innermost first: the pool refuses 0 bytes, then calloc reports the null it was
	// given.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
									  "Condition ' p_bytes==0 ' failed. returned: 0",
									  "Condition ' !data ' failed. returned: data",
							  }));
	// A count times size that overflows is refused, never wrapped.
	cap.clear();
	// With a 64-bit size_t the product is 2^65 - 4, which does not fit.
	EXPECT_EQ(Memory::calloc_static(SIZE_MAX / 2, 4, "d"), nullptr);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' !data ' failed. returned: data" });
}

TEST(Memory, StaticOperationsWithoutAStaticPool) {
	// The checks share one condition text; functions that return a value add what they returned,
	// and free_static, being void, does not.
	const std::string none = "Condition ' !MemoryPoolStatic::get_singleton() ' failed.";
	const std::string none_null = none + " returned: __null";
	int dummy = 0;
	struct Case {
		std::function<bool()> op; // true when the neutral result came back
		std::vector<std::string> messages;
	};
	// Entries with two messages are layered calls: the inner allocation reports the absent pool,
	// then the caller reports the null it received.
	const Case cases[] = {
		{ [] { return Memory::alloc_static(8, "d") == nullptr; }, { none_null } },
		{ [] { return Memory::calloc_static(2, 4, "d") == nullptr; }, { none_null, "Condition ' !data ' failed. returned: data" } },
		{ [&] { return Memory::realloc_static(&dummy, 8) == nullptr; }, { none_null } },
		{ [&] { Memory::free_static(&dummy); return true; }, { none } },
		{ [] { return Memory::get_static_mem_usage() == 0; }, { none + " returned: 0" } },
		{ [] { return memnew(std::string("x")) == nullptr; }, { none_null } },
		{ [] { return memnew_arr(int, 3) == nullptr; }, { none_null, "Condition ' !mem ' failed. returned: failptr" } },
	};
	for (const Case &c : cases) {
		// Created for each case and declared before the capture, so the pool is taken away afresh
		// every time and is back before the next case.
		NoStaticPool no_pool;
		ErrorCapture cap;
		EXPECT_TRUE(c.op());
		EXPECT_EQ(cap.messages(), c.messages);
	}
	// Confirms that the guard put the pool back, which later tests rely on.
	EXPECT_NE(MemoryPoolStatic::get_singleton(), nullptr);
}

namespace {
// Log of constructions and destructions shared by the tests below; each one that reads it clears
// it first.
std::vector<std::string> g_life;

struct Counted {
	int id;
	static int next;
	// Ids follow construction order, so a test that expects "+0" must reset next beforehand.
	Counted() :
			id(next++) { g_life.push_back("+" + std::to_string(id)); }
	~Counted() { g_life.push_back("-" + std::to_string(id)); }
};
int Counted::next = 0;

struct alignas(16) Wide {
	// The initial values let a test tell a constructed element from raw memory.
	double d[2] = { 1.0, 2.0 };
};

struct BaseA {
	virtual ~BaseA() { g_life.push_back("~BaseA"); }
	long a = 1;
};
struct BaseB {
	virtual ~BaseB() { g_life.push_back("~BaseB"); }
	long b = 2;
};
// With two polymorphic bases, the BaseB part cannot start at the object's own address, which is
// what the memdelete test needs.
struct Derived : BaseA, BaseB {
	std::string text = std::string(100, 'x'); // owns heap memory
	~Derived() override { g_life.push_back("~Derived"); }
};
} // namespace

TEST(Memory, TaggedNewAndMemdelete) {
	g_life.clear();
	Derived *d = memnew(Derived);
	ASSERT_NE(d, nullptr);
	BaseB *through_second_base = d;
	EXPECT_NE((void *)through_second_base, (void *)d);
	// The whole object is destroyed and the block freed from its start, even
	// through a base that does not start the object.
	memdelete(through_second_base);
	// Standard destruction order: the derived body first, then the bases in reverse order of
	// declaration.
	EXPECT_EQ(g_life, (std::vector<std::string>{ "~Derived", "~BaseB", "~BaseA" }));
}

TEST(Memory, ArraysKeepTheirCountBeforeElementZero) {
	ErrorCapture cap;
	g_life.clear();
	Counted::next = 0;
	// A count of zero is an ordinary request: null comes back with no report and no constructor
	// call.
	EXPECT_EQ(memnew_arr_template<Counted>(0, "d"), nullptr);
	EXPECT_TRUE(g_life.empty());
	EXPECT_EQ(cap.count(), 0u);

	Counted *arr = memnew_arr_template<Counted>(3, "d");
	ASSERT_NE(arr, nullptr);
	uint32_t stored;
	// Reads the four bytes just in front of element zero; memcpy avoids any assumption about the
	// type stored there.
	memcpy(&stored, (const char *)arr - 4, 4);
	EXPECT_EQ(stored, 3u);
	EXPECT_EQ(memarr_len(arr), 3u);
	// The elements stay on a 16-byte boundary even though the count sits directly before them.
	EXPECT_EQ((uintptr_t)arr % 16, 0u);
	EXPECT_EQ(g_life, (std::vector<std::string>{ "+0", "+1", "+2" }));
	g_life.clear();
	memdelete_arr(arr);
	// Elements are destroyed from the first to the last, the opposite of what the language's own
	// delete[] does.
	EXPECT_EQ(g_life, (std::vector<std::string>{ "-0", "-1", "-2" }));

	Wide *w = memnew_arr(Wide, 5);
	ASSERT_NE(w, nullptr);
	for (int i = 0; i < 5; i++) {
		EXPECT_EQ((uintptr_t)&w[i] % 16, 0u);
		EXPECT_EQ(w[i].d[1], 2.0);
	}
	EXPECT_EQ(memarr_len(w), 5u);
	memdelete_arr(w);
	EXPECT_EQ(cap.count(), 0u);
}

// The array size is computed in 64 bits: a count whose bytes pass INT_MAX is
// refused before any element is constructed.
TEST(Memory, OversizedArrayIsRefused) {
	ErrorCapture cap;
	g_life.clear();
	// Counted holds one int, so this asks for 4294967295 * 4 = 17179869180 bytes, far more than an
	// int can express.
	EXPECT_EQ(memnew_arr_template<Counted>(UINT_MAX, "d"), nullptr);
	// The characters alone are exactly INT_MAX bytes; the room for the count in front takes the
	// total over it.
	EXPECT_EQ(memnew_arr_template<char>(INT_MAX, "d"), nullptr);
	EXPECT_TRUE(g_life.empty());
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
									  "Condition ' !mem ' failed. returned: failptr",
									  "Condition ' !mem ' failed. returned: failptr",
							  }));
	// The check lives in a template, so the report names the header rather than the source file.
	EXPECT_EQ(cap.reports()[0].file, "os/memory.h");
}

TEST(Memory, NewInsideADynamicBlock) {
	ErrorCapture cap;
	MID mid;
	// The last argument is an offset: the block gets 16 extra bytes and the object is built after
	// them, giving 16 + 16 = 32 bytes in all. The new handle is written to mid.
	Wide *w = new (&mid, 0, 16) Wide;
	ASSERT_NE(w, nullptr);
	EXPECT_FALSE(mid.is_null());
	EXPECT_TRUE(Memory::is_locked(mid)); // left locked for the caller
	EXPECT_EQ(Memory::get_size(mid), (long long)sizeof(Wide) + 16);
	EXPECT_EQ((char *)w, (char *)Memory::get(mid) + 16);
	EXPECT_EQ(w->d[0], 1.0);

	// The handle must be null on entry; overwriting one in use would lose its block. mid is left
	// as it was, so it can still be unlocked and freed.
	EXPECT_EQ(new (&mid, 0, 0) Wide, nullptr); // the handle is in use
	EXPECT_EQ(cap.last(), "Condition ' !p_mid->is_null() ' failed. returned: failptr");
	Memory::unlock(mid);
	// No destructor call is needed first, because Wide holds only doubles.
	Memory::free_dynamic(mid);

	// An offset that would take the size past INT_MAX (or below 0) is refused.
	for (int offset : { INT_MAX, -64 }) {
		MID other;
		cap.clear();
		EXPECT_EQ(new (&other, 0, offset) Wide, nullptr);
		EXPECT_TRUE(other.is_null());
		// This text is the opposite of the earlier one: here the handle was null on entry and is
		// still null after the attempt, so there is nothing to free.
		EXPECT_EQ(cap.last(), "Condition ' p_mid->is_null() ' failed. returned: failptr");
	}
}
