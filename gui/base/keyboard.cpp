/*
 * Looks up display names, forwarding key codes and indexing a local array for buttons.
 */
#include "gui/base/keyboard.h"

namespace GUI {

namespace {

const char *const button_names[MOUSEBUTTON_MAX] = {
	"Unknown",
	"Left Mouse Button",
	"Middle Mouse Button",
	"Right Mouse Button",
	"Mouse Wheel Up",
	"Mouse Wheel Down",
};

} // namespace

String Keyboard::get_code_name(unsigned int p_code) {
	// Without the leading :: this would call itself endlessly.
	return ::Keyboard::get_code_name(p_code);
}

String Keyboard::get_mouse_code_name(unsigned int p_button) {
	// Button 6 becomes 0, staying inside the array.
	if (p_button >= (unsigned int)MOUSEBUTTON_MAX) {
		p_button = 0;
	}
	return button_names[p_button];
}

} // namespace GUI
