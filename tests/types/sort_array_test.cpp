#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "types/sort_array.h"

namespace {

struct Key {
	int value;
	float weight;
};

struct KeyLess {
	bool operator()(const Key *a, const Key *b) const { return a->value < b->value; }
};

struct WeightLess {
	bool operator()(const Key *a, const Key *b) const { return a->weight < b->weight; }
};

std::vector<int> sorted_values(std::vector<Key> &p_keys) {
	std::vector<Key *> ptrs;
	for (Key &k : p_keys) {
		ptrs.push_back(&k);
	}
	SortArray<Key *, KeyLess> sorter;
	sorter.sort(ptrs.data(), (int)ptrs.size());
	std::vector<int> out;
	for (Key *k : ptrs) {
		out.push_back(k->value);
	}
	return out;
}

// Sizes around the insertion threshold, and inputs that drive a plain
// quicksort to its worst case (sorted, reversed, all equal, organ pipe), so
// that the heap-sort fallback runs too.
TEST(SortArray, SortsEveryShapeOfInput) {
	std::mt19937 rng(7);
	const int sizes[] = { 0, 1, 2, 15, 16, 17, 33, 1000, 5000 };
	for (int n : sizes) {
		for (int shape = 0; shape < 5; shape++) {
			std::vector<Key> keys(n);
			for (int i = 0; i < n; i++) {
				int v = 0;
				switch (shape) {
					case 0: v = (int)(rng() % 100); break;
					case 1: v = i; break;
					case 2: v = n - i; break;
					case 3: v = 5; break;
					case 4: v = i < n / 2 ? i : n - i; break;
				}
				keys[i] = { v, 0 };
			}
			std::vector<int> expected;
			for (const Key &k : keys) {
				expected.push_back(k.value);
			}
			std::sort(expected.begin(), expected.end());
			EXPECT_EQ(sorted_values(keys), expected) << "n " << n << " shape " << shape;
		}
	}
}

TEST(SortArray, SortsOnlyTheGivenRange) {
	std::vector<Key> keys = { { 9, 0 }, { 3, 0 }, { 2, 0 }, { 1, 0 }, { 0, 0 } };
	std::vector<Key *> ptrs;
	for (Key &k : keys) {
		ptrs.push_back(&k);
	}
	SortArray<Key *, KeyLess> sorter;
	sorter.sort_range(1, 4, ptrs.data());
	EXPECT_EQ(ptrs[0]->value, 9);
	EXPECT_EQ(ptrs[1]->value, 1);
	EXPECT_EQ(ptrs[2]->value, 2);
	EXPECT_EQ(ptrs[3]->value, 3);
	EXPECT_EQ(ptrs[4]->value, 0);
}

// A comparator that NaN makes inconsistent still ends with every element
// in place once and nothing read or written outside the array.
TEST(SortArray, InconsistentComparatorStaysInBounds) {
	std::mt19937 rng(3);
	for (int n : { 20, 100, 3000 }) {
		std::vector<Key> keys(n);
		for (int i = 0; i < n; i++) {
			keys[i] = { i, (rng() % 3 == 0) ? NAN : (float)(rng() % 50) };
		}
		std::vector<Key *> ptrs;
		for (Key &k : keys) {
			ptrs.push_back(&k);
		}
		SortArray<Key *, WeightLess> sorter;
		sorter.sort(ptrs.data(), n);
		std::vector<int> seen;
		for (Key *k : ptrs) {
			seen.push_back(k->value);
		}
		std::sort(seen.begin(), seen.end());
		for (int i = 0; i < n; i++) {
			ASSERT_EQ(seen[i], i);
		}
	}
}

} // namespace
