/*
 * Checks List<T> from outside, mostly by flattening it with values() and comparing the vector with
 * the expected order. The element pointers returned by the push calls serve as handles for erase,
 * for reading neighbours and for sorting part of a list. TrackingPool, Tracked and ErrorCapture
 * show what the contents cannot: blocks still allocated, objects still alive and errors reported.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "container_test_support.h"
#include "support/error_capture.h"
#include "types/list.h"
#include "types/string/ustring.h"

namespace {

template <class T>
std::vector<T> values(const List<T> &p_list) {
	std::vector<T> out;
	for (const typename List<T>::Iterator *e = p_list.begin(); e; e = e->next()) {
		out.push_back(e->get());
	}
	return out;
}

// Checks that first and last are right after relinking: a push at either end
// must land next to the true ends.
template <class T>
void expect_ends_consistent(List<T> &p_list, const T &p_front, const T &p_back) {
	std::vector<T> before = values(p_list);
	typename List<T>::Iterator *f = p_list.push_front(p_front);
	typename List<T>::Iterator *b = p_list.push_back(p_back);
	std::vector<T> after = values(p_list);
	// The size check comes first because the front, back and begin() + 1 accesses below rely on
	// the two extra elements. A failed ASSERT leaves only this helper, so the calling test carries
	// on.
	ASSERT_EQ(after.size(), before.size() + 2);
	EXPECT_EQ(after.front(), p_front);
	EXPECT_EQ(after.back(), p_back);
	EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin() + 1));
	p_list.erase(f);
	p_list.erase(b);
	EXPECT_EQ(values(p_list), before);
}

} // namespace

TEST(List, HeaderExistsOnlyWhileTheListHasElements) {
	TrackingPool pool;
	List<int> list;
	EXPECT_EQ(list.begin(), nullptr);
	EXPECT_EQ(list.size(), 0);
	EXPECT_TRUE(list.empty());
	EXPECT_EQ(pool.live.size(), 0u);

	List<int>::Iterator *e = list.push_back(5);
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(pool.live.size(), 2u); // header and element
	EXPECT_EQ(list.size(), 1);
	EXPECT_FALSE(list.empty());

	// Removing the only element must free the header too, which takes the live count from 2 to 0.
	EXPECT_TRUE(list.erase(e));
	EXPECT_EQ(list.size(), 0);
	EXPECT_TRUE(list.empty());
	EXPECT_EQ(list.front(), nullptr);
	EXPECT_EQ(pool.live.size(), 0u);

	list.push_front(1);
	list.push_back(2);
	list.clear();
	EXPECT_EQ(list.size(), 0);
	EXPECT_EQ(pool.live.size(), 0u);
}

TEST(List, PushEraseAndElementAccess) {
	List<int> list;
	List<int>::Iterator *two = list.push_back(2);
	list.push_back(3);
	list.push_front(1);
	List<int>::Iterator *zero = list.push_front(0);
	List<int>::Iterator *four = list.push_back(4);
	EXPECT_EQ(values(list), (std::vector<int>{ 0, 1, 2, 3, 4 }));
	EXPECT_EQ(list.size(), 5);

	two->set(20);
	EXPECT_EQ(two->get(), 20);
	EXPECT_EQ(two->next()->get(), 3);
	EXPECT_EQ(four->next(), nullptr);

	EXPECT_TRUE(list.erase(two)); // middle
	EXPECT_TRUE(list.erase(zero)); // first
	EXPECT_TRUE(list.erase(four)); // last
	EXPECT_EQ(values(list), (std::vector<int>{ 1, 3 }));
	EXPECT_EQ(list.size(), 2);
	expect_ends_consistent(list, -1, 99);

	EXPECT_FALSE(list.erase(nullptr));
	EXPECT_EQ(list.size(), 2);
}

TEST(List, EraseOfAnotherListsElementChangesNothing) {
	ErrorCapture cap;
	List<int> a;
	List<int> b;
	a.push_back(1);
	a.push_back(2);
	List<int>::Iterator *foreign = b.push_back(7);

	EXPECT_FALSE(a.erase(foreign));
	EXPECT_EQ(values(a), (std::vector<int>{ 1, 2 }));
	EXPECT_EQ(values(b), (std::vector<int>{ 7 }));
	EXPECT_EQ(b.begin(), foreign);

	List<int> empty;
	EXPECT_FALSE(empty.erase(foreign));
	EXPECT_EQ(empty.begin(), nullptr);
	EXPECT_EQ(b.size(), 1);
	// Refusing a foreign element is silent: the false result is the only signal, unlike a bad
	// index, which is reported.
	EXPECT_EQ(cap.count(), 0u);
}

TEST(List, IndexOutOfRangeReportsAndGivesANeutralValue) {
	ErrorCapture cap;
	List<int> list;
	list.push_back(10);
	list.push_back(11);
	EXPECT_EQ(list[0], 10);
	EXPECT_EQ(list[1], 11);
	list[1] = 12;
	EXPECT_EQ(list[1], 12);
	EXPECT_EQ(cap.count(), 0u);

	const List<int> &clist = list;
	List<int> empty;
	const char *text = "Condition ' p_index<0 || p_index>=size() ' failed. returned: aux";
	struct Case {
		const char *name;
		int result;
	};
	// A write through the reference handed back for a bad index must not
	// leak into the next bad read.
	list[2] = 77;
	// Braces evaluate their entries left to right, and each result is copied into an int before
	// the next bad read. The 77 written above would therefore show up in the first entry if the
	// fallback value were not reset.
	std::vector<Case> cases = {
		{ "past the end", list[2] },
		{ "negative", list[-1] },
		{ "const past the end", clist[5] },
		{ "empty list", empty[0] },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(c.result, 0) << c.name;
	}
	// One report from the write to list[2] and four from the table's reads make 5.
	ASSERT_EQ(cap.count(), 5u);
	for (const std::string &m : cap.messages()) {
		EXPECT_EQ(m, text);
	}
	EXPECT_EQ(cap.reports()[0].file, "types/list.h");
	EXPECT_EQ(values(list), (std::vector<int>{ 10, 12 }));
}

TEST(List, OwnsItsValuesAndCopiesDeeply) {
	ASSERT_EQ(Tracked::alive, 0);
	{
		List<Tracked> a;
		for (int i = 0; i < 5; i++) {
			a.push_back(Tracked(i));
		}
		EXPECT_EQ(Tracked::alive, 5);

		List<Tracked> b(a);
		EXPECT_EQ(Tracked::alive, 10);
		b.begin()->get().value = 100;
		EXPECT_EQ(a.begin()->get().value, 0);

		List<Tracked> c;
		c.push_back(Tracked(9));
		// c already holds one value, which the assignment has to destroy: 5 + 5 + 5 gives 15,
		// while a leftover would make 16.
		c = a;
		// Self-assignment has to keep the five elements; clearing the target before copying would
		// lose them.
		c = c;
		EXPECT_EQ(c.size(), 5);
		EXPECT_EQ(Tracked::alive, 15);

		a.erase(a.begin());
		EXPECT_EQ(Tracked::alive, 14);
		a.clear();
		EXPECT_EQ(Tracked::alive, 10);
	}
	EXPECT_EQ(Tracked::alive, 0);
	EXPECT_EQ(Tracked::faults, 0);
}

TEST(List, SortOrdersByTheComparer) {
	struct Case {
		std::vector<int> input;
	};
	// The fixed seed gives the same sequence on each run, so a failure can be repeated.
	std::mt19937 rng(1234);
	std::vector<int> shuffled(300);
	for (int &v : shuffled) {
		v = (int)(rng() % 50); // with duplicates
	}
	std::vector<int> ascending(200);
	std::vector<int> descending(200);
	for (int i = 0; i < 200; i++) {
		ascending[i] = i;
		descending[i] = 200 - i;
	}
	std::vector<Case> cases = {
		{ {} },
		{ { 1 } },
		{ { 3, 1, 2 } },
		{ { 2, 1 } },
		{ { 1, 2 } },
		{ { 5, 5, 5 } },
		{ { 4, 1, 3, 1, 2, 4 } },
		{ shuffled },
		{ ascending },
		{ descending },
	};
	for (const Case &c : cases) {
		List<int> list;
		for (int v : c.input) {
			list.push_back(v);
		}
		list.sort(List<int>::Comparer());
		std::vector<int> expected = c.input;
		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(values(list), expected) << "size " << c.input.size();
		EXPECT_EQ(list.size(), (int)c.input.size());
		if (!c.input.empty()) {
			expect_ends_consistent(list, -1000, 1000);
		}
	}

	List<String> words;
	words.push_back("b");
	words.push_back("a");
	words.sort(List<String>::Comparer());
	ASSERT_EQ(words.size(), 2);
	EXPECT_TRUE(words[0] == "a");
	EXPECT_TRUE(words[1] == "b");

	// Another order through the comparer.
	List<int> list;
	for (int v : { 3, 1, 2 }) {
		list.push_back(v);
	}
	list.sort([](int a, int b) { return a > b; });
	EXPECT_EQ(values(list), (std::vector<int>{ 3, 2, 1 }));
}

TEST(List, SortMovesElementsNotValues) {
	List<int> list;
	List<int>::Iterator *three = list.push_back(3);
	List<int>::Iterator *one = list.push_back(1);
	List<int>::Iterator *two = list.push_back(2);
	list.sort(List<int>::Comparer());
	// Sorting relinks the nodes, so handles taken before it still lead to their own values;
	// swapping values would leave three at the front holding 1.
	EXPECT_EQ(list.begin(), one);
	EXPECT_EQ(one->next(), two);
	EXPECT_EQ(two->next(), three);
	EXPECT_EQ(three->get(), 3);
}

TEST(List, SortOfASubRangeLeavesTheRestInPlace) {
	List<int> list;
	std::vector<List<int>::Iterator *> el;
	for (int v : { 9, 5, 4, 3, 8, 0 }) {
		el.push_back(list.push_back(v));
	}
	// The elements from el[1] to el[4] hold 5, 4, 3, 8 and become 3, 4, 5, 8. The 9 before them
	// and the 0 after them stay put, though a full sort would move both.
	list.sort(List<int>::Comparer(), el[1], el[4]);
	EXPECT_EQ(values(list), (std::vector<int>{ 9, 3, 4, 5, 8, 0 }));
	expect_ends_consistent(list, -1, 100);

	List<int> other;
	List<int>::Iterator *foreign = other.push_back(1);
	ErrorCapture cap;
	// foreign belongs to other, so the first half of the reported condition is true and || stops
	// before it reads through the null p_to.
	list.sort(List<int>::Comparer(), foreign, nullptr);
	EXPECT_EQ(cap.last(), "Condition ' p_from->data != _data || p_to->data != _data ' failed.");
	EXPECT_EQ(values(list), (std::vector<int>{ 9, 3, 4, 5, 8, 0 }));
}

TEST(List, ExhaustedPoolLeavesTheListAsItWas) {
	ErrorCapture cap;
	TrackingPool pool;
	List<int> list;

	pool.allow = 0; // no header
	EXPECT_EQ(list.push_back(1), nullptr);
	// __null is what NULL expands to under GCC and Clang, so this expected text depends on the
	// compiler.
	EXPECT_EQ(cap.last(), "Condition ' !_data ' failed. returned: __null");
	EXPECT_EQ(list.size(), 0);
	EXPECT_EQ(pool.live.size(), 0u);

	// The one permitted block goes to the header, and the push must give it back when the element
	// is refused, or an empty list would keep a header.
	pool.allow = 1; // header, but no element
	EXPECT_EQ(list.push_front(1), nullptr);
	EXPECT_EQ(cap.last(), "Condition ' !e ' failed. returned: __null");
	EXPECT_EQ(list.size(), 0);
	EXPECT_EQ(list.begin(), nullptr);
	EXPECT_EQ(pool.live.size(), 0u);

	pool.allow = 2;
	list.push_back(1);
	list.push_back(2); // refused; the first element stays
	EXPECT_EQ(values(list), (std::vector<int>{ 1 }));
	pool.allow = -1;
	list.clear();
	EXPECT_EQ(pool.live.size(), 0u);
}
