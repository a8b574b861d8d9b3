#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "drivers/libc/time_posix.h"
#include "drivers/opengl/renderer_gl14.h"
#include "drivers/sdl/main_sdl.h"
#include "drivers/sdl/mutex_sdl.h"
#include "gui/base/skin.h"
#include "gui/base/window.h"
#include "gui/widgets/button.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/slider.h"
#include "gui_bindings/gui_event_translator.h"
#include "gui_bindings/gui_timer.h"
#include "gui_bindings/painter_renderer.h"
#include "os/memory.h"
#include "physics/broad_phase_basic.h"
#include "scene/main/scene_main_loop.h"
#include "support/gui_gl_frame.h"
#include "support/gui_test_frames.h"
#include "support/own_x_server.h"
#include "support/sdl_window_id.h"
#include "support/step_bound.h"
#include "types/iapi/iapi_persist.h"

// The GUI driven by real X input: xdotool sends clicks, drags, wheel turns
// and keys to the window of one Main_SDL, whose SceneMainLoop hands them to
// the event translator and repaints the GUI through the renderer's painter
// every frame, as the game's scripts do. The program starts its own X
// server; without a window manager the focus follows the pointer.

using GUI::Point;
using GUI::Rect;

namespace {

typedef std::vector<std::string> Log;

std::string pt(const Point &p) {
	return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}

// A frame that logs the input reaching it.
class RecFrame : public GUI::Widget {
public:
	std::string name;
	Log *log;
	String tip;
	RecFrame(const std::string &p_name, Log *p_log) :
			name(p_name), log(p_log) {}
	void draw(const Point &, const Point &, const Rect &) override {}
	void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_mask) override {
		log->push_back(name + " button " + std::to_string(p_button) + (p_pressed ? " down " : " up ") + pt(p_pos) + " " + std::to_string(p_mask));
	}
	void mouse_motion(const Point &p_pos, const Point &, int p_mask) override {
		log->push_back(name + " motion " + pt(p_pos) + " " + std::to_string(p_mask));
	}
	bool key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool, int p_mask) override {
		if (p_pressed) {
			log->push_back(name + " key " + std::to_string(p_scancode) + " " + std::to_string(p_mask) + " " + std::to_string(p_unicode));
		}
		return true;
	}
	void mouse_enter() override { log->push_back(name + " enter"); }
	void mouse_leave() override { log->push_back(name + " leave"); }
	String get_tooltip(const Point &) override { return tip; }
};

// One step of a run: a command sent in the background (none when empty),
// then frames until what it should bring about holds.
struct Step {
	std::string command;
	std::function<bool()> done;
};

// The script's part: input to the translator, the timers polled, the GUI
// repainted after the scene in draw_user and the frame ended again.
class GuiLoop : public SceneMainLoop {
public:
	GUI::Window *root = nullptr;
	GUI_EventTranslator *translator = nullptr;
	GUI_Timer *timer = nullptr;
	std::vector<InputEvent> events;
	std::vector<Step> steps;
	size_t step = 0;
	bool sent = false;
	std::vector<int> commands; // process ids of the commands sent
	step_bound::Clock step_clock; // restarted as each step's command goes
	bool timed_out = false;
	gui_gl::Screen screen;

	void event_user(const InputEvent &p_event) override {
		events.push_back(p_event);
		translator->push_event(p_event);
	}
	bool iteration_user(float) override {
		if (step < steps.size() && !sent) {
			sent = true;
			step_clock.restart();
			if (!steps[step].command.empty()) {
				commands.push_back(own_x_server::start_command(steps[step].command));
			}
		}
		timer->poll();
		// Each step's command goes only once the one before has had its
		// effect: input sent while earlier input still waits would reach
		// the frame loop in the same frame.
		while (step < steps.size() && sent && steps[step].done()) {
			step++;
			sent = false;
		}
		if (step == steps.size()) {
			return true;
		}
		// Each step has a bound of its own: on a loaded machine every step
		// may be slow.
		timed_out = step_clock.expired();
		return timed_out;
	}
	void draw_user() override {
		Renderer *r = Renderer::get_singleton();
		Matrix4 projection;
		projection.set_orthogonal(0, 640, 480, 0, -1, 1);
		r->render_set_matrix(Renderer::MATRIX_PROJECTION, projection);
		r->render_set_matrix(Renderer::MATRIX_CAMERA, Matrix4());
		r->render_set_matrix(Renderer::MATRIX_WORLD, Matrix4());
		r->render_primitive_set_material(r->get_gui_material());
		root->check_for_updates();
		root->redraw_all();
		r->frame_end();
		glFinish();
		screen = gui_gl::read_screen(640, 480);
	}
};

