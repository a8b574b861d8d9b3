/*
 * Turns mouse, key, hover and focus events into the state of a button. A press only arms it; the
 * release decides, and both mouse and keys end in activate(), which runs the virtual hooks and the
 * signals. Derived widgets read the result through get_draw_mode() when they draw.
 */
#include "gui/widgets/base_button.h"

#include "gui/base/painter.h"
#include "gui/base/walk.h"
#include "os/keyboard.h"

namespace GUI {

BaseButton::BaseButton() :
		toggle_mode(false), pressed_state(false), hover(false), being_pressed(false), pressing_inside(false), disabled(false) {
	set_focus_mode(FOCUS_ALL);
}

BaseButton::~BaseButton() {}

String BaseButton::get_type() {
	return "Base Button";
}

void BaseButton::set_pressed(bool p_pressed) {
	if (!toggle_mode) {
		return;
	}
	pressed_state = p_pressed;
	update();
}

BaseButton::DrawMode BaseButton::get_draw_mode() const {
	if (disabled) {
		return DRAW_DISABLED;
	}
	if (being_pressed) {
		// While held, the look previews what a release would give. A toggle that is on looks
		// normal when held inside and pressed again once the pointer is dragged out.
		return pressing_inside != pressed_state ? DRAW_PRESSED : DRAW_NORMAL;
	}
	if (hover) {
		return pressed_state ? DRAW_PRESSED : DRAW_HOVER;
	}
	return pressed_state ? DRAW_PRESSED : DRAW_NORMAL;
}

bool BaseButton::draw_mode_box(int p_normal, int p_pressed, int p_hover, const Point &p_size, const Rect &p_exposed) {
	Painter *p = get_painter();
	if (!p) {
		return false;
	}
	switch (get_draw_mode()) {
		case DRAW_PRESSED:
			p->draw_stylebox(stylebox(p_pressed), Point(), p_size, p_exposed);
			return true;
		case DRAW_HOVER:
			if (stylebox(p_hover).mode != StyleBox::MODE_NONE) {
				p->draw_stylebox(stylebox(p_hover), Point(), p_size, p_exposed);
			} else {
				p->draw_stylebox(stylebox(p_normal), Point(), p_size, p_exposed);
			}
			return false;
		case DRAW_NORMAL:
			p->draw_stylebox(stylebox(p_normal), Point(), p_size, p_exposed);
			return false;
		default:
			return false;
	}
}

void BaseButton::activate() {
	// The handlers (and a script's pressed) may take the button's own
	// container apart while this goes on with the button.
	Walk walk;
	if (toggle_mode) {
		// Flipped before the handlers run, so is_pressed() already gives them the new state. Each
		// hook comes before its signal, and pressed before toggled.
		pressed_state = !pressed_state;
		pressed();
		pressed_signal.call();
		toggled(pressed_state);
		toggled_signal.call(pressed_state);
	} else {
		pressed();
		pressed_signal.call();
	}
}

void BaseButton::mouse_button(const Point &, int p_button, bool p_pressed, int) {
	if (disabled || p_button != BUTTON_LEFT) {
		return;
	}
	if (p_pressed) {
		being_pressed = true;
		pressing_inside = true;
		update();
		return;
	}
	// Read before the flag is cleared, and cleared before activate(), so handlers find the button
	// released. A release with no press before it activates nothing.
	bool activates = being_pressed && pressing_inside;
	being_pressed = false;
	if (activates) {
		activate();
	}
	update();
}

bool BaseButton::key(unsigned long, unsigned long p_scancode, bool p_pressed, bool, int) {
	if (disabled || (p_scancode != KEY_SPACE && p_scancode != KEY_RETURN)) {
		return false;
	}
	if (p_pressed) {
		// Repeated key-downs only set the flag again, so a key held down still activates once, at
		// its release.
		being_pressed = true;
		update();
		return true;
	}
	if (being_pressed) {
		being_pressed = false;
		activate();
	}
	update();
	return true;
}

void BaseButton::mouse_enter() {
	if (being_pressed) {
		pressing_inside = true;
	}
	hover = true;
	update();
	hover_signal.call(true);
}

void BaseButton::mouse_leave() {
	// Leaving does not end the press: coming back with the button still held makes the release
	// count again.
	if (being_pressed) {
		pressing_inside = false;
	}
	hover = false;
	update();
	hover_signal.call(false);
}

void BaseButton::focus_leave() {
	// Drops a press in progress, so the release that follows does not activate.
	being_pressed = false;
}

} // namespace GUI
