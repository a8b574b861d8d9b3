#ifndef GUI_BASE_WINDOW_H
#define GUI_BASE_WINDOW_H

#include "gui/base/gui_types.h"
#include "types/signals/signals.h"

namespace GUI {

class Container;
class Frame;
class Painter;
class Skin;
class Timer;

// A GUI window: a rectangle of the screen holding one root container. So
// far what frames and containers call: the root record's services, the
// root frame, the focus, relayout requests and the queue of dirty areas.
class Window : public SignalTarget {
	friend struct WindowInspector;

public:
	enum Mode {
		MODE_NORMAL = 0,
		MODE_MODAL = 1,
		MODE_POPUP = 2
	};

	enum SizeMode {
		SIZE_NORMAL = 0,
		SIZE_CENTER = 1,
		SIZE_TOPLEVEL_CENTER = 2,
		SIZE_HCENTER = 3
	};

	// One queued dirty area, in root coordinates.
	struct UpdateRectList {
		Rect rect;
		UpdateRectList *next;
	};

private:
	Window *root;
	Painter *painter;
	Timer *timer;
	Skin *skin;
	Container *root_frame;
	Frame *focus;
	Frame *hover;
	Frame *grab;
	Mode mode;
	Point pos;
	Point size;
	bool tree_size_changed;
	bool no_local_updates;
	UpdateRectList *update_list; // root only; no two areas touch
	bool update_list_locked;

	void init_fields();

public:
	Window *get_root() const { return root; }
	// The root record's services; a window without a root reports
	// "No root" and gives null.
	Skin *get_skin();
	Painter *get_painter();
	Timer *get_timer();
	Mode get_mode() const { return mode; }
	Container *get_root_frame() const { return root_frame; }
	Frame *get_focused_child() const { return focus; }
	Point get_size() const { return size; }
	Point get_global_pos() const { return pos; }

	// Called once: the window takes the container and lays it out.
	void set_root_frame(Container *p_root_frame);
	// Subclasses hook the root frame's arrival here.
	virtual void set_root_frame_internal(Container *p_root_frame);
	// Never smaller than the root frame's minimum size.
	void set_size(const Point &p_size, bool p_unused = false);
	void top_frame_resized(Size p_size);
	// Moves the keyboard focus; null clears it.
	void set_focus(Frame *p_frame);
	void frame_request_resize(Frame *p_frame);
	void set_tree_size_changed();
	// Lays the frame tree out again when a frame asked for it.
	void check_size_updates();
	void set_no_local_updates(bool p_enabled);
	// Queues p_rect, in this window's coordinates, for repainting.
	void update(const Rect &p_rect);
	// On the root: queues p_rect, merged with the areas it touches.
	void add_update_rect(const Rect &p_rect);
	// A hidden frame gives up the focus it or a descendant holds.
	void frame_hide_notify(Frame *p_frame);
	// Forgets every reference to the frame.
	void frame_deleted_notify(Frame *p_frame);

	// The root window with its services (none of them owned).
	Window(Painter *p_painter, Timer *p_timer, Skin *p_skin);
	// A root window with only a timer service.
	explicit Window(Timer *p_timer);
	// A window below p_root; null: a window without a root.
	explicit Window(Window *p_root = nullptr);
	virtual ~Window();
	Window(const Window &) = delete;
	Window &operator=(const Window &) = delete;
};

} // namespace GUI

#endif
