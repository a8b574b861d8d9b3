/*
 * Exercises popup menus, their items, and the two buttons that open a menu of their own, MenuBox
 * and OptionBox. Tests fill a menu, open it, choose an item by mouse or keyboard, and compare the
 * signals with an expected text that also records state at the moment of each call. Items are laid
 * out when the window runs a pass, so a test opens the menu, calls pass() and only then works out
 * where to click. Other tests cover ids, skin lookups, placement on the display, and menus cleared
 * or deleted by their own handlers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/base/skin.h"
#include "gui/containers/box_container.h"
#include "gui/widgets/menu_box.h"
#include "gui/widgets/menu_button.h"
#include "gui/widgets/option_box.h"
#include "gui/widgets/popup_menu.h"
#include "os/keyboard.h"
#include "support/error_capture.h"
#include "support/gui_composite_test.h"

using namespace GUI;

namespace {

// Besides arguments, some entries record state while the signal runs: " on" if the button is
// already checked, " visible" if the menu is still shown. An expected text without " visible"
// therefore proves that the menu was hidden before the signal. The menu and item pointers may stay
// null, which leaves those marks out.
struct MenuLog : SignalLog {
	PopUpMenu *menu = nullptr;
	MenuButton *item = nullptr;
	void menu_pressed(MenuButton *b) { add("menu_pressed " + std::to_string(b->get_id()) + (b->is_checked() ? " on" : "")); }
	void pressed() { add(std::string("pressed") + (item && item->is_checked() ? " on" : "")); }
	void menu_toggled(MenuButton *b, bool on) { add("menu_toggled " + std::to_string(on) + (b->is_checked() ? " on" : "")); }
	void toggled(bool on) { add("toggled " + std::to_string(on)); }
	void sel_ud(int id, void *ud) { add("sel_ud " + std::to_string(id) + (ud ? " ud" : "") + (menu && menu->is_visible() ? " visible" : "")); }
	void sel(int id) { add("sel " + std::to_string(id)); }
	void chk_ud(int id, bool on, void *) { add("chk_ud " + std::to_string(id) + " " + std::to_string(on)); }
	void chk(int id, bool on) { add("chk " + std::to_string(id) + " " + std::to_string(on)); }
	void pre() { add("pre_show"); }
	void cancel() { add("cancel"); }
	void method() { add("method"); }
	void check_method(bool on) { add("check_method " + std::to_string(on)); }
	void item_selected(int id) { add("item_selected " + std::to_string(id)); }
	void watch(PopUpMenu *m) {
		menu = m;
		m->selected_id_userdata_signal.connect(this, &MenuLog::sel_ud);
		m->selected_id_signal.connect(this, &MenuLog::sel);
		m->checked_id_userdata_signal.connect(this, &MenuLog::chk_ud);
		m->checked_id_signal.connect(this, &MenuLog::chk);
		m->pre_show_signal.connect(this, &MenuLog::pre);
		m->popup_cancel_signal.connect(this, &MenuLog::cancel);
	}
};

struct MenuTest : GuiCompositeTest {
	MenuLog log;

	// The item box lists its children newest first, so the first child is the last item added. The
	// result is null for an empty menu and also when a separator was added last.
	static MenuButton *newest(PopUpMenu *m) {
		ChildIterator it = m->get_item_box()->first_child();
		return it.end() ? nullptr : dynamic_cast<MenuButton *>(it.frame);
	}
	// Screen position of an item's centre.
	Point item_center(PopUpMenu *m, MenuButton *b) {
		// The button's position is relative to the menu's window, so the window's own position is
		// added. Both are meaningful only after a popup() and a pass().
		Point p = b->get_global_pos() + m->get_global_pos();
		return p + m->get_item_box()->get_child_size(b) / 2;
	}
	std::vector<int> ids(PopUpMenu *m) {
		std::vector<int> out;
		for (ChildIterator it = m->get_item_box()->first_child(); !it.end(); it = m->get_item_box()->next_child(it)) {
			MenuButton *b = dynamic_cast<MenuButton *>(it.frame);
			// Inserting at the front undoes the newest-first order. A separator is no MenuButton
			// and shows as -100.
			out.insert(out.begin(), b ? b->get_id() : -100); // screen order
		}
		return out;
	}
};

TEST_F(MenuTest, MenuButtonAnswersWithMenuEntries) {
	// Distinct values, so that every answer shows where it came from.
	for (int id = 0; id < 60; id++) {
		skin.set_constant(id, 1000 + id);
	}
	for (int id = 0; id < 40; id++) {
		skin.set_color(id, Color((Uint8)id, 7, 7));
	}
	for (int id = 0; id < 12; id++) {
		skin.set_font(id, 50 + id);
		skin.set_bitmap(id, 80 + id);
	}
	MenuButton *plain = add(memnew(MenuButton("&Open", -1, false)), Rect(Point(0, 0), Point(80, 20)));
	MenuButton *check = add(memnew(MenuButton(3, true)), Rect(Point(0, 30), Point(80, 20)));
	// A MenuButton is asked with plain button ids and looks up the menu-button entry instead; ids
	// with no such entry, like COLOR_LIST_FONT, pass through. Fixed answers are stored as -2 -
	// value, so -2 stands for the constant 0, whatever the skin holds.
	struct Case {
		char kind;
		int asked;
		int answered; // a skin id, or -2 - value for fixed answers
	};
	const Case cases[] = {
		{ 's', SB_BUTTON_NORMAL, SB_MENUBUTTON_NORMAL },
		{ 's', SB_BUTTON_PRESSED, SB_MENUBUTTON_PRESSED },
		{ 's', SB_BUTTON_HOVER, SB_MENUBUTTON_HOVER },
		{ 's', SB_BUTTON_FOCUS, SB_MENUBUTTON_FOCUS },
		{ 's', SB_BUTTON_CHECKED, SB_MENUBUTTON_CHECKED },
		{ 's', SB_BUTTON_UNCHECKED, SB_MENUBUTTON_UNCHECKED },
		{ 's', SB_BUTTON_DISABLED, SB_BUTTON_DISABLED },
		{ 'f', FONT_BUTTON, FONT_MENUBUTTON },
		{ 'f', FONT_LIST, FONT_MENUBUTTON },
		{ 'b', BITMAP_BUTTON_CHECKED, BITMAP_MENUBUTTON_CHECKED },
		{ 'b', BITMAP_BUTTON_UNCHECKED, BITMAP_MENUBUTTON_UNCHECKED },
		{ 'b', BITMAP_BUTTON_DEFAULT_ICON, BITMAP_BUTTON_DEFAULT_ICON },
		{ 'c', C_BUTTON_SEPARATION, C_MENUBUTTON_SEPARATION },
		{ 'c', C_BUTTON_EXTRA_MARGIN, C_MENUBUTTON_EXTRA_MARGIN },
		{ 'c', C_BUTTON_DISPLACEMENT, C_MENUBUTTON_DISPLACEMENT },
		{ 'c', C_BUTTON_LABEL_ALIGN_CENTER, -2 },
		{ 'c', C_BUTTON_CHECKBOX_SIZE, C_MENUBUTTON_CHECKBOX_SIZE },
		{ 'k', COLOR_BUTTON_FONT, COLOR_MENUBUTTON_FONT },
		{ 'k', COLOR_BUTTON_FONT_HOVER, COLOR_MENUBUTTON_FONT_HOVER },
		{ 'k', COLOR_BUTTON_SHORTCUT_FONT, COLOR_MENUBUTTON_SHORTCUT_FONT },
		{ 'k', COLOR_LIST_FONT, COLOR_LIST_FONT },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(1, c.kind) + std::to_string(c.asked));
		switch (c.kind) {
			case 's':
				// Compared by address, which shows that the very entry of the skin is returned and
				// not an equal one.
				EXPECT_EQ(&plain->stylebox(c.asked), &skin.get_stylebox(c.answered));
				break;
			case 'f':
				EXPECT_EQ(plain->font(c.asked), skin.get_font(c.answered));
				break;
			case 'b':
				EXPECT_EQ(plain->bitmap(c.asked), skin.get_bitmap(c.answered));
				break;
			case 'c':
				EXPECT_EQ(plain->constant(c.asked), c.answered <= -2 ? -2 - c.answered : skin.get_constant(c.answered));
				break;
			case 'k':
				EXPECT_EQ(plain->color(c.asked), skin.get_color(c.answered));
				break;
		}
	}
	EXPECT_EQ(plain->constant(C_BUTTON_HAS_CHECKBOX), 0);
	EXPECT_EQ(check->constant(C_BUTTON_HAS_CHECKBOX), 1);
	// Overrides are keyed by the menu-button ids.
	plain->add_stylebox_override(SB_BUTTON_NORMAL, SB_LIST_NORMAL);
	// The asked id is translated before overrides are searched, so an override stored under the
	// plain button id is not found.
	EXPECT_EQ(&plain->stylebox(SB_BUTTON_NORMAL), &skin.get_stylebox(SB_MENUBUTTON_NORMAL));
	plain->add_stylebox_override(SB_MENUBUTTON_NORMAL, SB_LIST_NORMAL);
	EXPECT_EQ(&plain->stylebox(SB_BUTTON_NORMAL), &skin.get_stylebox(SB_LIST_NORMAL));
	EXPECT_EQ(plain->get_type(), "MenuButton");
	EXPECT_EQ(plain->get_text(), "Open");
}

TEST_F(MenuTest, MenuButtonStateAndActivationOrder) {
	MenuButton *plain = add(memnew(MenuButton("a", -1, false)), Rect(Point(0, 0), Point(80, 20)));
	EXPECT_EQ(plain->get_id(), -1);
	EXPECT_EQ(plain->get_userdata(), nullptr);
	EXPECT_FALSE(plain->is_checked());
	// A button made without a check box ignores this.
	plain->set_checked(true);
	EXPECT_FALSE(plain->is_checked());

	MenuButton *check = add(memnew(MenuButton("b", -1, true)), Rect(Point(0, 30), Point(80, 20)));
	check->set_id(4);
	log.item = check;
	check->menu_pressed_signal.connect(&log, &MenuLog::menu_pressed);
	check->pressed_signal.connect(&log, &MenuLog::pressed);
	check->menu_toggled_signal.connect(&log, &MenuLog::menu_toggled);
	check->toggled_signal.connect(&log, &MenuLog::toggled);
	click(Point(10, 40));
	// The check state flips before the first signal, as " on" in menu_pressed shows. The pressed
	// pair comes before the toggled pair, and in each the menu signal comes first.
	EXPECT_EQ(log.joined(), "menu_pressed 4 on pressed on menu_toggled 1 on toggled 1");
	EXPECT_TRUE(check->is_checked());
	log.clear();
	check->get_focus();
	press(KEY_SPACE, ' ');
	EXPECT_EQ(log.joined(), "menu_pressed 4 pressed menu_toggled 0 toggled 0");
}

TEST_F(MenuTest, PopupIds) {
	PopUpMenu *m = memnew(PopUpMenu(&window));
	EXPECT_FALSE(m->has_ID(0));
	// The cast picks the overload that takes userdata; others take a Method or an id in the same
	// place.
	m->add_item("a", (void *)nullptr);
	m->add_item("b", (void *)nullptr);
	m->add_separator();
	m->add_item("c", (void *)nullptr);
	// Ids count up from 0 and a separator uses none up.
	EXPECT_EQ(ids(m), (std::vector<int>{ 0, 1, -100, 2 }));
	m->add_item("ten", 10, nullptr);
	m->add_item("eleven", (void *)nullptr);
	EXPECT_EQ(newest(m)->get_id(), 11);
	m->clear();
	EXPECT_EQ(m->get_next_id(), 0);
	for (int i = 0; i < 6; i++) {
		m->add_item("x", (void *)nullptr);
	}
	int data = 0;
	// An explicit id sets the counter to id + 1 even when that goes back. The ids 0 to 5 are
	// taken, yet "two" gets 2 again and the following item 3, so ids need not be unique.
	m->add_item("two", 2, &data);
	m->add_item("three", (void *)nullptr);
	EXPECT_EQ(newest(m)->get_id(), 3);
	// The newest item with an id answers.
	EXPECT_EQ(m->get_item_text(2), "two");
	EXPECT_EQ(m->get_item_userdata(2), &data);
	EXPECT_EQ(m->get_item_text(3), "three");
	EXPECT_EQ(m->get_item_text(77), "");
	EXPECT_EQ(m->get_item_userdata(77), nullptr);
	EXPECT_EQ(m->get_item_icon(77), -1);
	EXPECT_FALSE(m->is_item_checked(77));

	// The counter stops at the last int: the ids repeat from there.
	m->add_item("last", INT_MAX, nullptr);
	// INT_MAX + 1 would overflow, so the counter stays and the next item gets the same id.
	EXPECT_EQ(m->get_next_id(), INT_MAX);
	m->add_item("after", (void *)nullptr);
	EXPECT_EQ(newest(m)->get_id(), INT_MAX);
	EXPECT_EQ(m->get_next_id(), INT_MAX);
	m->add_item("least", INT_MIN, nullptr);
	EXPECT_EQ(m->get_next_id(), INT_MIN + 1);

	// A refilled menu keeps the skin's default separation, not 1.
	m->clear();
	m->add_item("p", (void *)nullptr);
	m->add_item("q", (void *)nullptr);
	m->popup(Point(10, 10));
	pass();
	VBoxContainer *box = m->get_item_box();
	MenuButton *q = newest(m);
	MenuButton *p = static_cast<MenuButton *>(box->next_child(box->first_child()).frame);
	// The gap is the distance between the two tops less the height of the upper item.
	EXPECT_EQ(box->get_child_pos(q).y - box->get_child_pos(p).y - box->get_child_size(p).y, skin.get_constant(C_BOX_CONTAINER_DEFAULT_SEPARATION));
	memdelete(m);
}

TEST_F(MenuTest, FirstSeparationIsOne) {
	PopUpMenu *m = memnew(PopUpMenu(&window));
	m->add_item("p", (void *)nullptr);
	m->add_item("q", (void *)nullptr);
	m->popup(Point(10, 10));
	pass();
	VBoxContainer *box = m->get_item_box();
	MenuButton *q = newest(m);
	MenuButton *p = static_cast<MenuButton *>(box->next_child(box->first_child()).frame);
	// A fresh menu sets a separation of 1 on its item box, which lasts until the first clear().
	EXPECT_EQ(box->get_child_pos(q).y - box->get_child_pos(p).y - box->get_child_size(p).y, 1);
	memdelete(m);
}

TEST_F(MenuTest, EveryAddFormGivesItsRow) {
	PopUpMenu *m = memnew(PopUpMenu(&window));
	int ud = 0;
	const int S = KEY_MASK_CTRL | KEY_a;
	Method meth(&log, &MenuLog::method);
	Method1<bool> cmeth(&log, &MenuLog::check_method);
	struct Row {
		int icon;
		int id; // -1: the next id
		bool ud;
		bool check;
		int shortcut;
	};
	std::vector<Row> rows;
	// Each line below adds an item and then notes the row expected for it, joined by a comma
	// operator, so rows and items stay in the same order.
	auto expect = [&](Row r) { rows.push_back(r); };
	m->add_item(5, "t", meth, S, true), expect({ 5, -1, false, false, S });
	m->add_item(5, "t", meth), expect({ 5, -1, false, false, 0 });
	m->add_item("t", meth, S, true), expect({ -1, -1, false, false, S });
	m->add_item("t", meth), expect({ -1, -1, false, false, 0 });
	m->add_item(5, "t", &ud, S, true), expect({ 5, -1, true, false, S });
	m->add_item(5, "t", &ud), expect({ 5, -1, true, false, 0 });
	m->add_item(5, "t", 40, &ud, S, true), expect({ 5, 40, true, false, S });
	m->add_item(5, "t", 41, &ud), expect({ 5, 41, true, false, 0 });
	m->add_item("t", &ud, S, true), expect({ -1, -1, true, false, S });
	m->add_item("t", &ud), expect({ -1, -1, true, false, 0 });
	m->add_item("t", 50, &ud, S, true), expect({ -1, 50, true, false, S });
	m->add_item("t", 51, &ud), expect({ -1, 51, true, false, 0 });
	m->add_check_item(5, "t", cmeth, true), expect({ 5, -1, false, true, 0 });
	m->add_check_item("t", cmeth, true), expect({ -1, -1, false, true, 0 });
	m->add_check_item(5, "t", true, &ud), expect({ 5, -1, true, true, 0 });
	m->add_check_item(5, "t", 60, true, &ud), expect({ 5, 60, true, true, 0 });
	m->add_check_item("t", true, &ud), expect({ -1, -1, true, true, 0 });
	m->add_check_item("t", 61, true, &ud), expect({ -1, 61, true, true, 0 });
	std::vector<MenuButton *> items;
	for (ChildIterator it = m->get_item_box()->first_child(); !it.end(); it = m->get_item_box()->next_child(it)) {
		items.insert(items.begin(), static_cast<MenuButton *>(it.frame));
	}
	ASSERT_EQ(items.size(), rows.size());
	// Follows the menu's own id counter. The first six rows take 0 to 5, then 40 and 41 are given,
	// so the next two expect 42 and 43. The last automatic row gets 61 after 60, and the explicit
	// 61 then repeats it.
	int next = 0;
	for (size_t i = 0; i < rows.size(); i++) {
		SCOPED_TRACE(i);
		const Row &r = rows[i];
		MenuButton *b = items[i];
		int id = r.id == -1 ? next : r.id;
		next = id + 1;
		EXPECT_EQ(b->get_id(), id);
		EXPECT_EQ(b->get_icon(), r.icon >= 0 ? r.icon : skin.get_bitmap(BITMAP_BUTTON_DEFAULT_ICON));
		EXPECT_EQ(b->get_userdata(), r.ud ? &ud : nullptr);
		EXPECT_EQ(b->is_checkable(), r.check);
		// The check forms above all pass true as the initial state, so one flag serves for both
		// questions.
		EXPECT_EQ(b->is_checked(), r.check);
		EXPECT_EQ((int)b->get_shortcut(), r.shortcut);
	}
	EXPECT_TRUE(log.events.empty());
	memdelete(m);
}

TEST_F(MenuTest, ChoosingAndDismissing) {
	PopUpMenu *m = memnew(PopUpMenu(&window));
	log.watch(m);
	int ud = 0;
	m->add_item("first", Method(&log, &MenuLog::method));
	m->add_item("second", 7, &ud);
	m->add_check_item("check", 9, false, nullptr);
	m->popup(Point(20, 30));
	EXPECT_EQ(log.joined(), "pre_show");
	EXPECT_TRUE(m->is_visible());
	EXPECT_EQ(m->get_pos(), Point(20, 30));
	// A menu opens with no item focused, so the first Return below chooses nothing. Tab then moves
	// to the first item, and the second Return activates it.
	EXPECT_EQ(m->get_focused_child(), nullptr);
	log.clear();
	press(KEY_RETURN, 13);
	EXPECT_TRUE(log.events.empty());
	press(KEY_TAB, 9);
	press(KEY_RETURN, 13);
	// The signal with userdata comes first, then the plain one, and the item's own method last.
	EXPECT_EQ(log.joined(), "sel_ud 0 sel 0 method");
	EXPECT_FALSE(m->is_visible());

	// A mouse choice; the menu is already hidden when the signals run.
	log.clear();
	m->popup(Point(20, 30));
	// Lays out the items; their centres are not known before.
	pass();
	MenuButton *second = nullptr;
	for (ChildIterator it = m->get_item_box()->first_child(); !it.end(); it = m->get_item_box()->next_child(it)) {
		MenuButton *b = static_cast<MenuButton *>(it.frame);
		if (b->get_id() == 7) {
			second = b;
		}
	}
	click(item_center(m, second));
	EXPECT_EQ(log.joined(), "pre_show sel_ud 7 ud sel 7");

	log.clear();
	m->popup(Point(20, 30));
	pass();
	click(item_center(m, newest(m)));
	EXPECT_EQ(log.joined(), "pre_show chk_ud 9 1 chk 9 1");
	EXPECT_TRUE(m->is_item_checked(9));
	log.clear();
	m->popup(Point(20, 30));
	pass();
	click(item_center(m, newest(m)));
	EXPECT_EQ(log.joined(), "pre_show chk_ud 9 0 chk 9 0");

	// Escape and a click outside only cancel the window.
	log.clear();
	m->popup(Point(20, 30));
	press(KEY_ESCAPE, 27);
	EXPECT_FALSE(m->is_visible());
	m->popup(Point(20, 30));
	click(Point(600, 400));
	EXPECT_FALSE(m->is_visible());
	EXPECT_EQ(log.joined(), "pre_show cancel pre_show cancel");
	memdelete(m);
}

TEST_F(MenuTest, SizedMenuStaysOnTheDisplay) {
	PopUpMenu *m = memnew(PopUpMenu(&window));
	m->add_item("a", (void *)nullptr);
	m->set_size(Point(120, 90));
	struct Case {
		Point at;
		Point expected;
	};
	// The display is 640 by 480 and the menu 120 by 90. At x = 600 it would end at 720, so it
	// moves left to 640 - 120 = 520, and y = 450 becomes 480 - 90 = 390. Negative positions become
	// 0.
	const Case cases[] = {
		{ Point(600, 20), Point(520, 20) },
		{ Point(20, 450), Point(20, 390) },
		{ Point(630, 470), Point(520, 390) },
		{ Point(-30, -5), Point(0, 0) },
	};
	for (const Case &c : cases) {
		m->popup(c.at);
		EXPECT_EQ(m->get_pos(), c.expected);
		pass();
		paint();
		// The menu's background reaches its bottom-right pixel on the display.
		EXPECT_NE(painter.pixel(c.expected.x + 119, c.expected.y + 89), Color(0));
		m->hide();
	}
	memdelete(m);
}

// Handlers that clear or delete the menu while an item is being activated.
struct Vandal : SignalTarget {
	PopUpMenu *menu = nullptr;
	std::vector<std::string> *log = nullptr;
	void refill(int) {
		menu->clear();
		menu->add_item("new", (void *)nullptr);
		log->push_back("refilled");
	}
	// Clears the pointer after the deletion, so the test can tell whether a menu is left to
	// examine and free.
	void destroy(int) {
		memdelete(menu);
		menu = nullptr;
		log->push_back("deleted");
	}
	void destroy_in_method() { destroy(0); }
	void refill_ud(int, void *) { log->push_back("ud"); }
};

TEST_F(MenuTest, ClearOrDeleteFromTheMenusOwnHandlers) {
	ErrorCapture errors;
	// way % 3 picks the handler: 0 refills the menu from its signal, 1 deletes it from its signal,
	// 2 deletes it from the item's method. Ways 0 to 2 choose the item by mouse, 3 to 5 by
	// keyboard, since both paths return into an item whose menu may be gone.
	for (int way = 0; way < 6; way++) {
		SCOPED_TRACE(way);
		std::vector<std::string> events;
		Vandal v;
		v.log = &events;
		v.menu = memnew(PopUpMenu(&window));
		if (way % 3 == 2) {
			v.menu->add_item("a", Method(&v, &Vandal::destroy_in_method));
		} else {
			v.menu->add_item("a", (void *)nullptr);
			if (way % 3 == 0) {
				v.menu->selected_id_userdata_signal.connect(&v, &Vandal::refill_ud);
			}
			v.menu->selected_id_signal.connect(&v, way % 3 == 0 ? &Vandal::refill : &Vandal::destroy);
		}
		v.menu->popup(Point(10, 10));
		pass();
		if (way < 3) {
			click(item_center(v.menu, newest(v.menu)));
		} else {
			press(KEY_TAB, 9);
			press(KEY_RETURN, 13);
		}
		ASSERT_FALSE(events.empty());
		// Only a signal deleted inside its own emission complains.
		if (way % 3 == 1) {
			EXPECT_EQ(errors.messages(), (std::vector<std::string>{ " DO NOT DELETE A SIGNAL IN THE MIDDLE OF A CALL() ", " DO NOT CLEAR A SIGNAL IN THE MIDDLE OF A CALL() " }));
		} else {
			// Deleting from the method is quiet because it runs after the menu's signals have
			// finished.
			EXPECT_EQ(errors.count(), 0u);
		}
		errors.clear();
		if (v.menu) {
			// clear() restarted the counter, so the new item has id 0 again.
			EXPECT_EQ(ids(v.menu), (std::vector<int>{ 0 }));
			EXPECT_EQ(v.menu->get_item_text(0), "new");
			memdelete(v.menu);
		}
		pass(); // the old items go here
	}
}

TEST_F(MenuTest, MenuBoxQueuesAndOpensBelowItself) {
	MenuBox *mb = memnew(MenuBox("File", -1));
	// Without a window there is no menu yet, so the box keeps these entries and hands them over,
	// in order, when it makes one.
	mb->add_item("open");
	mb->add_separator();
	mb->add_item("save", 20);
	mb->add_item(4, "quit");
	mb->pressed(); // no menu yet: nothing
	EXPECT_EQ(mb->get_menu(), nullptr);
	add(mb, Rect(Point(30, 40), Point(90, 24)));
	PopUpMenu *m = mb->get_menu();
	ASSERT_NE(m, nullptr);
	// "quit" has no id of its own and continues from 20, so the queue follows the same numbering
	// as a menu.
	EXPECT_EQ(ids(m), (std::vector<int>{ 0, -100, 20, 21 }));
	EXPECT_EQ(m->get_item_icon(21), 4);
	EXPECT_EQ(mb->get_type(), "MenuBox");
	EXPECT_EQ(mb->constant(C_BUTTON_HAS_CHECKBOX), 0);
	EXPECT_EQ(mb->stylebox(SB_BUTTON_CHECKED).mode, skin.get_stylebox(-1).mode);
	log.watch(m);
	mb->pre_show_signal.connect(&log, &MenuLog::pre);
	mb->item_selected_signal.connect(&log, &MenuLog::item_selected);
	click(Point(40, 50));
	// One entry comes from the box and one from its menu, as both signals are connected to the
	// same slot.
	EXPECT_EQ(log.joined(), "pre_show pre_show");
	EXPECT_TRUE(m->is_visible());
	// The left edge of the box, and its bottom: 40 + 24 = 64.
	EXPECT_EQ(m->get_pos(), Point(30, 64));
	EXPECT_GE(m->get_size().x, 90);
	EXPECT_GE(m->get_size().y, 100);
	pass();
	paint();
	// The menu's background lies right below the box, from its left edge.
	Color bg = skin.get_stylebox(SB_POPUP_MENU_BG).flat.border_upleft;
	EXPECT_EQ(painter.pixel(30, 64), bg);
	log.clear();
	click(item_center(m, newest(m)));
	// The box passes the choice on before the log's own slot for the plain signal runs.
	EXPECT_EQ(log.joined(), "sel_ud 21 item_selected 21 sel 21");
	log.clear();
	click(Point(40, 50));
	click(Point(600, 400));
	EXPECT_EQ(log.joined(), "pre_show pre_show cancel");
	// Empties the existing menu rather than replacing it, so m stays valid and ids start from 0
	// again.
	mb->clear();
	EXPECT_FALSE(m->has_ID(0));
	mb->add_item("again");
	EXPECT_TRUE(m->has_ID(0));
}

TEST_F(MenuTest, OptionBoxSelectsBeforeAndAfterItsWindow) {
	OptionBox *ob = memnew(OptionBox("pick", -1));
	EXPECT_EQ(ob->get_selected(), 0);
	ob->add_item("five", 5);
	ob->add_separator();
	ob->add_item(3, "seven", 7);
	// Works before there is a menu: the box searches its own entries and takes over the text and
	// icon. An id it does not know, like 6 below, leaves the selection alone.
	ob->select(7);
	EXPECT_EQ(ob->get_selected(), 7);
	EXPECT_EQ(ob->get_text(), "seven");
	EXPECT_EQ(ob->get_icon(), 3);
	EXPECT_EQ(ob->get_text(5), "five");
	EXPECT_EQ(ob->get_text(6), "");
	ob->select(6);
	EXPECT_EQ(ob->get_selected(), 7);
	ob->pressed(); // no menu yet: nothing
	add(ob, Rect(Point(100, 100), Point(150, 24)));
	PopUpMenu *m = ob->get_menu();
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(ids(m), (std::vector<int>{ 5, -100, 7 }));
	EXPECT_EQ(ob->get_text(), "seven");
	EXPECT_EQ(ob->color(COLOR_BUTTON_FONT_HOVER), skin.get_color(COLOR_OPTIONBOX_FONT_HOVER));

	// Reads the box from inside its signal, which proves that the text and the selected id are
	// updated before selected_signal is emitted.
	struct Watch : SignalTarget {
		OptionBox *box;
		std::string seen;
		void selected(int id) { seen += std::to_string(id) + ":" + box->get_text().ascii().get_data() + ":" + std::to_string(box->get_selected()) + " "; }
	} watch;
	watch.box = ob;
	ob->selected_signal.connect(&watch, &Watch::selected);
	click(Point(110, 110));
	EXPECT_TRUE(m->is_visible());
	EXPECT_EQ(m->get_pos(), Point(100, 124));
	EXPECT_EQ(m->get_size().x, 150);
	// The menu is as wide as the box and only as tall as its items need.
	EXPECT_EQ(m->get_size().y, m->get_root_frame()->get_minimum_size().y);
	pass();
	VBoxContainer *box = m->get_item_box();
	// Newest first: "seven", the separator, then "five".
	MenuButton *five = static_cast<MenuButton *>(box->next_child(box->next_child(box->first_child())).frame);
	click(item_center(m, five));
	EXPECT_EQ(watch.seen, "5:five:5 ");
	EXPECT_FALSE(m->is_visible());
	ob->select(99);
	EXPECT_EQ(ob->get_selected(), 5);
	// Forgets the entries but keeps the current choice, so the text stays while a lookup of id 5
	// finds nothing.
	ob->clear();
	EXPECT_EQ(ob->get_text(), "five");
	EXPECT_EQ(ob->get_selected(), 5);
	EXPECT_EQ(ob->get_text(5), "");
}

TEST_F(MenuTest, DeletingWindowsWithMenusOpenOrClosed) {
	// The menu box's menu is closed in the first pass and open in the second. Only the window is
	// deleted by the test; the boxes and their menus have to go with it.
	for (int open = 0; open < 2; open++) {
		Window *w = memnew(Window(&window, Window::MODE_NORMAL));
		VBoxContainer *root = memnew(VBoxContainer);
		w->set_root_frame(root);
		MenuBox *mb = memnew(MenuBox("m"));
		OptionBox *ob = memnew(OptionBox("o"));
		mb->add_item("x");
		ob->add_item("y");
		root->add_frame(mb);
		root->add_frame(ob);
		w->set_size(Point(200, 100));
		w->show();
		pass();
		if (open) {
			mb->pressed();
			EXPECT_TRUE(mb->get_menu()->is_visible());
		}
		memdelete(w);
		pass();
	}
}

TEST_F(MenuTest, BoxesMakeTheirMenuOnceAndOnlyWithAWindow) {
	MenuBox *mb = memnew(MenuBox("m"));
	OptionBox *ob = memnew(OptionBox("o"));
	// Called while the boxes have no window, so no menu can be made yet.
	mb->set_in_window();
	ob->set_in_window();
	EXPECT_EQ(mb->get_menu(), nullptr);
	EXPECT_EQ(ob->get_menu(), nullptr);
	add(mb, Rect(Point(0, 0), Point(50, 20)));
	add(ob, Rect(Point(0, 30), Point(50, 20)));
	PopUpMenu *mm = mb->get_menu();
	PopUpMenu *om = ob->get_menu();
	ASSERT_NE(mm, nullptr);
	ASSERT_NE(om, nullptr);
	// Taking the window away and giving it back must neither drop the menu nor make another, or
	// pointers such as mm would go stale.
	mb->set_window(nullptr);
	ob->set_window(nullptr);
	mb->set_window(&window);
	ob->set_window(&window);
	EXPECT_EQ(mb->get_menu(), mm);
	EXPECT_EQ(ob->get_menu(), om);
	// The menu follows a skin change with its own background.
	skin.set_stylebox(SB_POPUP_MENU_BG, StyleBox(1, Color(9, 8, 7), Color(9, 8, 7)));
	// The menu's root frame has a background of its own, which must be read from the skin again
	// here to show the new colour.
	mm->skin_changed();
	EXPECT_EQ(mm->get_root_frame()->container_stylebox().flat.border_upleft, Color(9, 8, 7));
}

} // namespace
