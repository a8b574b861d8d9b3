#include "drivers/sdl/main_sdl.h"

#include <cstdlib>
#include <cstring>

#include "os/memory.h"
#include "os/memory_pool_static.h"
#include "os/override_watch.h"
#include "os/time.h"
#include "render/renderer.h"
#include "types/error_macros.h"

namespace {

SDL_Surface *default_set_video_mode(int p_width, int p_height, int p_bpp, Uint32 p_flags) {
	return SDL_SetVideoMode(p_width, p_height, p_bpp, p_flags);
}

int default_num_joysticks() {
	return SDL_NumJoysticks();
}

SDL_Joystick *default_joystick_open(int p_index) {
	return SDL_JoystickOpen(p_index);
}

const Uint32 INIT_FLAGS = SDL_INIT_TIMER | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK;
const int KEY_REPEAT_DELAY_MS = 332;
const int KEY_REPEAT_INTERVAL_MS = 50;

// SDL's reason for the failure just seen, or p_otherwise when it gives none.
String sdl_reason(const char *p_otherwise) {
	const char *reason = SDL_GetError();
	return reason && reason[0] ? String::utf8(reason) : String(p_otherwise);
}

} // namespace

SDL_Surface *(*Main_SDL::sdl_set_video_mode)(int, int, int, Uint32) = default_set_video_mode;
int (*Main_SDL::sdl_num_joysticks)() = default_num_joysticks;
SDL_Joystick *(*Main_SDL::sdl_joystick_open)(int) = default_joystick_open;

void Main_SDL::set_as_default() {
	create_func = create_func_SDL;
}

Main *Main_SDL::create_func_SDL(const VideoMode &p_mode) {
	return memnew(Main_SDL(p_mode));
}

Main_SDL::Main_SDL(const VideoMode &p_mode) :
		main_loop(nullptr),
		surface(nullptr),
		renderer(nullptr),
		desktop_width(0),
		desktop_height(0),
		desktop_bpp(0),
		running(false) {
	for (int i = 0; i < MAX_JOYSTICKS; i++) {
		joysticks[i] = nullptr;
	}

	if (Renderer::get_singleton()) {
		window_error = "another window's renderer is still open";
	}
	ERR_FAIL_COND(Renderer::get_singleton(), "Renderer::get_singleton()");
	// Only the X11 driver gives OpenGL windows; left to choose, SDL would
	// fall back from a display it cannot reach to a text-terminal driver
	// that takes over the terminal. A driver the user names is kept.
	setenv("SDL_VIDEODRIVER", "x11", 0);
	SDL_ClearError();
	int err = SDL_InitSubSystem(INIT_FLAGS);
	if (err != 0) {
		window_error = sdl_reason("SDL cannot start its video");
		// The X11 driver is unavailable when it cannot reach the display,
		// which SDL does not say.
		const char *driver = getenv("SDL_VIDEODRIVER");
		const char *display = getenv("DISPLAY");
		if (driver && strcmp(driver, "x11") == 0) {
			window_error += display && display[0] ? String(" (X display \"") + String::utf8(display) + "\")" : String(" (DISPLAY is not set)");
		}
	}
	ERR_FAIL_COND(err != 0, "err != 0");

	SDL_EnableUNICODE(1);
	SDL_EnableKeyRepeat(KEY_REPEAT_DELAY_MS, KEY_REPEAT_INTERVAL_MS);
	SDL_JoystickEventState(SDL_ENABLE);

	for (int i = 0; i < MAX_JOYSTICKS && sdl_num_joysticks() > i; i++) {
		joysticks[i] = sdl_joystick_open(i);
	}

	// SDL's video information follows the window once one is set, so the
	// desktop is read before.
	const SDL_VideoInfo *info = SDL_GetVideoInfo();
	if (info) {
		desktop_width = info->current_w;
		desktop_height = info->current_h;
		desktop_bpp = info->vfmt ? info->vfmt->BitsPerPixel : 0;
	}

	SDL_ClearError();
	set_video_mode(p_mode);
	// Without a window there is nothing to render into.
	if (!surface) {
		window_error = sdl_reason("SDL gives no window of that mode");
		return;
	}
	renderer = Renderer::create();
	if (!renderer) {
		window_error = "no renderer can be made";
	}
}

Main_SDL::~Main_SDL() {
	if (renderer) {
		memdelete(renderer);
	}
}

bool Main_SDL::_set_surface(int p_width, int p_height, Uint32 p_flags) {
	// Only takes effect when set before the mode.
	SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
	SDL_Surface *s = sdl_set_video_mode(p_width, p_height, desktop_bpp, p_flags);
	if (!s) {
		ERR_REPORT_COND("!surface");
		return false;
	}
	surface = s;
	return true;
}

void Main_SDL::set_video_mode(const VideoMode &p_mode) {
	int width = p_mode.width;
	int height = p_mode.height;
	Uint32 flags;
	if (p_mode.fullscreen) {
		width = desktop_width;
		height = desktop_height;
		flags = SDL_FULLSCREEN | SDL_OPENGL;
	} else {
		flags = p_mode.resizable ? (SDL_OPENGL | SDL_RESIZABLE) : SDL_OPENGL;
	}
	if (!_set_surface(width, height, flags)) {
		return;
	}
	video_mode = p_mode;
	video_mode.width = width;
	video_mode.height = height;
}

