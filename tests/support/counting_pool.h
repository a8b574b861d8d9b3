#ifndef TESTS_SUPPORT_COUNTING_POOL_H
#define TESTS_SUPPORT_COUNTING_POOL_H

#include <cstddef>
#include <cstdlib>
#include <unordered_map>

#include "os/memory_pool_static.h"

// Static pool that keeps every live block it handed out (installed as the
// engine's while it lives; the test puts the previous one back).
class CountingPool : public MemoryPoolStatic {
	size_t forget(void *p_ptr) {
		auto it = live.find(p_ptr);
		if (it == live.end()) {
			return 0; // allocated before this pool was installed
		}
		size_t size = it->second;
		live_bytes -= size;
		live.erase(it);
		return size;
	}

public:
	std::unordered_map<void *, size_t> live;
	size_t live_bytes = 0;
	int calls = 0;

	void set_debug_level(int) override {}
	void *alloc(size_t p_bytes, const char *) override {
		calls++;
		void *p = ::malloc(p_bytes);
		live[p] = p_bytes;
		live_bytes += p_bytes;
		return p;
	}
	void *realloc(void *p_ptr, size_t p_bytes) override {
		calls++;
		if (!p_ptr) {
			return alloc(p_bytes, "");
		}
		forget(p_ptr);
		void *p = ::realloc(p_ptr, p_bytes);
		live[p] = p_bytes;
		live_bytes += p_bytes;
		return p;
	}
	void free(void *p_ptr) override {
		calls++;
		forget(p_ptr);
		::free(p_ptr);
	}
	size_t get_total_mem_used() override { return live_bytes; }
	int get_alloc_count() override { return (int)live.size(); }
	void *get_alloc_ptr(int) override { return nullptr; }
	const char *get_alloc_description(int) override { return ""; }
	size_t get_alloc_size(int) override { return 0; }
	void debug_print_all_memory() override {}
};

#endif
