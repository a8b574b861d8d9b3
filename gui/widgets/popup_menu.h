/*
 * Declares a menu whose entries are buttons in a box, each known by an int id that is either given
 * by the caller or taken from a running counter. Callers add entries, open the menu with popup(),
 * and learn of the choice from signals or from a method tied to one entry. Plain and check items
 * report through separate pairs of signals. Queries by id give a neutral value when no item has
 * that id.
 */
#ifndef GUI_WIDGETS_POPUP_MENU_H
#define GUI_WIDGETS_POPUP_MENU_H

#include "gui/base/window.h"

namespace GUI {

class Frame;
class MenuButton;
class VBoxContainer;

// A popup window listing menu items and separators top to bottom; it hides
// itself when an item is chosen and reports the choice by id.
class PopUpMenu : public Window {
	// Replaced by clear(), while root_box stays for the menu's life.
	VBoxContainer *item_box;
	VBoxContainer *root_box;
	// The id for the next item added without one; an explicit id moves it, up or down.
	int next_id;
	// Raised by the destructor while a selection signal is being emitted.
	bool *gone_flag;

	MenuButton *find_item(int p_id) const;
	void add_menu_item(MenuButton *p_item, int p_id, bool p_explicit_id, void *p_userdata, unsigned int p_shortcut, bool p_flag);

public:
	// Emitted before selected_id_signal, which is skipped if a listener here deletes the menu. The
	// checked pair works the same way.
	Signal<Method2<int, void *> > selected_id_userdata_signal;
	Signal<Method3<int, bool, void *> > checked_id_userdata_signal;
	Signal<Method1<int> > selected_id_signal;
	Signal<Method2<int, bool> > checked_id_signal;
	Signal<Method> pre_show_signal;

	void skin_changed() override;

	void add_separator();
	void clear();

	// The overloads differ in how a choice is told apart: by a method, by userdata under an
	// automatic id, or by an explicit id with userdata.
	void add_item(int p_icon, const String &p_text, const Method &p_method, int p_shortcut, bool p_flag);
	void add_item(int p_icon, const String &p_text, const Method &p_method);
	void add_item(const String &p_text, const Method &p_method, int p_shortcut, bool p_flag);
	void add_item(const String &p_text, const Method &p_method);
	void add_item(int p_icon, const String &p_text, void *p_userdata, int p_shortcut, bool p_flag);
	void add_item(int p_icon, const String &p_text, void *p_userdata);
	void add_item(int p_icon, const String &p_text, int p_id, void *p_userdata, int p_shortcut, bool p_flag);
	void add_item(int p_icon, const String &p_text, int p_id, void *p_userdata);
	void add_item(const String &p_text, void *p_userdata, int p_shortcut, bool p_flag);
	void add_item(const String &p_text, void *p_userdata);
	void add_item(const String &p_text, int p_id, void *p_userdata, int p_shortcut, bool p_flag);
	void add_item(const String &p_text, int p_id, void *p_userdata);
	void add_check_item(int p_icon, const String &p_text, const Method1<bool> &p_method, bool p_checked);
	void add_check_item(const String &p_text, const Method1<bool> &p_method, bool p_checked);
	void add_check_item(int p_icon, const String &p_text, bool p_checked, void *p_userdata);
	void add_check_item(int p_icon, const String &p_text, int p_id, bool p_checked, void *p_userdata);
	void add_check_item(const String &p_text, bool p_checked, void *p_userdata);
	void add_check_item(const String &p_text, int p_id, bool p_checked, void *p_userdata);

	// Both forms emit pre_show_signal; a bare show() inherited from the window does not go through
	// them.
	void popup(const Point &p_pos);
	void popup();

	bool has_ID(int p_id) const;
	bool is_item_checked(int p_id) const;
	void *get_item_userdata(int p_id) const;
	int get_item_icon(int p_id) const;
	String get_item_text(int p_id) const;
	// A preview only: an explicit id or clear() changes it before the next item takes it.
	int get_next_id() const { return next_id; }
	VBoxContainer *get_item_box() const { return item_box; }

	// Targets of the items' signals, connected as each item is added.
	void menu_button_selected(MenuButton *p_item);
	void menu_button_toggled(MenuButton *p_item, bool p_checked);

	explicit PopUpMenu(Window *p_parent);
	~PopUpMenu() override;
};

} // namespace GUI

#endif
