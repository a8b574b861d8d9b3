#include "gui/base/container.h"

#include <vector>

#include "gui/base/nesting.h"
#include "gui/base/painter.h"
#include "gui/base/skin.h"
#include "gui/base/walk.h"
#include "gui/base/window.h"
#include "os/memory.h"

namespace GUI {

Container::Container() {
	_cp = memnew(ContainerPrivate);
}

static_assert(MAX_NESTING + 16 <= Painter::STACK_SIZE, "a drawing pass holds a local rect for each level of a frame tree");

thread_local unsigned Container::layout_pass = 0;
thread_local unsigned Container::minimum_computations = 0;

namespace {

// The frames a container's destruction takes along, freed one after
// another by the outermost container's destructor: a nest of any depth is
// destroyed without a call a level. handed_down is the frame that
// destructor is freeing now, and a container finding itself there hands its
// children on to that list instead of freeing them itself.
struct Teardown {
	std::vector<Frame *> frames;
	size_t next = 0;
};
thread_local Frame *handed_down = nullptr;
thread_local Teardown *handed_to = nullptr;

} // namespace

Container::~Container() {
	ObjectHooks::Teardown teardown;
	_cp->deleting = true;
	Teardown own;
	bool inner = handed_down == static_cast<Frame *>(this);
	Teardown &list = inner ? *handed_to : own;
	while (_cp->first) {
		Element *e = _cp->first;
		_cp->first = e->next_ptr;
		Frame *f = e->frame_ptr;
		// It is freed after this container: it must not reach it then.
		f->_fp->parent = nullptr;
		list.frames.push_back(f);
		memdelete(e);
	}
	_cp->last = nullptr;
	if (!inner) {
		// Head first and level by level; a destructor that frees another
		// tree on its own (a composite's inner window) starts its own list.
		Frame *outer_frame = handed_down;
		Teardown *outer_list = handed_to;
		handed_to = &own;
		while (own.next < own.frames.size()) {
			Frame *f = own.frames[own.next++];
			handed_down = f;
			memdelete(f);
		}
		handed_down = outer_frame;
		handed_to = outer_list;
	}
	memdelete(_cp);
	_cp = nullptr;
	top_size_adjust_signal.clear();
}

Container::Element *Container::create_new_element() {
	return memnew(Element);
}

Container::Element *Container::find_element(Frame *p_frame) const {
	for (Element *e = _cp->first; e; e = e->next_ptr) {
		if (e->frame_ptr == p_frame) {
			return e;
		}
	}
	return nullptr;
}

void Container::unlink(Element *p_element) {
	if (p_element->prev_ptr) {
		p_element->prev_ptr->next_ptr = p_element->next_ptr;
	} else {
		_cp->first = p_element->next_ptr;
	}
	if (p_element->next_ptr) {
		p_element->next_ptr->prev_ptr = p_element->prev_ptr;
	} else {
		_cp->last = p_element->prev_ptr;
	}
	_cp->removals++;
	forget_minimum_sizes(this);
	// A walk may hold it: its links still lead to elements that are whole.
	Walk::free(p_element);
}

bool Container::accepts_frame(Frame *p_frame) {
	if (!p_frame) {
		GUI_ERR_PRINT("Trying to add a null frame");
		return false;
	}
	if (p_frame->is_far_parent_of(this)) {
		GUI_ERR_PRINT("Trying to add a container to itself or to one of its descendants");
		return false;
	}
	if (p_frame->_fp->parent) {
		GUI_ERR_PRINT("Child already has a parent!");
		return false;
	}
	// Its window frees it: adopted, it would be freed twice.
	if (p_frame->get_window() && p_frame->get_window()->get_root_frame() == p_frame) {
		GUI_ERR_PRINT("Trying to add a window's root frame");
		return false;
	}
	if (find_element(p_frame)) {
		GUI_ERR_PRINT("Trying to add frame twice");
		return false;
	}
	return nesting_allowed(nesting_depth(p_frame, this), "frames");
}

int Container::nesting_depth(Frame *p_child, Frame *p_parent) {
	auto up = [](Frame *p_frame) -> Frame * { return p_frame->_fp->parent; };
	auto children = [](Frame *p_frame, std::vector<Frame *> &r_list) {
		Container *c = dynamic_cast<Container *>(p_frame);
		if (c && c->_cp) {
			for (Element *e = c->_cp->first; e; e = e->next_ptr) {
				r_list.push_back(e->frame_ptr);
			}
		}
	};
	return nesting_levels<Frame>(p_parent, p_child, up, children);
}

bool Container::nests_within_bound(Frame *p_child, Frame *p_parent) {
	return nesting_depth(p_child, p_parent) <= MAX_NESTING;
}

void Container::forget_minimum_sizes(Frame *p_from) {
	Container *c = dynamic_cast<Container *>(p_from);
	if (!c && p_from) {
		c = p_from->_fp->parent;
	}
	// Up the recorded parent links, which the nesting bound holds to its
	// depth.
	for (int levels = 0; c && levels <= MAX_NESTING; c = c->_fp->parent, levels++) {
		if (c->_cp) {
			c->_cp->minimum_valid = false;
		}
	}
}

Container::Element *Container::add_frame_internal(Frame *p_frame, bool p_at_tail) {
	if (!accepts_frame(p_frame)) {
		return nullptr;
	}
	// The notices below may be a script's: what it frees meanwhile waits.
	Walk walk;
	Window *window = get_window();
	if (p_frame->get_window() && p_frame->get_window() != window) {
		// A loose frame a caller gave another window leaves it first.
		p_frame->link_window(nullptr, true);
		if (p_frame->get_window() || !accepts_frame(p_frame)) {
			return nullptr; // its notices placed it elsewhere
		}
	}
	Element *e = create_new_element();
	e->frame_ptr = p_frame;
	if (!_cp->first) {
		_cp->first = e;
		_cp->last = e;
	} else if (p_at_tail) {
		e->prev_ptr = _cp->last;
		_cp->last->next_ptr = e;
		_cp->last = e;
	} else {
		e->next_ptr = _cp->first;
		_cp->first->prev_ptr = e;
		_cp->first = e;
	}
	// The links are recorded here, whatever an override of set_parent or
	// set_window does: the frame's destructor finds this container and the
	// window through them.
	p_frame->_fp->parent = this;
	forget_minimum_sizes(this);
	ObjectHooks::notify_taken(p_frame);
	p_frame->set_parent(this);
	if (p_frame->_fp->parent == this) {
		p_frame->link_window(get_window(), true);
	}
	if (get_window()) {
		get_window()->set_tree_size_changed();
	}
	// A notice may have taken the frame out again, or out of sight: the
	// caller fills in the element only while the frame is here to stay.
	for (Frame *f = p_frame; f; f = f->_fp->parent) {
		if (f->has_left()) {
			return nullptr;
		}
	}
	return p_frame->_fp->parent == this ? find_element(p_frame) : nullptr;
}

void Container::remove_frame(Frame *p_frame) {
	if (_cp->deleting) {
		return;
	}
	Element *e = find_element(p_frame);
	if (!e) {
		GUI_ERR_PRINT("Trying to delete unexisting frame");
		return;
	}
	unlink(e);
}

void Container::take_out(Element *p_element) {
	// The notices below may be a script's: what it frees meanwhile waits.
	Walk walk;
	Window *window = get_window();
	Frame *f = p_element->frame_ptr;
	unlink(p_element);
	// The frame must not keep pointing at this container or its window,
	// which may go before it does: the links go whatever an override of
	// set_parent or set_window does.
	f->_fp->parent = nullptr;
	if (window) {
		window->set_tree_size_changed();
	}
	f->link_window(nullptr, true);
	f->set_parent(nullptr);
}

void Container::clear() {
	if (_cp->deleting) {
		return;
	}
	// The notices a frame's leaving runs (set_parent and set_window may be
	// a script's) may change the list: each round starts from its head, and
	// what they free waits until the frames were handed back.
	Walk walk;
	bool found = true;
	while (found) {
		found = false;
		for (Element *e = _cp->first; e; e = e->next_ptr) {
			if (e->part) {
				continue;
			}
			Frame *f = e->frame_ptr;
			take_out(e);
			// The frame is the caller's now.
			ObjectHooks::notify_released(f);
			found = true;
			break;
		}
	}
}

bool Container::detach_frame(Frame *p_frame) {
	if (_cp->deleting) {
		return false;
	}
	Element *e = find_element(p_frame);
	if (!e) {
		return false;
	}
	take_out(e);
	return true;
}

void Container::keep_parts() {
	for (Element *e = _cp->first; e; e = e->next_ptr) {
		e->part = true;
	}
}

bool Container::is_child(Frame *p_frame) const {
	return find_element(p_frame) != nullptr;
}

ChildIterator Container::first_child() const {
	if (!_cp->first) {
		return ChildIterator();
	}
	return ChildIterator(_cp->first, _cp->first->frame_ptr, this);
}

ChildIterator Container::next_child(const ChildIterator &p_it) const {
	// Another container's place is no place in this one's list.
	if (p_it.empty() || !p_it.element || p_it.container != this || !p_it.element->next_ptr) {
		return ChildIterator();
	}
	Element *e = p_it.element->next_ptr;
	return ChildIterator(e, e->frame_ptr, this);
}

Container::Element *Container::get_element_list() const {
	return _cp->first;
}

Container::Element *Container::get_element_list_end() const {
	return _cp->last;
}

Point Container::get_child_size(Frame *p_frame) const {
	Element *e = find_element(p_frame);
	if (!e || !p_frame->is_visible()) {
		return Point();
	}
	return e->rect.size;
}

Point Container::get_child_pos(Frame *p_frame) {
	Element *e = find_element(p_frame);
	if (!e || !p_frame->is_visible()) {
		return Point();
	}
	return e->rect.pos + get_margin_offset();
}

Point Container::get_margin_offset() {
	Painter *painter = get_window() ? get_window()->get_painter() : nullptr;
	if (!painter) {
		return Point();
	}
	const StyleBox &box = container_stylebox();
	return Point(painter->get_stylebox_margin(box, MARGIN_LEFT), painter->get_stylebox_margin(box, MARGIN_TOP));
}

const StyleBox &Container::container_stylebox() {
	if (_cp->stylebox_override.mode != StyleBox::MODE_NONE) {
		return _cp->stylebox_override;
	}
	if (parent_link()) {
		return stylebox(SB_CONTAINER);
	}
	if (get_window() && get_window()->get_mode() == Window::MODE_POPUP) {
		return stylebox(SB_POPUP_BG);
	}
	return stylebox(SB_ROOT_CONTAINER);
}

void Container::set_stylebox_override(const StyleBox &p_box) {
	_cp->stylebox_override = p_box;
	forget_minimum_sizes(this);
}

void Container::set_minimum_size(const Point &p_size) {
	_cp->custom_minimum_size = p_size;
	forget_minimum_sizes(this);
}

Point Container::get_minimum_size() {
	if (!get_window()) {
		return _cp->custom_minimum_size;
	}
	Point m;
	if (_cp->minimum_valid && _cp->minimum_pass == layout_pass) {
		m = _cp->minimum_cache;
	} else {
		// Computed once for the subtree as it is: each level above asks
		// this container instead of its whole subtree again.
		Walk walk;
		minimum_computations++;
		_cp->minimum_valid = true;
		_cp->minimum_pass = layout_pass;
		m = get_minimum_size_internal();
		Painter *painter = get_window() ? get_window()->get_painter() : nullptr;
		if (painter) {
			m += painter->get_stylebox_min_size(container_stylebox(), false);
		}
		// A change while the children were asked (forget_minimum_sizes
		// cleared the mark) is seen at the next question.
		_cp->minimum_cache = m;
	}
	const Point &c = _cp->custom_minimum_size;
	return Point(MAX(m.x, c.x), MAX(m.y, c.y));
}

void Container::resize_tree(const Point &p_size) {
	Walk walk;
	Frame::resize_tree(p_size);
	Point inner = p_size;
	Painter *painter = get_window() ? get_window()->get_painter() : nullptr;
	if (painter) {
		inner -= painter->get_stylebox_min_size(container_stylebox(), false);
	}
	resize_internal(inner);
	_cp->laid_out_size = p_size;
}

void Container::check_minimum_size() {
	forget_minimum_sizes(this);
	Window *window = get_window();
	if (!window) {
		return;
	}
	Point m = get_minimum_size();
	if (m.x > _cp->laid_out_size.x || m.y > _cp->laid_out_size.y) {
		// This container no longer fits: the request climbs on.
		Container *parent = parent_link();
		if (parent) {
			window->frame_request_resize(parent);
			parent->check_minimum_size();
		} else {
			window->frame_request_resize(nullptr);
			window->set_tree_size_changed();
		}
	} else {
		window->frame_request_resize(this);
		window->set_tree_size_changed();
	}
}

void Container::draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) {
	(void)p_pos;
	Painter *painter = get_window() ? get_window()->get_painter() : nullptr;
	if (painter) {
		painter->draw_stylebox(container_stylebox(), Point(0, 0), p_size, p_exposed);
	}
}

