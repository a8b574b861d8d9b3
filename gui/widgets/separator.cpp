/*
 * Draws a straight rule and asks for room around it, both worked out from the separator box's
 * minimum size and the skin's extra margin.
 */
#include "gui/widgets/separator.h"

#include "gui/base/painter.h"
#include "gui/base/skin.h"

namespace GUI {

Separator::Separator(Orientation p_orientation) :
		orientation(p_orientation) {}

Separator::~Separator() {}

Point Separator::get_minimum_size_internal() {
	Painter *p = get_painter();
	if (!p) {
		return Point();
	}
	Point ms = p->get_stylebox_min_size(stylebox(SB_SEPARATOR), false);
	int x = constant(C_SEPARATOR_EXTRA_MARGIN);
	// The extra margin is added across the rule here: a box 4 thick with margin 3 asks for 10, and
	// draw's centring then leaves 3 on either side.
	if (orientation == HORIZONTAL) {
		ms.y += 2 * x;
	} else {
		ms.x += 2 * x;
	}
	return ms;
}

void Separator::draw(const Point &, const Point &p_size, const Rect &) {
	Painter *p = get_painter();
	if (!p) {
		return;
	}
	const StyleBox &box = stylebox(SB_SEPARATOR);
	Point ms = p->get_stylebox_min_size(box, false);
	int x = constant(C_SEPARATOR_EXTRA_MARGIN);
	if (orientation == HORIZONTAL) {
		p->draw_stylebox(box, Point(x, (p_size.y - ms.y) / 2), Point(p_size.x - 2 * x, ms.y));
	} else {
		p->draw_stylebox(box, Point((p_size.x - ms.x) / 2, x), Point(ms.x, p_size.y - 2 * x));
	}
}

} // namespace GUI
