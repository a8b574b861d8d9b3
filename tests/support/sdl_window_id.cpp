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