VideoMode Main_SDL::get_video_mode() const {
	return video_mode;
}

void Main_SDL::get_fullscreen_mode_list(List<VideoMode> *p_list) const {
	SDL_Rect **modes = SDL_ListModes(nullptr, SDL_FULLSCREEN | SDL_OPENGL);
	if (!modes || modes == (SDL_Rect **)-1) {
		return;
	}
	for (int i = 0; modes[i]; i++) {
		p_list->push_back(VideoMode(modes[i]->w, modes[i]->h, true, true));
	}
}

void Main_SDL::set_mouse_show(bool p_show) {
	SDL_ShowCursor(p_show ? 1 : 0);
}

void Main_SDL::set_mouse_grab(bool p_grab) {
	SDL_WM_GrabInput(p_grab ? SDL_GRAB_ON : SDL_GRAB_OFF);
}

bool Main_SDL::is_mouse_grab() const {
	return SDL_WM_GrabInput(SDL_GRAB_QUERY) != 0;
}

void Main_SDL::get_mouse_pos(int &r_x, int &r_y) const {
	SDL_GetMouseState(&r_x, &r_y);
}

void Main_SDL::set_window_title(String p_title) {
	CharString utf8 = p_title.utf8();
	SDL_WM_SetCaption(utf8.get_data(), utf8.get_data());
}

String Main_SDL::get_platform_name() {
	return String("SDL+") + (renderer ? renderer->get_name() : String());
}

String Main_SDL::get_OS_name() {
	return "LINUX";
}

void Main_SDL::set_main_loop(MainLoop *p_loop) {
	if (main_loop) {
		main_loop->set_main_loop(p_loop);
		return;
	}
	main_loop = p_loop;
}

MainLoop *Main_SDL::get_main_loop() {
	return main_loop;
}

String Main_SDL::get_window_error() const {
	if (surface && renderer) {
		return String();
	}
	return window_error.empty() ? String("no window") : window_error;
}

uint32_t Main_SDL::get_running_time() {
	return SDL_GetTicks();
}

void Main_SDL::delay(unsigned int p_ms) {
	SDL_Delay(p_ms);
}

int Main_SDL::get_open_joystick_count() const {
	int count = 0;
	for (int i = 0; i < MAX_JOYSTICKS; i++) {
		if (joysticks[i]) {
			count++;
		}
	}
	return count;
}

void Main_SDL::check_events() {
	SDL_Event event;
	while (SDL_PollEvent(&event)) {
		if (event.type == SDL_QUIT) {
			if (main_loop) {
				main_loop->request_quit();
			}
			continue;
		}
		if (event.type == SDL_VIDEORESIZE) {
			Uint32 flags = surface ? surface->flags : (SDL_OPENGL | SDL_RESIZABLE);
			if (_set_surface(event.resize.w, event.resize.h, flags)) {
				video_mode.width = surface->w;
				video_mode.height = surface->h;
			}
			continue;
		}

		InputEvent ie;
		if (!translator.translate_event(event, ie)) {
			continue;
		}
		if (ie.type == InputEvent::KEY && ie.key.pressed && !ie.key.echo && ie.key.scancode == KEY_m && ie.key.mod.control && ie.key.mod.shift) {
			MemoryPoolStatic *pool = MemoryPoolStatic::get_singleton();
			if (pool) {
				pool->debug_print_all_memory();
			}
		}
		if (main_loop) {
			main_loop->event(ie);
		}
	}
}

void Main_SDL::run() {
	// A run from inside the loop (an event's handler, an iteration) would
	// take the frames over while the outer pass is half done: the event
	// that reached the handler not yet delivered, the objects it is
	// delivering to in use below. Its frame end would be no point to free
	// what scripts deleted, so nothing would be freed for as long as it
	// ran. The loop is entered once; the outer one goes on.
	if (running) {
		ERR_PRINT("The frame loop is already running: a run from inside it is refused");
		return;
	}
	ERR_FAIL_COND(!main_loop, "!main_loop");
	ERR_FAIL_COND(!surface || !renderer, "!window || !renderer");
	Time *time = Time::get_singleton();
	ERR_FAIL_COND(!time, "!time");

	struct Running {
		bool &flag;
		explicit Running(bool &p_flag) :
				flag(p_flag) { flag = true; }
		~Running() { flag = false; }
	} in_run(running);
	// A main loop a script implements may fail (an iteration that raises or
	// is missing answers "go on" by default): the run ends at the next step,
	// and the script's call of run raises the error.
	OverrideWatch watch;
	main_loop->init();
	uint64_t previous = time->get_ticks_usec();
	while (!watch.failed()) {
		check_events();
		if (watch.failed()) {
			break;
		}
		uint64_t now = time->get_ticks_usec();
		float step = (float)((double)(uint64_t)(now - previous) * 0.000001);
		bool quit = main_loop->iteration(step);
		if (watch.failed()) {
			break;
		}
		if (renderer->can_render()) {
			renderer->set_viewport(0, 0, surface->w, surface->h);
			main_loop->draw();
			SDL_GL_SwapBuffers();
		}
		if (watch.failed()) {
			break;
		}
		if (Main::frame_end_func) {
			Main::frame_end_func();
		}
		previous = now;
		if (quit) {
			break;
		}
	}
	main_loop->finish();
}
