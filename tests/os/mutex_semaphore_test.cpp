/*
 * Creating a mutex or a semaphore while its factory hook is null must return null and report one
 * error from the matching source file. The hook is put back when the test scope ends, even after a
 * failed assertion.
 */
#include <gtest/gtest.h>

#include "os/mutex.h"
#include "os/semaphore.h"
#include "support/error_capture.h"

namespace {

// Clears a factory hook for the test and puts the previous one back.
template <class T>
class HookCleared {
	T *hook;
	T saved;

public:
	explicit HookCleared(T &p_hook) :
			hook(&p_hook), saved(p_hook) { p_hook = nullptr; }
	~HookCleared() { *hook = saved; }
};

} // namespace

TEST(MutexFactory, WithoutDriverReportsAndReturnsNull) {
	HookCleared<Mutex *(*)()> cleared(Mutex::create_func);
	ErrorCapture cap;
	EXPECT_EQ(Mutex::create(), nullptr);
	// Stops here on a mismatch, since the lines below read a recorded report.
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' !create_func ' failed. returned: 0");
	EXPECT_EQ(cap.reports()[0].file, "os/mutex.cpp");
}

TEST(SemaphoreFactory, WithoutDriverReportsAndReturnsNull) {
	HookCleared<Semaphore *(*)()> cleared(Semaphore::create_func);
	ErrorCapture cap;
	EXPECT_EQ(Semaphore::create(), nullptr);
	ASSERT_EQ(cap.count(), 1u);
	EXPECT_EQ(cap.last(), "Condition ' !create_func ' failed. returned: 0");
	EXPECT_EQ(cap.reports()[0].file, "os/semaphore.cpp");
}
