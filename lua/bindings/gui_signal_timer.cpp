/*
 * Ties each SignalTimer to its window's timer service and keeps a map from windows to the timers
 * built over them. The constructor asks the service for a timer and enters the object in the map;
 * each firing then runs timeout, which emits the signal. Whichever goes first does the cleanup:
 * the destructor removes its own entry, while window_going stops the window's timers and clears
 * their window pointer.
 */
#include "lua/bindings/gui_signal_timer.h"

#include <unordered_map>
#include <vector>

#include "gui/base/timer.h"
#include "types/error_macros.h"

namespace GUI {

namespace {

// The live timers by the window they use (main thread only).
std::unordered_multimap<const void *, SignalTimer *> &timers_by_window() {
	static std::unordered_multimap<const void *, SignalTimer *> map;
	return map;
}

void forget_timer(const void *p_window, SignalTimer *p_timer) {
	auto range = timers_by_window().equal_range(p_window);
	for (auto it = range.first; it != range.second; ++it) {
		// Timers can share a window, so only the entry with this pointer goes; erasing by key
		// would drop its siblings too.
		if (it->second == p_timer) {
			timers_by_window().erase(it);
			return;
		}
	}
}

} // namespace

void SignalTimer::window_going(const void *p_window) {
	auto range = timers_by_window().equal_range(p_window);
	std::vector<SignalTimer *> going;
	for (auto it = range.first; it != range.second; ++it) {
		going.push_back(it->second);
	}
	// The pointers were copied out first because this erase invalidates the iterators of range.
	timers_by_window().erase(p_window);
	for (SignalTimer *timer : going) {
		// Must precede the clearing below, as stop reaches the service through window.
		timer->stop();
		timer->window = nullptr;
	}
}

void SignalTimer::timeout() {
	timeout_signal.call();
}

int SignalTimer::get_interval(int p_unused) {
	(void)p_unused;
	ERR_FAIL_COND_V(id == INVALID_TIMER_ID, -1, "id == INVALID_TIMER_ID", "-1");
	Timer *timer = window ? window->get_timer() : nullptr;
	ERR_FAIL_COND_V(!timer, -1, "!timer", "-1");
	return timer->get_interval(id);
}

void SignalTimer::change_timer_interval(int p_unused, int p_interval) {
	(void)p_unused;
	ERR_FAIL_COND(id == INVALID_TIMER_ID, "id == INVALID_TIMER_ID");
	Timer *timer = window ? window->get_timer() : nullptr;
	ERR_FAIL_COND(!timer, "!timer");
	timer->change_timer_interval(id, p_interval);
}

void SignalTimer::stop() {
	if (id == INVALID_TIMER_ID) {
		return;
	}
	Timer *timer = window ? window->get_timer() : nullptr;
	if (timer) {
		timer->remove_timer(id);
	}
	id = INVALID_TIMER_ID;
}

SignalTimer::SignalTimer(Window *p_window, int p_interval) :
		id(INVALID_TIMER_ID), window(p_window) {
	Timer *timer = window ? window->get_timer() : nullptr;
	if (timer) {
		Method method(this, &SignalTimer::timeout);
		id = timer->create_timer(method, p_interval);
	}
	// Entered even when no timer was obtained, so window_going can still clear the pointer.
	if (window) {
		timers_by_window().emplace(window, this);
	}
}

SignalTimer::~SignalTimer() {
	stop();
	if (window) {
		forget_timer(window, this);
	}
}

} // namespace GUI