void Container::draw_tree(const Point &p_pos, const Point &p_size, const Rect &p_exposed) {
	// A root frame that left its tree is still its window's until destroyed.
	if (has_left()) {
		return;
	}
	Walk walk;
	draw(p_pos, p_size, p_exposed);
	Painter *painter = get_window() ? get_window()->get_painter() : nullptr;
	if (!painter || has_left()) {
		return;
	}
	Point o = get_margin_offset();
	unsigned removals = _cp->removals;
	for (Element *e = _cp->first; e; e = e->next_ptr) {
		Frame *f = e->frame_ptr;
		if (!f->is_visible()) {
			continue;
		}
		Rect c(e->rect.pos + o, e->rect.size);
		if (!c.intersects_with(p_exposed)) {
			continue;
		}
		painter->push_local_rect(c);
		bool clipping = f->is_clipping();
		if (clipping) {
			painter->push_clip_rect(Rect(Point(), c.size));
		}
		Rect exposed = p_exposed.clip(c);
		exposed.pos -= c.pos;
		if (exposed.size.x > 0 && exposed.size.y > 0) {
			f->draw_tree(p_pos + c.pos, c.size, exposed);
		}
		painter->pop_local_rect();
		if (clipping) {
			painter->pop_clip_rect();
		}
		if (_cp->removals != removals || has_left()) {
			break; // the child's drawing changed the list: redrawn later
		}
	}
}

