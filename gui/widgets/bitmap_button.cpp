/*
 * Draws a button from bitmap ids, where a negative id means none. The draw mode kept by BaseButton
 * selects the base bitmap, the button's own ids being tried before the skin's, and the icon goes
 * on top.
 */
#include "gui/widgets/bitmap_button.h"

#include "gui/base/painter.h"
#include "gui/base/skin.h"

namespace GUI {

BitmapButton::BitmapButton(int p_normal, int p_pressed, int p_hover, int p_icon, int p_disabled) :
		normal(p_normal), pressed_bitmap(p_pressed), hover(p_hover), icon(p_icon), disabled(p_disabled) {
	set_fill_vertical(false);
}

BitmapButton::~BitmapButton() {}

int BitmapButton::first_existing(int p_a, int p_b, int p_c, int p_d) {
	const int order[4] = { p_a, p_b, p_c, p_d };
	// Id 0 is a valid bitmap; callers fill unused places with -1.
	for (int id : order) {
		if (id >= 0) {
			return id;
		}
	}
	return -1;
}

void BitmapButton::draw(const Point &, const Point &p_size, const Rect &) {
	Painter *p = get_painter();
	if (!p) {
		return;
	}
	int base = -1;
	switch (get_draw_mode()) {
		case DRAW_NORMAL:
			base = first_existing(normal, bitmap(BITMAP_BUTTON_NORMAL), -1, -1);
			break;
		case DRAW_PRESSED:
			// The button's own normal bitmap comes before the skin's pressed one, so a button
			// given only a normal bitmap keeps it in every mode.
			base = first_existing(pressed_bitmap, normal, bitmap(BITMAP_BUTTON_PRESSED), bitmap(BITMAP_BUTTON_NORMAL));
			break;
		case DRAW_HOVER:
			base = first_existing(hover, normal, bitmap(BITMAP_BUTTON_HOVER), bitmap(BITMAP_BUTTON_NORMAL));
			break;
		case DRAW_DISABLED:
			base = first_existing(disabled, normal, bitmap(BITMAP_BUTTON_DISABLED), bitmap(BITMAP_BUTTON_NORMAL));
			break;
	}
	const Color white(255, 255, 255, 255);
	if (base >= 0) {
		p->draw_bitmap(base, Point(), white);
	}
	if (icon >= 0) {
		Point is = p->get_bitmap_size(icon);
		// An icon 16 wide on a button 40 wide starts at 12; one wider than the button starts at a
		// negative offset and sticks out on both sides.
		p->draw_bitmap(icon, Point((p_size.x - is.x) / 2, (p_size.y - is.y) / 2), white);
	}
}

Point BitmapButton::get_minimum_size_internal() {
	Painter *p = get_painter();
	if (!p) {
		return Point();
	}
	// Only the normal bitmap sets the size; larger bitmaps for other modes, or a larger icon, do
	// not widen the button.
	int b = normal >= 0 ? normal : bitmap(BITMAP_BUTTON_NORMAL);
	return b >= 0 ? p->get_bitmap_size(b) : Point();
}

} // namespace GUI
