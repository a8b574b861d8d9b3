/*
 * Assembles a popup from a window box holding, in order, an empty box for the caller's own frames,
 * the message label and a centred "OK" button. The button is wired straight to the window's hide,
 * so closing needs no handler here.
 */
#include "gui/widgets/message_box.h"

#include "gui/containers/box_container.h"
#include "gui/containers/center_container.h"
#include "gui/widgets/button.h"
#include "gui/widgets/label.h"
#include "gui/widgets/window_box.h"
#include "os/memory.h"

namespace GUI {

MessageBox::MessageBox(Window *p_parent, SizeMode p_size_mode) :
		Window(p_parent, MODE_POPUP, p_size_mode) {
	window_box = memnew(WindowBox("!!", true));
	set_root_frame(window_box);
	custom_vb = memnew(VBoxContainer);
	window_box->add_frame(custom_vb, 1);
	message_label = memnew(Label("", Label::ALIGN_LEFT));
	window_box->add_frame(message_label, 0);
	CenterContainer *cc = memnew(CenterContainer);
	window_box->add_frame(cc, 0);
	ok_button = memnew(Button("OK", -1));
	cc->set_frame(ok_button);
	ok_button->pressed_signal.connect(static_cast<Window *>(this), &Window::hide);
}

MessageBox::~MessageBox() {}

// This overload hides the inherited show() by name, hence the qualified call below.
void MessageBox::show(const String &p_text) {
	message_label->set_text(p_text);
	Window::show();
}

} // namespace GUI
