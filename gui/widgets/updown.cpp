/*
 * Draws an up and a down control and turns mouse presses on it into changes of the attached range.
 * The skin picks the look: a positive arrow size gives two drawn arrows, otherwise one bitmap
 * shows both. resize stores the size that drawing and hit testing share.
 */
#include "gui/widgets/updown.h"

#include "gui/base/painter.h"
#include "gui/base/skin.h"

namespace GUI {

UpDown::UpDown() :
		width(0), height(0) {}

UpDown::~UpDown() {}

String UpDown::get_type() {
	return "UpDown";
}

// Mouse events carry no size, so mouse_button depends on the height kept here to find the upper
// half.
void UpDown::resize(const Point &p_new_size) {
	width = p_new_size.x;
	height = p_new_size.y;
}

Point UpDown::get_minimum_size_internal() {
	Point min;
	int a = constant(C_UPDOWN_ARROW_SIZE);
	if (a > 0) {
		// Two square arrows stacked: size 8 with margin 2 gives a minimum of 12 by 20.
		min = Point(a, 2 * a);
	} else if (Painter *p = get_painter()) {
		min = p->get_bitmap_size(bitmap(BITMAP_UPDOWN));
	}
	int m = constant(C_UPDOWN_MARGIN);
	return Point(min.x + 2 * m, min.y + 2 * m);
}

void UpDown::draw(const Point &, const Point &, const Rect &) {
	Painter *p = get_painter();
	if (!p) {
		return;
	}
	int m = constant(C_UPDOWN_MARGIN);
	Point inner(width - 2 * m, height - 2 * m);
	if (constant(C_UPDOWN_ARROW_SIZE) > 0) {
		Color c = color(COLOR_UPDOWN);
		p->draw_arrow(Point(m, m), Point(inner.x, inner.y / 2), UP, c, true);
		p->draw_arrow(Point(m, inner.y / 2 + m), Point(inner.x, inner.y / 2), DOWN, c, true);
	} else {
		int b = bitmap(BITMAP_UPDOWN);
		Point bs = p->get_bitmap_size(b);
		p->draw_bitmap(b, Point((inner.x - bs.x) / 2 + m, (inner.y - bs.y) / 2 + m), Color(255, 255, 255, 255));
	}
}

void UpDown::mouse_button(const Point &p_pos, int p_button, bool p_pressed, int) {
	RangeBase *r = get_range();
	if (!p_pressed || !r) {
		return;
	}
	// Only the left, middle and right buttons use the half; the wheel steps the same way anywhere.
	bool upper = p_pos.y < height / 2;
	switch (p_button) {
		case BUTTON_LEFT:
			r->set(r->get() + (upper ? r->get_step() : -r->get_step()));
			break;
		case BUTTON_MIDDLE:
			r->set(r->get() + (upper ? r->get_page() : -r->get_page()));
			break;
		case BUTTON_RIGHT:
			r->set(upper ? r->get_max() : r->get_min());
			break;
		case BUTTON_WHEEL_UP:
			r->step_increment();
			break;
		case BUTTON_WHEEL_DOWN:
			r->step_decrement();
			break;
		default:
			break;
	}
}

} // namespace GUI
