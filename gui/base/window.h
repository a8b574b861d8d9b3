#ifndef GUI_BASE_WINDOW_H
#define GUI_BASE_WINDOW_H

#include "gui/base/gui_types.h"
#include "types/signals/signals.h"

namespace GUI {

class Container;
class Frame;
class Label;
class Painter;
class Skin;
class Timer;

// A rectangle of the screen holding one root container and receiving input.
// Windows form a tree below one root window, which keeps the state shared by
// the whole GUI (services, modal stack, dirty areas, tooltip) and routes every
// input event to the window that should have it.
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
	struct ModalEntry {
		ModalEntry *next;
		Window *window;
	};

	// State of the whole window tree, kept by the root window.
	struct RootRecord {
		Skin *skin;
		ModalEntry *modal_stack; // newest first
		Painter *painter;
		Timer *timer;
		UpdateRectList *update_list; // no two areas touch
		bool update_list_locked;
		Window *tooltip_window;
		Label *tooltip_label;
		int tooltip_timer;
		Frame *tooltip_frame;
		int tooltip_ticks;
		Point last_mouse_pos;
		bool stop_event;
		Window *active;
	};

	RootRecord *root_record;
	Container *root_frame;
	Frame *hover;
	Frame *focus;
	Frame *grab;
	int pressed_buttons;
	Point grab_offset;
	bool visible;
	Point pos;
	Point size;
	SizeMode size_mode;
	Mode mode;
	Window *parent;
	bool tree_size_changed;
	Window *first_child;
	Window *next_sibling;
	Window *root;
	bool no_local_updates;
	// Set while a mouse event is being delivered: points at a flag on the
	// delivering call's stack that the destructor raises, so that a handler
	// may delete the window it runs in.
	bool *destroyed_flag;

	void queue_own_area();
	void deliver_mouse_button(Frame *p_target, const Point &p_local, int p_button, bool p_pressed, int p_modifier_mask);
	void move_focus(Frame *p_frame);
	void unlink_from_parent();
	void make_root_record(Painter *p_painter, Timer *p_timer, Skin *p_skin);
	// This window and those below it leave the root's shared state (modal
	// stack, active window, tooltip) and take p_root as their root.
	void leave_root_state();
	void set_root_below(Window *p_root);
	void create_tooltip();
	// The frame of this window at p_pos (this window's coordinates). The
	// window keeps what it finds (hover, grab, focus), and only a frame
	// linked to it tells it of its end: a hit test's answer (a script's,
	// maybe) of any other frame finds nothing.
	Frame *frame_at(const Point &p_pos, Point *r_local);

public:
	Signal<Method> popup_cancel_signal;
	Signal<Method5<unsigned long, unsigned long, bool, bool, int> > key_unhandled_signal;
	Signal<Method> skin_changed_signal;
	// Each connection runs once, at the next check_for_updates after it
	// was made.
	Signal<Method> update_signal;
	Signal<Method> frame_signal;

	Window *get_root() const { return root; }
	Window *get_parent() const { return parent; }
	// The child windows: the first, then each one's next sibling.
	Window *get_first_child() const { return first_child; }
	Window *get_next_sibling() const { return next_sibling; }
	// The root record's services; a window without a root reports
	// "No root" and gives null.
	Skin *get_skin();
	Painter *get_painter();
	Timer *get_timer();
	Mode get_mode() const { return mode; }
	Container *get_root_frame() const { return root_frame; }
	Frame *get_focused_child() const { return focus; }
	bool is_visible() const { return visible; }
	Point get_pos() const { return pos; }
	Point get_size() const { return size; }
	// The position in root coordinates: the sum over the window and all
	// its ancestors.
	Point get_global_pos() const;

	// Resets the window's own fields to a lone, visible root of nothing.
	void initialize();
	// Moves the window to the top of its siblings.
	void raise();
	void raise_window(Window *p_child);
	void show();
	void hide();
	void remove_from_modal_stack();

