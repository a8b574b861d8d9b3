#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "drivers/libc/time_posix.h"
#include "drivers/sdl/main_sdl.h"
#include "drivers/sdl/mutex_sdl.h"
#include "os/memory_pool_static.h"
#include "support/error_capture.h"
#include "support/gl_context.h"
#include "support/recording_renderer.h"
#include "support/sdl_video.h"

// One Main_SDL per process (it makes the renderer singleton): every case
// runs in a forked child, which reports through its exit status. The GL
// context is the one the object under test opens (gl_context.h is included
// for the test registration in both GL passes).

namespace {

std::string text(const String &p_string) {
	return p_string.utf8().get_data();
}

// Runs p_body in a child with the engine services a script would have.
void in_child(const std::function<void()> &p_body) {
	fflush(stdout);
	pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0) {
		Mutex_SDL::set_as_default();
		IAPI_Persist *persist = new IAPI_Persist;
		TimePosix *time = memnew(TimePosix);
		// Test programs start windows side by side on one display, which
		// now and then refuses a connection under load: the connection is
		// made here, with retries, so that the engine's own start finds it.
		// Only the X11 driver gives OpenGL windows: without it a refused
		// connection would quietly end in a text-mode driver.
		setenv("SDL_VIDEODRIVER", "x11", 0);
		if (sdl_video::start_with_retries() != 0) {
			ADD_FAILURE() << "SDL video: " << SDL_GetError();
			_exit(1);
		}
		p_body();
		(void)persist;
		(void)time;
		fflush(stdout);
		_exit(::testing::Test::HasFailure() ? 1 : 0);
	}
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
	EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A renderer that passes the viewport to GL, can be told not to render, and
// journals the frame calls.
class WindowRenderer : public RecordingRenderer {
public:
	bool render_ok = true;
	bool can_render() override { return render_ok; }
	void set_viewport(int p_x, int p_y, int p_width, int p_height) override {
		RecordingRenderer::set_viewport(p_x, p_y, p_width, p_height);
		glViewport(p_x, p_y, p_width, p_height);
	}
	static Renderer *create() { return memnew(WindowRenderer); }
};

class JournalLoop : public MainLoop {
public:
	std::vector<std::string> journal;
	int quit_after = 3;
	int iterations = 0;
	std::vector<float> steps;
	std::vector<InputEvent> events;
	MainLoop *offered = nullptr;
	std::function<void(int)> on_iteration;

	void event(const InputEvent &p_event) override {
		journal.push_back("event");
		events.push_back(p_event);
	}
	void request_quit() override { journal.push_back("request_quit"); }
	void init() override { journal.push_back("init"); }
	bool iteration(float p_time) override {
		journal.push_back("iteration");
		steps.push_back(p_time);
		iterations++;
		if (on_iteration) {
			on_iteration(iterations);
		}
		return iterations >= quit_after;
	}
	void draw() override { journal.push_back("draw"); }
	void finish() override { journal.push_back("finish"); }
	void set_main_loop(MainLoop *p_loop) override { offered = p_loop; }
};

Main_SDL *make(const VideoMode &p_mode = VideoMode()) {
	Renderer::create_func = WindowRenderer::create;
	Main_SDL::set_as_default();
	return static_cast<Main_SDL *>(Main::create(p_mode));
}

int fake_joysticks = 0;
int count_fake_joysticks() {
	return fake_joysticks;
}
SDL_Joystick *open_fake_joystick(int p_index) {
	return (SDL_Joystick *)(intptr_t)(p_index + 1);
}

SDL_Surface *no_surface(int, int, int, Uint32) {
	return nullptr;
}

SDL_Surface *no_visual(int, int, int, Uint32) {
	SDL_SetError("Couldn't find matching GLX visual");
	return nullptr;
}

// Forwards to the pool in use and counts the debug prints.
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

SDL_Event key_event(bool p_down, SDLKey p_sym, uint16_t p_unicode, int p_mod) {
	SDL_Event e;
	memset(&e, 0, sizeof(e));
	e.type = p_down ? SDL_KEYDOWN : SDL_KEYUP;
	e.key.state = p_down ? SDL_PRESSED : SDL_RELEASED;
	e.key.keysym.sym = p_sym;
	e.key.keysym.unicode = p_unicode;
	e.key.keysym.mod = (SDLMod)p_mod;
	return e;
}

} // namespace

