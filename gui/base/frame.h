#ifndef GUI_BASE_FRAME_H
#define GUI_BASE_FRAME_H

#include "gui/base/gui_types.h"
#include "gui/base/style_box.h"
#include "types/signals/signals.h"
#include "types/string/ustring.h"

namespace GUI {

class Container;
class Window;
class Skin;
class Painter;
class Timer;

// One remapping of a skin id for one frame's lookups.
struct _StyleOverride {
	int id;
	int to_id;
	_StyleOverride *next;
};

struct FramePrivate {
	enum {
		OVERRIDE_STYLEBOX,
		OVERRIDE_FONT,
		OVERRIDE_BITMAP,
		OVERRIDE_CONSTANT,
		OVERRIDE_COLOR,
		OVERRIDE_MAX
	};

	bool fill_vertical;
	bool fill_horizontal;
	Container *parent;
	Window *window;
	FocusMode focus_mode;
	bool visible;
	bool clipping;
	bool bg_on_updates;
	bool left; // left the tree for good, see Frame::leave_tree
	Skin *skin; // taken from the window on entry, kept on leaving
	Point size_cache;
	String tooltip;
	int cursor;
	Point cursor_hotspot;
	_StyleOverride *overrides[OVERRIDE_MAX]; // newest first

	FramePrivate();
};

// The root of the widget tree: every visible element of the GUI is a frame.
// It lives in at most one container and, through the tree, one window.
class Frame : public SignalTarget {
	// A container records its children's parent link itself (see
	// set_parent), and a container and a window their frames' window link
	// (see set_window).
	friend class Container;
	friend class Window;

	FramePrivate *_fp;

	// Sets the window link of this frame and of every frame below it to
	// p_window, the window forgetting each frame that leaves it, and runs
	// the toolkit's steps (window_link_changed); then tells each frame still
	// linked so (set_in_window, set_window; this frame's set_window only
	// with p_tell_self). A frame in a tree never leaves its holder's
	// window, and a frame with a window moves to no other: false when
	// refused.
	bool link_window(Window *p_window, bool p_tell_self);

	int lookup_id(int p_kind, int p_id) const;
	void add_override(int p_kind, int p_id, int p_to);
	// At the frame's end: it is no longer a loose frame naming a parent,
	// and the loose frames that name it as theirs lose that link.
	void forget_loose_links();

public:
	// Emitted once while the frame is destroyed, after it left its parent.
	Signal<Method> deleted_signal;

