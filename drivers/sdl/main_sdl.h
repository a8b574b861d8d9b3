#ifndef DRIVERS_SDL_MAIN_SDL_H
#define DRIVERS_SDL_MAIN_SDL_H

// The SDL platform main object (window, video modes, frame loop). For now
// only what start-up needs of it: it can be made the main object that
// scripts create.
class Main_SDL {
public:
	static void set_as_default();
};

#endif
