#ifndef TESTS_SUPPORT_HELD_CLOCK_H
#define TESTS_SUPPORT_HELD_CLOCK_H

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "support/step_bound.h"
#include "support/test_time.h"

// Clocks for a client that talks to a stand-in on another thread or across
// real sockets: the client's bounds are read on the test's clock, which
// holds still while the other side takes its time, so however slowly a
// loaded machine runs the stand-in, no bound of the client passes first.

// How long a clock is held for one blocking call of a client to a stand-in
// before it is let go, so that a call the stand-in never ends still ends: a
// call is a connect, a request and an answer, each a step on a starved
// machine, so ten step bounds.
const int HELD_CALL_MS = 10 * step_bound::MS;

// A clock service held still by the test: a rest between polls sleeps a
// little on the system's clock without moving this one, so that no bound
// passes while a call waits for the other side to act. While it exists it
// is the Time singleton.
class HeldTime : public FixedDateTime {
public:
	void delay_usec(Uint32 p_usec) const override { std::this_thread::sleep_for(std::chrono::microseconds(p_usec)); }
};

// A held clock that moves only when the test moves it, from any thread.
class HeldClock : public HeldTime {
	std::atomic<Uint64> ticks{ START_USEC };

public:
	Uint64 get_ticks_usec() const override { return ticks.load(); }
	void advance(Uint64 p_usec) { ticks.fetch_add(p_usec); }
};

// Once p_ready holds (or p_bound_ms, its step bound unless given, has run
// out), moves the clock on by p_step every millisecond, on a thread of its
// own, until it goes: a call waiting on the clock then ends in whatever
// state the other side had reached.
class ClockMover {
	std::atomic<bool> stop{ false };
	std::thread thread;

public:
	ClockMover(HeldClock &p_clock, std::function<bool()> p_ready, Uint64 p_step, int p_bound_ms = step_bound::MS) :
			thread([this, &p_clock, p_ready, p_step, p_bound_ms]() {
				step_bound::wait_until([&]() { return stop.load() || p_ready(); }, p_bound_ms);
				while (!stop.load()) {
					p_clock.advance(p_step);
					std::this_thread::sleep_for(std::chrono::milliseconds(1));
				}
			}) {}
	~ClockMover() {
		stop.store(true);
		thread.join();
	}
};

// A clock that holds still, calling the test's hook at every reading: what
// a stand-in does there happens between two steps of the client, in the
// client's own thread. Held still, no bound of the client passes while the
// test plays the stand-in, nor while a loaded machine keeps the client or a
// server thread from going on; should a call not end within HELD_CALL_MS of
// the clock's last start, the clock runs from then on, so that it ends.
class HookedClock : public HeldTime {
	step_bound::Clock step;

public:
	std::function<void()> hook;

	// Holds the clock still for another HELD_CALL_MS.
	void restart() { step.restart(); }

	Uint64 get_ticks_usec() const override {
		if (hook) {
			hook();
		}
		return START_USEC + (step.expired(HELD_CALL_MS) ? (Uint64)step.elapsed_ms() * 1000 : 0);
	}
};

#endif
