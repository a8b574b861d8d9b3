#include "gui/base/window.h"

#include "gui/base/container.h"
#include "os/memory.h"

namespace GUI {

void Window::init_fields() {
	painter = nullptr;
	timer = nullptr;
	skin = nullptr;
	root_frame = nullptr;
	focus = nullptr;
	hover = nullptr;
	grab = nullptr;
	mode = MODE_NORMAL;
	tree_size_changed = true;
	no_local_updates = false;
	update_list = nullptr;
	update_list_locked = false;
}

Window::Window(Painter *p_painter, Timer *p_timer, Skin *p_skin) {
	init_fields();
	root = this;
	painter = p_painter;
	timer = p_timer;
	skin = p_skin;
}

Window::Window(Timer *p_timer) {
	init_fields();
	root = this;
	timer = p_timer;
}

Window::Window(Window *p_root) {
	init_fields();
	root = p_root;
}

Window::~Window() {
	if (root_frame) {
		// Its frames notify this window while it still exists.
		memdelete(root_frame);
		root_frame = nullptr;
	}
	while (update_list) {
		UpdateRectList *next = update_list->next;
		memdelete(update_list);
		update_list = next;
	}
}

Skin *Window::get_skin() {
	if (!root) {
		GUI_ERR_PRINT("No root");
		return nullptr;
	}
	return root->skin;
}

Painter *Window::get_painter() {
	if (!root) {
		GUI_ERR_PRINT("No root");
		return nullptr;
	}
	return root->painter;
}

Timer *Window::get_timer() {
	if (!root) {
		GUI_ERR_PRINT("No root");
		return nullptr;
	}
	return root->timer;
}

void Window::set_root_frame(Container *p_root_frame) {
	if (root_frame) {
		return;
	}
	root_frame = p_root_frame;
	p_root_frame->set_window(this);
	// A plain method connects once; a second connect is refused.
	p_root_frame->top_size_adjust_signal.connect(this, &Window::top_frame_resized);
	set_root_frame_internal(p_root_frame);
	set_size(size);
}

void Window::set_root_frame_internal(Container *p_root_frame) {
	(void)p_root_frame;
}

void Window::set_size(const Point &p_size, bool p_unused) {
	(void)p_unused;
	if (!root_frame) {
		size = p_size;
		return;
	}
	Point m = root_frame->get_minimum_size();
	m = Point(MAX(m.x, p_size.x), MAX(m.y, p_size.y));
	if (m == size) {
		return;
	}
	size = m;
	root_frame->resize_tree(m);
	root_frame->resize_tree(m);
	update(Rect(Point(), size));
}

void Window::top_frame_resized(Size p_size) {
	set_size(p_size, true);
}

void Window::set_focus(Frame *p_frame) {
	if (p_frame && p_frame->get_window() != this) {
		return;
	}
	if (focus) {
		focus->focus_leave();
		focus->update();
	}
	focus = p_frame;
	if (focus) {
		focus->focus_enter();
		focus->update();
	}
}

void Window::frame_request_resize(Frame *p_frame) {
	(void)p_frame;
	tree_size_changed = true;
}

void Window::set_tree_size_changed() {
	tree_size_changed = true;
}

void Window::check_size_updates() {
	if (!tree_size_changed || !root_frame) {
		return;
	}
	for (int pass = 0; pass < 2 && tree_size_changed; pass++) {
		tree_size_changed = false;
		Point m = root_frame->get_minimum_size();
		if (size.x < m.x || size.y < m.y) {
			set_size(m);
		} else {
			root_frame->resize_tree(size);
			root_frame->resize_tree(size);
		}
	}
	tree_size_changed = false;
	update(Rect(root_frame->get_global_pos(), root_frame->get_size_cache()));
}

void Window::set_no_local_updates(bool p_enabled) {
	no_local_updates = p_enabled;
}

void Window::update(const Rect &p_rect) {
	if (no_local_updates) {
		return;
	}
	if (!root) {
		GUI_ERR_PRINT("Not Root!");
		return;
	}
	root->add_update_rect(Rect(p_rect.pos + get_global_pos(), p_rect.size));
}

void Window::add_update_rect(const Rect &p_rect) {
	if (no_local_updates) {
		return;
	}
	if (!root) {
		GUI_ERR_PRINT("Not Root!");
		return;
	}
	if (update_list_locked) {
		GUI_ERR_PRINT("update rect list locked");
		return;
	}
	UpdateRectList *current = memnew(UpdateRectList);
	if (!current) {
		return; // the memory layer reported it
	}
	current->rect = p_rect;
	current->next = update_list;
	update_list = current;
	// Fold the new area into the ones it touches until none is left.
	while (true) {
		UpdateRectList *found = nullptr;
		for (UpdateRectList *n = update_list; n; n = n->next) {
			if (n != current && n->rect.intersects_with(current->rect)) {
				found = n;
				break;
			}
		}
		if (!found) {
			return;
		}
		Rect r = current->rect;
		UpdateRectList **link = &update_list;
		while (*link != current) {
			link = &(*link)->next;
		}
		*link = current->next;
		memdelete(current);
		if (found->rect.contains(r)) {
			return;
		}
		found->rect = found->rect.merge(r);
		current = found;
	}
}

void Window::frame_hide_notify(Frame *p_frame) {
	if (!focus || !p_frame->is_far_parent_of(focus)) {
		return;
	}
	p_frame->focus_leave();
	focus = root_frame ? root_frame->next_in_focus(nullptr) : nullptr;
}

void Window::frame_deleted_notify(Frame *p_frame) {
	if (hover == p_frame) {
		hover = nullptr;
	}
	if (root_frame == p_frame) {
		root_frame = nullptr;
	}
	if (grab == p_frame) {
		grab = nullptr;
	}
	if (focus == p_frame) {
		focus = nullptr;
	}
}

} // namespace GUI
