#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/libc/memory_pool_dynamic_malloc.h"
#include "os/memory.h"
#include "support/engine_env.h"
#include "support/error_capture.h"
#include "support/exhaust_pool.h"
#include "types/dvector.h"

namespace {

// Block header as stored: element count, then reference count.
struct BlockHeader {
	int32_t count;
	int32_t refcount;
};

BlockHeader header_of(MID p_mid) {
	BlockHeader h = { -1, -1 };
	if (Memory::lock(p_mid) != OK) {
		return h;
	}
	memcpy(&h, Memory::get(p_mid), sizeof(h));
	Memory::unlock(p_mid);
	return h;
}

// An element that records its life and owns heap memory, so that a missed
// destruction shows as a leak and a double one as a double free.
struct Tracked {
	static std::vector<std::string> log;
	static int alive;
	int *value;

	Tracked() :
			value(new int(-7)) { alive++; }
	Tracked(const Tracked &p_o) :
			value(new int(*p_o.value)) { alive++; }
	Tracked &operator=(const Tracked &p_o) {
		*value = *p_o.value;
		return *this;
	}
	explicit Tracked(int p_v) :
			value(new int(p_v)) { alive++; }
	~Tracked() {
		log.push_back("~" + std::to_string(*value));
		delete value;
		alive--;
	}
};
std::vector<std::string> Tracked::log;
int Tracked::alive = 0;

struct Vec3 {
	float x = 0, y = 0, z = 0;
};

template <class T>
void expect_exact_block_sizes() {
	DVector<T> v;
	for (int n : { 1, 2, 7, 100 }) {
		ASSERT_EQ(v.resize(n), OK);
		EXPECT_EQ(v.size(), n);
		EXPECT_EQ(Memory::get_size(v.get_mid()), (long long)(8 + n * sizeof(T))) << "n=" << n << " sizeof=" << sizeof(T);
	}
	ASSERT_EQ(v.resize(3), OK); // shrinking resizes the block too
	EXPECT_EQ(Memory::get_size(v.get_mid()), (long long)(8 + 3 * sizeof(T)));
}

DVector<int> make_ints(std::initializer_list<int> p_values) {
	DVector<int> v;
	for (int x : p_values) {
		v.push_back(x);
	}
	return v;
}

std::vector<int> to_std(const DVector<int> &p_v) {
	std::vector<int> out;
	for (int i = 0; i < p_v.size(); i++) {
		out.push_back(p_v.get(i));
	}
	return out;
}

} // namespace

TEST(DVector, BlockIsHeaderPlusElementsExactly) {
	expect_exact_block_sizes<unsigned char>();
	expect_exact_block_sizes<char>();
	expect_exact_block_sizes<int>();
	expect_exact_block_sizes<float>();
	expect_exact_block_sizes<double>();
	expect_exact_block_sizes<Vec3>();
}

TEST(DVector, PushBackGrowsBlockOneElementAtATime) {
	DVector<int> v;
	EXPECT_TRUE(v.get_mid().is_null());
	EXPECT_EQ(v.push_back(11), OK);
	EXPECT_EQ(v.size(), 1);
	EXPECT_EQ(header_of(v.get_mid()).count, 1);
	EXPECT_EQ(header_of(v.get_mid()).refcount, 1);
	EXPECT_EQ(Memory::get_size(v.get_mid()), 12);
	v.push_back(12);
	EXPECT_EQ(Memory::get_size(v.get_mid()), 16);
	EXPECT_EQ(to_std(v), (std::vector<int>{ 11, 12 }));
}

