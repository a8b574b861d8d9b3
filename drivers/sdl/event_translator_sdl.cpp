/*
 * Converts one SDL event at a time into an engine input record, choosing the record's kind from
 * the SDL event type and filling the matching part. Key symbols become indices into key_table,
 * queued mouse motions are folded together, and joystick axes are rescaled around a dead zone. Two
 * pieces of state outlive a call: the last typed key, held per translator to recognise key repeat,
 * and the time of the last left press, held for the whole program to recognise double-clicks.
 */
#include "drivers/sdl/event_translator_sdl.h"

#include <cstring>

namespace {

// Tick count of the previous left press, shared by every translator: a
// double-click is a property of the pointer, not of one window. Zero with
// no press yet.
bool have_left_press = false;
uint32_t last_left_press_ticks = 0;

uint32_t sdl_ticks() {
	return SDL_GetTicks();
}

// Each mask joins SDL's bits for the left and right key of that modifier, so either one sets the
// flag.
const unsigned int MOD_SHIFT_MASK = 0x0003;
const unsigned int MOD_CONTROL_MASK = 0x00C0;
const unsigned int MOD_ALT_MASK = 0x0300;
const unsigned int MOD_META_MASK = 0x0C00;

// A left press at most this many milliseconds after the previous one is a
// double-click.
const uint32_t DOUBLECLICK_MS = 249;

// Values from -12287 to 12287 read as 0. The offset is taken off beyond that, so the output grows
// from 0 at the edge of the zone instead of jumping.
const int AXIS_DEAD_ZONE = 12287;
const int AXIS_OFFSET = 12288;

} // namespace

uint32_t (*EventTranslator_SDL::get_ticks)() = sdl_ticks;

// SDL 1.2's key symbols in the order of its key enumeration, so that KEY_x
// is SDLK_x.
const uint32_t EventTranslator_SDL::key_table[KEY_MAX] = {
	0, 0, 8, 9, 12, 13, 19, 27, 32, 33, 34, 35, 36,
	38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64,
	91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114,
	115, 116, 117, 118, 119, 120, 121, 122,
	127,
	160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181,
	182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203,
	204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224, 225,
	226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247,
	248, 249, 250, 251, 252, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268, 269,
	270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281, 282, 283, 284, 285, 286, 287, 288, 289, 290, 291,
	292, 293, 294, 295, 296,
	300, 301, 302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 313, 314, 315, 316, 317, 318, 319, 320, 321,
	322
};

// Code 0 is a valid table index, so -1 stands for no key and the first press cannot count as an
// echo.
EventTranslator_SDL::EventTranslator_SDL() :
		last_pressed_key(-1) {
}

// Sets all four flags and ignores other bits such as the lock keys. A state of 0x0041 gives shift
// and control.
void EventTranslator_SDL::_read_mod(InputModifierStatus &r_mod, unsigned int p_state) {
	r_mod.shift = (p_state & MOD_SHIFT_MASK) != 0;
	r_mod.alt = (p_state & MOD_ALT_MASK) != 0;
	r_mod.control = (p_state & MOD_CONTROL_MASK) != 0;
	r_mod.meta = (p_state & MOD_META_MASK) != 0;
}

