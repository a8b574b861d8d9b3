#ifndef TESTS_SUPPORT_ALLOCATION_WATCH_H
#define TESTS_SUPPORT_ALLOCATION_WATCH_H

#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's allocator interface.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*p_malloc_hook)(const volatile void *, size_t),
		void (*p_free_hook)(const volatile void *));
#endif

namespace allocation_watch {

inline std::atomic<size_t> &largest_seen() {
	static std::atomic<size_t> seen{ 0 };
	return seen;
}

// Runs inside the allocator: it must not allocate.
inline void on_malloc(const volatile void *, size_t p_size) {
	std::atomic<size_t> &seen = largest_seen();
	size_t now = seen.load(std::memory_order_relaxed);
	while (p_size > now && !seen.compare_exchange_weak(now, p_size, std::memory_order_relaxed)) {
	}
}

inline void on_free(const volatile void *) {}

inline bool install() {
#if defined(__SANITIZE_ADDRESS__)
	static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
	return installed;
#else
	return false;
#endif
}

} // namespace allocation_watch

// The largest single block that any thread allocated since construction,
// seen through the address sanitizer's allocation hooks. Without that
// sanitizer nothing is seen: available() is false.
class LargestAllocation {
	bool hooked;

public:
	LargestAllocation() :
			hooked(allocation_watch::install()) {
		allocation_watch::largest_seen().store(0);
	}
	bool available() const { return hooked; }
	size_t bytes() const { return allocation_watch::largest_seen().load(); }
};

#endif
