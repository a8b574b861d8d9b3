#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

#include "types/signals/pointer_index.h"

namespace {

// Random insertions, replacements and erasures, checked after every step
// against a standard map: keys that share home slots and wrap around the
// end of the table exercise the moves that erasure makes.
TEST(PointerIndexTest, FollowsAStandardMapThroughGrowthAndShrinking) {
	std::vector<char> storage(4096);
	std::mt19937 rng(5);
	std::uniform_int_distribution<int> pick(0, (int)storage.size() - 1);
	std::uniform_int_distribution<int> action(0, 9);
	PointerIndex index;
	std::unordered_map<const void *, void *> model;
	for (int round = 0; round < 20000; round++) {
		// Grow for the first half, then shrink.
		bool growing = round < 10000;
		const void *key = &storage[pick(rng)];
		int a = action(rng);
		if ((growing && a < 7) || (!growing && a < 2)) {
			void *value = &storage[pick(rng)];
			ASSERT_TRUE(index.set(key, value));
			model[key] = value;
		} else {
			index.erase(key);
			model.erase(key);
		}
		ASSERT_EQ(index.size(), model.size());
		if (round % 97 == 0) {
			for (const char &c : storage) {
				auto it = model.find(&c);
				ASSERT_EQ(index.find(&c), it == model.end() ? nullptr : it->second);
			}
		}
	}
	for (const auto &entry : model) {
		EXPECT_EQ(index.find(entry.first), entry.second);
	}
	index.clear();
	EXPECT_EQ(index.size(), 0u);
	EXPECT_EQ(index.find(&storage[0]), nullptr);
	index.erase(&storage[0]);
}

} // namespace
