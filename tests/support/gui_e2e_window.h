#ifndef TESTS_SUPPORT_GUI_E2E_WINDOW_H
#define TESTS_SUPPORT_GUI_E2E_WINDOW_H

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/base/skin.h"
#include "gui/base/window.h"
#include "gui_bindings/gui_event_translator.h"
#include "gui_bindings/gui_timer.h"
#include "gui_bindings/painter_renderer.h"
#include "main/main.h"
#include "support/gui_gl_frame.h"
#include "support/gui_test_frames.h"
#include "support/step_bound.h"
#include "support/test_time.h"

class ClickClock;
class Main_SDL;

// The GUI as a new user meets it: a real 640 x 480 SDL window with the GL
// renderer, the renderer's painter, the default skin and its built-in font,
// GUI timers on the test clock, real X input sent with xdotool, and every
// frame read back with glReadPixels. The window lives on an X server of the
// program's own (see own_x_server.h): a program that uses it holds the
// RESOURCE_LOCK own_x_server in tests/CMakeLists.txt.

// Delivers input to the GUI, runs a command once, repaints the whole GUI
// every frame and keeps the pixels, until its predicate holds.
class GuiE2ELoop : public MainLoop {
public:
	GUI::Window *window = nullptr;
	GUI_EventTranslator *translator = nullptr;
	GUI_Timer *timer = nullptr;
	std::function<bool()> done;
	std::string command;
	int command_pid = -1; // the command sent, until the run ends
	step_bound::Clock step_clock;
	uint32_t settle = 0; // frames still to draw after done
	bool finished = false;
	bool timed_out = false;
	gui_gl::Screen frame; // the last frame drawn, read back

	void event(const InputEvent &p_event) override;
	void request_quit() override {}
	void init() override;
	bool iteration(float) override;
	void draw() override;
	void finish() override {}
};

// The window and everything it needs, made once per test program.
struct GuiE2EWindow {
	Main_SDL *main_sdl = nullptr;
	unsigned long x_window = 0;
	GuiE2ELoop *loop = nullptr;
	TestTime *time = nullptr;
	PainterRenderer *painter = nullptr;
	GUI::Skin *skin = nullptr;
	GUI_Timer *timer = nullptr;
	GUI::Window *window = nullptr;
	ManualContainer *top = nullptr;
	GUI_EventTranslator *translator = nullptr;
	ClickClock *click_clock = nullptr;

	// Starts the X server, opens the window and parks the pointer in its
	// lower right corner; false (with the failure reported) when it cannot.
	bool open();
	// The GL context stays until the process ends: leaving the display
	// while Mesa's worker threads still run would lose their thread data.
	// The X server ends with the process (see own_x_server.h).
	void close();

	// Runs the main loop: the command once (in the background), then frames
	// until p_done holds, then two more, each of the two within the step
	// bound of support/step_bound.h; then waits for the command to end.
	// Each run is a gesture of its own: the double-click clock (the event
	// translator's) stands still within a run and moves a second on at its
	// start, so that two clicks of one command make a double click and
	// clicks of two runs never do, however long the frames of a loaded
	// machine take.
	void run(const std::string &p_command, std::function<bool()> p_done);
	static std::string xdo(const std::string &p_what) { return "xdotool " + p_what; }
	// Moves the pointer onto the window point and clicks p_clicks times, 20 ms
	// apart (a double click for two).
	std::string click_at(GUI::Point p_pos, int p_clicks = 1) const;
	int margin(int p_box, GUI::Margin p_side) const { return painter->get_stylebox_margin(skin->get_stylebox(p_box), p_side); }
	template <class T>
	T *place(T *p_frame, const GUI::Rect &p_rect) {
		top->add(p_frame, p_rect);
		window->set_tree_size_changed();
		p_frame->resize_tree(p_rect.size);
		return p_frame;
	}
};

#endif
