#ifndef GUI_BASE_WINDOW_H
#define GUI_BASE_WINDOW_H

namespace GUI {

class Timer;

// A GUI window. So far only what the timer users need: a root window carries
// the timer service, and every window asks its root for it.
class Window {
	Window *root;
	Timer *timer;

public:
	// The root's timer service; a window without a root reports "No root"
	// and gives null.
	Timer *get_timer();

	// A root window whose timer service is p_timer (not owned).
	explicit Window(Timer *p_timer) :
			root(this), timer(p_timer) {}
	// A window below p_root; null: a window without a root.
	explicit Window(Window *p_root = nullptr) :
			root(p_root), timer(nullptr) {}
};

} // namespace GUI

#endif
