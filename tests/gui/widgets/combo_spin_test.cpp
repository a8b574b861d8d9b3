/*
 * These tests put combo boxes and spin boxes into a test window and check how their inner parts
 * stay in step: the line edit, the list in its popup window, and the range shared with the
 * up-down. The combo tests follow a choice from a click or entered text to the list, the field and
 * the logged selected_signal. The spin tests follow typed text into the range and the range's
 * value back into the field. Others move boxes between windows, swap ranges and delete windows,
 * where ownership matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/base/range.h"
#include "gui/base/skin.h"
#include "gui/containers/box_container.h"
#include "gui/widgets/arrow_button.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/list.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/spin_box.h"
#include "gui/widgets/updown.h"
#include "os/keyboard.h"
#include "support/gui_composite_test.h"

using namespace GUI;

namespace {

struct ComboLog : SignalLog {
	void selected(int i) { add("selected " + std::to_string(i)); }
};

struct ComboTest : GuiCompositeTest {
	ComboLog log;

	// Connects the log before the box enters a window, so a signal sent while it is added would be
	// seen. A box made with p_in_window false belongs to nobody until the test adds or deletes it.
	ComboBox *make(ComboBox::Mode p_mode, bool p_in_window = true) {
		ComboBox *c = memnew(ComboBox(p_mode));
		c->selected_signal.connect(&log, &ComboLog::selected);
		if (p_in_window) {
			add(c, Rect(Point(50, 60), Point(160, 22)));
		}
		return c;
	}
	std::string entries(ComboBox *c) {
		std::string out;
		for (int i = 0; i < c->get_size(); i++) {
			out += (i ? "," : "") + std::string(c->get_string(i).ascii().get_data());
		}
		return out;
	}
	// Middle of the arrow button for the rectangle make() uses: the right edge is 50 + 160 = 210,
	// and y 70 lies between 60 and 82.
	Point arrow_point(ComboBox *c) { return Point(50 + 160 - c->get_arrow_button()->get_size_cache().x / 2, 70); }
};

TEST_F(ComboTest, ModeTable) {
	struct Case {
		ComboBox::Mode mode;
		bool editable;
		const char *after_enter;
		const char *field_after;
		bool opens_on_text_click;
	};
	// Entering "x" while "b" is selected tells the modes apart: MODE_EDIT overwrites the selected
	// entry, MODE_ADD appends and empties the field, and the other two leave the list alone. Of
	// the four, MODE_SELECT opens the popup on a click in the text.
	const Case cases[] = {
		{ ComboBox::MODE_SELECT, false, "a,b", "x", true },
		{ ComboBox::MODE_EDIT, true, "a,x", "x", false },
		{ ComboBox::MODE_ADD, true, "a,b,x", "", false },
		{ ComboBox::MODE_HINTER, true, "a,b", "x", false },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.mode);
		ComboBox *cb = make(c.mode);
		cb->add_string("a");
		cb->add_string("b");
		cb->select(1);
		log.clear();
		EXPECT_EQ(cb->get_line_edit()->is_editable(), c.editable);
		cb->get_line_edit()->set_text("x");
		cb->get_line_edit()->text_enter_signal.call(String("x"));
		EXPECT_EQ(entries(cb), c.after_enter);
		EXPECT_EQ(cb->get_string(), c.field_after);
		EXPECT_EQ(cb->get_selected(), 1);
		EXPECT_TRUE(log.events.empty());
		click(Point(60, 70));
		EXPECT_EQ(cb->get_popup_window()->is_visible(), c.opens_on_text_click);
		cb->get_popup_window()->hide();
		memdelete(cb);
	}
}

TEST_F(ComboTest, FirstStringSelectsAndOpensBelow) {
	ComboBox *outside = make(ComboBox::MODE_SELECT, false);
	outside->add_string("q");
	EXPECT_EQ(outside->get_selected(), 0);
	EXPECT_EQ(outside->get_string(), "q");
	EXPECT_TRUE(log.events.empty()); // no window yet: nothing emitted
	outside->button_clicked(); // no popup: nothing
	memdelete(outside);

	ComboBox *cb = make(ComboBox::MODE_SELECT);
	click(arrow_point(cb)); // empty: opens nothing
	EXPECT_FALSE(cb->get_popup_window()->is_visible());
	cb->add_string("b");
	EXPECT_EQ(log.joined(), "selected 0");
	EXPECT_EQ(cb->get_string(), "b");
	cb->add_string("c");
	// Inserting before the selected entry shifts it from index 0 to 1, yet the field keeps "b" and
	// nothing is logged.
	cb->add_string("a", 0);
	EXPECT_EQ(log.joined(), "selected 0");
	EXPECT_EQ(entries(cb), "a,b,c");
	EXPECT_EQ(cb->get_string(), "b");
	EXPECT_EQ(cb->find_string_index("c"), 2);

	log.clear();
	click(arrow_point(cb));
	Window *pw = cb->get_popup_window();
	ASSERT_TRUE(pw->is_visible());
	EXPECT_EQ(pw->get_pos(), Point(50, 82));
	EXPECT_EQ(pw->get_size().x, 160);
	const int combo_pad = margin(SB_COMBO_POPUP, MARGIN_TOP) + margin(SB_COMBO_POPUP, MARGIN_BOTTOM);
	EXPECT_EQ(pw->get_size().y, cb->get_list()->get_min_total_height() + combo_pad);
	EXPECT_TRUE(cb->get_list()->has_focus());
	EXPECT_FALSE(cb->get_arrow_button()->has_focus());
	pass();
	paint();
	// The popup's background is the combo popup box.
	EXPECT_EQ(painter.pixel(50, 82), skin.get_stylebox(SB_COMBO_POPUP).flat.border_upleft);
	EXPECT_EQ(painter.pixel(51, 82 + pw->get_size().y - 1), skin.get_stylebox(SB_COMBO_POPUP).flat.border_downright);
	// Clicking the second entry puts it into the field and closes the list.
	const int list_top = margin(SB_COMBO_POPUP, MARGIN_TOP) + margin(SB_LIST_NORMAL, MARGIN_TOP);
	const int ls = cb->get_list()->get_line_size();
	// Hits the middle of the second row: one full line below the first row's top, plus half a
	// line.
	click(Point(70, 82 + list_top + ls + ls / 2));
	EXPECT_EQ(log.joined(), "selected 1");
	EXPECT_EQ(cb->get_string(), "b");
	EXPECT_FALSE(pw->is_visible());

	// Escape dismisses without a choice.
	log.clear();
	click(arrow_point(cb));
	press(KEY_ESCAPE, 27);
	EXPECT_FALSE(pw->is_visible());
	// select(-1) clears the field and emits nothing.
	cb->select(-1);
	EXPECT_EQ(cb->get_string(), "");
	EXPECT_EQ(cb->get_selected(), -1);
	EXPECT_TRUE(log.events.empty());
	// Entry 1 is not selected, so renaming it leaves the field empty; renaming the selected entry
	// 2 below does change the field.
	cb->set_string("B", 1);
	EXPECT_EQ(cb->get_string(), "");
	cb->select(2);
	cb->set_string("C", 2);
	EXPECT_EQ(cb->get_string(), "C");
	// Erasing the selected entry keeps its text in the field, while clear() empties both.
	cb->erase(2);
	EXPECT_EQ(cb->get_string(), "C");
	cb->clear();
	EXPECT_EQ(cb->get_size(), 0);
	EXPECT_EQ(cb->get_string(), "");
}

TEST_F(ComboTest, LongListsScrollAtTheMaximumHeight) {
	ComboBox *cb = make(ComboBox::MODE_SELECT);
	for (int i = 0; i < 40; i++) {
		// Inserts 40 down to 1, sorted as text and not by number, which puts "10" right after "1".
		cb->add_sorted_string(String::num(40 - i));
	}
	EXPECT_EQ(cb->get_string(1), "10"); // "1", "10", "11", ...
	click(arrow_point(cb));
	pass();
	Window *pw = cb->get_popup_window();
	EXPECT_EQ(pw->get_size().y, skin.get_constant(C_COMBOBOX_POPUP_MAX_HEIGHT));
	ChildIterator it = pw->get_root_frame()->first_child();
	ScrollBar *bar = dynamic_cast<ScrollBar *>(it.frame);
	ASSERT_NE(bar, nullptr);
	EXPECT_TRUE(bar->is_visible());
	EXPECT_EQ(bar->get_range(), cb->get_list()->get_range());
}

TEST_F(ComboTest, PopupMadeOnceOnlyWithAWindow) {
	ComboBox *cb = make(ComboBox::MODE_SELECT, false);
	// Without a window there is nothing to attach a popup to, so the call leaves it null; the
	// later add() creates it, and losing the window keeps the same popup.
	cb->set_in_window();
	EXPECT_EQ(cb->get_popup_window(), nullptr);
	add(cb, Rect(Point(0, 0), Point(100, 20)));
	Window *pw = cb->get_popup_window();
	ASSERT_NE(pw, nullptr);
	cb->set_window(nullptr);
	EXPECT_EQ(cb->get_popup_window(), pw);
}

// The list's search runs on a timer of its window's root. When the box
// moves into a window of another root, its popup follows, and the search
// ends while the old root's service is still reached: that service never
// calls into the list once it went.
TEST_F(ComboTest, AMovedListsSearchEndsWithTheRootItLeft) {
	ComboBox *cb = make(ComboBox::MODE_SELECT);
	cb->add_string("alpha");
	cb->add_string("beta");
	pass();
	List *list = cb->get_list();
	list->key('b', KEY_b, true, false, 0);
	ASSERT_EQ(list->get_isearch_string(), "b");
	GUI_Timer other_timer; // on the fixture's clock
	Window *other = memnew(Window(&painter, &other_timer, &skin));
	VBoxContainer *other_root = memnew(VBoxContainer);
	other->set_root_frame(other_root);
	// Takes the box out of its container without deleting it, since the same pointer is added to
	// the other root next.
	top->clear();
	other_root->add_frame(cb);
	EXPECT_EQ(cb->get_popup_window()->get_root(), other);
	EXPECT_EQ(list->get_isearch_string(), "");
	list->key('a', KEY_a, true, false, 0); // a timer of the new root
	memdelete(other);
	// Runs the old root's timers for two seconds after the list was deleted, then polls the other
	// timer for the same reason: neither may still call into the list.
	pass_ms(2000);
	other_timer.poll();
}

struct SpinTest : GuiCompositeTest {
	SpinBox *make() { return add(memnew(SpinBox), Rect(Point(20, 20), Point(120, 22))); }
	// Sends one key press per character. The key code is KEY_a throughout and the character
	// travels in the second argument, which is what the line edit inserts.
	void type(SpinBox *s, const char *text) {
		s->get_line_edit()->get_focus();
		s->get_line_edit()->clear();
		for (const char *c = text; *c; c++) {
			press(KEY_a, (unsigned)*c);
		}
	}
};

struct HookedSpin : SpinBox {
	int ptr_changes = 0;
	void range_ptr_changed() override { ptr_changes++; }
};

TEST_F(SpinTest, CommitsAndShowsTheRangesText) {
	SpinBox *s = make();
	LineEdit *e = s->get_line_edit();
	EXPECT_EQ(e->get_text(), "0");
	struct Case {
		double step;
		double start;
		const char *typed;
		bool by_enter;
		const char *shown;
		double value;
	};
	// The value is limited to the range and rounded to the step: 250 gives 100, -7 gives 0, 2.3
	// with step 0.5 gives 2.5. The field is rewritten when the value changes: "abc" reads as 0, so
	// it stays on screen when the value was already 0, but turns into "0" when it was 5.
	const Case cases[] = {
		{ 1, 0, "250", true, "100", 100 },
		{ 1, 0, "1a2", true, "12", 12 },
		{ 0.5, 0, "2.3", true, "2.5", 2.5 },
		{ 1, 0, "abc", false, "abc", 0 },
		{ 1, 5, "abc", false, "0", 0 },
		{ 1, 3, "-7", true, "0", 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.typed);
		s->get_range()->set_step(c.step);
		s->get_range()->set(c.start);
		type(s, c.typed);
		if (c.by_enter) {
			press(KEY_RETURN, 13);
		} else {
			// Losing focus commits the text just as Enter does.
			window.set_focus(nullptr);
		}
		EXPECT_EQ(e->get_text(), c.shown);
		EXPECT_EQ(s->get_range()->get(), c.value);
	}
	// The up-down steps the same range and the text follows.
	s->get_range()->set_step(1);
	s->get_range()->set(3);
	UpDown *ud = s->get_updown();
	click(ud->get_global_pos() + Point(2, 2));
	EXPECT_EQ(e->get_text(), "4");
	EXPECT_EQ(e->constant(C_LINE_EDIT_MIN_WIDTH), skin.get_constant(C_SPINBOX_LINE_EDIT_MIN_WIDTH));
	s->set_preffix("$");
	s->set_suffix(" kg");
	s->get_range()->set(6);
	EXPECT_EQ(e->get_text(), "6");
}

TEST_F(SpinTest, ReplacingRanges) {
	HookedSpin *outside = memnew(HookedSpin);
	Range *shared = memnew(Range);
	// The false leaves ownership with the test, which deletes this range at the end; ranges passed
	// with true are deleted by the spin box.
	outside->set_range(shared, false);
	EXPECT_EQ(outside->ptr_changes, 0); // not in a container
	HookedSpin *s = add(outside, Rect(Point(20, 20), Point(120, 22)));
	Range *mine = memnew(Range);
	mine->set(7);
	s->set_range(mine, true);
	EXPECT_EQ(s->ptr_changes, 1);
	EXPECT_EQ(s->get_line_edit()->get_text(), "0"); // the old text stays
	EXPECT_EQ(s->get_updown()->get_range(), mine);
	// The shared range lives on and no longer notifies the spin box.
	shared->set(9);
	EXPECT_EQ(s->get_line_edit()->get_text(), "0");
	mine->set(8);
	EXPECT_EQ(s->get_line_edit()->get_text(), "8");
	// Its own range given again is kept (ASan would see a freed one).
	s->set_range(mine, true);
	mine->set(2);
	EXPECT_EQ(s->get_line_edit()->get_text(), "2");
	// Replacing an owned range deletes it.
	s->set_range(shared, false);
	EXPECT_EQ(s->get_range(), shared);
	// No range: an empty field whose commits do nothing.
	s->set_range(nullptr);
	EXPECT_EQ(s->get_line_edit()->get_text(), "");
	s->line_edit_enter_pressed("5");
	s->lost_focus();
	EXPECT_EQ(shared->get(), 9);
	s->set_range(memnew(Range), true);
	memdelete(shared);
}

TEST_F(SpinTest, DeletingWindowsHoldingCombosAndSpins) {
	// The first round deletes the window with the popup closed, the second with it open; the pass
	// afterwards runs the root window without them.
	for (int open = 0; open < 2; open++) {
		Window *w = memnew(Window(&window, Window::MODE_NORMAL));
		VBoxContainer *root = memnew(VBoxContainer);
		w->set_root_frame(root);
		ComboBox *cb = memnew(ComboBox(ComboBox::MODE_EDIT));
		root->add_frame(cb);
		root->add_frame(memnew(SpinBox));
		cb->add_string("a");
		w->set_size(Point(200, 100));
		w->show();
		pass();
		if (open) {
			cb->button_clicked();
			EXPECT_TRUE(cb->get_popup_window()->is_visible());
		}
		memdelete(w);
		pass();
	}
}

} // namespace
