#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "drivers/libc/time_posix.h"
#include "drivers/sdl/event_translator_sdl.h"
#include "drivers/sdl/main_sdl.h"
#include "drivers/sdl/mutex_sdl.h"
#include "os/memory_pool_static.h"
#include "support/click_clock.h"
#include "support/gl_context.h"
#include "support/own_x_server.h"
#include "support/recording_renderer.h"
#include "support/sdl_window_id.h"
#include "support/step_bound.h"

// Real X input sent with xdotool to the window of one Main_SDL. The program
// starts its own X server, so that no other test shares its pointer or
// focus; without a window manager the focus follows the pointer, so the
// pointer is moved into the window first.

namespace {

class CountingPool : public MemoryPoolStatic {
	MemoryPoolStatic *inner;

public:
	int prints = 0;
	void set_debug_level(int p_level) override { inner->set_debug_level(p_level); }
	void *alloc(size_t p_bytes, const char *p_description) override { return inner->alloc(p_bytes, p_description); }
	void *realloc(void *p_ptr, size_t p_bytes) override { return inner->realloc(p_ptr, p_bytes); }
	void free(void *p_ptr) override { inner->free(p_ptr); }
	size_t get_total_mem_used() override { return inner->get_total_mem_used(); }
	int get_alloc_count() override { return inner->get_alloc_count(); }
	void *get_alloc_ptr(int p_index) override { return inner->get_alloc_ptr(p_index); }
	const char *get_alloc_description(int p_index) override { return inner->get_alloc_description(p_index); }
	size_t get_alloc_size(int p_index) override { return inner->get_alloc_size(p_index); }
	void debug_print_all_memory() override { prints++; }
	explicit CountingPool(MemoryPoolStatic *p_inner) :
			inner(p_inner) {}
};

class ViewportRenderer : public RecordingRenderer {
public:
	void set_viewport(int p_x, int p_y, int p_width, int p_height) override {
		RecordingRenderer::set_viewport(p_x, p_y, p_width, p_height);
		glViewport(p_x, p_y, p_width, p_height);
	}
	static Renderer *create() { return memnew(ViewportRenderer); }
};

typedef std::function<bool(const std::vector<InputEvent> &)> Done;

// One step of a run: a command sent in the background (none when empty),
// then frames until the events so far satisfy the predicate.
struct Step {
	std::string command;
	Done done;
};

// Collects events while it runs the steps in turn, or until one takes
// longer than its bound; each step's command starts once the step before
// has its events.
class WaitLoop : public MainLoop {
public:
	std::vector<InputEvent> events;
	std::vector<Step> steps;
	size_t step = 0;
	bool sent = false;
	std::vector<int> commands; // process ids of the commands sent
	step_bound::Clock step_clock; // restarted as each step's command goes
	bool timed_out = false;

