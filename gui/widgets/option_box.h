#ifndef GUI_WIDGETS_OPTION_BOX_H
#define GUI_WIDGETS_OPTION_BOX_H

#include "gui/widgets/menu_box.h"

namespace GUI {

class PopUpMenu;

// A button showing the chosen one of a list of items, changed through a
// popup menu opened right below it. Items added before it has a window
// are queued.
class OptionBox : public Button {
public:
	typedef MenuBox::DeferredAdd DeferredAdd;

private:
	PopUpMenu *menu;
	int selected;
	int width;
	int height;
	DeferredAdd *deferred;

public:
	Signal<Method1<int> > selected_signal;
	Signal<Method> pre_show_signal;

	const StyleBox &stylebox(int p_id) override;
	int font(int p_id) override;
	int bitmap(int p_id) override;
	int constant(int p_id) override;
	Color color(int p_id) override;
	void set_in_window() override;
	// The menu follows the box to its window, or to none.
	void window_link_changed(Window *p_old) override;
	void resize(const Point &p_size) override;
	String get_type() override;
	~OptionBox() override;
	void pressed() override;

	void add_item(const String &p_text, int p_id = -1, unsigned int p_shortcut = 0, bool p_flag = false);
	void add_item(int p_icon, const String &p_text, int p_id = -1, unsigned int p_shortcut = 0, bool p_flag = false);
	void add_separator();
	void clear();
	void select(int p_id);
	int get_selected() const { return selected; }
	String get_text(int p_id) const;
	using Button::get_text;
	void add_to_defered_list(DeferredAdd *p_entry);
	void clear_deferred_list();
	void item_activated(int p_id);
	PopUpMenu *get_menu() const { return menu; }

	explicit OptionBox(const String &p_text = "", int p_icon = -1);
};

} // namespace GUI

#endif
