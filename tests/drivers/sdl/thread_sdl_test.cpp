/*
 * Runs methods on threads made by the SDL driver, reached through the hooks of Thread. Each test
 * that creates a thread waits for it before reading results or deleting it, because the thread
 * works on a Worker that lives on the test's stack.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "drivers/sdl/thread_sdl.h"
#include "os/memory.h"
#include "support/error_capture.h"
#include "types/signals/signal_target.h"

namespace {

// Target of the bound methods. Its fields are atomic because several threads may add to sum at
// once.
class Worker : public SignalTarget {
public:
	std::atomic<int> runs{ 0 };
	std::atomic<Uint32> seen_id{ 0 };
	std::atomic<int> sum{ 0 };

	void run() {
		seen_id = Thread::get_thread_ID();
		runs++;
	}
	void add(int p_value) { sum += p_value; }
};

// Installs the SDL thread driver for one test and restores the hooks after.
class ThreadSDLTest : public ::testing::Test {
	Thread *(*create)(const Method &, const Thread::Settings &) = nullptr;
	Uint32 (*id)() = nullptr;
	void (*wait)(Thread *) = nullptr;

protected:
	void SetUp() override {
		// The hooks have to be saved before set_as_default puts the driver's own in their place.
		create = Thread::create_func;
		id = Thread::get_thread_ID_func;
		wait = Thread::wait_to_finish_func;
		Thread_SDL::set_as_default();
	}
	void TearDown() override {
		Thread::create_func = create;
		Thread::get_thread_ID_func = id;
		Thread::wait_to_finish_func = wait;
	}
};

} // namespace

TEST_F(ThreadSDLTest, EmptyMethodStartsAndEnds) {
	ErrorCapture cap;
	Thread *t = Thread::create(Method());
	ASSERT_NE(t, nullptr);
	EXPECT_NE(dynamic_cast<Thread_SDL *>(t), nullptr);
	Thread::wait_to_finish(t);
	memdelete(t);
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(ThreadSDLTest, RunsMemberFunctionOnItsOwnThread) {
	Worker w;
	Uint32 main_id = Thread::get_thread_ID();
	EXPECT_NE(main_id, 0u);
	Thread::Settings low;
	low.priority = Thread::PRIORITY_LOW; // accepted and ignored
	Thread *t = Thread::create(Method(&w, &Worker::run), low);
	ASSERT_NE(t, nullptr);
	Thread::wait_to_finish(t);
	EXPECT_EQ(w.runs.load(), 1);
	EXPECT_NE(w.seen_id.load(), 0u);
	// A different id shows that the method didn't simply run inside create.
	EXPECT_NE(w.seen_id.load(), main_id);
	memdelete(t);
}

TEST_F(ThreadSDLTest, KeepsItsOwnCopyOfABoundMethod) {
	Worker w;
	Thread *threads[4];
	for (int i = 0; i < 4; i++) {
		// The bound method given to create goes away at once; each thread
		// runs its own copy.
		threads[i] = Thread::create(Method(Method1<int>(&w, &Worker::add), 1 << i));
		ASSERT_NE(threads[i], nullptr);
	}
	for (Thread *t : threads) {
		Thread::wait_to_finish(t);
		memdelete(t);
	}
	// Each thread adds its own bit, 1 + 2 + 4 + 8 = 15, so a lost or mixed-up argument would
	// change the sum.
	EXPECT_EQ(w.sum.load(), 15);
}

TEST_F(ThreadSDLTest, WaitingOnAForeignOrNullThreadReports) {
	ErrorCapture cap;
	// A plain Thread isn't a Thread_SDL, and it fails the same check as null: one report each, and
	// the call returns.
	Thread plain;
	Thread::wait_to_finish(&plain);
	Thread::wait_to_finish(nullptr);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Condition ' !t ' failed.", "Condition ' !t ' failed." }));
	EXPECT_EQ(cap.reports()[0].file, "drivers/sdl/thread_sdl.cpp");
}

TEST_F(ThreadSDLTest, WaitingTwiceIsHarmless) {
	Worker w;
	Thread *t = Thread::create(Method(&w, &Worker::run));
	Thread::wait_to_finish(t);
	// The second wait returns without running the method again; t must not be deleted until both
	// are done.
	Thread::wait_to_finish(t);
	EXPECT_EQ(w.runs.load(), 1);
	memdelete(t);
}
