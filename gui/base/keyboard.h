#ifndef GUI_BASE_KEYBOARD_H
#define GUI_BASE_KEYBOARD_H

#include "gui/base/gui_types.h"
#include "types/string/ustring.h"

namespace GUI {

// Display names of keys and mouse buttons. Key names come from the engine's
// own key-name table.
class Keyboard {
public:
	// The key's name with the held modifiers in front, read left to right
	// as Alt, Shift, Ctrl, Meta; "Unknown" alone for key 0 and codes beyond
	// the table.
	static String get_code_name(unsigned int p_code);
	// "Unknown" for anything but the buttons 1 to 5.
	static String get_mouse_code_name(unsigned int p_button);

	Keyboard() {}
	~Keyboard() {}
};

// Platform key codes to GUI key codes: the engine's translator.
typedef ::KeycodeTranslator KeycodeTranslator;

} // namespace GUI

#endif
