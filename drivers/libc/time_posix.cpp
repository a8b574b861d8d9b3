/*
 * Reads wall-clock date and time from the system's local time, and measures ticks as monotonic
 * time minus a stored start.
 */
#include "drivers/libc/time_posix.h"

#include <ctime>
#include <unistd.h>

Uint64 TimePosix::monotonic_usec() {
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (Uint64)ts.tv_sec * 1000000ull + (Uint64)ts.tv_nsec / 1000ull;
}

namespace {
struct tm local_now() {
	time_t now = time(nullptr);
	struct tm lt = {};
	localtime_r(&now, &lt);
	return lt;
}
} // namespace

// Fields keep the C library's bases: the year counts from 1900 and the month from 0, so March 2024
// gives 124 and 2.
void TimePosix::get_date(int &r_year, Month &r_month, int &r_day, Weekday &r_weekday, bool &r_dst) const {
	struct tm lt = local_now();
	r_year = lt.tm_year;
	r_month = (Month)lt.tm_mon;
	r_day = lt.tm_mday;
	r_weekday = (Weekday)lt.tm_wday;
	r_dst = lt.tm_isdst > 0;
}

void TimePosix::get_time(int &r_hour, int &r_min, int &r_sec) const {
	struct tm lt = local_now();
	r_hour = lt.tm_hour;
	r_min = lt.tm_min;
	r_sec = lt.tm_sec;
}

void TimePosix::delay_usec(Uint32 p_usec) const {
	// usleep may refuse a whole second or more; nanosleep takes any length.
	struct timespec ts;
	// 2,500,000 splits into 2 s and 500,000,000 ns.
	ts.tv_sec = p_usec / 1000000u;
	ts.tv_nsec = (long)(p_usec % 1000000u) * 1000l;
	nanosleep(&ts, nullptr);
}

Uint64 TimePosix::get_ticks_usec() const {
	return monotonic_usec() - start;
}

TimePosix::TimePosix() {
	// With start at 0, the next call returns the raw clock reading.
	start = 0;
	start = get_ticks_usec();
}
