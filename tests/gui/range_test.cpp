/*
 * Pins down how Range stores, limits, snaps and prints its value, and which signals it sends in
 * which order. RangeLog turns each signal into a line of text, so a test can compare a whole
 * sequence of events with one expected list. The tests attach the log after any setup whose
 * signals should not count, then change the range and read both the value and the log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gui/base/range.h"
#include "os/memory.h"

using namespace GUI;

namespace {

// Records the range's signals in order.
struct RangeLog : public SignalTarget {
	// One shared list for both signals, so the order between a range event and a value event is
	// kept too.
	std::vector<std::string> events;
	void range_changed() { events.push_back("range"); }
	void value_changed(double p_value) { events.push_back("value " + std::to_string(p_value)); }
	void watch(RangeBase &p_range) {
		p_range.range_changed_signal.connect(this, &RangeLog::range_changed);
		p_range.value_changed_signal.connect(this, &RangeLog::value_changed);
	}
};

// Formats through std::to_string just as value_changed does, so both sides carry the same six
// decimals: v(100) is "value 100.000000".
std::string v(double p_value) {
	return "value " + std::to_string(p_value);
}

TEST(RangeTest, Defaults) {
	Range r;
	EXPECT_EQ(r.get_min(), 0);
	EXPECT_EQ(r.get_max(), 100);
	EXPECT_EQ(r.get(), 0);
	EXPECT_EQ(r.get_step(), 1);
	EXPECT_EQ(r.get_page(), 0);
	EXPECT_TRUE(r.is_valid());
	EXPECT_EQ(r.get_as_text(), "0");
}

TEST(RangeTest, SetClampsThenSnapsAndEmitsOnChange) {
	Range r;
	RangeLog log;
	log.watch(r);
	r.set(150);
	EXPECT_EQ(r.get(), 100);
	// Clamps to 100 again, which is already stored, so no second event follows.
	r.set(150);
	EXPECT_EQ(log.events, (std::vector<std::string>{ v(100) }));

	Range paged;
	paged.set_page(10);
	paged.set(95);
	// The page takes room from the top: 100 - 10 = 90 is the highest value allowed.
	EXPECT_EQ(paged.get(), 90);

	// The comparison comes before snapping: 3.4 snaps back to 3 and still emits.
	Range small;
	small.config(0, 10, 3, 1);
	RangeLog small_log;
	small_log.watch(small);
	small.set(3.4);
	small.set(3);
	EXPECT_EQ(small_log.events, (std::vector<std::string>{ v(3) }));

	struct Case {
		double min, max, step, in, out;
	};
	// Snapping goes to the nearest multiple of the step: 9 / 4 = 2.25 gives 8, while 10 / 4 = 2.5
	// rounds up to 12. A step of 0 turns snapping off.
	const Case cases[] = {
		{ 0, 10, 4, 9, 8 },
		{ 0, 10, 4, 10, 12 }, // snapping after the clamp may leave the range
		{ 20, 10, 1, 15, 20 }, // inverted limits give the minimum
		{ 0.5, 10, 1, 0.2, 1 },
		{ 0, 10, 0, 3.3, 3.3 },
	};
	for (const Case &c : cases) {
		Range x;
		x.set_min(c.min);
		x.set_max(c.max);
		x.set_step(c.step);
		x.set(c.in);
		EXPECT_DOUBLE_EQ(x.get(), c.out) << c.min << ".." << c.max << " step " << c.step << " set " << c.in;
	}
}

TEST(RangeTest, NotANumberGoesToTheMinimum) {
	Range r;
	r.set_min(5);
	r.set(std::nan(""));
	EXPECT_EQ(r.get(), 5);
}

TEST(RangeTest, LimitsNeverMoveTheValue) {
	Range r;
	r.set(50);
	r.set_min(60);
	r.set_max(40);
	r.set_step(7);
	EXPECT_EQ(r.get(), 50);
}

TEST(RangeTest, PageStoredBeforeValueThenRangeSignal) {
	Range r;
	r.set(90);
	RangeLog log;
	log.watch(r);
	r.set_page(30);
	EXPECT_EQ(r.get_page(), 30);
	// 90 no longer fits below 100 - 30 = 70, so the value moves first and is announced first.
	EXPECT_EQ(log.events, (std::vector<std::string>{ v(70), "range" }));

	Range mid;
	mid.set(50);
	RangeLog mid_log;
	mid_log.watch(mid);
	mid.set_page(30);
	// 50 is below the new limit of 70, so the value stays and sends no event.
	EXPECT_EQ(mid_log.events, (std::vector<std::string>{ "range" }));
}

TEST(RangeTest, ConfigSetsLimitsBeforeValue) {
	Range r;
	RangeLog log;
	log.watch(r);
	r.config(0, 255, 300, 1);
	EXPECT_EQ(log.events, (std::vector<std::string>{ "range", "range", "range", v(255) }));
	EXPECT_EQ(r.get(), 255);
	log.events.clear();
	r.step_increment();
	// At the maximum an increment is clamped back to 255, so nothing changes and nothing is sent.
	EXPECT_TRUE(log.events.empty());
	r.step_decrement();
	EXPECT_EQ(r.get(), 254);
}

TEST(RangeTest, UnitValue) {
	Range r;
	r.set(50);
	EXPECT_DOUBLE_EQ(r.get_unit_value(), 0.5);
	Range empty;
	empty.set_max(0);
	// Minimum and maximum are both 0 here, so there is no span to divide by and the answer is 0.
	EXPECT_EQ(empty.get_unit_value(), 0);

	Range paged;
	paged.set_page(10);
	paged.set_unit_value(1);
	EXPECT_EQ(paged.get(), 90);
	Range third;
	third.set_unit_value(0.333);
	EXPECT_EQ(third.get(), 33);
}

TEST(RangeTest, TextHasTheStepsDecimals) {
	struct Case {
		double step, value;
		const char *text;
	};
	const Case cases[] = {
		{ 0.25, 1.5, "1.50" },
		{ 2, 7, "7" },
		{ 0.5, 2.5, "2.5" },
		{ 0.125, 0.125, "0.125" },
		{ 0.0625, 0.0625, "0.0625" },
		{ 0, 3.25, "3" },
	};
	for (const Case &c : cases) {
		Range r;
		r.set_step(c.step);
		r.set_step(0); // store the value unsnapped
		r.set(c.value);
		// Changing the step leaves the value alone, so 7 stays 7 under a step of 2, where set
		// would have snapped it.
		r.set_step(c.step);
		EXPECT_EQ(r.get_as_text(), c.text) << c.step;
	}
}

TEST(RangeTest, ValidityAnnounced) {
	Range r;
	RangeLog log;
	log.watch(r);
	r.set_valid(false);
	EXPECT_FALSE(r.is_valid());
	EXPECT_EQ(log.events, (std::vector<std::string>{ "range" }));
}

TEST(RangeTest, DestroyingDropsConnections) {
	RangeLog log;
	Range *r = memnew(Range);
	log.watch(*r);
	memdelete(r);
	Range other;
	log.watch(other);
	other.set(5);
	// The same log serves a second range after the first is gone, and only the second one's event
	// arrives.
	EXPECT_EQ(log.events, (std::vector<std::string>{ v(5) }));
}

} // namespace
