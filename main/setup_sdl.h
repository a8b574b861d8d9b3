#ifndef MAIN_SETUP_SDL_H
#define MAIN_SETUP_SDL_H

// The one-time start-up of the engine: memory pools, print sinks, every
// platform driver and service, the persistence registry, the settings (from
// the data directory's "game.cfg" and "game_override.cfg"), the absolute
// resource path, the object database and the audio output. The data
// directory is argv[1], else ".".
void init_sdl(int argc, char **argv);

// Destroys what init_sdl created. The program never calls it: everything
// stays until the process ends.
void finish_sdl();

#endif
