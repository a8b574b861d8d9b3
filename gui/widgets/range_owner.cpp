#include "gui/widgets/range_owner.h"

#include "gui/base/painter.h"
#include "gui/base/walk.h"
#include "os/keyboard.h"
#include "os/memory.h"

namespace GUI {

RangeOwner::RangeOwner() :
		range(nullptr), owned(false), auto_hide(false) {
	set_range(memnew(Range), true);
}

RangeOwner::~RangeOwner() {
	// A shared range may already be gone; its connections to this widget go
	// with the widget's signal target.
	if (range && owned) {
		memdelete(range);
	}
	range = nullptr;
}

void RangeOwner::disconnect_range() {
	range->range_changed_signal.remove_target(this);
	range->value_changed_signal.remove_target(this);
}

void RangeOwner::set_range(RangeBase *p_range, bool p_owned) {
	if (range) {
		if (owned && range == p_range) {
			// Rebinding the range it owns only changes who deletes it;
			// deleting it here would bind a freed range.
			owned = p_owned;
			return;
		}
		disconnect_range();
		if (owned) {
			// Replaced from a handler of its own signal, or inside any walk,
			// it waits: the code that emitted goes on with it.
			Walk::free(range);
		}
		range = nullptr;
	}
	range = p_range;
	owned = p_owned;
	if (!range) {
		owned = false;
		return;
	}
	_check_auto_hide();
	range->range_changed_signal.connect(this, &RangeOwner::_range_changed);
	range->value_changed_signal.connect(this, &RangeOwner::_value_changed);
	if (parent_link()) {
		update();
		range_ptr_changed();
	}
}

void RangeOwner::set_auto_hide(bool p_enabled) {
	auto_hide = p_enabled;
	_check_auto_hide();
	if (!auto_hide && !is_visible()) {
		show();
	}
}

void RangeOwner::_check_auto_hide() {
	if (!range || !auto_hide) {
		return;
	}
	if (range->get_max() - range->get_min() - range->get_page() > 0) {
		if (!is_visible()) {
			show();
		}
	} else if (is_visible()) {
		hide();
	}
}

void RangeOwner::_range_changed() {
	_check_auto_hide();
	range_changed();
	update();
}

bool RangeOwner::step_by_key(Orientation p_orientation, unsigned long p_scancode, bool p_up_adds) {
	RangeBase *r = range;
	if (!r) {
		return false;
	}
	bool horizontal = p_orientation == HORIZONTAL;
	switch (p_scancode) {
		case KEY_RIGHT:
		case KEY_LEFT:
			if (!horizontal) {
				return false;
			}
			r->set(r->get() + (p_scancode == KEY_RIGHT ? r->get_step() : -r->get_step()));
			return true;
		case KEY_UP:
		case KEY_DOWN:
			if (horizontal) {
				return false;
			}
			r->set(r->get() + ((p_scancode == KEY_UP) == p_up_adds ? r->get_step() : -r->get_step()));
			return true;
		case KEY_HOME:
			r->set(r->get_min());
			return true;
		case KEY_END:
			r->set(r->get_max());
			return true;
		default:
			return false;
	}
}

int RangeOwner::margins_along(const StyleBox &p_box, Orientation p_orientation) {
	Point m = margins_size(p_box);
	return p_orientation == HORIZONTAL ? m.x : m.y;
}

Point RangeOwner::margins_size(const StyleBox &p_box) {
	Painter *p = get_painter();
	if (!p) {
		return Point();
	}
	return Point(clamp_length((int64_t)p->get_stylebox_margin(p_box, MARGIN_LEFT) + p->get_stylebox_margin(p_box, MARGIN_RIGHT)),
			clamp_length((int64_t)p->get_stylebox_margin(p_box, MARGIN_TOP) + p->get_stylebox_margin(p_box, MARGIN_BOTTOM)));
}

void RangeOwner::_value_changed(double p_value) {
	value_changed(p_value);
	update();
}

} // namespace GUI
