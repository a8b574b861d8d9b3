/*
 * Measures and draws a button made of an optional checkbox, icon, text and shortcut name, with one
 * text character underlined as accelerator. draw() works from the left, moving x on and shrinking
 * w by each part, while get_minimum_size_internal() adds up the same parts, so a change to one
 * usually needs the other. Setters that affect the width recheck the minimum size before
 * redrawing. CheckButton reuses all this by answering the button's skin ids with its own entries.
 */
#include "gui/widgets/button.h"

#include "gui/base/keyboard.h"
#include "gui/base/painter.h"
#include "gui/base/skin.h"

namespace GUI {

Button::Button(const String &p_text, int p_icon) :
		icon(p_icon), accelerator(-1), shortcut(0), shortcut_flag(false), flat(false), transparent_bg(false), text_over_icon(false) {
	parse_accelerator(p_text);
}

Button::Button(int p_icon) :
		icon(p_icon), accelerator(-1), shortcut(0), shortcut_flag(false), flat(false), transparent_bg(false), text_over_icon(false) {}

Button::~Button() {}

String Button::get_type() {
	return "Button";
}

// Splits the marked-up text into the shown text and the accelerator's index. "Save && E&xit"
// becomes "Save & Exit" with index 8, the x.
void Button::parse_accelerator(const String &p_text) {
	String t = p_text;
	const wchar_t placeholder[2] = { 1, 0 };
	// Double ampersands are hidden behind a control character first, so the search finds only a
	// real marker. The index stays right because the marker's removal moves the next character
	// into its place.
	t.replace("&&", String(placeholder, -1));
	accelerator = t.find("&", 0);
	t.replace("&", "");
	t.replace(String(placeholder, -1), "&");
	// A marker at the very end has no character after it: "Save&" gives index 4 in a text of
	// length 4, so there is no accelerator.
	if (accelerator >= t.length()) {
		accelerator = -1;
	}
	text = t;
}

void Button::set_text(const String &p_text) {
	parse_accelerator(p_text);
	check_minimum_size();
	update();
}

void Button::set_icon(int p_icon) {
	icon = p_icon;
	check_minimum_size();
	update();
}

int Button::effective_icon() {
	// The button's own icon wins; a negative one falls back to the skin's default.
	return icon >= 0 ? icon : bitmap(BITMAP_BUTTON_DEFAULT_ICON);
}

int Button::get_icon() {
	int i = effective_icon();
	return i >= 0 ? i : -1;
}

void Button::set_shurtcut(unsigned int p_code, bool p_flag) {
	shortcut = p_code;
	shortcut_flag = p_flag;
	// The shortcut's name is drawn inside the button and so counts in its width.
	check_minimum_size();
	update();
}

unsigned int Button::get_accelerator() const {
	// 0 stands for no accelerator. The character is returned as written in the text, with no
	// change of case.
	if (accelerator < 0 || accelerator >= text.length()) {
		return 0;
	}
	return text[accelerator];
}

// Gives the width of the icon, not of the button; 0 without a painter or a valid bitmap.
int Button::get_width() {
	Painter *p = get_painter();
	int i = effective_icon();
	if (!p || i < 0 || !p->is_bitmap_valid(i)) {
		return 0;
	}
	return p->get_bitmap_size(i).x;
}

Point Button::checkbox_size() {
	int c = constant(C_BUTTON_CHECKBOX_SIZE);
	// A positive constant means a square drawn with style boxes. Otherwise the unchecked bitmap
	// gives the size for both states, so the label does not move when toggled.
	if (c > 0) {
		return Point(c, c);
	}
	Painter *p = get_painter();
	return p ? p->get_bitmap_size(bitmap(BITMAP_BUTTON_UNCHECKED)) : Point();
}

void Button::draw(const Point &, const Point &p_size, const Rect &p_exposed) {
	Painter *p = get_painter();
	if (!p) {
		return;
	}
	const int S = constant(C_BUTTON_SEPARATION);
	const int E = constant(C_BUTTON_EXTRA_MARGIN);
	const int D = constant(C_BUTTON_DISPLACEMENT);
	const int F = font(FONT_BUTTON);
	const int H = p->get_font_height(F);
	const int A = p->get_font_ascent(F);
	// The normal box's margins serve every look, so the content moves only by the displacement.
	const StyleBox &normal = stylebox(SB_BUTTON_NORMAL);
	const int L = p->get_stylebox_margin(normal, MARGIN_LEFT);
	const int T = p->get_stylebox_margin(normal, MARGIN_TOP);
	const int R = p->get_stylebox_margin(normal, MARGIN_RIGHT);
	const int B = p->get_stylebox_margin(normal, MARGIN_BOTTOM);

	DrawMode m = get_draw_mode();
	bool displaced = false;
	// With a transparent background no box is drawn, and a press does not shift the content.
	if (!transparent_bg) {
		if (m == DRAW_HOVER && stylebox(SB_BUTTON_HOVER).mode == StyleBox::MODE_NONE) {
			// Changing m itself also makes the text below use the normal font colour.
			m = DRAW_NORMAL;
		}
		switch (m) {
			case DRAW_HOVER:
				p->draw_stylebox(stylebox(SB_BUTTON_HOVER), Point(), p_size, p_exposed);
				break;
			case DRAW_NORMAL:
				p->draw_stylebox(normal, Point(), p_size, p_exposed);
				break;
			case DRAW_PRESSED:
				p->draw_stylebox(stylebox(SB_BUTTON_PRESSED), Point(), p_size, p_exposed);
				displaced = true;
				break;
			case DRAW_DISABLED:
				break;
		}
	}

	// Places computed wide: fonts, glyph widths and the skin's constants
	// are a script's to set. They are held to the int coordinates where
	// they are drawn.
	int64_t x = (int64_t)L + E;
	int64_t y = (int64_t)T + E;
	// D is kept free even when not pressed. For width 100, side margins 4, E 2 and D 1, x is 6 and
	// w is 87; pressed, x is 7 and the content ends at 94, just inside the right margin.
	int64_t w = (int64_t)p_size.x - L - R - 2 * (int64_t)E - D;
	int64_t h = (int64_t)p_size.y - T - B - 2 * (int64_t)E - D;
	if (displaced) {
		x += D;
		y += D;
	}

	if (constant(C_BUTTON_HAS_CHECKBOX) != 0) {
		Point box = checkbox_size();
		Point bpos(clamp_length(x), clamp_length(y + (h - box.y) / 2));
		if (constant(C_BUTTON_CHECKBOX_SIZE) > 0) {
			p->draw_stylebox(stylebox(is_pressed() ? SB_BUTTON_CHECKED : SB_BUTTON_UNCHECKED), bpos, box);
		} else {
			int b = bitmap(is_pressed() ? BITMAP_BUTTON_CHECKED : BITMAP_BUTTON_UNCHECKED);
			if (b != -1) {
				p->draw_bitmap(b, bpos, Color(255, 255, 255, 255));
			}
		}
		// The space is taken even when there was no bitmap to draw, as the minimum size counts it
		// too.
		x += (int64_t)box.x + S;
		w -= (int64_t)box.x + S;
	}

	int i = effective_icon();
	if (i >= 0 && p->is_bitmap_valid(i)) {
		Point is = p->get_bitmap_size(i);
		p->draw_bitmap(i, Point(clamp_length(x), clamp_length(y + (h - is.y) / 2)), Color(255, 255, 255, 255));
		x += is.x;
		w -= is.x;
		// The gap belongs between icon and text, so an icon alone gets none; the minimum size uses
		// the same condition.
		if (!text.empty()) {
			x += S;
			w -= S;
		}
	}

	if (shortcut != 0) {
		String name = Keyboard::get_code_name(shortcut);
		int nw = p->get_font_string_width(F, name);
		// Set against the right end of the remaining space. Taking its width off w afterwards
		// keeps it out of the area in which the label is centred.
		p->draw_text(F, Point(clamp_length(x + w - nw), clamp_length(y + (h - H) / 2 + A)), name, color(COLOR_BUTTON_SHORTCUT_FONT), -1);
		w -= nw;
	}

	int tw = p->get_font_string_width(F, text);
	// This is the baseline: half the spare height plus the ascent. With h 20, font height 14 and
	// ascent 11 it lies 14 below y.
	int ty = clamp_length(y + A + (h - H) / 2);
	int64_t tx;
	if (text_over_icon) {
		tx = x - tw - 5;
	} else if (constant(C_BUTTON_LABEL_ALIGN_CENTER) != 0) {
		tx = x + (w - tw) / 2;
	} else {
		tx = x;
	}
	p->draw_text(F, Point(clamp_length(tx), ty), text, color(m == DRAW_HOVER ? COLOR_BUTTON_FONT_HOVER : COLOR_BUTTON_FONT), -1);

	if (accelerator >= 0) {
		int64_t ax = tx;
		// Adds the widths of the characters before the accelerator, so the underscore falls under
		// it on the same baseline; for index 1 in "Exit" that is the width of E.
		for (int k = 0; k < accelerator && k < text.length(); k++) {
			ax += p->get_font_char_width(F, text[k]);
		}
		p->draw_text(F, Point(clamp_length(ax), ty), "_", color(COLOR_BUTTON_FONT), -1);
	}

	if (has_focus()) {
		p->draw_stylebox(stylebox(SB_BUTTON_FOCUS), Point(), p_size, p_exposed);
	}
}

// Widths add up while heights take the largest part. An icon of 16x16, S 4, text of 50x14, margins
// of 4 on each side, E 2 and D 1 give 83x29.
Point Button::get_minimum_size_internal() {
	Painter *p = get_painter();
	if (!p) {
		return Point();
	}
	const int S = constant(C_BUTTON_SEPARATION);
	const int E = constant(C_BUTTON_EXTRA_MARGIN);
	const int D = constant(C_BUTTON_DISPLACEMENT);
	const int F = font(FONT_BUTTON);
	// Summed wide and held to the int sizes: fonts, glyph widths and the
	// skin's constants are a script's to set.
	int64_t min_x = 0, min_y = 0;
	int i = effective_icon();
	if (i >= 0 && p->is_bitmap_valid(i)) {
		Point is = p->get_bitmap_size(i);
		min_x += is.x;
		min_y = MAX(min_y, (int64_t)is.y);
		if (!text.empty()) {
			min_x += S;
		}
	}
	min_x += p->get_font_string_width(F, text);
	// Counts with an empty text too, so a button with only an icon is at least one text line high.
	min_y = MAX(min_y, (int64_t)p->get_font_height(F));
	if (constant(C_BUTTON_HAS_CHECKBOX) != 0) {
		Point box = checkbox_size();
		min_x += box.x;
		min_y = MAX(min_y, (int64_t)box.y);
		min_x += S;
	}
	if (shortcut != 0) {
		min_x += (int64_t)S + p->get_font_string_width(F, Keyboard::get_code_name(shortcut));
	}
	const StyleBox &normal = stylebox(SB_BUTTON_NORMAL);
	min_x += (int64_t)p->get_stylebox_margin(normal, MARGIN_LEFT) + p->get_stylebox_margin(normal, MARGIN_RIGHT) + 2 * (int64_t)E + D;
	min_y += (int64_t)p->get_stylebox_margin(normal, MARGIN_TOP) + p->get_stylebox_margin(normal, MARGIN_BOTTOM) + 2 * (int64_t)E + D;
	return Point(clamp_length(min_x), clamp_length(min_y));
}

CheckButton::CheckButton(const String &p_text, int p_icon) :
		Button(p_text, p_icon) {
	// The checkbox shows is_pressed(), which an activation flips only in toggle mode.
	set_toggle_mode(true);
}

CheckButton::CheckButton(int p_icon) :
		Button(p_icon) {
	set_toggle_mode(true);
}

CheckButton::~CheckButton() {}

const StyleBox &CheckButton::stylebox(int p_id) {
	if (p_id >= SB_BUTTON_NORMAL && p_id <= SB_BUTTON_UNCHECKED) {
		// Maps by offset, so the style box ids from normal to unchecked must stay in the same
		// order, without gaps, in both groups.
		p_id = SB_CHECKBUTTON_NORMAL + (p_id - SB_BUTTON_NORMAL);
	}
	return Frame::stylebox(p_id);
}

int CheckButton::font(int p_id) {
	return Frame::font(p_id == FONT_BUTTON ? FONT_CHECKBUTTON : p_id);
}

int CheckButton::bitmap(int p_id) {
	switch (p_id) {
		// Only the two box bitmaps are replaced; other ids, such as the default icon, remain those
		// of a plain button.
		case BITMAP_BUTTON_CHECKED:
			return Frame::bitmap(BITMAP_CHECKBUTTON_CHECKED);
		case BITMAP_BUTTON_UNCHECKED:
			return Frame::bitmap(BITMAP_CHECKBUTTON_UNCHECKED);
		default:
			return Frame::bitmap(p_id);
	}
}

int CheckButton::constant(int p_id) {
	switch (p_id) {
		case C_BUTTON_SEPARATION:
			return Frame::constant(C_CHECKBUTTON_SEPARATION);
		case C_BUTTON_EXTRA_MARGIN:
			return Frame::constant(C_CHECKBUTTON_EXTRA_MARGIN);
		case C_BUTTON_DISPLACEMENT:
			return Frame::constant(C_CHECKBUTTON_DISPLACEMENT);
		// The checkbox and the left-aligned label are fixed here; the skin's values for these two
		// ids are not consulted.
		case C_BUTTON_HAS_CHECKBOX:
			return 1;
		case C_BUTTON_LABEL_ALIGN_CENTER:
			return 0;
		case C_BUTTON_CHECKBOX_SIZE:
			return Frame::constant(C_CHECKBUTTON_CHECKBOX_SIZE);
		default:
			return Frame::constant(p_id);
	}
}

Color CheckButton::color(int p_id) {
	switch (p_id) {
		case COLOR_BUTTON_FONT:
			return Frame::color(COLOR_CHECKBUTTON_FONT);
		case COLOR_BUTTON_FONT_HOVER:
			return Frame::color(COLOR_CHECKBUTTON_FONT_HOVER);
		case COLOR_BUTTON_SHORTCUT_FONT:
			return Frame::color(COLOR_CHECKBUTTON_SHORTCUT_FONT);
		// Ids without a counterpart, such as the focus or other widgets' colours, pass through
		// unchanged.
		default:
			return Frame::color(p_id);
	}
}

} // namespace GUI
