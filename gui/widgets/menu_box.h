#ifndef GUI_WIDGETS_MENU_BOX_H
#define GUI_WIDGETS_MENU_BOX_H

#include "gui/widgets/button.h"

namespace GUI {

class PopUpMenu;

// A button that opens a popup menu right below itself and reports the id
// of the chosen item. Items added before it has a window are queued.
class MenuBox : public Button {
public:
	struct DeferredAdd {
		DeferredAdd *next;
		String text;
		int id;
		int icon;
		bool separator;
		unsigned int shortcut;
		bool shortcut_flag;

		DeferredAdd() :
				next(nullptr), id(-1), icon(-1), separator(false), shortcut(0), shortcut_flag(false) {}
	};

private:
	PopUpMenu *menu;
	int width;
	int height;
	DeferredAdd *deferred;

public:
	Signal<Method1<int> > item_selected_signal;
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
	~MenuBox() override;
	void pressed() override;

	void add_item(const String &p_text, int p_id = -1, unsigned int p_shortcut = 0, bool p_flag = false);
	void add_item(int p_icon, const String &p_text, int p_id = -1, unsigned int p_shortcut = 0, bool p_flag = false);
	void add_separator();
	void clear();
	void add_to_defered_list(DeferredAdd *p_entry);
	void clear_deferred_list();
	void item_activated(int p_id);
	PopUpMenu *get_menu() const { return menu; }

	// Shared with the option box, which queues the same way.
	static void append_deferred(DeferredAdd **r_list, DeferredAdd *p_entry);
	static void free_deferred(DeferredAdd **r_list);
	static DeferredAdd *make_deferred(int p_icon, const String &p_text, int p_id, unsigned int p_shortcut, bool p_flag);
	// An item with no userdata; id -1 takes the menu's next id.
	static void add_to_menu(PopUpMenu *p_menu, int p_icon, const String &p_text, int p_id, unsigned int p_shortcut, bool p_flag);
	// An item or a separator goes to the menu when there is one, else to
	// the queue.
	static void add_or_queue(PopUpMenu *p_menu, DeferredAdd **r_list, int p_icon, const String &p_text, int p_id, unsigned int p_shortcut,
			bool p_flag);
	static void add_or_queue_separator(PopUpMenu *p_menu, DeferredAdd **r_list);
	// Replays the queue into the menu in order and empties it.
	static void replay_deferred(DeferredAdd **r_list, PopUpMenu *p_menu);

	// The skin ids a box draws its button look with, in place of the
	// button's own.
	struct SkinIds {
		int normal, pressed, hover, focus;
		int separation, extra_margin, displacement;
	};
	// The stylebox id to draw for a button stylebox id: -1 (nothing) for
	// the check box states, which a box never shows.
	static int map_stylebox(int p_id, const SkinIds &p_ids);
	// The constant id to read for a button constant id; false for the
	// check box and centred-label constants, which are 0 for a box.
	static bool map_constant(int p_id, const SkinIds &p_ids, int &r_id);

	explicit MenuBox(const String &p_text = "", int p_icon = -1);
};

// A placeholder scripts can create and delete; it does nothing.
class MenuBar {
public:
	MenuBar() {}
	~MenuBar() {}
};

} // namespace GUI

#endif
