/*
 * A multi-line text editor that holds its text as a vector of lines, with a cursor, one selection
 * and a scroll position. Keys and mouse move the cursor through set_row() and set_col(), which
 * keep it inside the text and call adjust_viewport_to_cursor(); that scrolls and passes the line
 * count, visible rows and first row to the range. Scrolling by the range comes back through
 * value_changed(). Edits change the lines at the cursor and send text_changed_signal, and undo is
 * a single snapshot of the lines. There must be at least one line, since lines[row] is read
 * without a test.
 */
#include "gui/widgets/text_edit.h"

#include "gui/base/painter.h"
#include "gui/base/skin.h"
#include "os/keyboard.h"
#include "os/shell.h"

namespace GUI {

TextEdit::TextEdit() :
		desired_x(0),
		col(0),
		row(0),
		h_scroll(0),
		first_row(0),
		sel_from_col(0),
		sel_from_row(0),
		sel_to_col(0),
		sel_to_row(0),
		sel_active(false),
		mouse_selecting(false),
		shift_selecting(false),
		max_chars(0),
		readonly(false),
		in_set_row(false),
		wrap(false),
		sel_anchor_col(0),
		sel_anchor_row(0) {
	// Puts in the first empty line, which the cursor code relies on.
	clear();
	set_focus_mode(FOCUS_ALL);
}

TextEdit::~TextEdit() {
}

/* Measurements */

int TextEdit::get_row_height() {
	Painter *p = get_painter();
	if (!p) {
		return 0;
	}
	return clamp_length((int64_t)p->get_font_height(font(FONT_TEXT_EDIT)) + constant(C_TEXT_EDIT_LINE_SPACING));
}

// Counts whole rows only: a height of 100, a box minimum of 6 and rows of 18 give 94 / 18 = 5.
int TextEdit::get_visible_rows() {
	Painter *p = get_painter();
	int rh = get_row_height();
	if (!p || rh <= 0) {
		return 0; // no rows without a row height
	}
	const int64_t h = (int64_t)size_cache.y - p->get_stylebox_min_size(stylebox(SB_TEXT_EDIT), false).y;
	return h > 0 ? (int)(h / rh) : 0;
}

Point TextEdit::get_minimum_size_internal() {
	Painter *p = get_painter();
	return p ? p->get_stylebox_min_size(stylebox(SB_TEXT_EDIT), false) : Point();
}

int TextEdit::text_width() {
	Painter *p = get_painter();
	return clamp_length((int64_t)size_cache.x - (p ? p->get_stylebox_min_size(stylebox(SB_TEXT_EDIT), false).x : 0));
}

// Sums the widths of the characters before the column; a column past the end counts as the end.
int TextEdit::get_pixel_pos_for(int p_column, const String &p_line) {
	Painter *p = get_painter();
	if (!p || p_column <= 0) {
		return 0;
	}
	const int f = font(FONT_TEXT_EDIT);
	const int n = MIN(p_column, p_line.length());
	int64_t x = 0;
	for (int i = 0; i < n; i++) {
		x += p->get_font_char_width(f, p_line[i]);
	}
	return clamp_length(x);
}

// Gives the column after the first character whose right edge reaches p_x. With characters 10
// wide, 1 to 10 give column 1 and 11 gives 2. A position from get_pixel_pos_for(), here 30 for
// column 3, therefore maps back to the same column.
int TextEdit::get_char_pos_for(int p_x, const String &p_line) {
	Painter *p = get_painter();
	if (!p || p_x <= 0) {
		return 0;
	}
	const int f = font(FONT_TEXT_EDIT);
	const int len = p_line.length();
	int64_t x = 0;
	for (int i = 0; i < len; i++) {
		x += p->get_font_char_width(f, p_line[i]);
		if (x >= p_x) {
			return i + 1;
		}
	}
	return len;
}

int TextEdit::get_char_count() const {
	int n = 0;
	for (int i = 0; i < lines.size(); i++) {
		n += lines[i].length();
	}
	// Each line break counts as one character, so "ab" and "c" on two rows make 4.
	return n + lines.size() - 1;
}

/* Text access */

String &TextEdit::line_ref(int p_row) {
	return lines[p_row];
}

String TextEdit::get_line(int p_index) const {
	if (p_index < 0 || p_index >= lines.size()) {
		return String();
	}
	return lines[p_index];
}

// Stored selection ends are not moved by edits and may point outside the text. In a text of three
// rows, row 5 becomes the end of row 2, and a negative row becomes the very start.
void TextEdit::clamp_position(int *r_col, int *r_row) const {
	const int last = lines.size() - 1;
	if (*r_row < 0) {
		*r_row = 0;
		*r_col = 0;
	} else if (*r_row > last) {
		// Below the text: its end.
		*r_row = last;
		*r_col = lines[last].length();
	}
	*r_col = MAX(0, MIN(*r_col, lines[*r_row].length()));
}

// True only when something remains selected after both ends are held to the text. Without an
// active selection the outputs are left unwritten, so callers must test the result or set them
// first.
bool TextEdit::clamped_selection(int *r_from_col, int *r_from_row, int *r_to_col, int *r_to_row) const {
	if (!sel_active) {
		return false;
	}
	*r_from_col = sel_from_col;
	*r_from_row = sel_from_row;
	*r_to_col = sel_to_col;
	*r_to_row = sel_to_row;
	clamp_position(r_from_col, r_from_row);
	clamp_position(r_to_col, r_to_row);
	return *r_from_row < *r_to_row || (*r_from_row == *r_to_row && *r_from_col < *r_to_col);
}

// Answers just the selected text while there is a selection, which copy_text() depends on, and
// otherwise the whole text. Rows are joined by "\n" with none after the last.
String TextEdit::get_text() const {
	int fc, fr, tc, tr;
	String out;
	if (clamped_selection(&fc, &fr, &tc, &tr)) {
		for (int r = fr; r <= tr; r++) {
			const String &l = lines[r];
			int from = r == fr ? fc : 0;
			int to = r == tr ? tc : l.length();
			if (r > fr) {
				out += "\n";
			}
			out += l.substr(from, to - from);
		}
		return out;
	}
	for (int r = 0; r < lines.size(); r++) {
		if (r > 0) {
			out += "\n";
		}
		out += lines[r];
	}
	return out;
}

void TextEdit::clear() {
	lines = Vector<String>();
	lines.push_back(String());
	desired_x = 0;
	col = 0;
	row = 0;
	h_scroll = 0;
	first_row = 0;
	// The old selection would point into text that is gone.
	sel_from_col = sel_from_row = sel_to_col = sel_to_row = 0;
	sel_active = false;
	mouse_selecting = false;
	shift_selecting = false;
}

void TextEdit::set_text(const String &p_text) {
	clear();
	append_at_cursor(p_text, true);
	// Appending left the cursor and the view at the end of the text. They go back to the start
	// before the range is set, or value_changed() would find the cursor below the visible rows and
	// move it.
	desired_x = 0;
	col = 0;
	row = 0;
	h_scroll = 0;
	first_row = 0;
	if (get_range()) {
		get_range()->set(0);
	}
	update();
}

/* Cursor */

void TextEdit::recompute_desired_x() {
	desired_x = get_pixel_pos_for(col, lines[row]);
}

// A sideways move also renews desired_x, the pixel position that set_row() aims for.
void TextEdit::set_col(int p_col) {
	if (p_col < 0) {
		p_col = 0;
	}
	col = MIN(p_col, lines[row].length());
	recompute_desired_x();
	adjust_viewport_to_cursor();
}

void TextEdit::set_row(int p_row) {
	// adjust_viewport_to_cursor() sets the range, whose change can come back through
	// value_changed() into this method; the flag stops that recursion.
	if (in_set_row) {
		return;
	}
	in_set_row = true;
	if (p_row < 0) {
		p_row = 0;
	}
	if (p_row >= lines.size()) {
		p_row = lines.size() - 1;
	}
	row = p_row;
	// The column comes from desired_x, which is left unchanged, so moving down through a short
	// line and on to a long one returns to the earlier position. Callers wanting an exact column
	// must call set_col() afterwards.
	col = get_char_pos_for(desired_x, lines[row]);
	adjust_viewport_to_cursor();
	in_set_row = false;
}

void TextEdit::adjust_viewport_to_cursor() {
	if (row < first_row) {
		first_row = row;
	}
	if (!get_painter()) {
		return;
	}
	const int vr = get_visible_rows();
	// Scrolls just far enough to make the cursor's row the last visible one: row 12 with 5 visible
	// rows gives first_row 8.
	if (vr > 0 && row >= (int64_t)first_row + vr) {
		first_row = row - vr + 1;
	}
	const int x = get_pixel_pos_for(col, lines[row]);
	const int tw = text_width();
	// The same sideways: a cursor at pixel 250 in a text area 200 wide gives h_scroll 50.
	if (x > (int64_t)h_scroll + tw) {
		h_scroll = clamp_length((int64_t)x - tw);
	}
	if (x < h_scroll) {
		h_scroll = x;
	}
	update();
	RangeBase *r = get_range();
	if (r) {
		// The value goes last, so the range already has the present line count and page when it
		// arrives.
		r->set_max(lines.size());
		r->set_page(vr);
		r->set(first_row);
	}
}

void TextEdit::value_changed(double p_value) {
	// The range is a script's to set: its value is held to the rows there
	// are (not a number: the first).
	const int last = lines.size() > 0 ? lines.size() - 1 : 0;
	// Compared as a double before the cast, because casting a NaN or a number beyond int is
	// undefined.
	if (p_value >= 0 && p_value <= last) {
		first_row = (int)p_value;
	} else {
		first_row = p_value > last ? last : 0;
	}
	const int vr = get_visible_rows();
	// The cursor is brought into the visible rows, or the call below would scroll straight back to
	// it. With first_row 10 and 5 visible rows, a cursor on row 3 goes to 10 and one on row 20
	// goes to 14.
	if (first_row > row) {
		set_row(first_row);
	}
	if (vr > 0 && row >= (int64_t)first_row + vr) {
		set_row(clamp_length((int64_t)first_row + vr - 1));
	}
	adjust_viewport_to_cursor();
	update();
}

void TextEdit::resize(const Point &p_new_size) {
	size_cache = p_new_size;
	adjust_viewport_to_cursor();
}

/* Editing */

void TextEdit::backspace_at_cursor() {
	if (col > 0) {
		line_ref(row).erase(col - 1, 1);
		col--;
	} else if (row == 0) {
		return;
	} else {
		// At column 0 the row is joined to the one above. The cursor takes the old length of that
		// row, which is where the two texts meet.
		String joined = lines[row - 1];
		col = joined.length();
		joined += lines[row];
		lines[row - 1] = joined;
		lines.remove(row);
		row--;
	}
	recompute_desired_x();
	update();
	text_changed_signal.call();
}

// Steps over the next character, or on to the start of the next row, and lets
// backspace_at_cursor() remove what was passed. At the end of the text nothing is removed.
void TextEdit::delete_at_cursor() {
	if (col < lines[row].length()) {
		col++;
		backspace_at_cursor();
	} else if (row < lines.size() - 1) {
		row++;
		col = 0;
		backspace_at_cursor();
	}
	recompute_desired_x();
}

void TextEdit::newline_at_cursor() {
	// A line break counts against the limit. The refusal is silent, so a caller that needs to know
	// compares the line count, as new_text_at_cursor() does.
	if (max_chars > 0 && get_char_count() >= max_chars) {
		return;
	}
	const String &l = lines[row];
	// The tail must be taken before the row is cut, since l refers to that same row.
	String rest = l.substr(col, l.length() - col);
	lines[row] = l.left(col);
	lines.insert(row + 1, rest);
	row++;
	col = 0;
	recompute_desired_x();
	update();
	text_changed_signal.call();
}

String TextEdit::cut_to_limit(const String &p_text) {
	if (max_chars <= 0) {
		return p_text;
	}
	// With a limit of 10 and 8 characters present, two more fit. A limit of zero or less means
	// none.
	const int room = max_chars - get_char_count();
	if (p_text.length() > room) {
		return p_text.left(room);
	}
	return p_text;
}

void TextEdit::new_text_at_cursor(const String &p_text) {
	String text = cut_to_limit(p_text);
	// Wrapping looks at the row as it stands before the insertion: one already too wide is broken
	// at its last space, or in the middle when it has none. "hello big world" becomes "hello big"
	// and "world", with the space dropped and the cursor at the end of the new row.
	if (wrap && get_painter() && get_pixel_pos_for(lines[row].length(), lines[row]) > text_width()) {
		const String &l = lines[row];
		int e = l.find_last(" ");
		const bool at_space = e >= 0;
		if (!at_space) {
			e = l.length() / 2;
		}
		const int old_col = col;
		const int old_count = lines.size();
		col = e;
		newline_at_cursor();
		if (lines.size() == old_count) {
			col = old_col; // the break was refused: nothing moves
		} else {
			if (at_space) {
				line_ref(row).erase(0, 1);
			}
			col = lines[row].length();
		}
	}
	line_ref(row).insert(col, text);
	set_col(col + text.length());
	recompute_desired_x();
	text_changed_signal.call();
}

void TextEdit::append_at_cursor(const String &p_text, bool p_save_undo) {
	if (p_save_undo) {
		undo_lines = lines;
	}
	String text = cut_to_limit(p_text);
	// Empty text counts as no fields, so nothing is inserted. Otherwise a break goes in before
	// each field but the first, and a trailing "\n" ends in an empty field, which leaves the
	// cursor on a new row.
	const int n = text.empty() ? 0 : text.get_slice_count("\n");
	text.replace("\r", "");
	// The fields one after the other: taking each by its index would
	// rescan the text from its start every time.
	int from = 0;
	for (int i = 0; i < n; i++) {
		int to = text.find("\n", from);
		if (to < 0) {
			to = text.length();
		}
		if (i > 0) {
			newline_at_cursor();
		}
		new_text_at_cursor(text.substr(from, to - from));
		from = to + 1;
	}
	recompute_desired_x();
}

void TextEdit::selection_clear() {
	sel_from_col = sel_from_row = sel_to_col = sel_to_row = 0;
	sel_active = false;
	mouse_selecting = false;
	shift_selecting = false;
	update();
}

void TextEdit::selection_delete() {
	int fc, fr, tc, tr;
	if (!clamped_selection(&fc, &fr, &tc, &tr)) {
		selection_clear();
		return;
	}
	// Taken once before any change; backspace_at_cursor() takes no snapshot, so the joins below
	// leave this one intact.
	undo_lines = lines;
	if (fr == tr) {
		line_ref(fr).erase(fc, tc - fc);
		text_changed_signal.call();
	} else {
		// Over several rows, the first keeps its head, the last its tail, and the rows between are
		// emptied. The cursor then stays at column 0 after joining an empty row, so each backspace
		// joins one more row until fr is reached.
		lines[fr] = lines[fr].left(fc);
		for (int r = fr + 1; r < tr; r++) {
			lines[r] = String();
		}
		const String &end = lines[tr];
		lines[tr] = end.substr(tc, end.length() - tc);
		row = tr;
		col = 0;
		while (row > fr) {
			backspace_at_cursor();
		}
	}
	// set_row() picks a column of its own from desired_x, so the exact column has to be set after
	// it.
	set_row(fr);
	set_col(fc);
	selection_clear();
}

void TextEdit::copy_text() {
	if (sel_active && Shell::get_singleton()) {
		Shell::get_singleton()->clipput(get_text());
	}
}

void TextEdit::cut_text() {
	if (sel_active) {
		// Copying comes first because deleting clears the selection that get_text() reads.
		copy_text();
		selection_delete();
	}
}

void TextEdit::paste_text() {
	String clip = Shell::get_singleton() ? Shell::get_singleton()->clipget() : String();
	if (!clip.empty()) {
		selection_delete();
		append_at_cursor(clip, true);
	}
	text_changed_signal.call();
}

/* Selection extension */

void TextEdit::shift_selection_check_pre(bool p_shift) {
	// The anchor is taken before the cursor moves, and only by the first shifted key in a run;
	// later ones extend from the same place.
	if (p_shift && !shift_selecting) {
		sel_anchor_col = col;
		sel_anchor_row = row;
	}
}

void TextEdit::shift_selection_check_post(bool p_shift) {
	if (p_shift) {
		selection_fill_at_cursor();
	}
}

void TextEdit::selection_fill_at_cursor() {
	extend_selection_to(col, row);
}

// Stores the ends in text order whichever way the selection grows: an anchor on row 4 and a cursor
// on row 2 give a selection from 2 to 4. When both ends meet, nothing is selected.
void TextEdit::extend_selection_to(int p_col, int p_row) {
	const bool anchor_first = sel_anchor_row < p_row || (sel_anchor_row == p_row && sel_anchor_col <= p_col);
	if (anchor_first) {
		sel_from_col = sel_anchor_col;
		sel_from_row = sel_anchor_row;
		sel_to_col = p_col;
		sel_to_row = p_row;
	} else {
		sel_from_col = p_col;
		sel_from_row = p_row;
		sel_to_col = sel_anchor_col;
		sel_to_row = sel_anchor_row;
	}
	sel_active = sel_from_col != sel_to_col || sel_from_row != sel_to_row;
	update();
}

/* Keys */

bool TextEdit::key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool p_echo, int p_modifier_mask) {
	(void)p_echo;
	if (!p_pressed) {
		return false;
	}
	const bool shift = (p_modifier_mask & KEY_MASK_SHIFT) != 0;
	// Shift is left out, so a shifted arrow matches the plain arrow's case, while Ctrl with an
	// arrow matches no navigation case.
	const unsigned long code = (p_scancode & KEY_CODE_MASK) | (unsigned long)(p_modifier_mask & (KEY_MASK_CTRL | KEY_MASK_ALT | KEY_MASK_META));
	const int vr = get_visible_rows();
	bool navigation = true;
	switch (code) {
		case KEY_UP:
		case KEY_DOWN:
		case KEY_RIGHT:
		case KEY_LEFT:
		case KEY_HOME:
		case KEY_END:
		case KEY_PAGEUP:
		case KEY_PAGEDOWN:
			break;
		default:
			navigation = false;
	}
	if (navigation) {
		if (shift) {
			shift_selection_check_pre(true);
		} else {
			selection_clear();
		}
		switch (code) {
			case KEY_UP:
				set_row(row - 1);
				break;
			case KEY_DOWN:
				set_row(row + 1);
				break;
			case KEY_RIGHT:
				set_col(col + 1);
				break;
			case KEY_LEFT:
				set_col(col - 1);
				break;
			case KEY_HOME:
				set_col(0);
				break;
			case KEY_END:
				set_col(lines[row].length());
				break;
			case KEY_PAGEUP:
				set_row(row - vr);
				break;
			case KEY_PAGEDOWN:
				set_row(row + vr);
				break;
		}
		shift_selection_check_post(shift);
		// Stored after the move, because shift_selection_check_pre() needs the state left by the
		// previous key.
		shift_selecting = shift;
		return true;
	}
	switch (code) {
		case KEY_BACKSPACE:
			if (!readonly) {
				if (sel_active) {
					selection_delete();
				} else {
					backspace_at_cursor();
				}
			}
			break;
		case KEY_DELETE:
			if (!readonly) {
				if (sel_active) {
					selection_delete();
				} else {
					delete_at_cursor();
				}
			}
			break;
		case KEY_RETURN:
			if (!readonly) {
				newline_at_cursor();
			}
			break;
		case KEY_MASK_CTRL | KEY_c:
			copy_text();
			break;
		case KEY_MASK_CTRL | KEY_x:
			if (!readonly) {
				cut_text();
			}
			break;
		case KEY_MASK_CTRL | KEY_v:
		case KEY_MASK_CTRL | KEY_y:
			if (!readonly) {
				paste_text();
			}
			break;
		case KEY_MASK_CTRL | KEY_k:
			if (!readonly) {
				selection_clear();
				undo_lines = lines;
				// Keeps what is before the cursor: at column 3, "abcdef" becomes "abc". The Ctrl+U
				// case below keeps the rest, "def", and moves to column 0.
				lines[row] = lines[row].left(col);
				update();
				text_changed_signal.call();
			}
			break;
		case KEY_MASK_CTRL | KEY_u:
			if (!readonly) {
				selection_clear();
				undo_lines = lines;
				const String &l = lines[row];
				lines[row] = l.substr(col, l.length() - col);
				set_col(0);
				text_changed_signal.call();
			}
			break;
		case KEY_MASK_CTRL | KEY_z:
			if (!readonly && undo_lines.size() > 0) {
				// Without a snapshot there is nothing to go back to; the
				// text keeps at least its one line either way.
				lines = undo_lines;
				selection_clear();
				// Saved because set_row() overwrites col. Both calls also hold the cursor to the
				// restored lines, which may be fewer or shorter.
				const int c = col;
				set_row(row);
				set_col(c);
				update();
				text_changed_signal.call();
			}
			break;
		default:
			// Control codes are not typed, and the key is reported as unused. From 32 up it counts
			// as used even when the text is read-only.
			if (p_unicode < 32) {
				return false;
			}
			if (!readonly) {
				if (sel_active) {
					selection_delete();
				}
				String typed;
				typed += (String::CharType)p_unicode;
				append_at_cursor(typed, true);
			}
	}
	shift_selecting = shift;
	return true;
}

