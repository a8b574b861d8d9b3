#ifndef TESTS_SUPPORT_STEP_BOUND_H
#define TESTS_SUPPORT_STEP_BOUND_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

// The bound on one step of a test that waits for a state: input sent to a
// window arriving, a server answering, a display or a process coming up.
// Every step has a bound of its own, never one shared by a sequence of
// steps: on a loaded machine under the sanitizers each step may be slow,
// and their sum is slower still. The wait ends as soon as the state holds,
// so the bound costs nothing when things work; it only decides how long a
// broken step takes to fail. Large enough for two cores loaded by other
// builds.
namespace step_bound {

const int MS = 30000;

// The time one step has taken: started at construction, again at each
// restart (the start of the next step).
class Clock {
	std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

public:
	void restart() { start = std::chrono::steady_clock::now(); }
	int64_t elapsed_ms() const {
		return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
	}
	// Whether the step has taken longer than p_bound_ms.
	bool expired(int p_bound_ms = MS) const { return elapsed_ms() > p_bound_ms; }
};

// Calls p_cond until it holds, p_poll_ms apart, for at most p_bound_ms; the
// last answer of p_cond.
inline bool wait_until(const std::function<bool()> &p_cond, int p_bound_ms = MS, int p_poll_ms = 1) {
	Clock clock;
	while (!clock.expired(p_bound_ms)) {
		if (p_cond()) {
			return true;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(p_poll_ms));
	}
	return p_cond();
}

} // namespace step_bound

#endif
