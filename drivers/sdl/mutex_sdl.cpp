/*
 * Makes SDL mutexes the kind that create_func hands out; each object holds one SDL mutex, made in
 * the constructor and destroyed in the destructor.
 */
#include "drivers/sdl/mutex_sdl.h"

#include <SDL_mutex.h>

#include "os/memory.h"

Mutex *Mutex_SDL::create_sdl() {
	return memnew(Mutex_SDL);
}

void Mutex_SDL::lock() {
	SDL_mutexP(mutex);
}

void Mutex_SDL::unlock() {
	SDL_mutexV(mutex);
}

bool Mutex_SDL::try_lock() {
	ERR_PRINT("SDL_mutex can't try_lock()!");
	return false;
}

void Mutex_SDL::set_as_default() {
	create_func = create_sdl;
}

Mutex_SDL::Mutex_SDL() {
	mutex = SDL_CreateMutex();
}

Mutex_SDL::~Mutex_SDL() {
	SDL_DestroyMutex(mutex);
}
