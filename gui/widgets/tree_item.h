#ifndef GUI_WIDGETS_TREE_ITEM_H
#define GUI_WIDGETS_TREE_ITEM_H

#include "gui/base/gui_types.h"
#include "types/signals/signals.h"
#include "types/string/ustring.h"

namespace GUI {

class Tree;
class RangeBase;

enum TreeCellMode : int {
	CELL_MODE_STRING = 0,
	CELL_MODE_CHECK = 1,
	CELL_MODE_RANGE = 2,
	CELL_MODE_BITMAP = 3,
	CELL_MODE_CUSTOM = 4
};

// One row of a Tree: a node of the item hierarchy with one cell per column.
// Items are made by Tree::create_item; deleting one removes its subtree.
class TreeItem {
	friend class Tree;

public:
	struct Cell {
		TreeCellMode mode;
		// The value slot: which field is meaningful depends on the mode.
		// Kept apart so that a pointer and an int never share storage.
		bool checked;
		int bitmap;
		RangeBase *range;
		String text;
		Color custom_color;
		bool custom_color_set;
		bool owns_range;
		bool selected;
		bool selectable;
		bool editable;

		Cell();
	};

private:
	Cell *cells;
	int column_count;
	bool collapsed;
	bool hidden;
	bool show_collapsed;
	TreeItem *parent;
	TreeItem *next;
	TreeItem *childs;
	Tree *tree;

	bool valid(int p_column) const { return p_column >= 0 && p_column < column_count; }
	void release_range(Cell &p_cell);
	bool unlink_child(TreeItem *p_child);
	// The tree went while this retired subtree waited to be freed.
	void forget_tree();

	TreeItem(Tree *p_tree, int p_columns);

public:
	Signal<Method1<int> > double_click_signal;
	Signal<Method1<int> > selected_signal;
	Signal<Method1<int> > deselected_signal;
	Signal<Method1<int> > changed_signal;
	Signal<Method1<int> > edited_signal;
	Signal<Method2<int, Rect> > custom_popup_signal;
	Signal<Method> collapsed_signal;

	void set_cell_mode(int p_column, TreeCellMode p_mode);
	TreeCellMode get_cell_mode(int p_column) const;

	void set_checked(int p_column, bool p_checked);
	bool is_checked(int p_column) const;

	void set_text(int p_column, const String &p_text);
	String get_text(int p_column) const;

	void set_bitmap(int p_column, int p_bitmap);
	int get_bitmap(int p_column) const;

	void set_range(int p_column, RangeBase *p_range, bool p_own = false);
	RangeBase *get_range(int p_column) const;

	void set_collapsed(bool p_collapsed);
	bool is_collapsed() const { return collapsed; }
	void set_show_collapsed(bool p_show) { show_collapsed = p_show; }
	bool get_show_collapsed() const { return show_collapsed; }

	TreeItem *get_next(bool p_skip_hidden = false) const;
	TreeItem *get_parent() const { return parent; }
	TreeItem *get_childs() const { return childs; }
	TreeItem *get_next_in_tree(bool p_skip_hidden = false) const;
	void remove_child(TreeItem *p_child);

	void set_selectable(int p_column, bool p_selectable);
	bool is_selectable(int p_column) const;
	bool is_selected(int p_column) const;
	void select(int p_column);
	void deselect(int p_column);

	void set_editable(int p_column, bool p_editable);
	bool is_editable(int p_column) const;

	void set_custom_color(int p_column, const Color &p_color);
	void clear_custom_color(int p_column);
	bool has_custom_color(int p_column) const;
	Color get_custom_color(int p_column) const;

	void set_hiden(bool p_hidden);
	bool is_hiden() const { return hidden; }

	int get_column_count() const { return column_count; }
	Tree *get_tree() const { return tree; }

	~TreeItem();
};

} // namespace GUI

#endif