Frame *Container::get_child_at_pos(const Point &p_pos, const Point &p_size, Point *r_local_pos) {
	(void)p_size;
	if (has_left()) {
		return nullptr;
	}
	Walk walk;
	Point o = get_margin_offset();
	unsigned removals = _cp->removals;
	for (Element *e = _cp->last; e; e = e->prev_ptr) {
		Frame *f = e->frame_ptr;
		if (!f->is_visible()) {
			continue;
		}
		Rect c(e->rect.pos + o, e->rect.size);
		if (c.has_point(p_pos)) {
			Frame *r = f->get_child_at_pos(p_pos - c.pos, c.size, r_local_pos);
			if (_cp->removals != removals) {
				return nullptr; // the answer came from a list that changed
			}
			if (r) {
				return r;
			}
		}
	}
	return nullptr;
}

void Container::mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) {
	(void)p_pos;
	(void)p_button;
	(void)p_pressed;
	(void)p_modifier_mask;
}

void Container::mouse_doubleclick(const Point &p_pos, int p_modifier_mask) {
	(void)p_pos;
	(void)p_modifier_mask;
}

void Container::mouse_motion(const Point &p_pos, const Point &p_rel, int p_button_mask) {
	(void)p_pos;
	(void)p_rel;
	(void)p_button_mask;
}

