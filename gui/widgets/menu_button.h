#ifndef GUI_WIDGETS_MENU_BUTTON_H
#define GUI_WIDGETS_MENU_BUTTON_H

#include "gui/widgets/button.h"

namespace GUI {

// An item of a popup menu: a button with an id, a pointer of the caller's
// and optionally a check box, styled by the skin's menu-button entries.
class MenuButton : public Button {
	bool checkable;
	int id;
	void *userdata;

public:
	Signal<Method1<MenuButton *> > menu_pressed_signal;
	Signal<Method2<MenuButton *, bool> > menu_toggled_signal;

	const StyleBox &stylebox(int p_id) override;
	int font(int p_id) override;
	int bitmap(int p_id) override;
	int constant(int p_id) override;
	Color color(int p_id) override;
	String get_type() override;
	~MenuButton() override;
	void pressed() override;
	void toggled(bool p_checked) override;

	void set_id(int p_id) { id = p_id; }
	int get_id() const { return id; }
	void set_userdata(void *p_userdata) { userdata = p_userdata; }
	void *get_userdata() const { return userdata; }
	void set_checked(bool p_checked);
	bool is_checked() const;
	bool is_checkable() const { return checkable; }

	MenuButton(const String &p_text, int p_icon = -1, bool p_checkable = false);
	explicit MenuButton(int p_icon, bool p_checkable = false);
};

} // namespace GUI

#endif
