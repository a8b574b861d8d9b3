#include "gui/widgets/option_box.h"

#include "gui/base/skin.h"
#include "gui/base/walk.h"
#include "gui/widgets/popup_menu.h"
#include "os/memory.h"

namespace GUI {

namespace {
const MenuBox::SkinIds SKIN_IDS = { SB_OPTIONBOX_NORMAL, SB_OPTIONBOX_PRESSED, SB_OPTIONBOX_HOVER, SB_OPTIONBOX_FOCUS,
	C_OPTIONBOX_SEPARATION, C_OPTIONBOX_EXTRA_MARGIN, C_OPTIONBOX_DISPLACEMENT };
} // namespace

OptionBox::OptionBox(const String &p_text, int p_icon) :
		Button(p_text, p_icon), menu(nullptr), selected(0), width(0), height(0), deferred(nullptr) {
}

OptionBox::~OptionBox() {
	if (menu) {
		memdelete(menu);
		menu = nullptr;
	}
	clear_deferred_list();
}

String OptionBox::get_type() {
	return "OptionBox";
}

const StyleBox &OptionBox::stylebox(int p_id) {
	return Frame::stylebox(MenuBox::map_stylebox(p_id, SKIN_IDS));
}

int OptionBox::font(int p_id) {
	(void)p_id;
	return Frame::font(FONT_OPTIONBOX);
}

int OptionBox::bitmap(int p_id) {
	return Frame::bitmap(p_id);
}

int OptionBox::constant(int p_id) {
	int id = p_id;
	return MenuBox::map_constant(p_id, SKIN_IDS, id) ? Frame::constant(id) : 0;
}

Color OptionBox::color(int p_id) {
	switch (p_id) {
		case COLOR_BUTTON_FONT:
			return Frame::color(COLOR_OPTIONBOX_FONT);
		case COLOR_BUTTON_FONT_HOVER:
			return Frame::color(COLOR_OPTIONBOX_FONT_HOVER);
		default:
			return Frame::color(p_id);
	}
}

void OptionBox::resize(const Point &p_size) {
	width = p_size.x;
	height = p_size.y;
}

void OptionBox::add_item(const String &p_text, int p_id, unsigned int p_shortcut, bool p_flag) {
	add_item(-1, p_text, p_id, p_shortcut, p_flag);
}

void OptionBox::add_item(int p_icon, const String &p_text, int p_id, unsigned int p_shortcut, bool p_flag) {
	MenuBox::add_or_queue(menu, &deferred, p_icon, p_text, p_id, p_shortcut, p_flag);
}

void OptionBox::add_separator() {
	MenuBox::add_or_queue_separator(menu, &deferred);
}

void OptionBox::clear() {
	if (menu) {
		menu->clear();
	}
	clear_deferred_list();
}

void OptionBox::add_to_defered_list(DeferredAdd *p_entry) {
	MenuBox::append_deferred(&deferred, p_entry);
}

void OptionBox::clear_deferred_list() {
	MenuBox::free_deferred(&deferred);
}

void OptionBox::select(int p_id) {
	if (menu) {
		if (!menu->has_ID(p_id)) {
			return;
		}
		selected = p_id;
		set_text(menu->get_item_text(p_id));
		set_icon(menu->get_item_icon(p_id));
		return;
	}
	// set_icon and set_text may be a script's, and clear the box: the entry
	// (and the text passed on from it) stays whole until the walk returns.
	Walk walk;
	for (DeferredAdd *e = deferred; e; e = e->next) {
		if (!e->separator && e->id == p_id) {
			selected = p_id;
			set_icon(e->icon);
			set_text(e->text);
			return;
		}
	}
}

String OptionBox::get_text(int p_id) const {
	if (menu) {
		return menu->get_item_text(p_id);
	}
	// Before the menu exists: the entry select(p_id) would pick.
	for (DeferredAdd *e = deferred; e; e = e->next) {
		if (!e->separator && e->id == p_id) {
			return e->text;
		}
	}
	return String();
}

void OptionBox::window_link_changed(Window *p_old) {
	Button::window_link_changed(p_old);
	if (menu) {
		// A child of the window the box is in: left behind, that window
		// would free it with its children, and the box a second time.
		menu->set_parent_window(get_window());
	}
}

void OptionBox::set_in_window() {
	// The menu is made once, and only when there is a window to parent it.
	if (menu || !get_window()) {
		return;
	}
	menu = memnew(PopUpMenu(get_window()));
	menu->selected_id_signal.connect(this, &OptionBox::item_activated);
	MenuBox::replay_deferred(&deferred, menu);
}

void OptionBox::pressed() {
	if (!menu || !get_window()) {
		return; // not in a window yet: nothing to open
	}
	pre_show_signal.call();
	menu->set_size(Point(width, 0));
	menu->popup(get_global_pos() + Point(0, height));
}

void OptionBox::item_activated(int p_id) {
	select(p_id);
	selected_signal.call(p_id);
	if (menu) {
		menu->hide();
	}
}

} // namespace GUI
