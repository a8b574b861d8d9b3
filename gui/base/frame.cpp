#include "gui/base/frame.h"

#include <unordered_map>
#include <vector>

#include "gui/base/container.h"
#include "gui/base/nesting.h"
#include "gui/base/skin.h"
#include "gui/base/walk.h"
#include "gui/base/window.h"
#include "os/memory.h"

namespace GUI {

FramePrivate::FramePrivate() :
		fill_vertical(true),
		fill_horizontal(true),
		parent(nullptr),
		window(nullptr),
		focus_mode(FOCUS_NONE),
		visible(true),
		clipping(false),
		bg_on_updates(true),
		left(false),
		skin(nullptr),
		cursor(-1) {
	for (int i = 0; i < OVERRIDE_MAX; i++) {
		overrides[i] = nullptr;
	}
}

Frame::Frame() {
	_fp = memnew(FramePrivate);
}

// Frames that name as their parent a container that does not list them
// (a loose frame given a parent: set_parent), with that container. Nothing
// else ties the two: either may be freed first, in any order (a script
// dropping both), so the container's end clears the frame's link, and the
// frame never reaches a freed container through it.
static std::unordered_map<const Frame *, Container *> &loose_parents() {
	static std::unordered_map<const Frame *, Container *> map;
	return map;
}

void Frame::forget_loose_links() {
	std::unordered_map<const Frame *, Container *> &loose = loose_parents();
	loose.erase(this);
	for (auto it = loose.begin(); it != loose.end();) {
		if (it->second == static_cast<const Frame *>(this)) {
			Frame *named = const_cast<Frame *>(it->first);
			if (named->_fp->parent == static_cast<const Frame *>(this)) {
				named->_fp->parent = nullptr;
			}
			it = loose.erase(it);
		} else {
			++it;
		}
	}
}

Frame::~Frame() {
	ObjectHooks::Teardown teardown;
	// Destroyed by its holder while it waited to be freed: once is enough.
	Walk::forget(this);
	if (!loose_parents().empty()) {
		forget_loose_links();
	}
	ObjectHooks::notify_destroyed(this);
	Container *parent = _fp->parent;
	if (parent && parent->is_child(this)) {
		parent->remove_frame(this);
	}
	deleted_signal.call();
	if (_fp->window) {
		_fp->window->frame_deleted_notify(this);
	}
	for (int i = 0; i < FramePrivate::OVERRIDE_MAX; i++) {
		_StyleOverride *o = _fp->overrides[i];
		while (o) {
			_StyleOverride *next = o->next;
			memdelete(o);
			o = next;
		}
	}
	memdelete(_fp);
}

void Frame::free_frame(Frame *p_frame) {
	if (!p_frame) {
		return;
	}
	if (Walk::active()) {
		p_frame->leave_tree();
	}
	Walk::free(p_frame);
}

/* Style lookups */

int Frame::lookup_id(int p_kind, int p_id) const {
	// The newest override of an id wins; its target is not looked up again.
	for (const _StyleOverride *o = _fp->overrides[p_kind]; o; o = o->next) {
		if (o->id == p_id) {
			return o->to_id;
		}
	}
	return p_id;
}

void Frame::add_override(int p_kind, int p_id, int p_to) {
	_StyleOverride *o = memnew(_StyleOverride);
	o->id = p_id;
	o->to_id = p_to;
	o->next = _fp->overrides[p_kind];
	_fp->overrides[p_kind] = o;
	Container::forget_minimum_sizes(this);
}

const StyleBox &Frame::stylebox(int p_id) {
	if (!_fp->skin) {
		static const StyleBox default_box;
		return default_box;
	}
	return _fp->skin->get_stylebox(lookup_id(FramePrivate::OVERRIDE_STYLEBOX, p_id));
}

int Frame::font(int p_id) {
	if (!_fp->skin) {
		return -1;
	}
	return _fp->skin->get_font(lookup_id(FramePrivate::OVERRIDE_FONT, p_id));
}

int Frame::bitmap(int p_id) {
	if (!_fp->skin) {
		return -1;
	}
	return _fp->skin->get_bitmap(lookup_id(FramePrivate::OVERRIDE_BITMAP, p_id));
}

int Frame::constant(int p_id) {
	if (!_fp->skin) {
		return 0;
	}
	return _fp->skin->get_constant(lookup_id(FramePrivate::OVERRIDE_CONSTANT, p_id));
}

Color Frame::color(int p_id) {
	if (!_fp->skin) {
		return Color(0, 0, 0, 255);
	}
	return _fp->skin->get_color(lookup_id(FramePrivate::OVERRIDE_COLOR, p_id));
}

void Frame::add_stylebox_override(int p_id, int p_to) {
	add_override(FramePrivate::OVERRIDE_STYLEBOX, p_id, p_to);
}

void Frame::add_font_override(int p_id, int p_to) {
	add_override(FramePrivate::OVERRIDE_FONT, p_id, p_to);
}

void Frame::add_bitmap_override(int p_id, int p_to) {
	add_override(FramePrivate::OVERRIDE_BITMAP, p_id, p_to);
}

void Frame::add_constant_override(int p_id, int p_to) {
	add_override(FramePrivate::OVERRIDE_CONSTANT, p_id, p_to);
}

void Frame::add_color_override(int p_id, int p_to) {
	add_override(FramePrivate::OVERRIDE_COLOR, p_id, p_to);
}

/* Virtual operations with a behaviour of their own */

void Frame::set_in_window() {
}

void Frame::window_link_changed(Window *p_old) {
	(void)p_old;
}

void Frame::window_root_leaving() {
}

void Frame::check_minimum_size() {
	Container::forget_minimum_sizes(this);
	if (!_fp->window) {
		return;
	}
	if (_fp->parent) {
		_fp->parent->check_minimum_size();
	} else {
		_fp->window->frame_request_resize(this);
	}
}

int Frame::get_cursor(const Point &p_pos, Point *r_hotspot) {
	(void)p_pos;
	if (r_hotspot) {
		*r_hotspot = _fp->cursor_hotspot;
	}
	return _fp->cursor;
}

void Frame::set_cursor(int p_cursor, const Point &p_hotspot) {
	_fp->cursor = p_cursor;
	_fp->cursor_hotspot = p_hotspot;
}

String Frame::get_tooltip(const Point &p_pos) {
	(void)p_pos;
	return _fp->tooltip;
}

void Frame::adjust_minimum_size() {
	Container::forget_minimum_sizes(this);
	if (_fp->window) {
		_fp->window->frame_request_resize(this);
	}
}

void Frame::update() {
	update(false, Rect());
}

void Frame::resize(const Point &p_new_size) {
	(void)p_new_size;
}

Frame *Frame::get_child_at_pos(const Point &p_pos, const Point &p_size, Point *r_local_pos) {
	if (p_pos.x < 0 || p_pos.y < 0 || p_pos.x >= p_size.x || p_pos.y >= p_size.y) {
		return nullptr;
	}
	if (r_local_pos) {
		*r_local_pos = p_pos;
	}
	return this;
}

void Frame::resize_tree(const Point &p_size) {
	_fp->size_cache = p_size;
	resize(p_size);
}

void Frame::mouse_enter() {
}

void Frame::mouse_leave() {
}

void Frame::focus_enter() {
}

void Frame::focus_leave() {
}

void Frame::window_hid() {
}

void Frame::skin_changed() {
}

Point Frame::get_global_pos() {
	if (!_fp->parent) {
		return Point();
	}
	return _fp->parent->get_global_pos() + _fp->parent->get_child_pos(this);
}

Frame *Frame::next_in_focus(Frame *p_from) {
	(void)p_from;
	return _fp->focus_mode == FOCUS_ALL ? this : nullptr;
}

Frame *Frame::prev_in_focus(Frame *p_from) {
	(void)p_from;
	return _fp->focus_mode == FOCUS_ALL ? this : nullptr;
}

// Whether the parent holds the frame in its list (it frees it, and it
// must be told when the frame goes).
static bool held_by_parent(Frame *p_frame, Container *p_parent) {
	return p_parent && p_parent->is_child(p_frame);
}

bool Frame::link_window(Window *p_window, bool p_tell_self) {
	Window *current = _fp->window;
	if (p_window == current) {
		return true;
	}
	if (p_window && current) {
		return false;
	}
	// A frame in a tree is in its holder's window, and a window's root in
	// that window, for as long as it is there: the window keeps pointers to
	// it (focus, hover, grab) that would dangle once it left.
	Container *parent = _fp->parent;
	if ((parent && parent->get_window() != p_window && held_by_parent(this, parent)) ||
			(current && current->get_root_frame() == this)) {
		GUI_ERR_PRINT("Trying to take a frame in a tree out of its window");
		return false;
	}
	// The toolkit's steps and the notices below may call into scripts,
	// which may take the tree apart: what they free waits (see Walk), and
	// each frame is told only while it is still linked to p_window.
	Walk walk;
	// The minimum sizes above were computed with the subtree in its old
	// window (or with none).
	Container::forget_minimum_sizes(this);
	struct Linked {
		Frame *frame;
		Window *old;
	};
	std::vector<Linked> linked;
	// First the links of the whole subtree, which call out to nobody: no
	// frame is ever in a window without the link, nor linked to one it left.
	Skin *skin = p_window ? p_window->get_skin() : nullptr;
	std::vector<Frame *> pending(1, this);
	while (!pending.empty()) {
		Frame *f = pending.back();
		pending.pop_back();
		Window *old = f->_fp->window;
		if (old != p_window) {
			if (old) {
				old->frame_deleted_notify(f);
			}
			f->_fp->window = p_window;
			if (p_window) {
				f->_fp->skin = skin;
			}
			linked.push_back({ f, old });
		}
		Container *c = dynamic_cast<Container *>(f);
		if (c) {
			// Head first, as the container lists them.
			for (Container::Element *e = c->get_element_list_end(); e; e = e->prev_ptr) {
				pending.push_back(e->frame_ptr);
			}
		}
	}
	for (const Linked &l : linked) {
		if (l.frame->_fp->window == p_window) {
			l.frame->window_link_changed(l.old);
		}
	}
	for (const Linked &l : linked) {
		Frame *f = l.frame;
		if (f->_fp->window != p_window || f->_fp->left) {
			continue;
		}
		f->set_in_window();
		if ((f != this || p_tell_self) && f->_fp->window == p_window && !f->_fp->left) {
			f->set_window(p_window);
		}
	}
	return true;
}

void Frame::set_window(Window *p_window) {
	// As a notice, the toolkit set the link already.
	if (p_window != _fp->window) {
		link_window(p_window, false);
	}
}

void Frame::set_parent(Container *p_parent) {
	// Parents are walked up to the top (positions, focus, ancestry): a
	// frame that became its own ancestor would be walked without end.
	if (p_parent && is_far_parent_of(p_parent)) {
		GUI_ERR_PRINT("Trying to set a frame's parent to itself or to one of its descendants");
		return;
	}
	// The container that holds the frame frees it and is told of its end
	// through this pointer: only its own removal changes it.
	if (p_parent != _fp->parent && held_by_parent(this, _fp->parent)) {
		GUI_ERR_PRINT("Trying to take a frame from the container that holds it");
		return;
	}
	// Positions and minimum-size requests climb the parent links.
	if (p_parent && p_parent != _fp->parent && !nesting_allowed(Container::nesting_depth(this, p_parent), "frames")) {
		return;
	}
	_fp->parent = p_parent;
	if (p_parent && !held_by_parent(this, p_parent)) {
		loose_parents()[this] = p_parent;
	} else if (!loose_parents().empty()) {
		loose_parents().erase(this);
	}
}

Container *Frame::get_parent() {
	return _fp->parent;
}

String Frame::get_type() {
	return "Frame";
}

/* Plain operations */

void Frame::set_clipping(bool p_clipping) {
	_fp->clipping = p_clipping;
}

bool Frame::is_clipping() const {
	return _fp->clipping;
}

void Frame::set_bg_on_updates(bool p_enabled) {
	_fp->bg_on_updates = p_enabled;
}

bool Frame::has_bg_on_updates() const {
	return _fp->bg_on_updates;
}

void Frame::set_focus_mode(FocusMode p_mode) {
	_fp->focus_mode = p_mode;
}

FocusMode Frame::get_focus_mode() const {
	return _fp->focus_mode;
}

void Frame::set_fill_vertical(bool p_fill) {
	_fp->fill_vertical = p_fill;
}

void Frame::set_fill_horizontal(bool p_fill) {
	_fp->fill_horizontal = p_fill;
}

Point Frame::get_size_cache() const {
	return _fp->size_cache;
}

Point Frame::get_assigned_size() {
	if (!_fp->parent) {
		return Point();
	}
	return _fp->parent->get_child_size(this);
}

bool Frame::is_far_parent_of(Frame *p_frame) {
	for (Frame *f = p_frame; f; f = f->_fp->parent) {
		if (f == this) {
			return true;
		}
	}
	return false;
}

bool Frame::has_focus() const {
	return _fp->window && _fp->window->get_focused_child() == this;
}

void Frame::get_focus() {
	if (_fp->window && _fp->focus_mode != FOCUS_NONE) {
		_fp->window->set_focus(this);
	}
}

void Frame::set_tooltip(const String &p_tooltip) {
	_fp->tooltip = p_tooltip;
}

void Frame::hide() {
	if (!_fp->visible) {
		return;
	}
	_fp->visible = false;
	Container::forget_minimum_sizes(this);
	if (_fp->parent) {
		_fp->parent->adjust_minimum_size();
	}
	if (_fp->window) {
		_fp->window->frame_hide_notify(this);
	}
	check_minimum_size();
}

// Every frame of the subtree stops hearing signals.
static void disconnect_subtree(Frame *p_frame) {
	p_frame->clear_connections();
	Container *c = dynamic_cast<Container *>(p_frame);
	if (c) {
		for (ChildIterator it = c->first_child(); !it.end(); it = c->next_child(it)) {
			disconnect_subtree(it.frame);
		}
	}
}

void Frame::leave_tree() {
	if (_fp->left) {
		return;
	}
	hide();
	_fp->left = true;
	if (_fp->window) {
		_fp->window->frame_left_notify(this);
	}
	disconnect_subtree(this);
}

void Frame::show() {
	if (_fp->visible || _fp->left) {
		return;
	}
	_fp->visible = true;
	Container::forget_minimum_sizes(this);
	if (_fp->parent) {
		_fp->parent->adjust_minimum_size();
	}
	check_minimum_size();
	update();
	if (_fp->window) {
		_fp->window->set_tree_size_changed();
	}
}

void Frame::update(bool p_use_rect, const Rect &p_rect) {
	if (!_fp->window) {
		return;
	}
	Rect area;
	if (p_use_rect && p_rect.size.x > 0 && p_rect.size.y > 0) {
		area = Rect(p_rect.pos + get_global_pos(), p_rect.size);
	} else {
		area = Rect(get_global_pos(), _fp->size_cache);
	}
	if (area.size.x <= 0 || area.size.y <= 0) {
		return;
	}
	// Nothing inside a hidden container is on the screen.
	for (Frame *f = this; f; f = f->_fp->parent) {
		if (!f->is_visible()) {
			return;
		}
	}
	_fp->window->update(area);
}

/* Widget */

Widget::Widget() {
}

Widget::~Widget() {
}

void Widget::set_minimum_size(const Point &p_size) {
	custom_minimum_size = p_size;
	Container::forget_minimum_sizes(this);
}

Point Widget::get_minimum_size() {
	if (!get_window()) {
		return custom_minimum_size;
	}
	Point content = get_minimum_size_internal();
	return Point(MAX(content.x, custom_minimum_size.x), MAX(content.y, custom_minimum_size.y));
}

Point Widget::get_minimum_size_internal() {
	return Point();
}

void Widget::resize(const Point &p_new_size) {
	(void)p_new_size;
}

void Widget::draw_tree(const Point &p_pos, const Point &p_size, const Rect &p_exposed) {
	draw(p_pos, p_size, p_exposed);
}

void Widget::draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) {
	(void)p_pos;
	(void)p_size;
	(void)p_exposed;
}

void Widget::mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) {
	(void)p_pos;
	(void)p_button;
	(void)p_pressed;
	(void)p_modifier_mask;
}

void Widget::mouse_doubleclick(const Point &p_pos, int p_modifier_mask) {
	(void)p_pos;
	(void)p_modifier_mask;
}

void Widget::mouse_motion(const Point &p_pos, const Point &p_rel, int p_button_mask) {
	(void)p_pos;
	(void)p_rel;
	(void)p_button_mask;
}

bool Widget::key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool p_echo, int p_modifier_mask) {
	(void)p_unicode;
	(void)p_scancode;
	(void)p_pressed;
	(void)p_echo;
	(void)p_modifier_mask;
	return false;
}

Frame *Widget::find_closest_focusable_to(Point p_pos, Direction p_dir, int &r_best_distance) {
	(void)p_pos;
	(void)p_dir;
	(void)r_best_distance;
	return nullptr;
}

Painter *Widget::get_painter() {
	return get_window() ? get_window()->get_painter() : nullptr;
}

Timer *Widget::get_timer() {
	return get_window() ? get_window()->get_timer() : nullptr;
}

} // namespace GUI
