#include "lua/bindings/gui_signal_timer.h"

#include "gui/base/timer.h"
#include "types/error_macros.h"

namespace GUI {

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
}

SignalTimer::~SignalTimer() {
	stop();
}

} // namespace GUI
