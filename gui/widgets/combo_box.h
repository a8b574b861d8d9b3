#ifndef GUI_WIDGETS_COMBO_BOX_H
#define GUI_WIDGETS_COMBO_BOX_H

#include "gui/containers/box_container.h"

namespace GUI {

class ArrowButton;
class LineEdit;
class List;
class Window;

// A one-line field with a down arrow that drops a list of strings down in
// a popup window; choosing a string puts it into the field.
class ComboBox : public HBoxContainer {
public:
	enum Mode {
		MODE_SELECT = 0,
		MODE_EDIT = 1,
		MODE_ADD = 2,
		MODE_HINTER = 3
	};

	// The popup's root box: the list and its scroll bar, on the skin's
	// combo popup background.
	class HBCCombo : public HBoxContainer {
	public:
		const StyleBox &stylebox(int p_id) override;
		HBCCombo() {}
		~HBCCombo() override {}
	};

private:
	HBCCombo *popup_box;
	Mode mode;
	LineEdit *line_edit;
	ArrowButton *arrow_button;
	int width;
	int height;
	Window *popup_window;
	List *list;

	void show_selected_text();

public:
	Signal<Method1<int> > selected_signal;

	void set_in_window() override;
	// The popup follows the box to its window, or to none.
	void window_link_changed(Window *p_old) override;
	void resize(const Point &p_size) override;
	void skin_changed() override;
	~ComboBox() override;

	void add_string(const String &p_text, int p_pos = -1);
	void add_sorted_string(const String &p_text);
	void select(int p_index);
	void set_string(const String &p_text, int p_index);
	void erase(int p_index);
	void clear();
	String get_string(int p_index) const;
	String get_string() const;
	int get_size() const;
	int get_selected() const;
	int find_string_index(const String &p_text) const;
	LineEdit *get_line_edit() { return line_edit; }
	ArrowButton *get_arrow_button() { return arrow_button; }
	List *get_list() { return list; }
	Window *get_popup_window() { return popup_window; }
	Mode get_mode() const { return mode; }

	void button_clicked();
	void line_edit_enter_pressed(String p_text);
	void list_selection_changed_slot(int p_index);

	explicit ComboBox(Mode p_mode = MODE_SELECT);
};

} // namespace GUI

#endif
