#ifndef OS_THREAD_H
#define OS_THREAD_H

#include "types/signals/method.h"
#include "types/typedefs.h"

// A thread running a Method. The installed driver starts it; the caller owns
// the object, and must wait_to_finish before destroying it while the thread
// may still run (destruction neither waits for nor stops the thread).
class Thread {
public:
	enum Priority {
		PRIORITY_HIGH = 0,
		PRIORITY_NORMAL = 1,
		PRIORITY_LOW = 2,
	};

	struct Settings {
		Sint32 priority;
		Settings() :
				priority(PRIORITY_NORMAL) {}
	};

	// Hooks, stored together by a driver's set_as_default.
	static Thread *(*create_func)(const Method &p_method, const Settings &p_settings);
	static Uint32 (*get_thread_ID_func)();
	static void (*wait_to_finish_func)(Thread *p_thread);

	// The started thread, or null (silently) without a driver.
	static Thread *create(const Method &p_method, const Settings &p_settings = Settings());
	// The calling thread's ID; 0 without a driver.
	static Uint32 get_thread_ID();
	// Blocks until p_thread's method has returned; nothing without a driver.
	static void wait_to_finish(Thread *p_thread);

	virtual ~Thread();
};

#endif
