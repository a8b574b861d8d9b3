#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "drivers/sdl/semaphore_sdl.h"
#include "os/memory.h"
#include "support/error_capture.h"

namespace {

// Installs the SDL semaphore driver for one test and restores the previous hook.
class SemaphoreSDLTest : public ::testing::Test {
	Semaphore *(*saved)() = nullptr;

protected:
	Semaphore *sem = nullptr;
	void SetUp() override {
		saved = Semaphore::create_func;
		Semaphore_SDL::set_as_default();
		sem = Semaphore::create();
		ASSERT_NE(sem, nullptr);
	}
	void TearDown() override {
		if (sem) {
			memdelete(sem);
		}
		Semaphore::create_func = saved;
	}
};

} // namespace

TEST_F(SemaphoreSDLTest, FreshTryWaitTimesOut) {
	EXPECT_NE(dynamic_cast<Semaphore_SDL *>(sem), nullptr);
	EXPECT_EQ(sem->get(), 0);
	EXPECT_EQ(sem->try_wait(), ERR_TIMEOUT);
	EXPECT_EQ((int)ERR_TIMEOUT, 22);
	EXPECT_EQ(sem->get(), 0);
}

TEST_F(SemaphoreSDLTest, PostThenTryWait) {
	ErrorCapture cap;
	EXPECT_EQ(sem->post(), OK);
	EXPECT_EQ(sem->get(), 1);
	EXPECT_EQ(sem->try_wait(), OK);
	EXPECT_EQ(sem->get(), 0);
	EXPECT_EQ(sem->try_wait(), ERR_TIMEOUT);
	EXPECT_EQ(sem->post(), OK);
	EXPECT_EQ(sem->post(), OK);
	EXPECT_EQ(sem->get(), 2);
	EXPECT_EQ(sem->wait(), OK);
	EXPECT_EQ(sem->wait(), OK);
	EXPECT_EQ(sem->get(), 0);
	EXPECT_EQ(cap.count(), 0u);
}

TEST_F(SemaphoreSDLTest, WaitWithTimeoutWithoutPost) {
	auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(sem->wait_with_timeout(30), ERR_TIMEOUT);
	auto waited = std::chrono::steady_clock::now() - start;
	// Not before the time given (the driver's clock counts whole
	// milliseconds), and it ends: within seconds on a loaded machine.
	EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 20);
	EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 20000);
	// A negative timeout is one try, not an endless wait.
	EXPECT_EQ(sem->wait_with_timeout(-1), ERR_TIMEOUT);
	sem->post();
	EXPECT_EQ(sem->wait_with_timeout(-1), OK);
}

TEST_F(SemaphoreSDLTest, WaitReleasedByPostFromOtherThread) {
	std::thread poster([this] {
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		sem->post();
	});
	EXPECT_EQ(sem->wait(), OK);
	poster.join();
	EXPECT_EQ(sem->get(), 0);
	// A post another thread made before the wait with a time limit: taken
	// at once, however late the wait begins.
	std::thread poster2([this] { sem->post(); });
	poster2.join();
	EXPECT_EQ(sem->wait_with_timeout(5000), OK);
	EXPECT_EQ(sem->get(), 0);
}
