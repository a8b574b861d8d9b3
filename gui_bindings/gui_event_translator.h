#ifndef GUI_BINDINGS_GUI_EVENT_TRANSLATOR_H
#define GUI_BINDINGS_GUI_EVENT_TRANSLATOR_H

#include "main/input_event.h"

namespace GUI {
class Window;
}

// Hands engine input events to the GUI's root window: keys, mouse motion and
// mouse buttons, with the modifier state packed into the GUI's mask. Other
// events are dropped. It keeps no state between events.
class GUI_EventTranslator {
	GUI::Window *window; // not owned

public:
	void push_event(const InputEvent &p_event);
	static int get_mod(const InputModifierStatus &p_status);

	explicit GUI_EventTranslator(GUI::Window *p_window);
	~GUI_EventTranslator();
};

#endif
