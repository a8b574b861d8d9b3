#ifndef GUI_WIDGETS_LIST_H
#define GUI_WIDGETS_LIST_H

#include <vector>

#include "gui/base/window.h"
#include "gui/containers/box_container.h"
#include "gui/widgets/range_owner.h"

namespace GUI {

class LineEdit;

// The root box of a list's in-place editor window.
class VBC : public VBoxContainer {
public:
	VBC() {}
	~VBC() override {}
};

// A list of text lines with single or multiple selection, a keyboard cursor
// (multiple selection), running numbers, type-to-search and an in-place
// editor. Its range counts lines: maximum = items, page = visible lines.
class List : public RangeOwner {
	struct Item {
		String text;
		bool selected;
	};

	int cursor;
	int offset;
	// The lines; read and changed through items(), which first places the
	// sorted inserts still waiting in pending.
	mutable std::vector<Item> lines;
	// Lines given to add_sorted_string while the list was in order, kept
	// in the order they came until the lines are next looked at: then they
	// are sorted once and merged in, which puts each where inserting it
	// alone would have.
	mutable std::vector<String> pending;
	// Whether the lines are in case-insensitive order, so that a sorted
	// insert can search or wait instead of walking.
	bool in_order;

	std::vector<Item> &items() const;
	bool multi_mode;
	Point size_cache;
	bool editable;
	bool cursor_hint;
	int hint_line;
	int number_elements;
	int number_min_integers;
	int max_string_length;
	Window *editor_window;
	LineEdit *editor;
	int edit_index;
	bool incremental_search;
	int isearch_timer;
	String isearch_string;

	// Ends the search and its timer, armed in p_window's root's service.
	void end_isearch(Window *p_window);
	Item *get_item(int p_index);
	const Item *get_item(int p_index) const;
	// Whether line p_index keeps the case-insensitive order with its
	// neighbours.
	bool fits_order(int p_index) const;
	int first_selected() const;
	void update_range_max();
	// Scrolls line p_line into view; p_down / p_up pick which moves apply.
	void scroll_to(int p_line, bool p_down = true, bool p_up = true);
	// The item index at a local point, or -1 when no line is there.
	bool line_at(const Point &p_pos, int *r_index);

public:
	// Ends the incremental search and its timer for good: the window's timer
	// service calls this list no more. The destructor does it at the
	// latest; a list about to go does it before, while its tree is whole.
	void stop_isearch_timer();
	Signal<Method1<int> > cursor_changed_signal;
	Signal<Method1<int> > selected_signal;
	Signal<Method1<int> > activated_signal;
	Signal<Method2<int, String> > item_edited_signal;
	Signal<Method> selection_changed_signal;
	Signal<Method> enter_pressed;

	void set_in_window() override;
	// A list leaving its window, or whose window moves below another root,
	// ends its incremental search: the search's timer is in the old root's
	// service, unknown to the list afterwards. Leaving, it frees its editor.
	void window_link_changed(Window *p_old) override;
	void window_root_leaving() override;
	void resize(const Point &p_new_size) override;
	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) override;
	void mouse_doubleclick(const Point &p_pos, int p_modifier_mask) override;
	void mouse_motion(const Point &p_pos, const Point &p_rel, int p_button_mask) override;
	bool key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool p_echo, int p_modifier_mask) override;
	String get_type() override;
	~List() override;
	Point get_minimum_size_internal() override;
	void value_changed(double p_value) override;
	void range_ptr_changed() override;

	int get_line_size();
	int get_visible_lines();
	int get_min_total_height();

	void add_string(const String &p_text, int p_pos = -1);
	void add_sorted_string(const String &p_text);
	void set_string(const String &p_text, int p_index);
	void erase(int p_index);
	void clear();
	int get_size() const;
	String get_string(int p_index) const;
	int find_string_index(const String &p_text) const;
	bool is_selected(int p_index) const;
	int get_selection_size() const;
	int get_selected(int p_n = 0) const;
	String get_selected_string(int p_n = 0) const;

	void select(int p_index, bool p_exclusive = false);
	void unselect(int p_index = -1);
	void set_cursor_pos(int p_index);
	int get_cursor_pos() const { return cursor; }
	void ensure_cursor_visible();
	void set_offset(int p_offset);
	int get_offset() const { return offset; }

	void set_multi_mode(bool p_enabled);
	bool is_multi_mode() const { return multi_mode; }
	void set_cursor_hint(bool p_enabled);
	void set_editable(bool p_enabled) { editable = p_enabled; }
	bool is_editable() const { return editable; }
	void set_number_elements(int p_first) { number_elements = p_first; }
	void set_number_min_integers(int p_digits);
	void set_incremental_search(bool p_enabled) { incremental_search = p_enabled; }
	void set_max_string_length(int p_length);
	int get_max_string_length() const { return max_string_length; }

	Window *get_editor_window() const { return editor_window; }
	LineEdit *get_editor() const { return editor; }
	String get_isearch_string() const { return isearch_string; }

	void create_editor(int p_index);
	void editor_string_changed(String p_text);
	void isearch_timeout_slot();

	List();
};

} // namespace GUI

#endif