	// Style lookups through this frame's overrides; the kinds' defaults
	// while the frame has never been in a window.
	virtual const StyleBox &stylebox(int p_id);
	virtual int font(int p_id);
	virtual int bitmap(int p_id);
	virtual int constant(int p_id);
	virtual Color color(int p_id);
	// Called whenever the window link is set or cleared, after the toolkit
	// set it (see set_window).
	virtual void set_in_window();
	// The toolkit's own steps, which scripts do not override: they run
	// whatever an override of set_window does or leaves out.
	// The window link was set or cleared (p_old: the window before), before
	// any notice: a composite's popups follow it, what the frame armed in
	// the window it left ends.
	virtual void window_link_changed(Window *p_old);
	// The frame's window is about to move below another root (see
	// Window::set_parent_window): what the frame armed in the old root's
	// services (a timer) ends here, while they are still reached.
	virtual void window_root_leaving();
	virtual void check_minimum_size();
	virtual int get_cursor(const Point &p_pos, Point *r_hotspot);
	virtual void set_cursor(int p_cursor, const Point &p_hotspot);
	virtual String get_tooltip(const Point &p_pos);
	virtual void adjust_minimum_size();
	virtual void update();
	virtual void set_minimum_size(const Point &p_size) = 0;
	virtual Point get_minimum_size() = 0;
	// Layout gave the frame a new size.
	virtual void resize(const Point &p_new_size);
	virtual Frame *get_child_at_pos(const Point &p_pos, const Point &p_size, Point *r_local_pos);
	// p_pos: the frame on the screen; p_exposed: the part to paint, in the
	// frame's own coordinates. The painter's local rect is the frame's.
	virtual void draw_tree(const Point &p_pos, const Point &p_size, const Rect &p_exposed) = 0;
	virtual void resize_tree(const Point &p_size);
	virtual void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) = 0;
	virtual void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) = 0;
	virtual void mouse_doubleclick(const Point &p_pos, int p_modifier_mask) = 0;
	virtual void mouse_motion(const Point &p_pos, const Point &p_rel, int p_button_mask) = 0;
	// True when the key was used.
	virtual bool key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool p_echo, int p_modifier_mask) = 0;
	virtual void mouse_enter();
	virtual void mouse_leave();
	virtual void focus_enter();
	virtual void focus_leave();
	// The focused frame's window was hidden.
	virtual void window_hid();
	virtual void skin_changed();
	// The frame's position in its window.
	virtual Point get_global_pos();
	virtual Frame *next_in_focus(Frame *p_from = nullptr);
	virtual Frame *prev_in_focus(Frame *p_from = nullptr);
	// The window link of a frame in a tree (a container's child, a window's
	// root) is the toolkit's to set: it sets it, for the frame and every
	// frame below it, before it calls this, and clears it before it calls
	// this with null, so an override that leaves the base call out cannot
	// leave a frame without the link through which its window forgets it
	// (hover, grab, focus) when it goes. Called by others, it links a frame
	// no container holds; a frame never moves from one window to another by
	// this call.
	virtual void set_window(Window *p_window);
	// The parent link of a frame a container holds is the container's to
	// set: it records it before it calls this, and clears it before it calls
	// this with null, so an override that leaves the base call out cannot
	// leave a held frame without its parent (nor a freed one in a list).
	// Called by others, it links a frame no container holds.
	virtual void set_parent(Container *p_parent);
	// The parent as the frame answers it (a script may override it); the
	// toolkit's own bookkeeping climbs parent_link instead.
	virtual Container *get_parent();
	virtual String get_type();
	virtual Frame *find_closest_focusable_to(Point p_pos, Direction p_dir, int &r_best_distance) = 0;
	virtual ~Frame();

	void set_clipping(bool p_clipping);
	bool is_clipping() const;
	void set_bg_on_updates(bool p_enabled);
	bool has_bg_on_updates() const;
	void set_focus_mode(FocusMode p_mode);
	FocusMode get_focus_mode() const;
	void set_fill_vertical(bool p_fill);
	void set_fill_horizontal(bool p_fill);
	bool can_fill_vertical() const { return _fp->fill_vertical; }
	bool can_fill_horizontal() const { return _fp->fill_horizontal; }
	Window *get_window() const { return _fp->window; }
	// The container that holds the frame, as the toolkit recorded it.
	Container *parent_link() const { return _fp->parent; }
	bool is_visible() const { return _fp->visible; }
	Point get_size_cache() const;
	// The size the parent assigned; (0, 0) without a parent.
	Point get_assigned_size();
	// True for p_frame itself and for its descendants.
	bool is_far_parent_of(Frame *p_frame);
	bool has_focus() const;
	// Asks the window for the keyboard focus, unless FOCUS_NONE.
	void get_focus();
	void set_tooltip(const String &p_tooltip);
	void show();
	void hide();
	// Takes the frame out of sight for good while it waits to be destroyed:
	// it is hidden and never shown again, its window forgets it and its
	// descendants (no hover, grab, focus or tooltip: no more input), a
	// container that left draws and hit-tests nothing (even as a root
	// frame), and no signal calls into it or its descendants any more. The
	// frame stays in its parent's list, at its address, until destroyed: the
	// call is safe from inside the frame's own operations and signals.
	void leave_tree();
	bool has_left() const { return _fp->left; }
	// The skin of the root window the frame's window moved below.
	void take_skin(Skin *p_skin) { _fp->skin = p_skin; }
	// Queues a redraw of p_rect (frame coordinates), or of the whole frame
	// when p_rect has no area.
	void update(bool p_use_rect, const Rect &p_rect = Rect());
	// The cursor and tooltip of the frame as a whole (asked at its origin).
	int get_cursor() { return get_cursor(Point(), nullptr); }
	String get_tooltip() { return get_tooltip(Point()); }
	void add_stylebox_override(int p_id, int p_to);
	void add_font_override(int p_id, int p_to);
	void add_bitmap_override(int p_id, int p_to);
	void add_constant_override(int p_id, int p_to);
	void add_color_override(int p_id, int p_to);

	// Frees p_frame now, or, while a walk is on the stack (see Walk), takes
	// it out of sight (leave_tree) and frees it when the walk is over.
	static void free_frame(Frame *p_frame);

	Frame();
	Frame(const Frame &) = delete;
	Frame &operator=(const Frame &) = delete;
};

// The base of all leaf frames: a custom minimum size and empty input and
// drawing operations.
class Widget : public Frame {
	Point custom_minimum_size;

public:
	// Stores the custom minimum; callers wanting a relayout call
	// check_minimum_size.
	void set_minimum_size(const Point &p_size) override;
	// Outside a window the custom minimum; inside, the larger of it and the
	// content's size on each axis.
	Point get_minimum_size() override;
	void resize(const Point &p_new_size) override;
	void draw_tree(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) override;
	void mouse_doubleclick(const Point &p_pos, int p_modifier_mask) override;
	void mouse_motion(const Point &p_pos, const Point &p_rel, int p_button_mask) override;
	bool key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool p_echo, int p_modifier_mask) override;
	Frame *find_closest_focusable_to(Point p_pos, Direction p_dir, int &r_best_distance) override;
	// The size the content needs.
	virtual Point get_minimum_size_internal();

	Painter *get_painter();
	Timer *get_timer();

	Widget();
	~Widget() override;
};

} // namespace GUI

#endif
