/*
 * Follows the time singleton as test clocks are built and destroyed, one nested inside the other.
 */
#include <gtest/gtest.h>

#include "os/time.h"
#include "support/test_time.h"

TEST(Time, ServiceRegistersItselfAndGoesAway) {
	EXPECT_EQ(Time::get_singleton(), nullptr);
	{
		TestTime clock(42);
		ASSERT_EQ(Time::get_singleton(), &clock);
		const Time *t = Time::get_singleton();
		EXPECT_EQ(t->get_ticks_usec(), 42u);
		t->delay_usec(8);
		EXPECT_EQ(t->get_ticks_usec(), 50u);

		// A second driver object becomes the service.
		{
			TestTime other(7);
			EXPECT_EQ(Time::get_singleton(), &other);
		}
		// The outer clock is still alive but is not put back as the service.
		EXPECT_EQ(Time::get_singleton(), nullptr);
	}
	EXPECT_EQ(Time::get_singleton(), nullptr);
}