bool Container::key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool p_echo, int p_modifier_mask) {
	(void)p_unicode;
	(void)p_scancode;
	(void)p_pressed;
	(void)p_echo;
	(void)p_modifier_mask;
	return false;
}

void Container::skin_changed() {
	// The children's skin_changed forget theirs.
	_cp->minimum_valid = false;
	Walk walk;
	unsigned removals = _cp->removals;
	for (Element *e = _cp->first; e && _cp->removals == removals; e = e->next_ptr) {
		e->frame_ptr->skin_changed();
	}
}

// The Tab walk: forward runs tail to head (the order of adding), backward
// head to tail; past the last child it climbs to the parent, and at the
// root it wraps around.
Frame *Container::focus_walk(Frame *p_from, bool p_forward) {
	if (has_left()) {
		return nullptr;
	}
	Walk walk;
	unsigned removals = _cp->removals;
	bool found = !p_from;
	for (Element *e = p_forward ? _cp->last : _cp->first; e && _cp->removals == removals; e = p_forward ? e->prev_ptr : e->next_ptr) {
		Frame *f = e->frame_ptr;
		if (!f->is_visible()) {
			continue;
		}
		if (found) {
			Frame *r = p_forward ? f->next_in_focus(nullptr) : f->prev_in_focus(nullptr);
			if (r) {
				return r;
			}
		}
		if (f == p_from) {
			found = true;
		}
	}
	if (!p_from) {
		return nullptr;
	}
	Container *parent = parent_link();
	if (parent) {
		return p_forward ? parent->next_in_focus(this) : parent->prev_in_focus(this);
	}
	return p_forward ? next_in_focus(nullptr) : prev_in_focus(nullptr);
}

