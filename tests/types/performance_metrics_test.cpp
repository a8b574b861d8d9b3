#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/error_capture.h"
#include "support/test_time.h"
#include "types/performance_metrics.h"

typedef PerformanceMetrics PM;

namespace {

// Every test starts from empty metrics and a clock at 1000 us.
class PerformanceMetricsTest : public ::testing::Test {
protected:
	TestTime clock;

	void SetUp() override {
		for (int i = 0; i < PM::SECTION_MAX; i++) {
			PM::section_perf[i].clear();
			PM::section_time[i] = PM::SectionTime();
		}
	}
	void TearDown() override { SetUp(); }

	void interval(PM::Section p_section, const String &p_name, Uint64 p_usec) {
		PM::begin_area(p_section, p_name);
		clock.advance(p_usec);
		PM::end_area(p_section, p_name);
	}
};

std::vector<std::string> area_names(PM::Section p_section) {
	List<String> list;
	PM::get_area_list(p_section, list);
	std::vector<std::string> r;
	for (List<String>::Iterator *e = list.begin(); e; e = e->next()) {
		r.push_back(e->get().utf8().get_data());
	}
	return r;
}

} // namespace

TEST_F(PerformanceMetricsTest, ColourComesFromTheName) {
	PM::begin_area(PM::SECTION_DRAW, "ab");
	Color c = PM::get_area_color(PM::SECTION_DRAW, "ab");
	EXPECT_EQ(c.r, 195);
	EXPECT_EQ(c.g, 24);
	EXPECT_EQ(c.b, 109);
	EXPECT_EQ(c.a, 255);

	PM::begin_area(PM::SECTION_DRAW, "");
	c = PM::get_area_color(PM::SECTION_DRAW, "");
	EXPECT_EQ(c.r, 0);
	EXPECT_EQ(c.g, 85);
	EXPECT_EQ(c.b, 170);

	// Only the low 8 bits of each character count.
	String wide;
	wide += (String::CharType)('a' + 256);
	wide += (String::CharType)('b' + 512);
	PM::begin_area(PM::SECTION_DRAW, wide);
	c = PM::get_area_color(PM::SECTION_DRAW, wide);
	EXPECT_EQ(c.r, 195);
	EXPECT_EQ(c.g, 24);
	EXPECT_EQ(c.b, 109);
}

