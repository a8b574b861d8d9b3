#ifndef TESTS_SUPPORT_EXHAUST_POOL_H
#define TESTS_SUPPORT_EXHAUST_POOL_H

#include <vector>

#include "os/memory.h"
#include "support/error_capture.h"

// Takes every free record of dynamic pool 0 for its lifetime, so the next
// allocation fails.
struct ExhaustPool {
	std::vector<MID> held;
	ExhaustPool() {
		ErrorCapture quiet;
		for (;;) {
			MID m = Memory::alloc_dynamic(1, "filler");
			if (m.is_null()) {
				break;
			}
			held.push_back(m);
		}
	}
	~ExhaustPool() {
		for (const MID &m : held) {
			Memory::free_dynamic(m);
		}
	}
	ExhaustPool(const ExhaustPool &) = delete;
	ExhaustPool &operator=(const ExhaustPool &) = delete;
};

#endif