TEST(MainSDLTest, ConstructionOpensTheWindowAndCreatesTheRenderer) {
	in_child([] {
		ErrorCapture errors;
		fake_joysticks = 10;
		Main_SDL::sdl_num_joysticks = count_fake_joysticks;
		Main_SDL::sdl_joystick_open = open_fake_joystick;
		Main_SDL *m = make();
		ASSERT_NE(m, nullptr);
		EXPECT_EQ(Main::get_singleton(), m);
		EXPECT_EQ(SDL_WasInit(0x221), (Uint32)0x221);
		int delay = 0, interval = 0;
		SDL_GetKeyRepeat(&delay, &interval);
		EXPECT_EQ(delay, 332);
		EXPECT_EQ(interval, 50);
		EXPECT_EQ(SDL_EnableUNICODE(-1), 1);
		EXPECT_EQ(SDL_JoystickEventState(SDL_QUERY), 1);
		EXPECT_EQ(m->get_open_joystick_count(), 8);
		ASSERT_NE(m->get_surface(), nullptr);
		EXPECT_EQ(m->get_surface()->flags & 0x80000012u, 0x12u);
		int dbl = 0;
		SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &dbl);
		EXPECT_EQ(dbl, 1);
		VideoMode mode = m->get_video_mode();
		EXPECT_EQ(mode.width, 640);
		EXPECT_EQ(mode.height, 480);
		EXPECT_FALSE(mode.fullscreen);
		EXPECT_TRUE(mode.resizable);
		EXPECT_NE(Renderer::get_singleton(), nullptr);
		EXPECT_EQ(text(m->get_platform_name()), "SDL+Test");
		EXPECT_EQ(text(m->get_OS_name()), "LINUX");
		EXPECT_EQ(text(m->get_window_error()), "");
		EXPECT_EQ(errors.count(), 0u);

		// A second object while the renderer exists has no window.
		Main_SDL second(VideoMode(320, 200));
		EXPECT_EQ(errors.last(), "Condition ' Renderer::get_singleton() ' failed.");
		EXPECT_EQ(errors.reports().back().file.rfind("drivers/sdl/main_sdl", 0), 0u);
		EXPECT_EQ(second.get_surface(), nullptr);
		EXPECT_EQ(text(second.get_window_error()), "another window's renderer is still open");
		EXPECT_EQ(second.get_open_joystick_count(), 0);
		JournalLoop loop;
		second.set_main_loop(&loop);
		second.run();
		EXPECT_EQ(errors.last(), "Condition ' !window || !renderer ' failed.");
		EXPECT_TRUE(loop.journal.empty());

		// The window keeps its title until one is set.
		m->set_window_title(String::utf8("Quillmere \xc3\xa9"));
		char *title = nullptr, *icon = nullptr;
		SDL_WM_GetCaption(&title, &icon);
		EXPECT_STREQ(title, "Quillmere \xc3\xa9");
		EXPECT_STREQ(icon, "Quillmere \xc3\xa9");
	});
}

TEST(MainSDLTest, NoCreateFunction) {
	in_child([] {
		ErrorCapture errors;
		Main::create_func = nullptr;
		EXPECT_EQ(Main::create(), nullptr);
		EXPECT_EQ(errors.last(), "Condition ' !create_func ' failed. returned: __null");
	});
}

TEST(MainSDLTest, VideoModes) {
	in_child([] {
		ErrorCapture errors;
		fake_joysticks = 0;
		Main_SDL::sdl_num_joysticks = count_fake_joysticks;
		ASSERT_EQ(sdl_video::start_with_retries(), 0) << SDL_GetError();
		const SDL_VideoInfo *info = SDL_GetVideoInfo();
		const int desktop_w = info->current_w, desktop_h = info->current_h;
		Main_SDL *m = make(VideoMode(400, 300, false, false));
		ASSERT_NE(m->get_surface(), nullptr);
		EXPECT_EQ(m->get_open_joystick_count(), 0);
		EXPECT_EQ(m->get_surface()->flags & 0x80000012u, 0x2u);
		EXPECT_EQ(m->get_video_mode().width, 400);
		EXPECT_FALSE(m->get_video_mode().resizable);

		// Fullscreen takes the desktop's size, whatever was asked.
		m->set_video_mode(VideoMode(123, 45, true, false));
		VideoMode mode = m->get_video_mode();
		EXPECT_EQ(mode.width, desktop_w);
		EXPECT_EQ(mode.height, desktop_h);
		EXPECT_TRUE(mode.fullscreen);
		EXPECT_FALSE(mode.resizable);
		EXPECT_EQ(m->get_surface()->flags & 0x80000002u, 0x80000002u);

		// A mode SDL refuses keeps the window and mode there were.
		SDL_Surface *before = m->get_surface();
		Main_SDL::sdl_set_video_mode = no_surface;
		m->set_video_mode(VideoMode(200, 100));
		EXPECT_EQ(errors.last(), "Condition ' !surface ' failed.");
		EXPECT_EQ(m->get_surface(), before);
		EXPECT_EQ(m->get_video_mode().width, desktop_w);
		EXPECT_TRUE(m->get_video_mode().fullscreen);

		List<VideoMode> list;
		list.push_back(VideoMode(1, 1));
		m->get_fullscreen_mode_list(&list);
		EXPECT_GE(list.size(), 1);
		EXPECT_EQ(list.begin()->get().width, 1);
	});
}

