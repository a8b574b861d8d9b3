#ifndef OS_MUTEX_H
#define OS_MUTEX_H

// Recursive lock. The installed driver makes the objects; the caller owns
// them and destroys them with memdelete.
class Mutex {
public:
	// Factory hook, stored by a driver's set_as_default.
	static Mutex *(*create_func)();

	virtual void lock() = 0;
	virtual void unlock() = 0;
	// True when the lock was taken.
	virtual bool try_lock() = 0;

	// A new mutex from the installed driver; null (with a report) without one.
	static Mutex *create();

	virtual ~Mutex();
};

#endif
