#ifndef GUI_WIDGETS_SEPARATOR_H
#define GUI_WIDGETS_SEPARATOR_H

#include "gui/base/frame.h"

namespace GUI {

// A rule as thick as the separator box's minimum size, centred across and
// inset at both ends.
class Separator : public Widget {
	Orientation orientation;

public:
	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	Point get_minimum_size_internal() override;

	explicit Separator(Orientation p_orientation);
	~Separator() override;
};

class HSeparator : public Separator {
public:
	HSeparator() :
			Separator(HORIZONTAL) {}
};

class VSeparator : public Separator {
public:
	VSeparator() :
			Separator(VERTICAL) {}
};

} // namespace GUI

#endif
