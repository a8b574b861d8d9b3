#ifndef DRIVERS_SDL_SEMAPHORE_SDL_H
#define DRIVERS_SDL_SEMAPHORE_SDL_H

#include "os/semaphore.h"

struct SDL_semaphore;

// Semaphore over the SDL 1.2 semaphore; SDL failures become
// ERR_CANT_AQUIRE_RESOURCE.
class Semaphore_SDL : public Semaphore {
	SDL_semaphore *semaphore;

	static Semaphore *create_sdl();

public:
	Error wait() override;
	Error try_wait() override;
	// A negative timeout is taken as 0 (a single try).
	Error wait_with_timeout(int p_msec) override;
	Error post() override;
	int get() const override;

	static void set_as_default();

	Semaphore_SDL();
	~Semaphore_SDL() override;
};

#endif
