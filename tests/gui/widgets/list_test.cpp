/*
 * Drives a List, and the ListBox that pairs it with a scroll bar, by direct calls and by mouse and
 * key events sent to a test window. It then compares items, selection, offset, pixels and signals
 * with expected values. The fixture measures the skin first, so that tests can size a list in
 * whole lines and aim the mouse at a given row. A log connected to the list's signals turns
 * emissions into short texts, and tests compare the joined text, which checks order as well as
 * content. Setup calls can emit too, so the log is cleared before the step under test.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "gui/base/skin.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/list.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/scroll_bar.h"
#include "os/keyboard.h"
#include "support/gui_composite_test.h"

using namespace GUI;

namespace {

// Turns each watched signal into a short text such as "selected 2". Joined with spaces, the texts
// of one step read like "selected 2 changed cursor 2", so a single string comparison covers which
// signals came, their arguments and their order.
struct ListLog : SignalLog {
	void cursor(int i) { add("cursor " + std::to_string(i)); }
	void selected(int i) { add("selected " + std::to_string(i)); }
	void activated(int i) { add("activated " + std::to_string(i)); }
	void edited(int i, String t) { add("edited " + std::to_string(i) + " " + t.ascii().get_data()); }
	void changed() { add("changed"); }
	void enter() { add("enter"); }
	void watch(List *l) {
		l->cursor_changed_signal.connect(this, &ListLog::cursor);
		l->selected_signal.connect(this, &ListLog::selected);
		l->activated_signal.connect(this, &ListLog::activated);
		l->item_edited_signal.connect(this, &ListLog::edited);
		l->selection_changed_signal.connect(this, &ListLog::changed);
		l->enter_pressed.connect(this, &ListLog::enter);
	}
};

// Holds the metrics that tests work out coordinates from. They are read once in SetUp, so a test
// that later changes the list font or the spacing still places its lists and clicks by the old
// line size.
struct ListTest : GuiCompositeTest {
	ListLog log;
	int top_m = 0, left_m = 0, ls = 0;

	void SetUp() override {
		GuiCompositeTest::SetUp();
		top_m = margin(SB_LIST_NORMAL, MARGIN_TOP);
		left_m = margin(SB_LIST_NORMAL, MARGIN_LEFT);
		ls = painter.get_font_height(skin.get_font(FONT_LIST)) + skin.get_constant(C_LIST_SPACING);
	}
	// A list showing p_lines lines at (10, 10), 200 wide.
	List *make(int p_lines, int p_items, bool p_multi = false) {
		List *l = memnew(List);
		l->set_multi_mode(p_multi);
		add(l, Rect(Point(10, 10), Point(200, top_m + margin(SB_LIST_NORMAL, MARGIN_BOTTOM) + ls * p_lines)));
		for (int i = 0; i < p_items; i++) {
			l->add_string(String("item") + String::num(i));
		}
		// Connected only after the list is filled, so the log starts without entries from the
		// setup.
		log.watch(l);
		return l;
	}
	std::string items(List *l) {
		std::string out;
		for (int i = 0; i < l->get_size(); i++) {
			out += (i ? "," : "") + std::string(l->get_string(i).ascii().get_data());
		}
		return out;
	}
	// A point one pixel below the top of visible line p_line, in window coordinates: the 10s are
	// the list's position in make(). Lines count from the top of the view, so this is item p_line
	// only while the offset is 0.
	Point row_point(int p_line) { return Point(10 + left_m + 5, 10 + top_m + p_line * ls + 1); }
};

TEST_F(ListTest, ItemOperations) {
	List *l = make(5, 0);
	EXPECT_EQ(l->get_type(), "List");
	l->add_string("a");
	l->add_string("b");
	l->add_string("c");
	// An index inside the list inserts before that line, while 99 and -1 both append. "mid" at 2
	// lands after "first" and "a".
	l->add_string("first", 0);
	l->add_string("far", 99);
	l->add_string("neg", -1);
	l->add_string("mid", 2);
	EXPECT_EQ(items(l), "first,a,mid,b,c,far,neg");
	EXPECT_EQ(l->get_range()->get_max(), 7);
	EXPECT_EQ(l->find_string_index("b"), 3);
	EXPECT_EQ(l->find_string_index("B"), -1);
	EXPECT_EQ(l->get_string(7), "");
	l->set_string("x", 9); // missing: nothing
	EXPECT_EQ(items(l), "first,a,mid,b,c,far,neg");

	l->clear();
	EXPECT_TRUE(log.events.empty());
	EXPECT_EQ(l->get_range()->get_max(), 0);
	EXPECT_EQ(l->get_range()->get(), 0);
	for (const char *t : { "b", "A", "a", "B" }) {
		l->add_sorted_string(t);
	}
	EXPECT_EQ(items(l), "A,a,b,B");
}

// Sorted inserts put each line after every line not greater than it, case
// aside, whether the list is in order (the inserts may wait and be placed
// together) or not (each is placed from the top), and whatever is asked of
// the list in between.
TEST_F(ListTest, SortedInsertsKeepTheirPlaceAmongEqualLines) {
	// Lines are appended as they are, then the sorted inserts follow. With d,b in the list, c goes
	// before d, the first greater line, a goes before c, and e finds nothing greater and goes
	// last: a,c,d,b,e. A binary search relies on order and could miss those places.
	struct Case {
		const char *name;
		std::vector<const char *> appended; // by add_string first
		std::vector<const char *> sorted; // then by add_sorted_string
		bool read_between; // a line read after every insert
		const char *result;
	};
	const Case cases[] = {
		{ "empty list, ties in arrival order", {}, { "b", "A", "a", "B", "", "a" }, false, ",A,a,a,b,B" },
		{ "the same, read after each insert", {}, { "b", "A", "a", "B", "", "a" }, true, ",A,a,a,b,B" },
		{ "into ordered lines, after their equals", { "a", "C" }, { "c", "A", "b" }, false, "a,A,b,C,c" },
		{ "prefixes before longer lines", { "ab" }, { "a", "abc", "AB" }, false, "a,ab,AB,abc" },
		{ "out of order: before the first greater line", { "d", "b" }, { "c", "a", "e" }, false, "a,c,d,b,e" },
		{ "out of order, read between", { "d", "b" }, { "c", "a", "e" }, true, "a,c,d,b,e" },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		List *l = make(5, 0);
		for (const char *t : c.appended) {
			l->add_string(t);
		}
		int count = (int)c.appended.size();
		for (const char *t : c.sorted) {
			l->add_sorted_string(t);
			count++;
			// The size and the range's maximum must count an insert at once, even while the line
			// itself may still wait for its place.
			EXPECT_EQ(l->get_size(), count);
			EXPECT_EQ(l->get_range()->get_max(), count);
			if (c.read_between) {
				l->get_string(0);
			}
		}
		EXPECT_EQ(items(l), c.result);
	}
}

// A selection made before sorted inserts stays on its line, which moves.
TEST_F(ListTest, SortedInsertsMoveTheSelectedLine) {
	List *l = make(5, 0, true);
	l->add_sorted_string("m");
	l->add_sorted_string("x");
	// Index 1 is "x" here. The two smaller lines inserted later move it to 1 + 2 = 3, and the
	// selection must follow it rather than stay on index 1, where "b" ends up.
	l->select(1);
	l->add_sorted_string("a");
	l->add_sorted_string("b");
	EXPECT_EQ(items(l), "a,b,m,x");
	EXPECT_EQ(l->get_selected(), 3);
	EXPECT_EQ(l->get_selected_string(), "x");
	EXPECT_EQ(l->get_selection_size(), 1);
}

TEST_F(ListTest, EraseMovesTheCursorBack) {
	List *l = make(5, 5, true);
	l->set_cursor_pos(0);
	l->erase(0);
	EXPECT_EQ(l->get_cursor_pos(), 0);
	// Four lines are left and the cursor is on the last. Erasing a line above it turns 3 into 2,
	// so it stays on its item.
	l->set_cursor_pos(3);
	l->erase(0);
	EXPECT_EQ(l->get_cursor_pos(), 2);
	l->erase(17);
	EXPECT_EQ(l->get_size(), 3);
	EXPECT_EQ(l->get_range()->get_max(), 3);
}

TEST_F(ListTest, SelectionSignalsInBothModes) {
	struct Case {
		bool multi;
		const char *op;
		const char *signals;
		int selected;
	};
	const Case cases[] = {
		{ false, "select 5 excl", "", 0 },
		{ true, "select 5 excl", "changed", 0 },
		{ false, "unselect 7", "changed", 1 },
		{ true, "unselect 7", "changed", 1 },
		{ false, "select 2", "selected 2", 1 },
		{ true, "select 2", "selected 2 changed", 2 },
		{ false, "ctrl click 2", "selected 2", 1 },
		{ true, "ctrl click 2", "selected 2 changed cursor 2", 2 },
		{ true, "ctrl click 0", "changed cursor 0", 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.op);
		List *l = make(5, 3, c.multi);
		l->select(0);
		log.clear();
		std::string op = c.op;
		if (op == "select 5 excl") {
			l->select(5, true);
		} else if (op == "unselect 7") {
			l->unselect(7);
		} else if (op == "select 2") {
			l->select(2);
		} else if (op == "ctrl click 2") {
			click(row_point(2), BUTTON_LEFT, KEY_MASK_CTRL);
		} else {
			click(row_point(0), BUTTON_LEFT, KEY_MASK_CTRL);
		}
		EXPECT_EQ(log.joined(), c.signals);
		EXPECT_EQ(l->get_selection_size(), c.selected);
		// The next case may click by screen position, and a list left behind would still lie at
		// the same place.
		memdelete(l);
		log.clear();
	}
}

TEST_F(ListTest, ClickBelowTheLastItemClearsTheSelection) {
	List *l = make(5, 3);
	l->select(1);
	// Five lines are visible and three are filled, so row 4 is inside the list but past the last
	// item. The cursor still goes to 4, so a cursor position is not sure to be a valid item index.
	click(row_point(4));
	EXPECT_EQ(l->get_selection_size(), 0);
	EXPECT_EQ(l->get_cursor_pos(), 4);
	click(row_point(7)); // outside the list: nothing
	EXPECT_EQ(l->get_cursor_pos(), 4);
}

TEST_F(ListTest, Keys) {
	struct Case {
		bool multi;
		int items;
		unsigned code;
		int start_cursor; // -1 leaves the default
		int start_selected; // -1 selects nothing
		int cursor;
		int first_selected;
		int offset;
		// Return emits enter before activated. In multi mode it first selects the line under the
		// cursor, which adds "selected 3 changed" in front.
		const char *signals;
		bool used;
	};
	// Five visible lines; v/2 = 2.
	const Case cases[] = {
		{ false, 10, KEY_DOWN, -1, -1, 0, 0, 0, "selected 0", true },
		{ false, 10, KEY_UP, -1, -1, 0, -1, 0, "", true },
		{ false, 10, KEY_UP, -1, 0, 0, 0, 0, "", true },
		{ false, 10, KEY_DOWN, -1, 4, 0, 5, 1, "selected 5", true },
		{ false, 10, KEY_PAGEDOWN, -1, 3, 0, 8, 4, "selected 8", true },
		{ false, 10, KEY_PAGEDOWN, -1, 8, 0, 9, 5, "selected 9", true },
		{ false, 10, KEY_END, -1, 0, 0, 9, 5, "selected 9", true },
		{ false, 10, KEY_HOME, -1, 9, 0, 0, 0, "selected 0", true },
		{ false, 10, KEY_SPACE, -1, 2, 0, 2, 0, "", true },
		{ false, 10, KEY_RETURN, -1, 2, 0, 2, 0, "enter activated 2", true },
		{ true, 10, KEY_DOWN, 4, -1, 5, -1, 1, "cursor 5", true },
		{ true, 10, KEY_PAGEDOWN, 3, -1, 8, -1, 4, "cursor 8", true },
		{ true, 10, KEY_PAGEUP, 3, -1, 1, -1, 0, "cursor 1", true },
		{ true, 10, KEY_END, 0, -1, 9, -1, 5, "cursor 9", true },
		{ true, 0, KEY_END, -1, -1, 0, -1, 0, "", true },
		{ true, 0, KEY_PAGEDOWN, -1, -1, 0, -1, 0, "", true },
		{ true, 10, KEY_HOME, 7, -1, 0, -1, 0, "cursor 0", true },
		{ true, 10, KEY_SPACE, 2, -1, 2, 2, 0, "selected 2 changed", true },
		{ true, 10, KEY_SPACE, 2, 2, 2, -1, 0, "changed", true },
		{ true, 10, KEY_RETURN, 3, -1, 3, 3, 0, "selected 3 changed enter activated 3", true },
		{ true, 10, KEY_LEFT, 3, -1, 3, -1, 0, "", false },
	};
	for (const Case &c : cases) {
		// The rows have no names, so a failure is traced by row index. The subtraction works
		// because c is a reference into the array, not a copy.
		SCOPED_TRACE(std::to_string(&c - cases));
		List *l = make(5, c.items, c.multi);
		if (c.start_selected >= 0) {
			l->select(c.start_selected);
		}
		if (c.start_cursor >= 0) {
			l->set_cursor_pos(c.start_cursor);
		}
		// Selecting a line or moving the cursor may have scrolled the list, and the expected
		// offsets count from the top.
		l->set_offset(0);
		log.clear();
		EXPECT_EQ(l->key(0, c.code, true, false, 0), c.used);
		EXPECT_EQ(l->get_cursor_pos(), c.cursor);
		EXPECT_EQ(l->get_selected(0), c.first_selected);
		EXPECT_EQ(l->get_offset(), c.offset);
		EXPECT_EQ((int)l->get_range()->get(), c.offset);
		EXPECT_EQ(log.joined(), c.signals);
		// Releases are not used and change nothing; repeats act as presses.
		log.clear();
		EXPECT_FALSE(l->key(0, c.code, false, false, 0));
		EXPECT_TRUE(log.events.empty());
		memdelete(l);
	}
	List *l = make(5, 10, true);
	l->key(0, KEY_DOWN, true, true, 0);
	l->key(0, KEY_DOWN, true, true, KEY_MASK_SHIFT);
	EXPECT_EQ(l->get_cursor_pos(), 2);
}

TEST_F(ListTest, DrawsNumbersSelectionAndCursorBoxes) {
	List *l = make(6, 6);
	l->set_number_elements(1);
	l->set_number_min_integers(3);
	l->select(4);
	paint();
	// Row 4 reads "005 item4": nine glyphs at text x, baseline offset.
	const int spacing = skin.get_constant(C_LIST_SPACING);
	const int text_x = 10 + left_m + skin.get_constant(C_LIST_HMARGIN);
	const int y4 = 10 + top_m + 4 * ls;
	// Glyph calls are in the list's own coordinates.
	const int baseline = top_m + 4 * ls + painter.get_font_ascent(skin.get_font(FONT_LIST)) + spacing / 2;
	std::vector<Point> row;
	for (const TestPainter::Call &c : painter.calls_of(TestPainter::CALL_DRAW_BITMAP_REGION)) {
		if (c.pos.y == baseline - 8) {
			row.push_back(c.pos);
			EXPECT_EQ(c.color, skin.get_color(COLOR_LIST_FONT_SELECTED));
		}
	}
	// Three digits, a space and the five characters of "item4"; the space counts as a glyph too.
	ASSERT_EQ(row.size(), 9u);
	EXPECT_EQ(row[0].x, text_x - 10);
	// The selected box covers (left, y, inner width, line size).
	const int inner_w = 200 - left_m - margin(SB_LIST_NORMAL, MARGIN_RIGHT);
	Color sel = skin.get_stylebox(SB_LIST_SELECTED).flat.center;
	EXPECT_EQ(painter.pixel(10 + left_m, y4), sel);
	EXPECT_EQ(painter.pixel(10 + left_m + inner_w - 1, y4 + ls - 1), sel);
	EXPECT_NE(painter.pixel(10 + left_m, y4 + ls), sel);
	EXPECT_NE(painter.pixel(10 + left_m, y4 - 1), sel);
	// "005 " with 0 minimum digits reads "5 ".
	l->set_number_min_integers(0);
	// The minimum stays at 0, so the row is one digit, a space and five characters, 7 glyphs in
	// all.
	l->set_number_min_integers(33); // ignored
	paint();
	int glyphs = 0;
	for (const TestPainter::Call &c : painter.calls_of(TestPainter::CALL_DRAW_BITMAP_REGION)) {
		glyphs += c.pos.y == baseline - 8;
	}
	EXPECT_EQ(glyphs, 7);

	// Cursor box: multi mode with focus only; hint: single mode with the hint on.
	Color cursor_col = skin.get_stylebox(SB_LIST_CURSOR).flat.border_downright;
	const int text_w = inner_w - 2 * skin.get_constant(C_LIST_HMARGIN);
	const Point cursor_at(text_x + text_w - 1, 10 + top_m + 2 * ls + spacing / 2 + 2);
	l->unselect();
	l->set_multi_mode(true);
	l->set_cursor_pos(2);
	paint();
	EXPECT_NE(painter.pixel(cursor_at.x, cursor_at.y), cursor_col);
	l->get_focus();
	paint();
	EXPECT_EQ(painter.pixel(cursor_at.x, cursor_at.y), cursor_col);
	l->set_multi_mode(false);
	l->set_cursor_hint(true);
	window.mouse_motion(row_point(2), Point(), 0);
	paint();
	EXPECT_EQ(painter.pixel(cursor_at.x, cursor_at.y), cursor_col);
	// The list was given the focus above, so the missing box shows that focus alone does not draw
	// one in single mode.
	l->set_cursor_hint(false);
	paint();
	EXPECT_NE(painter.pixel(cursor_at.x, cursor_at.y), cursor_col);
}

TEST_F(ListTest, TypeToSearch) {
	List *l = make(5, 0);
	for (const char *t : { "zeta", "  Abba", "abc", "beta" }) {
		l->add_string(t);
	}
	// A search key selects a line but reports itself unused. Leading spaces and case are ignored,
	// so "a" finds "  Abba".
	EXPECT_FALSE(l->key('a', KEY_a, true, false, 0));
	EXPECT_EQ(l->get_selected(0), 1);
	pass_ms(1000);
	EXPECT_FALSE(l->key('B', KEY_b, true, false, KEY_MASK_SHIFT));
	EXPECT_EQ(l->get_selected(0), 1); // "  Abba" stripped begins with "ab"
	EXPECT_EQ(l->get_isearch_string(), "aB");
	EXPECT_FALSE(l->key('c', KEY_c, true, false, 0));
	EXPECT_EQ(l->get_selected(0), 2);
	// A character that matches nothing starts the search afresh.
	EXPECT_FALSE(l->key('x', KEY_x, true, false, 0));
	// The search had become "abcx". Failing empties the text but leaves the selection on the last
	// match.
	EXPECT_EQ(l->get_isearch_string(), "");
	EXPECT_EQ(l->get_selected(0), 2);
	EXPECT_FALSE(l->key('b', KEY_b, true, false, 0));
	EXPECT_EQ(l->get_selected(0), 3);
	// The timeout ends the search too.
	EXPECT_FALSE(l->key('a', KEY_a, true, false, 0));
	EXPECT_EQ(l->get_selected(0), 3); // "ba" matches nothing
	l->key('a', KEY_a, true, false, 0);
	EXPECT_EQ(l->get_selected(0), 1);
	pass_ms(1500);
	EXPECT_EQ(l->get_isearch_string(), "");
	l->key('b', KEY_b, true, false, 0);
	EXPECT_EQ(l->get_selected(0), 3);
	l->set_incremental_search(false);
	l->key('z', KEY_z, true, false, 0);
	EXPECT_EQ(l->get_selected(0), 3);
}

TEST_F(ListTest, InPlaceEditor) {
	List *l = make(5, 3);
	Window *ew = l->get_editor_window();
	ASSERT_NE(ew, nullptr);
	EXPECT_EQ(ew->get_mode(), Window::MODE_POPUP);
	EXPECT_FALSE(ew->is_visible());
	ASSERT_NE(dynamic_cast<VBC *>(ew->get_root_frame()), nullptr);
	l->set_editable(true);
	l->set_max_string_length(6);
	l->set_max_string_length(0); // ignored
	EXPECT_EQ(l->get_max_string_length(), 6);
	EXPECT_EQ(l->get_editor()->get_max_length(), 6);

	// Return with nothing selected edits index -1 with an empty text.
	l->get_focus();
	// In an editable list Return opens the editor instead of emitting enter and activated; the log
	// below holds only the edit.
	EXPECT_TRUE(l->key(0, KEY_RETURN, true, false, 0));
	EXPECT_TRUE(ew->is_visible());
	EXPECT_EQ(l->get_editor()->get_text(), "");
	press(KEY_x, 'x');
	press(KEY_RETURN, 13);
	EXPECT_FALSE(ew->is_visible());
	EXPECT_EQ(log.joined(), "edited -1 x");
	EXPECT_EQ(items(l), "item0,item1,item2");

	// A click on a selected item opens it over its line.
	l->select(1);
	log.clear();
	click(row_point(1));
	EXPECT_TRUE(ew->is_visible());
	EXPECT_EQ(l->get_editor()->get_text(), "item1");
	const int h = ew->get_size().y;
	EXPECT_EQ(ew->get_pos(), Point(10 + left_m, 10 + top_m + ls - (h - ls) / 2));
	EXPECT_EQ(ew->get_size().x, 200 - left_m - margin(SB_LIST_NORMAL, MARGIN_RIGHT));
	// The editor box has the list's editor background.
	EXPECT_EQ(ew->get_root_frame()->container_stylebox().flat.center, skin.get_stylebox(SB_LIST_EDITOR_BG).flat.center);
	EXPECT_EQ(ew->get_root_frame()->container_stylebox().flat.margin, skin.get_stylebox(SB_LIST_EDITOR_BG).flat.margin);

	// A longer text arrives cut, in the item and in the signal.
	l->editor_string_changed("abcdefgh");
	// The direct call goes past the line edit and its own limit, so the cut to 6 must come from
	// the list.
	EXPECT_EQ(log.joined(), "edited 1 abcdef");
	EXPECT_EQ(l->get_string(1), "abcdef");
}

TEST_F(ListTest, EditorOnlyWithAWindowAndOnlyOnce) {
	List *l = memnew(List);
	l->set_in_window();
	EXPECT_EQ(l->get_editor_window(), nullptr);
	l->create_editor(0); // no editor: nothing
	add(l, Rect(Point(0, 0), Point(100, 100)));
	Window *ew = l->get_editor_window();
	ASSERT_NE(ew, nullptr);
	// Leaving the window keeps the editor, and coming back must not make a second one.
	l->set_window(nullptr);
	EXPECT_EQ(l->get_editor_window(), ew);
	l->set_window(&window);
	EXPECT_EQ(l->get_editor_window(), ew);
}

TEST_F(ListTest, ZeroLineSizeDividesNothing) {
	// The font and spacing are set before make(), so the list has a line size of 0 from its first
	// layout. The number of visible lines and the row under the mouse are both found by dividing
	// by that size.
	int tiny = painter.create_font(0, 0);
	skin.set_font(FONT_LIST, tiny);
	skin.set_constant(C_LIST_SPACING, 0);
	List *l = make(5, 3);
	l->resize_tree(Point(200, 50));
	EXPECT_EQ(l->get_line_size(), 0);
	EXPECT_EQ(l->get_visible_lines(), 0);
	l->set_cursor_hint(true);
	// ls still has its value from SetUp, so these points lie apart from each other and below the
	// top margin, as in a normal list.
	click(row_point(1));
	window.mouse_motion(row_point(2), Point(), 0);
	l->mouse_doubleclick(Point(5, 5), 0);
	EXPECT_EQ(l->get_selection_size(), 0);
	EXPECT_TRUE(log.events.empty());
	paint();
}

TEST_F(ListTest, DoubleClickActivatesAndWheelScrollsFour) {
	List *l = make(5, 20);
	window.mouse_doubleclick(row_point(3), 0);
	EXPECT_EQ(log.joined(), "activated 3");
	// Four steps down would reach 4, 8, 12 and 16, but the last is held to 20 - 5 = 15. One step
	// up from there gives 11.
	click(row_point(1), BUTTON_WHEEL_DOWN);
	EXPECT_EQ(l->get_offset(), 4);
	click(row_point(1), BUTTON_WHEEL_DOWN);
	click(row_point(1), BUTTON_WHEEL_DOWN);
	click(row_point(1), BUTTON_WHEEL_DOWN);
	EXPECT_EQ(l->get_offset(), 15); // at most maximum - page
	click(row_point(1), BUTTON_WHEEL_UP);
	EXPECT_EQ(l->get_offset(), 11);
}

struct ListBoxTest : ListTest {};

TEST_F(ListBoxTest, ListAndBarShareOneRange) {
	ListBox *box = add(memnew(ListBox), Rect(Point(10, 10), Point(200, top_m + margin(SB_LIST_NORMAL, MARGIN_BOTTOM) + ls * 5)));
	List *l = box->get_list();
	ScrollBar *bar = box->get_scroll_bar();
	EXPECT_EQ(l->get_range(), bar->get_range());
	for (int i = 0; i < 30; i++) {
		l->add_string(String::num(i));
	}
	EXPECT_EQ(bar->get_range()->get_max(), 30);
	EXPECT_EQ(bar->get_range()->get_page(), 5);
	box->resize_tree(Point(200, top_m + margin(SB_LIST_NORMAL, MARGIN_BOTTOM) + ls * 8));
	EXPECT_EQ(bar->get_range()->get_page(), 8);
	bar->get_range()->set(7);
	EXPECT_EQ(l->get_offset(), 7);
	// The list's own keys move the bar.
	l->select(7);
	l->key(0, KEY_PAGEDOWN, true, false, 0);
	EXPECT_EQ(l->get_selected(0), 15);
	EXPECT_EQ(bar->get_range()->get(), 8);
}

TEST_F(ListBoxTest, DeletingWindowsHoldingListsIsClean) {
	// The first pass deletes the window while the editor is closed, the second while it is open.
	// The test frees nothing but the window, which has to take the list box, the list and the
	// editor with it.
	for (int open = 0; open < 2; open++) {
		Window *w = memnew(Window(&window, Window::MODE_NORMAL));
		ListBox *box = memnew(ListBox);
		w->set_root_frame(box);
		w->set_size(Point(200, 100));
		w->show();
		List *l = box->get_list();
		l->add_string("a");
		l->set_editable(true);
		l->get_focus();
		l->key('a', KEY_a, true, false, 0); // a search timer runs
		if (open) {
			l->select(0);
			l->key(0, KEY_RETURN, true, false, 0);
			EXPECT_TRUE(l->get_editor_window()->is_visible());
		}
		memdelete(w);
		pass_ms(2000); // the removed timer never fires into the freed list
	}
}

// The line size times the item count is computed wide: a tall font and many
// items give the largest height the layout holds.
TEST_F(ListTest, MinTotalHeightOfATallFontStaysWithinTheIntSizes) {
	const int margins = top_m + margin(SB_LIST_NORMAL, MARGIN_BOTTOM);
	const int spacing = skin.get_constant(C_LIST_SPACING);
	// This is 2^30. One such line fits an int, but two already need 2^31, one more than INT_MAX.
	const int tall = 1 << 30;
	struct Case {
		const char *name;
		int height;
		int items;
		int total;
	};
	const Case cases[] = {
		{ "normal", 10, 3, margins + 3 * (10 + spacing) },
		{ "one item of a tall font", tall, 1, margins + tall + spacing },
		{ "tall font, many items", tall, 3, INT_MAX },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		int f = painter.create_font(c.height, 8);
		ASSERT_GE(f, 0);
		skin.set_font(FONT_LIST, f);
		List *l = make(1, c.items);
		EXPECT_EQ(l->get_min_total_height(), c.total);
		// The list goes first, because it measures its lines with the font erased below.
		top->remove_frame(l);
		memdelete(l);
		painter.erase_font(f);
	}
}

// A font's height plus the line spacing is computed wide: a tall font or a
// wide spacing gives the largest line the layout holds.
TEST_F(ListTest, LineSizeOfATallFontStaysWithinTheIntSizes) {
	struct Case {
		const char *name;
		int height;
		int spacing;
		int line;
	};
	const Case cases[] = {
		{ "normal", 10, 2, 12 },
		{ "font near the limit", INT_MAX, 2, INT_MAX },
		{ "spacing near the limit", 10, INT_MAX, INT_MAX },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		int f = painter.create_font(c.height, 8);
		ASSERT_GE(f, 0);
		skin.set_font(FONT_LIST, f);
		skin.set_constant(C_LIST_SPACING, c.spacing);
		List *l = make(1, 3);
		EXPECT_EQ(l->get_line_size(), c.line);
		// Painting has to cope with such a line too: the second one starts INT_MAX below the
		// first.
		paint();
		top->remove_frame(l);
		memdelete(l);
		painter.erase_font(f);
	}
}

} // namespace