TEST(MainSDLTest, NoSurfaceAtConstruction) {
	in_child([] {
		ErrorCapture errors;
		Main_SDL::sdl_set_video_mode = no_surface;
		SDL_SetError("an earlier failure");
		Main_SDL *m = make();
		EXPECT_EQ(errors.messages().front(), "Condition ' !surface ' failed.");
		EXPECT_EQ(m->get_surface(), nullptr);
		EXPECT_EQ(Renderer::get_singleton(), nullptr);
		// SDL gave no reason; its earlier error is not taken for one.
		EXPECT_EQ(text(m->get_window_error()), "SDL gives no window of that mode");
		Main_SDL::sdl_set_video_mode = no_visual;
		Main_SDL refused(VideoMode(320, 200));
		EXPECT_EQ(text(refused.get_window_error()), "Couldn't find matching GLX visual");
		JournalLoop loop;
		m->run();
		EXPECT_EQ(errors.last(), "Condition ' !main_loop ' failed.");
		m->set_main_loop(&loop);
		m->run();
		EXPECT_EQ(errors.last(), "Condition ' !window || !renderer ' failed.");
		EXPECT_TRUE(loop.journal.empty());
	});
}

// The journal that the end-of-frame function writes to.
static std::vector<std::string> *frame_end_journal = nullptr;

TEST(MainSDLTest, FrameLoopOrder) {
	in_child([] {
		Main_SDL *m = make();
		WindowRenderer *r = static_cast<WindowRenderer *>(Renderer::get_singleton());
		JournalLoop loop;
		// Ends every pass, drawn or not: the script runtime's collector
		// step keeps pace with the frames there.
		frame_end_journal = &loop.journal;
		Main::frame_end_func = [] { frame_end_journal->push_back("frame_end"); };
		m->set_main_loop(&loop);
		JournalLoop other;
		m->set_main_loop(&other);
		EXPECT_EQ(m->get_main_loop(), &loop);
		EXPECT_EQ(loop.offered, &other);

		// Drop what the window posted at start (motion, activation).
		SDL_Event e;
		while (SDL_PollEvent(&e)) {
		}
		loop.on_iteration = [](int p_n) {
			if (p_n == 1) {
				SDL_Event quit;
				memset(&quit, 0, sizeof(quit));
				quit.type = SDL_QUIT;
				SDL_PushEvent(&quit);
			}
		};
		m->run();
		EXPECT_EQ(loop.journal, (std::vector<std::string>{ "init", "iteration", "draw", "frame_end", "request_quit", "iteration", "draw", "frame_end",
										"iteration", "draw", "frame_end", "finish" }));
		EXPECT_EQ(r->viewport[2], 640);
		EXPECT_EQ(r->viewport[3], 480);
		// A step is the real time between frames: never negative, and not a
		// wrapped or unset count (the bound is one a starved machine meets).
		for (float s : loop.steps) {
			EXPECT_GE(s, 0.0f);
			EXPECT_LT(s, 120.0f);
		}

		// Nothing drawn while the renderer cannot render; time still runs.
		loop.journal.clear();
		loop.iterations = 0;
		loop.steps.clear();
		r->render_ok = false;
		loop.on_iteration = [](int) { SDL_Delay(20); };
		m->run();
		EXPECT_EQ(loop.journal, (std::vector<std::string>{ "init", "iteration", "frame_end", "iteration", "frame_end", "iteration", "frame_end", "finish" }));
		ASSERT_EQ(loop.steps.size(), 3u);
		EXPECT_GE(loop.steps[1], 0.015f);
		EXPECT_GE(loop.steps[2], 0.015f);
	});
}

