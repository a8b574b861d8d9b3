/*
 * Measures text once into a cache of lines and draws from that cache, with an optional shadow
 * behind each line. The cache is built when the label enters a window or its text changes, because
 * measuring needs a painter; the minimum size and the drawing both read it and treat a null cache
 * as no text. Fonts are asked for through the virtual font(), which is how CustomLabel substitutes
 * its own without touching the layout code. Sums are made in 64 bits and then clamped or checked
 * before they become coordinates.
 */
#include "gui/widgets/label.h"

#include "gui/base/painter.h"
#include "gui/base/skin.h"
#include "gui/base/window.h"
#include "os/memory.h"

namespace GUI {

Label::Label(const String &p_text, Align p_align) :
		line_cache(nullptr), line_count(0), widest_line(0), shadow_size(0), alpha(255), align(p_align), text(p_text) {
	set_fill_vertical(false);
}

Label::~Label() {
	free_line_cache();
}

// Nulls the pointer too, since null is what the other methods test; line_count and widest_line
// keep their old values and mean nothing until the next build.
void Label::free_line_cache() {
	if (line_cache) {
		memdelete_arr(line_cache);
		line_cache = nullptr;
	}
}

void Label::regenerate_line_cache() {
	Painter *painter = get_painter();
	// Without a painter there are no glyph widths; set_in_window() calls this again once the label
	// has entered a window.
	if (!painter) {
		return;
	}
	free_line_cache();
	int len = text.length();
	if (len == 0) {
		return;
	}
	// One line more than there are line feeds, so a text ending in a line feed has an empty last
	// line.
	int lines = 1;
	const String::CharType *chars = text.c_str();
	for (int i = 0; i < len; i++) {
		if (chars[i] == '\n') {
			lines++;
		}
	}
	line_cache = memnew_arr(Line, lines);
	if (!line_cache) {
		return; // the memory layer reported it
	}
	line_count = lines;
	widest_line = 0;
	int f = font(FONT_LABEL);
	int from = 0;
	// For "ab\n\ncd" the three lines end at 2, 3 and 6 and hold "ab", nothing and "cd".
	for (int l = 0; l < lines; l++) {
		int to = from;
		// Summed wide and held to the int sizes: a font's glyphs may be of
		// any width.
		int64_t width = 0;
		while (to < len && chars[to] != '\n') {
			width += painter->get_font_char_width(f, chars[to]);
			to++;
		}
		line_cache[l].end = to;
		line_cache[l].width = clamp_length(width);
		line_cache[l].text = text.substr(from, to - from);
		if (line_cache[l].width > widest_line) {
			widest_line = line_cache[l].width;
		}
		// Steps over the line feed, which belongs to neither line.
		from = to + 1;
	}
}

void Label::set_text(const String &p_text) {
	if (p_text == text) {
		return;
	}
	text = p_text;
	// The cache must be rebuilt before the size check, which reads widest_line and line_count.
	regenerate_line_cache();
	check_minimum_size();
	update();
}

String Label::get_text() const {
	return text;
}

void Label::set_align(Align p_align) {
	align = p_align;
	update();
}

Label::Align Label::get_align() const {
	return align;
}

void Label::set_alpha(unsigned char p_alpha) {
	alpha = p_alpha;
}

void Label::set_shadow_size(int p_size) {
	shadow_size = p_size;
	check_minimum_size();
}

void Label::set_shadow_offset(const Point &p_offset) {
	shadow_offset = p_offset;
	check_minimum_size();
}

void Label::set_in_window() {
	Widget::set_in_window();
	regenerate_line_cache();
}

String Label::get_type() {
	return "Label";
}

Point Label::get_minimum_size_internal() {
	const int64_t margins = 2 * (int64_t)constant(C_LABEL_MARGIN);
	int64_t width = margins;
	int64_t height = margins;
	Painter *painter = get_painter();
	if (painter && line_cache) {
		// The shadow spreads by its size to both sides and is shifted by its offset. With a margin
		// of 3, a widest line of 40, size 2 and horizontal offset 1, the width is 6 + 40 + 1 + 4 =
		// 51.
		const int64_t spread = 2 * (int64_t)shadow_size;
		width += widest_line + ABS((int64_t)shadow_offset.x) + spread;
		height += (int64_t)painter->get_font_height(font(FONT_LABEL)) * line_count + ABS((int64_t)shadow_offset.y) + spread;
	}
	return Point(clamp_length(width), clamp_length(height));
}

void Label::draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) {
	(void)p_pos;
	(void)p_exposed;
	Painter *painter = get_painter();
	if (!line_cache || !painter) {
		return;
	}
	int f = font(FONT_LABEL);
	int h = painter->get_font_height(f);
	int a = painter->get_font_ascent(f);
	int m = constant(C_LABEL_MARGIN);
	// The shadow's size and offset are a script's to set: positions are
	// computed wide, and checked against the int coordinates below.
	const int64_t s = shadow_size;
	const int64_t ox = shadow_offset.x;
	const int64_t oy = shadow_offset.y;
	// Moves the text right and down just far enough that the shadow's left and top copies do not
	// pass the margin. With size 2 and offset 1 the text moves by 1, and the left copy, at 1 - 2 =
	// -1 from it, lands on the margin.
	const int64_t mx = MAX((int64_t)0, s - ox);
	const int64_t my = MAX((int64_t)0, s - oy);
	Color fc = color(COLOR_LABEL_FONT);
	// The label's alpha replaces the one in the skin's colour, for the text here and for the
	// shadow below.
	fc.a = alpha;
	bool shadow = s > 0 || ox != 0 || oy != 0;
	Color sc = color(COLOR_LABEL_FONT_SHADOW);
	sc.a = alpha;

	for (int i = 0; i < line_count; i++) {
		const Line &line = line_cache[i];
		const int64_t line_y = (int64_t)m + a + (int64_t)i * h + my;
		if (line_y != clamp_length(line_y)) {
			// Past every coordinate, as are the lines after it.
			break;
		}
		const int64_t y = line_y;
		int64_t x;
		switch (align) {
			case ALIGN_CENTER:
				x = ((int64_t)p_size.x - line.width) / 2 + mx;
				break;
			case ALIGN_RIGHT:
				// Leaves room for the rightmost shadow copy: with size 2 and offset 1 the text
				// ends 3 before the margin.
				x = (int64_t)p_size.x - m - line.width - MAX((int64_t)0, ox + s);
				break;
			case ALIGN_LEFT:
			default:
				x = m + mx;
				break;
		}
		// A copy whose place is past every coordinate is not drawn, as a
		// line past them is not.
		auto draw_at = [&](int64_t p_x, int64_t p_y, const Color &p_color) {
			if (p_x == clamp_length(p_x) && p_y == clamp_length(p_y)) {
				painter->draw_text(f, Point((int)p_x, (int)p_y), line.text, p_color, -1);
			}
		};
		if (shadow) {
			// Size 0 gives one copy at the offset. A larger size gives four copies around that
			// place: offset (1, 1) and size 2 put them at (3, 1), (-1, 1), (1, 3) and (1, -1) from
			// the text.
			if (s == 0) {
				draw_at(x + ox, y + oy, sc);
			} else {
				draw_at(x + ox + s, y + oy, sc);
				draw_at(x + ox - s, y + oy, sc);
				draw_at(x + ox, y + oy + s, sc);
				draw_at(x + ox, y + oy - s, sc);
			}
		}
		// Drawn last, so the text lies over its shadow.
		draw_at(x, y, fc);
	}
}

CustomLabel::CustomLabel(const String &p_text, Align p_align) :
		Label(p_text, p_align), skin_font(-1), own_font(-1) {
}

CustomLabel::CustomLabel(int p_skin_font, const String &p_text, Align p_align) :
		Label(p_text, p_align), skin_font(p_skin_font), own_font(-1) {
}

CustomLabel::~CustomLabel() {
}

// Tries the painter font first, then the skin slot, then the plain label's font; -1 marks either
// choice as unset. Outside a window there is no skin to ask, so the slot is passed over. Other ids
// go straight to the base class.
int CustomLabel::font(int p_id) {
	if (p_id == FONT_LABEL) {
		if (own_font != -1) {
			return own_font;
		}
		if (skin_font != -1) {
			Skin *skin = get_window() ? get_window()->get_skin() : nullptr;
			if (skin) {
				return skin->get_font(skin_font);
			}
		}
	}
	return Label::font(p_id);
}

} // namespace GUI
