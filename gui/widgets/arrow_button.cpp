/*
 * Draws an arrow, from a skin bitmap or by the painter, and moves a range when pressed. An
 * activation in BaseButton reaches press_slot() through pressed_signal, and press_slot() sets the
 * range; the range's own signal comes back to _range_changed(), which updates visibility and
 * redraws. The range is shared with other widgets and must outlive its use here.
 */
#include "gui/widgets/arrow_button.h"

#include "gui/base/painter.h"
#include "gui/base/skin.h"

namespace GUI {

ArrowButton::ArrowButton(Direction p_dir, bool p_no_arrow_size) :
		dir(p_dir), no_arrow_size(p_no_arrow_size), range(nullptr), auto_hide(false), page_increment(false) {}

ArrowButton::~ArrowButton() {}

String ArrowButton::get_type() {
	return "ArrowButton";
}

void ArrowButton::set_dir(Direction p_dir) {
	dir = p_dir;
	update();
}

void ArrowButton::set_range(RangeBase *p_range) {
	range = p_range;
	// Null is accepted: presses and auto hide then do nothing.
	if (range) {
		range->range_changed_signal.connect(this, &ArrowButton::_range_changed);
	}
	pressed_signal.connect(this, &ArrowButton::press_slot);
}

int ArrowButton::get_bitmap() {
	switch (dir) {
		case UP:
			return bitmap(BITMAP_ARROW_UP);
		case LEFT:
			return bitmap(BITMAP_ARROW_LEFT);
		case DOWN:
			return bitmap(BITMAP_ARROW_DOWN);
		case RIGHT:
			return bitmap(BITMAP_ARROW_RIGHT);
		default:
			// No bitmap for the direction; draw() then falls back to the painter's arrow.
			return -1;
	}
}

void ArrowButton::press_slot() {
	if (!range) {
		return;
	}
	// With page_increment a page of 200 gives a move of 50.
	double amount = page_increment ? range->get_page() * 0.25 : range->get_step();
	if (dir == UP || dir == LEFT) {
		range->set(range->get() - amount);
	} else {
		range->set(range->get() + amount);
	}
}

void ArrowButton::_range_changed() {
	_check_auto_hide();
	update();
}

void ArrowButton::_check_auto_hide() {
	if (!range || !auto_hide) {
		return;
	}
	// Shown only while the content exceeds the page: 0 to 300 with page 100 leaves 200, while 0 to
	// 100 with page 100 leaves 0 and hides the arrow. With auto_hide off, visibility is left
	// alone.
	if (range->get_max() - range->get_min() - range->get_page() > 0) {
		show();
	} else {
		hide();
	}
}

void ArrowButton::draw(const Point &, const Point &p_size, const Rect &p_exposed) {
	Painter *p = get_painter();
	if (!p) {
		return;
	}
	bool displaced = draw_mode_box(SB_ARROWBUTTON_NORMAL, SB_ARROWBUTTON_PRESSED, SB_ARROWBUTTON_HOVER, p_size, p_exposed);
	const StyleBox &normal = stylebox(SB_ARROWBUTTON_NORMAL);
	// Computed wide and held to the int coordinates: the box's margins and
	// the displacement are a skin's, of any int value.
	const int64_t d = constant(C_ARROWBUTTON_DISPLACEMENT);
	int64_t x = p->get_stylebox_margin(normal, MARGIN_LEFT);
	int64_t y = p->get_stylebox_margin(normal, MARGIN_TOP);
	// The displacement is taken off in every mode, so a pressed arrow still fits. For width 20,
	// side margins 3 and displacement 1, w is 13; a bitmap 6 wide goes to x 6, or 7 when pressed.
	const int64_t w = (int64_t)p_size.x - x - p->get_stylebox_margin(normal, MARGIN_RIGHT) - d;
	const int64_t h = (int64_t)p_size.y - y - p->get_stylebox_margin(normal, MARGIN_BOTTOM) - d;
	if (displaced) {
		x += d;
		y += d;
	}
	int b = get_bitmap();
	if (b != -1) {
		Point bs = p->get_bitmap_size(b);
		p->draw_bitmap(b, Point(clamp_length(x + (w - bs.x) / 2), clamp_length(y + (h - bs.y) / 2)), Color(255, 255, 255, 255));
	} else if (constant(C_ARROWBUTTON_ARROW_SIZE) > 0) {
		p->draw_arrow(Point(clamp_length(x), clamp_length(y)), Point(clamp_length(w), clamp_length(h)), dir, color(COLOR_ARROWBUTTON_ARROW_COLOR), true);
	}
	if (has_focus()) {
		p->draw_stylebox(stylebox(SB_ARROWBUTTON_FOCUS), Point(), p_size, p_exposed);
	}
}

Point ArrowButton::get_minimum_size_internal() {
	Painter *p = get_painter();
	if (!p) {
		return Point();
	}
	Point min = p->get_stylebox_min_size(stylebox(SB_ARROWBUTTON_NORMAL), false);
	int b = get_bitmap();
	int a = constant(C_ARROWBUTTON_ARROW_SIZE);
	if (b != -1) {
		min += p->get_bitmap_size(b);
	} else if (a > 0 && !no_arrow_size) {
		min += Point(a, a);
	}
	// Matches the room draw() keeps free for the pressed shift.
	int d = constant(C_ARROWBUTTON_DISPLACEMENT);
	return min + Point(d, d);
}

} // namespace GUI
