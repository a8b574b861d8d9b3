#ifndef DRIVERS_SDL_THREAD_SDL_H
#define DRIVERS_SDL_THREAD_SDL_H

#include "os/thread.h"

struct SDL_Thread;

// Thread over SDL 1.2 threads. Priorities are not supported and are ignored.
class Thread_SDL : public Thread {
	SDL_Thread *thread = nullptr;
	Method method; // this thread's own copy

	static int thread_callback(void *p_userdata);

	static Thread *create_thread_sdl(const Method &p_method, const Settings &p_settings);
	static Uint32 get_thread_ID_sdl();
	static void wait_to_finish_sdl(Thread *p_thread);

	Thread_SDL() {}

public:
	static void set_as_default();

	~Thread_SDL() override;
};

#endif
