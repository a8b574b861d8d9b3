#include "gui/widgets/tree.h"

#include "gui/base/nesting.h"
#include "gui/base/painter.h"
#include "gui/base/range.h"
#include "gui/base/skin.h"
#include "gui/base/window.h"
#include "gui/containers/box_container.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/popup_menu.h"
#include "gui/widgets/slider.h"
#include "os/memory.h"

namespace GUI {

Tree::Tree(int p_columns, int p_collapsed_bitmap, int p_expanded_bitmap, bool p_draw_focus) :
		column_min_width(nullptr),
		column_expand(nullptr),
		columns(p_columns < 1 ? 1 : (p_columns > 255 ? 255 : p_columns)),
		column_width(nullptr),
		editor(nullptr),
		editor_line_edit(nullptr),
		editor_slider(nullptr),
		popup_menu(nullptr),
		edited_item(nullptr),
		selected_row_y(0),
		collapsed_bitmap(p_collapsed_bitmap),
		expanded_bitmap(p_expanded_bitmap),
		hide_root(false),
		draw_focus(p_draw_focus),
		select_mode(SELECT_SINGLE),
		edited_column(0),
		root(nullptr),
		last_created(nullptr),
		batching_updates(false),
		update_due(false),
		alive_flag(nullptr),
		clears(0) {
	column_min_width = memnew_arr(int, columns);
	column_expand = memnew_arr(bool, columns);
	column_width = memnew_arr(int, columns);
	for (int i = 0; i < columns; i++) {
		column_min_width[i] = 10;
		column_width[i] = 10;
		column_expand[i] = true;
	}
}

Tree::~Tree() {
	if (alive_flag) {
		*alive_flag = false;
	}
	if (root) {
		memdelete(root); // clears root through the item's destructor
		root = nullptr;
	}
	// Items a clear retired outlive the tree: they forget it.
	Walk::each_retired<TreeItem>([this](TreeItem *p_item) {
		if (p_item->tree == this) {
			p_item->forget_tree();
		}
	});
	memdelete_arr(column_min_width);
	memdelete_arr(column_expand);
	memdelete_arr(column_width);
	// Both popups are children of the tree's window; taking them down
	// here keeps them from calling back into a destroyed tree.
	if (popup_menu) {
		memdelete(popup_menu);
		popup_menu = nullptr;
	}
	if (editor) {
		memdelete(editor);
		editor = nullptr;
	}
}

String Tree::get_type() {
	return "Tree";
}

Tree::Emission::Emission(Tree *p_tree) :
		tree(p_tree), alive(true), outer(p_tree ? p_tree->alive_flag : nullptr) {
	if (tree) {
		tree->alive_flag = &alive;
	}
}

Tree::Emission::~Emission() {
	if (!tree) {
		return;
	}
	if (!alive) {
		if (outer) {
			*outer = false;
		}
		return;
	}
	tree->alive_flag = outer;
}

void Tree::window_link_changed(Window *p_old) {
	Widget::window_link_changed(p_old);
	// Children of the window the tree is in: left behind, that window
	// would free them with its children, and the tree a second time.
	if (popup_menu) {
		popup_menu->set_parent_window(get_window());
	}
	if (editor) {
		editor->set_parent_window(get_window());
	}
}

void Tree::set_in_window() {
	// Made once, and only when a window exists to parent them.
	if (editor || !get_window()) {
		return;
	}
	popup_menu = memnew(PopUpMenu(get_window()));
	popup_menu->hide();
	popup_menu->selected_id_signal.connect(this, &Tree::popup_select_slot);

	editor = memnew(Window(get_window(), Window::MODE_POPUP, Window::SIZE_NORMAL));
	BoxContainer *box = memnew(BoxContainer(true));
	editor->set_root_frame(box);
	editor_line_edit = memnew(LineEdit(String(), false));
	box->add_frame(editor_line_edit, 0);
	editor_slider = memnew(HSlider);
	box->add_frame(editor_slider, 0);
	editor->hide();
	editor_line_edit->text_enter_signal.connect(this, &Tree::line_edit_enter_slot);
	box->set_stylebox_override(stylebox(SB_LIST_EDITOR_BG));
}

TreeItem *Tree::create_item(TreeItem *p_parent) {
	// An item lives in its own tree's hierarchy: hung under another tree's
	// item, it would be freed by that tree and still be reached by this one
	// (or the other way round).
	if (p_parent && p_parent->get_tree() != this) {
		GUI_ERR_PRINT("The parent item belongs to another tree");
		return nullptr;
	}
	TreeItem *item = new ("") TreeItem(this, columns);
	if (!item) {
		GUI_ERR_PRINT("Can't create new TreeItem");
		return nullptr;
	}
	// Drawing, input, heights and selection descend the items a call a
	// level. A new root item goes above the old one.
	auto up = [](TreeItem *p_item) { return p_item->parent; };
	auto children = [](TreeItem *p_item, std::vector<TreeItem *> &r_list) {
		for (TreeItem *c = p_item->childs; c; c = c->next) {
			r_list.push_back(c);
		}
	};
	int levels = p_parent ? nesting_levels<TreeItem>(p_parent, item, up, children) : nesting_levels<TreeItem>(item, root, up, children);
	if (!nesting_allowed(levels, "tree items")) {
		memdelete(item);
		return nullptr;
	}
	if (p_parent) {
		TreeItem **link;
		if (last_created && last_created->parent == p_parent && !last_created->next) {
			link = &last_created->next; // still the parent's last child
		} else {
			link = &p_parent->childs;
			while (*link) {
				link = &(*link)->next;
			}
		}
		*link = item;
		item->parent = p_parent;
		p_parent->show_collapsed = true;
	} else {
		if (root) {
			item->childs = root;
			root->parent = item;
		}
		root = item;
	}
	last_created = item;
	item->changed_signal.connect(Method1<int>(Method2<int, TreeItem *>(this, &Tree::item_changed), item));
	item->selected_signal.connect(Method1<int>(Method2<int, TreeItem *>(this, &Tree::item_selected), item));
	item->deselected_signal.connect(Method1<int>(Method2<int, TreeItem *>(this, &Tree::item_deselected), item));
	check_minimum_size();
	return item;
}

void Tree::clear() {
	clears++;
	if (root) {
		// A handler of an item's signal, or of any walk, may clear: the code
		// that called it may still hold the items, which then wait.
		TreeItem *old = root;
		root = nullptr;
		last_created = nullptr;
		edited_item = nullptr;
		Walk::free(old);
	}
	check_minimum_size();
	if (editor_slider) {
		editor_slider->set_range(nullptr, false);
	}
}

void Tree::set_column_min_width(int p_column, int p_width) {
	if (p_column < 0 || p_column >= columns || p_width <= 0) {
		return;
	}
	column_min_width[p_column] = p_width;
	update();
}

void Tree::set_column_expand(int p_column, bool p_expand) {
	if (p_column < 0 || p_column >= columns) {
		return;
	}
	column_expand[p_column] = p_expand;
	update();
}

int Tree::get_column_width(int p_column) const {
	if (p_column < 0 || p_column >= columns) {
		return -1;
	}
	return column_width[p_column];
}

void Tree::set_hide_root(bool p_enabled) {
	hide_root = p_enabled;
	update();
}

void Tree::resize(const Point &p_new_size) {
	Widget::resize(p_new_size);
	// Summed wide: many wide columns do not wrap around to a spare width.
	int64_t spare = p_new_size.x;
	int expanding = 0;
	for (int i = 0; i < columns; i++) {
		spare -= column_min_width[i];
		if (column_expand[i]) {
			expanding++;
		}
	}
	if (spare < 0) {
		GUI_ERR_PRINT("aviable space less than needed");
		return;
	}
	for (int i = 0; i < columns; i++) {
		column_width[i] = clamp_length(column_min_width[i] + ((column_expand[i] && expanding) ? spare / expanding : 0));
	}
}

/* Heights */

int Tree::compute_item_height(TreeItem *p_item) {
	if (!p_item || p_item->hidden || (p_item == root && hide_root)) {
		return 0;
	}
	Painter *p = get_painter();
	int64_t h = p ? p->get_font_height(font(FONT_TREE)) : 0;
	for (int i = 0; i < p_item->column_count; i++) {
		const TreeItem::Cell &c = p_item->cells[i];
		if (c.mode == CELL_MODE_CHECK) {
			int cs = constant(C_TREE_CHECK_SIZE);
			if (cs > h) {
				h = cs;
			}
		} else if (c.mode == CELL_MODE_BITMAP && c.bitmap != -1 && p) {
			int bh = p->get_bitmap_size(c.bitmap).y;
			if (bh > h) {
				h = bh;
			}
		}
	}
	return clamp_length(h + constant(C_TREE_VSPACING));
}

int Tree::row_height(TreeItem *p_item) {
	if (!p_item || p_item->hidden) {
		return 0;
	}
	return clamp_length((int64_t)compute_item_height(p_item) + constant(C_TREE_VSPACING));
}

// Heights are summed wide and held to the int sizes: a tall font over many
// rows gives the largest height the layout holds, not a wrapped one.
int Tree::get_item_height(TreeItem *p_item) {
	int64_t h = row_height(p_item);
	if (p_item && !p_item->collapsed && !p_item->hidden) {
		for (TreeItem *c = p_item->childs; c; c = c->next) {
			h += get_item_height(c);
		}
	}
	return clamp_length(h);
}

Point Tree::get_minimum_size_internal() {
	int64_t width = 0;
	for (int i = 0; i < columns; i++) {
		width += column_min_width[i];
	}
	return Point(clamp_length(width), get_item_height(root));
}

/* Selection */

bool Tree::select_single_recursive(TreeItem *p_target, TreeItem *p_cur, int p_column, const Emission &p_emission, unsigned p_clears) {
	// After each signal: its handler may have cleared or deleted the tree.
	auto goes_on = [&]() { return p_emission.tree_alive() && clears == p_clears; };
	for (int i = 0; i < columns && i < p_cur->column_count; i++) {
		TreeItem::Cell &c = p_cur->cells[i];
		if (select_mode == SELECT_SINGLE) {
			if (p_cur == p_target && i == p_column) {
				if (!c.selected) {
					c.selected = true;
					p_target->selected_signal.call(p_column);
					if (!goes_on()) {
						return false;
					}
					if (p_target->parent) {
						p_target->parent->set_collapsed(false);
					}
				}
			} else {
				c.selected = false;
				p_cur->deselected_signal.call(p_column);
			}
		} else if (select_mode == SELECT_ROW) {
			if (p_cur == p_target) {
				if (!c.selected) {
					c.selected = true;
					if (p_target->parent) {
						p_target->parent->set_collapsed(false);
					}
				}
				if (i == p_column) {
					p_target->selected_signal.call(p_column);
				}
			} else if (c.selected) {
				c.selected = false;
				p_cur->deselected_signal.call(p_column);
			}
		}
		if (!goes_on()) {
			return false;
		}
	}
	for (TreeItem *ch = p_cur->childs; ch; ch = ch->next) {
		if (!select_single_recursive(p_target, ch, p_column, p_emission, p_clears)) {
			return false;
		}
	}
	return true;
}

void Tree::select_single_item(TreeItem *p_target, TreeItem *p_from, int p_column) {
	if (!p_from || select_mode == SELECT_MULTI) {
		return;
	}
	Emission emission(this);
	unsigned clears_before = clears;
	// Every item's deselection reaches the tree's slot: one redraw for the
	// pass instead of one per item.
	if (batching_updates) {
		select_single_recursive(p_target, p_from, p_column, emission, clears_before);
		return;
	}
	batching_updates = true;
	select_single_recursive(p_target, p_from, p_column, emission, clears_before);
	if (!emission.tree_alive()) {
		return; // a slot deleted the tree
	}
	batching_updates = false;
	if (update_due) {
		update_due = false;
		update();
	}
}

// Pre-order successor over every item, hidden and collapsed ones included.
static TreeItem *next_any(TreeItem *p_item) {
	return p_item->get_next_in_tree(false);
}

TreeItem *Tree::get_selected() {
	TreeItem *item = nullptr;
	int column = 0;
	return get_selected(item, column) ? item : nullptr;
}

bool Tree::get_selected(TreeItem *&r_item, int &r_column) {
	if (!root) {
		return false;
	}
	TreeItem *it = r_item;
	int col = r_column;
	if (!it) {
		it = root;
		col = 0;
	} else {
		col++;
	}
	while (it) {
		int last = select_mode == SELECT_ROW ? 1 : it->column_count;
		for (; col < last; col++) {
			if (col >= 0 && it->cells[col].selected) {
				r_item = it;
				r_column = col;
				return true;
			}
		}
		it = next_any(it);
		col = 0;
	}
	r_item = nullptr;
	return false;
}

void Tree::unhide_all() {
	for (TreeItem *it = root; it; it = next_any(it)) {
		it->hidden = false;
	}
	check_minimum_size();
	update();
}

void Tree::tree_changed_callback() {
	update();
}

/* Slots */

void Tree::item_changed(int, TreeItem *) {
	update();
	check_minimum_size();
}

void Tree::item_selected(int, TreeItem *) {
	if (batching_updates) {
		update_due = true;
		return;
	}
	update();
}

void Tree::item_deselected(int, TreeItem *) {
	if (batching_updates) {
		update_due = true;
		return;
	}
	update();
}

void Tree::item_range_changed(double, TreeItem *p_item, int p_column) {
	// The range that emitted goes on after this; it lives in the item.
	Emission emission(this);
	p_item->edited_signal.call(p_column);
}

void Tree::popup_select_slot(int p_id) {
	Emission emission(this);
	if (!edited_item || edited_column < 0 || edited_column >= edited_item->column_count) {
		return;
	}
	TreeItem::Cell &c = edited_item->cells[edited_column];
	if (c.mode != CELL_MODE_RANGE || !c.range) {
		return;
	}
	TreeItem *item = edited_item;
	int column = edited_column;
	c.range->set(p_id); // its handlers may clear the tree: item is retired then
	if (!emission.tree_alive()) {
		return;
	}
	item->edited_signal.call(column);
	if (emission.tree_alive()) {
		update();
	}
}

void Tree::line_edit_enter_slot(String p_text) {
	Emission emission(this);
	if (editor) {
		editor->hide();
	}
	if (!edited_item || edited_column < 0 || edited_column >= edited_item->column_count) {
		return;
	}
	TreeItem::Cell &c = edited_item->cells[edited_column];
	switch (c.mode) {
		case CELL_MODE_STRING:
			c.text = p_text;
			edited_item->edited_signal.call(edited_column);
			break;
		case CELL_MODE_RANGE:
			if (c.range) {
				TreeItem *item = edited_item;
				int column = edited_column;
				c.range->set(p_text.to_double()); // a handler may clear: item is retired then
				if (emission.tree_alive()) {
					item->edited_signal.call(column);
				}
			}
			break;
		default:
			GUI_ERR_PRINT("INVALID MODE");
			break;
	}
	update();
}

} // namespace GUI
