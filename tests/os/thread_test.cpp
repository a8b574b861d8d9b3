/*
 * With its three driver hooks null, the thread service must do nothing and report nothing. A guard
 * saves and clears the static hooks, then restores them on scope exit for later tests.
 */
#include <gtest/gtest.h>

#include "os/thread.h"
#include "support/error_capture.h"
#include "types/signals/signal_target.h"

namespace {

class Runner : public SignalTarget {
public:
	int runs = 0;
	void run() { runs++; }
};

// Clears the three thread hooks for a test and restores them afterwards.
class ThreadHooksCleared {
	Thread *(*create)(const Method &, const Thread::Settings &);
	Uint32 (*id)();
	void (*wait)(Thread *);

public:
	ThreadHooksCleared() :
			create(Thread::create_func), id(Thread::get_thread_ID_func), wait(Thread::wait_to_finish_func) {
		Thread::create_func = nullptr;
		Thread::get_thread_ID_func = nullptr;
		Thread::wait_to_finish_func = nullptr;
	}
	~ThreadHooksCleared() {
		Thread::create_func = create;
		Thread::get_thread_ID_func = id;
		Thread::wait_to_finish_func = wait;
	}
};

} // namespace

TEST(ThreadService, WithoutDriverNothingRunsAndNothingIsReported) {
	ThreadHooksCleared cleared;
	ErrorCapture cap;
	Runner r;
	EXPECT_EQ(Thread::create(Method(&r, &Runner::run)), nullptr);
	EXPECT_EQ(Thread::get_thread_ID(), 0u);
	Thread plain;
	// A directly built Thread gives the wait a non-null pointer; the next call covers null.
	Thread::wait_to_finish(&plain);
	Thread::wait_to_finish(nullptr);
	// The method was not called, not even on the calling thread.
	EXPECT_EQ(r.runs, 0);
	EXPECT_EQ(cap.count(), 0u);
}

TEST(ThreadService, SettingsDefaultToNormalPriority) {
	Thread::Settings s;
	EXPECT_EQ(s.priority, Thread::PRIORITY_NORMAL);
	// A greater number means a lower priority.
	EXPECT_EQ((int)Thread::PRIORITY_HIGH, 0);
	EXPECT_EQ((int)Thread::PRIORITY_NORMAL, 1);
	EXPECT_EQ((int)Thread::PRIORITY_LOW, 2);
}
