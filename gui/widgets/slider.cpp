/*
 * Lets the user drag, wheel or key a range's value along a track. Drawing maps the range's unit
 * value to a pixel offset within the free track, and dragging maps pointer travel back to a unit
 * value through get_click_pos(). A left press stores the pointer fraction and unit value that
 * mouse_motion needs until the release.
 */
#include "gui/widgets/slider.h"

#include <cmath>

#include "gui/base/painter.h"
#include "gui/base/skin.h"

namespace GUI {

Slider::Slider(Orientation p_orientation) :
		orientation(p_orientation), width(0), height(0), grabbing(false), press_fraction(0), press_unit_value(0) {
	if (orientation == HORIZONTAL) {
		set_fill_vertical(false);
	} else {
		set_fill_horizontal(false);
	}
	set_focus_mode(FOCUS_ALL);
}

Slider::~Slider() {}

const StyleBox &Slider::track_box() {
	return stylebox(orientation == HORIZONTAL ? SB_SLIDER_NORMAL_H : SB_SLIDER_NORMAL_V);
}

void Slider::resize(const Point &p_new_size) {
	width = p_new_size.x;
	height = p_new_size.y;
}

int Slider::get_margins_size() {
	return margins_along(track_box(), orientation);
}

int Slider::get_grabber_size() {
	int c = constant(C_SLIDER_GRABBER_SIZE);
	if (c > 0) {
		return c;
	}
	Painter *p = get_painter();
	if (!p) {
		return 0;
	}
	Point s = p->get_bitmap_size(bitmap(orientation == HORIZONTAL ? BITMAP_SLIDER_GRABBER_H : BITMAP_SLIDER_GRABBER_V));
	return orientation == HORIZONTAL ? s.x : s.y;
}

// The distance the grabber can travel: a length of 120 with margins of 10 in total and a grabber
// of 10 leaves 100.
int Slider::get_free_track() {
	// Wide: the grabber's size and the margins are a skin's.
	return clamp_length((int64_t)length() - get_grabber_size() - get_margins_size());
}

int Slider::get_grabber_offset() {
	int free = get_free_track();
	// A script's range may answer any unit value: held to the track.
	double u = get_range() ? get_range()->get_unit_value() : 0;
	u = u > 0 ? (u < 1 ? u : 1) : 0;
	int offset = (int)(u * free);
	// Pixels count from the top but the maximum is at the top, so the offset is mirrored: with 100
	// free, unit value 0.25 gives 25 on a horizontal slider and 75 on a vertical one.
	if (orientation == VERTICAL) {
		offset = clamp_length((int64_t)free - offset);
	}
	return offset;
}

// The result is not held to 0..1 and still includes the margin, so it is meant for differences
// between two positions, as in mouse_motion.
float Slider::get_click_pos(const Point &p_pos) {
	int free = get_free_track();
	if (free == 0) {
		return 0;
	}
	return (float)axis_pos(p_pos) / (float)free;
}

void Slider::draw(const Point &, const Point &p_size, const Rect &) {
	Painter *p = get_painter();
	if (!p) {
		return;
	}
	p->draw_stylebox(track_box(), Point(), p_size);
	if (has_focus()) {
		p->draw_stylebox(stylebox(SB_SLIDER_FOCUS), Point(), p_size);
	}
	int offset = get_grabber_offset();
	Point gpos(p->get_stylebox_margin(track_box(), MARGIN_LEFT), p->get_stylebox_margin(track_box(), MARGIN_TOP));
	if (orientation == HORIZONTAL) {
		gpos.x = clamp_length((int64_t)gpos.x + offset);
	} else {
		gpos.y = clamp_length((int64_t)gpos.y + offset);
	}
	int c = constant(C_SLIDER_GRABBER_SIZE);
	if (c > 0) {
		p->draw_stylebox(stylebox(orientation == HORIZONTAL ? SB_SLIDER_GRABBER_H : SB_SLIDER_GRABBER_V), gpos, Point(c, c));
	} else {
		p->draw_bitmap(bitmap(orientation == HORIZONTAL ? BITMAP_SLIDER_GRABBER_H : BITMAP_SLIDER_GRABBER_V), gpos, Color(255, 255, 255, 255));
	}
}

void Slider::mouse_button(const Point &p_pos, int p_button, bool p_pressed, int) {
	RangeBase *r = get_range();
	if (!r) {
		return;
	}
	if (p_button == BUTTON_WHEEL_UP && p_pressed) {
		r->step_increment();
	} else if (p_button == BUTTON_WHEEL_DOWN && p_pressed) {
		r->step_decrement();
	} else if (p_button == BUTTON_LEFT) {
		// A press anywhere on the slider starts a drag without moving the value; the same branch
		// ends the drag on release.
		grabbing = p_pressed;
		if (p_pressed) {
			press_fraction = get_click_pos(p_pos);
			press_unit_value = (float)r->get_unit_value();
		}
	}
}

void Slider::mouse_motion(const Point &p_pos, const Point &, int) {
	RangeBase *r = get_range();
	if (!grabbing || !r) {
		return;
	}
	double u = press_unit_value - press_fraction + get_click_pos(p_pos);
	// A NaN would pass both limits below, since its comparisons are false, and reach the range.
	if (std::isnan(u)) {
		u = 1;
	}
	u = u < 0 ? 0 : (u > 1 ? 1 : u);
	if (u != r->get_unit_value()) {
		r->set_unit_value(u);
	}
}

bool Slider::key(unsigned long, unsigned long p_scancode, bool p_pressed, bool, int) {
	if (!p_pressed) {
		return false;
	}
	return step_by_key(orientation, p_scancode, true);
}

// Margins plus one grabber, so at exactly this size the free track is zero and get_click_pos()
// answers 0.
Point Slider::get_minimum_size_internal() {
	Painter *p = get_painter();
	if (!p) {
		return Point();
	}
	const StyleBox &box = track_box();
	Point min = margins_size(box);
	int c = constant(C_SLIDER_GRABBER_SIZE);
	if (c > 0) {
		return min + Point(c, c);
	}
	return min + p->get_bitmap_size(bitmap(orientation == HORIZONTAL ? BITMAP_SLIDER_GRABBER_H : BITMAP_SLIDER_GRABBER_V));
}

} // namespace GUI