const Rect A_RECT(Point(20, 20), Point(100, 60));
const Rect B_RECT(Point(140, 20), Point(100, 60));
const Rect BUTTON_RECT(Point(20, 120), Point(100, 25));
const Rect BUTTON2_RECT(Point(140, 120), Point(100, 25));
const Rect EDIT_RECT(Point(20, 170), Point(200, 22));
const Rect SLIDER_RECT(Point(20, 220), Point(200, 18));

class GuiXdotoolTest : public ::testing::Test {
protected:
	static Main_SDL *main_sdl;
	static unsigned long window;
	static GuiLoop *loop;
	static PainterRenderer *painter;
	static GUI::Skin *skin;
	static GUI::Window *root;
	static Log *log;
	static RecFrame *a;
	static RecFrame *b;
	static GUI::Button *button;
	static GUI::Button *button2;
	static GUI::LineEdit *edit;
	static GUI::HSlider *slider;
	static Point o; // the root container's margin offset

	static void SetUpTestSuite() {
		ASSERT_TRUE(own_x_server::start());
		Mutex_SDL::set_as_default();
		BroadPhaseBasic::set_as_default();
		new IAPI_Persist;
		memnew(TimePosix);
		Renderer_GL14::set_as_default();
		Main_SDL::set_as_default();
		main_sdl = own_x_server::create_main(VideoMode(640, 480));
		ASSERT_NE(main_sdl->get_surface(), nullptr);
		window = sdl_window_id();
		ASSERT_NE(window, 0ul);

		painter = memnew(PainterRenderer);
		painter->set_screen_size(Point(640, 480));
		skin = new GUI::Skin;
		loop = new GuiLoop;
		loop->timer = memnew(GUI_Timer);
		root = memnew(GUI::Window(painter, loop->timer, skin));
		log = new Log;
		ManualContainer *top = memnew(ManualContainer);
		a = memnew(RecFrame("A", log));
		a->tip = "Tip of A";
		b = memnew(RecFrame("B", log));
		button = memnew(GUI::Button("First"));
		button2 = memnew(GUI::Button("Second"));
		edit = memnew(GUI::LineEdit());
		slider = memnew(GUI::HSlider);
		top->add(a, A_RECT);
		top->add(b, B_RECT);
		top->add(button, BUTTON_RECT);
		top->add(button2, BUTTON2_RECT);
		top->add(edit, EDIT_RECT);
		top->add(slider, SLIDER_RECT);
		root->set_root_frame(top);
		root->set_size(Point(640, 480));
		// The test's container places its frames without laying them out.
		a->resize_tree(A_RECT.size);
		b->resize_tree(B_RECT.size);
		button->resize_tree(BUTTON_RECT.size);
		button2->resize_tree(BUTTON2_RECT.size);
		edit->resize_tree(EDIT_RECT.size);
		slider->resize_tree(SLIDER_RECT.size);
		root->set_no_local_updates(true);
		o = top->get_margin_offset();
		loop->root = root;
		loop->translator = memnew(GUI_EventTranslator(root));
		main_sdl->set_main_loop(loop);

		std::string move = "xdotool mousemove --sync --window " + std::to_string(window) + " 600 400";
		ASSERT_EQ(system(move.c_str()), 0);
	}
	static void TearDownTestSuite() {
		memdelete(loop->translator);
		memdelete(root);
		memdelete(loop->timer);
		memdelete(painter);
		delete skin;
		delete log;
		delete loop;
		own_x_server::pin_loaded_libraries();
		// Off the server before it goes, or Xlib ends the process.
		SDL_QuitSubSystem(SDL_INIT_VIDEO);
		own_x_server::stop();
	}

