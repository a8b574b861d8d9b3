#ifndef TESTS_SUPPORT_SDL_VIDEO_H
#define TESTS_SUPPORT_SDL_VIDEO_H

#include <SDL/SDL.h>

namespace sdl_video {

// Starts SDL's video subsystem and returns what SDL_InitSubSystem returned
// last (0 when started; SDL_GetError tells why not). A display under load
// now and then refuses a first connection: a refused attempt is tried again
// a few times, waiting longer each time.
inline int start_with_retries() {
	int init_error = -1;
	for (int attempt = 0; attempt < 6 && init_error != 0; attempt++) {
		if (attempt > 0) {
			SDL_Delay(250 * attempt);
		}
		init_error = SDL_InitSubSystem(SDL_INIT_VIDEO);
	}
	return init_error;
}

} // namespace sdl_video

#endif