	// Called once: the window takes the container and lays it out.
	void set_root_frame(Container *p_root_frame);
	// Moves this child window, with the windows below it, under p_parent,
	// or under none (null: hidden, without a root, until it is given one):
	// a composite's popup follows the composite from window to window, so
	// that the window it left neither frees it nor keeps it. A root window
	// is not moved.
	void set_parent_window(Window *p_parent);
	// Frees p_window now, or, while a walk is on the stack (see Walk),
	// hides it, takes its frames out of sight and frees it when the walk
	// is over.
	static void free_window(Window *p_window);

	// Subclasses hook the root frame's arrival here.
	virtual void set_root_frame_internal(Container *p_root_frame);
	// Moves the keyboard focus; null clears it.
	void set_focus(Frame *p_frame);
	// Does nothing: focus is cleared with set_focus(nullptr).
	void clear_focus();
	// Ends the climb of the mouse event being delivered.
	void stop_event();
	// A hidden frame gives up the focus it or a descendant holds.
	void frame_hide_notify(Frame *p_frame);
	// Forgets every reference to the frame.
	void frame_deleted_notify(Frame *p_frame);
	// Forgets the frame and its descendants as the hovered, grabbed,
	// focused and tooltip frames: the frame left the tree for good (see
	// Frame::leave_tree), though it is still there.
	void frame_left_notify(Frame *p_frame);

	// Input entry points; positions in this window's coordinates (the
	// root's are the screen's).
	void key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool p_echo, int p_modifier_mask);
	void mouse_motion(const Point &p_pos, const Point &p_rel, int p_button_mask);
	void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask);
	void mouse_doubleclick(const Point &p_pos, int p_modifier_mask);
	// The topmost visible window at p_pos (this window's coordinates).
	Window *find_window_at_pos(const Point &p_pos);

	// Never smaller than the root frame's minimum size.
	void set_size(const Point &p_size, bool p_unused = false);
	void set_pos(const Point &p_pos);
	void top_frame_resized(Point p_size);
	void frame_request_resize(Frame *p_frame);
	void set_tree_size_changed();
	void set_no_local_updates(bool p_enabled);
	void set_no_stretch_root_frames(bool p_enabled);
	// Queues p_rect, in this window's coordinates, for repainting.
	void update(const Rect &p_rect);
	// Presents the whole screen.
	void update();
	// The per-frame entry point on the root: signals, layout, repaint.
	void check_for_updates();
	// Repaints at once; an empty rect means the whole window.
	void redraw_all(Rect p_rect = Rect());
	virtual void skin_changed();
	// On the root: queues p_rect, merged with the areas it touches.
	void add_update_rect(const Rect &p_rect);
	void redraw_contents_over_area(const Rect &p_area);
	void redraw_screen_over_area(const Rect &p_area);
	// Lays the frame trees out again where a frame asked for it.
	void check_size_updates();
	// Places the window by its size mode.
	void adjust_size_type();
	void check_tooltip_and_cursor_at_pos(const Point &p_pos, bool p_moved);
	Frame *find_frame_at_pos(Point p_pos, Point *r_local);
	void tooltip_timer_cbk();
	// Disarms the tooltip's timer for good: the timer service calls this
	// window no more. The destructor does it at the latest; a window that
	// is about to go does it before, while it is whole, since the service
	// may be a script's, which must not run inside the destructor.
	void stop_tooltip_timer();

	// The root window with its services (none of them owned).
	Window(Painter *p_painter, Timer *p_timer, Skin *p_skin);
	// A root window with only a timer service and no tooltip.
	explicit Window(Timer *p_timer);
	// A hidden child of p_parent; null: a window without a root.
	explicit Window(Window *p_parent = nullptr, Mode p_mode = MODE_NORMAL, SizeMode p_size_mode = SIZE_NORMAL);
	virtual ~Window();
	Window(const Window &) = delete;
	Window &operator=(const Window &) = delete;
};

} // namespace GUI

#endif
