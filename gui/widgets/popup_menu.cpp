/*
 * Builds a popup window from two nested vertical boxes: the outer one carries the skin's
 * background, the inner one holds the items and can be replaced whole. The item-adding overloads
 * all end in add_menu_item, which gives the id and connects the menu's handler; lookups by id then
 * search the inner box. A choice hides the menu first and then emits two signals, the one with
 * userdata before the one without. Listeners may delete the menu meanwhile, so the emitting code
 * and the destructor share gone_flag.
 */
#include "gui/widgets/popup_menu.h"

#include "gui/base/skin.h"
#include "gui/base/walk.h"
#include "gui/containers/box_container.h"
#include "gui/widgets/menu_button.h"
#include "gui/widgets/separator.h"
#include "os/memory.h"

namespace GUI {

PopUpMenu::PopUpMenu(Window *p_parent) :
		Window(p_parent, MODE_POPUP, SIZE_NORMAL), next_id(0), gone_flag(nullptr) {
	root_box = memnew(VBoxContainer);
	set_root_frame(root_box);
	item_box = memnew(VBoxContainer);
	item_box->set_separation(1);
	root_box->add_frame(item_box, 1);
	// The skin is asked for only under a root; otherwise the background is left to skin_changed().
	if (get_root()) {
		Skin *sk = get_skin();
		if (sk) {
			root_box->set_stylebox_override(sk->get_stylebox(SB_POPUP_MENU_BG));
		}
	}
}

PopUpMenu::~PopUpMenu() {
	// Points at a local of the handler now emitting, and is null when none is.
	if (gone_flag) {
		*gone_flag = true;
	}
	if (item_box && Walk::active()) {
		// An item's handler may delete the menu while the item's own code
		// is on the stack: the items leave with the window but wait.
		root_box->detach_frame(item_box);
		// Detached first, so the box is no longer in the window's frame tree when that goes.
		// Outside a walk this block is skipped and the items go with the window at once.
		Frame::free_frame(item_box);
		item_box = nullptr;
	}
}

/* Contents */

void PopUpMenu::add_separator() {
	item_box->add_frame(memnew(HSeparator));
	item_box->adjust_minimum_size();
}

void PopUpMenu::clear() {
	// Inside a walk or an emission (an item's own handler clears) the old
	// items wait until it is over.
	Frame::free_frame(item_box);
	// Pointers to the old box or its items, such as one from get_item_box(), must not be kept
	// across this call.
	item_box = memnew(VBoxContainer);
	root_box->add_frame(item_box, 1);
	set_size(Point(1, 1));
	// Ids start over, so an id remembered from before can now name a different item.
	next_id = 0;
}

// Takes an item just created and puts it last in the list. Explicit ids are not checked for
// duplicates, and lookups find the earliest item with an id.
void PopUpMenu::add_menu_item(MenuButton *p_item, int p_id, bool p_explicit_id, void *p_userdata, unsigned int p_shortcut, bool p_flag) {
	item_box->add_frame(p_item);
	// An id is a script's to give: the counter stops at the last int, from
	// where the ids repeat, as they do after any explicit id.
	if (p_explicit_id) {
		p_item->set_id(p_id);
		// After an explicit 7 the next automatic id is 8, even if an item already has 8. The sum
		// is made in 64 bits because adding 1 to the largest int would overflow before the clamp.
		next_id = clamp_length((int64_t)p_id + 1);
	} else {
		p_item->set_id(next_id);
		next_id = clamp_length((int64_t)next_id + 1);
	}
	p_item->set_userdata(p_userdata);
	// A shortcut of 0 means none.
	if (p_shortcut) {
		p_item->set_shurtcut(p_shortcut, p_flag);
	}
	item_box->adjust_minimum_size();
	// An item is connected to one handler or the other, so a check item reports through the
	// checked signals and a plain one through the selected signals.
	if (p_item->is_checkable()) {
		p_item->menu_toggled_signal.connect(this, &PopUpMenu::menu_button_toggled);
	} else {
		p_item->menu_pressed_signal.connect(this, &PopUpMenu::menu_button_selected);
	}
}

void PopUpMenu::add_item(int p_icon, const String &p_text, const Method &p_method, int p_shortcut, bool p_flag) {
	MenuButton *b = memnew(MenuButton(p_text, p_icon, false));
	add_menu_item(b, 0, false, nullptr, p_shortcut, p_flag);
	// This is in addition to the menu's handler, so the choice is also reported by id, with null
	// userdata.
	b->pressed_signal.connect(p_method);
}

void PopUpMenu::add_item(int p_icon, const String &p_text, const Method &p_method) {
	add_item(p_icon, p_text, p_method, 0, false);
}

void PopUpMenu::add_item(const String &p_text, const Method &p_method, int p_shortcut, bool p_flag) {
	add_item(-1, p_text, p_method, p_shortcut, p_flag);
}

void PopUpMenu::add_item(const String &p_text, const Method &p_method) {
	add_item(-1, p_text, p_method, 0, false);
}

void PopUpMenu::add_item(int p_icon, const String &p_text, void *p_userdata, int p_shortcut, bool p_flag) {
	add_menu_item(memnew(MenuButton(p_text, p_icon, false)), 0, false, p_userdata, p_shortcut, p_flag);
}

void PopUpMenu::add_item(int p_icon, const String &p_text, void *p_userdata) {
	add_item(p_icon, p_text, p_userdata, 0, false);
}

void PopUpMenu::add_item(int p_icon, const String &p_text, int p_id, void *p_userdata, int p_shortcut, bool p_flag) {
	add_menu_item(memnew(MenuButton(p_text, p_icon, false)), p_id, true, p_userdata, p_shortcut, p_flag);
}

void PopUpMenu::add_item(int p_icon, const String &p_text, int p_id, void *p_userdata) {
	add_item(p_icon, p_text, p_id, p_userdata, 0, false);
}

void PopUpMenu::add_item(const String &p_text, void *p_userdata, int p_shortcut, bool p_flag) {
	add_item(-1, p_text, p_userdata, p_shortcut, p_flag);
}

void PopUpMenu::add_item(const String &p_text, void *p_userdata) {
	add_item(-1, p_text, p_userdata, 0, false);
}

void PopUpMenu::add_item(const String &p_text, int p_id, void *p_userdata, int p_shortcut, bool p_flag) {
	add_item(-1, p_text, p_id, p_userdata, p_shortcut, p_flag);
}

void PopUpMenu::add_item(const String &p_text, int p_id, void *p_userdata) {
	add_item(-1, p_text, p_id, p_userdata, 0, false);
}

void PopUpMenu::add_check_item(int p_icon, const String &p_text, const Method1<bool> &p_method, bool p_checked) {
	MenuButton *b = memnew(MenuButton(p_text, p_icon, true));
	add_menu_item(b, 0, false, nullptr, 0, false);
	b->set_checked(p_checked);
	// Connected after the initial state is set, so the method hears only of later changes.
	b->toggled_signal.connect(p_method);
}

void PopUpMenu::add_check_item(const String &p_text, const Method1<bool> &p_method, bool p_checked) {
	add_check_item(-1, p_text, p_method, p_checked);
}

void PopUpMenu::add_check_item(int p_icon, const String &p_text, bool p_checked, void *p_userdata) {
	MenuButton *b = memnew(MenuButton(p_text, p_icon, true));
	add_menu_item(b, 0, false, p_userdata, 0, false);
	b->set_checked(p_checked);
}

void PopUpMenu::add_check_item(int p_icon, const String &p_text, int p_id, bool p_checked, void *p_userdata) {
	MenuButton *b = memnew(MenuButton(p_text, p_icon, true));
	add_menu_item(b, p_id, true, p_userdata, 0, false);
	b->set_checked(p_checked);
}

void PopUpMenu::add_check_item(const String &p_text, bool p_checked, void *p_userdata) {
	add_check_item(-1, p_text, p_checked, p_userdata);
}

void PopUpMenu::add_check_item(const String &p_text, int p_id, bool p_checked, void *p_userdata) {
	add_check_item(-1, p_text, p_id, p_checked, p_userdata);
}

/* Showing */

void PopUpMenu::popup(const Point &p_pos) {
	// Emitted before placing and showing, so a listener can still fill or change the items.
	pre_show_signal.call();
	set_pos(p_pos);
	show();
	set_focus(nullptr);
}

void PopUpMenu::popup() {
	pre_show_signal.call();
	show();
	set_focus(nullptr);
}

/* Queries */

MenuButton *PopUpMenu::find_item(int p_id) const {
	// A linear search where the first match wins: with ids 3, 5, 3 the second 3 cannot be reached
	// by id.
	for (ChildIterator it = item_box->first_child(); !it.end(); it = item_box->next_child(it)) {
		// Separators share the box; the type name is what makes the cast below valid, so a frame
		// reporting another name is passed over.
		if (it.frame->get_type() != "MenuButton") {
			continue;
		}
		MenuButton *b = static_cast<MenuButton *>(it.frame);
		if (b->get_id() == p_id) {
			return b;
		}
	}
	return nullptr;
}

bool PopUpMenu::has_ID(int p_id) const {
	return find_item(p_id) != nullptr;
}

// An unknown id reads as unchecked, the same as a plain item.
bool PopUpMenu::is_item_checked(int p_id) const {
	MenuButton *b = find_item(p_id);
	return b && b->is_checked();
}

// Null can mean an unknown id or an item added without userdata; has_ID() tells them apart.
void *PopUpMenu::get_item_userdata(int p_id) const {
	MenuButton *b = find_item(p_id);
	return b ? b->get_userdata() : nullptr;
}

// -1 is also the default icon of an item, so it does not prove the id is missing.
int PopUpMenu::get_item_icon(int p_id) const {
	MenuButton *b = find_item(p_id);
	return b ? b->get_icon() : -1;
}

String PopUpMenu::get_item_text(int p_id) const {
	MenuButton *b = find_item(p_id);
	return b ? b->get_text() : String();
}

/* Choosing */

void PopUpMenu::menu_button_selected(MenuButton *p_item) {
	// Items freed during the walk wait for its end, so p_item can still be read for the second
	// signal after a listener of the first cleared the menu.
	Walk walk;
	// Hidden before the signals, so a listener that pops the menu up again is not undone here.
	hide();
	bool gone = false;
	// A listener can set off another choice in the same menu. The inner call then takes over
	// gone_flag, and the outer call's flag is kept here to be restored.
	bool *outer = gone_flag;
	gone_flag = &gone;
	selected_id_userdata_signal.call(p_item->get_id(), p_item->get_userdata());
	if (!gone) {
		selected_id_signal.call(p_item->get_id());
	}
	if (gone) {
		// The destructor raised only the innermost flag; passing it on lets each enclosing call
		// learn of the deletion too.
		if (outer) {
			*outer = true;
		}
		// Leaves without restoring gone_flag, since the member went with the menu.
		return;
	}
	gone_flag = outer;
}

// Follows the same steps as menu_button_selected(). Both signals get the state passed in, so a
// listener that changes the item in between does not alter what the second one reports.
void PopUpMenu::menu_button_toggled(MenuButton *p_item, bool p_checked) {
	Walk walk;
	hide();
	bool gone = false;
	bool *outer = gone_flag;
	gone_flag = &gone;
	checked_id_userdata_signal.call(p_item->get_id(), p_checked, p_item->get_userdata());
	if (!gone) {
		checked_id_signal.call(p_item->get_id(), p_checked);
	}
	if (gone) {
		if (outer) {
			*outer = true;
		}
		return;
	}
	gone_flag = outer;
}

void PopUpMenu::skin_changed() {
	// Without a root or a skin the present background stays.
	Skin *sk = get_root() ? get_skin() : nullptr;
	if (sk) {
		root_box->set_stylebox_override(sk->get_stylebox(SB_POPUP_MENU_BG));
	}
}

} // namespace GUI
