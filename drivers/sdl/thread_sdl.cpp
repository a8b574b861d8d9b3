/*
 * Runs a Method on an SDL thread and, through set_as_default, puts the SDL create, ID and wait
 * functions behind Thread's function pointers.
 */
#include "drivers/sdl/thread_sdl.h"

#include <SDL_thread.h>

#include "os/memory.h"

int Thread_SDL::thread_callback(void *p_userdata) {
	Thread_SDL *t = static_cast<Thread_SDL *>(p_userdata);
	t->method.call();
	return 0;
}

Thread *Thread_SDL::create_thread_sdl(const Method &p_method, const Settings &p_settings) {
	(void)p_settings;
	Thread_SDL *t = memnew(Thread_SDL);
	// Set before SDL_CreateThread, because the new thread may call it before that function
	// returns.
	t->method = p_method;
	t->thread = SDL_CreateThread(thread_callback, t);
	return t;
}

Uint32 Thread_SDL::get_thread_ID_sdl() {
	return SDL_ThreadID();
}

void Thread_SDL::wait_to_finish_sdl(Thread *p_thread) {
	Thread_SDL *t = dynamic_cast<Thread_SDL *>(p_thread);
	// The cast gives null for a null pointer and for another kind of Thread.
	ERR_FAIL_COND(!t, "!t");
	// SDL releases the handle once the thread is reaped: a second wait must
	// not hand it over again.
	SDL_Thread *handle = t->thread;
	t->thread = nullptr;
	SDL_WaitThread(handle, nullptr);
}

void Thread_SDL::set_as_default() {
	create_func = create_thread_sdl;
	get_thread_ID_func = get_thread_ID_sdl;
	wait_to_finish_func = wait_to_finish_sdl;
}

Thread_SDL::~Thread_SDL() {
}
