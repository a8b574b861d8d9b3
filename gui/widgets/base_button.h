#ifndef GUI_WIDGETS_BASE_BUTTON_H
#define GUI_WIDGETS_BASE_BUTTON_H

#include "gui/base/frame.h"

namespace GUI {

// Press, hover, toggle and disabled state of every clickable widget: a left
// click released inside, or Space or Return pressed and released, activates
// it once.
class BaseButton : public Widget {
	bool toggle_mode;
	bool pressed_state;
	bool hover;
	bool being_pressed;
	bool pressing_inside;
	bool disabled;

	void activate();

protected:
	// Draws the background box for the draw mode: the pressed box (content
	// displaced, returns true), the hover box unless its mode is none (then
	// the normal box), the normal box, or nothing when disabled.
	bool draw_mode_box(int p_normal, int p_pressed, int p_hover, const Point &p_size, const Rect &p_exposed);

public:
	enum DrawMode {
		DRAW_NORMAL = 0,
		DRAW_PRESSED = 1,
		DRAW_HOVER = 2,
		DRAW_DISABLED = 3
	};

	Signal<Method> pressed_signal;
	Signal<Method1<bool>> toggled_signal;
	Signal<Method1<bool>> hover_signal;

	void set_disabled(bool p_disabled) { disabled = p_disabled; }
	bool is_disabled() const { return disabled; }
	void set_toggle_mode(bool p_enabled) { toggle_mode = p_enabled; }
	bool is_toggle_mode() const { return toggle_mode; }
	// Only in toggle mode; announces nothing.
	void set_pressed(bool p_pressed);
	bool is_pressed() const { return pressed_state; }
	DrawMode get_draw_mode() const;

	void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) override;
	bool key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool p_echo, int p_modifier_mask) override;
	void mouse_enter() override;
	void mouse_leave() override;
	void focus_leave() override;
	String get_type() override;

	virtual void pressed() {}
	virtual void toggled(bool) {}

	BaseButton();
	~BaseButton() override;
};

} // namespace GUI

#endif
