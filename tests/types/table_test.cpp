/*
 * Exercises a chained hash table of eight buckets through its public calls, while allocations and
 * error reports are watched from outside. Keys with chosen hashes make each entry's bucket
 * predictable, so the tests can compare whole iteration orders and not just membership. The
 * helpers walk a table with next() and reduce its keys to plain ids. Other tests count allocated
 * blocks and live values to pin down when memory is taken, copied and given back, including when
 * an allocation is refused.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "container_test_support.h"
#include "support/error_capture.h"
#include "types/string/ustring.h"
#include "types/table.h"

namespace {

// Key whose hash is chosen by the test, so that buckets are predictable.
struct Key {
	int id = 0;
	// Equality looks at the id alone, so keys with the same id must carry the same hash; otherwise
	// they would compare equal yet land in different buckets.
	Uint32 h = 0;

	Key() {}
	Key(int p_id, Uint32 p_hash) :
			id(p_id), h(p_hash) {}
	Uint32 hash() const { return h; }
	bool operator==(const Key &p_other) const { return id == p_other.id; }
};

Key k(int p_id) {
	// The multiplier leaves 1 when divided by 8, so the low three bits of the product are those of
	// the id: k(9) falls in bucket 1, as k(1) does.
	return Key(p_id, (Uint32)p_id * 2654435761u);
}

typedef Table<Key, int> KeyTable;

template <class K, class V, class H>
std::vector<K> iteration(const Table<K, V, H> &p_table) {
	std::vector<K> out;
	for (const K *key = p_table.next(nullptr); key; key = p_table.next(key)) {
		out.push_back(*key);
		// Ends the walk if a broken chain loops back on itself, so the comparison fails instead of
		// the test hanging.
		if (out.size() > 100000) {
			break;
		}
	}
	return out;
}

std::vector<int> ids(const std::vector<Key> &p_keys) {
	std::vector<int> out;
	for (const Key &key : p_keys) {
		out.push_back(key.id);
	}
	return out;
}

// Hasher given as the type parameter: integer keys hash to themselves.
struct IdentityHasher {
	static Uint32 hash(int p_key) { return (Uint32)p_key; }
};

} // namespace

TEST(Table, BucketArrayLivesFromTheFirstInsertionToTheLastErase) {
	TrackingPool pool;
	KeyTable t;
	EXPECT_EQ(t.size(), 0);
	EXPECT_TRUE(t.empty());
	EXPECT_EQ(pool.live.size(), 0u);

	t.set(k(1), 10);
	// One block is the bucket array, the other the entry for key 1.
	ASSERT_EQ(pool.live.size(), 2u);
	size_t buckets = 0;
	for (auto &b : pool.live) {
		if (b.second.description == "HashTable::Entry**") {
			buckets = b.second.size;
		}
	}
	EXPECT_EQ(buckets, 8 * sizeof(void *));

	// Erasing the last key must release the bucket array too, not just the entry.
	EXPECT_TRUE(t.erase(k(1)));
	EXPECT_EQ(t.size(), 0);
	EXPECT_TRUE(t.empty());
	EXPECT_EQ(pool.live.size(), 0u);
	EXPECT_EQ(t.next(nullptr), nullptr);

	t.set(k(2), 20); // a new array
	EXPECT_EQ(pool.live.size(), 2u);
	EXPECT_EQ(t.get(k(2)), 20);
	t.set(k(3), 30);
	t.clear();
	EXPECT_EQ(t.size(), 0);
	EXPECT_EQ(pool.live.size(), 0u);
	t.clear();
}

// Iteration runs over 8 buckets (hash & 7) in index order and, within a
// bucket, from the newest key to the oldest; 100 keys do not grow the table.
TEST(Table, IterationOrderIsBucketThenNewestFirst) {
	Table<int, int, IdentityHasher> t;
	std::vector<int> keys;
	for (int i = 0; i < 100; i++) {
		// 37 shares no factor with 1000, so no key repeats. The first three are 11, 48 and 85,
		// which go to buckets 3, 0 and 5.
		keys.push_back((i * 37 + 11) % 1000); // distinct, all residues
	}
	for (int key : keys) {
		t.set(key, key * 2);
	}
	EXPECT_EQ(t.size(), 100);

	std::vector<int> expected;
	for (int bucket = 0; bucket < 8; bucket++) {
		for (int i = (int)keys.size() - 1; i >= 0; i--) {
			if ((keys[i] & 7) == bucket) {
				expected.push_back(keys[i]);
			}
		}
	}
	EXPECT_EQ(iteration(t), expected);

	// Replacing a value keeps the key's place and the count.
	t.set(keys[0], -1);
	EXPECT_EQ(t.size(), 100);
	EXPECT_EQ(t.get(keys[0]), -1);
	EXPECT_EQ(iteration(t), expected);
}

TEST(Table, HashIsTakenModuloEight) {
	Table<int, int, IdentityHasher> t;
	for (int key : { 1, 8, 0, 16, 9, 7, 15, 1024 + 3 }) {
		t[key] = key;
	}
	// Bucket 0: 16, 0, 8 (newest first); 1: 9, 1; 3: 1027; 7: 15, 7.
	EXPECT_EQ(iteration(t), (std::vector<int>{ 16, 0, 8, 9, 1, 1027, 15, 7 }));
}

TEST(Table, LookupsAndUpdates) {
	ErrorCapture cap;
	KeyTable t;
	EXPECT_FALSE(t.has(k(1)));
	EXPECT_EQ(t.get_entry(k(1)), nullptr);
	EXPECT_EQ(t.getptr(k(1)), nullptr);

	t.set(k(1), 10);
	t.set(KeyTable::Pair(k(2), 20));
	t[k(3)] = 30;
	int &fresh = t[k(4)];
	// Using [] on a missing key inserts it with a zero value, which is why the count below
	// includes key 4.
	EXPECT_EQ(fresh, 0);
	EXPECT_EQ(t.size(), 4);

	EXPECT_TRUE(t.has(k(2)));
	EXPECT_FALSE(t.has(k(5)));
	KeyTable::Entry *e = t.get_entry(k(3));
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(e->pair.key.id, 3);
	EXPECT_EQ(e->pair.data, 30);
	// An entry keeps the full hash, not the bucket index cut from it.
	EXPECT_EQ(e->hash, k(3).hash());
	*t.getptr(k(1)) = 11;
	EXPECT_EQ(t.get(k(1)), 11);
	t[k(2)] += 1;
	EXPECT_EQ(t.get(k(2)), 21);
	const KeyTable &ct = t;
	EXPECT_EQ(*ct.getptr(k(3)), 30);
	EXPECT_EQ(ct.get_entry(k(9)), nullptr);
	// The failed lookups of keys 5 and 9 must not have inserted anything.
	EXPECT_EQ(t.size(), 4);
	EXPECT_EQ(cap.count(), 0u);
}

// Keys with the same full hash share a chain and are told apart by ==.
TEST(Table, KeysWithEqualHashesStaySeparate) {
	KeyTable t;
	for (int id = 0; id < 5; id++) {
		t.set(Key(id, 42), id * 10);
	}
	for (int id = 0; id < 5; id++) {
		EXPECT_EQ(t.get(Key(id, 42)), id * 10);
	}
	EXPECT_EQ(ids(iteration(t)), (std::vector<int>{ 4, 3, 2, 1, 0 }));

	struct Case {
		int erase;
		std::vector<int> left;
	};
	std::vector<Case> cases = {
		{ 2, { 4, 3, 1, 0 } }, // inside the chain
		{ 4, { 3, 1, 0 } }, // head
		{ 0, { 3, 1 } }, // tail
	};
	// The cases build on one another: each erase works on the chain the previous one left, so
	// their order matters.
	for (const Case &c : cases) {
		EXPECT_TRUE(t.erase(Key(c.erase, 42)));
		EXPECT_EQ(ids(iteration(t)), c.left);
	}
	EXPECT_FALSE(t.erase(Key(2, 42)));
	EXPECT_FALSE(t.erase(Key(7, 42)));
	EXPECT_EQ(t.size(), 2);
}

TEST(Table, MissingKeyReportsAndGivesANeutralValue) {
	ErrorCapture cap;
	KeyTable t;
	EXPECT_EQ(t.get(k(1)), 0); // no bucket array at all
	t.set(k(2), 5);
	// Now the array exists, but k(1) belongs to bucket 1 and k(2) sits in bucket 2; the report
	// must be the same as without an array.
	EXPECT_EQ(t.get(k(1)), 0);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{
									  "Condition ' !res ' failed. returned: *res",
									  "Condition ' !res ' failed. returned: *res",
							  }));
	EXPECT_EQ(cap.reports()[0].file, "types/table.h");
	EXPECT_EQ(t.size(), 1);
	EXPECT_FALSE(t.has(k(1)));
}

TEST(Table, NextOfAKeyNotInTheTable) {
	ErrorCapture cap;
	KeyTable t;
	Key absent = k(99);
	EXPECT_EQ(t.next(nullptr), nullptr);
	EXPECT_EQ(t.next(&absent), nullptr); // empty table: nothing to iterate
	EXPECT_EQ(cap.count(), 0u);
	t.set(k(1), 1);
	// Once the table holds an entry, a starting key that cannot be found is reported, and null
	// ends the caller's loop.
	EXPECT_EQ(t.next(&absent), nullptr);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' !e ' failed. returned: false" });
}

TEST(Table, IteratesEveryKeyOnce) {
	KeyTable t;
	for (int id = 0; id < 1000; id++) {
		t.set(k(id), id);
	}
	std::vector<int> seen = ids(iteration(t));
	ASSERT_EQ(seen.size(), 1000u);
	std::sort(seen.begin(), seen.end());
	for (int id = 0; id < 1000; id++) {
		EXPECT_EQ(seen[id], id);
	}
	// Even ids fill only buckets 0, 2, 4 and 6, so this empties four whole buckets and the walk
	// below has to step over them.
	for (int id = 0; id < 1000; id += 2) {
		EXPECT_TRUE(t.erase(k(id)));
	}
	EXPECT_EQ(t.size(), 500);
	EXPECT_EQ(iteration(t).size(), 500u);
}

TEST(Table, OwnsItsValuesAndCopiesDeeply) {
	ASSERT_EQ(Tracked::alive, 0);
	{
		Table<Key, Tracked> a;
		for (int id = 0; id < 20; id++) {
			a.set(k(id), Tracked(id));
		}
		// The temporaries handed to set() are gone by now, so just the 20 stored values count.
		EXPECT_EQ(Tracked::alive, 20);

		Table<Key, Tracked> b(a);
		EXPECT_EQ(Tracked::alive, 40);
		EXPECT_EQ(ids(iteration(b)), ids(iteration(a)));
		b[k(3)].value = 300;
		EXPECT_EQ(a.get(k(3)).value, 3);

		Table<Key, Tracked> c;
		c.set(k(100), Tracked(1));
		c = a;
		// Self-assignment must not clear the source before copying from it.
		c = c;
		EXPECT_EQ(c.size(), 20);
		EXPECT_FALSE(c.has(k(100)));
		EXPECT_EQ(ids(iteration(c)), ids(iteration(a)));
		// Three tables of 20 values each; the value c held under k(100) was destroyed by the
		// assignment.
		EXPECT_EQ(Tracked::alive, 60);

		EXPECT_TRUE(a.erase(k(5)));
		EXPECT_EQ(Tracked::alive, 59);
		a.clear();
		EXPECT_EQ(Tracked::alive, 40);

		Table<Key, Tracked> empty;
		c = empty;
		EXPECT_TRUE(c.empty());
		Table<Key, Tracked> d(empty);
		EXPECT_EQ(d.next(nullptr), nullptr);
	}
	EXPECT_EQ(Tracked::alive, 0);
	EXPECT_EQ(Tracked::faults, 0);
}

TEST(Table, ExhaustedPoolLeavesTheTableAsItWas) {
	ErrorCapture cap;
	TrackingPool pool;
	KeyTable t;

	pool.allow = 0; // no bucket array
	t.set(k(1), 1);
	EXPECT_EQ(cap.last(), "Condition ' !hash_table ' failed. returned: false");
	EXPECT_EQ(t.size(), 0);
	EXPECT_EQ(pool.live.size(), 0u);

	pool.allow = 1; // bucket array, but no entry
	// The entry cannot be allocated, yet [] still has to return a reference, and it must read as
	// zero.
	int &r = t[k(1)];
	EXPECT_EQ(r, 0);
	// __null is how GCC-style compilers expand NULL, so this expected text depends on the
	// compiler.
	EXPECT_EQ(cap.last(), "Condition ' !e ' failed. returned: __null");
	EXPECT_EQ(t.size(), 0);
	EXPECT_FALSE(t.has(k(1)));
	// The array that was allocated for the refused entry must be given back, since an empty table
	// owns no blocks.
	EXPECT_EQ(pool.live.size(), 0u);

	pool.allow = 2;
	t.set(k(1), 1);
	t.set(k(2), 2); // refused; the first entry stays
	// Two allocations cover the bucket array and the first entry, leaving none for key 2.
	EXPECT_EQ(t.size(), 1);
	EXPECT_EQ(t.get(k(1)), 1);
	pool.allow = -1;
	t.clear();
	EXPECT_EQ(pool.live.size(), 0u);
}

// The default hasher keys String tables by String::hash().
TEST(Table, StringKeys) {
	EXPECT_EQ(TableHahserDefault::hash(String("settings/path")), String("settings/path").hash());

	Table<String, int> t;
	std::vector<std::string> texts;
	for (int i = 0; i < 100; i++) {
		texts.push_back("path/key_" + std::to_string(i));
		t.set(String(texts.back().c_str()), i);
	}
	EXPECT_EQ(t.size(), 100);

	std::vector<std::string> expected;
	// The order is rebuilt from the strings' own hashes, so the test does not depend on particular
	// hash values.
	for (Uint32 bucket = 0; bucket < 8; bucket++) {
		for (int i = 99; i >= 0; i--) {
			if ((String(texts[i].c_str()).hash() & 7) == bucket) {
				expected.push_back(texts[i]);
			}
		}
	}
	std::vector<std::string> seen;
	for (const String *key = t.next(nullptr); key; key = t.next(key)) {
		seen.push_back(key->ascii().get_data());
	}
	EXPECT_EQ(seen, expected);

	// Lookups with equal strings that share no buffer with the stored keys.
	for (int i = 0; i < 100; i++) {
		String key = String("path/key_") + String::num(i);
		ASSERT_TRUE(t.has(key)) << i;
		EXPECT_EQ(t.get(key), i);
	}
	ErrorCapture cap;
	EXPECT_EQ(t.get("path/missing"), 0);
	EXPECT_EQ(cap.last(), "Condition ' !res ' failed. returned: *res");
	EXPECT_FALSE(t.has(String()));
	t[String()] = 7; // the empty string is a key like any other
	EXPECT_EQ(t.get(String()), 7);
	EXPECT_TRUE(t.erase("path/key_5"));
	EXPECT_FALSE(t.has("path/key_5"));
	// One key was added and one erased, so the count is back at 100.
	EXPECT_EQ(t.size(), 100);
}
