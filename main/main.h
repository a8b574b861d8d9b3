#ifndef MAIN_MAIN_H
#define MAIN_MAIN_H

#include <cstdint>

#include "main/main_loop.h"
#include "types/list.h"
#include "types/string/ustring.h"

struct VideoMode {
	int32_t width;
	int32_t height;
	bool fullscreen;
	bool resizable;

	float get_aspect() const { return (float)width / (float)height; }

	VideoMode(int32_t p_width = 640, int32_t p_height = 480, bool p_fullscreen = false, bool p_resizable = true) :
			width(p_width), height(p_height), fullscreen(p_fullscreen), resizable(p_resizable) {}
};

// The platform object: window, video mode, mouse, clock and frame loop.
class Main {
	static Main *singleton;

public:
	typedef Main *(*CreateFunc)(const VideoMode &p_mode);
	// Installed by a driver; null until then.
	static CreateFunc create_func;
	// Run by the frame loop at the end of every pass, after the drawing: a
	// service that keeps pace with the frames (the script runtime's
	// collector step) installs it. Null for none.
	static void (*frame_end_func)();

	// The installed driver's object; null with a report when none is
	// installed.
	static Main *create(const VideoMode &p_mode = VideoMode());
	// The last one constructed.
	static Main *get_singleton() { return singleton; }

	// Registers the engine's creatable object types with the persistence
	// registry; the constructor runs it. Names registered before are
	// refused by the registry and keep their first registration.
	static void register_engine_types();

	virtual void set_mouse_show(bool p_show) = 0;
	virtual void set_mouse_grab(bool p_grab) = 0;
	virtual bool is_mouse_grab() const = 0;
	virtual void get_mouse_pos(int &r_x, int &r_y) const = 0;
	virtual void set_window_title(String p_title) = 0;
	virtual void set_video_mode(const VideoMode &p_mode) = 0;
	virtual VideoMode get_video_mode() const = 0;
	virtual void get_fullscreen_mode_list(List<VideoMode> *p_list) const = 0;
	virtual String get_platform_name() = 0;
	virtual String get_OS_name() = 0;
	virtual void set_main_loop(MainLoop *p_loop) = 0;
	virtual MainLoop *get_main_loop() = 0;
	virtual void run() = 0;
	// Milliseconds.
	virtual uint32_t get_running_time() = 0;
	virtual void delay(unsigned int p_ms) = 0;
	// Why the object has no window to draw in; empty when it has one (or
	// cannot tell).
	virtual String get_window_error() const { return String(); }

	Main();
	virtual ~Main();
	Main(const Main &) = delete;
	Main &operator=(const Main &) = delete;
};

#endif
