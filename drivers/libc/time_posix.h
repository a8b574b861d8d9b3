#ifndef DRIVERS_LIBC_TIME_POSIX_H
#define DRIVERS_LIBC_TIME_POSIX_H

#include "os/time.h"

// The clock service over the C library. Ticks count from the construction of
// the object on the monotonic clock, so setting the system time neither
// moves them back nor makes them jump.
class TimePosix : public Time {
	Uint64 start = 0;

public:
	// Microseconds on the monotonic clock, from an unspecified start.
	static Uint64 monotonic_usec();
	void get_date(int &r_year, Month &r_month, int &r_day, Weekday &r_weekday, bool &r_dst) const override;
	void get_time(int &r_hour, int &r_min, int &r_sec) const override;
	void delay_usec(Uint32 p_usec) const override;
	// 0 right after construction, never decreasing.
	Uint64 get_ticks_usec() const override;

	TimePosix();
};

#endif
