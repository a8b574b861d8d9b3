#ifndef GUI_WIDGETS_MESSAGE_BOX_H
#define GUI_WIDGETS_MESSAGE_BOX_H

#include "gui/base/window.h"

namespace GUI {

class VBoxContainer;
class Label;
class WindowBox;
class Button;

// A popup window with one message and an "OK" button that hides it.
class MessageBox : public Window {
	VBoxContainer *custom_vb;
	Label *message_label;
	WindowBox *window_box;
	Button *ok_button;

public:
	void show(const String &p_text);
	Button *get_ok_button() { return ok_button; }
	WindowBox *get_window_box() { return window_box; }
	VBoxContainer *get_custom_vb() { return custom_vb; }
	Label *get_message_label() { return message_label; }

	MessageBox(Window *p_parent, SizeMode p_size_mode = SIZE_CENTER);
	~MessageBox() override;
};

} // namespace GUI

#endif
