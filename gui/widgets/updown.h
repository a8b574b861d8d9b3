#ifndef GUI_WIDGETS_UPDOWN_H
#define GUI_WIDGETS_UPDOWN_H

#include "gui/widgets/range_owner.h"

namespace GUI {

// Two arrows, the widget's upper and lower half, that step the range once
// per press.
class UpDown : public RangeOwner {
	int width;
	int height;

public:
	void resize(const Point &p_new_size) override;
	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) override;
	String get_type() override;
	Point get_minimum_size_internal() override;

	UpDown();
	~UpDown() override;
};

} // namespace GUI

#endif
