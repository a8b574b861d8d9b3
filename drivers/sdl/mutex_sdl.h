#ifndef DRIVERS_SDL_MUTEX_SDL_H
#define DRIVERS_SDL_MUTEX_SDL_H

#include "os/mutex.h"

struct SDL_mutex;

// Mutex over the SDL 1.2 mutex, which is recursive: the holder may lock it
// again and must unlock it as many times.
class Mutex_SDL : public Mutex {
	SDL_mutex *mutex;

	static Mutex *create_sdl();

public:
	void lock() override;
	void unlock() override;
	// SDL 1.2 has no try-lock: always reports and fails, leaving the mutex alone.
	bool try_lock() override;

	static void set_as_default();

	Mutex_SDL();
	~Mutex_SDL() override;
};

#endif
