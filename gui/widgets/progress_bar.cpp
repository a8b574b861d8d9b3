/*
 * Draws the frame, then the filled part inside its margins, then the range's text with the suffix
 * centred on top. The order matters, as each step paints over the one before.
 */
#include "gui/widgets/progress_bar.h"

#include "gui/base/painter.h"
#include "gui/base/skin.h"

namespace GUI {

ProgressBar::ProgressBar() :
		suffix("%") {}

ProgressBar::~ProgressBar() {}

// The width covers only the frame, not the text; without a painter there is nothing to measure and
// the size is zero.
Point ProgressBar::get_minimum_size_internal() {
	Painter *p = get_painter();
	if (!p) {
		return Point();
	}
	Point m = p->get_stylebox_min_size(stylebox(SB_PROGRESSBAR_FRAME), false);
	// Summed wide: the font and the skin's constants are a script's to set.
	return Point(m.x, clamp_length((int64_t)m.y + p->get_font_height(font(FONT_PROGRESSBAR)) + 2 * (int64_t)constant(C_PROGRESSBAR_MARGIN)));
}

void ProgressBar::draw(const Point &, const Point &p_size, const Rect &) {
	Painter *p = get_painter();
	if (!p) {
		return;
	}
	const StyleBox &frame = stylebox(SB_PROGRESSBAR_FRAME);
	p->draw_stylebox(frame, Point(), p_size);
	Point m = p->get_stylebox_min_size(frame, false);
	Point inner(p_size.x - m.x, p_size.y - m.y);
	int left = p->get_stylebox_margin(frame, MARGIN_LEFT);
	int top = p->get_stylebox_margin(frame, MARGIN_TOP);
	RangeBase *r = get_range();
	// With no range bound only the empty frame is shown.
	if (!r) {
		return;
	}
	double u = r->get_unit_value();
	if (u > 0) {
		// The fraction is cut to whole pixels: 0.25 of an inner width of 201 gives 50.
		p->draw_stylebox(stylebox(SB_PROGRESSBAR_PROGRESS), Point(left, top), Point((int)(u * inner.x), inner.y));
	}
	String text = r->get_as_text() + suffix;
	int f = font(FONT_PROGRESSBAR);
	// For an inner width of 200, a text 40 wide and a left margin of 5, the text starts at 5 + 80
	// = 85. A text wider than the bar gets a negative offset and sticks out on both sides.
	int tw = p->get_font_string_width(f, text);
	// Placed wide, held to the int coordinates.
	Point tpos(clamp_length(left + ((int64_t)inner.x - tw) / 2), clamp_length(top + ((int64_t)inner.y - p->get_font_height(f)) / 2 + p->get_font_ascent(f)));
	p->draw_text(f, tpos, text, color(COLOR_PROGRESSBAR_FONT), -1);
}

} // namespace GUI
