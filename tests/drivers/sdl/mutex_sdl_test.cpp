#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "drivers/sdl/mutex_sdl.h"
#include "os/memory.h"
#include "support/error_capture.h"
#include "support/proc_state.h"
#include "support/step_bound.h"

namespace {

// Installs the SDL mutex driver for one test and restores the previous hook.
class MutexSDLTest : public ::testing::Test {
	Mutex *(*saved)() = nullptr;

protected:
	void SetUp() override {
		saved = Mutex::create_func;
		Mutex_SDL::set_as_default();
	}
	void TearDown() override { Mutex::create_func = saved; }
};

} // namespace

TEST_F(MutexSDLTest, CreateGivesSDLMutex) {
	ErrorCapture cap;
	Mutex *m = Mutex::create();
	ASSERT_NE(m, nullptr);
	EXPECT_NE(dynamic_cast<Mutex_SDL *>(m), nullptr);
	EXPECT_EQ(cap.count(), 0u);
	memdelete(m);
}

TEST_F(MutexSDLTest, TryLockReportsAndFailsEvenWhenFree) {
	Mutex *m = Mutex::create();
	ErrorCapture cap;
	EXPECT_FALSE(m->try_lock());
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "SDL_mutex can't try_lock()!");
	EXPECT_EQ(cap.reports()[0].file, "drivers/sdl/mutex_sdl.cpp");
	// try_lock left it free: another thread can take it.
	std::thread other([m] {
		m->lock();
		m->unlock();
	});
	other.join();
	memdelete(m);
}

TEST_F(MutexSDLTest, RecursiveLockHeldUntilLastUnlock) {
	Mutex *m = Mutex::create();
	m->lock();
	m->lock(); // must not block the holder
	std::atomic<bool> taken(false);
	std::atomic<pid_t> other_id(0);
	std::thread other([m, &taken, &other_id] {
		other_id = (pid_t)syscall(SYS_gettid);
		m->lock();
		taken = true;
		m->unlock();
	});
	m->unlock();
	// Still held once: the other thread, once it asked for the lock, sleeps
	// in it (nothing else it does sleeps) instead of taking it. Told by its
	// state, not by a pause, so a slow thread proves nothing either way.
	EXPECT_TRUE(step_bound::wait_until([&]() { return taken.load() || (other_id.load() != 0 && task_stat(getpid(), other_id.load()).state == 'S'); }));
	EXPECT_FALSE(taken.load());
	m->unlock();
	other.join();
	EXPECT_TRUE(taken.load());
	memdelete(m);
}

TEST_F(MutexSDLTest, ExcludesOtherThreads) {
	Mutex *m = Mutex::create();
	long counter = 0;
	auto work = [m, &counter] {
		for (int i = 0; i < 20000; i++) {
			m->lock();
			counter++;
			m->unlock();
		}
	};
	std::thread a(work), b(work), c(work);
	a.join();
	b.join();
	c.join();
	EXPECT_EQ(counter, 60000);
	memdelete(m);
}
