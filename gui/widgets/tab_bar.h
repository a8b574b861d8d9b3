#ifndef GUI_WIDGETS_TAB_BAR_H
#define GUI_WIDGETS_TAB_BAR_H

#include "gui/containers/box_container.h"
#include "gui/containers/stack_container.h"

namespace GUI {

// A row of named tabs standing on the bottom edge, one selected. Any mouse
// button selects a tab, by the positions of the last drawing pass.
class TabBar : public Widget {
	struct Tab {
		String text;
		Tab *next;
		int x; // written by drawing
		bool visible;
		Tab() :
				next(nullptr), x(0), visible(true) {}
	};

	Tab *tabs;
	int selected;

	Tab *get_tab(int p_index) const;
	int tab_width(Tab *p_tab, int p_index);

public:
	Signal<Method1<int>> pre_tab_changed_signal;
	Signal<Method1<int>> tab_changed_signal;

	void add_tab(const String &p_text, bool p_front = false);
	int get_tab_count() const;
	int get_selected_tab() const { return selected; }
	// Stores the index unchecked and announces nothing.
	void set_tab(int p_index);
	void select_tab(int p_index);
	bool is_tab_visible(int p_index) const;
	void set_tab_visible(int p_index, bool p_visible);

	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) override;
	bool key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool p_echo, int p_modifier_mask) override;
	String get_type() override;
	Point get_minimum_size_internal() override;

	TabBar();
	~TabBar() override;
};

// The page area of a tab box: draws the tab-box background.
class TabBoxContainer : public StackContainer {
public:
	const StyleBox &stylebox(int p_id) override;
};

// A tab bar over a stack of pages; tab i shows page i.
class TabBox : public VBoxContainer {
	TabBar *tabs;
	TabBoxContainer *stack;

public:
	void add_frame(const String &p_text, Frame *p_frame, bool p_front = false);
	void raise(int p_index);
	void raise_frame(Frame *p_frame);
	TabBar *get_tabs() { return tabs; }
	TabBoxContainer *get_stack() { return stack; }

	void set_in_window() override;
	void skin_changed() override;

	TabBox();
	~TabBox() override;
};

} // namespace GUI

#endif