	// Runs the steps in turn (or until one takes longer than its bound):
	// each step's command is sent in the background, then frames run until
	// its predicate holds.
	// The log starts empty; the run ends when the commands have.
	void run(const std::vector<Step> &p_steps) {
		log->clear();
		loop->events.clear();
		loop->timed_out = false;
		loop->steps = p_steps;
		loop->step = 0;
		loop->sent = false;
		main_sdl->run();
		std::string commands;
		for (const Step &s : p_steps) {
			commands += s.command + "; ";
		}
		EXPECT_FALSE(loop->timed_out) << commands << " at step " << loop->step << ", after " << loop->step_clock.elapsed_ms() << " ms of it";
		for (int pid : loop->commands) {
			own_x_server::end_command(pid);
		}
		loop->commands.clear();
	}
	void run(const std::string &p_command, std::function<bool()> p_done) { run({ { p_command, p_done } }); }
	// Runs a few frames more, so that what the input changed is drawn.
	void settle(int p_frames = 3) {
		int frames = 0;
		run("", [&]() { return ++frames >= p_frames; });
	}
	// The steps of a drag with the left button from p_from to p_to: each
	// waits for its event to arrive.
	static std::vector<Step> drag(const Point &p_from, const Point &p_to) {
		return {
			{ "xdotool " + move(p_from) + " mousedown 1", []() { return pressed(1); } },
			{ "xdotool " + move(p_to), [p_to]() { return moved_to(p_to); } },
			{ "xdotool mouseup 1", []() { return released(1); } },
		};
	}

	static std::string at(const Point &p_pos) {
		Point g = p_pos + o;
		return std::to_string(window) + " " + std::to_string(g.x) + " " + std::to_string(g.y);
	}
	// A mousemove command for xdotool; commands begin with "xdotool ".
	static std::string move(const Point &p_pos) { return "mousemove --window " + at(p_pos); }

	static bool logged(const std::string &p_line) {
		for (const std::string &l : *log) {
			if (l == p_line) {
				return true;
			}
		}
		return false;
	}
	static int index_of(const std::string &p_line) {
		for (size_t i = 0; i < log->size(); i++) {
			if ((*log)[i] == p_line) {
				return (int)i;
			}
		}
		return -1;
	}
	static bool button_event(int p_button, bool p_pressed) {
		for (const InputEvent &e : loop->events) {
			if (e.type == InputEvent::MOUSE_BUTTON && e.mouse_button.pressed == p_pressed && e.mouse_button.button_index == p_button) {
				return true;
			}
		}
		return false;
	}
	static bool pressed(int p_button) { return button_event(p_button, true); }
	static bool released(int p_button) { return button_event(p_button, false); }
	// Whether a motion has reached the root container's point p_pos.
	static bool moved_to(const Point &p_pos) {
		for (const InputEvent &e : loop->events) {
			if (e.type == InputEvent::MOUSE_MOTION && e.mouse_motion.x == p_pos.x + o.x && e.mouse_motion.y == p_pos.y + o.y) {
				return true;
			}
		}
		return false;
	}
	static bool key_released(int p_scancode) {
		for (const InputEvent &e : loop->events) {
			if (e.type == InputEvent::KEY && !e.key.pressed && e.key.scancode == p_scancode) {
				return true;
			}
		}
		return false;
	}
	static bool same(const GUI::Color &p_a, const GUI::Color &p_b) { return p_a.r == p_b.r && p_a.g == p_b.g && p_a.b == p_b.b; }
	static GUI::Color pixel(const Point &p_pos) { return loop->screen.at(p_pos.x + o.x, p_pos.y + o.y); }
};

