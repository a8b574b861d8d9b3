/*
 * Shows one child through a viewport by moving the child's rect, with two ranges holding the
 * offsets. A resize or a minimum size check leads to adjust_child_size(), which sets the limits of
 * both ranges from child and viewport and then places the child. Wheel, bars and arrows change
 * only a range; its value_changed_signal brings the new offset back to the scroll handlers, which
 * move the rect and redraw. ScrollBox lays such a container out in a grid with bars and optional
 * arrows that work on the same two ranges.
 */
#include "gui/containers/scroll_container.h"

#include "gui/base/window.h"
#include "gui/containers/box_container.h"
#include "gui/widgets/arrow_button.h"
#include "gui/widgets/scroll_bar.h"
#include "os/keyboard.h"
#include "os/memory.h"

namespace GUI {

ScrollContainer::ScrollContainer() :
		expand_h(false), expand_v(false), scroll_h(true), scroll_v(true) {
	set_clipping(true);
	h_range.value_changed_signal.connect(this, &ScrollContainer::h_scroll_changed);
	v_range.value_changed_signal.connect(this, &ScrollContainer::v_scroll_changed);
}

ScrollContainer::~ScrollContainer() {}

void ScrollContainer::set_frame(Frame *p_frame) {
	// A refused frame is not touched, so it stays with the caller.
	if (child_element()) {
		return;
	}
	add_frame_internal(p_frame, false);
}

void ScrollContainer::flags_changed() {
	// Without a window and painter only the flag is stored; sizes are not worked out until a later
	// layout.
	if (get_window() && get_window()->get_painter()) {
		adjust_minimum_size();
	}
}

void ScrollContainer::set_scroll_h(bool p_enabled) {
	scroll_h = p_enabled;
	flags_changed();
}

void ScrollContainer::set_scroll_v(bool p_enabled) {
	scroll_v = p_enabled;
	flags_changed();
}

void ScrollContainer::set_expand_h(bool p_enabled) {
	expand_h = p_enabled;
	flags_changed();
}

void ScrollContainer::set_expand_v(bool p_enabled) {
	expand_v = p_enabled;
	flags_changed();
}

Point ScrollContainer::get_minimum_size_internal() {
	Element *e = child_element();
	if (!e) {
		return Point();
	}
	Point min = e->frame_ptr->get_minimum_size();
	// A scrolled axis asks for no room, as its overflow is reached by scrolling. With a child of
	// 300x200 and only scroll_h on, the minimum is 0x200.
	if (scroll_h) {
		min.x = 0;
	}
	if (scroll_v) {
		min.y = 0;
	}
	return min;
}

void ScrollContainer::resize_internal(const Point &) {
	adjust_child_size();
}

void ScrollContainer::check_minimum_size() {
	// The child's minimum may change while the container's own stays 0 on a scrolled axis, so the
	// child is fitted here and not only on a resize.
	Container::check_minimum_size();
	adjust_child_size();
}

void ScrollContainer::adjust_child_size() {
	Element *e = child_element();
	if (!e) {
		return;
	}
	Point size = get_size_cache();
	// Taken before the child is asked for its size, because e may be used afterwards only if
	// nothing was removed.
	unsigned removals = get_removals();
	Point c = e->frame_ptr->get_minimum_size();
	if (get_removals() != removals) {
		return; // a script's get_minimum_size took the child out
	}
	// For a child 60 wide in a viewport of 100, expanding gives content and page 100, so nothing
	// is left to scroll. Without it the content stays 60 and the offset is put back to 0 below.
	if (expand_h && c.x < size.x) {
		c.x = size.x;
	}
	h_range.set_min(0);
	h_range.set_max(c.x);
	h_range.set_page(size.x);
	if (c.x < size.x) {
		h_range.set(0);
	}
	if (expand_v && c.y < size.y) {
		c.y = size.y;
	}
	v_range.set_min(0);
	v_range.set_max(c.y);
	v_range.set_page(size.y);
	if (c.y < size.y) {
		v_range.set(0);
	}
	// Written after both ranges are settled, so it replaces what the scroll handlers set
	// meanwhile. An offset of 10.7 places the child at -10, the same rounding towards zero as in
	// the handlers.
	e->rect = Rect(Point(-(int)h_range.get(), -(int)v_range.get()), c);
	e->frame_ptr->resize_tree(c);
}

void ScrollContainer::h_scroll_changed(double p_value) {
	Element *e = child_element();
	if (!e) {
		return;
	}
	e->rect.pos.x = (int)(-p_value);
	update();
}

void ScrollContainer::v_scroll_changed(double p_value) {
	Element *e = child_element();
	if (!e) {
		return;
	}
	e->rect.pos.y = (int)(-p_value);
	update();
}

void ScrollContainer::mouse_button(const Point &, int p_button, bool p_pressed, int p_modifier_mask) {
	if (!p_pressed || (p_button != BUTTON_WHEEL_UP && p_button != BUTTON_WHEEL_DOWN)) {
		return;
	}
	bool up = p_button == BUTTON_WHEEL_UP;
	// One wheel step is an eighth of the viewport, 50 pixels for a page of 400. Alt selects the
	// horizontal range.
	if (p_modifier_mask & KEY_MASK_ALT) {
		double d = h_range.get_page() * 0.125;
		h_range.set(h_range.get() + (up ? d : -d));
	} else {
		double d = v_range.get_page() * 0.125;
		v_range.set(v_range.get() + (up ? -d : d));
	}
	if (get_window()) {
		get_window()->stop_event();
	}
}

// The two columns fill row by row: viewport and vertical box, then the horizontal box, with the
// last cell empty. Only the viewport expands both ways; each box expands along its bar.
ScrollBox::ScrollBox(bool p_arrows) :
		GridContainer(2), up(nullptr), down(nullptr), left(nullptr), right(nullptr) {
	scroll = memnew(ScrollContainer);
	add_frame(scroll, true, true);
	vbox = memnew(VBoxContainer);
	add_frame(vbox, false, true);
	hbox = memnew(HBoxContainer);
	add_frame(hbox, true, false);
	vbox->set_separation(0);
	hbox->set_separation(0);
	v_scroll = memnew(VScrollBar);
	h_scroll = memnew(HScrollBar);
	if (p_arrows) {
		up = memnew(ArrowButton(UP));
		down = memnew(ArrowButton(DOWN));
		left = memnew(ArrowButton(LEFT));
		right = memnew(ArrowButton(RIGHT));
		vbox->add_frame(up, 0);
		vbox->add_frame(v_scroll, 1);
		vbox->add_frame(down, 0);
		hbox->add_frame(left, 0);
		hbox->add_frame(h_scroll, 1);
		hbox->add_frame(right, 0);
		ArrowButton *vertical[2] = { up, down };
		ArrowButton *horizontal[2] = { left, right };
		for (ArrowButton *a : vertical) {
			// The ranges are members of the scroll container and the arrows keep bare pointers to
			// them, so scroll has to live as long as they are in use.
			a->set_range(scroll->get_v_range());
		}
		for (ArrowButton *a : horizontal) {
			a->set_range(scroll->get_h_range());
		}
		ArrowButton *all[4] = { up, down, left, right };
		for (ArrowButton *a : all) {
			a->set_auto_hide(true);
			a->set_page_increment(true);
		}
	} else {
		vbox->add_frame(v_scroll, 1);
		hbox->add_frame(h_scroll, 1);
	}
	v_scroll->set_range(scroll->get_v_range(), false);
	v_scroll->set_auto_hide(true);
	h_scroll->set_range(scroll->get_h_range(), false);
	h_scroll->set_auto_hide(true);
	// The scrolled frame is the script's; the bars and their boxes are not.
	keep_parts();
	vbox->keep_parts();
	hbox->keep_parts();
}

ScrollBox::~ScrollBox() {}

} // namespace GUI
