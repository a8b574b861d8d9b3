#ifndef GUI_BINDINGS_GUI_TIMER_H
#define GUI_BINDINGS_GUI_TIMER_H

#include "gui/base/timer.h"

// The engine's GUI timer service: a fixed table of timers that the scripts
// run by calling poll() on the main thread.
class GUI_Timer : public GUI::Timer {
public:
	enum {
		MAX_TIMERS = 2048
	};

private:
	struct TimerData {
		bool active;
		int interval;
		int countdown;
		int reload; // interval that the next firing reloads from
		Method method;
		TimerData() :
				active(false), interval(0), countdown(0), reload(0) {}
	};

	TimerData *timers;
	Uint32 last_poll;
	bool polled;

public:
	// The first free timer's index, or -1.
	int create_timer(const Method &p_method, int p_interval) override;
	void remove_timer(int p_timer) override;
	int get_interval(int p_timer) override;
	void change_timer_interval(int p_timer, int p_interval) override;
	// Milliseconds of the engine's clock.
	Uint32 get_tick_ms() override;

	// Counts every armed timer down by the milliseconds since the previous
	// poll and calls its method each time it runs out, so a late poll calls
	// it several times. A timer of interval 0 or less fires once per poll.
	void poll();

	GUI_Timer();
	~GUI_Timer() override;
};

#endif
