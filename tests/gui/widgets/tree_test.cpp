/*
 * Checks the Tree widget and its items: cell modes and who owns a range, links between items,
 * layout, drawing, selection, editing, keys and wheel, and deletion while signals or editors are
 * active. SetUp reads the font height and spacings from the skin, and row() and at() turn them
 * into window positions, so the expected places follow the skin. Input goes through the window,
 * through key() or straight to the tree's own methods. ItemLog turns the signals of watched items
 * into short strings, which the tests compare as a sequence or count.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "gui/base/nesting.h"
#include "gui/base/range.h"
#include "gui/base/skin.h"
#include "gui/containers/scroll_container.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/popup_menu.h"
#include "gui/widgets/slider.h"
#include "gui/widgets/tree.h"
#include "os/keyboard.h"
#include "support/error_capture.h"
#include "support/gui_composite_test.h"
#include "support/gui_reports.h"

using namespace GUI;

namespace {

// Several items can be watched by one log. The strings carry the signal's argument but not the
// item, so a count is the sum over all the watched items.
struct ItemLog : SignalLog {
	void sel(int c) { add("sel " + std::to_string(c)); }
	void desel(int c) { add("desel " + std::to_string(c)); }
	void changed(int c) { add("changed " + std::to_string(c)); }
	void edited(int c) { add("edited " + std::to_string(c)); }
	void dbl(int c) { add("dbl " + std::to_string(c)); }
	void collapsed() { add("collapsed"); }
	// Gives, for example, "popup 0 20,60 300x20" for column 0 and a rect at 20, 60 that is 300
	// wide and 20 high.
	void popup(int c, Rect r) {
		add("popup " + std::to_string(c) + " " + std::to_string(r.pos.x) + "," + std::to_string(r.pos.y) + " " + std::to_string(r.size.x) + "x" + std::to_string(r.size.y));
	}
	void watch(TreeItem *i) {
		i->selected_signal.connect(this, &ItemLog::sel);
		i->deselected_signal.connect(this, &ItemLog::desel);
		i->changed_signal.connect(this, &ItemLog::changed);
		i->edited_signal.connect(this, &ItemLog::edited);
		i->double_click_signal.connect(this, &ItemLog::dbl);
		i->collapsed_signal.connect(this, &ItemLog::collapsed);
		i->custom_popup_signal.connect(this, &ItemLog::popup);
	}
	// Counts whole strings only, so "sel 1" does not match "desel 1" or "sel 10".
	int count(const std::string &p_event) const {
		int n = 0;
		for (const std::string &e : events) {
			n += e == p_event;
		}
		return n;
	}
};

struct TreeTest : GuiCompositeTest {
	ItemLog log;
	ErrorCapture errors;
	int fh = 0, asc = 0, hs = 0, vs = 0, gw = 0, cs = 0, bs = 0;
	Point origin;

	// The base class is set up first, as the painter and the skin are read right after it.
	void SetUp() override {
		GuiCompositeTest::SetUp();
		fh = painter.get_font_height(skin.get_font(FONT_TREE));
		asc = painter.get_font_ascent(skin.get_font(FONT_TREE));
		hs = skin.get_constant(C_TREE_HSPACING);
		vs = skin.get_constant(C_TREE_VSPACING);
		gw = skin.get_constant(C_TREE_GUIDE_WIDTH);
		cs = skin.get_constant(C_TREE_CHECK_SIZE);
		bs = skin.get_constant(C_TREE_GUIDE_BOX_SIZE);
		// Mouse positions are measured from inside the normal stylebox. The drawing tests start
		// from the focus stylebox's offset instead, so the two must not be mixed.
		origin = painter.get_stylebox_offset(skin.get_stylebox(SB_TREE_NORMAL));
	}
	// The distance from one row to the next for a plain text item. It holds vs twice, while
	// compute_item_height counts it once.
	int row() const { return fh + 2 * vs; }
	// A tree at (20, 20), 300 x 200.
	Tree *make(int p_columns = 1) {
		Tree *t = memnew(Tree(p_columns));
		add(t, Rect(Point(20, 20), Point(300, 200)));
		return t;
	}
	// Window position of a point inside row p_row, x measured from the
	// mouse origin.
	Point at(int p_x, int p_row, int p_dy = 1) const { return Point(20, 20) + origin + Point(p_x, p_row * row() + p_dy); }
};

TEST_F(TreeTest, NewItemDefaultsAndColumnBounds) {
	Tree *t = make(2);
	TreeItem *it = t->create_item();
	for (int c = 0; c < 2; c++) {
		EXPECT_EQ(it->get_cell_mode(c), CELL_MODE_STRING);
		EXPECT_EQ(it->get_bitmap(c), -1);
		EXPECT_EQ(it->get_text(c), "");
		EXPECT_TRUE(it->is_selectable(c));
		EXPECT_FALSE(it->is_selected(c));
		EXPECT_FALSE(it->is_editable(c));
		EXPECT_FALSE(it->has_custom_color(c));
		EXPECT_FALSE(it->is_checked(c));
	}
	log.watch(it);
	// Columns just below, just above and far past the two that exist. The setters must do nothing,
	// which the empty log confirms, and the getters fall back to neutral values.
	for (int c : { -1, 2, 99 }) {
		it->set_text(c, "x");
		it->set_cell_mode(c, CELL_MODE_CHECK);
		it->set_editable(c, true);
		it->select(c);
		EXPECT_EQ(it->get_cell_mode(c), 0);
		EXPECT_EQ(it->get_text(c), "");
		EXPECT_EQ(it->get_bitmap(c), -1);
		EXPECT_EQ(it->get_range(c), nullptr);
		EXPECT_FALSE(it->is_selected(c));
		EXPECT_FALSE(it->is_editable(c));
	}
	EXPECT_EQ(log.joined(), "");
}

TEST_F(TreeTest, CellModesAndRanges) {
	Tree *t = make(1);
	TreeItem *it = t->create_item();
	log.watch(it);
	it->set_cell_mode(0, CELL_MODE_CHECK);
	// Setting the mode the cell already has is no change, so only the first call is logged.
	it->set_cell_mode(0, CELL_MODE_CHECK);
	EXPECT_EQ(log.joined(), "changed 0");
	EXPECT_FALSE(it->is_checked(0));
	it->set_bitmap(0, 3); // ignored in CHECK mode
	EXPECT_EQ(it->get_bitmap(0), -1);

	it->set_cell_mode(0, CELL_MODE_RANGE);
	RangeBase *own = it->get_range(0);
	ASSERT_NE(own, nullptr);
	EXPECT_EQ(own->get(), 0);
	EXPECT_EQ(own->get_max(), 100);
	it->set_text(0, "keep");
	it->set_cell_mode(0, CELL_MODE_STRING); // frees the range (ASan watches)
	EXPECT_EQ(it->get_bitmap(0), -1);
	EXPECT_EQ(it->get_range(0), nullptr);
	// Coming back to RANGE starts afresh: the text "keep" is gone and the new range is at 0 again.
	it->set_cell_mode(0, CELL_MODE_RANGE);
	EXPECT_EQ(it->get_text(0), "");
	EXPECT_EQ(it->get_range(0)->get(), 0);

	// Giving back the range the cell owns keeps it alive.
	it->set_range(0, it->get_range(0), false);
	it->get_range(0)->set(7);
	EXPECT_EQ(it->get_range(0)->get(), 7);

	// This range belongs to the test, not to the cell. The root item is deleted further down,
	// before mine goes out of scope, so no item is left pointing at it.
	Range mine;
	it->set_range(0, &mine, false); // deletes the owned one
	EXPECT_EQ(it->get_range(0), &mine);
	log.clear();
	mine.set(5); // not connected to the tree
	EXPECT_EQ(log.joined(), "");
	memdelete(t->get_root_item());
	EXPECT_EQ(t->get_root_item(), nullptr);
	mine.set(6); // still alive
	EXPECT_EQ(mine.get(), 6);
}

TEST_F(TreeTest, SelectCollapseAndLinks) {
	Tree *t = make(1);
	// In this mode select and deselect act on the one cell and leave the other items alone, which
	// keeps the log short.
	t->set_select_mode(Tree::SELECT_MULTI);
	TreeItem *root = t->create_item();
	TreeItem *a = t->create_item(root), *b = t->create_item(root), *c = t->create_item(root);
	EXPECT_TRUE(root->get_show_collapsed());
	log.watch(a);
	a->set_selectable(0, false);
	a->select(0);
	EXPECT_EQ(log.joined(), "");
	a->set_selectable(0, true);
	// The cell was never selected, since the select above was refused, yet deselect still emits
	// its signal.
	a->deselect(0);
	EXPECT_EQ(log.joined(), "desel 0");
	log.clear();
	a->set_collapsed(true);
	a->set_collapsed(true);
	EXPECT_EQ(log.joined(), "collapsed");

	// The new item is a child of a, not of root, so root refuses to remove it and keeps its own
	// list. It stays under a and serves as the grandchild in the walk below.
	root->remove_child(t->create_item(a));
	EXPECT_EQ(gui_message(errors.last()), "Unable to delete child (unexistent)");
	EXPECT_EQ(root->get_childs(), a);

	memdelete(b);
	EXPECT_EQ(a->get_next(), c);
	EXPECT_EQ(c->get_next(), nullptr);

	// Pre-order walk: collapsed items are entered, hidden ones skipped.
	EXPECT_EQ(root->get_next_in_tree(true), a);
	EXPECT_EQ(a->get_next_in_tree(true), a->get_childs());
	// The tree is now root with a and c, and one item under a. With true the walk skips the hidden
	// c and ends after the grandchild, with false it goes on to c.
	c->set_hiden(true);
	EXPECT_EQ(a->get_childs()->get_next_in_tree(true), nullptr);
	EXPECT_EQ(a->get_childs()->get_next_in_tree(false), c);

	memdelete(root);
	EXPECT_EQ(t->get_root_item(), nullptr);
}

TEST_F(TreeTest, ConstructionColumnsAndWidths) {
	struct Case {
		// The number of columns is held between 1 and 255, so 0 and -3 become 1 and 300 becomes
		// 255.
		int asked, got;
	} cases[] = { { 0, 1 }, { -3, 1 }, { 300, 255 }, { 4, 4 } };
	for (const Case &k : cases) {
		Tree tr(k.asked);
		EXPECT_EQ(tr.get_columns(), k.got);
		EXPECT_EQ(tr.get_column_width(0), 10);
		EXPECT_EQ(tr.get_column_width(k.got), -1);
		EXPECT_EQ(tr.get_column_width(-1), -1);
	}
	Tree two(2);
	two.set_column_min_width(1, 30);
	two.set_column_expand(1, false);
	// Column 0 needs 10 and column 1 needs 30. The spare 100 - 40 = 60 goes to column 0 alone, as
	// column 1 does not expand, which gives 70 and 30.
	two.resize(Point(100, 10));
	EXPECT_EQ(two.get_column_width(0), 70);
	EXPECT_EQ(two.get_column_width(1), 30);
	// 30 is less than the 40 both columns need. The tree reports it and keeps the widths of the
	// last resize that worked.
	two.resize(Point(30, 10));
	EXPECT_EQ(gui_message(errors.last()), "aviable space less than needed");
	EXPECT_EQ(two.get_column_width(0), 70);
	Tree three(3);
	// The spare 101 - 30 = 71 is split by whole division into 23 each, so every column gets 10 +
	// 23 = 33 and the last 2 pixels belong to none.
	three.resize(Point(101, 10));
	EXPECT_EQ(three.get_column_width(0), 33);
	EXPECT_EQ(three.get_column_width(2), 33);
}

TEST_F(TreeTest, CreateItemOrderAndHeights) {
	Tree *t = make(2);
	TreeItem *first = t->create_item();
	// Without a parent the new item becomes the root and the old root becomes its child, so the
	// item made first ends up below the second.
	TreeItem *second = t->create_item();
	EXPECT_EQ(t->get_root_item(), second);
	EXPECT_EQ(second->get_childs(), first);
	EXPECT_EQ(first->get_parent(), second);
	second->set_collapsed(true);
	t->create_item(second);
	EXPECT_TRUE(second->is_collapsed());

	EXPECT_EQ(t->compute_item_height(first), fh + vs);
	first->set_cell_mode(1, CELL_MODE_CHECK);
	EXPECT_EQ(t->compute_item_height(first), std::max(fh, cs) + vs);
	int big = painter.make_bitmap(Point(5, 40), Color(255));
	first->set_cell_mode(1, CELL_MODE_STRING);
	first->set_bitmap(1, big);
	EXPECT_EQ(t->compute_item_height(first), fh + vs); // STRING bitmaps do not count
	first->set_cell_mode(1, CELL_MODE_BITMAP);
	// The bitmap is given again because changing the mode resets the cell. At 40 high it now
	// outgrows the text and sets the height of the whole item.
	first->set_bitmap(1, big);
	EXPECT_EQ(t->compute_item_height(first), 40 + vs);

	Tree *e = make(1);
	e->create_item();
	e->set_hide_root(true);
	// The hidden root adds no row, so only one vertical spacing is left.
	EXPECT_EQ(e->get_minimum_size_internal().y, vs);
}

// Row heights and column widths are summed wide: a tall font over many rows,
// or wide columns, give the largest size the layout holds, and a tree too
// narrow for its columns says so.
TEST_F(TreeTest, TallFontsAndWideColumnsStayWithinTheIntSizes) {
	// Three rows of 2^30 pass INT_MAX, so the total is held there while a single row keeps its
	// true height. A font of INT_MAX leaves no room for the spacing, so even one row is held. In
	// width, three columns of 20 make 60, and three of INT_MAX are held at INT_MAX.
	const int tall = 1 << 30;
	struct Case {
		const char *name;
		int height;
		int min_width; // of each of the three columns
		int row; // the height of one row
		Point min_size;
		bool fits_in_100;
	};
	const Case cases[] = {
		{ "normal", 10, 20, 10 + 2 * vs, Point(60, 3 * (10 + 2 * vs)), true },
		{ "one row's font near the limit", INT_MAX, 20, INT_MAX, Point(60, INT_MAX), true },
		{ "tall font over three rows", tall, 20, tall + 2 * vs, Point(60, INT_MAX), true },
		{ "wide columns", 10, INT_MAX, 10 + 2 * vs, Point(INT_MAX, 3 * (10 + 2 * vs)), false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		int f = painter.create_font(c.height, 8);
		ASSERT_GE(f, 0);
		skin.set_font(FONT_TREE, f);
		Tree *t = make(3);
		for (int i = 0; i < 3; i++) {
			t->set_column_min_width(i, c.min_width);
		}
		TreeItem *root = t->create_item();
		t->create_item(root);
		TreeItem *last = t->create_item(root);
		EXPECT_EQ(t->get_item_height(last), c.row);
		EXPECT_EQ(t->get_minimum_size_internal(), c.min_size);
		// Making the tree and changing its columns may have reported something already, so only
		// the resize to 100 is counted.
		errors.clear();
		t->resize(Point(100, 10));
		EXPECT_EQ(errors.count(), c.fits_in_100 ? 0u : 1u);
		if (c.fits_in_100) {
			// The spare 40 is split into 13 for each column, which gives 33.
			EXPECT_EQ(t->get_column_width(0), 20 + (100 - 60) / 3);
		}
		top->remove_frame(t);
		memdelete(t);
		painter.erase_font(f);
	}
}

// Children come in the order they were made, whatever happened to the
// last one made (deleted, unlinked) or in between (children of others).
TEST_F(TreeTest, ChildrenKeepTheOrderTheyWereMadeIn) {
	Tree *t = make(1);
	TreeItem *root = t->create_item();
	root->set_text(0, "r");
	TreeItem *other = t->create_item(root);
	auto child = [&](TreeItem *p_parent, const char *p_text) {
		TreeItem *c = t->create_item(p_parent);
		c->set_text(0, p_text);
		return c;
	};
	// Joins the column 0 texts of the direct children in list order, for example "a,b,d,f".
	auto texts = [](TreeItem *p_parent) {
		std::string out;
		for (TreeItem *c = p_parent->get_childs(); c; c = c->get_next()) {
			out += (out.empty() ? "" : ",") + std::string(c->get_text(0).ascii().get_data());
		}
		return out;
	};
	TreeItem *p = t->create_item(root);
	child(p, "a");
	child(other, "x");
	child(p, "b");
	TreeItem *c = child(p, "c");
	memdelete(c);
	child(p, "d");
	TreeItem *e = child(p, "e");
	// remove_child unlinks e without freeing it, so e belongs to the test from here and is deleted
	// by hand below.
	p->remove_child(e);
	child(p, "f");
	EXPECT_EQ(texts(p), "a,b,d,f");
	EXPECT_EQ(texts(other), "x");
	memdelete(e);
	// A root made over the old one keeps it as its first child.
	TreeItem *top = t->create_item();
	child(top, "g");
	EXPECT_EQ(top->get_childs(), root);
	EXPECT_EQ(texts(top), "r,g");
}

// Selecting one item of many deselects every other item, each of which
// reports it, and the tree asks for its redraw.
TEST_F(TreeTest, SingleSelectionOverManyItemsReportsEveryItem) {
	Tree *t = make(1);
	TreeItem *root = t->create_item();
	std::vector<TreeItem *> rows;
	for (int i = 0; i < 50; i++) {
		rows.push_back(t->create_item(root));
	}
	int deselections = 0;
	// The signal passes a column, which is ignored: each call is one deselected item. The root is
	// not connected, so 50 rows less the chosen one give 49.
	struct Counter : SignalTarget {
		int *count;
		void slot(int) { (*count)++; }
	} counter;
	counter.count = &deselections;
	for (TreeItem *r : rows) {
		r->deselected_signal.connect(&counter, &Counter::slot);
	}
	// A pass before the selection uses up the redraws that building the tree asked for. What the
	// painter records after clear_calls then comes from the selection.
	pass();
	painter.clear_calls();
	rows[10]->select(0);
	EXPECT_TRUE(rows[10]->is_selected(0));
	EXPECT_EQ(deselections, 49);
	EXPECT_EQ(t->get_selected(), rows[10]);
	pass();
	EXPECT_FALSE(painter.calls.empty()); // redrawn
}

TEST_F(TreeTest, SelectionModes) {
	Tree *t = make(2);
	TreeItem *r = t->create_item();
	TreeItem *a = t->create_item(r);
	TreeItem *b = t->create_item(r);
	r->set_collapsed(true);
	log.watch(r);
	log.watch(a);
	log.watch(b);
	b->select(1);
	EXPECT_EQ(log.count("sel 1"), 1);
	// Three items of two columns make six cells, and the five not chosen each emit deselected. The
	// signal carries the column passed to select, not the cell's own, so all five read "desel 1".
	EXPECT_EQ(log.count("desel 1"), 5);
	EXPECT_FALSE(r->is_collapsed()); // the direct parent opens
	log.clear();
	// Choosing the same cell again emits no selected signal, but the other five cells are
	// deselected, and say so, once more.
	b->select(1);
	EXPECT_EQ(log.count("sel 1"), 0);
	EXPECT_EQ(log.count("desel 1"), 5);
	EXPECT_EQ(t->get_selected(), b);

	t->set_select_mode(Tree::SELECT_ROW);
	EXPECT_EQ(t->get_selected(), nullptr); // only column 0 counts
	log.clear();
	// In row mode a call selects both cells of a but emits selected once, so two calls give 2.
	// Only b's cell 1 was still selected, so the first call emits one deselected and the second
	// none.
	t->select_single_item(a, r, 0);
	t->select_single_item(a, r, 0);
	EXPECT_EQ(log.count("sel 0"), 2);
	EXPECT_EQ(log.count("desel 0"), 1); // b's cell 1 only, once
	EXPECT_TRUE(a->is_selected(1));

	t->set_select_mode(Tree::SELECT_MULTI);
	log.clear();
	// select_single_item does nothing in multi mode. Cells are chosen one at a time with select
	// there.
	t->select_single_item(b, r, 0);
	EXPECT_EQ(log.joined(), "");

	// The iterator walks every selected cell in pre-order, hidden included.
	a->set_hiden(true);
	b->select(0);
	// The walk starts from a null item. Each call moves it and col on to the next selected cell,
	// and false ends the loop. a's two cells are still selected from the row mode above.
	TreeItem *it = nullptr;
	int col = 0;
	std::vector<std::string> seen;
	while (t->get_selected(it, col)) {
		seen.push_back(std::string(it == a ? "a" : it == b ? "b" : "r") + std::to_string(col));
	}
	EXPECT_EQ(seen, (std::vector<std::string>{ "a0", "a1", "b0" }));
}

TEST_F(TreeTest, EditingSlots) {
	Tree *t = make(2);
	TreeItem *it = t->create_item();
	it->set_cell_mode(0, CELL_MODE_RANGE);
	it->set_cell_mode(1, CELL_MODE_CHECK);
	log.watch(it);
	// The line editor on the numeric cell.
	it->set_editable(0, true);
	it->select(0);
	// The cell is editable and selected already, so this press opens an editor. With no text there
	// are no options to list, which makes it the line editor and not the menu.
	t->propagate_mouse_event(Point(gw + 1, 1), 0, 0, false, it, BUTTON_LEFT, 0);
	ASSERT_TRUE(t->get_editor()->is_visible());
	EXPECT_EQ(t->get_editor_line_edit()->get_text(), "0");
	log.clear();
	t->get_editor_line_edit()->text_enter_signal.call("12.5");
	// The cell's range moves in whole steps, so 12.5 becomes 13.
	EXPECT_EQ(it->get_range(0)->get(), 13);
	EXPECT_EQ(log.count("edited 0"), 2); // the slot's and the cell's own range's
	EXPECT_FALSE(t->get_editor()->is_visible());

	// The tree still knows which cell was edited last, although the editor is hidden, so the
	// menu's slot changes that same cell.
	t->popup_select_slot(2);
	EXPECT_EQ(it->get_range(0)->get(), 2);
}

TEST_F(TreeTest, InvalidModeAndStringEdit) {
	Tree *t = make(1);
	TreeItem *it = t->create_item();
	log.watch(it);
	it->set_editable(0, true);
	// The first click only selects the cell. A click on a cell that is selected already opens the
	// editor.
	click(at(gw + 5, 0));
	EXPECT_FALSE(t->get_editor()->is_visible());
	click(at(gw + 5, 0));
	ASSERT_TRUE(t->get_editor()->is_visible());
	it->set_text(0, "old");
	t->get_editor_line_edit()->text_enter_signal.call("new");
	EXPECT_EQ(it->get_text(0), "new");
	EXPECT_EQ(log.count("edited 0"), 1);
	// The tree still has this cell as the edited one, but its mode is now none of the known ones.
	// Entering text must report that and emit nothing. The log is cleared after the mode change,
	// which may be logged itself.
	it->set_cell_mode(0, (TreeCellMode)7);
	log.clear();
	t->get_editor_line_edit()->text_enter_signal.call("zzz");
	EXPECT_EQ(gui_message(errors.last()), "INVALID MODE");
	EXPECT_EQ(log.joined(), "");
}


TEST_F(TreeTest, DrawsRowsChecksAndGrid) {
	Tree *t = make(2);
	const Point fo = painter.get_stylebox_offset(skin.get_stylebox(SB_TREE_FOCUS));
	TreeItem *r = t->create_item();
	r->set_text(0, "A");
	TreeItem *c = t->create_item(r);
	c->set_text(0, "B");
	TreeItem *chk = t->create_item(r);
	chk->set_cell_mode(0, CELL_MODE_CHECK);
	chk->set_checked(0, true);
	paint();
	const int h = row();
	const Color black(0, 0, 0, 255);
	// Text is centred in its row, hence half of what the row has over the font height. The 20 is
	// the tree's own place in the window.
	auto glyph_top = [&](int p_row) { return 20 + fo.y + p_row * h + (h - fh) / 2 + 1; };
	// Text of the root and its child, one guide width further right.
	EXPECT_EQ(painter.pixel(20 + fo.x + gw + hs, glyph_top(0)), black);
	EXPECT_NE(painter.pixel(20 + fo.x + gw + hs - 1, glyph_top(0)), black);
	// Each level moves the text right by one guide width. The pixel just before is checked as
	// well, so text that starts too early also fails.
	EXPECT_EQ(painter.pixel(20 + fo.x + 2 * gw + hs, glyph_top(1)), black);
	EXPECT_NE(painter.pixel(20 + fo.x + 2 * gw + hs - 1, glyph_top(1)), black);
	// The check square of row 2: outline, then a filled inner square.
	const int bx = 20 + fo.x + 2 * gw + hs, by = 20 + fo.y + 2 * h + (h - cs) / 2;
	EXPECT_EQ(painter.pixel(bx, by), black);
	EXPECT_NE(painter.pixel(bx, by - 1), black);
	// The outline is one pixel wide and a gap of one pixel follows, so the inner square starts at
	// 2 and is cs - 4 on a side.
	EXPECT_TRUE(filled(Rect(Point(bx + 2, by + 2), Point(cs - 4, cs - 4)), black));
	EXPECT_NE(painter.pixel(bx + 1, by + 1), black);
	// One grid line after column 0, none after the last one.
	const Color grid = skin.get_color(COLOR_TREE_GRID);
	EXPECT_EQ(painter.pixel(20 + 150 + hs / 2, 20 + 150), grid);
	EXPECT_NE(painter.pixel(20 + 150 + hs / 2 + 1, 20 + 150), grid);
	int grid_rects = 0;
	for (const TestPainter::Call &k : painter.calls_of(TestPainter::CALL_FILL_RECT)) {
		// The grid colour alone could also belong to a wider fill, so only rects one pixel wide
		// count. Two columns of 150 have one border between them.
		grid_rects += k.color == grid && k.size.x == 1;
	}
	EXPECT_EQ(grid_rects, 1);

	// With the root hidden its children are flush with the origin.
	t->set_hide_root(true);
	paint();
	// Row 0 is now B. As a child it stood at two guide widths, and with the root hidden it moves
	// to one.
	EXPECT_EQ(painter.pixel(20 + fo.x + gw + hs, glyph_top(0)), black);
	EXPECT_NE(painter.pixel(20 + fo.x + gw + hs - 1, glyph_top(0)), black);
	// Rows below the repaint area end the drawing.
	t->set_hide_root(false);
	// The area is one row high, so the second row starts at its lower edge and draw_item returns
	// -1. With room for all three rows it returns their height.
	EXPECT_EQ(t->draw_item(Point(0, 0), Rect(Point(0, 0), Point(300, h)), r), -1);
	EXPECT_EQ(t->draw_item(Point(0, 0), Rect(Point(0, 0), Point(300, 200)), r), 3 * h);
}

TEST_F(TreeTest, DrawsOptionCellsOnlyWhenEditable) {
	Tree *t = make(1);
	const Point fo = painter.get_stylebox_offset(skin.get_stylebox(SB_TREE_FOCUS));
	TreeItem *r = t->create_item();
	r->set_cell_mode(0, CELL_MODE_RANGE);
	r->set_text(0, "A,Middle,B");
	// The value picks the option by its place in the comma separated text, counted from 0, so 1 is
	// "Middle".
	r->get_range(0)->set(1);
	const int ty = 20 + fo.y + (row() - fh) / 2 + 1;
	const int tx = 20 + fo.x + gw + hs;
	const Color black(0, 0, 0, 255);
	paint();
	EXPECT_FALSE(filled(Rect(Point(tx, ty), Point(1, 1)), black)); // not editable: nothing
	r->set_editable(0, true);
	paint();
	EXPECT_EQ(painter.pixel(tx, ty), black);
	// The letters are 4 apart, so this pixel lies in the sixth. "A" and "B" have one letter each
	// and would leave it blank.
	EXPECT_EQ(painter.pixel(tx + 5 * 4 + 1, ty), black); // six letters: "Middle"
	r->get_range(0)->set(5);
	paint();
	EXPECT_NE(painter.pixel(tx, ty), black); // past the last option: only the arrow
}

TEST_F(TreeTest, ExpanderAndSelectionPresses) {
	Tree *t = make(1);
	TreeItem *r = t->create_item();
	TreeItem *a = t->create_item(r);
	t->create_item(a);
	log.watch(r);
	// x 2 lies within the first guide width, where a press folds the item and does not select it.
	// For the leaf, two levels down, that zone starts at 2 * gw.
	click(at(2, 0));
	EXPECT_TRUE(r->is_collapsed());
	EXPECT_EQ(t->get_selected(), nullptr);
	click(at(2, 0));
	EXPECT_FALSE(r->is_collapsed());
	TreeItem *leaf = a->get_childs();
	click(at(2 * gw + 2, 2)); // the leaf's expander zone: no show_collapsed
	EXPECT_FALSE(leaf->is_collapsed());
	EXPECT_EQ(t->get_selected(), nullptr);
	// A release alone changes nothing.
	window.mouse_button(at(gw + 30, 0), BUTTON_LEFT, false, 0);
	EXPECT_EQ(t->get_selected(), nullptr);
	click(at(gw + 30, 1));
	EXPECT_EQ(t->get_selected(), a);

	t->set_select_mode(Tree::SELECT_MULTI);
	log.watch(leaf);
	log.clear();
	// In multi mode a plain click leaves the selection as it is, and only a click with Ctrl
	// selects the cell.
	click(at(3 * gw + 30, 2));
	EXPECT_FALSE(leaf->is_selected(0));
	click(at(3 * gw + 30, 2), BUTTON_LEFT, KEY_MASK_CTRL);
	EXPECT_TRUE(leaf->is_selected(0));
	EXPECT_EQ(log.joined(), "sel 0");
}

TEST_F(TreeTest, SpinStripAndCheckBox) {
	Tree *t = make(1);
	TreeItem *r = t->create_item();
	r->set_cell_mode(0, CELL_MODE_RANGE);
	r->set_editable(0, true);
	log.watch(r);
	// A press in the upper half of the strip raises the value and one in the lower half lowers it.
	const int z = row() / 2;
	struct Case {
		int button, dy;
		double want;
	} cases[] = {
		{ BUTTON_LEFT, 1, 6 }, { BUTTON_LEFT, z + 1, 4 }, { BUTTON_RIGHT, z + 1, 0 }, { BUTTON_RIGHT, 1, 100 },
		{ BUTTON_WHEEL_DOWN, 1, 4 }, { BUTTON_WHEEL_UP, z + 1, 6 }, { BUTTON_MIDDLE, 1, 5 },
	};
	// From 5, the left button steps to 6 or 4, and the right one jumps to the maximum 100 or the
	// minimum 0. The wheel goes by its direction and not by the half it is over. The middle button
	// leaves 5, but edited is still emitted.
	for (const Case &k : cases) {
		r->get_range(0)->set(5);
		log.clear();
		click(at(300 - 3, 0, k.dy), k.button);
		EXPECT_EQ(r->get_range(0)->get(), k.want) << k.button << " " << k.dy;
		EXPECT_GE(log.count("edited 0"), 1);
	}

	TreeItem *c = t->create_item(r);
	c->set_cell_mode(0, CELL_MODE_CHECK);
	c->set_editable(0, true);
	const int left = gw + gw + hs; // the child's content start plus the padding
	// The box takes clicks from left up to and including left + cs. The four clicks try both ends
	// and the pixel just outside each, so the check goes on at the first and off at the last.
	click(at(left - 1, 1));
	EXPECT_FALSE(c->is_checked(0));
	click(at(left, 1));
	EXPECT_TRUE(c->is_checked(0));
	click(at(left + cs, 1));
	EXPECT_FALSE(c->is_checked(0));
	click(at(left + cs + 1, 1));
	EXPECT_FALSE(c->is_checked(0));
}

TEST_F(TreeTest, OptionMenuAndCustomPopup) {
	Tree *t = make(1);
	TreeItem *r = t->create_item();
	r->set_cell_mode(0, CELL_MODE_RANGE);
	r->set_text(0, "Low,Mid,High");
	r->set_editable(0, true);
	log.watch(r);
	// An option cell opens its menu on the first click, unlike the line editor, which needs the
	// cell to be selected before.
	click(at(gw + 20, 0));
	PopUpMenu *m = t->get_popup_menu();
	ASSERT_TRUE(m->is_visible());
	EXPECT_TRUE(m->has_ID(0) && m->has_ID(1) && m->has_ID(2));
	EXPECT_FALSE(m->has_ID(3));
	EXPECT_EQ(m->get_item_text(2), "High");
	// The menu is as wide as the cell and starts right below its row.
	EXPECT_EQ(m->get_size().x, 300);
	EXPECT_EQ(m->get_global_pos().y, 20 + row());
	log.clear();
	m->hide(); // as choosing through the menu does
	m->selected_id_signal.call(2);
	EXPECT_EQ(r->get_range(0)->get(), 2);
	EXPECT_GE(log.count("edited 0"), 1);

	TreeItem *cu = t->create_item(r);
	cu->set_cell_mode(0, CELL_MODE_CUSTOM);
	cu->set_editable(0, true);
	log.watch(cu);
	log.clear();
	click(at(300 - 3, 1));
	ASSERT_FALSE(log.events.empty());
	// Only the last event is compared, since the click may log others before it. The rect has the
	// cell's size and starts at its lower edge: the item is in the second row, so that is two rows
	// below 20.
	EXPECT_EQ(log.events.back(), "popup 0 20," + std::to_string(20 + 2 * row()) + " 300x" + std::to_string(row()));
}

TEST_F(TreeTest, Keys) {
	Tree *t = make(1);
	TreeItem *r = t->create_item();
	TreeItem *a = t->create_item(r);
	TreeItem *b = t->create_item(r);
	TreeItem *hid = t->create_item(r);
	hid->set_hiden(true);
	log.watch(a);
	EXPECT_FALSE(t->key(0, KEY_RETURN, true, false, 0)); // nothing selected
	// With nothing selected, up starts at the end of the tree. The hidden item is passed over, so
	// this is b.
	EXPECT_TRUE(t->key(0, KEY_UP, true, false, 0));
	EXPECT_EQ(t->get_selected(), b);
	// b is the last item shown, so down has nowhere to go. The key still counts as used.
	EXPECT_TRUE(t->key(0, KEY_DOWN, true, false, 0));
	EXPECT_EQ(t->get_selected(), b);
	EXPECT_TRUE(t->key(0, KEY_UP, true, false, 0));
	EXPECT_EQ(t->get_selected(), a);
	log.clear();
	EXPECT_TRUE(t->key(0, KEY_RETURN, true, false, 0));
	EXPECT_EQ(log.joined(), "dbl 0");
	r->select(0);
	// HOME and END return false although they move the selection, so the result does not tell
	// whether something changed. From the root, HOME goes to a, and END goes to b, not to the
	// hidden item.
	EXPECT_FALSE(t->key(0, KEY_HOME, true, false, 0));
	EXPECT_EQ(t->get_selected(), a);
	EXPECT_FALSE(t->key(0, KEY_END, true, false, 0));
	EXPECT_EQ(t->get_selected(), b);
	EXPECT_FALSE(t->key(0, KEY_UP, false, false, 0)); // releases do nothing
}

TEST_F(TreeTest, PageKeysScrollTheContainer) {
	ScrollContainer *sc = add(memnew(ScrollContainer), Rect(Point(20, 20), Point(200, 100)));
	Tree *t = memnew(Tree(1));
	sc->set_frame(t);
	TreeItem *r = t->create_item();
	for (int i = 0; i < 40; i++) {
		t->create_item(r);
	}
	// The container's range has its maximum and page only after the layout, so the pass must come
	// before they are read.
	pass();
	RangeBase *v = sc->get_v_range();
	ASSERT_GT(v->get_max(), v->get_page());
	const double page = v->get_page();
	t->key(0, KEY_PAGEDOWN, true, false, 0);
	EXPECT_EQ(v->get(), page);
	t->key(0, KEY_PAGEUP, true, false, 0);
	EXPECT_EQ(v->get(), 0);
	t->key(0, KEY_END, true, false, 0); // nothing selected: nothing moves
	EXPECT_EQ(v->get(), 0);
	// HOME selects an item, which gives END something to move from. END then brings the last row
	// into view, and the value reaches the greatest it can have, the maximum less one page.
	t->key(0, KEY_HOME, true, false, 0);
	t->key(0, KEY_END, true, false, 0);
	EXPECT_EQ(v->get(), v->get_max() - v->get_page());
}

// The wheel over a cell that does not use it reaches the scroll container
// around the tree; over an editable spin strip the cell takes it.
TEST_F(TreeTest, WheelReachesTheScrollContainerUnlessACellUsesIt) {
	struct Case {
		const char *name;
		TreeCellMode mode;
		bool editable;
		bool scrolls;
	} cases[] = {
		{ "plain text", CELL_MODE_STRING, false, true },
		{ "check box", CELL_MODE_CHECK, false, true },
		{ "numeric, not editable", CELL_MODE_RANGE, false, true },
		{ "numeric, editable", CELL_MODE_RANGE, true, false },
	};
	for (const Case &k : cases) {
		ScrollContainer *sc = add(memnew(ScrollContainer), Rect(Point(20, 20), Point(200, 100)));
		sc->set_expand_h(true); // the tree as wide as the view
		Tree *t = memnew(Tree(1));
		sc->set_frame(t);
		TreeItem *r = t->create_item();
		r->set_cell_mode(0, k.mode);
		r->set_editable(0, k.editable);
		if (r->get_range(0)) {
			r->get_range(0)->set(5);
		}
		for (int i = 0; i < 40; i++) {
			t->create_item(r);
		}
		pass();
		RangeBase *v = sc->get_v_range();
		ASSERT_GT(v->get_max(), v->get_page()) << k.name;
		// One notch of the wheel moves by page * 0.125, which a coarser step would round.
		v->set_step(0); // an eighth of the page, unrounded
		// Over the root row, on the right edge of the cell (the spin strip
		// when there is one).
		ASSERT_EQ(t->get_size_cache().x, 200) << k.name;
		const Point pos = at(200 - 3, 0);
		window.mouse_motion(pos, Point(), 0);
		window.mouse_button(pos, BUTTON_WHEEL_DOWN, true, 0);
		window.mouse_button(pos, BUTTON_WHEEL_DOWN, false, 0);
		if (k.scrolls) {
			EXPECT_EQ(v->get(), v->get_page() * 0.125) << k.name;
			if (r->get_range(0)) {
				EXPECT_EQ(r->get_range(0)->get(), 5) << k.name;
			}
		} else {
			EXPECT_EQ(v->get(), 0) << k.name;
			EXPECT_EQ(r->get_range(0)->get(), 4) << k.name;
		}
		memdelete(sc);
		pass();
	}
}

TEST_F(TreeTest, DeletingTheWindowWithOpenEditors) {
	// Round 0 deletes the window with nothing open, round 1 with the option menu showing and round
	// 2 with the line editor showing.
	for (int open = 0; open < 3; open++) {
		Window *w = memnew(Window(&window, Window::MODE_NORMAL, Window::SIZE_NORMAL));
		ManualContainer *box = memnew(ManualContainer);
		w->set_root_frame(box);
		Tree *t = memnew(Tree(1));
		box->add(t, Rect(Point(0, 0), Point(200, 100)));
		t->resize_tree(Point(200, 100));
		w->set_size(Point(200, 100));
		w->show();
		TreeItem *r = t->create_item();
		r->set_cell_mode(0, CELL_MODE_RANGE);
		r->set_editable(0, true);
		if (open == 1) {
			r->set_text(0, "x,y");
			t->propagate_mouse_event(Point(gw + 5, 1), 0, 0, false, r, BUTTON_LEFT, 0);
			EXPECT_TRUE(t->get_popup_menu()->is_visible());
		} else if (open == 2) {
			// The line editor opens only on a selected cell, while the menu in the other branch
			// needs no selection.
			r->select(0);
			t->propagate_mouse_event(Point(gw + 5, 1), 0, 0, false, r, BUTTON_LEFT, 0);
			EXPECT_TRUE(t->get_editor()->is_visible());
		}
		memdelete(w);
	}
}

} // namespace

// A handler of an item's signal that clears the tree: the code that emitted
// goes on with the items (the selection pass walks on, the click finishes,
// the edited range updates), so they are freed only once it has returned.
TEST_F(TreeTest, AHandlerClearingTheTreeInsideAnItemsSignal) {
	// There are two slots because the signals differ: collapsed passes nothing, while selected and
	// edited pass a column. clears shows that the handler really ran.
	struct Clearer : SignalTarget {
		Tree *tree = nullptr;
		int clears = 0;
		void on_column(int) {
			clears++;
			tree->clear();
		}
		void on_collapse() {
			clears++;
			tree->clear();
		}
	};
	struct Case {
		const char *name;
		// Fills t, connects c to the signal and makes it emit.
		void (*act)(TreeTest &f, Tree *t, Clearer &c);
	};
	// The lambdas capture nothing, so they convert to plain function pointers, and the fixture is
	// handed in for click, at and gw.
	const Case cases[] = {
		{ "select: the pass walks on to the later items",
				[](TreeTest &, Tree *t, Clearer &c) {
					TreeItem *r = t->create_item();
					TreeItem *a = t->create_item(r);
					t->create_item(r);
					t->create_item(a);
					a->selected_signal.connect(&c, &Clearer::on_column);
					a->select(0);
				} },
		{ "a click's selection",
				[](TreeTest &f, Tree *t, Clearer &c) {
					TreeItem *r = t->create_item();
					TreeItem *a = t->create_item(r);
					t->create_item(r);
					a->selected_signal.connect(&c, &Clearer::on_column);
					f.click(f.at(f.gw + 30, 1));
				} },
		{ "collapsing",
				[](TreeTest &, Tree *t, Clearer &c) {
					TreeItem *r = t->create_item();
					t->create_item(r);
					r->collapsed_signal.connect(&c, &Clearer::on_collapse);
					r->set_collapsed(true);
				} },
		{ "an edit through the line editor",
				[](TreeTest &f, Tree *t, Clearer &c) {
					TreeItem *it = t->create_item();
					it->set_cell_mode(0, CELL_MODE_RANGE);
					it->set_editable(0, true);
					it->select(0);
					t->propagate_mouse_event(Point(f.gw + 1, 1), 0, 0, false, it, BUTTON_LEFT, 0);
					// Connected only after the editor is open, so the tree is cleared by the edit
					// itself and not on the way to it.
					it->edited_signal.connect(&c, &Clearer::on_column);
					t->get_editor_line_edit()->text_enter_signal.call("12.5");
				} },
		{ "an edit through the option menu",
				[](TreeTest &f, Tree *t, Clearer &c) {
					TreeItem *it = t->create_item();
					it->set_cell_mode(0, CELL_MODE_RANGE);
					it->set_editable(0, true);
					it->set_text(0, "x,y,z");
					t->propagate_mouse_event(Point(f.gw + 5, 1), 0, 0, false, it, BUTTON_LEFT, 0);
					// A failing ASSERT leaves only the lambda. The loop below goes on, and its
					// check of clears then fails as well.
					ASSERT_EQ(t->get_edited_item(), it);
					it->edited_signal.connect(&c, &Clearer::on_column);
					t->popup_select_slot(2);
				} },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		Tree *t = make(1);
		Clearer c;
		c.tree = t;
		k.act(*this, t, c);
		// An edit can emit more than once, from the slot and from the cell's own range, so the
		// number is not fixed.
		EXPECT_GE(c.clears, 1);
		EXPECT_EQ(t->get_root_item(), nullptr);
		// The tree must forget the edited item along with the others, or a later edit would reach
		// a freed one.
		EXPECT_EQ(t->get_edited_item(), nullptr);
		// The tree is whole: it fills and selects again.
		TreeItem *again = t->create_item();
		again->select(0);
		EXPECT_EQ(t->get_selected(), again);
		pass();
		memdelete(t);
	}
}

// Drawing, input, heights and selection descend the items a call a level:
// items nest to MAX_NESTING levels, and a deeper one, or a new root above a
// tree at the bound, is refused with a report. A clear and the tree's end
// free the items one by one.
TEST_F(TreeTest, ItemsNestToTheBound) {
	const std::string refused = "Trying to nest tree items deeper than " + std::to_string(MAX_NESTING) + " levels";
	Tree *t = add(memnew(Tree), Rect(Point(0, 0), Point(300, 400)));
	// Round 0 hangs each new item under the deepest one. Round 1 makes each new item the root,
	// which pushes the earlier ones a level down. Both end with MAX_NESTING levels.
	for (int round = 0; round < 2; round++) {
		SCOPED_TRACE(round == 0 ? "down from the root" : "roots above roots");
		errors.clear();
		TreeItem *deepest = t->create_item();
		// The item above is level 1, so the loop starts at 2 and its last item stands exactly at
		// the bound.
		for (int level = 2; level <= MAX_NESTING; level++) {
			TreeItem *parent = round == 0 ? deepest : nullptr;
			TreeItem *made = t->create_item(parent);
			ASSERT_NE(made, nullptr) << level;
			if (round == 0) {
				t->create_item(parent)->set_text(0, "sibling");
				deepest = made;
			}
		}
		if (round == 1) {
			// The items came in from above, so the deepest is the one made first. Following the
			// first child down from the root finds it.
			for (deepest = t->get_root_item(); deepest->get_childs(); deepest = deepest->get_childs()) {
			}
		}
		deepest->set_text(0, "deepest");
		// Both ways of going deeper are refused: a child below the deepest item, and a new root,
		// which would push that item one level too far. Each gives one report, and nothing is
		// linked in.
		EXPECT_EQ(t->create_item(deepest), nullptr);
		EXPECT_EQ(t->create_item(), nullptr);
		EXPECT_EQ(deepest->get_childs(), nullptr);
		EXPECT_EQ(gui_messages(errors), (std::vector<std::string>{ refused, refused }));
		// Selecting, measuring, painting and clicking each go through the items at full depth.
		deepest->select(0);
		EXPECT_EQ(t->get_selected(), deepest);
		EXPECT_GT(t->get_minimum_size().y, 0);
		paint();
		click(Point(150, 10));
		// Round 0 frees the items with clear, round 1 leaves them for the tree's destructor, so
		// both ways of freeing meet a tree of full depth.
		if (round == 0) {
			t->clear();
			EXPECT_EQ(t->get_root_item(), nullptr);
		}
	}
	// The rest goes with the tree.
	memdelete(t);
}
