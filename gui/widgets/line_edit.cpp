/*
 * Edits one line of text held as a string with character indexes into it: the cursor, the first
 * visible character and the selection bounds. Keys and mouse events change the text and selection,
 * and cursor moves mostly go through set_cursor_pos(), which clamps the index and scrolls the
 * view. The drawing then starts at the first visible character and stops where the room ends. User
 * edits announce themselves through text_changed_signal, while set_text(), clear() and
 * append_at_cursor() stay silent. Each edit saves the previous text for a single step of undo.
 */
#include "gui/widgets/line_edit.h"

#include "gui/base/painter.h"
#include "gui/base/skin.h"
#include "os/keyboard.h"
#include "os/shell.h"

namespace GUI {

LineEdit::LineEdit(const String &p_text, bool p_masked) :
		width(0), height(0), editable(true), masked(p_masked), text(p_text), cursor_pos(0), window_pos(0), max_length(0) {
	reset_selection_fields();
	update();
	set_focus_mode(FOCUS_ALL);
	set_fill_vertical(false);
}

LineEdit::~LineEdit() {}

// Also ends a drag and forgets the last Shift state, so a caller that wants either must set it
// after this call.
void LineEdit::reset_selection_fields() {
	selection_begin = 0;
	selection_end = 0;
	selection_anchor = 0;
	selection_active = false;
	dragging = false;
	shift_memory = false;
}

void LineEdit::selection_clear() {
	reset_selection_fields();
	update();
}

// Orders anchor and cursor into a half-open range, begin included and end not. Anchor 5 and cursor
// 2 give 2 to 5, which covers characters 2, 3 and 4; an equal pair means no selection.
void LineEdit::selection_fill_at_cursor() {
	selection_begin = selection_anchor < cursor_pos ? selection_anchor : cursor_pos;
	selection_end = selection_anchor < cursor_pos ? cursor_pos : selection_anchor;
	selection_active = selection_begin != selection_end;
}

// Called before the cursor moves. The first move with Shift fixes the anchor at the old cursor and
// later ones keep it: from cursor 3, two Shift+Right presses select 3 to 4, then 3 to 5. A move
// without Shift drops the selection.
void LineEdit::shift_selection_check_pre(bool p_shift) {
	if (p_shift) {
		if (!shift_memory) {
			selection_anchor = cursor_pos;
		}
	} else {
		selection_clear();
	}
}

// Called after the cursor has moved, so that the range reaches its new place.
void LineEdit::shift_selection_check_post(bool p_shift) {
	if (p_shift) {
		selection_fill_at_cursor();
	}
}

void LineEdit::selection_delete() {
	if (selection_active) {
		undo_text = text;
		text.erase(selection_begin, selection_end - selection_begin);
		cursor_pos = selection_begin < text.length() ? selection_begin : text.length();
		// Keeps the view from starting to the right of the cursor.
		if (window_pos > cursor_pos) {
			window_pos = cursor_pos;
		}
	}
	selection_clear();
}

void LineEdit::copy_text() {
	if (selection_active && Shell::get_singleton()) {
		Shell::get_singleton()->clipput(text.substr(selection_begin, selection_end - selection_begin));
	}
}

void LineEdit::cut_text() {
	if (!selection_active) {
		return;
	}
	undo_text = text;
	if (Shell::get_singleton()) {
		Shell::get_singleton()->clipput(text.substr(selection_begin, selection_end - selection_begin));
	}
	selection_delete();
}

void LineEdit::paste_text() {
	String got = Shell::get_singleton() ? Shell::get_singleton()->clipget() : String();
	// An empty clipboard leaves the selected text in place.
	if (!got.empty()) {
		if (selection_active) {
			selection_delete();
		}
		append_at_cursor(got);
	}
	text_changed_signal.call(text);
}

void LineEdit::clear_internal() {
	cursor_pos = 0;
	window_pos = 0;
	undo_text = String();
	text = String();
	update();
}

void LineEdit::clear() {
	clear_internal();
}

void LineEdit::set_text(const String &p_text) {
	clear_internal();
	append_at_cursor(p_text);
	update();
	// append_at_cursor() left the cursor at the end and saved the empty text for undo. Both are
	// reset, so the view shows the start of the line and undo does not lead back to an empty
	// field.
	cursor_pos = 0;
	window_pos = 0;
	undo_text = String();
}

void LineEdit::append_at_cursor(const String &p_text) {
	if (max_length > 0 && text.length() + p_text.length() > max_length) {
		return;
	}
	undo_text = text;
	text = text.substr(0, cursor_pos) + p_text + text.substr(cursor_pos, text.length() - cursor_pos);
	// Comes after the text has grown, because the position is clamped to the current length.
	set_cursor_pos(cursor_pos + p_text.length());
}

// Removes the character before the cursor. It does not save the undo text; key() does that before
// calling.
void LineEdit::delete_char() {
	if (text.empty() || cursor_pos == 0) {
		return;
	}
	text.erase(cursor_pos - 1, 1);
	set_cursor_pos(cursor_pos - 1);
	text_changed_signal.call(text);
}

void LineEdit::select_all() {
	if (text.empty()) {
		return;
	}
	selection_begin = 0;
	selection_end = text.length();
	selection_active = true;
	update();
}

void LineEdit::set_max_length(int p_length) {
	// A negative limit means no limit, like 0.
	max_length = p_length < 0 ? 0 : p_length;
}

// Pixels left for text between the style box margins and the inner margin; negative in a very
// narrow widget. The painter is used unchecked, so the caller must have made sure of one.
int LineEdit::inner_width() {
	Painter *p = get_painter();
	const StyleBox &box = stylebox(SB_LINE_EDIT_NORMAL);
	return clamp_length((int64_t)width - p->get_stylebox_margin(box, MARGIN_LEFT) - p->get_stylebox_margin(box, MARGIN_RIGHT) - 2 * (int64_t)constant(C_LINE_EDIT_MARGIN));
}

// Clamps the position to 0 up to the text length, then scrolls so that the cursor is in view.
void LineEdit::set_cursor_pos(int p_pos) {
	if (p_pos > text.length()) {
		p_pos = text.length();
	}
	if (p_pos < 0) {
		p_pos = 0;
	}
	cursor_pos = p_pos;
	Painter *p = get_painter();
	if (!p) {
		window_pos = cursor_pos;
		return;
	}
	// A cursor at or left of the view's start becomes the first visible character.
	if (cursor_pos <= window_pos) {
		window_pos = cursor_pos;
		update();
		return;
	}
	int w = inner_width();
	// No room for text, as before the first resize; resize() repeats this call once a width is
	// known.
	if (w < 0) {
		return;
	}
	int f = font(FONT_LINE_EDIT);
	const String::CharType *chars = text.c_str();
	const int len = text.length();
	// Over a long span (End on a long line) the widths of the first 256
	// codes are asked once, not once per character.
	int widths[256];
	const bool table = cursor_pos - window_pos > 256;
	if (table) {
		for (unsigned int code = 0; code < 256; code++) {
			widths[code] = p->get_font_char_width(f, code);
		}
	}
	auto width_of = [&](unsigned int p_char) {
		return table && p_char < 256 ? widths[p_char] : p->get_font_char_width(f, p_char);
	};
	int64_t s = 0; // wide: glyph widths are a script's to give
	for (int i = window_pos; i < cursor_pos; i++) {
		s += width_of((unsigned int)chars[i]);
	}
	// Drops characters from the left until the text before the cursor is narrower than the room,
	// which leaves at least a pixel for the cursor. With four glyphs of 10 and a room of 35, the
	// sum 40 falls to 30 and the view starts at 1.
	while (s >= w && window_pos < len) {
		s -= width_of((unsigned int)chars[window_pos]);
		window_pos++;
	}
	update();
}

void LineEdit::set_cursor_at_pixel_pos(int p_x) {
	Painter *p = get_painter();
	int index = window_pos;
	if (p) {
		int f = font(FONT_LINE_EDIT);
		int64_t pen = (int64_t)p->get_stylebox_margin(stylebox(SB_LINE_EDIT_NORMAL), MARGIN_LEFT) + constant(C_LINE_EDIT_MARGIN);
		for (; index < text.length(); index++) {
			int cw = p->get_font_char_width(f, text[index]);
			pen += cw;
			// pen is now the right edge of this character, so the click fell on it. A click in its
			// right half puts the cursor after it: with the text starting at 4 and a glyph of 10,
			// x = 11 gives 14 - 11 = 3, below 5, and index 1, while x = 7 gives index 0. A click
			// beyond the text ends at its length.
			if (pen > p_x) {
				if (pen - p_x < cw / 2) {
					index++;
				}
				break;
			}
		}
	}
	set_cursor_pos(index);
}

void LineEdit::resize(const Point &p_new_size) {
	width = p_new_size.x;
	height = p_new_size.y;
	// The position is unchanged; the call scrolls the view to suit the new width.
	set_cursor_pos(cursor_pos);
}

void LineEdit::focus_leave() {
	lost_focus_signal.call();
}

// Listeners hear of a hidden window in the same way as of lost focus.
void LineEdit::window_hid() {
	lost_focus_signal.call();
}

bool LineEdit::key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool, int p_modifier_mask) {
	if (!p_pressed) {
		return false;
	}
	const bool shift = (p_modifier_mask & KEY_MASK_SHIFT) != 0;
	// Shift is taken out of the code, so the cases match with or without it; other modifiers stay
	// in, so Ctrl+Left does not match KEY_LEFT.
	const unsigned long code = (unsigned long)(p_modifier_mask & ~KEY_MASK_SHIFT) | p_scancode;
	switch (code) {
		case KEY_BACKSPACE:
			if (editable) {
				undo_text = text;
				if (selection_active) {
					selection_delete();
					text_changed_signal.call(text);
				} else {
					delete_char();
				}
			}
			break;
		case KEY_DELETE:
			if (editable) {
				undo_text = text;
				if (selection_active) {
					selection_delete();
					text_changed_signal.call(text);
				} else if (cursor_pos < text.length()) {
					// Deletes forward by stepping over the character and deleting backward. In
					// "abcd" with the cursor at 1, it moves to 2, removes "b" and returns to 1.
					set_cursor_pos(cursor_pos + 1);
					delete_char();
				}
			}
			break;
		case KEY_RETURN:
			text_enter_signal.call(text);
			return true;
		case KEY_LEFT:
		case KEY_RIGHT:
		case KEY_HOME:
		case KEY_END: {
			shift_selection_check_pre(shift);
			int to = code == KEY_LEFT ? cursor_pos - 1 : (code == KEY_RIGHT ? cursor_pos + 1 : (code == KEY_HOME ? 0 : text.length()));
			set_cursor_pos(to);
			shift_selection_check_post(shift);
		} break;
		case KEY_MASK_CTRL | KEY_c:
			copy_text();
			break;
		case KEY_MASK_CTRL | KEY_x:
			if (editable) {
				cut_text();
			}
			break;
		case KEY_MASK_CTRL | KEY_v:
		case KEY_MASK_CTRL | KEY_y:
			if (editable) {
				paste_text();
			}
			break;
		case KEY_MASK_CTRL | KEY_k:
			if (editable) {
				// The selection goes first, as its bounds could point past the shortened text. The
				// cursor then stands at the new end and needs no move.
				selection_clear();
				undo_text = text;
				text = text.substr(0, cursor_pos);
				text_changed_signal.call(text);
			}
			break;
		case KEY_MASK_CTRL | KEY_u:
			if (editable) {
				selection_clear();
				undo_text = text;
				text = text.substr(cursor_pos, text.length() - cursor_pos);
				// The text before the cursor is gone, so the old cursor position now is index 0.
				set_cursor_pos(0);
				text_changed_signal.call(text);
			}
			break;
		case KEY_MASK_CTRL | KEY_z:
			if (editable) {
				text = undo_text;
				// Clamps the cursor to the restored text, which may be shorter. undo_text is not
				// swapped, so a second press brings nothing new.
				set_cursor_pos(cursor_pos);
				text_changed_signal.call(text);
			}
			break;
		default:
			// Control codes are not text. Delete with a modifier other than Shift misses its case
			// above and must not be typed as a character either.
			if (p_unicode < 32 || p_scancode == KEY_DELETE) {
				return false;
			}
			if (editable) {
				selection_delete();
				const wchar_t one[2] = { (wchar_t)p_unicode, 0 };
				append_at_cursor(String(one, 1));
				text_changed_signal.call(text);
			}
			break;
	}
	// Remembered for the next key, which by it either keeps the anchor or sets a new one.
	shift_memory = shift;
	update();
	return true;
}

