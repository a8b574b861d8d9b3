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
// before it is let go, so that a call the stand-in never ends still ends.
// What ends a call is the stand-in's act, however long a starved machine
// takes to run it, so the hold is the safety bound alone, and letting the
// clock go fails the test.
const int HELD_CALL_MS = step_bound::SAFETY_MS;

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

// Once p_ready holds, moves the clock on by p_step every millisecond, on a
// thread of its own, until it goes: a call waiting on the clock then ends in
// whatever state the other side had reached. Should p_ready not hold within
// p_bound_ms (the safety bound unless given) while the mover is there, the
// test fails and the clock moves all the same, so that the call ends.
class ClockMover {
	std::atomic<bool> stop{ false };
	std::thread thread;

public:
	ClockMover(HeldClock &p_clock, std::function<bool()> p_ready, Uint64 p_step, int p_bound_ms = HELD_CALL_MS) :
			thread([this, &p_clock, p_ready, p_step, p_bound_ms]() {
				if (!step_bound::wait_until([&]() { return stop.load() || p_ready(); }, p_bound_ms)) {
					ADD_FAILURE() << "the held clock was let go after " << p_bound_ms / 1000 << " s: the call it held did not end";
				}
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
// the clock's last start, the test fails and the clock runs from then on,
// so that the call ends.
class HookedClock : public HeldTime {
	step_bound::Clock step;
	mutable std::atomic<bool> let_go{ false };

public:
	std::function<void()> hook;

	// Holds the clock still for another HELD_CALL_MS.
	void restart() {
		step.restart();
		let_go.store(false);
	}

	Uint64 get_ticks_usec() const override {
		if (hook) {
			hook();
		}
		if (!step.expired(HELD_CALL_MS)) {
			return START_USEC;
		}
		if (!let_go.exchange(true)) {
			ADD_FAILURE() << "the held clock was let go after " << HELD_CALL_MS / 1000 << " s: the call it held did not end";
		}
		return START_USEC + (Uint64)step.elapsed_ms() * 1000;
	}
};

#endif
