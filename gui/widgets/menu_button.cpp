/*
 * Redirects the skin ids of a plain button to the menu-button entries, so an item asked for a
 * button's look answers with a menu item's. Presses and toggles come in through the virtual hooks
 * and go out again as signals that carry the item itself, which lets a menu serve all its items
 * with one handler and read id and userdata from the argument.
 */
#include "gui/widgets/menu_button.h"

#include "gui/base/skin.h"

namespace GUI {

MenuButton::MenuButton(const String &p_text, int p_icon, bool p_checkable) :
		Button(p_text, p_icon), checkable(p_checkable), id(-1), userdata(nullptr) {
	// Toggle mode and the check box both follow this one flag, which stays as constructed.
	set_toggle_mode(p_checkable);
}

MenuButton::MenuButton(int p_icon, bool p_checkable) :
		Button(p_icon), checkable(p_checkable), id(-1), userdata(nullptr) {
	set_toggle_mode(p_checkable);
}

MenuButton::~MenuButton() {
}

String MenuButton::get_type() {
	return "MenuButton";
}

// The qualified Frame calls are not virtual, so a translated id is not sent through this switch
// again. An id without a menu counterpart passes unchanged.
const StyleBox &MenuButton::stylebox(int p_id) {
	switch (p_id) {
		case SB_BUTTON_NORMAL:
			return Frame::stylebox(SB_MENUBUTTON_NORMAL);
		case SB_BUTTON_PRESSED:
			return Frame::stylebox(SB_MENUBUTTON_PRESSED);
		case SB_BUTTON_HOVER:
			return Frame::stylebox(SB_MENUBUTTON_HOVER);
		case SB_BUTTON_FOCUS:
			return Frame::stylebox(SB_MENUBUTTON_FOCUS);
		case SB_BUTTON_CHECKED:
			return Frame::stylebox(SB_MENUBUTTON_CHECKED);
		case SB_BUTTON_UNCHECKED:
			return Frame::stylebox(SB_MENUBUTTON_UNCHECKED);
		default:
			return Frame::stylebox(p_id);
	}
}

int MenuButton::font(int p_id) {
	(void)p_id;
	return Frame::font(FONT_MENUBUTTON);
}

int MenuButton::bitmap(int p_id) {
	switch (p_id) {
		case BITMAP_BUTTON_CHECKED:
			return Frame::bitmap(BITMAP_MENUBUTTON_CHECKED);
		case BITMAP_BUTTON_UNCHECKED:
			return Frame::bitmap(BITMAP_MENUBUTTON_UNCHECKED);
		default:
			return Frame::bitmap(p_id);
	}
}

int MenuButton::constant(int p_id) {
	switch (p_id) {
		case C_BUTTON_SEPARATION:
			return Frame::constant(C_MENUBUTTON_SEPARATION);
		case C_BUTTON_EXTRA_MARGIN:
			return Frame::constant(C_MENUBUTTON_EXTRA_MARGIN);
		case C_BUTTON_DISPLACEMENT:
			return Frame::constant(C_MENUBUTTON_DISPLACEMENT);
		// Answered by the item, not the skin: checkable and plain items can share one menu.
		case C_BUTTON_HAS_CHECKBOX:
			return checkable ? 1 : 0;
		case C_BUTTON_LABEL_ALIGN_CENTER:
			return 0;
		case C_BUTTON_CHECKBOX_SIZE:
			return Frame::constant(C_MENUBUTTON_CHECKBOX_SIZE);
		default:
			return Frame::constant(p_id);
	}
}

Color MenuButton::color(int p_id) {
	switch (p_id) {
		case COLOR_BUTTON_FONT:
			return Frame::color(COLOR_MENUBUTTON_FONT);
		case COLOR_BUTTON_FONT_HOVER:
			return Frame::color(COLOR_MENUBUTTON_FONT_HOVER);
		case COLOR_BUTTON_SHORTCUT_FONT:
			return Frame::color(COLOR_MENUBUTTON_SHORTCUT_FONT);
		default:
			return Frame::color(p_id);
	}
}

void MenuButton::pressed() {
	menu_pressed_signal.call(this);
}

void MenuButton::toggled(bool p_checked) {
	menu_toggled_signal.call(this, p_checked);
}

void MenuButton::set_checked(bool p_checked) {
	// BaseButton ignores it outside toggle mode, which is a plain item.
	set_pressed(p_checked);
}

// A plain item reports false even while it is held down.
bool MenuButton::is_checked() const {
	return checkable && is_pressed();
}

} // namespace GUI
