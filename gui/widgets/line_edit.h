#ifndef GUI_WIDGETS_LINE_EDIT_H
#define GUI_WIDGETS_LINE_EDIT_H

#include "gui/base/frame.h"

namespace GUI {

// A single line of editable text with a cursor, a horizontally scrolling
// view, a selection, one level of undo, an optional maximum length and a
// masked mode. Cut, copy and paste go through the shell's clipboard.
class LineEdit : public Widget {
	int width;
	int height;
	bool editable;
	bool masked;
	String undo_text;
	String text;
	int cursor_pos;
	int window_pos;
	int max_length;
	int selection_begin;
	int selection_end;
	int selection_anchor;
	bool selection_active;
	bool dragging;
	bool shift_memory;

	void reset_selection_fields();
	int inner_width();

protected:
	void selection_clear();
	void selection_fill_at_cursor();
	void shift_selection_check_pre(bool p_shift);
	void shift_selection_check_post(bool p_shift);
	void selection_delete();
	void copy_text();
	void cut_text();
	void paste_text();
	void set_cursor_at_pixel_pos(int p_x);
	void clear_internal();

public:
	Signal<Method1<String>> text_changed_signal;
	Signal<Method1<String>> text_enter_signal;
	Signal<Method> lost_focus_signal;
	Signal<Method> non_editable_clicked_signal;

	String get_text() const { return text; }
	// Emits nothing; a text over a positive maximum length leaves it empty.
	void set_text(const String &p_text);
	void clear();
	// Refused whole when it would pass a positive maximum length.
	void append_at_cursor(const String &p_text);
	void delete_char();
	void select_all();
	void set_cursor_pos(int p_pos);
	int get_cursor_pos() const { return cursor_pos; }
	// 0 or less: no limit.
	void set_max_length(int p_length);
	int get_max_length() const { return max_length; }
	void set_editable(bool p_editable) { editable = p_editable; }
	bool is_editable() const { return editable; }
	void set_window_pos(int p_pos) { window_pos = p_pos < 0 ? 0 : p_pos; }
	int get_window_pos() const { return window_pos; }
	bool is_selection_active() const { return selection_active; }
	int get_selection_begin() const { return selection_begin; }
	int get_selection_end() const { return selection_end; }

	void resize(const Point &p_new_size) override;
	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) override;
	void mouse_motion(const Point &p_pos, const Point &p_rel, int p_button_mask) override;
	bool key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool p_echo, int p_modifier_mask) override;
	void focus_leave() override;
	void window_hid() override;
	Point get_minimum_size_internal() override;

	explicit LineEdit(const String &p_text = "", bool p_masked = false);
	~LineEdit() override;
};

} // namespace GUI

#endif
