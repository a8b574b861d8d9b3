#include "gui_bindings/gui_timer.h"

#include "gui/base/walk.h"
#include "os/memory.h"
#include "os/time.h"
#include "types/error_macros.h"

int GUI_Timer::create_timer(const Method &p_method, int p_interval) {
	if (!timers || !active_list) {
		return -1;
	}
	for (int i = 0; i < MAX_TIMERS; i++) {
		TimerData &t = timers[i];
		if (t.active) {
			continue;
		}
		t.active = true;
		t.generation++;
		t.interval = p_interval;
		t.remaining = (Uint32)p_interval;
		// Whatever the slot held goes, silently even inside its own call.
		t.callback.clear_before(SignalBase::connection_count);
		t.callback.connect(p_method);
		active_list[active_count++] = i;
		return i;
	}
	return -1;
}

void GUI_Timer::remove_timer(int p_timer) {
	if (!timers || !active_list) {
		return;
	}
	for (int i = 0; i < active_count; i++) {
		int idx = active_list[i];
		ERR_CONTINUE(idx < 0 || idx >= MAX_TIMERS, "idx<0 || idx>=MAX_TIMERS");
		if (idx != p_timer) {
			continue;
		}
		timers[idx].active = false;
		timers[idx].callback.clear_before(SignalBase::connection_count);
		active_count--;
		active_list[i] = active_list[active_count];
		return;
	}
}

int GUI_Timer::get_interval(int p_timer) {
	ERR_FAIL_INDEX_V(p_timer, MAX_TIMERS, -1, "p_timer", "MAX_TIMERS");
	ERR_FAIL_COND_V(!timers[p_timer].active, -1, "!timers[p_timer].active", "-1");
	return timers[p_timer].interval;
}

void GUI_Timer::change_timer_interval(int p_timer, int p_interval) {
	ERR_FAIL_INDEX(p_timer, MAX_TIMERS, "p_timer", "MAX_TIMERS");
	ERR_FAIL_COND(!timers[p_timer].active, "!timers[p_timer].active");
	timers[p_timer].interval = p_interval;
}

Uint32 GUI_Timer::get_tick_ms() {
	Time *time = Time::get_singleton();
	return time ? (Uint32)(time->get_ticks_usec() / 1000) : 0;
}

void GUI_Timer::poll() {
	if (!timers || !active_list) {
		return;
	}
	Uint32 now = get_tick_ms();
	Uint32 elapsed = now - last_tick;
	if (elapsed == 0) {
		return;
	}
	// A timer's callback is toolkit code that may call scripts: what the
	// toolkit frees meanwhile waits until the poll is over.
	GUI::Walk walk;
	// The count is read again each step: timers created by callbacks run in
	// this same poll.
	for (int i = 0; i < active_count; i++) {
		int idx = active_list[i];
		ERR_CONTINUE(idx < 0 || idx >= MAX_TIMERS, "idx<0 || idx>=MAX_TIMERS");
		TimerData &t = timers[idx];
		ERR_CONTINUE(!t.active, "!t.active");
		if (elapsed < t.remaining) {
			t.remaining -= elapsed; // not due: the common case
			continue;
		}
		Uint32 generation = t.generation;
		Uint32 left = elapsed;
		while (left > 0) {
			Uint32 step = MIN(left, t.remaining);
			t.remaining -= step;
			left -= step;
			if (t.remaining != 0) {
				continue;
			}
			t.remaining = (Uint32)t.interval;
			// The callback may remove the timer and its slot be taken by a
			// new one: the signal calls what was connected when it began.
			// A callback whose receiver is gone calls nothing.
			t.callback.call();
			if (!t.active || t.generation != generation) {
				break; // removed or replaced: its catch-up ends here
			}
			if (t.interval == 0) {
				break; // nothing to count down: once per poll
			}
		}
	}
	last_tick = now;
}

GUI_Timer::GUI_Timer() :
		active_count(0) {
	timers = memnew_arr(TimerData, MAX_TIMERS);
	active_list = memnew_arr(int32_t, MAX_TIMERS);
	last_tick = get_tick_ms();
}

GUI_Timer::~GUI_Timer() {
	if (timers) {
		memdelete_arr(timers);
	}
	if (active_list) {
		memdelete_arr(active_list);
	}
}
