#ifndef GUI_WIDGETS_PROGRESS_BAR_H
#define GUI_WIDGETS_PROGRESS_BAR_H

#include "gui/widgets/range_owner.h"

namespace GUI {

// A frame filled from the left by the range's unit value, with the value and
// a suffix centred over it.
class ProgressBar : public RangeOwner {
	String suffix;

public:
	// Shows at the next redraw.
	void set_suffix(const String &p_suffix) { suffix = p_suffix; }
	String get_suffix() const { return suffix; }

	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	Point get_minimum_size_internal() override;

	ProgressBar();
	~ProgressBar() override;
};

} // namespace GUI

#endif
