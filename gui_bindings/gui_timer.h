#ifndef GUI_BINDINGS_GUI_TIMER_H
#define GUI_BINDINGS_GUI_TIMER_H

#include "gui/base/timer.h"
#include "types/signals/signals.h"

// The engine's GUI timer service: a fixed table of repeating timers that the
// scripts run by calling poll() on the main thread.
class GUI_Timer : public GUI::Timer {
public:
	enum {
		MAX_TIMERS = 2048
	};

private:
	struct TimerData {
		// The callback, held as a connection: it ends when its receiver is
		// destroyed, whether or not the receiver removed the timer (a
		// script's timer service that passed a window's callback on to this
		// one may fail to pass the removal on).
		Signal<Method> callback;
		int interval;
		Uint32 remaining;
		bool active;
		Uint32 generation; // changes whenever the slot is taken again
		TimerData() :
				interval(0), remaining(0), active(false), generation(0) {}
	};

	TimerData *timers;
	int32_t *active_list; // ids of the active timers, in creation order but for removals
	int32_t active_count;
	Uint32 last_tick;

public:
	// The first free id, or INVALID_TIMER_ID (silently) when all are taken.
	int create_timer(const Method &p_method, int p_interval) override;
	// Unknown ids are ignored.
	void remove_timer(int p_timer) override;
	int get_interval(int p_timer) override;
	// The countdown in progress keeps running; the new interval applies
	// from the next firing on.
	void change_timer_interval(int p_timer, int p_interval) override;
	// Milliseconds of the engine's clock.
	Uint32 get_tick_ms() override;

	// Counts every active timer down by the milliseconds since the previous
	// poll that saw time pass and calls it once for every interval covered,
	// in the order of the active list. Timers created by a callback are
	// visited in the same poll. A timer of interval 0 fires at most once per
	// poll.
	void poll();

	GUI_Timer();
	~GUI_Timer() override;
};

#endif