	void event(const InputEvent &p_event) override { events.push_back(p_event); }
	void request_quit() override {}
	void init() override {}
	bool iteration(float) override {
		if (step < steps.size() && !sent) {
			sent = true;
			step_clock.restart();
			if (!steps[step].command.empty()) {
				commands.push_back(own_x_server::start_command(steps[step].command));
			}
		}
		while (step < steps.size() && sent && steps[step].done(events)) {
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
	void draw() override {}
	void finish() override {}
};

class XdotoolInputTest : public ::testing::Test {
protected:
	static Main_SDL *main_sdl;
	static CountingPool *pool;
	static unsigned long window;
	static WaitLoop *loop;

	static void SetUpTestSuite() {
		ASSERT_TRUE(own_x_server::start());
		Mutex_SDL::set_as_default();
		new IAPI_Persist;
		memnew(TimePosix);
		pool = new CountingPool(MemoryPoolStatic::get_singleton());
		Renderer::create_func = ViewportRenderer::create;
		Main_SDL::set_as_default();
		main_sdl = own_x_server::create_main(VideoMode(640, 480));
		ASSERT_NE(main_sdl->get_surface(), nullptr);
		loop = new WaitLoop;
		main_sdl->set_main_loop(loop);
		window = sdl_window_id();
		ASSERT_NE(window, 0ul);
		std::string move = "xdotool mousemove --sync --window " + std::to_string(window) + " 100 100";
		ASSERT_EQ(system(move.c_str()), 0);
	}
	static void TearDownTestSuite() {
		// The GL driver libraries stay loaded, so that what they keep for the
		// life of the process can still be told apart from engine leaks.
		own_x_server::pin_loaded_libraries();
		// Off the server before it goes, or Xlib ends the process.
		SDL_QuitSubSystem(SDL_INIT_VIDEO);
		own_x_server::stop();
	}

	// Runs the frame loop through the steps or until one outlasts its
	// bound; the events that arrived. What earlier runs' commands left in
	// the queue (a modifier's release after the key, say) is dropped first.
	std::vector<InputEvent> run(const std::vector<Step> &p_steps) {
		own_x_server::sync_sdl_display();
		SDL_Event e;
		while (SDL_PollEvent(&e)) {
		}
		// The platform object keeps the first loop installed: one loop
		// serves every case.
		WaitLoop &l = *loop;
		l.events.clear();
		l.timed_out = false;
		l.steps = p_steps;
		l.step = 0;
		l.sent = false;
		main_sdl->run();
		std::string commands;
		for (const Step &s : p_steps) {
			commands += s.command + "; ";
		}
		EXPECT_FALSE(l.timed_out) << commands << " at step " << l.step << ", after " << l.step_clock.elapsed_ms() << " ms of it";
		for (int pid : l.commands) {
			own_x_server::end_command(pid);
		}
		l.commands.clear();
		return l.events;
	}
	std::vector<InputEvent> run(const std::string &p_command, Done p_done) { return run({ { p_command, p_done } }); }

	static std::vector<InputEvent> of_type(const std::vector<InputEvent> &p_events, InputEvent::Type p_type) {
		std::vector<InputEvent> out;
		for (const InputEvent &e : p_events) {
			if (e.type == p_type) {
				out.push_back(e);
			}
		}
		return out;
	}

	static bool key_released(const std::vector<InputEvent> &p_events, int p_key) {
		for (const InputEvent &e : p_events) {
			if (e.type == InputEvent::KEY && !e.key.pressed && e.key.scancode == p_key) {
				return true;
			}
		}
		return false;
	}
	static int key_presses(const std::vector<InputEvent> &p_events, int p_key) {
		int count = 0;
		for (const InputEvent &e : p_events) {
			count += e.type == InputEvent::KEY && e.key.pressed && e.key.scancode == p_key ? 1 : 0;
		}
		return count;
	}
	// A key held until SDL has repeated it p_repeats times, then released.
	static std::vector<Step> hold(const std::string &p_key, int p_scancode, int p_repeats) {
		return {
			{ "xdotool keydown " + p_key, [=](const std::vector<InputEvent> &e) { return key_presses(e, p_scancode) >= 1 + p_repeats; } },
			{ "xdotool keyup " + p_key, [=](const std::vector<InputEvent> &e) { return key_released(e, p_scancode); } },
		};
	}
};

Main_SDL *XdotoolInputTest::main_sdl = nullptr;
CountingPool *XdotoolInputTest::pool = nullptr;
unsigned long XdotoolInputTest::window = 0;
WaitLoop *XdotoolInputTest::loop = nullptr;

} // namespace

TEST_F(XdotoolInputTest, HeldCharacterKeyRepeatsAsEchoes) {
	std::vector<InputEvent> events = run(hold("a", KEY_a, 2));
	std::vector<InputEvent> keys = of_type(events, InputEvent::KEY);
	ASSERT_GE(keys.size(), 3u);
	EXPECT_TRUE(keys[0].key.pressed);
	EXPECT_FALSE(keys[0].key.echo);
	EXPECT_EQ(keys[0].key.scancode, KEY_a);
	EXPECT_EQ(keys[0].key.unicode, 'a');
	for (size_t i = 1; i + 1 < keys.size(); i++) {
		EXPECT_TRUE(keys[i].key.pressed);
		EXPECT_TRUE(keys[i].key.echo) << i;
	}
	EXPECT_FALSE(keys.back().key.pressed);

	// After the release the next press starts afresh.
	events = run("xdotool key a", [](const std::vector<InputEvent> &e) { return key_released(e, KEY_a); });
	keys = of_type(events, InputEvent::KEY);
	ASSERT_FALSE(keys.empty());
	EXPECT_FALSE(keys[0].key.echo);
}

TEST_F(XdotoolInputTest, HeldArrowNeverEchoes) {
	std::vector<InputEvent> events = run(hold("Left", KEY_LEFT, 2));
	std::vector<InputEvent> keys = of_type(events, InputEvent::KEY);
	ASSERT_GE(keys.size(), 3u);
	for (size_t i = 0; i + 1 < keys.size(); i++) {
		EXPECT_TRUE(keys[i].key.pressed);
		EXPECT_FALSE(keys[i].key.echo);
		EXPECT_EQ(keys[i].key.unicode, 0);
	}
}

TEST_F(XdotoolInputTest, KeyPressedWhileAnotherIsHeld) {
	std::vector<Step> steps{ { "xdotool keydown b", [](const std::vector<InputEvent> &e) { return key_presses(e, KEY_b) >= 1; } } };
	for (const Step &s : hold("a", KEY_a, 1)) {
		steps.push_back(s);
	}
	steps.push_back({ "xdotool keyup b", [](const std::vector<InputEvent> &e) { return key_released(e, KEY_b); } });
	std::vector<InputEvent> events = run(steps);
	std::vector<InputEvent> a_presses;
	for (const InputEvent &e : of_type(events, InputEvent::KEY)) {
		if (e.key.pressed && e.key.scancode == KEY_a) {
			a_presses.push_back(e);
		}
	}
	ASSERT_GE(a_presses.size(), 2u);
	EXPECT_FALSE(a_presses[0].key.echo);
	EXPECT_TRUE(a_presses[1].key.echo);
}

TEST_F(XdotoolInputTest, DebugKeyReachesThePoolAndTheLoop) {
	int before = pool->prints;
	std::vector<InputEvent> events = run("xdotool key ctrl+shift+m", [](const std::vector<InputEvent> &e) { return key_released(e, KEY_m); });
	EXPECT_EQ(pool->prints, before + 1);
	bool seen = false;
	for (const InputEvent &e : of_type(events, InputEvent::KEY)) {
		if (e.key.pressed && e.key.scancode == KEY_m) {
			seen = true;
			EXPECT_TRUE(e.key.mod.control);
			EXPECT_TRUE(e.key.mod.shift);
			EXPECT_EQ(e.key.unicode, 13);
		}
	}
	EXPECT_TRUE(seen);
}

TEST_F(XdotoolInputTest, WheelAndDoubleClicks) {
	auto buttons = [](const std::vector<InputEvent> &e, int p_count) {
		return of_type(e, InputEvent::MOUSE_BUTTON).size() >= (size_t)p_count;
	};
	std::vector<InputEvent> events = run("xdotool click 4", [&](const std::vector<InputEvent> &e) { return buttons(e, 2); });
	std::vector<InputEvent> b = of_type(events, InputEvent::MOUSE_BUTTON);
	ASSERT_EQ(b.size(), 2u);
	EXPECT_EQ(b[0].mouse_button.button_index, 4);
	EXPECT_TRUE(b[0].mouse_button.pressed);
	EXPECT_EQ(b[1].mouse_button.button_index, 4);
	EXPECT_FALSE(b[1].mouse_button.pressed);

	// The translator's clock moves only as the test says: a second click
	// 120 ms after the first is a double click, one 300 ms after is not,
	// however long the frames take.
	ClickClock test_clock;
	ClickClock::ms = 1000000;
	auto second_click_after = [&](uint32_t p_ms) {
		return std::vector<Step>{
			{ "xdotool click 1", [&](const std::vector<InputEvent> &e) { return buttons(e, 2); } },
			{ "", [p_ms](const std::vector<InputEvent> &) {
				 ClickClock::ms += p_ms;
				 return true;
			 } },
			{ "xdotool click 1", [&](const std::vector<InputEvent> &e) { return buttons(e, 4); } },
		};
	};
	events = run(second_click_after(120));
	b = of_type(events, InputEvent::MOUSE_BUTTON);
	ASSERT_EQ(b.size(), 4u);
	EXPECT_FALSE(b[0].mouse_button.doubleclick);
	EXPECT_TRUE(b[2].mouse_button.pressed);
	EXPECT_TRUE(b[2].mouse_button.doubleclick);

	ClickClock::ms += 1000;
	events = run(second_click_after(300));
	b = of_type(events, InputEvent::MOUSE_BUTTON);
	ASSERT_EQ(b.size(), 4u);
	EXPECT_FALSE(b[0].mouse_button.doubleclick);
	EXPECT_TRUE(b[2].mouse_button.pressed);
	EXPECT_FALSE(b[2].mouse_button.doubleclick);
}

TEST_F(XdotoolInputTest, TitleAndResize) {
	main_sdl->set_window_title("Quillmere test window");
	EXPECT_EQ(own_x_server::output_of("xdotool getwindowname " + std::to_string(window)), "Quillmere test window");

	std::string command = "xdotool windowsize " + std::to_string(window) + " 800 600";
	run(command, [](const std::vector<InputEvent> &) { return main_sdl->get_video_mode().width == 800; });
	EXPECT_EQ(main_sdl->get_video_mode().width, 800);
	EXPECT_EQ(main_sdl->get_video_mode().height, 600);
	// One more frame draws with the new viewport.
	int frames = 0;
	run("", [&](const std::vector<InputEvent> &) { return ++frames >= 2; });
	GLint vp[4] = { 0, 0, 0, 0 };
	glGetIntegerv(GL_VIEWPORT, vp);
	EXPECT_EQ(vp[2], 800);
	EXPECT_EQ(vp[3], 600);
}