Frame *Container::next_in_focus(Frame *p_from) {
	return focus_walk(p_from, true);
}

Frame *Container::prev_in_focus(Frame *p_from) {
	return focus_walk(p_from, false);
}

Frame *Container::find_closest_focusable_to(Point p_pos, Direction p_dir, int &r_best_distance) {
	if (has_left()) {
		return nullptr;
	}
	Walk walk;
	Point o = get_margin_offset();
	Frame *result = nullptr;
	unsigned removals = _cp->removals;
	for (Element *e = _cp->first; e && _cp->removals == removals; e = e->next_ptr) {
		Frame *f = e->frame_ptr;
		if (!f->is_visible()) {
			continue;
		}
		// Wide: the margins are a skin's, the places a script's.
		const int64_t x = (int64_t)e->rect.pos.x + o.x;
		const int64_t y = (int64_t)e->rect.pos.y + o.y;
		const int64_t w = e->rect.size.x;
		const int64_t h = e->rect.size.y;
		if (f->get_focus_mode() == FOCUS_ALL) {
			bool counts = true;
			int64_t tx = 0, ty = 0;
			switch (p_dir) {
				case UP:
					counts = y + h <= p_pos.y;
					tx = x;
					ty = y + h;
					break;
				case LEFT:
					counts = x + w <= p_pos.x;
					tx = x + w;
					ty = y;
					break;
				case DOWN:
					counts = y >= p_pos.y;
					tx = x;
					ty = y;
					break;
				case RIGHT:
					counts = x >= p_pos.x;
					tx = x;
					ty = y;
					break;
				default:
					break;
			}
			const Point target(clamp_length(tx), clamp_length(ty));
			if (counts) {
				int64_t dx = (int64_t)target.x - p_pos.x;
				int64_t dy = (int64_t)target.y - p_pos.y;
				// Past 2^16 on an axis the square is past every int
				// distance, and would not fit 64 bits at the ends.
				const bool near = dx > -65536 && dx < 65536 && dy > -65536 && dy < 65536;
				int64_t distance = near ? dx * dx + dy * dy : INT64_MAX;
				if (distance < (int64_t)r_best_distance) {
					r_best_distance = (int)distance;
					result = f;
				}
			}
		}
		Frame *r = f->find_closest_focusable_to(p_pos - Point(clamp_length(x), clamp_length(y)), p_dir, r_best_distance);
		if (r) {
			result = r;
		}
	}
	return result;
}

String Container::get_type() {
	return "Container";
}

} // namespace GUI