/* Mouse */

bool TextEdit::pointed_position(const Point &p_pos, int *r_col, int *r_row) {
	Painter *p = get_painter();
	const int rh = get_row_height();
	if (!p || rh <= 0) {
		return false;
	}
	const StyleBox &sb = stylebox(SB_TEXT_EDIT);
	// With a top margin of 4, rows of 18 and first_row 10, y 45 gives 41 / 18 = 2 and so row 12.
	// Points above the first row or below the last whole one are refused.
	const int64_t y = (int64_t)p_pos.y - p->get_stylebox_margin(sb, MARGIN_TOP);
	if (y < 0) {
		return false;
	}
	const int64_t r = y / rh;
	if (r >= get_visible_rows()) {
		return false;
	}
	*r_row = clamp_length(first_row + r);
	*r_col = get_char_pos_for(clamp_length((int64_t)p_pos.x - p->get_stylebox_margin(sb, MARGIN_LEFT) + h_scroll), get_line(*r_row));
	return true;
}

void TextEdit::mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) {
	(void)p_modifier_mask;
	if (!p_pressed) {
		// The release that ends a drag keeps its selection; another release clears it, so a press
		// inside a selection drops it only when the button comes up.
		if (mouse_selecting) {
			mouse_selecting = false;
		} else {
			selection_clear();
		}
		return;
	}
	if (p_button == BUTTON_WHEEL_UP || p_button == BUTTON_WHEEL_DOWN) {
		if (get_range()) {
			if (p_button == BUTTON_WHEEL_UP) {
				get_range()->step_decrement();
			} else {
				get_range()->step_increment();
			}
		}
		update();
		return;
	}
	if (p_button != BUTTON_LEFT) {
		update();
		return;
	}
	int pc, pr;
	if (!pointed_position(p_pos, &pc, &pr)) {
		return;
	}
	set_row(pr);
	set_col(pc);
	const bool inside = sel_active && pc >= sel_from_col && pc <= sel_to_col && pr >= sel_from_row && pr <= sel_to_row;
	if (!inside) {
		// Clearing also resets mouse_selecting, so the flag is set after it. The anchor stays here
		// while mouse_motion moves the other end.
		selection_clear();
		sel_anchor_col = pc;
		sel_anchor_row = pr;
		mouse_selecting = true;
	}
	update();
}

