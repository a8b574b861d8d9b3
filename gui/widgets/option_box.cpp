#include "gui/widgets/option_box.h"

#include "gui/base/skin.h"
#include "gui/widgets/popup_menu.h"
#include "os/memory.h"

namespace GUI {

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
	switch (p_id) {
		case SB_BUTTON_NORMAL:
			return Frame::stylebox(SB_OPTIONBOX_NORMAL);
		case SB_BUTTON_PRESSED:
			return Frame::stylebox(SB_OPTIONBOX_PRESSED);
		case SB_BUTTON_HOVER:
			return Frame::stylebox(SB_OPTIONBOX_HOVER);
		case SB_BUTTON_FOCUS:
			return Frame::stylebox(SB_OPTIONBOX_FOCUS);
		case SB_BUTTON_CHECKED:
		case SB_BUTTON_UNCHECKED:
			return Frame::stylebox(-1);
		default:
			return Frame::stylebox(p_id);
	}
}

int OptionBox::font(int p_id) {
	(void)p_id;
	return Frame::font(FONT_OPTIONBOX);
}

int OptionBox::bitmap(int p_id) {
	return Frame::bitmap(p_id);
}

int OptionBox::constant(int p_id) {
	switch (p_id) {
		case C_BUTTON_SEPARATION:
			return Frame::constant(C_OPTIONBOX_SEPARATION);
		case C_BUTTON_EXTRA_MARGIN:
			return Frame::constant(C_OPTIONBOX_EXTRA_MARGIN);
		case C_BUTTON_DISPLACEMENT:
			return Frame::constant(C_OPTIONBOX_DISPLACEMENT);
		case C_BUTTON_HAS_CHECKBOX:
		case C_BUTTON_LABEL_ALIGN_CENTER:
		case C_BUTTON_CHECKBOX_SIZE:
			return 0;
		default:
			return Frame::constant(p_id);
	}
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
	if (menu) {
		MenuBox::add_to_menu(menu, p_icon, p_text, p_id, p_shortcut, p_flag);
	} else {
		add_to_defered_list(MenuBox::make_deferred(p_icon, p_text, p_id, p_shortcut, p_flag));
	}
}

void OptionBox::add_separator() {
	if (menu) {
		menu->add_separator();
		return;
	}
	DeferredAdd *e = memnew(DeferredAdd);
	e->separator = true;
	add_to_defered_list(e);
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
	if (!menu) {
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
