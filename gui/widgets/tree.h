#ifndef GUI_WIDGETS_TREE_H
#define GUI_WIDGETS_TREE_H

#include "gui/base/frame.h"
#include "gui/base/walk.h"
#include "gui/widgets/tree_item.h"

namespace GUI {

class Window;
class LineEdit;
class HSlider;
class PopUpMenu;

// A hierarchy of TreeItem rows in 1 to 255 columns, with collapsible items,
// per-cell selection and in-place editing through a popup editor window and
// an option menu.
class Tree : public Widget {
	friend class TreeItem;

public:
	enum SelectMode {
		SELECT_SINGLE = 0,
		SELECT_ROW = 1,
		SELECT_MULTI = 2
	};
	enum {
		COLUMN_EXPAND = -1
	};

	// Held around code that emits an item's signal and goes on with the
	// items: a walk (see Walk), so a clear inside it retires the items
	// instead of freeing them. It survives the tree's own delete in a
	// handler.
	class Emission {
		Walk walk;
		Tree *tree;
		bool alive;
		bool *outer;

	public:
		explicit Emission(Tree *p_tree);
		~Emission();
		// False once a handler deleted the tree.
		bool tree_alive() const { return alive; }
		Emission(const Emission &) = delete;
		Emission &operator=(const Emission &) = delete;
	};

private:
	int *column_min_width;
	bool *column_expand;
	int columns;
	int *column_width;
	Window *editor;
	LineEdit *editor_line_edit;
	HSlider *editor_slider;
	PopUpMenu *popup_menu;
	TreeItem *edited_item;
	int selected_row_y;
	int collapsed_bitmap;
	int expanded_bitmap;
	bool hide_root;
	bool draw_focus;
	SelectMode select_mode;
	int edited_column;
	TreeItem *root;
	// The item last appended by create_item: the next child of the same
	// parent goes after it without a walk of the siblings.
	TreeItem *last_created;
	// While a selection pass runs, the items' selection slots only note
	// that a redraw is due; the pass asks for one at its end.
	bool batching_updates;
	bool update_due;
	// Set to false by the destructor: a pass learns whether a slot it
	// called took the tree down.
	bool *alive_flag;
	// How many clears there were: a pass learns whether its items left.
	unsigned clears;

	bool use_bitmaps() const { return collapsed_bitmap >= 0 && expanded_bitmap >= 0; }
	int row_height(TreeItem *p_item);
	int content_start(TreeItem *p_item, int p_start_x);
	void draw_cell(TreeItem *p_item, int p_column, const Rect &p_rect, int p_row_y, int p_h, const Color &p_color);
	void open_line_editor(TreeItem *p_item, int p_column, const String &p_text, int p_right, int p_y, int p_h);
	void open_slider_editor(TreeItem *p_item, int p_column, int p_right, int p_y, int p_h);
	void open_option_menu(TreeItem *p_item, int p_column, int p_right, int p_y, int p_h);
	int propagate_to_children(TreeItem *p_item, Point p_pos, int p_x_offset, int p_y_offset, bool p_double_click, int p_button, int p_modifiers);
	void scroll_to(double p_value);
	// False when a handler cleared or deleted the tree: the pass stops.
	bool select_single_recursive(TreeItem *p_target, TreeItem *p_cur, int p_column, const Emission &p_emission, unsigned p_clears);

public:
	void set_in_window() override;
	// The editor and the option menu follow the tree to its window, or to
	// none.
	void window_link_changed(Window *p_old) override;
	void resize(const Point &p_new_size) override;
	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) override;
	void mouse_doubleclick(const Point &p_pos, int p_modifier_mask) override;
	bool key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool p_echo, int p_modifier_mask) override;
	Point get_minimum_size_internal() override;
	String get_type() override;

	TreeItem *create_item(TreeItem *p_parent = nullptr);
	TreeItem *get_root_item() const { return root; }
	void clear();

	int get_columns() const { return columns; }
	void set_column_min_width(int p_column, int p_width);
	void set_column_expand(int p_column, bool p_expand);
	int get_column_width(int p_column) const;

	void set_hide_root(bool p_enabled);
	bool is_root_hidden() const { return hide_root; }
	void set_select_mode(SelectMode p_mode) { select_mode = p_mode; }
	SelectMode get_select_mode() const { return select_mode; }

	TreeItem *get_selected();
	bool get_selected(TreeItem *&r_item, int &r_column);
	void unhide_all();

	int compute_item_height(TreeItem *p_item);
	int get_item_height(TreeItem *p_item);
	void select_single_item(TreeItem *p_target, TreeItem *p_from, int p_column);
	void compute_column_size_caches() {}
	void tree_changed_callback();

	int draw_item(const Point &p_pos, const Rect &p_clip, TreeItem *p_item);
	void draw_item_text(const String &p_text, int p_bitmap, bool p_reserve_arrow, Rect p_rect, const Color &p_color);
	int propagate_mouse_event(const Point &p_pos, int p_x_offset, int p_y_offset, bool p_double_click, TreeItem *p_item, int p_button, int p_modifiers);

	void item_changed(int p_column, TreeItem *p_item);
	void item_selected(int p_column, TreeItem *p_item);
	void item_deselected(int p_column, TreeItem *p_item);
	void item_range_changed(double p_value, TreeItem *p_item, int p_column);
	void popup_select_slot(int p_id);
	void line_edit_enter_slot(String p_text);

	// Inspection for callers and tests.
	Window *get_editor() const { return editor; }
	LineEdit *get_editor_line_edit() const { return editor_line_edit; }
	HSlider *get_editor_slider() const { return editor_slider; }
	PopUpMenu *get_popup_menu() const { return popup_menu; }
	TreeItem *get_edited_item() const { return edited_item; }
	int get_edited_column() const { return edited_column; }
	int get_selected_row_y() const { return selected_row_y; }

	Tree(int p_columns = 1, int p_collapsed_bitmap = -1, int p_expanded_bitmap = -1, bool p_draw_focus = true);
	~Tree() override;
};

} // namespace GUI

#endif
