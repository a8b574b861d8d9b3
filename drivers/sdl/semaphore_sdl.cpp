#include "drivers/sdl/semaphore_sdl.h"

#include <SDL_mutex.h>

#include <cerrno>

#include "os/memory.h"

namespace {
// Result of SDL's waiting calls: 0 taken, SDL_MUTEX_TIMEDOUT, -1 error.
Error wait_result(int p_sdl) {
	if (p_sdl == 0) {
		return OK;
	}
	if (p_sdl == SDL_MUTEX_TIMEDOUT) {
		return ERR_TIMEOUT;
	}
	return ERR_CANT_AQUIRE_RESOURCE;
}
} // namespace

Semaphore *Semaphore_SDL::create_sdl() {
	return memnew(Semaphore_SDL);
}

Error Semaphore_SDL::wait() {
	return SDL_SemWait(semaphore) == -1 ? ERR_CANT_AQUIRE_RESOURCE : OK;
}

Error Semaphore_SDL::try_wait() {
	return wait_result(SDL_SemTryWait(semaphore));
}

Error Semaphore_SDL::wait_with_timeout(int p_msec) {
	// SDL takes an unsigned count: a negative value would wait for weeks.
	Uint32 ms = p_msec < 0 ? 0 : (Uint32)p_msec;
	errno = 0;
	int res = SDL_SemWaitTimeout(semaphore, ms);
	// SDL 1.2 over sem_timedwait answers a timeout with -1 (ETIMEDOUT in
	// errno) instead of SDL_MUTEX_TIMEDOUT; the time running out is not an
	// error.
	if (res == -1 && semaphore && errno == ETIMEDOUT) {
		return ERR_TIMEOUT;
	}
	return wait_result(res);
}

Error Semaphore_SDL::post() {
	return SDL_SemPost(semaphore) == 0 ? OK : ERR_CANT_AQUIRE_RESOURCE;
}

int Semaphore_SDL::get() const {
	return (int)SDL_SemValue(semaphore);
}

void Semaphore_SDL::set_as_default() {
	create_func = create_sdl;
}

Semaphore_SDL::Semaphore_SDL() {
	semaphore = SDL_CreateSemaphore(0);
}

Semaphore_SDL::~Semaphore_SDL() {
	SDL_DestroySemaphore(semaphore);
}
