#ifndef GUI_WIDGETS_SLIDER_H
#define GUI_WIDGETS_SLIDER_H

#include "gui/widgets/range_owner.h"

namespace GUI {

// A track with a grabber that drags the range's value; a vertical slider has
// its maximum at the top.
class Slider : public RangeOwner {
	Orientation orientation;
	int width;
	int height;
	bool grabbing;
	float press_fraction;
	float press_unit_value;

	const StyleBox &track_box();
	int length() const { return orientation == HORIZONTAL ? width : height; }
	// Pointer position along the axis, from the end of the minimum.
	int axis_pos(const Point &p_pos) const { return orientation == HORIZONTAL ? p_pos.x : height - p_pos.y; }
	int get_free_track();

public:
	int get_margins_size();
	int get_grabber_size();
	int get_grabber_offset();
	// A pointer position as a fraction of the free track; 0 when no track
	// is free.
	float get_click_pos(const Point &p_pos);

	void resize(const Point &p_new_size) override;
	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) override;
	void mouse_motion(const Point &p_pos, const Point &p_rel, int p_button_mask) override;
	bool key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool p_echo, int p_modifier_mask) override;
	Point get_minimum_size_internal() override;

	explicit Slider(Orientation p_orientation);
	~Slider() override;
};

class HSlider : public Slider {
public:
	HSlider() :
			Slider(HORIZONTAL) {}
	~HSlider() override {}
};

class VSlider : public Slider {
public:
	VSlider() :
			Slider(VERTICAL) {}
	~VSlider() override {}
};

} // namespace GUI

#endif
