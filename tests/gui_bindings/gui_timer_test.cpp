#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui_bindings/gui_timer.h"
#include "support/error_capture.h"
#include "support/test_time.h"

namespace {

struct Recorder : SignalTarget {
	std::vector<std::string> *log = nullptr;
	std::string name;
	GUI_Timer *timers = nullptr;
	int remove_id = -1; // removed by this callback
	int create_interval = -1; // a timer made by this callback
	Recorder *created = nullptr;
	void fire() {
		log->push_back(name);
		if (remove_id >= 0) {
			timers->remove_timer(remove_id);
			remove_id = -1;
		}
		if (create_interval >= 0 && created) {
			timers->create_timer(Method(created, &Recorder::fire), create_interval);
			create_interval = -1;
		}
	}
};

struct GuiTimerTest : ::testing::Test {
	TestTime time{ 5000 * 1000 };
	GUI_Timer timers;
	std::vector<std::string> log;

	void pass_ms(Uint32 p_ms) {
		time.advance((Uint64)p_ms * 1000);
		timers.poll();
	}
	Recorder make(const std::string &p_name) {
		Recorder r;
		r.log = &log;
		r.name = p_name;
		r.timers = &timers;
		return r;
	}
};

TEST_F(GuiTimerTest, CatchUpCarriesTheRemainder) {
	Recorder r = make("t");
	int id = timers.create_timer(Method(&r, &Recorder::fire), 100);
	pass_ms(350);
	EXPECT_EQ(log.size(), 3u);
	pass_ms(0); // same millisecond: nothing
	EXPECT_EQ(log.size(), 3u);
	pass_ms(49);
	EXPECT_EQ(log.size(), 3u);
	pass_ms(1);
	EXPECT_EQ(log.size(), 4u);
	EXPECT_EQ(timers.get_interval(id), 100);
}

TEST_F(GuiTimerTest, NewIntervalAppliesFromTheNextFiring) {
	Recorder r = make("t");
	int id = timers.create_timer(Method(&r, &Recorder::fire), 100);
	pass_ms(20); // 80 left
	timers.change_timer_interval(id, 500);
	EXPECT_EQ(timers.get_interval(id), 500);
	pass_ms(79);
	EXPECT_TRUE(log.empty());
	pass_ms(1);
	EXPECT_EQ(log.size(), 1u);
	pass_ms(499);
	EXPECT_EQ(log.size(), 1u);
	pass_ms(1);
	EXPECT_EQ(log.size(), 2u);
}

TEST_F(GuiTimerTest, FiringFollowsTheActiveList) {
	Recorder a = make("a"), b = make("b"), c = make("c");
	int ia = timers.create_timer(Method(&a, &Recorder::fire), 10);
	timers.create_timer(Method(&b, &Recorder::fire), 10);
	timers.create_timer(Method(&c, &Recorder::fire), 10);
	timers.remove_timer(ia); // c moves into a's place
	Recorder a2 = make("a2");
	EXPECT_EQ(timers.create_timer(Method(&a2, &Recorder::fire), 10), ia); // lowest free id, appended
	pass_ms(10);
	EXPECT_EQ(log, (std::vector<std::string>{ "c", "b", "a2" }));
}

TEST_F(GuiTimerTest, CallbacksCreateAndRemoveTimers) {
	Recorder made = make("made");
	Recorder maker = make("maker");
	maker.create_interval = 30;
	maker.created = &made;
	int id = timers.create_timer(Method(&maker, &Recorder::fire), 100);
	pass_ms(100); // the new timer sees the whole 100 ms in this poll
	EXPECT_EQ(log, (std::vector<std::string>{ "maker", "made", "made", "made" }));
	log.clear();
	// Removing itself ends its catch-up.
	maker.remove_id = id;
	pass_ms(300);
	EXPECT_EQ(std::count(log.begin(), log.end(), "maker"), 1);
	ErrorCapture cap;
	EXPECT_EQ(timers.get_interval(id), -1);
	timers.remove_timer(id);
	timers.remove_timer(77);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' !timers[p_timer].active ' failed. returned: -1" });
}

TEST_F(GuiTimerTest, ReusedSlotEndsTheOldCatchUp) {
	Recorder other = make("other");
	Recorder self = make("self");
	int id = timers.create_timer(Method(&self, &Recorder::fire), 10);
	self.remove_id = id;
	self.create_interval = 1000;
	self.created = &other; // takes the freed slot
	pass_ms(50);
	EXPECT_EQ(log, std::vector<std::string>{ "self" });
	EXPECT_EQ(timers.get_interval(id), 1000);
}

TEST_F(GuiTimerTest, ZeroFiresOncePerPollNegativeNever) {
	Recorder z = make("z"), n = make("n");
	timers.create_timer(Method(&z, &Recorder::fire), 0);
	timers.create_timer(Method(&n, &Recorder::fire), -5);
	pass_ms(1000);
	pass_ms(1000);
	EXPECT_EQ(log, (std::vector<std::string>{ "z", "z" }));
}

TEST_F(GuiTimerTest, FullTableAndBadIds) {
	for (int i = 0; i < GUI_Timer::MAX_TIMERS; i++) {
		ASSERT_EQ(timers.create_timer(Method(), 10), i);
	}
	ErrorCapture cap;
	EXPECT_EQ(timers.create_timer(Method(), 10), -1);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(timers.get_interval(-1), -1);
	EXPECT_EQ(timers.get_interval(GUI_Timer::MAX_TIMERS), -1);
	timers.change_timer_interval(GUI_Timer::MAX_TIMERS, 1);
	timers.remove_timer(3);
	timers.change_timer_interval(3, 1);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Index p_timer out of size (MAX_TIMERS).", "Index p_timer out of size (MAX_TIMERS).",
									  "Index p_timer out of size (MAX_TIMERS).", "Condition ' !timers[p_timer].active ' failed." }));
	pass_ms(10); // empty callbacks call nothing
}

} // namespace

namespace {

// A receiver may go without removing its timer (a window whose script timer
// service passed its callback on to this one, and failed to pass the
// removal on): its callback ends with it, and the slot serves again.
TEST_F(GuiTimerTest, ACallbackEndsWithItsReceiver) {
	Recorder kept = make("kept");
	timers.create_timer(Method(&kept, &Recorder::fire), 100);
	int gone_id = -1;
	{
		Recorder *gone = new Recorder(make("gone"));
		gone_id = timers.create_timer(Method(gone, &Recorder::fire), 100);
		pass_ms(100);
		delete gone;
	}
	pass_ms(100);
	EXPECT_EQ(log, (std::vector<std::string>{ "kept", "gone", "kept" }));
	// The engine's own removal, late, is harmless; the slot is taken again.
	timers.remove_timer(gone_id);
	Recorder next = make("next");
	EXPECT_EQ(timers.create_timer(Method(&next, &Recorder::fire), 100), gone_id);
	pass_ms(100);
	EXPECT_EQ(log.back(), "next");
}

} // namespace
