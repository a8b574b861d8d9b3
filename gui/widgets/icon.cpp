/*
 * Shows one bitmap centred in the widget's area and asks for that bitmap's size as its minimum. A
 * negative id stands for the skin's default icon.
 */
#include "gui/widgets/icon.h"

#include "gui/base/painter.h"
#include "gui/base/skin.h"

namespace GUI {

Icon::Icon(int p_bitmap) :
		bitmap_id(p_bitmap) {}

Icon::~Icon() {}

String Icon::get_type() {
	return "Icon";
}

void Icon::set_bitmap(int p_bitmap) {
	bitmap_id = p_bitmap;
	// The new bitmap may have another size, so the minimum is checked again before redrawing.
	check_minimum_size();
	update();
}

int Icon::shown_bitmap() {
	return bitmap_id >= 0 ? bitmap_id : bitmap(BITMAP_ICON_DEFAULT);
}

void Icon::draw(const Point &, const Point &p_size, const Rect &) {
	Painter *p = get_painter();
	int b = shown_bitmap();
	if (!p || b < 0) {
		return;
	}
	Point bs = p->get_bitmap_size(b);
	// Half the spare room goes on each side: a width of 40 and a bitmap of 16 give x = 12.
	p->draw_bitmap(b, Point((p_size.x - bs.x) / 2, (p_size.y - bs.y) / 2), Color(255, 255, 255, 255));
}

Point Icon::get_minimum_size_internal() {
	Painter *p = get_painter();
	int b = shown_bitmap();
	if (!p || b < 0) {
		return Point();
	}
	return p->get_bitmap_size(b);
}

} // namespace GUI
