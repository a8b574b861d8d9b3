/*
 * Implements a button that opens a popup menu under itself. The menu needs a parent window, so
 * items added earlier wait in a linked list, and set_in_window() makes the menu and replays them
 * in order; later items go straight to it. A press sends pre_show_signal and then opens the menu,
 * whose choice comes back through item_activated(). The skin lookups translate the button's ids
 * into those of the menu box.
 */
#include "gui/widgets/menu_box.h"

#include "gui/base/skin.h"
#include "gui/base/walk.h"
#include "gui/widgets/popup_menu.h"
#include "os/memory.h"

namespace GUI {

namespace {
// Filled by position, so the order here must stay that of the fields in SkinIds.
const MenuBox::SkinIds SKIN_IDS = { SB_MENUBOX_NORMAL, SB_MENUBOX_PRESSED, SB_MENUBOX_HOVER, SB_MENUBOX_FOCUS,
	C_MENUBOX_SEPARATION, C_MENUBOX_EXTRA_MARGIN, C_MENUBOX_DISPLACEMENT };
} // namespace

MenuBox::MenuBox(const String &p_text, int p_icon) :
		Button(p_text, p_icon), menu(nullptr), width(0), height(0), deferred(nullptr) {
}

MenuBox::~MenuBox() {
	if (menu) {
		memdelete(menu);
		menu = nullptr;
	}
	clear_deferred_list();
}

String MenuBox::get_type() {
	return "MenuBox";
}

const StyleBox &MenuBox::stylebox(int p_id) {
	return Frame::stylebox(map_stylebox(p_id, SKIN_IDS));
}

int MenuBox::font(int p_id) {
	(void)p_id;
	return Frame::font(FONT_MENUBOX);
}

int MenuBox::bitmap(int p_id) {
	return Frame::bitmap(p_id);
}

int MenuBox::constant(int p_id) {
	int id = p_id;
	// The checkbox and centring constants have no counterpart here and read as 0.
	return map_constant(p_id, SKIN_IDS, id) ? Frame::constant(id) : 0;
}

Color MenuBox::color(int p_id) {
	if (p_id == COLOR_BUTTON_FONT) {
		return Frame::color(COLOR_MENUBOX_FONT);
	}
	return Frame::color(p_id);
}

void MenuBox::resize(const Point &p_size) {
	width = p_size.x;
	height = p_size.y;
}

void MenuBox::append_deferred(DeferredAdd **r_list, DeferredAdd *p_entry) {
	p_entry->next = nullptr;
	// Walks the links themselves rather than the entries, so an empty list needs no case of its
	// own and the order of adding is kept.
	DeferredAdd **link = r_list;
	while (*link) {
		link = &(*link)->next;
	}
	*link = p_entry;
}

void MenuBox::free_deferred(DeferredAdd **r_list) {
	while (*r_list) {
		DeferredAdd *next = (*r_list)->next;
		// An entry a walk over the list still holds waits for it to return.
		Walk::free(*r_list);
		*r_list = next;
	}
}

MenuBox::DeferredAdd *MenuBox::make_deferred(int p_icon, const String &p_text, int p_id, unsigned int p_shortcut, bool p_flag) {
	DeferredAdd *e = memnew(DeferredAdd);
	e->text = p_text;
	e->id = p_id;
	e->icon = p_icon;
	e->shortcut = p_shortcut;
	e->shortcut_flag = p_flag;
	return e;
}

void MenuBox::add_to_menu(PopUpMenu *p_menu, int p_icon, const String &p_text, int p_id, unsigned int p_shortcut, bool p_flag) {
	if (p_icon < 0) {
		// An id of -1 means none was given, so the overload without an id is called. Likewise a
		// negative icon means no icon.
		if (p_id == -1) {
			p_menu->add_item(p_text, (void *)nullptr, (int)p_shortcut, p_flag);
		} else {
			p_menu->add_item(p_text, p_id, nullptr, (int)p_shortcut, p_flag);
		}
	} else if (p_id == -1) {
		p_menu->add_item(p_icon, p_text, (void *)nullptr, (int)p_shortcut, p_flag);
	} else {
		p_menu->add_item(p_icon, p_text, p_id, nullptr, (int)p_shortcut, p_flag);
	}
}

void MenuBox::add_or_queue(PopUpMenu *p_menu, DeferredAdd **r_list, int p_icon, const String &p_text, int p_id,
		unsigned int p_shortcut, bool p_flag) {
	// An entry goes either to the menu or to the queue, so a replay cannot add it twice.
	if (p_menu) {
		add_to_menu(p_menu, p_icon, p_text, p_id, p_shortcut, p_flag);
	} else {
		append_deferred(r_list, make_deferred(p_icon, p_text, p_id, p_shortcut, p_flag));
	}
}

void MenuBox::add_or_queue_separator(PopUpMenu *p_menu, DeferredAdd **r_list) {
	if (p_menu) {
		p_menu->add_separator();
		return;
	}
	DeferredAdd *e = memnew(DeferredAdd);
	e->separator = true;
	append_deferred(r_list, e);
}

void MenuBox::replay_deferred(DeferredAdd **r_list, PopUpMenu *p_menu) {
	// The caller's list is emptied before the replay, leaving this loop the sole owner of the
	// entries. Each one's successor is read before the entry is deleted.
	DeferredAdd *e = *r_list;
	*r_list = nullptr;
	while (e) {
		if (e->separator) {
			p_menu->add_separator();
		} else {
			add_to_menu(p_menu, e->icon, e->text, e->id, e->shortcut, e->shortcut_flag);
		}
		DeferredAdd *next = e->next;
		memdelete(e);
		e = next;
	}
}

void MenuBox::add_item(const String &p_text, int p_id, unsigned int p_shortcut, bool p_flag) {
	add_item(-1, p_text, p_id, p_shortcut, p_flag);
}

void MenuBox::add_item(int p_icon, const String &p_text, int p_id, unsigned int p_shortcut, bool p_flag) {
	add_or_queue(menu, &deferred, p_icon, p_text, p_id, p_shortcut, p_flag);
}

void MenuBox::add_separator() {
	add_or_queue_separator(menu, &deferred);
}

void MenuBox::clear() {
	if (menu) {
		menu->clear();
	}
	clear_deferred_list();
}

void MenuBox::add_to_defered_list(DeferredAdd *p_entry) {
	// The queue takes ownership: the entry must come from memnew, as replay_deferred() gives it to
	// memdelete.
	append_deferred(&deferred, p_entry);
}

void MenuBox::clear_deferred_list() {
	free_deferred(&deferred);
}

void MenuBox::window_link_changed(Window *p_old) {
	Button::window_link_changed(p_old);
	if (menu) {
		// A child of the window the box is in: left behind, that window
		// would free it with its children, and the box a second time.
		menu->set_parent_window(get_window());
	}
}

void MenuBox::set_in_window() {
	// The menu is made once, and only when there is a window to parent it.
	if (menu || !get_window()) {
		return;
	}
	menu = memnew(PopUpMenu(get_window()));
	menu->selected_id_signal.connect(this, &MenuBox::item_activated);
	// Runs after the connection is made, and leaves the queue empty for good as far as add_item()
	// and add_separator() go.
	replay_deferred(&deferred, menu);
}

void MenuBox::pressed() {
	if (!menu || !get_window()) {
		return; // not in a window yet: nothing to open
	}
	// Sent before the menu is sized and shown, so a handler can still fill or change it.
	pre_show_signal.call();
	menu->set_size(Point(width, 100));
	// Opens at the box's lower left corner, using the size kept by resize(): a box at (40, 10)
	// that is 24 high opens its menu at (40, 34).
	menu->popup(get_global_pos() + Point(0, height));
}

void MenuBox::item_activated(int p_id) {
	item_selected_signal.call(p_id);
	if (menu) {
		menu->hide();
	}
}

int MenuBox::map_stylebox(int p_id, const SkinIds &p_ids) {
	switch (p_id) {
		case SB_BUTTON_NORMAL:
			return p_ids.normal;
		case SB_BUTTON_PRESSED:
			return p_ids.pressed;
		case SB_BUTTON_HOVER:
			return p_ids.hover;
		case SB_BUTTON_FOCUS:
			return p_ids.focus;
		case SB_BUTTON_CHECKED:
		case SB_BUTTON_UNCHECKED:
			return -1;
		default:
			return p_id;
	}
}

// Returns false for constants the menu box does without, leaving r_id untouched; ids that are not
// the button's pass through unchanged.
bool MenuBox::map_constant(int p_id, const SkinIds &p_ids, int &r_id) {
	switch (p_id) {
		case C_BUTTON_SEPARATION:
			r_id = p_ids.separation;
			return true;
		case C_BUTTON_EXTRA_MARGIN:
			r_id = p_ids.extra_margin;
			return true;
		case C_BUTTON_DISPLACEMENT:
			r_id = p_ids.displacement;
			return true;
		case C_BUTTON_HAS_CHECKBOX:
		case C_BUTTON_LABEL_ALIGN_CENTER:
		case C_BUTTON_CHECKBOX_SIZE:
			return false;
		default:
			r_id = p_id;
			return true;
	}
}

} // namespace GUI