TEST(DVector, CopiesShareAndAWriteGivesThePrivateCopy) {
	ErrorCapture cap;
	DVector<int> a = make_ints({ 1, 2, 3 });
	DVector<int> b = a;
	EXPECT_EQ(a.get_mid(), b.get_mid());
	EXPECT_EQ(header_of(a.get_mid()).refcount, 2);

	// Resizing to the current count changes nothing, not even the sharing.
	EXPECT_EQ(a.resize(3), OK);
	EXPECT_EQ(a.get_mid(), b.get_mid());

	a.set(0, 9);
	EXPECT_NE(a.get_mid(), b.get_mid());
	EXPECT_EQ(to_std(a), (std::vector<int>{ 9, 2, 3 }));
	EXPECT_EQ(to_std(b), (std::vector<int>{ 1, 2, 3 }));
	EXPECT_EQ(header_of(a.get_mid()).refcount, 1);
	EXPECT_EQ(header_of(b.get_mid()).refcount, 1);
	EXPECT_EQ(Memory::get_size(a.get_mid()), 8 + 3 * 4);

	// Assignment to itself and between sharers keeps the count right.
	DVector<int> &a_ref = a;
	a = a_ref;
	EXPECT_EQ(header_of(a.get_mid()).refcount, 1);
	b = a;
	b = a;
	EXPECT_EQ(header_of(a.get_mid()).refcount, 2);
	EXPECT_EQ(to_std(b), (std::vector<int>{ 9, 2, 3 }));
	EXPECT_EQ(cap.count(), 0u);
}

TEST(DVector, ResizeErrors) {
	ErrorCapture cap;
	DVector<int> v = make_ints({ 1, 2 });
	EXPECT_EQ(v.resize(-1), ERR_INVALID_PARAMETER);
	EXPECT_EQ(cap.last(), "Condition ' p_size<0 ' failed. returned: ERR_INVALID_PARAMETER");
	EXPECT_EQ(cap.reports().back().file, "types/dvector.h");
	EXPECT_EQ(to_std(v), (std::vector<int>{ 1, 2 }));
}

TEST(DVector, ResizeToZeroAndClearFreeTheBlock) {
	MemoryPoolDynamicMalloc *pool = test_env::dynamic_pool();
	int before = pool->get_total_mem_allocs_used();
	DVector<int> v = make_ints({ 1, 2, 3 });
	EXPECT_EQ(pool->get_total_mem_allocs_used(), before + 1);
	EXPECT_EQ(v.resize(0), OK);
	EXPECT_EQ(v.size(), 0);
	EXPECT_TRUE(v.get_mid().is_null());
	EXPECT_EQ(pool->get_total_mem_allocs_used(), before);

	v = make_ints({ 4 });
	DVector<int> shared = v;
	v.clear();
	EXPECT_TRUE(v.get_mid().is_null());
	EXPECT_EQ(to_std(shared), (std::vector<int>{ 4 }));
	EXPECT_EQ(header_of(shared.get_mid()).refcount, 1);
}

TEST(DVector, OutOfRangeGetReportsAndGivesDefault) {
	ErrorCapture cap;
	DVector<int> v = make_ints({ 5, 6 });
	DVector<int> empty;
	DVector<Vec3> vecs;
	EXPECT_EQ(vecs.resize(1), OK);
	vecs.set(0, Vec3{ 1, 2, 3 });

	struct Case {
		int got;
		int expected;
	};
	const Case cases[] = {
		{ v.get(v.size()), 0 },
		{ v.get(-1), 0 },
		{ v[2], 0 },
		{ empty.get(0), 0 },
		{ (int)vecs.get(1).x, 0 },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.got, c.expected);
	}
	ASSERT_EQ(cap.count(), 5u);
	for (const std::string &m : cap.messages()) {
		EXPECT_EQ(m, "Index p_index out of size (size()).");
	}

	cap.clear();
	v.set(2, 1);
	empty.set(0, 1);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Index p_index out of size (size()).", "Index p_index out of size (size())." }));
	EXPECT_EQ(to_std(v), (std::vector<int>{ 5, 6 }));
	EXPECT_EQ(empty.size(), 0);

	Tracked::log.clear();
	{
		DVector<Tracked> t;
		Tracked got = t.get(0);
		EXPECT_EQ(*got.value, -7); // the element type's default value
	}
}

