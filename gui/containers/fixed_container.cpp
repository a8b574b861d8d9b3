#include "gui/containers/fixed_container.h"

#include "os/memory.h"

namespace GUI {

FixedContainer::FixedContainer() {
}

FixedContainer::~FixedContainer() {
}

Container::Element *FixedContainer::create_new_element() {
	return memnew(FixedElement);
}

FixedContainer::FixedElement *FixedContainer::find_fixed(Frame *p_frame) const {
	for (Element *e = get_element_list(); e; e = e->next_ptr) {
		if (e->frame_ptr == p_frame) {
			return static_cast<FixedElement *>(e);
		}
	}
	return nullptr;
}

void FixedContainer::add_frame(Frame *p_frame, const Point &p_pos, const Point &p_size) {
	FixedElement *e = static_cast<FixedElement *>(add_frame_internal(p_frame, false));
	if (!e) {
		return;
	}
	e->pos = p_pos;
	e->size = p_size;
}

void FixedContainer::set_child_pos(Frame *p_frame, const Point &p_pos) {
	FixedElement *e = find_fixed(p_frame);
	if (!e) {
		return;
	}
	e->pos = p_pos;
	check_minimum_size();
	update();
}

void FixedContainer::set_child_size(Frame *p_frame, const Point &p_size) {
	FixedElement *e = find_fixed(p_frame);
	if (!e) {
		return;
	}
	e->size = p_size;
	check_minimum_size();
	update();
}

Point FixedContainer::get_child_pos(Frame *p_frame) const {
	FixedElement *e = find_fixed(p_frame);
	return e ? e->pos : Point();
}

Point FixedContainer::get_child_size(Frame *p_frame) const {
	FixedElement *e = find_fixed(p_frame);
	return e ? e->size : Point();
}

static Point placed_size(Container::Element *p_element) {
	FixedContainer::FixedElement *e = static_cast<FixedContainer::FixedElement *>(p_element);
	Point m = e->frame_ptr->get_minimum_size();
	return Point(MAX(m.x, e->size.x), MAX(m.y, e->size.y));
}

Point FixedContainer::get_minimum_size_internal() {
	Point m;
	// A child's operations may be a script's, which may take children
	// out: the walk stops there (see Container::get_removals).
	unsigned removals = get_removals();
	for (Element *el = get_element_list(); el && get_removals() == removals; el = el->next_ptr) {
		FixedElement *e = static_cast<FixedElement *>(el);
		Point s = placed_size(e);
		// Wide, held to the int sizes: a place and a size may be a script's.
		m = Point(MAX(m.x, clamp_length((int64_t)e->pos.x + s.x)), MAX(m.y, clamp_length((int64_t)e->pos.y + s.y)));
	}
	return m;
}

void FixedContainer::resize_internal(const Point &p_size) {
	(void)p_size;
	// A child's operations may be a script's, which may take children
	// out: the walk stops there (see Container::get_removals).
	unsigned removals = get_removals();
	for (Element *el = get_element_list(); el && get_removals() == removals; el = el->next_ptr) {
		FixedElement *e = static_cast<FixedElement *>(el);
		e->rect = Rect(e->pos, placed_size(e));
		e->frame_ptr->resize_tree(e->rect.size);
	}
}

} // namespace GUI
