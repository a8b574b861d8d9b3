#include "gui/containers/box_container.h"

#include "gui/base/skin.h"
#include "os/memory.h"

namespace GUI {

BoxContainer::BoxContainer(bool p_vertical) :
		vertical(p_vertical), separation(-1) {
}

BoxContainer::~BoxContainer() {
}

Container::Element *BoxContainer::create_new_element() {
	return memnew(BoxElement);
}

int BoxContainer::get_separation() {
	return separation < 0 ? constant(C_BOX_CONTAINER_DEFAULT_SEPARATION) : separation;
}

void BoxContainer::add_frame(Frame *p_frame, int p_ratio) {
	BoxElement *e = static_cast<BoxElement *>(add_frame_internal(p_frame, false));
	if (!e) {
		return;
	}
	e->ratio = p_ratio;
	check_minimum_size();
}

void BoxContainer::set_separation(int p_separation) {
	separation = p_separation;
	forget_minimum_sizes(this);
}

Point BoxContainer::get_minimum_size_internal() {
	// Summed wide and held to the int sizes: a child's minimum size and the
	// separation may be a script's.
	int64_t sep = get_separation();
	int64_t along = 0;
	int across = 0, visible = 0;
	// A child's get_minimum_size may be a script's, which may take
	// children out: the walk stops there (see Container::get_removals).
	unsigned removals = get_removals();
	for (Element *e = get_element_list(); e && get_removals() == removals; e = e->next_ptr) {
		if (!e->frame_ptr->is_visible()) {
			continue;
		}
		Point m = e->frame_ptr->get_minimum_size();
		along += vertical ? m.y : m.x;
		across = MAX(across, vertical ? m.x : m.y);
		visible++;
	}
	if (!visible) {
		return Point();
	}
	along += sep * (visible - 1);
	return vertical ? Point(across, clamp_length(along)) : Point(clamp_length(along), across);
}

void BoxContainer::resize_internal(const Point &p_size) {
	// Computed wide (a child's minimum size, its ratio and the separation
	// may be a script's); places and lengths are held to the int sizes.
	int64_t sep = get_separation();
	int size_along = vertical ? p_size.y : p_size.x;
	int size_across = vertical ? p_size.x : p_size.y;

	// One pass for the minima; hidden children are marked not expanding,
	// so the passes below look at visibility only where they must.
	int visible = 0;
	int64_t ratios = 0;
	int64_t fixed = 0;
	unsigned removals = get_removals();
	for (Element *el = get_element_list(); el; el = el->next_ptr) {
		BoxElement *e = static_cast<BoxElement *>(el);
		if (!e->frame_ptr->is_visible()) {
			e->expanding = false;
			continue;
		}
		visible++;
		Point m = e->frame_ptr->get_minimum_size();
		e->min_axis = vertical ? m.y : m.x;
		e->min_across = vertical ? m.x : m.y;
		if (get_removals() != removals) {
			return; // laid out again: the list changed
		}
		e->expanding = e->ratio > 0;
		if (e->expanding) {
			ratios += e->ratio;
		} else {
			fixed += e->min_axis;
		}
	}
	if (!visible) {
		return;
	}
	int64_t avail = size_along - sep * (visible - 1);
	int64_t stretch = clamp_length(avail - fixed);
	if (stretch < 0) {
		return; // the fixed children alone do not fit
	}

	// Expanding children whose share would fall below their minimum get
	// their minimum; the others share what is left.
	while (ratios > 0) {
		BoxElement *shrunk = nullptr;
		for (Element *el = get_element_list(); el; el = el->next_ptr) {
			BoxElement *e = static_cast<BoxElement *>(el);
			if (!e->expanding) {
				continue;
			}
			if ((int)((int64_t)stretch * e->ratio / ratios) < e->min_axis) {
				shrunk = e;
				break;
			}
		}
		if (!shrunk) {
			break;
		}
		shrunk->expanding = false;
		ratios -= shrunk->ratio;
		stretch -= shrunk->min_axis;
	}
	if (stretch < 0) {
		GUI_ERR_PRINT("Negative stretchable space");
		return;
	}

	// From the last-added child to the first, filling from the far end;
	// rounding remainders go to the first-added child.
	int64_t cursor = size_along;
	if (ratios == 0) {
		cursor -= stretch;
	}
	bool first = true;
	Element *back = get_element_list_end();
	for (Element *el = get_element_list(); el; el = el->next_ptr) {
		BoxElement *e = static_cast<BoxElement *>(el);
		if (!e->frame_ptr->is_visible()) {
			continue;
		}
		int len = e->expanding ? (int)((int64_t)stretch * e->ratio / ratios) : e->min_axis;
		cursor -= len;
		if (!first) {
			cursor -= sep;
		}
		first = false;
		if (el == back && cursor > 0) {
			len = clamp_length(len + cursor);
			cursor = 0;
		}
		const int at = clamp_length(cursor);
		Rect slot = vertical ? Rect(Point(0, at), Point(size_across, len)) : Rect(Point(at, 0), Point(len, size_across));
		e->set_rect(slot);
		e->frame_ptr->resize_tree(e->rect.size);
		if (get_removals() != removals) {
			return;
		}
	}
}

} // namespace GUI