bool EventTranslator_SDL::translate_event(const SDL_Event &p_event, InputEvent &r_event) {
	r_event.type = InputEvent::NONE;

	switch (p_event.type) {
		case SDL_KEYDOWN:
		case SDL_KEYUP: {
			r_event.type = InputEvent::KEY;
			InputEventKey &k = r_event.key;
			_read_mod(k.mod, p_event.key.keysym.mod);

			// The last matching entry wins, so symbol 0 is KEY_FIRST.
			// Read as a plain number: SDL may hand symbols outside its own
			// enumeration.
			uint32_t sym;
			static_assert(sizeof(sym) == sizeof(p_event.key.keysym.sym), "SDLKey is 32 bits");
			memcpy(&sym, &p_event.key.keysym.sym, sizeof(sym));
			int code = -1;
			for (int i = 0; i < KEY_MAX; i++) {
				if (key_table[i] == sym) {
					code = i;
				}
			}
			if (code < 0) {
				// An unknown symbol still yields a KEY record, with just its type and modifiers
				// filled in; last_pressed_key is untouched.
				return true;
			}

			bool pressed = p_event.key.state == SDL_PRESSED;
			uint16_t unicode = p_event.key.keysym.unicode;
			// SDL repeats a held key as further presses with no release between, so the same code
			// twice in a row is an echo. Releasing any known key ends the sequence. A press
			// without a character neither counts as an echo nor replaces the remembered key. echo
			// is only ever set to true here, which is why the record must arrive fresh.
			if (!pressed) {
				last_pressed_key = -1;
			} else if (unicode != 0) {
				if (code == last_pressed_key) {
					k.echo = true;
				}
				last_pressed_key = code;
			}
			k.scancode = (uint16_t)code;
			k.unicode = unicode;
			k.pressed = pressed;
			return true;
		}

		case SDL_MOUSEMOTION: {
			r_event.type = InputEvent::MOUSE_MOTION;
			int16_t x = (int16_t)p_event.motion.x;
			int16_t y = (int16_t)p_event.motion.y;
			int16_t rel_x = p_event.motion.xrel;
			int16_t rel_y = p_event.motion.yrel;
			uint8_t state = p_event.motion.state;

			// Motions already waiting are merged into this one; events of
			// other kinds keep their place in SDL's queue.
			SDL_Event next;
			// Each pass removes one motion from the queue. Relative moves add up while position
			// and buttons come from the newest event: xrel values of 2, 3 and -1 yield 4.
			while (SDL_PeepEvents(&next, 1, SDL_GETEVENT, SDL_MOUSEMOTIONMASK) > 0) {
				rel_x = (int16_t)(rel_x + next.motion.xrel);
				rel_y = (int16_t)(rel_y + next.motion.yrel);
				x = (int16_t)next.motion.x;
				y = (int16_t)next.motion.y;
				state = next.motion.state;
			}

			InputEventMouseMotion &m = r_event.mouse_motion;
			// SDL's mouse events carry no modifiers, so the current keyboard state is read
			// instead.
			_read_mod(m.mod, SDL_GetModState());
			m.x = x;
			m.y = y;
			m.relative_x = rel_x;
			m.relative_y = rel_y;
			m.button_mask = state;
			return true;
		}

		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP: {
			r_event.type = InputEvent::MOUSE_BUTTON;
			bool pressed = p_event.type == SDL_MOUSEBUTTONDOWN;
			bool doubleclick = false;
			if (pressed && p_event.button.button == SDL_BUTTON_LEFT) {
				uint32_t now = get_ticks();
				// The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0
				// to 0x10 is 32 ms. have_left_press keeps the very first press from being measured
				// against the initial 0.
				doubleclick = have_left_press && (uint32_t)(now - last_left_press_ticks) <= DOUBLECLICK_MS;
				// Stored on double-clicks too, so a quick third press is again reported as one.
				last_left_press_ticks = now;
				have_left_press = true;
			}

			InputEventMouseButton &b = r_event.mouse_button;
			_read_mod(b.mod, SDL_GetModState());
			b.button_index = p_event.button.button;
			b.pressed = pressed;
			b.x = (int16_t)p_event.button.x;
			b.y = (int16_t)p_event.button.y;
			b.doubleclick = doubleclick;
			return true;
		}

		case SDL_JOYAXISMOTION: {
			r_event.type = InputEvent::JOYSTICK_MOTION;
			r_event.joy_motion.axis = p_event.jaxis.axis;
			int v = p_event.jaxis.value;
			int value = 0;
			if (v > AXIS_DEAD_ZONE || v < -AXIS_DEAD_ZONE) {
				// Full deflection of 32767 becomes 20479 and then 1023 after truncation; -32768
				// becomes -20480 and then -1024.
				v += v > 0 ? -AXIS_OFFSET : AXIS_OFFSET;
				value = (int)((float)v * 0.05f);
			}
			r_event.joy_motion.axis_value = value;
			return true;
		}

		case SDL_JOYBUTTONDOWN:
		case SDL_JOYBUTTONUP:
			r_event.type = InputEvent::JOYSTICK_BUTTON;
			r_event.joy_button.button_index = p_event.jbutton.button;
			r_event.joy_button.pressed = p_event.type == SDL_JOYBUTTONDOWN;
			return true;

		default:
			return false;
	}
}
