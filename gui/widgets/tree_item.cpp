/*
 * Holds the rows of a tree widget as linked nodes, each with a fixed array of per-column cells.
 * Children form a singly linked list through childs and next, with parent pointing back up, so
 * traversal and unlinking work by walking those links. Cell accessors check the column first: a
 * bad column makes a setter do nothing and a getter return a neutral value. Setters that alter a
 * cell's content store first and then emit changed_signal, so handlers read the new state. The
 * tree pointer may be null and is tested before use.
 */
#include "gui/widgets/tree_item.h"

#include <vector>

#include "gui/base/range.h"
#include "gui/base/walk.h"
#include "gui/widgets/tree.h"
#include "os/memory.h"

namespace GUI {

TreeItem::Cell::Cell() :
		mode(CELL_MODE_STRING),
		checked(false),
		bitmap(-1),
		range(nullptr),
		custom_color(0, 0, 0, 255),
		custom_color_set(false),
		owns_range(false),
		selected(false),
		selectable(true),
		editable(false) {}

// The new item belongs to no parent and no sibling list yet. The cell array is sized here once,
// and valid() relies on column_count matching it.
TreeItem::TreeItem(Tree *p_tree, int p_columns) :
		cells(nullptr),
		column_count(p_columns),
		collapsed(false),
		hidden(false),
		show_collapsed(false),
		parent(nullptr),
		next(nullptr),
		childs(nullptr),
		tree(p_tree) {
	cells = memnew_arr(Cell, column_count);
}

TreeItem::~TreeItem() {
	Walk::forget(this);
	ObjectHooks::notify_destroyed(this);
	// The subtree goes without a call a level: every item below is taken
	// off its parent first and freed childless, the deepest first.
	std::vector<TreeItem *> below;
	for (TreeItem *c = childs; c; c = c->next) {
		below.push_back(c);
	}
	childs = nullptr;
	// Indexed on purpose: the vector grows inside the loop, which would invalidate iterators. For
	// children A and B, with A1 under A, the list becomes A, B, A1, and the backward pass below
	// frees A1, B, A.
	for (size_t i = 0; i < below.size(); i++) {
		for (TreeItem *c = below[i]->childs; c; c = c->next) {
			below.push_back(c);
		}
		below[i]->childs = nullptr;
	}
	for (size_t i = below.size(); i-- > 0;) {
		// With no parent, the item's own destructor skips unlink_child, whose list has already
		// been cut.
		below[i]->parent = nullptr;
		below[i]->next = nullptr;
		memdelete(below[i]);
	}
	if (parent) {
		if (!parent->unlink_child(this)) {
			GUI_ERR_PRINT("Unable to delete child (unexistent)");
		}
		parent = nullptr;
	}
	// Each freed descendant runs this too, so the tree keeps no pointer to an edited or last
	// created item deep in the subtree. After forget_tree the pointer is null and the tree is not
	// touched.
	if (tree) {
		if (tree->root == this) {
			tree->root = nullptr;
		}
		if (tree->edited_item == this) {
			tree->edited_item = nullptr;
		}
		if (tree->last_created == this) {
			tree->last_created = nullptr;
		}
	}
	for (int i = 0; i < column_count; i++) {
		release_range(cells[i]);
	}
	memdelete_arr(cells);
}

// Clears the back pointer in this item and everything under it, using an explicit stack instead of
// recursion. Siblings of this item are left alone, since only child lists are followed.
void TreeItem::forget_tree() {
	std::vector<TreeItem *> pending(1, this);
	while (!pending.empty()) {
		TreeItem *item = pending.back();
		pending.pop_back();
		item->tree = nullptr;
		for (TreeItem *c = item->childs; c; c = c->next) {
			pending.push_back(c);
		}
	}
}

// A borrowed range is merely dropped; only an owned one is freed. The cell ends with no range and
// no ownership, so a second call does nothing.
void TreeItem::release_range(Cell &p_cell) {
	if (p_cell.owns_range && p_cell.range) {
		// Replaced inside a walk (a handler of its own signal): it waits.
		Walk::free(p_cell.range);
	}
	p_cell.range = nullptr;
	p_cell.owns_range = false;
}

bool TreeItem::unlink_child(TreeItem *p_child) {
	// Points at the link itself rather than at an item, so removing the first child needs no
	// special case: the link rewritten is either childs or the previous sibling's next.
	TreeItem **link = &childs;
	while (*link) {
		if (*link == p_child) {
			*link = p_child->next;
			p_child->parent = nullptr;
			p_child->next = nullptr;
			return true;
		}
		link = &(*link)->next;
	}
	return false;
}

// Only detaches the child and does not free it; the caller still has the item and its subtree to
// deal with.
void TreeItem::remove_child(TreeItem *p_child) {
	if (!p_child || !unlink_child(p_child)) {
		GUI_ERR_PRINT("Unable to delete child (unexistent)");
	}
}

// Asking for the current mode changes nothing and emits nothing, so it cannot be used to reset a
// cell.
void TreeItem::set_cell_mode(int p_column, TreeCellMode p_mode) {
	if (!valid(p_column) || cells[p_column].mode == p_mode) {
		return;
	}
	Cell &c = cells[p_column];
	// Must run while the old mode is still known, or an owned range would stay behind in a cell
	// that no longer exposes it.
	if (c.mode == CELL_MODE_RANGE) {
		release_range(c);
	}
	switch (p_mode) {
		case CELL_MODE_CHECK:
			c.checked = false;
			break;
		case CELL_MODE_RANGE: {
			Range *r = memnew(Range);
			r->config(0, 100, 0, 1);
			r->set_page(0);
			c.range = r;
			c.owns_range = true;
			c.text = String();
			if (tree) {
				// Arguments are bound from the last one backwards: first the column, then the
				// item. The signal supplies only the value, and the tree receives value, item and
				// column.
				Method3<double, TreeItem *, int> slot(tree, &Tree::item_range_changed);
				r->value_changed_signal.connect(Method1<double>(Method2<double, TreeItem *>(slot, p_column), this));
			}
		} break;
		case CELL_MODE_STRING:
		case CELL_MODE_BITMAP:
		case CELL_MODE_CUSTOM:
			c.bitmap = -1;
			break;
		default:
			break;
	}
	// The mode is stored before the signal so that a handler calling the mode-checked accessors
	// finds the new mode.
	c.mode = p_mode;
	changed_signal.call(p_column);
}

TreeCellMode TreeItem::get_cell_mode(int p_column) const {
	return valid(p_column) ? cells[p_column].mode : CELL_MODE_STRING;
}

void TreeItem::set_checked(int p_column, bool p_checked) {
	if (!valid(p_column) || cells[p_column].mode != CELL_MODE_CHECK) {
		return;
	}
	cells[p_column].checked = p_checked;
	changed_signal.call(p_column);
}

bool TreeItem::is_checked(int p_column) const {
	return valid(p_column) && cells[p_column].mode == CELL_MODE_CHECK && cells[p_column].checked;
}

void TreeItem::set_text(int p_column, const String &p_text) {
	if (!valid(p_column)) {
		return;
	}
	cells[p_column].text = p_text;
	changed_signal.call(p_column);
}

String TreeItem::get_text(int p_column) const {
	return valid(p_column) ? cells[p_column].text : String();
}

// These are the same modes for which set_cell_mode resets the bitmap to -1; the two lists must
// agree.
static bool has_bitmap_slot(TreeCellMode p_mode) {
	return p_mode == CELL_MODE_STRING || p_mode == CELL_MODE_BITMAP || p_mode == CELL_MODE_CUSTOM;
}

void TreeItem::set_bitmap(int p_column, int p_bitmap) {
	if (!valid(p_column) || !has_bitmap_slot(cells[p_column].mode)) {
		return;
	}
	cells[p_column].bitmap = p_bitmap;
	changed_signal.call(p_column);
}

int TreeItem::get_bitmap(int p_column) const {
	if (!valid(p_column) || !has_bitmap_slot(cells[p_column].mode)) {
		return -1;
	}
	return cells[p_column].bitmap;
}

// The cell must already be in range mode. Passing null releases the current range and leaves the
// cell empty, so get_range can return null even in that mode.
void TreeItem::set_range(int p_column, RangeBase *p_range, bool p_own) {
	if (!valid(p_column) || cells[p_column].mode != CELL_MODE_RANGE) {
		return;
	}
	Cell &c = cells[p_column];
	if (p_range && p_range == c.range) {
		// Handing back the range the cell holds must not free it; a range
		// the cell already owns stays owned so that it is not leaked.
		c.owns_range = c.owns_range || p_own;
	} else {
		release_range(c);
		c.range = p_range;
		c.owns_range = p_own;
	}
	changed_signal.call(p_column);
}

RangeBase *TreeItem::get_range(int p_column) const {
	if (!valid(p_column) || cells[p_column].mode != CELL_MODE_RANGE) {
		return nullptr;
	}
	return cells[p_column].range;
}

void TreeItem::set_collapsed(bool p_collapsed) {
	if (collapsed == p_collapsed) {
		return;
	}
	collapsed = p_collapsed;
	// A handler may clear the tree: this item is retired, not freed, until
	// the call is over.
	Tree::Emission emission(tree);
	collapsed_signal.call();
	// The emission is asked first, because the handler may have ended the tree; the second test
	// covers an item that has no tree.
	if (emission.tree_alive() && tree) {
		tree->check_minimum_size();
		tree->update();
	}
}

TreeItem *TreeItem::get_next(bool p_skip_hidden) const {
	TreeItem *n = next;
	while (p_skip_hidden && n && n->hidden) {
		n = n->next;
	}
	return n;
}

// Steps in depth-first order: first child, then next sibling, then the next sibling of the nearest
// ancestor that has one. With A and B under a root and A1 under A, it gives root, A, A1, B, then
// null. Started lower down, it continues past that item's own subtree. The collapsed flag plays no
// part.
TreeItem *TreeItem::get_next_in_tree(bool p_skip_hidden) const {
	if (childs && (!p_skip_hidden || !childs->hidden)) {
		return childs;
	}
	const TreeItem *at = this;
	while (at) {
		TreeItem *n = at->get_next(p_skip_hidden);
		if (n) {
			return n;
		}
		at = at->parent;
	}
	return nullptr;
}

void TreeItem::set_selectable(int p_column, bool p_selectable) {
	if (valid(p_column)) {
		cells[p_column].selectable = p_selectable;
	}
}

bool TreeItem::is_selectable(int p_column) const {
	return valid(p_column) && cells[p_column].selectable;
}

bool TreeItem::is_selected(int p_column) const {
	return valid(p_column) && cells[p_column].selected;
}

void TreeItem::select(int p_column) {
	if (!valid(p_column) || !cells[p_column].selectable) {
		return;
	}
	// In single mode the tree makes the whole change, starting from its root, and this method sets
	// no flag and emits nothing itself. In other modes, or without a tree, the cell is added to
	// whatever is already selected.
	if (tree && tree->select_mode == Tree::SELECT_SINGLE) {
		tree->select_single_item(this, tree->root, p_column);
		return;
	}
	cells[p_column].selected = true;
	selected_signal.call(p_column);
}

void TreeItem::deselect(int p_column) {
	if (!valid(p_column) || !cells[p_column].selectable) {
		return;
	}
	cells[p_column].selected = false;
	deselected_signal.call(p_column);
}

void TreeItem::set_editable(int p_column, bool p_editable) {
	if (!valid(p_column)) {
		return;
	}
	cells[p_column].editable = p_editable;
	changed_signal.call(p_column);
}

bool TreeItem::is_editable(int p_column) const {
	return valid(p_column) && cells[p_column].editable;
}

void TreeItem::set_custom_color(int p_column, const Color &p_color) {
	if (!valid(p_column)) {
		return;
	}
	cells[p_column].custom_color = p_color;
	cells[p_column].custom_color_set = true;
	changed_signal.call(p_column);
}

// Only the flag is dropped. get_custom_color still returns the stored colour, so callers need
// has_custom_color to know whether it applies.
void TreeItem::clear_custom_color(int p_column) {
	if (!valid(p_column)) {
		return;
	}
	cells[p_column].custom_color_set = false;
	changed_signal.call(p_column);
}

bool TreeItem::has_custom_color(int p_column) const {
	return valid(p_column) && cells[p_column].custom_color_set;
}

Color TreeItem::get_custom_color(int p_column) const {
	return valid(p_column) ? cells[p_column].custom_color : Color(0, 0, 0, 255);
}

// Hiding a row can change the space the tree needs, so its minimum size is checked before the
// redraw. Setting the same value again repeats that work.
void TreeItem::set_hiden(bool p_hidden) {
	hidden = p_hidden;
	if (tree) {
		tree->check_minimum_size();
		tree->update();
	}
}

} // namespace GUI
