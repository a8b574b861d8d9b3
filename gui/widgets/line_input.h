#ifndef GUI_WIDGETS_LINE_INPUT_H
#define GUI_WIDGETS_LINE_INPUT_H

#include "gui/widgets/line_edit.h"

namespace GUI {

// A key-capture field: the next key or mouse button pressed while it has the
// focus is shown by name and reported with its capture code (a key code
// without Shift, or 233 + a mouse button). A first left click arms the
// capture of the left button itself.
class LineInput : public LineEdit {
public:
	enum {
		MOUSE_CODE_BASE = 233
	};

	static bool left_button_presses;

	// Never emitted by the field: it takes no typed text.
	Signal<Method1<String>> text_changed_signal;
	Signal<Method2<String, int>> text_enter_signal;
	Signal<Method> lost_focus_signal;
	Signal<Method> non_editable_clicked_signal;

	// Shows the name of a capture code; nothing for 0 or less.
	void set_key(int p_code);

	void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) override;
	void mouse_motion(const Point &p_pos, const Point &p_rel, int p_button_mask) override;
	bool key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool p_echo, int p_modifier_mask) override;
	void focus_leave() override;
	void window_hid() override;

	explicit LineInput(const String &p_text = "", bool p_masked = false);
	~LineInput() override;
};

} // namespace GUI

#endif
