#ifndef TESTS_SUPPORT_SDL_VIDEO_H
#define TESTS_SUPPORT_SDL_VIDEO_H

#include <SDL/SDL.h>

#include "support/step_bound.h"

namespace sdl_video {

// Starts SDL's video subsystem and returns what SDL_InitSubSystem returned
// last (0 when started; SDL_GetError tells why not). A display under load
// now and then refuses a first connection: a refused attempt is tried again,
// waiting longer each time up to a second, for up to the step bound.
inline int start_with_retries() {
	step_bound::Clock clock;
	int init_error = SDL_InitSubSystem(SDL_INIT_VIDEO);
	for (int attempt = 1; init_error != 0 && !clock.expired(); attempt++) {
		SDL_Delay(250 * (attempt < 4 ? attempt : 4));
		init_error = SDL_InitSubSystem(SDL_INIT_VIDEO);
	}
	return init_error;
}

} // namespace sdl_video

#endif
