#ifndef GUI_WIDGETS_RANGE_OWNER_H
#define GUI_WIDGETS_RANGE_OWNER_H

#include "gui/base/frame.h"
#include "gui/base/range.h"

namespace GUI {

// A widget that shows a range: its own or a shared one. It redraws when the
// range changes and may hide itself while the range has nothing to scroll.
class RangeOwner : public Widget {
	RangeBase *range;
	bool owned;
	bool auto_hide;

	void disconnect_range();

protected:
	// Arrow keys along the orientation step the range (p_up_adds: whether
	// KEY_UP adds the step on a vertical widget), Home and End jump to the
	// limits. True when the key was used.
	bool step_by_key(Orientation p_orientation, unsigned long p_scancode, bool p_up_adds);
	// The box's two margins along the orientation.
	int margins_along(const StyleBox &p_box, Orientation p_orientation);
	// The box's margins as a size: (left + right, top + bottom).
	Point margins_size(const StyleBox &p_box);

public:
	RangeBase *get_range() { return range; }
	// Deletes an owned previous range; a shared one is only disconnected.
	void set_range(RangeBase *p_range, bool p_owned = false);
	bool is_range_owned() const { return owned; }
	void set_auto_hide(bool p_enabled);
	void _check_auto_hide();
	void _range_changed();
	void _value_changed(double p_value);

	virtual void range_changed() {}
	virtual void value_changed(double) {}
	// A new range was bound while the widget was inside a container.
	virtual void range_ptr_changed() {}

	RangeOwner();
	~RangeOwner() override;
};

} // namespace GUI

#endif
