#ifndef TESTS_SUPPORT_TEST_TIME_H
#define TESTS_SUPPORT_TEST_TIME_H

#include <memory>

#include "os/time.h"

// A clock service whose date and time of day never change (Monday, 1
// January of year 100, midnight), for test clocks that only tick. While it
// exists it is the Time singleton (registered by the base constructor,
// cleared by the base destructor).
class FixedDateTime : public Time {
public:
	// Where the test clocks' ticks start: a start of 0 would read as "not
	// running" to the metrics' open areas.
	static constexpr Uint64 START_USEC = 1000;

	void get_date(int &r_year, Month &r_month, int &r_day, Weekday &r_weekday, bool &r_dst) const override {
		r_year = 100;
		r_month = MONTH_JANUARY;
		r_day = 1;
		r_weekday = DAY_MONDAY;
		r_dst = false;
	}
	void get_time(int &r_hour, int &r_min, int &r_sec) const override {
		r_hour = 0;
		r_min = 0;
		r_sec = 0;
	}
};

// A clock service whose tick count the test sets.
class TestTime : public FixedDateTime {
public:
	Uint64 ticks;

	// Sleeping only moves the clock on.
	void delay_usec(Uint32 p_usec) const override { const_cast<TestTime *>(this)->ticks += p_usec; }
	Uint64 get_ticks_usec() const override { return ticks; }

	void advance(Uint64 p_usec) { ticks += p_usec; }

	explicit TestTime(Uint64 p_start = START_USEC) :
			ticks(p_start) {}
};

// Timing areas only book while a clock exists: a TestTime for the scope
// when there is none.
class ScopedClock {
	std::unique_ptr<TestTime> clock;

public:
	ScopedClock() {
		if (!Time::get_singleton()) {
			clock.reset(new TestTime);
		}
	}
};

#endif
