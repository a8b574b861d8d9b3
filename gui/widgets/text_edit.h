/*
 * Declares an editor widget that keeps its text as a vector of strings, with the cursor and both
 * selection ends held as column and row pairs. User input arrives through the key and mouse
 * overrides, while other code edits through public methods such as append_at_cursor; both paths
 * work on the same cursor, selection and lines. Many accessors are inline and only read or store
 * one field, so changing a setting through them neither edits the text nor redraws the widget.
 */
#ifndef GUI_WIDGETS_TEXT_EDIT_H
#define GUI_WIDGETS_TEXT_EDIT_H

#include "gui/widgets/range_owner.h"
#include "types/vector.h"

namespace GUI {

// A multi-line text editor: a cursor, a selection by Shift and the keys or
// by dragging, clipboard and kill keys, one level of undo, an optional
// character limit, wrapping while typing and a read-only mode. Its range
// counts rows; it scrolls horizontally in pixels.
class TextEdit : public RangeOwner {
	int desired_x;
	int col;
	int row;
	int h_scroll;
	int first_row;
	int sel_from_col;
	int sel_from_row;
	int sel_to_col;
	int sel_to_row;
	bool sel_active;
	bool mouse_selecting;
	bool shift_selecting;
	int max_chars;
	bool readonly;
	Point size_cache;
	Vector<String> lines;
	// Held in the same form as lines, so undo keeps text rather than a log of edits.
	Vector<String> undo_lines;
	bool in_set_row;
	bool wrap;
	// Where a Shift or drag selection started; it stays while it grows.
	int sel_anchor_col;
	int sel_anchor_row;

	int text_width();
	String &line_ref(int p_row);
	// The selection bounds limited to the text; false without a selection.
	bool clamped_selection(int *r_from_col, int *r_from_row, int *r_to_col, int *r_to_row) const;
	// Const, with pointer arguments: the position passed in is adjusted, not the cursor itself.
	void clamp_position(int *r_col, int *r_row) const;
	// Takes the bounds as arguments instead of reading the fields, so a caller can pass the
	// limited ones from clamped_selection.
	bool is_char_selected(int p_col, int p_row, int p_from_col, int p_from_row, int p_to_col, int p_to_row) const;
	void extend_selection_to(int p_col, int p_row);
	bool pointed_position(const Point &p_pos, int *r_col, int *r_row);
	String cut_to_limit(const String &p_text);
	void recompute_desired_x();

protected:
	void shift_selection_check_pre(bool p_shift);
	void shift_selection_check_post(bool p_shift);
	void selection_fill_at_cursor();

public:
	// Carries no arguments; a listener that needs the new content has to ask for it, for example
	// with get_text.
	Signal<Method> text_changed_signal;

	void resize(const Point &p_new_size) override;
	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) override;
	void mouse_motion(const Point &p_pos, const Point &p_rel, int p_button_mask) override;
	bool key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool p_echo, int p_modifier_mask) override;
	~TextEdit() override;
	Point get_minimum_size_internal() override;
	void value_changed(double p_value) override;

	int get_row_height();
	int get_visible_rows();
	// This and get_char_pos_for take the line's content, not a row number, so the string measured
	// need not be one of the stored lines.
	int get_pixel_pos_for(int p_column, const String &p_line);
	int get_char_pos_for(int p_x, const String &p_line);
	int get_char_count() const;

	String get_text() const;
	String get_line(int p_index) const;
	int get_line_count() const { return lines.size(); }
	void set_text(const String &p_text);
	void clear();
	void append_at_cursor(const String &p_text, bool p_save_undo);
	int get_col() const { return col; }
	int get_row() const { return row; }
	void set_col(int p_col);
	void set_row(int p_row);
	// The scroll getters return the stored fields and do not bring the cursor into view first.
	int get_first_row() const { return first_row; }
	int get_h_scroll() const { return h_scroll; }
	int get_desired_x() const { return desired_x; }
	void adjust_viewport_to_cursor();

	void set_readonly(bool p_readonly) { readonly = p_readonly; }
	bool is_readonly() const { return readonly; }
	// Only stores the flag: lines already held are not broken again.
	void set_wrap(bool p_wrap) { wrap = p_wrap; }
	// Cuts nothing by itself: with 20 characters held, a new limit of 10 leaves all 20 in place.
	void set_max_chars(int p_max) { max_chars = p_max; }
	int get_max_chars() const { return max_chars; }
	void set_line_spacing(int) {}
	int get_line_spacing() const { return 0; }
	void select_all() {}
	void delete_char() {}
	void delete_line() {}
	void reconfig_sizes() {}

	// Ask this before using the four bounds below, which return their fields even when no
	// selection is active.
	bool is_selection_active() const { return sel_active; }
	// The bounds come back as stored, without the limiting that clamped_selection does, so check
	// them against the text before indexing with them.
	int get_selection_from_col() const { return sel_from_col; }
	int get_selection_from_row() const { return sel_from_row; }
	int get_selection_to_col() const { return sel_to_col; }
	int get_selection_to_row() const { return sel_to_row; }

	void backspace_at_cursor();
	void delete_at_cursor();
	void newline_at_cursor();
	void new_text_at_cursor(const String &p_text);
	void selection_delete();
	void copy_text();
	void cut_text();
	void paste_text();
	void selection_clear();

	TextEdit();
};

} // namespace GUI

#endif
