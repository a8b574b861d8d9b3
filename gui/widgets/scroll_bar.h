#ifndef GUI_WIDGETS_SCROLL_BAR_H
#define GUI_WIDGETS_SCROLL_BAR_H

#include "gui/widgets/range_owner.h"

namespace GUI {

// A track whose grabber is as long as the page is of the span: clicks beside
// the grabber page, the grabber drags, the wheel moves a quarter page. The
// value grows downward on a vertical bar.
class ScrollBar : public RangeOwner {
	static bool focus_by_default;

	Orientation orientation;
	int width;
	int height;
	bool grabbing;
	float press_fraction;
	float press_unit_value;

	const StyleBox &track_box();
	int length() const { return orientation == HORIZONTAL ? width : height; }
	int axis_pos(const Point &p_pos) const { return orientation == HORIZONTAL ? p_pos.x : p_pos.y; }
	int get_track();
	float track_fraction(const Point &p_pos);

public:
	// For scroll bars constructed afterwards.
	static void set_can_focus_by_default(bool p_enabled);

	int get_margins_size();
	int get_grabber_size();
	int get_grabber_offset();
	float get_click_pos(const Point &p_pos);

	String get_type() override;
	void resize(const Point &p_new_size) override;
	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) override;
	void mouse_motion(const Point &p_pos, const Point &p_rel, int p_button_mask) override;
	bool key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool p_echo, int p_modifier_mask) override;
	Point get_minimum_size_internal() override;

	explicit ScrollBar(Orientation p_orientation);
	~ScrollBar() override;
};

class HScrollBar : public ScrollBar {
public:
	HScrollBar() :
			ScrollBar(HORIZONTAL) {}
	~HScrollBar() override {}
};

class VScrollBar : public ScrollBar {
public:
	VScrollBar() :
			ScrollBar(VERTICAL) {}
	~VScrollBar() override {}
};

} // namespace GUI

#endif
