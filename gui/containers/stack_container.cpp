#include "gui/containers/stack_container.h"

#include "gui/base/walk.h"

namespace GUI {

StackContainer::StackContainer() {
}

StackContainer::~StackContainer() {
	child_raised_signal.clear();
}

void StackContainer::add_frame(Frame *p_frame, bool p_raise) {
	// A refused frame is left as it was, not hidden nor raised over.
	if (!accepts_frame(p_frame)) {
		return;
	}
	if (get_element_list()) {
		if (p_raise) {
			raise(-1);
		} else {
			p_frame->hide();
		}
	}
	add_frame_internal(p_frame, p_raise);
}

void StackContainer::raise(int p_index) {
	if (!get_element_list()) {
		return;
	}
	bool found = false;
	int position = 0;
	// A child's show or hide may be a script's, which may take children
	// out: the walk stops there, and what it frees waits for its end.
	Walk walk;
	unsigned removals = get_removals();
	for (Element *e = get_element_list_end(); e && get_removals() == removals; e = e->prev_ptr, position++) {
		if (position == p_index) {
			e->frame_ptr->show();
			found = true;
		} else {
			e->frame_ptr->hide();
		}
	}
	if (found) {
		child_raised_signal.call(p_index);
	}
}

void StackContainer::raise_frame(Frame *p_frame) {
	int raised = -1;
	int position = 0;
	Walk walk;
	unsigned removals = get_removals();
	for (Element *e = get_element_list_end(); e && get_removals() == removals; e = e->prev_ptr, position++) {
		if (e->frame_ptr == p_frame) {
			e->frame_ptr->show();
			raised = position;
		} else {
			e->frame_ptr->hide();
		}
	}
	child_raised_signal.call(raised);
}

Point StackContainer::get_minimum_size_internal() {
	Point m;
	// A child's operations may be a script's, which may take children
	// out: the walk stops there (see Container::get_removals).
	unsigned removals = get_removals();
	for (Element *e = get_element_list(); e && get_removals() == removals; e = e->next_ptr) {
		if (!e->frame_ptr->is_visible()) {
			continue;
		}
		Point c = e->frame_ptr->get_minimum_size();
		m = Point(MAX(m.x, c.x), MAX(m.y, c.y));
	}
	return m;
}

void StackContainer::resize_internal(const Point &p_size) {
	// A child's operations may be a script's, which may take children
	// out: the walk stops there (see Container::get_removals).
	unsigned removals = get_removals();
	for (Element *e = get_element_list(); e && get_removals() == removals; e = e->next_ptr) {
		if (!e->frame_ptr->is_visible()) {
			continue;
		}
		e->rect = Rect(Point(), p_size);
		e->frame_ptr->resize_tree(p_size);
	}
}

} // namespace GUI