void LineEdit::mouse_button(const Point &p_pos, int p_button, bool p_pressed, int) {
	if (p_button != BUTTON_LEFT) {
		return;
	}
	if (p_pressed) {
		set_cursor_at_pixel_pos(p_pos.x);
		// A press inside the selection keeps it for now and starts no drag; the release then
		// clears it. A press elsewhere starts a new selection at the cursor.
		if (!selection_active || cursor_pos < selection_begin || cursor_pos > selection_end) {
			selection_clear();
			// Set after selection_clear(), which resets it.
			dragging = true;
			selection_anchor = cursor_pos;
		}
		if (!editable) {
			non_editable_clicked_signal.call();
		}
		update();
		return;
	}
	// The end of a drag keeps what was selected.
	if (dragging) {
		dragging = false;
	} else {
		selection_clear();
	}
}

void LineEdit::mouse_motion(const Point &p_pos, const Point &, int p_button_mask) {
	if (dragging && (p_button_mask & BUTTON_MASK_LEFT)) {
		set_cursor_at_pixel_pos(p_pos.x);
		selection_fill_at_cursor();
	}
}

Point LineEdit::get_minimum_size_internal() {
	Painter *p = get_painter();
	if (!p) {
		return Point();
	}
	const StyleBox &box = stylebox(SB_LINE_EDIT_NORMAL);
	// Summed wide and held to the int sizes: the font and the skin's
	// constants are a script's to set.
	int64_t c = constant(C_LINE_EDIT_MARGIN);
	int w = clamp_length((int64_t)p->get_stylebox_margin(box, MARGIN_LEFT) + p->get_stylebox_margin(box, MARGIN_RIGHT) + 2 * c);
	int min_w = constant(C_LINE_EDIT_MIN_WIDTH);
	int h = clamp_length((int64_t)p->get_stylebox_margin(box, MARGIN_TOP) + p->get_stylebox_margin(box, MARGIN_BOTTOM) + p->get_font_height(font(FONT_LINE_EDIT)) + 2 * c);
	return Point(w > min_w ? w : min_w, h);
}

