/*
 * Runs a GUI in a real SDL window and drives it with shell commands. open() builds the platform,
 * the GUI objects and the loop that borrows them, so it has to succeed before run() is called.
 * run() hands the loop a command and a predicate and blocks in the platform's main loop, where
 * event() feeds the translator, iteration() decides when to stop and draw() leaves the latest
 * pixels in frame for the test to read.
 */
#include "support/gui_e2e_window.h"

#include <GL/glew.h>
#include <SDL.h>

#include <cstdlib>

#include "drivers/opengl/renderer_gl14.h"
#include "drivers/sdl/event_translator_sdl.h"
#include "drivers/sdl/main_sdl.h"
#include "drivers/sdl/mutex_sdl.h"
#include "support/click_clock.h"
#include "support/own_x_server.h"
#include "support/sdl_window_id.h"
#include "types/iapi/iapi_persist.h"

void GuiE2ELoop::event(const InputEvent &p_event) {
	translator->push_event(p_event);
}

void GuiE2ELoop::init() {
	step_clock.restart();
	finished = false;
	settle = 2;
}

bool GuiE2ELoop::iteration(float) {
	timer->poll();
	// Clearing the string makes this a one-shot: later iterations find it empty. An empty command
	// starts nothing, so a run can also just wait for its predicate.
	if (!command.empty()) {
		command_pid = own_x_server::start_command(command);
		command.clear();
	}
	// Without a predicate finished stays false, and such a run ends only through the time bound.
	if (!finished && done && done()) {
		finished = true;
		// The frames that draw the outcome are a step of their own.
		step_clock.restart();
	}
	// The old value is tested: settle goes 2, 1, 0 over three iterations starting with the one
	// that set finished, so two of them return false and the third ends the run. That last
	// decrement wraps the unsigned counter, which is harmless because init() sets it to 2 again.
	if (finished && settle-- == 0) {
		return true;
	}
	// Reached only when the run has not just ended, so a run that completes late on its last
	// iteration does not count as timed out.
	timed_out = step_clock.expired();
	return timed_out;
}

void GuiE2ELoop::draw() {
	// The painter records into the renderer's list: one 2D frame.
	Renderer *r = Renderer::get_singleton();
	r->frame_begin();
	r->render_clear(Renderer::CLEAR_COLOR | Renderer::CLEAR_DEPTH, ::Color(0, 0, 0, 255), 1.0);
	Matrix4 ortho;
	// Bottom is 480 and top is 0, which puts the origin at the top left with y down, as GUI
	// coordinates have it.
	ortho.set_orthogonal(0, 640, 480, 0, -1, 1);
	r->render_set_matrix(Renderer::MATRIX_PROJECTION, ortho);
	r->render_set_matrix(Renderer::MATRIX_CAMERA, Matrix4());
	r->render_set_matrix(Renderer::MATRIX_WORLD, Matrix4());
	window->check_for_updates();
	window->redraw_all();
	r->frame_end();
	// The read has to follow frame_end(), since until then the GUI's drawing is only recorded.
	frame = gui_gl::read_screen(640, 480);
}

bool GuiE2EWindow::open() {
	if (!own_x_server::start()) {
		ADD_FAILURE() << "no X server of our own";
		return false;
	}
	Mutex_SDL::set_as_default();
	new IAPI_Persist;
	time = new TestTime;
	Renderer_GL14::set_as_default();
	Main_SDL::set_as_default();
	main_sdl = own_x_server::create_main(VideoMode(640, 480));
	// A null platform object is tested first, and the message below asks for the window error only
	// when there is an object to ask.
	if (!main_sdl || !main_sdl->get_surface()) {
		ADD_FAILURE() << "no SDL window: " << (main_sdl ? main_sdl->get_window_error().utf8().get_data() : "no platform object");
		return false;
	}
	click_clock = new ClickClock;
	painter = memnew(PainterRenderer);
	painter->set_screen_size(GUI::Point(640, 480));
	skin = memnew(GUI::Skin);
	timer = memnew(GUI_Timer);
	window = memnew(GUI::Window(painter, timer, skin));
	top = memnew(ManualContainer);
	window->set_root_frame(top);
	window->set_size(GUI::Point(640, 480));
	translator = new GUI_EventTranslator(window);
	loop = new GuiE2ELoop;
	loop->window = window;
	loop->translator = translator;
	loop->timer = timer;
	main_sdl->set_main_loop(loop);
	x_window = sdl_window_id();
	if (x_window == 0) {
		ADD_FAILURE() << "no X window id";
		return false;
	}
	if (system(("xdotool mousemove --sync --window " + std::to_string(x_window) + " 600 460").c_str()) != 0) {
		ADD_FAILURE() << "xdotool failed";
		return false;
	}
	return true;
}

// The translator and the window go before the objects they were built from: the window uses the
// painter, timer and skin. Each freed pointer is nulled, so a second call does nothing.
void GuiE2EWindow::close() {
	delete translator;
	translator = nullptr;
	if (window) {
		memdelete(window);
		window = nullptr;
	}
	if (timer) {
		memdelete(timer);
		timer = nullptr;
	}
	if (skin) {
		memdelete(skin);
		skin = nullptr;
	}
	if (painter) {
		memdelete(painter);
		painter = nullptr;
	}
	delete loop;
	loop = nullptr;
	delete click_clock;
	click_clock = nullptr;
}

void GuiE2EWindow::run(const std::string &p_command, std::function<bool()> p_done) {
	ClickClock::ms += 1000;
	loop->done = p_done;
	loop->command = p_command;
	// The pid and timed_out are reset here because init() leaves them alone; a value left from an
	// earlier run would be taken for this one's result.
	loop->command_pid = -1;
	loop->timed_out = false;
	main_sdl->run();
	// The finished flag tells which step ran out of time: the wait for the predicate, or the
	// frames drawn after it held.
	EXPECT_FALSE(loop->timed_out) << p_command << (loop->finished ? ": the frames after" : ": not done") << " within " << step_bound::MS << " ms";
	if (loop->command_pid > 0) {
		own_x_server::end_command(loop->command_pid);
		loop->command_pid = -1;
	}
}

// Only builds the command line; run() has to send it. Point (10, 20) with two clicks gives
// "mousemove --window <id> 10 20 click --repeat 2 --delay 20 1", where the final 1 is the left
// button.
std::string GuiE2EWindow::click_at(GUI::Point p_pos, int p_clicks) const {
	// No --sync: it waits for a move and so never returns when the pointer
	// is already there; the server keeps the motion ahead of the click.
	return xdo("mousemove --window " + std::to_string(x_window) + " " + std::to_string(p_pos.x) + " " + std::to_string(p_pos.y) + " click --repeat " + std::to_string(p_clicks) + " --delay 20 1");
}