TEST(DVector, GetAndSetRefusedDuringDirectAccess) {
	ErrorCapture cap;
	DVector<int> v = make_ints({ 1, 2, 3 });
	v.write_lock();
	EXPECT_TRUE(v.is_locked());
	EXPECT_EQ(v.get(0), 0);
	v.set(1, 50);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
										  "Condition ' Memory::is_locked(mem) ' failed. returned: ret",
										  "Condition ' Memory::is_locked(mem) ' failed.",
								  }));
	int *w = v.write();
	ASSERT_NE(w, nullptr);
	EXPECT_EQ(w[1], 2); // set had no effect
	w[2] = 30;
	EXPECT_EQ(v.size(), 3); // size still reads under its own short lock
	v.write_unlock();
	EXPECT_FALSE(v.is_locked());

	cap.clear();
	v.set(1, 20);
	EXPECT_EQ(to_std(v), (std::vector<int>{ 1, 20, 30 }));

	const DVector<int> &cv = v;
	cv.read_lock();
	EXPECT_EQ(cv.get(0), 0);
	EXPECT_EQ(cap.last(), "Condition ' Memory::is_locked(mem) ' failed. returned: ret");
	EXPECT_EQ(cv.read()[2], 30);
	cv.read_unlock();
	EXPECT_EQ(cv.get(0), 1);
}

TEST(DVector, WriteLockOnSharedArrayCopiesFirst) {
	DVector<int> a = make_ints({ 1, 2 });
	DVector<int> b = a;
	a.write_lock();
	a.write()[0] = 100;
	a.write_unlock();
	EXPECT_EQ(to_std(a), (std::vector<int>{ 100, 2 }));
	EXPECT_EQ(to_std(b), (std::vector<int>{ 1, 2 }));

	// Read access never copies.
	DVector<int> c = b;
	c.read_lock();
	EXPECT_EQ(c.read()[1], 2);
	c.read_unlock();
	EXPECT_EQ(c.get_mid(), b.get_mid());
}

TEST(DVector, DirectAccessOnEmptyArray) {
	ErrorCapture cap;
	DVector<int> v;
	v.write_lock();
	EXPECT_EQ(v.write(), nullptr);
	v.write_unlock();
	v.read_lock();
	EXPECT_EQ(v.read(), nullptr);
	v.read_unlock();
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_FALSE(v.is_locked());
	EXPECT_EQ(cap.last(), "Index p_MID._pool_index out of size (memory_pools_in_use).");
}

TEST(DVector, Remove) {
	ErrorCapture cap;
	DVector<int> v = make_ints({ 10, 20, 30 });
	DVector<int> shared = v;
	v.remove(1);
	EXPECT_EQ(to_std(v), (std::vector<int>{ 10, 30 }));
	EXPECT_EQ(Memory::get_size(v.get_mid()), 8 + 2 * 4);
	EXPECT_EQ(to_std(shared), (std::vector<int>{ 10, 20, 30 }));
	EXPECT_EQ(cap.count(), 0u);

	for (int bad : { 2, -1 }) {
		v.remove(bad);
		EXPECT_EQ(cap.last(), "Index p_index out of size (size()).");
		EXPECT_EQ(to_std(v), (std::vector<int>{ 10, 30 }));
	}
	shared.remove(3);
	EXPECT_EQ(cap.last(), "Index p_index out of size (size()).");
	EXPECT_EQ(shared.size(), 3);

	v.remove(1);
	v.remove(0);
	EXPECT_TRUE(v.get_mid().is_null());
}

TEST(DVector, ElementsAreConstructedAndDestroyedExactlyOnce) {
	Tracked::log.clear();
	int alive0 = Tracked::alive;
	{
		DVector<Tracked> a;
		ASSERT_EQ(a.resize(3), OK);
		EXPECT_EQ(Tracked::alive, alive0 + 3);
		EXPECT_EQ(*a.get(2).value, -7); // default-constructed
		for (int i = 0; i < 3; i++) {
			a.set(i, Tracked(i));
		}
		Tracked::log.clear();
		ASSERT_EQ(a.resize(1), OK); // shrinking destroys the tail in increasing order
		EXPECT_EQ(Tracked::log, (std::vector<std::string>{ "~1", "~2" }));
		a.push_back(Tracked(5));
		a.push_back(Tracked(6));

		DVector<Tracked> b = a;
		b.set(0, Tracked(9)); // the copy copy-constructs every element
		EXPECT_EQ(Tracked::alive, alive0 + 6);
		b.remove(0);
		EXPECT_EQ(*b.get(0).value, 5);
		EXPECT_EQ(*b.get(1).value, 6);
		Tracked::log.clear();
	}
	// The last holders going away destroy every element.
	EXPECT_EQ(Tracked::alive, alive0);
	EXPECT_EQ(Tracked::log.size(), 5u);
}

