#ifndef TESTS_SUPPORT_STEP_BOUND_H
#define TESTS_SUPPORT_STEP_BOUND_H

#include <gtest/gtest.h>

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

// The bound on a wait for another party to act, where that act is what ends
// the wait: a client connecting, a peer closing its side or sending the
// rest of what it sends, a test thread saying it is done. Such a wait has no
// step bound: starved of processor time (one core shared at nice 19 with
// busy processes) the other party takes minutes over what costs it
// milliseconds, and a wait that gave up silently at a step bound would
// decide the result by the machine's speed. Its only bound is this one, far
// above any starved run and below the ctest entry's own, so that a party
// that never acts still ends the test, with a failure that names the wait.
const int SAFETY_MS = 15 * 60 * 1000;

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

// Waits until p_cond holds, polling p_poll_ms apart, for as long as the
// party that makes it hold takes (see SAFETY_MS); past that bound the test
// fails, naming p_what (what was awaited), and the answer is false.
inline bool wait_for_party(const std::function<bool()> &p_cond, const char *p_what, int p_poll_ms = 1) {
	if (wait_until(p_cond, SAFETY_MS, p_poll_ms)) {
		return true;
	}
	ADD_FAILURE() << "still waiting after " << SAFETY_MS / 1000 << " s for " << p_what;
	return false;
}

} // namespace step_bound

#endif
