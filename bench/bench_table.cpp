/*
 * Times lookup, overwriting and filling for both containers at 16, 100, 1000 and 10000 keys. Each
 * benchmark builds its keys with make_keys before the timed loop and reports iterations times key
 * count as items, so rates compare across sizes. The get and set-existing pairs also fill their
 * container before timing starts, while the fill pair constructs, fills and destroys a container
 * within each iteration.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "types/string/ustring.h"
#include "types/table.h"

// Table against std::unordered_map with the same String keys and the same
// hash (String::hash), so that the difference is the container: the table
// keeps 8 chains whatever its size, the standard map grows its bucket count.

namespace {

// The standard map takes its hash as a callable type, so this forwards to the member function. Key
// equality still comes from String's operator==.
struct StringHash {
	size_t operator()(const String &p_string) const { return p_string.hash(); }
};

typedef std::unordered_map<String, int, StringHash> StdMap;

std::vector<String> make_keys(int p_count) {
	std::vector<String> keys;
	keys.reserve(p_count);
	for (int i = 0; i < p_count; i++) {
		// The trailing index makes every key distinct, while the section repeats every 37 keys: i
		// = 40 gives "settings/section_3/key_40". Unequal keys therefore share a long prefix.
		std::string text = "settings/section_" + std::to_string(i % 37) + "/key_" + std::to_string(i);
		keys.push_back(String(text.c_str()));
	}
	return keys;
}

void BM_TableGet(benchmark::State &state) {
	std::vector<String> keys = make_keys((int)state.range(0));
	Table<String, int> table;
	for (size_t i = 0; i < keys.size(); i++) {
		table.set(keys[i], (int)i);
	}
	for (auto _ : state) {
		for (const String &key : keys) {
			benchmark::DoNotOptimize(table.get(key));
		}
	}
	state.SetItemsProcessed(state.iterations() * (int64_t)keys.size());
}

void BM_StdMapGet(benchmark::State &state) {
	std::vector<String> keys = make_keys((int)state.range(0));
	StdMap map;
	for (size_t i = 0; i < keys.size(); i++) {
		map[keys[i]] = (int)i;
	}
	for (auto _ : state) {
		for (const String &key : keys) {
			// The iterator is dereferenced without a test against end(), which holds only because
			// every key looked up was inserted above.
			benchmark::DoNotOptimize(map.find(key)->second);
		}
	}
	state.SetItemsProcessed(state.iterations() * (int64_t)keys.size());
}

// Replacing the value of keys that are present.
void BM_TableSetExisting(benchmark::State &state) {
	std::vector<String> keys = make_keys((int)state.range(0));
	Table<String, int> table;
	for (size_t i = 0; i < keys.size(); i++) {
		table.set(keys[i], (int)i);
	}
	// Runs on across iterations, so stored values keep changing: with 16 keys the first key gets
	// 0, then 16, then 32.
	int v = 0;
	for (auto _ : state) {
		for (const String &key : keys) {
			table.set(key, v++);
		}
	}
	benchmark::DoNotOptimize(table.size());
	state.SetItemsProcessed(state.iterations() * (int64_t)keys.size());
}

void BM_StdMapSetExisting(benchmark::State &state) {
	std::vector<String> keys = make_keys((int)state.range(0));
	StdMap map;
	for (size_t i = 0; i < keys.size(); i++) {
		map[keys[i]] = (int)i;
	}
	int v = 0;
	for (auto _ : state) {
		for (const String &key : keys) {
			map.insert_or_assign(key, v++);
		}
	}
	benchmark::DoNotOptimize(map.size());
	state.SetItemsProcessed(state.iterations() * (int64_t)keys.size());
}

// Filling an empty container with n new keys, then emptying it.
void BM_TableFill(benchmark::State &state) {
	std::vector<String> keys = make_keys((int)state.range(0));
	for (auto _ : state) {
		// Declared inside the loop, so destroying the filled table is part of the measured time.
		Table<String, int> table;
		for (size_t i = 0; i < keys.size(); i++) {
			table.set(keys[i], (int)i);
		}
		benchmark::DoNotOptimize(table.size());
	}
	state.SetItemsProcessed(state.iterations() * (int64_t)keys.size());
}

void BM_StdMapFill(benchmark::State &state) {
	std::vector<String> keys = make_keys((int)state.range(0));
	for (auto _ : state) {
		StdMap map;
		for (size_t i = 0; i < keys.size(); i++) {
			map.insert_or_assign(keys[i], (int)i);
		}
		benchmark::DoNotOptimize(map.size());
	}
	state.SetItemsProcessed(state.iterations() * (int64_t)keys.size());
}

} // namespace

BENCHMARK(BM_TableGet)->Arg(16)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_StdMapGet)->Arg(16)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_TableSetExisting)->Arg(16)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_StdMapSetExisting)->Arg(16)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_TableFill)->Arg(16)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_StdMapFill)->Arg(16)->Arg(100)->Arg(1000)->Arg(10000);