void TextEdit::mouse_motion(const Point &p_pos, const Point &p_rel, int p_button_mask) {
	(void)p_rel;
	if (!(p_button_mask & BUTTON_MASK_LEFT) || !mouse_selecting) {
		return;
	}
	int pc, pr;
	// A pointer outside the visible rows leaves the selection as it was.
	if (!pointed_position(p_pos, &pc, &pr)) {
		return;
	}
	set_row(pr);
	set_col(pc);
	extend_selection_to(pc, pr);
}

/* Drawing */

bool TextEdit::is_char_selected(int p_col, int p_row, int p_from_col, int p_from_row, int p_to_col, int p_to_row) const {
	// The end column is not included. From column 3 of row 1 to column 2 of row 3, this takes row
	// 1 from column 3 on, the whole of row 2, and columns 0 and 1 of row 3.
	if (p_row < p_from_row || p_row > p_to_row) {
		return false;
	}
	if (p_from_row == p_to_row) {
		return p_col >= p_from_col && p_col < p_to_col;
	}
	if (p_row == p_from_row) {
		return p_col >= p_from_col;
	}
	if (p_row == p_to_row) {
		return p_col < p_to_col;
	}
	return true;
}

void TextEdit::draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) {
	(void)p_pos;
	(void)p_size;
	(void)p_exposed;
	Painter *p = get_painter();
	if (!p) {
		return;
	}
	const StyleBox &sb = stylebox(SB_TEXT_EDIT);
	p->draw_stylebox(sb, Point(0, 0), size_cache);
	const int left = p->get_stylebox_margin(sb, MARGIN_LEFT);
	const int top = p->get_stylebox_margin(sb, MARGIN_TOP);
	const int64_t right = (int64_t)size_cache.x - p->get_stylebox_margin(sb, MARGIN_RIGHT);
	const int f = font(FONT_TEXT_EDIT);
	const int ascent = p->get_font_ascent(f);
	const int rh = get_row_height();
	const int vr = get_visible_rows();
	const int spacing = constant(C_TEXT_EDIT_LINE_SPACING);
	const Color font_col = color(COLOR_TEXT_EDIT_FONT);
	const Color sel_font_col = color(COLOR_TEXT_EDIT_FONT_SELECTED);
	const Color sel_col = color(COLOR_TEXT_EDIT_SELECTION);
	const Color cursor_col = color(COLOR_TEXT_EDIT_CURSOR);
	int fc = 0, fr = 0, tc = 0, tr = 0;
	const bool selection = clamped_selection(&fc, &fr, &tc, &tr);
	for (int i = 0; i < vr; i++) {
		const int r = first_row + i;
		if (r >= lines.size()) {
			break;
		}
		const String &l = lines[r];
		// Places are computed wide (glyph widths, the ascent and the
		// margins are a script's to set); what lies past every coordinate
		// is not drawn.
		int64_t x = (int64_t)left - h_scroll;
		const int64_t y = (int64_t)top + (int64_t)i * rh + spacing / 2;
		const int64_t baseline = y + ascent;
		// Both y and y + 2 must be valid coordinates, because the cursor is drawn from the first
		// and the selection from the second.
		const bool row_placed = y == clamp_length(y) && y + 2 == clamp_length(y + 2);
		bool ended = false;
		for (int k = 0; k < l.length(); k++) {
			const int w = p->get_font_char_width(f, l[k]);
			// A character starting left of the margin is skipped whole. With a margin of 4,
			// h_scroll 15 and characters 10 wide, x runs -11, -1, 9, and drawing begins with the
			// third.
			if (x < left) {
				x += w;
				continue;
			}
			if (x + w >= right) {
				ended = true;
				break;
			}
			// Here left <= x < right: x is a coordinate.
			const bool sel = selection && is_char_selected(k, r, fc, fr, tc, tr);
			// The highlight is painted before the character and the cursor after it, so neither
			// text nor cursor is covered.
			if (sel && row_placed) {
				p->draw_fill_rect(Point((int)x, (int)y + 2), Point(w, rh - 4), sel_col);
			}
			if (baseline == clamp_length(baseline)) {
				String ch;
				ch += l[k];
				p->draw_text(f, Point((int)x, (int)baseline), ch, sel ? sel_font_col : font_col, -1);
			}
			if (k == col && r == row && row_placed) {
				p->draw_fill_rect(Point((int)x, (int)y), Point(1, rh), cursor_col);
			}
			x += w;
		}
		// A cursor at the end of a row stands before no character, so the loop cannot draw it;
		// this also serves empty rows. It is left out when the row ran into the right margin.
		if (!ended && r == row && col == l.length() && row_placed && x == clamp_length(x)) {
			p->draw_fill_rect(Point((int)x, (int)y), Point(1, rh), cursor_col);
		}
	}
}

} // namespace GUI
