/*
 * Captures a key or mouse button instead of editing text: while the field is focused and editable,
 * a press replaces the text with the input's name and sends the name and code through
 * text_enter_signal. Mouse buttons are offset by MOUSE_CODE_BASE to keep them apart from keys.
 */
#include "gui/widgets/line_input.h"

#include "gui/base/keyboard.h"
#include "os/keyboard.h"

namespace GUI {

bool LineInput::left_button_presses = false;

LineInput::LineInput(const String &p_text, bool p_masked) :
		LineEdit(p_text, p_masked) {
	set_focus_mode(FOCUS_ALL);
	set_editable(true);
	set_fill_vertical(false);
}

LineInput::~LineInput() {}

void LineInput::set_key(int p_code) {
	clear_internal();
	if (p_code <= 0) {
		return;
	}
	// Codes between KEY_MAX and KEY_CODE_MASK are the mouse range; zero and negative codes have
	// left the field empty above.
	if (p_code <= KEY_MAX || p_code > KEY_CODE_MASK) {
		// Key codes, also with their modifier masks as the capture makes them.
		append_at_cursor(Keyboard::get_code_name((unsigned int)p_code));
	} else {
		append_at_cursor(Keyboard::get_mouse_code_name((unsigned int)(p_code - MOUSE_CODE_BASE)));
	}
	update();
}

bool LineInput::key(unsigned long, unsigned long p_scancode, bool p_pressed, bool, int p_modifier_mask) {
	if (!p_pressed || !has_focus()) {
		return false;
	}
	if (is_editable()) {
		int code = (int)((p_modifier_mask & ~KEY_MASK_SHIFT) | p_scancode);
		clear_internal();
		append_at_cursor(Keyboard::get_code_name((unsigned int)code));
		text_enter_signal.call(get_text(), code);
		left_button_presses = false;
	}
	update();
	return true;
}

void LineInput::mouse_button(const Point &, int p_button, bool p_pressed, int) {
	if (!p_pressed || !has_focus() || !is_editable()) {
		return;
	}
	clear_internal();
	if (p_button != BUTTON_LEFT) {
		append_at_cursor(Keyboard::get_mouse_code_name((unsigned int)p_button));
		text_enter_signal.call(get_text(), MOUSE_CODE_BASE + p_button);
		left_button_presses = false;
	} else if (left_button_presses) {
		append_at_cursor(Keyboard::get_mouse_code_name(BUTTON_LEFT));
		text_enter_signal.call(get_text(), MOUSE_CODE_BASE + BUTTON_LEFT);
		left_button_presses = false;
	} else {
		left_button_presses = true;
		text_enter_signal.call(get_text(), 0);
	}
}

void LineInput::mouse_motion(const Point &, const Point &, int) {
	// Drops a pending first press once the focus has gone elsewhere.
	if (!has_focus()) {
		left_button_presses = false;
	}
}

void LineInput::focus_leave() {
	lost_focus_signal.call();
}

void LineInput::window_hid() {
	lost_focus_signal.call();
}

} // namespace GUI