void LineEdit::draw(const Point &, const Point &p_size, const Rect &p_exposed) {
	Painter *p = get_painter();
	if (!p) {
		return;
	}
	const StyleBox &box = stylebox(SB_LINE_EDIT_NORMAL);
	p->draw_stylebox(box, Point(), p_size, p_exposed);
	if (has_focus()) {
		p->draw_stylebox(stylebox(SB_LINE_EDIT_FOCUS), Point(), p_size, p_exposed);
	}
	// Places computed wide (the font and the skin's constants are a
	// script's to set) and held to the int coordinates where drawn.
	const int64_t c = constant(C_LINE_EDIT_MARGIN);
	const int f = font(FONT_LINE_EDIT);
	int64_t x = p->get_stylebox_margin(box, MARGIN_LEFT) + c;
	const int64_t right = (int64_t)p_size.x - p->get_stylebox_margin(box, MARGIN_RIGHT) - c;
	const int h = clamp_length((int64_t)p_size.y - p->get_stylebox_margin(box, MARGIN_TOP) - p->get_stylebox_margin(box, MARGIN_BOTTOM) - 2 * c);
	const int64_t y64 = p->get_stylebox_margin(box, MARGIN_TOP) + c + ((int64_t)h - p->get_font_height(f)) / 2;
	const int y = clamp_length(y64);
	const int baseline = clamp_length(y64 + p->get_font_ascent(f));
	const bool focus = has_focus();
	int i = window_pos;
	for (; i < text.length(); i++) {
		int w = p->get_font_char_width(f, masked ? '*' : (unsigned int)text[i]);
		// A character that would not fit whole is left out, along with those after it.
		if (x + w > right) {
			break;
		}
		bool selected = selection_active && selection_begin <= i && i < selection_end;
		// The fill goes under the glyph, so it is drawn first.
		if (selected) {
			p->draw_fill_rect(Point(clamp_length(x), y), Point(w, h), color(COLOR_LINE_EDIT_SELECTION));
		}
		const wchar_t one[2] = { masked ? (wchar_t)'*' : (wchar_t)(text[i] & 0xFF), 0 };
		p->draw_text(f, Point(clamp_length(x), baseline), String(one, 1), color(selected ? COLOR_LINE_EDIT_FONT_SELECTED : COLOR_LINE_EDIT_FONT), -1);
		if (i == cursor_pos && focus) {
			p->draw_fill_rect(Point(clamp_length(x), y), Point(1, h), color(COLOR_LINE_EDIT_CURSOR));
		}
		x += w;
	}
	// Covers a cursor at the end of the text, or at the first character that did not fit; the loop
	// drew neither.
	if (i == cursor_pos && focus) {
		p->draw_fill_rect(Point(clamp_length(x), y), Point(1, h), color(COLOR_LINE_EDIT_CURSOR));
	}
}

} // namespace GUI
