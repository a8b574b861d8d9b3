/*
 * Each event is switched on its type; the matching member is unpacked and passed to the window in
 * the same call. Key and button events have their modifier flags packed by get_mod first, while
 * motion carries just its button mask. With a null window every event is dropped silently.
 */
#include "gui_bindings/gui_event_translator.h"

#include "gui/base/window.h"
#include "os/keyboard.h"

GUI_EventTranslator::GUI_EventTranslator(GUI::Window *p_window) :
		window(p_window) {
}

GUI_EventTranslator::~GUI_EventTranslator() {
}

int GUI_EventTranslator::get_mod(const InputModifierStatus &p_status) {
	int mask = 0;
	if (p_status.shift) {
		mask |= KEY_MASK_SHIFT;
	}
	if (p_status.alt) {
		mask |= KEY_MASK_ALT;
	}
	if (p_status.control) {
		mask |= KEY_MASK_CTRL;
	}
	if (p_status.meta) {
		mask |= KEY_MASK_META;
	}
	return mask;
}

void GUI_EventTranslator::push_event(const InputEvent &p_event) {
	if (!window) {
		return;
	}
	switch (p_event.type) {
		case InputEvent::KEY: {
			const InputEventKey &k = p_event.key;
			window->key((unsigned long)k.unicode, (unsigned long)k.scancode, k.pressed, k.echo, get_mod(k.mod));
		} break;
		case InputEvent::MOUSE_MOTION: {
			const InputEventMouseMotion &m = p_event.mouse_motion;
			window->mouse_motion(GUI::Point(m.x, m.y), GUI::Point(m.relative_x, m.relative_y), m.button_mask);
		} break;
		case InputEvent::MOUSE_BUTTON: {
			const InputEventMouseButton &b = p_event.mouse_button;
			int mod = get_mod(b.mod);
			window->mouse_button(GUI::Point(b.x, b.y), b.button_index, b.pressed, mod);
			// The button event goes out first, so a double click reaches the window as a plain
			// press and then as a double click.
			if (b.doubleclick) {
				window->mouse_doubleclick(GUI::Point(b.x, b.y), mod);
			}
		} break;
		default:
			break;
	}
}
