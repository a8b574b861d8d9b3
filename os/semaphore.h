#ifndef OS_SEMAPHORE_H
#define OS_SEMAPHORE_H

#include "types/error_list.h"

// Counting semaphore that starts at 0. The installed driver makes the
// objects; the caller owns them and destroys them with memdelete.
class Semaphore {
public:
	// Factory hook, stored by a driver's set_as_default.
	static Semaphore *(*create_func)();

	// Blocks until the count is above 0, then decrements it.
	virtual Error wait() = 0;
	// Decrements without blocking; ERR_TIMEOUT when the count was 0.
	virtual Error try_wait() = 0;
	// As wait, giving up with ERR_TIMEOUT after p_msec milliseconds.
	virtual Error wait_with_timeout(int p_msec) = 0;
	virtual Error post() = 0;
	virtual int get() const = 0;

	// A new semaphore from the installed driver; null (with a report) without one.
	static Semaphore *create();

	virtual ~Semaphore();
};

#endif
