#ifndef TESTS_TYPES_CONTAINER_TEST_SUPPORT_H
#define TESTS_TYPES_CONTAINER_TEST_SUPPORT_H

#include <cstdlib>
#include <map>
#include <string>

#include "drivers/libc/memory_pool_static_malloc.h"
#include "os/memory.h"
#include "support/engine_env.h"

// Static pool for the container tests, installed for the lifetime of the
// object: it records every live block it handed out (size and description),
// the size of the last request, and refuses requests once `allow` reaches 0
// (-1 never refuses). Blocks of the regular pool that it is asked to free or
// resize are handled by the C allocator, as that pool does.
class TrackingPool : public MemoryPoolStatic {
public:
	struct Block {
		size_t size;
		std::string description;
	};
	std::map<void *, Block> live;
	int allow = -1;
	int requests = 0;
	size_t last_request = 0;

	bool _refuse(size_t p_bytes) {
		requests++;
		last_request = p_bytes;
		if (allow == 0) {
			return true;
		}
		if (allow > 0) {
			allow--;
		}
		return false;
	}

	void set_debug_level(int) override {}
	void *alloc(size_t p_bytes, const char *p_description) override {
		if (_refuse(p_bytes)) {
			return nullptr;
		}
		void *mem = ::malloc(p_bytes);
		live[mem] = { p_bytes, p_description ? p_description : "" };
		return mem;
	}
	void *realloc(void *p_ptr, size_t p_bytes) override {
		if (!p_ptr) {
			return alloc(p_bytes, "");
		}
		if (p_bytes == 0) {
			free(p_ptr);
			return nullptr;
		}
		if (_refuse(p_bytes)) {
			return nullptr;
		}
		std::string description;
		auto it = live.find(p_ptr);
		if (it != live.end()) {
			description = it->second.description;
			live.erase(it);
		}
		void *mem = ::realloc(p_ptr, p_bytes);
		live[mem] = { p_bytes, description };
		return mem;
	}
	void free(void *p_ptr) override {
		live.erase(p_ptr);
		::free(p_ptr);
	}
	size_t get_total_mem_used() override {
		size_t total = 0;
		for (auto &b : live) {
			total += b.second.size;
		}
		return total;
	}
	int get_alloc_count() override { return (int)live.size(); }
	void *get_alloc_ptr(int) override { return nullptr; }
	const char *get_alloc_description(int) override { return ""; }
	size_t get_alloc_size(int) override { return 0; }
	void debug_print_all_memory() override {}

	TrackingPool() {}
	~TrackingPool() override {
		MemoryPoolStatic::singleton = test_env::static_pool();
	}
};

// Element type that counts live instances and notices a second destruction
// or the use of a destroyed instance. It holds no pointer to itself, so
// containers may move it as raw bytes.
struct Tracked {
	enum : unsigned {
		ALIVE = 0x5a5a1234u,
		DEAD = 0xdeadbeefu,
	};
	inline static int alive = 0;
	inline static int faults = 0;

	int value = 0;
	unsigned state = ALIVE;

	Tracked() { alive++; }
	Tracked(int p_value) :
			value(p_value) { alive++; }
	Tracked(const Tracked &p_other) :
			value(p_other.value) {
		if (p_other.state != ALIVE) {
			faults++;
		}
		alive++;
	}
	Tracked &operator=(const Tracked &p_other) {
		if (state != ALIVE || p_other.state != ALIVE) {
			faults++;
		}
		value = p_other.value;
		return *this;
	}
	~Tracked() {
		if (state != ALIVE) {
			faults++;
		}
		state = DEAD;
		alive--;
	}
	bool operator<(const Tracked &p_other) const { return value < p_other.value; }
};

#endif
