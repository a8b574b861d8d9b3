#ifndef GUI_WIDGETS_VALUE_LABEL_H
#define GUI_WIDGETS_VALUE_LABEL_H

#include "gui/base/frame.h"
#include "gui/base/range.h"

namespace GUI {

// Shows a range's value with a suffix, sized so that every value of the
// range fits. The range is not owned: its creator keeps it alive.
class ValueLabel : public Widget {
public:
	enum Align {
		ALIGN_LEFT = 0,
		ALIGN_CENTER = 1,
		ALIGN_RIGHT = 2
	};

private:
	Align align;
	RangeBase *range;
	String suffix;

public:
	// Disconnects the previous range.
	void set_range(RangeBase *p_range);
	RangeBase *get_range() const { return range; }
	void set_suffix(const String &p_suffix);
	void set_align(Align p_align);
	Align get_align() const { return align; }
	void range_changed();
	void range_value_changed(double p_value);

	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	Point get_minimum_size_internal() override;

	ValueLabel();
	~ValueLabel() override;
};

} // namespace GUI

#endif
