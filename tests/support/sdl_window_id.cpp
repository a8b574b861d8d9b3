/*
 * Both functions query SDL_GetWMInfo, stamping the version first because SDL checks it before
 * filling the struct.
 */
#include "support/sdl_window_id.h"

#include <SDL.h>
#include <SDL_syswm.h>

unsigned long sdl_window_id() {
	SDL_SysWMinfo info;
	SDL_VERSION(&info.version);
	if (SDL_GetWMInfo(&info) != 1) {
		return 0;
	}
	return info.info.x11.wmwindow;
}

void *sdl_x_display() {
	SDL_SysWMinfo info;
	SDL_VERSION(&info.version);
	if (SDL_GetWMInfo(&info) != 1) {
		return nullptr;
	}
	return info.info.x11.display;
}
