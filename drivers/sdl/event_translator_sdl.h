#ifndef DRIVERS_SDL_EVENT_TRANSLATOR_SDL_H
#define DRIVERS_SDL_EVENT_TRANSLATOR_SDL_H

#include <SDL.h>

#include <cstdint>

#include "main/input_event.h"
#include "os/keyboard.h"

// Turns SDL 1.2 events into engine input records.
class EventTranslator_SDL {
	// Engine key code of the last key press that typed a character; -1 when
	// none (or a key was released since).
	int32_t last_pressed_key;

	static void _read_mod(InputModifierStatus &r_mod, unsigned int p_state);

public:
	// The SDL key symbol of every engine key code, in SDL's own key order.
	static const uint32_t key_table[KEY_MAX];

	// The millisecond clock of the double-click timing; SDL_GetTicks unless
	// a test installs another.
	static uint32_t (*get_ticks)();

	// Fills r_event (a fresh record) and returns true, or returns false when
	// the SDL event has no engine counterpart.
	bool translate_event(const SDL_Event &p_event, InputEvent &r_event);

	EventTranslator_SDL();
};

#endif
