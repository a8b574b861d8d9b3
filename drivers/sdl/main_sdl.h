#ifndef DRIVERS_SDL_MAIN_SDL_H
#define DRIVERS_SDL_MAIN_SDL_H

#include <SDL.h>

#include "drivers/sdl/event_translator_sdl.h"
#include "main/main.h"

class Renderer;

// The platform object over SDL 1.2: an OpenGL window, its video mode, the
// joysticks and the frame loop.
class Main_SDL : public Main {
public:
	enum {
		MAX_JOYSTICKS = 8
	};

	// SDL_SetVideoMode and SDL_NumJoysticks, replaceable by tests that need
	// a failing mode or attached joysticks.
	static SDL_Surface *(*sdl_set_video_mode)(int p_width, int p_height, int p_bpp, Uint32 p_flags);
	static int (*sdl_num_joysticks)();
	static SDL_Joystick *(*sdl_joystick_open)(int p_index);

private:
	VideoMode video_mode;
	MainLoop *main_loop;
	EventTranslator_SDL translator;
	SDL_Surface *surface;
	SDL_Joystick *joysticks[MAX_JOYSTICKS];
	Renderer *renderer;
	// The desktop as SDL saw it before this object set a mode.
	int desktop_width;
	int desktop_height;
	int desktop_bpp;
	// Why construction left no window or renderer (SDL's reason where it
	// gives one).
	String window_error;
	// Set while run() runs: a second run from inside it is refused.
	bool running;

	// The window at that size and flags; false (keeping the previous
	// surface) when SDL gives none.
	bool _set_surface(int p_width, int p_height, Uint32 p_flags);
	void check_events();

public:
	static void set_as_default();
	static Main *create_func_SDL(const VideoMode &p_mode);

	void set_mouse_show(bool p_show) override;
	void set_mouse_grab(bool p_grab) override;
	bool is_mouse_grab() const override;
	void get_mouse_pos(int &r_x, int &r_y) const override;
	void set_window_title(String p_title) override;
	void set_video_mode(const VideoMode &p_mode) override;
	VideoMode get_video_mode() const override;
	void get_fullscreen_mode_list(List<VideoMode> *p_list) const override;
	String get_platform_name() override;
	String get_OS_name() override;
	void set_main_loop(MainLoop *p_loop) override;
	MainLoop *get_main_loop() override;
	void run() override;
	uint32_t get_running_time() override;
	void delay(unsigned int p_ms) override;
	String get_window_error() const override;

	// The window surface, null when there is no window.
	SDL_Surface *get_surface() const { return surface; }
	int get_open_joystick_count() const;

	explicit Main_SDL(const VideoMode &p_mode);
	~Main_SDL() override;
};

#endif
