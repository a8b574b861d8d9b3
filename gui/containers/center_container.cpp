/*
 * Holds at most one child, reports that child's minimum size as its own, and on layout centres it
 * or stretches it along whichever axes are set to expand.
 */
#include "gui/containers/center_container.h"

namespace GUI {

CenterContainer::CenterContainer() :
		expand_h(false), expand_v(false) {
}

CenterContainer::~CenterContainer() {
}

void CenterContainer::set_frame(Frame *p_frame) {
	if (get_element_list()) {
		GUI_ERR_PRINT("Only ONE child allowed into CenterContainers...");
		return;
	}
	if (add_frame_internal(p_frame, false)) {
		check_minimum_size();
	}
}

void CenterContainer::set_expand_h(bool p_expand) {
	expand_h = p_expand;
	adjust_minimum_size();
}

void CenterContainer::set_expand_v(bool p_expand) {
	expand_v = p_expand;
	adjust_minimum_size();
}

Point CenterContainer::get_minimum_size_internal() {
	Element *e = get_element_list();
	return e ? e->frame_ptr->get_minimum_size() : Point();
}

void CenterContainer::resize_internal(const Point &p_size) {
	Element *e = get_element_list();
	if (!e) {
		return;
	}
	unsigned removals = get_removals();
	Point m = e->frame_ptr->get_minimum_size();
	if (get_removals() != removals) {
		return; // a script's get_minimum_size took the child out
	}
	// Half the leftover goes before the child: 100 wide with a minimum of 40 gives x = 30. A
	// minimum larger than the space gives a negative offset (30 with 40 gives -5), so the child
	// overhangs both sides equally.
	Rect area(Point(clamp_length(((int64_t)p_size.x - m.x) / 2), clamp_length(((int64_t)p_size.y - m.y) / 2)), m);
	if (expand_h) {
		area.pos.x = 0;
		area.size.x = p_size.x;
	}
	if (expand_v) {
		area.pos.y = 0;
		area.size.y = p_size.y;
	}
	e->set_rect(area);
	e->frame_ptr->resize_tree(area.size);
}

} // namespace GUI
