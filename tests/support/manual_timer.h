#ifndef TESTS_SUPPORT_MANUAL_TIMER_H
#define TESTS_SUPPORT_MANUAL_TIMER_H

#include "gui_bindings/gui_timer.h"
#include "support/test_time.h"

// The clock exists before the timer service reads it at construction.
struct ManualClock {
	TestTime clock{ 1000 * 1000 };
};

// The engine's GUI timer service on a clock of its own, which moves only
// when the test moves it: its timers fire at the polls after add_ms has
// covered their intervals, however long the test takes.
class ManualTimer : public ManualClock, public GUI_Timer {
public:
	void add_ms(Uint32 p_ms) { clock.advance((Uint64)p_ms * 1000); }
};

#endif