Main_SDL *GuiXdotoolTest::main_sdl = nullptr;
unsigned long GuiXdotoolTest::window = 0;
GuiLoop *GuiXdotoolTest::loop = nullptr;
PainterRenderer *GuiXdotoolTest::painter = nullptr;
GUI::Skin *GuiXdotoolTest::skin = nullptr;
GUI::Window *GuiXdotoolTest::root = nullptr;
Log *GuiXdotoolTest::log = nullptr;
RecFrame *GuiXdotoolTest::a = nullptr;
RecFrame *GuiXdotoolTest::b = nullptr;
GUI::Button *GuiXdotoolTest::button = nullptr;
GUI::Button *GuiXdotoolTest::button2 = nullptr;
GUI::LineEdit *GuiXdotoolTest::edit = nullptr;
GUI::HSlider *GuiXdotoolTest::slider = nullptr;
Point GuiXdotoolTest::o;

struct Counter : SignalTarget {
	int count = 0;
	std::vector<std::string> texts;
	void hit() { count++; }
	void text(String p_text) { texts.push_back(p_text.utf8().get_data()); }
};

} // namespace

TEST_F(GuiXdotoolTest, ClicksDragsAndWheelReachTheFramesUnderThePointer) {
	run("xdotool " + move(Point(50, 40)) + " click 3", []() { return released(3); });
	EXPECT_TRUE(logged("A button 3 down (30,20) 0"));
	EXPECT_TRUE(logged("A button 3 up (30,20) 0"));

	// A drag from A onto B: A keeps every motion, in its own coordinates,
	// and hears the leave; B hears the enter only after the release.
	run(drag(Point(50, 40), Point(160, 50)));
	EXPECT_TRUE(logged("A button 1 down (30,20) 0"));
	EXPECT_TRUE(logged("A motion (140,30) 1"));
	int leave = index_of("A leave"), up = index_of("A button 1 up (140,30) 0"), enter = index_of("B enter");
	EXPECT_GE(leave, 0);
	EXPECT_GT(up, leave);
	EXPECT_GT(enter, up);
	for (const std::string &l : *log) {
		EXPECT_NE(l.rfind("B button", 0), 0u) << l;
		EXPECT_NE(l.rfind("B motion", 0), 0u) << l;
	}

	// The wheel: codes 4 and 5 to the frame under the pointer.
	run("xdotool click 4 click 5", []() { return released(5); });
	EXPECT_TRUE(logged("B button 4 down (20,30) 0"));
	EXPECT_TRUE(logged("B button 5 down (20,30) 0"));
}

TEST_F(GuiXdotoolTest, ShiftAndCtrlReachTheFocusedFrameAsAMask) {
	a->set_focus_mode(GUI::FOCUS_CLICK);
	run("xdotool " + move(Point(50, 40)) + " click 1", []() { return released(1); });
	ASSERT_EQ(root->get_focused_child(), a);
	run("xdotool key ctrl+shift+a", []() { return key_released(KEY_a); });
	EXPECT_TRUE(logged("A key " + std::to_string(KEY_a) + " 9216 1")) << (log->empty() ? "" : log->back());
	run("xdotool key shift+b", []() { return key_released(KEY_b); });
	EXPECT_TRUE(logged("A key " + std::to_string(KEY_b) + " 1024 66"));
	a->set_focus_mode(GUI::FOCUS_NONE);
}

TEST_F(GuiXdotoolTest, TooltipAfterARestLeavesOverAnotherFrame) {
	const GUI::Color border(80, 80, 0), fill(230, 230, 200);
	run("xdotool " + move(Point(60, 50)), []() { return moved_to(Point(60, 50)); });
	Point box = Point(60, 50) + Point(10, 10);
	// The pointer rests until the tooltip's timer fires and it is drawn.
	run("", [&]() { return same(pixel(box), border); });
	EXPECT_TRUE(same(pixel(box), border));
	EXPECT_TRUE(same(pixel(box + Point(2, 2)), fill));
	EXPECT_TRUE(same(pixel(box + Point(5, 23)), border)); // 24 high
	EXPECT_FALSE(same(pixel(box + Point(5, 24)), border));

	run("xdotool " + move(Point(180, 50)), []() { return moved_to(Point(180, 50)); });
	settle();
	EXPECT_TRUE(same(pixel(box), GUI::Color(200, 200, 200)));
	EXPECT_TRUE(same(pixel(box + Point(2, 2)), GUI::Color(200, 200, 200)));
}

