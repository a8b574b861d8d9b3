#ifndef OS_TIME_H
#define OS_TIME_H

#include "types/typedefs.h"

// The clock service. One driver object exists; its base constructor makes it
// the singleton that every user reaches through get_singleton().
class Time {
	static Time *singleton;

public:
	enum Month {
		MONTH_JANUARY,
		MONTH_FEBRUARY,
		MONTH_MARCH,
		MONTH_APRIL,
		MONTH_MAY,
		MONTH_JUNE,
		MONTH_JULY,
		MONTH_AUGUST,
		MONTH_SEPTEMBER,
		MONTH_OCTOBER,
		MONTH_NOVEMBER,
		MONTH_DECEMBER
	};

	enum Weekday {
		DAY_SUNDAY,
		DAY_MONDAY,
		DAY_TUESDAY,
		DAY_WEDNESDAY,
		DAY_THURSDAY,
		DAY_FRIDAY,
		DAY_SATURDAY
	};

	static Time *get_singleton();

	// Local date: year counted from 1900, month 0-11, day 1-31, weekday 0-6
	// (Sunday first), whether daylight-saving time is in force.
	virtual void get_date(int &r_year, Month &r_month, int &r_day, Weekday &r_weekday, bool &r_dst) const = 0;
	// Local time of day.
	virtual void get_time(int &r_hour, int &r_min, int &r_sec) const = 0;
	virtual void delay_usec(Uint32 p_usec) const = 0;
	// Monotonic microseconds since an arbitrary start.
	virtual Uint64 get_ticks_usec() const = 0;

	Time();
	virtual ~Time();
};

#endif
