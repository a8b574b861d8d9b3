#include <gtest/gtest.h>

#include <ctime>

#include "drivers/libc/time_posix.h"

namespace {
Uint64 monotonic_now() {
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (Uint64)ts.tv_sec * 1000000u + (Uint64)ts.tv_nsec / 1000u;
}
} // namespace

TEST(TimePosix, RegistersAndStartsAtZero) {
	// Counted from construction: a fresh clock reads no more than the time
	// since it was made, not the time of day or the machine's uptime,
	// however long the test was held up in between.
	const Uint64 before = monotonic_now();
	TimePosix clock;
	const Uint64 ticks = clock.get_ticks_usec();
	const Uint64 after = monotonic_now();
	ASSERT_EQ(Time::get_singleton(), &clock);
	EXPECT_LE(ticks, after - before);
}

TEST(TimePosix, TicksNeverDecreaseAndFollowDelays) {
	TimePosix clock;
	Uint64 before = clock.get_ticks_usec();
	clock.delay_usec(20000);
	Uint64 after = clock.get_ticks_usec();
	EXPECT_GE(after - before, 20000u);

	Uint64 last = clock.get_ticks_usec();
	for (int i = 0; i < 100000; i++) {
		Uint64 now = clock.get_ticks_usec();
		ASSERT_GE(now, last);
		last = now;
	}
}

TEST(TimePosix, TicksAreOnTheMonotonicClock) {
	// ticks = CLOCK_MONOTONIC - start, with one start for the whole life of
	// the clock: setting the system time cannot move them.
	TimePosix clock;
	Uint64 lo[2], hi[2];
	for (int i = 0; i < 2; i++) {
		Uint64 before = monotonic_now();
		Uint64 t = clock.get_ticks_usec();
		Uint64 after = monotonic_now();
		lo[i] = before - t;
		hi[i] = after - t;
		clock.delay_usec(5000);
	}
	// The two ranges that hold the start overlap.
	EXPECT_LE(lo[0], hi[1] + 1);
	EXPECT_LE(lo[1], hi[0] + 1);
}

TEST(TimePosix, DateAndTimeAreLocal) {
	TimePosix clock;
	int year, day;
	Time::Month month;
	Time::Weekday weekday;
	bool dst;
	struct tm lt;
	// The date read between two readings of the same day: a run that
	// passes midnight reads again.
	for (int tries = 0; tries < 3; tries++) {
		time_t now = time(nullptr);
		localtime_r(&now, &lt);
		clock.get_date(year, month, day, weekday, dst);
		time_t later = time(nullptr);
		struct tm lt_later;
		localtime_r(&later, &lt_later);
		if (lt_later.tm_yday == lt.tm_yday && lt_later.tm_year == lt.tm_year && lt_later.tm_isdst == lt.tm_isdst) {
			break;
		}
	}
	// Counted from 1900, months from 0, weekdays from Sunday = 0.
	EXPECT_EQ(year, lt.tm_year);
	EXPECT_EQ((int)month, lt.tm_mon);
	EXPECT_EQ(day, lt.tm_mday);
	EXPECT_EQ((int)weekday, lt.tm_wday);
	EXPECT_EQ(dst, lt.tm_isdst > 0);

	int hour, min, sec;
	clock.get_time(hour, min, sec);
	EXPECT_GE(hour, 0);
	EXPECT_LE(hour, 23);
	EXPECT_GE(min, 0);
	EXPECT_LE(min, 59);
	EXPECT_GE(sec, 0);
	EXPECT_LE(sec, 60);
}