// Sizes are computed in 64 bits: a count whose block would pass INT_MAX (or
// wrap around to a small block) is refused, and the array stays as it was.
TEST(DVector, OversizedResizeIsRefusedNotWrapped) {
	struct Big16 {
		char b[16];
	};
	struct Big64 {
		char b[64];
	};
	ErrorCapture cap;
	DVector<Big16> wrap;
	EXPECT_EQ(wrap.resize(2), OK);
	// 16 * 2^28 = 2^32: in 32 bits this is a block of 8 bytes.
	EXPECT_EQ(wrap.resize(1 << 28), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(cap.last(), "Condition ' sizeof(Header)+p_size*sizeof(T) > INT_MAX ' failed. returned: ERR_OUT_OF_MEMORY");
	EXPECT_EQ(wrap.size(), 2);
	EXPECT_EQ(Memory::get_size(wrap.get_mid()), 8 + 32);

	DVector<Big64> big;
	EXPECT_EQ(big.resize(INT_MAX / 64 + 1), ERR_OUT_OF_MEMORY); // just over INT_MAX
	EXPECT_TRUE(big.get_mid().is_null());
	DVector<int> ints;
	EXPECT_EQ(ints.resize(INT_MAX), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(ints.size(), 0);
}

// No array grows past its stated bound, whatever its element: the block
// stays within 256 MiB. The bound itself is taken.
TEST(DVector, AGrowthPastTheBoundIsRefused) {
	ErrorCapture cap;
	DVector<int> ints;
	EXPECT_EQ(ints.resize(DVector<int>::MAX_SIZE + 1), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(cap.last(), "Condition ' p_size > MAX_SIZE ' failed. returned: ERR_OUT_OF_MEMORY");
	EXPECT_EQ(ints.size(), 0);
	DVector<double> reals;
	ASSERT_EQ(reals.resize(3), OK);
	EXPECT_EQ(reals.resize(DVector<double>::MAX_SIZE + 1), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(reals.size(), 3);
	EXPECT_EQ(DVector<unsigned char>::MAX_SIZE, (1 << 28) - 8);
	EXPECT_EQ(DVector<double>::MAX_SIZE, ((1 << 28) - 8) / 8);
	cap.clear();
	DVector<unsigned char> largest;
	EXPECT_EQ(largest.resize(DVector<unsigned char>::MAX_SIZE), OK);
	EXPECT_EQ(Memory::get_size(largest.get_mid()), 1 << 28);
	EXPECT_EQ(cap.count(), 0u);
}

// Emptying an array needs no memory: a shared block is let go of, not
// copied first, so it works when no copy could be made.
TEST(DVector, ClearOfASharedArrayNeedsNoMemory) {
	DVector<int> a = make_ints({ 1, 2, 3 });
	DVector<int> b = a;
	{
		ExhaustPool full;
		ErrorCapture cap;
		a.clear();
		EXPECT_EQ(cap.count(), 0u);
		EXPECT_EQ(a.size(), 0);
		EXPECT_TRUE(a.get_mid().is_null());
		EXPECT_EQ(to_std(b), (std::vector<int>{ 1, 2, 3 }));
		EXPECT_EQ(header_of(b.get_mid()).refcount, 1);
		DVector<int> c = b;
		EXPECT_EQ(c.resize(0), OK);
		EXPECT_EQ(cap.count(), 0u);
	}
	EXPECT_EQ(header_of(b.get_mid()).refcount, 1);
	b.set(0, 7);
	EXPECT_EQ(to_std(b), (std::vector<int>{ 7, 2, 3 }));
}

// When the private copy cannot be made, a change must not reach the block
// that the other holder still shares.
TEST(DVector, FailedCopyOnWriteLeavesSharersAlone) {
	DVector<int> a = make_ints({ 1, 2, 3 });
	DVector<int> b = a;
	{
		ExhaustPool full;
		ErrorCapture cap;
		a.set(0, 99);
		EXPECT_EQ(a.resize(1), ERR_OUT_OF_MEMORY);
		EXPECT_EQ(a.push_back(4), ERR_OUT_OF_MEMORY);
		a.remove(0);
		a.write_lock();
		EXPECT_EQ(a.write(), nullptr);
		a.write_unlock();
		EXPECT_GE(cap.count(), 4u);
		EXPECT_EQ(to_std(a), (std::vector<int>{ 1, 2, 3 }));
		EXPECT_EQ(to_std(b), (std::vector<int>{ 1, 2, 3 }));
		EXPECT_EQ(a.get_mid(), b.get_mid());
		EXPECT_EQ(header_of(a.get_mid()).refcount, 2);
		EXPECT_FALSE(a.is_locked());
	}
	a.set(0, 99);
	EXPECT_EQ(to_std(a), (std::vector<int>{ 99, 2, 3 }));
	EXPECT_EQ(to_std(b), (std::vector<int>{ 1, 2, 3 }));
}

// A block under direct access keeps its elements and its place until the
// access ends.
TEST(DVector, ResizeRefusedDuringDirectAccess) {
	ErrorCapture cap;
	DVector<Tracked> v;
	v.push_back(Tracked(1));
	v.push_back(Tracked(2));
	v.read_lock();
	const Tracked *p = v.read();
	for (int n : { 0, 1, 3 }) {
		EXPECT_EQ(v.resize(n), ERR_LOCKED);
		EXPECT_EQ(cap.last(), "Condition ' Memory::is_locked(mem) ' failed. returned: ERR_LOCKED");
	}
	EXPECT_EQ(v.push_back(Tracked(3)), ERR_LOCKED);
	v.remove(0);
	EXPECT_EQ(cap.last(), "Condition ' Memory::is_locked(mem) ' failed.");
	EXPECT_EQ(*p[1].value, 2);
	EXPECT_EQ(v.read(), p);
	v.read_unlock();
	EXPECT_EQ(v.size(), 2);
	EXPECT_EQ(v.resize(0), OK);
}

// The scope guards: the lock is held exactly as long as the guard lives and
// is released on every way out, including an early return from a loop.
namespace {

// Sums up to the first negative element, leaving the loop by return.
int sum_until_negative(const DVector<int> &p_v) {
	DVectorRead<int> r(p_v);
	int sum = 0;
	for (int i = 0; i < r.size(); i++) {
		if (r.ptr()[i] < 0) {
			return sum;
		}
		sum += r.ptr()[i];
	}
	return sum;
}

// Doubles the elements up to the first zero, leaving by return.
void double_until_zero(DVector<int> &p_v) {
	DVectorWrite<int> w(p_v);
	for (int i = 0; i < w.size(); i++) {
		if (w.ptr()[i] == 0) {
			return;
		}
		w.ptr()[i] *= 2;
	}
}

} // namespace

TEST(DVectorGuards, HoldTheLockForTheirScope) {
	struct Case {
		const char *name;
		std::vector<int> values;
	};
	const Case cases[] = {
		{ "empty", {} },
		{ "one", { 7 } },
		{ "several", { 1, 2, 3, 4 } },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ErrorCapture cap;
		DVector<int> v;
		for (int x : c.values) {
			v.push_back(x);
		}
		// The empty array has no block to lock (nor to ask about).
		const bool has_block = !c.values.empty();
		auto locked = [&v] { return !v.get_mid().is_null() && v.is_locked(); };
		{
			DVectorRead<int> r(v);
			EXPECT_EQ(locked(), has_block);
			EXPECT_EQ(r.size(), (int)c.values.size());
			EXPECT_EQ(r.ptr() != nullptr, has_block);
			for (int i = 0; i < r.size(); i++) {
				EXPECT_EQ(r.ptr()[i], c.values[i]);
			}
			// A second reader nests; the first keeps its lock after it goes.
			{
				DVectorRead<int> again(v);
				EXPECT_EQ(again.ptr(), r.ptr());
			}
			EXPECT_EQ(locked(), has_block);
		}
		EXPECT_FALSE(locked());
		{
			DVectorWrite<int> w(v);
			EXPECT_EQ(locked(), has_block);
			EXPECT_EQ(w.size(), (int)c.values.size());
			for (int i = 0; i < w.size(); i++) {
				w.ptr()[i] += 10;
			}
		}
		EXPECT_FALSE(locked());
		for (int i = 0; i < (int)c.values.size(); i++) {
			EXPECT_EQ(v.get(i), c.values[i] + 10);
		}
		EXPECT_EQ(cap.count(), 0u);
	}
}

TEST(DVectorGuards, ReleaseOnEarlyReturn) {
	ErrorCapture cap;
	DVector<int> v = make_ints({ 3, 4, -1, 5 });
	EXPECT_EQ(sum_until_negative(v), 7);
	EXPECT_FALSE(v.is_locked());

	DVector<int> w = make_ints({ 1, 2, 0, 5 });
	double_until_zero(w);
	EXPECT_FALSE(w.is_locked());
	EXPECT_EQ(to_std(w), (std::vector<int>{ 2, 4, 0, 5 }));
	// The array is usable again at once: set and resize are not refused.
	w.set(3, 6);
	EXPECT_EQ(w.resize(5), OK);
	EXPECT_EQ(cap.count(), 0u);
}

TEST(DVectorGuards, WriteGuardCopiesASharedBlockFirst) {
	DVector<int> a = make_ints({ 1, 2 });
	DVector<int> b = a;
	{
		DVectorWrite<int> w(a);
		w.ptr()[0] = 100;
		EXPECT_FALSE(b.is_locked()); // the sharer's block is not the one held
	}
	EXPECT_EQ(to_std(a), (std::vector<int>{ 100, 2 }));
	EXPECT_EQ(to_std(b), (std::vector<int>{ 1, 2 }));
	EXPECT_NE(a.get_mid(), b.get_mid());

	DVector<int> c = b;
	{
		DVectorRead<int> r(c);
		EXPECT_EQ(r.ptr()[1], 2);
	}
	EXPECT_EQ(c.get_mid(), b.get_mid()); // reading never copies
}

// When the private copy cannot be made the guard holds nothing: no pointer
// into the block the sharer still uses, and no unlock on the way out.
TEST(DVectorGuards, WriteGuardWithoutPrivateCopyHoldsNothing) {
	DVector<int> a = make_ints({ 1, 2, 3 });
	DVector<int> b = a;
	{
		ExhaustPool full;
		ErrorCapture cap;
		{
			DVectorWrite<int> w(a);
			EXPECT_EQ(w.ptr(), nullptr);
			EXPECT_EQ(w.size(), 0);
			EXPECT_FALSE(a.is_locked());
		}
		EXPECT_FALSE(a.is_locked());
		// Only the failed copy is reported: no unlock of a block never locked.
		EXPECT_EQ(cap.last(), "Condition ' new_mem.is_null() ' failed. returned: ERR_OUT_OF_MEMORY");
	}
	EXPECT_EQ(to_std(b), (std::vector<int>{ 1, 2, 3 }));
	EXPECT_EQ(a.get_mid(), b.get_mid());
}

// A lock that cannot be taken (the block's lock count is full) leaves the
// guard empty, and the guard must not release a lock that others hold.
TEST(DVectorGuards, FailedLockIsNotReleasedByTheGuard) {
	DVector<int> v = make_ints({ 1, 2 });
	int held = 0;
	{
		ErrorCapture fill;
		while (Memory::lock(v.get_mid()) == OK) {
			held++;
		}
	}
	ASSERT_GT(held, 0);
	{
		ErrorCapture cap;
		{
			DVectorRead<int> r(v);
			EXPECT_EQ(r.ptr(), nullptr);
			EXPECT_EQ(r.size(), 0);
		}
		{
			DVectorWrite<int> w(v);
			EXPECT_EQ(w.ptr(), nullptr);
		}
		EXPECT_EQ(cap.last(), "Condition ' alloc_item->lock==UINT16_MAX ' failed. returned: ERR_LOCKED");
	}
	// Every lock taken above is still there to be released by its holder.
	ErrorCapture quiet;
	for (int i = 0; i < held; i++) {
		ASSERT_TRUE(v.is_locked()) << i;
		Memory::unlock(v.get_mid());
	}
	EXPECT_FALSE(v.is_locked());
	EXPECT_EQ(quiet.count(), 0u);
}
