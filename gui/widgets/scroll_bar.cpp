/*
 * Shows a range as a grabber on a track and turns pointer, wheel and key input back into range
 * values. The grabber's size and offset and the pointer's fraction are worked out against
 * get_track(), the cached length less the skin's margins. The bar holds no value of its own: the
 * handlers write to the range and draw reads it again.
 */
#include "gui/widgets/scroll_bar.h"

#include "gui/base/painter.h"
#include "gui/base/skin.h"

namespace GUI {

bool ScrollBar::focus_by_default = true;

void ScrollBar::set_can_focus_by_default(bool p_enabled) {
	focus_by_default = p_enabled;
}

ScrollBar::ScrollBar(Orientation p_orientation) :
		orientation(p_orientation), width(0), height(0), grabbing(false), press_fraction(0), press_unit_value(0) {
	if (orientation == HORIZONTAL) {
		set_fill_vertical(false);
	} else {
		set_fill_horizontal(false);
	}
	if (focus_by_default) {
		set_focus_mode(FOCUS_ALL);
	}
}

ScrollBar::~ScrollBar() {}

String ScrollBar::get_type() {
	return "ScrollBar";
}

const StyleBox &ScrollBar::track_box() {
	return stylebox(orientation == HORIZONTAL ? SB_SCROLLBAR_NORMAL_H : SB_SCROLLBAR_NORMAL_V);
}

void ScrollBar::resize(const Point &p_new_size) {
	width = p_new_size.x;
	height = p_new_size.y;
}

int ScrollBar::get_margins_size() {
	return margins_along(track_box(), orientation);
}

int ScrollBar::get_track() {
	// Wide: the margins are a skin's.
	return clamp_length((int64_t)length() - get_margins_size());
}

// The page's share of the span in track pixels: page 50, span 200 and track 120 give 30. It is
// raised to the skin's constant or, when that is not positive, to the grabber box's minimum size,
// so a tiny page still leaves something to grab. No range or a zero span gives 1 before any
// division.
int ScrollBar::get_grabber_size() {
	RangeBase *r = get_range();
	if (!r) {
		return 1;
	}
	int track = get_track();
	double span = r->get_max() - r->get_min();
	if (span == 0) {
		return 1;
	}
	// A script's range may answer any page and span: held to the track.
	const double share = r->get_page() / span * track;
	// The negated comparison sends a NaN share to the whole track, and the INT_MIN test keeps the
	// cast defined for hugely negative shares.
	int size = !(share < track) ? track : (share > INT_MIN ? (int)share : INT_MIN);
	int c = constant(C_SCROLLBAR_GRABBER_SIZE);
	int least = c;
	if (c <= 0) {
		Painter *p = get_painter();
		Point m = p ? p->get_stylebox_min_size(stylebox(orientation == HORIZONTAL ? SB_SCROLLBAR_GRABBER_H : SB_SCROLLBAR_GRABBER_V), false) : Point();
		least = orientation == HORIZONTAL ? m.x : m.y;
	}
	return size < least ? least : size;
}

// The unit value scales the whole track, not just the part left free: on a track of 120, 0.75 puts
// a 30-pixel grabber at 90, flush with the end. A NaN unit value counts as 0.
int ScrollBar::get_grabber_offset() {
	RangeBase *r = get_range();
	double u = r ? r->get_unit_value() : 0;
	u = u > 0 ? (u < 1 ? u : 1) : 0;
	return (int)(u * get_track());
}

float ScrollBar::track_fraction(const Point &p_pos) {
	int track = get_track();
	return track == 0 ? 0.0f : (float)axis_pos(p_pos) / (float)track;
}

float ScrollBar::get_click_pos(const Point &p_pos) {
	return track_fraction(p_pos);
}

void ScrollBar::draw(const Point &, const Point &p_size, const Rect &) {
	Painter *p = get_painter();
	if (!p) {
		return;
	}
	const StyleBox &box = track_box();
	p->draw_stylebox(box, Point(), p_size);
	if (has_focus()) {
		p->draw_stylebox(stylebox(SB_SCROLLBAR_FOCUS), Point(), p_size);
	}
	int offset = get_grabber_offset();
	Point gpos(p->get_stylebox_margin(box, MARGIN_LEFT), p->get_stylebox_margin(box, MARGIN_TOP));
	Point m = p->get_stylebox_min_size(box, false);
	// One pixel more than the computed size, matching the inclusive far edge tested in
	// mouse_button.
	int g = clamp_length((int64_t)get_grabber_size() + 1);
	Point gsize;
	if (orientation == HORIZONTAL) {
		gpos.x = clamp_length((int64_t)gpos.x + offset);
		gsize = Point(g, clamp_length((int64_t)height - m.y));
	} else {
		gpos.y = clamp_length((int64_t)gpos.y + offset);
		gsize = Point(clamp_length((int64_t)width - m.x), g);
	}
	p->draw_stylebox(stylebox(orientation == HORIZONTAL ? SB_SCROLLBAR_GRABBER_H : SB_SCROLLBAR_GRABBER_V), gpos, gsize);
	int grip = bitmap(orientation == HORIZONTAL ? BITMAP_SCROLLBAR_GRIP_H : BITMAP_SCROLLBAR_GRIP_V);
	if (grip != INVALID_BITMAP_ID) {
		Point bs = p->get_bitmap_size(grip);
		p->draw_bitmap(grip, gpos + (gsize - bs) / 2, Color(255, 255, 255, 255));
	}
}

void ScrollBar::mouse_button(const Point &p_pos, int p_button, bool p_pressed, int) {
	RangeBase *r = get_range();
	if (!r) {
		return;
	}
	// The sign turns the wheel round with the orientation: with a page of 40, wheel up takes 10
	// off a vertical bar's value and adds 10 to a horizontal one's.
	double k = orientation == VERTICAL ? 0.25 : -0.25;
	if (p_button == BUTTON_WHEEL_UP && p_pressed) {
		r->set(r->get() - r->get_page() * k);
	} else if (p_button == BUTTON_WHEEL_DOWN && p_pressed) {
		r->set(r->get() + r->get_page() * k);
	} else if (p_button == BUTTON_LEFT && p_pressed) {
		int c = axis_pos(p_pos);
		int offset = get_grabber_offset();
		if (c < offset) {
			r->set(r->get() - r->get_page());
		} else if (c > (int64_t)offset + get_grabber_size()) {
			r->set(r->get() + r->get_page());
		} else {
			grabbing = true;
			press_fraction = track_fraction(p_pos);
			press_unit_value = (float)r->get_unit_value();
		}
	} else if (p_button == BUTTON_LEFT) {
		grabbing = false;
	}
}

void ScrollBar::mouse_motion(const Point &p_pos, const Point &, int) {
	RangeBase *r = get_range();
	if (!grabbing || !r) {
		return;
	}
	// Only the travel since the press counts, so the grabber does not jump to the pointer and the
	// margin in both fractions cancels out. With limits 0 and 200, a press at unit value 0.25 and
	// 24 pixels of travel on a 120-pixel track give 0.45, hence 90.
	double u = press_unit_value - press_fraction + track_fraction(p_pos);
	double v = r->get_min() + (r->get_max() - r->get_min()) * u;
	if (v < r->get_min()) {
		v = r->get_min();
	}
	if (v > r->get_max() - r->get_page()) {
		v = r->get_max() - r->get_page();
	}
	if (v != r->get()) {
		r->set(v);
	}
}

bool ScrollBar::key(unsigned long, unsigned long p_scancode, bool p_pressed, bool, int) {
	if (!p_pressed) {
		return false;
	}
	return step_by_key(orientation, p_scancode, false);
}

// Room for the grabber is added only across the bar; along the axis just the margins are asked
// for.
Point ScrollBar::get_minimum_size_internal() {
	Painter *p = get_painter();
	if (!p) {
		return Point();
	}
	const StyleBox &box = track_box();
	Point min = margins_size(box);
	int c = constant(C_SCROLLBAR_GRABBER_SIZE);
	Point add;
	if (c > 0) {
		Point m = p->get_stylebox_min_size(box, false);
		add = m + Point(c, c);
	} else {
		add = p->get_stylebox_min_size(stylebox(orientation == HORIZONTAL ? SB_SCROLLBAR_GRABBER_H : SB_SCROLLBAR_GRABBER_V), true);
	}
	if (orientation == VERTICAL) {
		min.x = clamp_length((int64_t)min.x + add.x);
	} else {
		min.y = clamp_length((int64_t)min.y + add.y);
	}
	return min;
}

} // namespace GUI