TEST_F(PerformanceMetricsTest, IntervalsOfOneFrame) {
	ErrorCapture cap;
	PM::begin_section_frame(PM::SECTION_PROCESS);
	interval(PM::SECTION_PROCESS, "ab", 100);
	clock.advance(10);
	interval(PM::SECTION_PROCESS, "ab", 50);

	// During the frame: max and average follow the running accumulation.
	EXPECT_EQ(PM::get_area_frame_time(PM::SECTION_PROCESS, "ab"), 0u);
	EXPECT_EQ(PM::get_area_max(PM::SECTION_PROCESS, "ab"), 150u);
	EXPECT_EQ(PM::get_area_max(PM::SECTION_PROCESS, "ab"), 0u); // reading restarts it
	EXPECT_EQ(PM::get_area_average(PM::SECTION_PROCESS, "ab"), 125u);
	EXPECT_EQ(PM::get_area_average(PM::SECTION_PROCESS, "ab"), 0u);

	PM::end_section_frame(PM::SECTION_PROCESS);
	EXPECT_EQ(PM::get_area_frame_time(PM::SECTION_PROCESS, "ab"), 150u);
	EXPECT_EQ(PM::get_area_total_time(PM::SECTION_PROCESS, "ab"), 150u);
	EXPECT_EQ(PM::get_section_frame_time(PM::SECTION_PROCESS), 160u);
	EXPECT_EQ(PM::get_section_total_time(PM::SECTION_PROCESS), 160u);

	// The next frame starts its accumulation from 0.
	PM::begin_section_frame(PM::SECTION_PROCESS);
	interval(PM::SECTION_PROCESS, "ab", 30);
	EXPECT_EQ(PM::get_area_max(PM::SECTION_PROCESS, "ab"), 30u);
	PM::end_section_frame(PM::SECTION_PROCESS);
	EXPECT_EQ(PM::get_area_frame_time(PM::SECTION_PROCESS, "ab"), 30u);
	EXPECT_EQ(PM::get_area_total_time(PM::SECTION_PROCESS, "ab"), 180u);
	EXPECT_EQ(PM::get_section_frame_time(PM::SECTION_PROCESS), 30u);
	EXPECT_EQ(PM::get_section_total_time(PM::SECTION_PROCESS), 190u);

	// A frame in which the area did not run gives it a frame time of 0.
	PM::begin_section_frame(PM::SECTION_PROCESS);
	PM::end_section_frame(PM::SECTION_PROCESS);
	EXPECT_EQ(PM::get_area_frame_time(PM::SECTION_PROCESS, "ab"), 0u);
	EXPECT_EQ(PM::get_area_total_time(PM::SECTION_PROCESS, "ab"), 180u);
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(PerformanceMetricsTest, MinimumStartsAtZeroThenRestartsHigh) {
	interval(PM::SECTION_PHYSICS, "step", 40);
	EXPECT_EQ(PM::get_area_min(PM::SECTION_PHYSICS, "step"), 0u); // a new area's min is 0
	EXPECT_EQ(PM::get_area_min(PM::SECTION_PHYSICS, "step"), UINT64_MAX);
	PM::end_section_frame(PM::SECTION_PHYSICS);
	interval(PM::SECTION_PHYSICS, "step", 70);
	interval(PM::SECTION_PHYSICS, "step", 5);
	EXPECT_EQ(PM::get_area_min(PM::SECTION_PHYSICS, "step"), 70u); // smallest running accumulation
	EXPECT_EQ(PM::get_area_min(PM::SECTION_PHYSICS, "step"), UINT64_MAX);
}

TEST_F(PerformanceMetricsTest, BeginTwiceAndEndWithoutBegin) {
	ErrorCapture cap;
	PM::begin_area(PM::SECTION_PROCESS, "x");
	clock.advance(20);
	PM::begin_area(PM::SECTION_PROCESS, "x"); // refused: the first start stays
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' m->from!=0 ' failed.");
	EXPECT_EQ(cap.reports()[0].file, "types/performance_metrics.cpp");
	clock.advance(5);
	PM::end_area(PM::SECTION_PROCESS, "x");
	PM::end_section_frame(PM::SECTION_PROCESS);
	EXPECT_EQ(PM::get_area_frame_time(PM::SECTION_PROCESS, "x"), 25u);

	cap.clear();
	PM::end_area(PM::SECTION_PROCESS, "x"); // exists, but is not running
	EXPECT_EQ(cap.last(), "Condition ' m->from==0 ' failed.");

	cap.clear();
	PM::end_area(PM::SECTION_PROCESS, "never begun");
	EXPECT_EQ(cap.last(), "Condition ' !m ' failed.");
	EXPECT_EQ(area_names(PM::SECTION_PROCESS), std::vector<std::string>{ "x" }); // nothing created
}

TEST_F(PerformanceMetricsTest, UnknownAreasAndBadSections) {
	ErrorCapture cap;
	EXPECT_EQ(PM::get_area_total_time(PM::SECTION_DRAW, "nope"), 0u);
	EXPECT_EQ(PM::get_area_frame_time(PM::SECTION_DRAW, "nope"), 0u);
	EXPECT_EQ(PM::get_area_max(PM::SECTION_DRAW, "nope"), 0u);
	EXPECT_EQ(PM::get_area_min(PM::SECTION_DRAW, "nope"), 0u);
	EXPECT_EQ(PM::get_area_average(PM::SECTION_DRAW, "nope"), 0u);
	EXPECT_EQ(cap.messages(), std::vector<std::string>(5, "Condition ' !m ' failed. returned: 0"));
	cap.clear();
	Color c = PM::get_area_color(PM::SECTION_DRAW, "nope");
	EXPECT_EQ(c.to_32(), Color(0, 0, 0, 255).to_32());
	EXPECT_EQ(cap.last(), "Condition ' !m ' failed. returned: Color(0,0,0)");

	// The area exists in its own section only.
	PM::begin_area(PM::SECTION_DRAW, "d");
	cap.clear();
	EXPECT_EQ(PM::get_area_total_time(PM::SECTION_PHYSICS, "d"), 0u);
	EXPECT_EQ(cap.count(), 1u);

	for (int s : { 3, -1, 100 }) {
		PM::Section bad = (PM::Section)s;
		cap.clear();
		PM::begin_section_frame(bad);
		PM::end_section_frame(bad);
		EXPECT_EQ(PM::get_section_total_time(bad), 0u);
		EXPECT_EQ(PM::get_section_frame_time(bad), 0u);
		PM::begin_area(bad, "d");
		PM::end_area(bad, "d");
		EXPECT_EQ(PM::get_area_total_time(bad, "d"), 0u);
		EXPECT_EQ(PM::get_area_frame_time(bad, "d"), 0u);
		EXPECT_EQ(PM::get_area_max(bad, "d"), 0u);
		EXPECT_EQ(PM::get_area_min(bad, "d"), 0u);
		EXPECT_EQ(PM::get_area_average(bad, "d"), 0u);
		EXPECT_EQ(PM::get_area_color(bad, "d").to_32(), Color(0, 0, 0, 255).to_32());
		List<String> list;
		PM::get_area_list(bad, list);
		EXPECT_EQ(list.size(), 0);
		EXPECT_EQ(cap.messages(), std::vector<std::string>(13, "Index p_section out of size (SECTION_MAX).")) << s;
	}
}

TEST_F(PerformanceMetricsTest, SectionFrames) {
	clock.ticks = 5000;
	PM::begin_section_frame(PM::SECTION_DRAW);
	clock.advance(600);
	PM::end_section_frame(PM::SECTION_DRAW);
	EXPECT_EQ(PM::get_section_frame_time(PM::SECTION_DRAW), 600u);
	// Ending again without a new begin measures from the last begin.
	clock.advance(100);
	PM::end_section_frame(PM::SECTION_DRAW);
	EXPECT_EQ(PM::get_section_frame_time(PM::SECTION_DRAW), 700u);
	EXPECT_EQ(PM::get_section_total_time(PM::SECTION_DRAW), 1300u);
	EXPECT_EQ(PM::get_section_total_time(PM::SECTION_PROCESS), 0u);
}

TEST_F(PerformanceMetricsTest, AreaListAppends) {
	List<String> list;
	PM::get_area_list(PM::SECTION_PHYSICS, list);
	EXPECT_EQ(list.size(), 0);

	const char *names[] = { "broadphase", "solve", "integrate" };
	for (const char *n : names) {
		PM::begin_area(PM::SECTION_PHYSICS, n);
	}
	list.push_back("keep");
	PM::get_area_list(PM::SECTION_PHYSICS, list);
	ASSERT_EQ(list.size(), 4);
	EXPECT_TRUE(list[0] == String("keep"));
	// The table's iteration order.
	std::vector<std::string> expected;
	for (const String *k = PM::section_perf[PM::SECTION_PHYSICS].next(nullptr); k; k = PM::section_perf[PM::SECTION_PHYSICS].next(k)) {
		expected.push_back(k->utf8().get_data());
	}
	EXPECT_EQ(area_names(PM::SECTION_PHYSICS), expected);
	EXPECT_EQ(expected.size(), 3u);
	PM::print(); // has no effect
}

TEST(PerformanceMetricsWithoutClock, BooksNothing) {
	ASSERT_EQ(Time::get_singleton(), nullptr);
	ErrorCapture cap;
	PM::begin_section_frame(PM::SECTION_PROCESS);
	PM::begin_area(PM::SECTION_PROCESS, "no clock");
	PM::end_area(PM::SECTION_PROCESS, "no clock");
	PM::end_section_frame(PM::SECTION_PROCESS);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_FALSE(PM::section_perf[PM::SECTION_PROCESS].has("no clock"));
}

// Names kept with their hash and one clock read shared by an end and a
// begin book exactly what the plain calls book, on the same areas.
TEST_F(PerformanceMetricsTest, KeptNamesAndSharedClockReadsBookTheSame) {
	static const PM::AreaName outer("outer"), inner("inner");
	PM::begin_area(PM::SECTION_PHYSICS, outer);
	clock.advance(10);
	PM::begin_area(PM::SECTION_PHYSICS, "inner"); // the same area by name
	clock.advance(30);
	Uint64 now = 0;
	ASSERT_TRUE(PM::read_clock(now));
	PM::end_area_at(PM::SECTION_PHYSICS, inner, now);
	PM::end_area_at(PM::SECTION_PHYSICS, "outer", now);
	PM::begin_area_at(PM::SECTION_PHYSICS, PM::AreaName("next"), now);
	clock.advance(5);
	PM::end_area(PM::SECTION_PHYSICS, PM::AreaName("next"));
	PM::end_section_frame(PM::SECTION_PHYSICS);
	EXPECT_EQ(PM::get_area_frame_time(PM::SECTION_PHYSICS, "outer"), 40u);
	EXPECT_EQ(PM::get_area_frame_time(PM::SECTION_PHYSICS, "inner"), 30u);
	EXPECT_EQ(PM::get_area_frame_time(PM::SECTION_PHYSICS, "next"), 5u);
	EXPECT_EQ(area_names(PM::SECTION_PHYSICS).size(), 3u);

	// The same refusals as by name.
	ErrorCapture cap;
	PM::end_area(PM::SECTION_PHYSICS, inner);
	EXPECT_EQ(cap.last(), "Condition ' m->from==0 ' failed.");
	PM::end_area(PM::SECTION_PHYSICS, PM::AreaName("never begun"));
	EXPECT_EQ(cap.last(), "Condition ' !m ' failed.");
}

// A kept name remembers the area it reached per section; it must keep
// reaching the right one while other areas are made around it, in another
// section, and after its area was dropped from the table.
TEST_F(PerformanceMetricsTest, KeptNameFindsItsAreaAsTheTableChanges) {
	static const PM::AreaName kept("kept");
	ErrorCapture cap;
	auto booked = [&](PM::Section p_section, Uint64 p_usec) {
		PM::begin_area(p_section, kept);
		clock.advance(p_usec);
		PM::end_area(p_section, kept);
	};

	booked(PM::SECTION_PHYSICS, 7);
	// Enough new areas to share every bucket of the table with it.
	for (int i = 0; i < 64; i++) {
		interval(PM::SECTION_PHYSICS, String("other ") + String::num(i), 1);
	}
	booked(PM::SECTION_PHYSICS, 4);
	booked(PM::SECTION_DRAW, 9); // a section of its own, its own area
	interval(PM::SECTION_PHYSICS, "kept", 2); // the same area by name
	PM::end_section_frame(PM::SECTION_PHYSICS);
	PM::end_section_frame(PM::SECTION_DRAW);
	EXPECT_EQ(PM::get_area_frame_time(PM::SECTION_PHYSICS, "kept"), 13u);
	EXPECT_EQ(PM::get_area_frame_time(PM::SECTION_DRAW, "kept"), 9u);
	EXPECT_EQ(PM::get_area_frame_time(PM::SECTION_PHYSICS, "other 63"), 1u);
	EXPECT_EQ(area_names(PM::SECTION_PHYSICS).size(), 65u);

	// Dropped by erase, then by clear: the next booking makes a new area
	// and books into it, not into the freed one.
	ASSERT_TRUE(PM::section_perf[PM::SECTION_PHYSICS].erase("kept"));
	booked(PM::SECTION_PHYSICS, 3);
	PM::end_section_frame(PM::SECTION_PHYSICS);
	EXPECT_EQ(PM::get_area_frame_time(PM::SECTION_PHYSICS, "kept"), 3u);
	EXPECT_EQ(PM::get_area_total_time(PM::SECTION_PHYSICS, "kept"), 3u);
	EXPECT_EQ(area_names(PM::SECTION_PHYSICS).size(), 65u);

	PM::section_perf[PM::SECTION_PHYSICS].clear();
	PM::begin_area(PM::SECTION_PHYSICS, kept);
	clock.advance(6);
	PM::end_area(PM::SECTION_PHYSICS, kept);
	PM::end_section_frame(PM::SECTION_PHYSICS);
	EXPECT_EQ(area_names(PM::SECTION_PHYSICS), std::vector<std::string>{ "kept" });
	EXPECT_EQ(PM::get_area_total_time(PM::SECTION_PHYSICS, "kept"), 6u);
	EXPECT_EQ(PM::get_area_frame_time(PM::SECTION_DRAW, "kept"), 9u);

	// An end after its area was dropped is refused as for a name never
	// begun, and creates nothing.
	PM::begin_area(PM::SECTION_DRAW, kept);
	PM::section_perf[PM::SECTION_DRAW].clear();
	PM::end_area(PM::SECTION_DRAW, kept);
	EXPECT_EQ(cap.last(), "Condition ' !m ' failed.");
	EXPECT_EQ(cap.count(), 1u);
	EXPECT_TRUE(area_names(PM::SECTION_DRAW).empty());
}

// The average is (average * count + accumulation) / (count + 1) in
// unsigned 64-bit arithmetic, truncated, at every end: values that stay,
// rise a little or a lot, fall after a new frame restarts the
// accumulation, and sums past 32 bits.
TEST_F(PerformanceMetricsTest, AverageIsTheTruncatedRunningMean) {
	struct Step {
		Uint64 usec;
		bool new_frame; // the section frame ends before the interval
	};
	const Step steps[] = { { 0, false }, { 1, false }, { 1, false }, { 7, false }, { 0, false }, { 3, false }, { 1000, false },
		{ 2, true }, { 0, false }, { 1, true }, { 5000000000ull, false }, { 1, false }, { 3, true }, { 4, false },
		{ 9000000000ull, true }, { 0, true }, { 0, true }, { 12, false } };
	Uint64 average = 0, accum = 0;
	Uint64 count = 0;
	for (const Step &s : steps) {
		if (s.new_frame) {
			PM::end_section_frame(PM::SECTION_PROCESS);
			accum = 0;
		}
		interval(PM::SECTION_PROCESS, "avg", s.usec);
		accum += s.usec;
		average = (average * count + accum) / (count + 1);
		count++;
		const PM::Area *a = PM::section_perf[PM::SECTION_PROCESS].getptr("avg");
		ASSERT_NE(a, nullptr);
		EXPECT_EQ(a->average, average) << "after " << count << " ends";
		EXPECT_EQ((Uint64)a->count, count);
	}

	// A product past 64 bits wraps as the formula's arithmetic does.
	PM::Area *a = PM::section_perf[PM::SECTION_PROCESS].getptr("avg");
	const Uint64 big = (1ull << 40) + 5, many = 1ull << 30;
	a->average = big;
	a->count = (int)many;
	a->accum = 0;
	interval(PM::SECTION_PROCESS, "avg", 77);
	const Uint64 wrapped = (big * many + 77) / (many + 1);
	EXPECT_EQ(wrapped, 5u); // (5 * 2^30 + 77) / (2^30 + 1)
	EXPECT_EQ(a->average, wrapped);
}

// An area ended more often than an int counts, and never read, keeps
// booking: the count stops at its largest value and the average stays a
// mean of the values seen.
TEST_F(PerformanceMetricsTest, CountStopsAtItsLargestValue) {
	ErrorCapture cap;
	interval(PM::SECTION_PHYSICS, "many", 10);
	PM::Area *a = PM::section_perf[PM::SECTION_PHYSICS].getptr("many");
	ASSERT_NE(a, nullptr);
	a->count = INT32_MAX - 1;
	a->average = 10;
	PM::end_section_frame(PM::SECTION_PHYSICS);
	for (int i = 0; i < 3; i++) {
		interval(PM::SECTION_PHYSICS, "many", 10);
		EXPECT_EQ(a->count, INT32_MAX);
		EXPECT_EQ(a->average, 10u);
	}
	EXPECT_EQ(PM::get_area_average(PM::SECTION_PHYSICS, "many"), 10u);
	EXPECT_EQ(a->count, 0);
	EXPECT_EQ(cap.count(), 0u);
}

TEST(PerformanceMetricsWithoutClock, KeptNamesBookNothing) {
	ASSERT_EQ(Time::get_singleton(), nullptr);
	static const PM::AreaName kept("kept without clock");
	ErrorCapture cap;
	Uint64 now = 123;
	EXPECT_FALSE(PM::read_clock(now));
	PM::begin_area(PM::SECTION_PHYSICS, kept);
	PM::end_area(PM::SECTION_PHYSICS, kept);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_FALSE(PM::section_perf[PM::SECTION_PHYSICS].has("kept without clock"));
}
