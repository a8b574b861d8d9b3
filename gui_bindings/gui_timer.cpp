#include "gui_bindings/gui_timer.h"

#include "os/memory.h"
#include "os/time.h"
#include "types/error_macros.h"

int GUI_Timer::create_timer(const Method &p_method, int p_interval) {
	for (int i = 0; i < MAX_TIMERS; i++) {
		TimerData &t = timers[i];
		if (t.active) {
			continue;
		}
		t.active = true;
		t.interval = p_interval;
		t.reload = p_interval;
		t.countdown = p_interval;
		t.method = p_method;
		return i;
	}
	return -1;
}

void GUI_Timer::remove_timer(int p_timer) {
	if (p_timer < 0 || p_timer >= MAX_TIMERS || !timers[p_timer].active) {
		return;
	}
	timers[p_timer].active = false;
	timers[p_timer].method.clear();
}

int GUI_Timer::get_interval(int p_timer) {
	ERR_FAIL_INDEX_V(p_timer, MAX_TIMERS, -1, "p_timer", "MAX_TIMERS");
	ERR_FAIL_COND_V(!timers[p_timer].active, -1, "!timers[p_timer].active", "-1");
	return timers[p_timer].reload;
}

void GUI_Timer::change_timer_interval(int p_timer, int p_interval) {
	ERR_FAIL_INDEX(p_timer, MAX_TIMERS, "p_timer", "MAX_TIMERS");
	ERR_FAIL_COND(!timers[p_timer].active, "!timers[p_timer].active");
	timers[p_timer].reload = p_interval;
}

Uint32 GUI_Timer::get_tick_ms() {
	Time *time = Time::get_singleton();
	return time ? (Uint32)(time->get_ticks_usec() / 1000) : 0;
}

void GUI_Timer::poll() {
	Uint32 now = get_tick_ms();
	Uint32 elapsed = polled ? now - last_poll : 0;
	last_poll = now;
	polled = true;
	for (int i = 0; i < MAX_TIMERS; i++) {
		if (!timers[i].active) {
			continue;
		}
		// Counted in 64 bits: a long stall cannot overflow the countdown.
		long long countdown = (long long)timers[i].countdown - (long long)elapsed;
		while (timers[i].active && countdown <= 0) {
			int reload = timers[i].reload;
			timers[i].interval = reload;
			// A copy: the handler may remove or replace the timer.
			Method method = timers[i].method;
			method.call();
			if (reload <= 0) {
				// Nothing to count down: once per poll.
				countdown = reload;
				break;
			}
			countdown += reload;
		}
		if (timers[i].active) {
			timers[i].countdown = (int)(countdown > 0 ? countdown : 0);
		}
	}
}

GUI_Timer::GUI_Timer() :
		last_poll(0), polled(false) {
	timers = memnew_arr(TimerData, MAX_TIMERS);
}

GUI_Timer::~GUI_Timer() {
	memdelete_arr(timers);
}