// A run from inside the frame loop (a handler's) is refused: the outer pass
// goes on, and every frame end is the outer loop's.
TEST(MainSDLTest, ARunFromInsideTheLoopIsRefused) {
	in_child([] {
		ErrorCapture errors;
		Main_SDL *m = make();
		JournalLoop loop;
		frame_end_journal = &loop.journal;
		Main::frame_end_func = [] { frame_end_journal->push_back("frame_end"); };
		m->set_main_loop(&loop);
		loop.on_iteration = [m](int p_n) {
			if (p_n == 1) {
				m->run();
			}
		};
		m->run();
		auto count = [&loop](const char *p_entry) { return std::count(loop.journal.begin(), loop.journal.end(), p_entry); };
		EXPECT_EQ(count("init"), 1);
		EXPECT_EQ(count("iteration"), 3);
		EXPECT_EQ(count("frame_end"), 3);
		EXPECT_EQ(count("finish"), 1);
		EXPECT_EQ(loop.journal.back(), "finish");
		EXPECT_EQ(errors.last(), "The frame loop is already running: a run from inside it is refused");
		// The loop runs again once it has ended.
		loop.journal.clear();
		loop.iterations = 0;
		loop.on_iteration = nullptr;
		m->run();
		EXPECT_EQ(loop.journal.front(), "init");
		EXPECT_EQ(loop.journal.back(), "finish");
		Main::frame_end_func = nullptr;
	});
}

TEST(MainSDLTest, ResizeKeepsTheContext) {
	in_child([] {
		Main_SDL *m = make();
		WindowRenderer *r = static_cast<WindowRenderer *>(Renderer::get_singleton());
		GLuint texture = 0;
		glGenTextures(1, &texture);
		glBindTexture(GL_TEXTURE_2D, texture);
		unsigned char pixel[4] = { 1, 2, 3, 4 };
		glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);

		JournalLoop loop;
		loop.quit_after = 2;
		m->set_main_loop(&loop);
		SDL_Event e;
		memset(&e, 0, sizeof(e));
		e.type = SDL_VIDEORESIZE;
		e.resize.w = 800;
		e.resize.h = 600;
		SDL_PushEvent(&e);
		m->run();
		EXPECT_EQ(m->get_video_mode().width, 800);
		EXPECT_EQ(m->get_video_mode().height, 600);
		EXPECT_TRUE(m->get_video_mode().resizable);
		EXPECT_EQ(r->viewport[2], 800);
		GLint vp[4] = { 0, 0, 0, 0 };
		glGetIntegerv(GL_VIEWPORT, vp);
		EXPECT_EQ(vp[0], 0);
		EXPECT_EQ(vp[1], 0);
		EXPECT_EQ(vp[2], 800);
		EXPECT_EQ(vp[3], 600);
		EXPECT_TRUE(glIsTexture(texture));
	});
}

TEST(MainSDLTest, DebugKeyPrintsThePoolAndStillDelivers) {
	in_child([] {
		CountingPool *pool = new CountingPool(MemoryPoolStatic::get_singleton());
		Main_SDL *m = make();
		JournalLoop loop;
		loop.quit_after = 1;
		m->set_main_loop(&loop);
		SDL_Event e;
		while (SDL_PollEvent(&e)) {
		}
		const int ctrl_shift = KMOD_LCTRL | KMOD_LSHIFT;
		SDL_Event events[] = {
			key_event(true, SDLK_m, 13, ctrl_shift),
			key_event(true, SDLK_m, 13, ctrl_shift), // an echo
			key_event(true, SDLK_m, 13, KMOD_LCTRL),
			key_event(false, SDLK_m, 0, ctrl_shift),
			key_event(true, SDLK_m, 13, ctrl_shift),
		};
		for (SDL_Event &ev : events) {
			SDL_PushEvent(&ev);
		}
		m->run();
		EXPECT_EQ(pool->prints, 2);
		int keys = 0;
		for (const InputEvent &ie : loop.events) {
			keys += ie.type == InputEvent::KEY;
		}
		EXPECT_EQ(keys, 5);
	});
}
