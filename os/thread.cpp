/*
 * Forwards each static call to its own driver hook, with a silent fallback while that hook is
 * null.
 */
#include "os/thread.h"

Thread *(*Thread::create_func)(const Method &, const Settings &) = nullptr;
Uint32 (*Thread::get_thread_ID_func)() = nullptr;
void (*Thread::wait_to_finish_func)(Thread *) = nullptr;

Thread *Thread::create(const Method &p_method, const Settings &p_settings) {
	if (!create_func) {
		return nullptr;
	}
	return create_func(p_method, p_settings);
}

Uint32 Thread::get_thread_ID() {
	// Without the hook every thread gets 0, so IDs cannot tell threads apart.
	if (!get_thread_ID_func) {
		return 0;
	}
	return get_thread_ID_func();
}

void Thread::wait_to_finish(Thread *p_thread) {
	if (!wait_to_finish_func) {
		return;
	}
	wait_to_finish_func(p_thread);
}

Thread::~Thread() {
}
