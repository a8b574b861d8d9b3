/*
 * Tests Vector by driving resize, insertion, removal and copying, then reading the outcome through
 * up to three observers besides the contents. TrackingPool shows live blocks and requests and can
 * make allocations fail, Tracked counts living objects through a shared static, and ErrorCapture
 * collects the reported messages. Each observer is set up before the operations it watches, and
 * scoped blocks end the vectors' lives before the last Tracked counts are read.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "container_test_support.h"
#include "support/error_capture.h"
#include "types/string/ustring.h"
#include "types/vector.h"

namespace {

// Copies through the const operator[], bounded by size(), so comparing contents adds no index
// report to an active ErrorCapture.
template <class T>
std::vector<T> values(const Vector<T> &p_vector) {
	std::vector<T> out;
	for (int i = 0; i < p_vector.size(); i++) {
		out.push_back(p_vector[i]);
	}
	return out;
}

// Builds by repeated push_back, so it needs a working pool: call it before setting pool.allow to
// 0.
Vector<int> make(std::initializer_list<int> p_values) {
	Vector<int> v;
	for (int x : p_values) {
		v.push_back(x);
	}
	return v;
}

// The one live block of the tracking pool, or 0 bytes when there is none.
size_t only_block(const TrackingPool &p_pool) {
	// A non-fatal check, since gtest's ASSERT macros cannot be used in a function that returns a
	// value.
	EXPECT_LE(p_pool.live.size(), 1u);
	return p_pool.live.empty() ? 0 : p_pool.live.begin()->second.size;
}

// The two texts tell the paths apart: !ptr is expected when an empty vector gets its first buffer,
// !ptrnew when an existing buffer is resized.
const char *OOM_PTR = "Condition ' !ptr ' failed. returned: ERR_OUT_OF_MEMORY";
const char *OOM_PTRNEW = "Condition ' !ptrnew ' failed. returned: ERR_OUT_OF_MEMORY";

} // namespace

TEST(Vector, BufferHoldsExactlyTheElements) {
	// Declared before the vector, so the pool outlives it and still tracks the release of its
	// buffer.
	TrackingPool pool;
	Vector<Sint32> v;
	EXPECT_EQ(v.size(), 0);
	EXPECT_EQ(pool.live.size(), 0u);

	EXPECT_EQ(v.resize(3), OK);
	EXPECT_EQ(only_block(pool), 12u);
	EXPECT_EQ(pool.live.begin()->second.description, "");
	EXPECT_EQ(values(v), (std::vector<Sint32>{ 0, 0, 0 }));

	// There is no spare capacity: 4-byte elements take the block from 12 to 16 bytes, then 20
	// after the insert, 16 after the remove and 8 at size 2.
	EXPECT_FALSE(v.push_back(4));
	EXPECT_EQ(only_block(pool), 16u);
	EXPECT_EQ(v.insert(0, 9), OK);
	EXPECT_EQ(only_block(pool), 20u);
	v.remove(0);
	EXPECT_EQ(only_block(pool), 16u);
	EXPECT_EQ(v.resize(2), OK);
	EXPECT_EQ(only_block(pool), 8u);

	EXPECT_EQ(v.resize(0), OK);
	EXPECT_EQ(v.size(), 0);
	EXPECT_EQ(pool.live.size(), 0u);

	EXPECT_EQ(v.resize(3), OK); // a fresh buffer of exactly 3
	EXPECT_EQ(only_block(pool), 12u);
	EXPECT_EQ(v.resize(3), OK);
	EXPECT_EQ(only_block(pool), 12u);
}

TEST(Vector, ResizeConstructsAndDestroysInOrder) {
	// The count is static, so objects left over from another test would falsify all the numbers
	// below; hence a fatal check.
	ASSERT_EQ(Tracked::alive, 0);
	{
		Vector<Tracked> v;
		EXPECT_EQ(v.resize(4), OK);
		EXPECT_EQ(Tracked::alive, 4);
		for (int i = 0; i < 4; i++) {
			v[i].value = i;
		}
		EXPECT_EQ(v.resize(2), OK);
		EXPECT_EQ(Tracked::alive, 2);
		EXPECT_EQ(v[1].value, 1);
		EXPECT_EQ(v.resize(5), OK);
		EXPECT_EQ(Tracked::alive, 5);
		EXPECT_EQ(v[4].value, 0);
	}
	EXPECT_EQ(Tracked::alive, 0);
	EXPECT_EQ(Tracked::faults, 0);
}

TEST(Vector, NegativeSizeIsRefused) {
	ErrorCapture cap;
	Vector<int> v = make({ 1, 2 });
	EXPECT_EQ(v.resize(-1), ERR_INVALID_PARAMETER);
	EXPECT_EQ(cap.last(), "Condition ' p_size<0 ' failed. returned: ERR_INVALID_PARAMETER");
	// The report must name the header, where the check is made, not this caller.
	EXPECT_EQ(cap.reports()[0].file, "types/vector.h");
	EXPECT_EQ(values(v), (std::vector<int>{ 1, 2 }));
}

TEST(Vector, PushBackReturnsFalseOnSuccess) {
	Vector<int> v;
	for (int i = 0; i < 10; i++) {
		EXPECT_FALSE(v.push_back(i * i));
	}
	EXPECT_EQ(v.size(), 10);
	EXPECT_EQ(v[9], 81);
}

TEST(Vector, Insert) {
	struct Case {
		int pos;
		Error result;
		std::vector<int> expected;
		const char *report;
	};
	// Valid positions run from 0 to size() inclusive, so with three elements 3 is accepted and 4
	// refused. A null report means the call must be silent.
	std::vector<Case> cases = {
		{ 0, OK, { 9, 1, 2, 3 }, nullptr },
		{ 1, OK, { 1, 9, 2, 3 }, nullptr },
		{ 3, OK, { 1, 2, 3, 9 }, nullptr }, // at size(): appends
		{ 4, ERR_INVALID_PARAMETER, { 1, 2, 3 }, "Index p_pos out of size (size()+1)." },
		{ -1, ERR_INVALID_PARAMETER, { 1, 2, 3 }, "Index p_pos out of size (size()+1)." },
	};
	for (const Case &c : cases) {
		// A fresh capture for each row keeps one row's reports out of the next row's count.
		ErrorCapture cap;
		Vector<int> v = make({ 1, 2, 3 });
		EXPECT_EQ(v.insert(c.pos, 9), c.result) << c.pos;
		EXPECT_EQ(values(v), c.expected) << c.pos;
		if (c.report) {
			EXPECT_EQ(cap.messages(), std::vector<std::string>{ c.report }) << c.pos;
		} else {
			EXPECT_EQ(cap.count(), 0u) << c.pos;
		}
	}
	Vector<int> empty;
	EXPECT_EQ(empty.insert(0, 5), OK);
	EXPECT_EQ(values(empty), std::vector<int>{ 5 });
}

TEST(Vector, Remove) {
	struct Case {
		int index;
		std::vector<int> expected;
		bool reported;
	};
	// Unlike insert, remove accepts only existing elements, so index 3 of three is already
	// refused. The refusal shows in the report and the unchanged contents.
	std::vector<Case> cases = {
		{ 0, { 2, 3 }, false },
		{ 1, { 1, 3 }, false },
		{ 2, { 1, 2 }, false },
		{ 3, { 1, 2, 3 }, true },
		{ -1, { 1, 2, 3 }, true },
	};
	for (const Case &c : cases) {
		ErrorCapture cap;
		Vector<int> v = make({ 1, 2, 3 });
		v.remove(c.index);
		EXPECT_EQ(values(v), c.expected) << c.index;
		if (c.reported) {
			EXPECT_EQ(cap.last(), "Index p_index out of size (element_count).") << c.index;
		} else {
			EXPECT_EQ(cap.count(), 0u) << c.index;
		}
	}
	TrackingPool pool;
	Vector<int> one = make({ 7 });
	one.remove(0);
	EXPECT_EQ(one.size(), 0);
	EXPECT_EQ(pool.live.size(), 0u);
}

TEST(Vector, IndexOutOfRangeReportsAndGivesANeutralValue) {
	ErrorCapture cap;
	Vector<int> v = make({ 10, 11 });
	// Selects the const operator[], whose range check is exercised separately.
	const Vector<int> &cv = v;
	Vector<int> empty;
	v[2] = 55; // lands in the neutral value, not past the buffer
	// Reads 0 although 55 was just written out of range: a stray write must not show up in a later
	// bad read.
	int past_end = v[2];
	int negative = v[-1];
	int const_past_end = cv[7];
	int from_empty = empty[0];
	v.set(2, 66);
	v.set(-1, 66);
	EXPECT_EQ(past_end, 0);
	EXPECT_EQ(negative, 0);
	EXPECT_EQ(const_past_end, 0);
	EXPECT_EQ(from_empty, 0);
	EXPECT_EQ(values(v), (std::vector<int>{ 10, 11 }));
	// One report per bad access: one indexed write, four reads and two set calls.
	ASSERT_EQ(cap.count(), 7u);
	for (const std::string &m : cap.messages()) {
		EXPECT_EQ(m, "Condition ' p_index<0 || p_index>=element_count ' failed. returned: aux");
	}
	v.set(1, 12);
	EXPECT_EQ(v[1], 12);
}

TEST(Vector, SizesThatOverflowOrExceedIntMaxAreRefused) {
	ErrorCapture cap;
	TrackingPool pool;
	pool.allow = 0; // the boundary request must reach the pool (and fail there)

	// 268435455 × 8 bytes is the largest block not above INT_MAX.
	Vector<Uint64> v;
	EXPECT_EQ(v.resize(INT_MAX / 8), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(pool.requests, 1);
	EXPECT_EQ(pool.last_request, (size_t)(INT_MAX / 8) * 8);
	// One element more makes 2147483648 bytes, one above INT_MAX.
	EXPECT_EQ(v.resize(INT_MAX / 8 + 1), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(pool.requests, 1); // refused before asking the pool
	EXPECT_EQ(v.size(), 0);

	// 4096 × 1 MiB is 2^32 bytes, which a 32-bit size would wrap to 0.
	struct Big {
		char bytes[1 << 20];
	};
	Vector<Big> big;
	EXPECT_EQ(big.resize(4096), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(pool.requests, 1);

	// With allocation working again, v gets one element, so the next oversized request takes the
	// path for an existing buffer and must keep the 42.
	pool.allow = -1;
	EXPECT_FALSE(v.push_back(42));
	EXPECT_EQ(v.resize(INT_MAX / 4), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(values(v), std::vector<Uint64>{ 42 });
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ OOM_PTR, OOM_PTR, OOM_PTR, OOM_PTRNEW }));
}

TEST(Vector, FailedGrowthLeavesTheVectorUnchanged) {
	ErrorCapture cap;
	TrackingPool pool;
	Vector<int> v = make({ 1, 2, 3 });
	pool.allow = 0;

	EXPECT_TRUE(v.push_back(4));
	// The inner resize reports first, then push_back reports its own failure; insert below passes
	// the error on with a single report.
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ OOM_PTRNEW, "Condition ' resize(element_count+1) ' failed. returned: true" }));
	cap.clear();
	EXPECT_EQ(v.insert(0, 0), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ OOM_PTRNEW });
	EXPECT_EQ(v.resize(5), ERR_OUT_OF_MEMORY);
	EXPECT_EQ(values(v), (std::vector<int>{ 1, 2, 3 }));
	EXPECT_EQ(only_block(pool), 12u);

	Vector<int> empty;
	EXPECT_TRUE(empty.push_back(1));
	EXPECT_EQ(cap.last(), "Condition ' resize(element_count+1) ' failed. returned: true");
	EXPECT_EQ(empty.size(), 0);
	pool.allow = -1;
}

TEST(Vector, FailedShrinkKeepsTheCountInStepWithTheLiveElements) {
	ASSERT_EQ(Tracked::alive, 0);
	{
		ErrorCapture cap;
		TrackingPool pool;
		Vector<Tracked> v;
		EXPECT_EQ(v.resize(3), OK);
		v[0].value = 5;
		pool.allow = 0;
		// Unlike a failed growth, this changes the size: two elements are already destroyed when
		// the reallocation fails. Keeping the count at 3 would make the destructor run on dead
		// objects.
		EXPECT_EQ(v.resize(1), ERR_OUT_OF_MEMORY);
		EXPECT_EQ(cap.last(), OOM_PTRNEW);
		EXPECT_EQ(v.size(), 1);
		EXPECT_EQ(Tracked::alive, 1);
		EXPECT_EQ(v[0].value, 5);
		pool.allow = -1;
	}
	EXPECT_EQ(Tracked::alive, 0);
	EXPECT_EQ(Tracked::faults, 0);
}

// A value passed by reference may be an element of the vector itself; the
// growth that comes first moves the buffer.
TEST(Vector, InsertingOneOfItsOwnElements) {
	Vector<int> v = make({ 1, 2, 3 });
	for (int i = 0; i < 20; i++) {
		EXPECT_FALSE(v.push_back(v[0]));
	}
	EXPECT_EQ(v.size(), 23);
	EXPECT_EQ(v[22], 1);

	Vector<int> w = make({ 1, 2, 3 });
	// The source lies behind, before and at the end relative to the insertion point: {3,1,2,3},
	// then {3,1,1,2,3}, then {3,1,1,2,3,3}. The shift may move the source too.
	EXPECT_EQ(w.insert(0, w[2]), OK);
	EXPECT_EQ(w.insert(2, w[1]), OK);
	EXPECT_EQ(w.insert(5, w[4]), OK);
	EXPECT_EQ(values(w), (std::vector<int>{ 3, 1, 1, 2, 3, 3 }));
}

TEST(Vector, CopiesAreIndependent) {
	ASSERT_EQ(Tracked::alive, 0);
	{
		Vector<Tracked> a;
		EXPECT_EQ(a.resize(3), OK);
		for (int i = 0; i < 3; i++) {
			a[i].value = i + 1;
		}
		Vector<Tracked> b(a);
		b[0].value = 100;
		EXPECT_EQ(a[0].value, 1);

		Vector<Tracked> c;
		// Starts larger than the source, so copy_from must also destroy the four surplus elements.
		EXPECT_EQ(c.resize(7), OK);
		EXPECT_EQ(c.copy_from(a), OK);
		EXPECT_EQ(c.size(), 3);
		EXPECT_EQ(c[2].value, 3);
		c = b;
		// Self-assignment must not clear the source before copying it.
		c = c;
		EXPECT_EQ(c[0].value, 100);
		// Three vectors of three elements each; emptying c below leaves 6.
		EXPECT_EQ(Tracked::alive, 9);

		Vector<Tracked> empty;
		c = empty;
		EXPECT_EQ(c.size(), 0);
		EXPECT_EQ(Tracked::alive, 6);
	}
	EXPECT_EQ(Tracked::alive, 0);
	EXPECT_EQ(Tracked::faults, 0);
}

TEST(Vector, StringElements) {
	Vector<String> v;
	v.push_back("one");
	v.push_back("two");
	// Gives {two, one, two}, and the next insert appends "three". Removing index 1 later takes
	// "one" from v, while the copy keeps it.
	EXPECT_EQ(v.insert(0, v[1]), OK);
	EXPECT_EQ(v.insert(3, "three"), OK);
	Vector<String> copy(v);
	copy.set(0, "changed");
	v.remove(1);
	ASSERT_EQ(v.size(), 3);
	EXPECT_TRUE(v[0] == "two");
	EXPECT_TRUE(v[1] == "two");
	EXPECT_TRUE(v[2] == "three");
	EXPECT_TRUE(copy[0] == "changed");
	EXPECT_TRUE(copy[1] == "one");
	EXPECT_TRUE(v[5].empty()); // reported; a neutral empty string
}
