#ifndef TESTS_SUPPORT_SDL_WINDOW_ID_H
#define TESTS_SUPPORT_SDL_WINDOW_ID_H

// The X id of the SDL window's top-level (window manager) window, as
// SDL_GetWMInfo gives it; 0 when there is none. Kept apart because the X
// headers clash with engine names.
unsigned long sdl_window_id();
// SDL's connection to the X server (an Xlib Display); null when there is
// none.
void *sdl_x_display();

#endif
