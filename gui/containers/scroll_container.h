#ifndef GUI_CONTAINERS_SCROLL_CONTAINER_H
#define GUI_CONTAINERS_SCROLL_CONTAINER_H

#include "gui/base/container.h"
#include "gui/base/range.h"
#include "gui/containers/grid_container.h"

namespace GUI {

class ScrollBar;
class ArrowButton;
class BoxContainer;

// Shows one child through a clipped viewport, moved by two ranges whose
// values are the scroll offsets in pixels: maximum the content size, page
// the viewport size.
class ScrollContainer : public Container {
	Range h_range;
	Range v_range;
	bool expand_h;
	bool expand_v;
	bool scroll_h;
	bool scroll_v;

	Element *child_element() const { return get_element_list(); }
	void flags_changed();

public:
	// Only the first frame is taken.
	void set_frame(Frame *p_frame);
	RangeBase *get_h_range() { return &h_range; }
	RangeBase *get_v_range() { return &v_range; }
	void set_scroll_h(bool p_enabled);
	void set_scroll_v(bool p_enabled);
	void set_expand_h(bool p_enabled);
	void set_expand_v(bool p_enabled);
	bool get_scroll_h() const { return scroll_h; }
	bool get_scroll_v() const { return scroll_v; }
	bool get_expand_h() const { return expand_h; }
	bool get_expand_v() const { return expand_v; }
	void adjust_child_size();
	void h_scroll_changed(double p_value);
	void v_scroll_changed(double p_value);

	Point get_minimum_size_internal() override;
	void resize_internal(const Point &p_inner_size) override;
	void check_minimum_size() override;
	void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) override;

	ScrollContainer();
	~ScrollContainer() override;
};

// A scroll container with a vertical bar at its right and a horizontal one
// below, optionally with arrow buttons; a bar shows only while its content
// does not fit.
class ScrollBox : public GridContainer {
	ScrollContainer *scroll;
	ScrollBar *h_scroll;
	ScrollBar *v_scroll;
	BoxContainer *vbox;
	BoxContainer *hbox;
	ArrowButton *up;
	ArrowButton *down;
	ArrowButton *left;
	ArrowButton *right;

public:
	ScrollContainer *get_scroll_container() { return scroll; }
	ScrollBar *get_h_scrollbar() { return h_scroll; }
	ScrollBar *get_v_scrollbar() { return v_scroll; }
	void set_frame(Frame *p_frame) { scroll->set_frame(p_frame); }
	RangeBase *get_h_range() { return scroll->get_h_range(); }
	RangeBase *get_v_range() { return scroll->get_v_range(); }
	void set_scroll_h(bool p_enabled) { scroll->set_scroll_h(p_enabled); }
	void set_scroll_v(bool p_enabled) { scroll->set_scroll_v(p_enabled); }
	bool get_scroll_h() const { return scroll->get_scroll_h(); }
	bool get_scroll_v() const { return scroll->get_scroll_v(); }
	void set_expand_h(bool p_enabled) { scroll->set_expand_h(p_enabled); }
	void set_expand_v(bool p_enabled) { scroll->set_expand_v(p_enabled); }
	bool get_expand_h() const { return scroll->get_expand_h(); }
	bool get_expand_v() const { return scroll->get_expand_v(); }

	explicit ScrollBox(bool p_arrows = false);
	~ScrollBox() override;
};

} // namespace GUI

#endif
