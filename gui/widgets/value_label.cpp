/*
 * Shows a range's value as text and reserves enough room that the label need not resize as the
 * value moves. set_range subscribes to the range's two signals: a change of its limits leads to a
 * new size check, a change of value only to a redraw. Without a range or a painter, nothing is
 * drawn and the minimum size is empty.
 */
#include "gui/widgets/value_label.h"

#include <cmath>

#include "gui/base/painter.h"
#include "gui/base/skin.h"

namespace GUI {

ValueLabel::ValueLabel() :
		align(ALIGN_CENTER), range(nullptr) {}

ValueLabel::~ValueLabel() {}

// Null detaches the label. The old range is disconnected before the pointer is replaced, so it no
// longer calls this label.
void ValueLabel::set_range(RangeBase *p_range) {
	if (range && range != p_range) {
		range->range_changed_signal.remove_target(this);
		range->value_changed_signal.remove_target(this);
	}
	if (p_range) {
		p_range->range_changed_signal.connect(this, &ValueLabel::range_changed);
		p_range->value_changed_signal.connect(this, &ValueLabel::range_value_changed);
	}
	range = p_range;
	check_minimum_size();
}

void ValueLabel::set_suffix(const String &p_suffix) {
	suffix = p_suffix;
	update();
	check_minimum_size();
}

void ValueLabel::set_align(Align p_align) {
	align = p_align;
	update();
}

void ValueLabel::range_changed() {
	check_minimum_size();
}

void ValueLabel::range_value_changed(double) {
	update();
}

Point ValueLabel::get_minimum_size_internal() {
	Painter *p = get_painter();
	if (!p || !range) {
		return Point();
	}
	int decimals = RangeBase::step_decimals(range->get_step());
	double a = std::fabs(std::trunc(range->get_max()));
	double b = std::fabs(std::trunc(range->get_min()));
	double n;
	bool sign;
	// On a tie the lower limit is used, so -100 to 100 counts the minus sign. With limits -100 and
	// 50 and two decimals, that is 3 digits, 3 for the point and decimals, and 1 for the sign: 7
	// characters.
	if (a > b) {
		n = a;
		sign = range->get_max() < 0;
	} else {
		n = b;
		sign = range->get_min() < 0;
	}
	int digits = 1;
	// The cap ends the loop for an infinite limit, which stays infinite however often it is
	// divided.
	while (n >= 10 && digits < 400) {
		n /= 10;
		digits++;
	}
	int chars = digits + (decimals > 0 ? decimals + 1 : 0) + (sign ? 1 : 0);
	int fnt = font(FONT_LABEL);
	int widest = 0;
	for (int c = '0'; c <= '9'; c++) {
		int w = p->get_font_char_width(fnt, c);
		widest = w > widest ? w : widest;
	}
	// Summed wide and held to the int sizes: the font, glyph widths and
	// the margin are a script's to set.
	int64_t m = constant(C_LABEL_MARGIN);
	int64_t w = (int64_t)chars * widest + 2 * m;
	if (!suffix.empty()) {
		w += p->get_font_string_width(fnt, suffix);
	}
	return Point(clamp_length(w), clamp_length(p->get_font_height(fnt) + 2 * m));
}

void ValueLabel::draw(const Point &, const Point &p_size, const Rect &) {
	Painter *p = get_painter();
	if (!p || !range) {
		return;
	}
	String text = range->get_as_text();
	if (!suffix.empty()) {
		text = text + suffix;
	}
	int fnt = font(FONT_LABEL);
	// Placed wide, held to the int coordinates.
	const int64_t m = constant(C_LABEL_MARGIN);
	const int64_t tw = p->get_font_string_width(fnt, text);
	// Centres the line between the margins, then adds the ascent to reach the baseline: height 30,
	// margin 2, font height 16 and ascent 13 give 5 + 2 + 13 = 20.
	const int64_t y = (p_size.y - 2 * m - p->get_font_height(fnt)) / 2 + m + p->get_font_ascent(fnt);
	int64_t x;
	switch (align) {
		case ALIGN_LEFT:
			x = m;
			break;
		case ALIGN_CENTER:
			x = m + (p_size.x - 2 * m - tw) / 2;
			break;
		case ALIGN_RIGHT:
			x = p_size.x - m - tw;
			break;
		default:
			x = 0;
	}
	p->draw_text(fnt, Point(clamp_length(x), clamp_length(y)), text, color(COLOR_LABEL_FONT), -1);
}

} // namespace GUI
