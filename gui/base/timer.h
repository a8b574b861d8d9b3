#ifndef GUI_BASE_TIMER_H
#define GUI_BASE_TIMER_H

#include "types/signals/method.h"
#include "types/typedefs.h"

namespace GUI {

// The timer service of the GUI: repeating timers that call a method.
class Timer {
public:
	// Keeps its own copy of p_method and arms a repeating timer of
	// p_interval milliseconds. The timer id, or -1 when none can be had.
	virtual int create_timer(const Method &p_method, int p_interval) = 0;
	// Disarms the timer; an id that is not armed is ignored.
	virtual void remove_timer(int p_timer) = 0;
	// The interval of the timer in milliseconds; -1 for a bad id.
	virtual int get_interval(int p_timer) = 0;
	// The interval the timer reloads from its next firing on.
	virtual void change_timer_interval(int p_timer, int p_interval) = 0;
	// Milliseconds of the service's clock.
	virtual Uint32 get_tick_ms() = 0;

	virtual ~Timer() {}
};

} // namespace GUI

#endif