TEST_F(GuiXdotoolTest, ButtonClickEmitsOnceAndPressDragOutNothing) {
	Counter c;
	int id = button->pressed_signal.connect(&c, &Counter::hit);
	Point inside = BUTTON_RECT.pos + Point(30, 12);
	run("xdotool " + move(inside) + " click 1", []() { return released(1); });
	EXPECT_EQ(c.count, 1);
	run(drag(inside, Point(300, 300)));
	EXPECT_EQ(c.count, 1);
	button->pressed_signal.disconnect(id);
}

TEST_F(GuiXdotoolTest, TabMovesTheFocusOutline) {
	const GUI::Color outline(255, 50, 50);
	run("xdotool " + move(BUTTON_RECT.pos + Point(30, 12)) + " click 1", []() { return released(1); });
	ASSERT_EQ(root->get_focused_child(), button);
	settle();
	EXPECT_TRUE(same(pixel(BUTTON_RECT.pos), outline));
	EXPECT_FALSE(same(pixel(BUTTON2_RECT.pos), outline));
	run("xdotool key Tab", []() { return key_released(KEY_TAB); });
	EXPECT_EQ(root->get_focused_child(), button2);
	settle();
	EXPECT_FALSE(same(pixel(BUTTON_RECT.pos), outline));
	EXPECT_TRUE(same(pixel(BUTTON2_RECT.pos), outline));
	EXPECT_TRUE(same(pixel(BUTTON2_RECT.pos + Point(BUTTON2_RECT.size.x - 1, BUTTON2_RECT.size.y - 1)), outline));
}

TEST_F(GuiXdotoolTest, LineEditTypingSelectionUndoAndEnter) {
	Counter enter;
	int id = edit->text_enter_signal.connect(&enter, &Counter::text);
	run("xdotool " + move(EDIT_RECT.pos + Point(100, 11)) + " click 1", []() { return released(1); });
	ASSERT_EQ(root->get_focused_child(), edit);
	run("xdotool type --delay 30 hello", []() { return key_released(KEY_o); });
	EXPECT_EQ(std::string(edit->get_text().utf8().get_data()), "hello");
	run("xdotool key BackSpace", []() { return key_released(KEY_BACKSPACE); });
	EXPECT_EQ(std::string(edit->get_text().utf8().get_data()), "hell");
	run("xdotool key shift+Left shift+Left X", []() { return key_released(KEY_x); });
	EXPECT_EQ(std::string(edit->get_text().utf8().get_data()), "heX");
	// Undo restores what the insertion saved: the text before it with the
	// selection already gone.
	run("xdotool key ctrl+z", []() { return key_released(KEY_z); });
	EXPECT_EQ(std::string(edit->get_text().utf8().get_data()), "he");
	run("xdotool key KP_Enter", []() { return key_released(KEY_KP_ENTER); });
	EXPECT_TRUE(enter.texts.empty());
	run("xdotool key Return", []() { return key_released(KEY_RETURN); });
	EXPECT_EQ(enter.texts, std::vector<std::string>{ "he" });
	edit->text_enter_signal.disconnect(id);
}

TEST_F(GuiXdotoolTest, SliderDragRaisesTheUnitValueByDistanceOverFreeTrack) {
	// A range without a step: the value follows the pointer unsnapped.
	slider->get_range()->config(0, 100, 0, 0);
	slider->get_range()->set(0);
	settle();
	int free = SLIDER_RECT.size.x - slider->get_grabber_size() - slider->get_margins_size();
	ASSERT_GT(free, 0);
	Point grab = SLIDER_RECT.pos + Point(slider->get_margins_size() / 2 + slider->get_grabber_offset() + slider->get_grabber_size() / 2, SLIDER_RECT.size.y / 2);
	run(drag(grab, grab + Point(20, 0)));
	EXPECT_NEAR(slider->get_range()->get_unit_value(), 20.0 / free, 1e-6);
}
