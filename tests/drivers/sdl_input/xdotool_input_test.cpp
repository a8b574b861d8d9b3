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
#include "drivers/sdl/main_sdl.h"
#include "drivers/sdl/mutex_sdl.h"
#include "os/memory_pool_static.h"
#include "support/gl_context.h"
#include "support/own_x_server.h"
#include "support/recording_renderer.h"
#include "support/sdl_window_id.h"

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

// Collects events until its predicate holds or the time runs out; the
// command starts in the background at the first frame.
class WaitLoop : public MainLoop {
public:
	std::vector<InputEvent> events;
	std::function<bool(const std::vector<InputEvent> &)> done;
	std::string command;
	uint32_t start = 0;
	uint32_t timeout_ms = 6000;
	bool timed_out = false;

	void event(const InputEvent &p_event) override { events.push_back(p_event); }
	void request_quit() override {}
	void init() override { start = SDL_GetTicks(); }
	bool iteration(float) override {
		if (!command.empty()) {
			std::string c = command + " &";
			command.clear();
			EXPECT_EQ(system(c.c_str()), 0);
		}
		if (done && done(events)) {
			return true;
		}
		timed_out = SDL_GetTicks() - start > timeout_ms;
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

	// Runs the frame loop until p_done or the timeout, with p_command sent
	// in the background; the events that arrived, starting ones dropped.
	std::vector<InputEvent> run(const std::string &p_command, std::function<bool(const std::vector<InputEvent> &)> p_done) {
		SDL_Delay(50);
		SDL_Event e;
		while (SDL_PollEvent(&e)) {
		}
		// The platform object keeps the first loop installed: one loop
		// serves every case.
		WaitLoop &l = *loop;
		l.events.clear();
		l.timed_out = false;
		l.command = p_command;
		l.done = p_done;
		main_sdl->run();
		EXPECT_FALSE(l.timed_out) << p_command;
		return l.events;
	}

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
};

Main_SDL *XdotoolInputTest::main_sdl = nullptr;
CountingPool *XdotoolInputTest::pool = nullptr;
unsigned long XdotoolInputTest::window = 0;
WaitLoop *XdotoolInputTest::loop = nullptr;

} // namespace

TEST_F(XdotoolInputTest, HeldCharacterKeyRepeatsAsEchoes) {
	std::vector<InputEvent> events = run("xdotool keydown a sleep 0.7 keyup a", [](const std::vector<InputEvent> &e) { return key_released(e, KEY_a); });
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
	std::vector<InputEvent> events = run("xdotool keydown Left sleep 0.7 keyup Left", [](const std::vector<InputEvent> &e) { return key_released(e, KEY_LEFT); });
	std::vector<InputEvent> keys = of_type(events, InputEvent::KEY);
	ASSERT_GE(keys.size(), 3u);
	for (size_t i = 0; i + 1 < keys.size(); i++) {
		EXPECT_TRUE(keys[i].key.pressed);
		EXPECT_FALSE(keys[i].key.echo);
		EXPECT_EQ(keys[i].key.unicode, 0);
	}
}

TEST_F(XdotoolInputTest, KeyPressedWhileAnotherIsHeld) {
	std::vector<InputEvent> events = run("xdotool keydown b sleep 0.1 keydown a sleep 0.6 keyup a keyup b", [](const std::vector<InputEvent> &e) { return key_released(e, KEY_b); });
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

	SDL_Delay(400);
	events = run("xdotool click --repeat 2 --delay 120 1", [&](const std::vector<InputEvent> &e) { return buttons(e, 4); });
	b = of_type(events, InputEvent::MOUSE_BUTTON);
	ASSERT_EQ(b.size(), 4u);
	EXPECT_FALSE(b[0].mouse_button.doubleclick);
	EXPECT_TRUE(b[2].mouse_button.pressed);
	EXPECT_TRUE(b[2].mouse_button.doubleclick);

	SDL_Delay(400);
	events = run("xdotool click --repeat 2 --delay 300 1", [&](const std::vector<InputEvent> &e) { return buttons(e, 4); });
	b = of_type(events, InputEvent::MOUSE_BUTTON);
	ASSERT_EQ(b.size(), 4u);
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
