#ifndef GUI_WIDGETS_ARROW_BUTTON_H
#define GUI_WIDGETS_ARROW_BUTTON_H

#include "gui/base/range.h"
#include "gui/widgets/base_button.h"

namespace GUI {

// A button that shows an arrow and, given a range, steps it on each press.
class ArrowButton : public BaseButton {
	Direction dir;
	bool no_arrow_size;
	RangeBase *range;
	bool auto_hide;
	bool page_increment;

public:
	void set_dir(Direction p_dir);
	Direction get_dir() const { return dir; }
	// Not owned. A previous range stays connected.
	void set_range(RangeBase *p_range);
	RangeBase *get_range() const { return range; }
	void set_auto_hide(bool p_enabled) { auto_hide = p_enabled; }
	void set_page_increment(bool p_enabled) { page_increment = p_enabled; }
	int get_bitmap();
	void press_slot();
	void _range_changed();
	void _check_auto_hide();

	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	String get_type() override;
	Point get_minimum_size_internal() override;

	explicit ArrowButton(Direction p_dir, bool p_no_arrow_size = false);
	~ArrowButton() override;
};

} // namespace GUI

#endif
