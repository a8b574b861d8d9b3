#ifndef LUA_BINDINGS_GUI_SIGNAL_TIMER_H
#define LUA_BINDINGS_GUI_SIGNAL_TIMER_H

#include "gui/base/window.h"
#include "types/signals/signals.h"

namespace GUI {

// A repeating timer of a window's timer service, in the form of a signal:
// timeout_signal is emitted at every firing. When its window goes first
// (a child window that its parent takes along), the timer stops at the
// window's destruction, while the window is whole, and never reaches it
// again.
class SignalTimer : public SignalTarget {
public:
	enum {
		INVALID_TIMER_ID = -1
	};

private:
	int id;
	Window *window;

public:
	Signal<Method> timeout_signal;

	// Emits timeout_signal; the timer service calls it at each firing.
	void timeout();

	// The interval in milliseconds (the argument is not used); -1 with a
	// report when the timer has no id.
	int get_interval(int p_unused);
	// Disarms the timer for good: it never fires again. Safe from inside
	// its own timeout_signal.
	void stop();
	// Sets the interval from the next reload on (the first argument is not
	// used); reported and ignored when the timer has no id.
	void change_timer_interval(int p_unused, int p_interval);

	// Asks the window's timer service for a timer of p_interval ms; without
	// a service or a free timer, the timer has no id and never fires.
	SignalTimer(Window *p_window, int p_interval);
	~SignalTimer();

	// The window at p_window is being destroyed: the timers over it stop
	// and forget it (the scripting layer's toolkit hook calls this).
	static void window_going(const void *p_window);
};

} // namespace GUI

#endif
