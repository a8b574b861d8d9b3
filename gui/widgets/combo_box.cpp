/*
 * Joins a line edit, an arrow button and a list that lives in a popup window. The list holds the
 * strings and the selection from the start, while the popup around it is built once the box is in
 * a window. A click on the arrow or on the non-editable field opens the popup; a choice in the
 * list hides it, copies the string into the field and goes out through selected_signal. The
 * field's text is separate state, so the methods that change the list also have to keep it in
 * step.
 */
#include "gui/widgets/combo_box.h"

#include "gui/base/painter.h"
#include "gui/base/skin.h"
#include "gui/base/window.h"
#include "gui/widgets/arrow_button.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/list.h"
#include "gui/widgets/scroll_bar.h"
#include "os/memory.h"

namespace GUI {

const StyleBox &ComboBox::HBCCombo::stylebox(int p_id) {
	return Frame::stylebox(p_id == SB_POPUP_BG ? SB_COMBO_POPUP : p_id);
}

ComboBox::ComboBox(Mode p_mode) :
		popup_box(nullptr), mode(p_mode), width(0), height(0), popup_window(nullptr) {
	set_separation(0);
	set_fill_vertical(false);
	line_edit = memnew(LineEdit(String(), false));
	add_frame(line_edit, 1);
	arrow_button = memnew(ArrowButton(DOWN, false));
	arrow_button->set_focus_mode(FOCUS_NONE);
	add_frame(arrow_button, 0);
	list = memnew(List);
	// Enter means something only in these two modes; in the others the signal stays unconnected.
	if (mode == MODE_EDIT || mode == MODE_ADD) {
		line_edit->text_enter_signal.connect(this, &ComboBox::line_edit_enter_pressed);
	}
	if (mode == MODE_SELECT) {
		line_edit->set_editable(false);
	}
	arrow_button->pressed_signal.connect(this, &ComboBox::button_clicked);
	line_edit->non_editable_clicked_signal.connect(this, &ComboBox::button_clicked);
	// Its own frames stay through clear().
	keep_parts();
}

// The list has no parent until set_in_window puts it into the popup box, so the existence of the
// popup decides who frees it.
ComboBox::~ComboBox() {
	if (popup_window) {
		memdelete(popup_window); // with the box, the list and the bar
	} else {
		memdelete(list);
	}
	popup_window = nullptr;
	list = nullptr;
}

void ComboBox::window_link_changed(Window *p_old) {
	HBoxContainer::window_link_changed(p_old);
	if (popup_window) {
		// A child of the window the box is in: left behind, that window
		// would free it with its children, and the box a second time.
		popup_window->set_parent_window(get_window());
	}
}

void ComboBox::set_in_window() {
	// The popup is made once, and only when there is a window to parent it.
	if (popup_window || !get_window()) {
		return;
	}
	popup_window = memnew(Window(get_window(), Window::MODE_POPUP, Window::SIZE_NORMAL));
	popup_box = memnew(HBCCombo);
	popup_window->set_root_frame(popup_box);
	popup_box->add_frame(list, 1);
	list->set_cursor_hint(true);
	ScrollBar *bar = memnew(ScrollBar(VERTICAL));
	popup_box->add_frame(bar, 0);
	// The bar works on the list's own range, so scrolling either one moves both.
	bar->set_range(list->get_range(), false);
	bar->set_auto_hide(true);
	list->selected_signal.connect(this, &ComboBox::list_selection_changed_slot);
}

void ComboBox::resize(const Point &p_size) {
	HBoxContainer::resize(p_size);
	width = p_size.x;
	height = p_size.y;
}

void ComboBox::skin_changed() {
	HBoxContainer::skin_changed();
}

void ComboBox::show_selected_text() {
	line_edit->set_text(list->get_selected_string(0));
}

void ComboBox::add_string(const String &p_text, int p_pos) {
	// The first string becomes the current one: it goes into the field here and is selected below,
	// so field and selection agree without the popup having been opened.
	if (list->get_size() == 0) {
		line_edit->set_text(p_text);
	}
	list->add_string(p_text, p_pos);
	if (list->get_size() == 1) {
		list->select(0, false);
	}
}

void ComboBox::add_sorted_string(const String &p_text) {
	if (list->get_size() == 0) {
		line_edit->set_text(p_text);
	}
	list->add_sorted_string(p_text);
	if (list->get_size() == 1) {
		list->select(0, false);
	}
}

void ComboBox::select(int p_index) {
	list->select(p_index, false);
	show_selected_text();
}

// An index out of range is ignored. The field follows only if the changed entry is the selected
// one.
void ComboBox::set_string(const String &p_text, int p_index) {
	if (p_index < 0 || p_index >= list->get_size()) {
		return;
	}
	list->set_string(p_text, p_index);
	if (p_index == list->get_selected(0)) {
		line_edit->set_text(p_text);
	}
}

void ComboBox::erase(int p_index) {
	list->erase(p_index);
}

void ComboBox::clear() {
	list->clear();
	line_edit->clear();
}

String ComboBox::get_string(int p_index) const {
	return list->get_string(p_index);
}

// Reads the field, not the list, so in an editable mode it can differ from the selected entry
// while the user types.
String ComboBox::get_string() const {
	return line_edit->get_text();
}

int ComboBox::get_size() const {
	return list->get_size();
}

int ComboBox::get_selected() const {
	return list->get_selected(0);
}

int ComboBox::find_string_index(const String &p_text) const {
	return list->find_string_index(p_text);
}

// Without strings, or before the box has been in a window, there is nothing to drop down and the
// click is ignored.
void ComboBox::button_clicked() {
	if (list->get_size() == 0 || !popup_window || !get_window()) {
		return;
	}
	popup_window->set_pos(get_global_pos() + Point(0, height));
	// The popup is as high as its rows plus the vertical minimum of its background, up to the
	// skin's limit. With rows of 90, a background of 6 and a limit of 200 it gets 96; rows of 300
	// give 200, and the bar scrolls the rest.
	int h = list->get_min_total_height();
	Painter *p = get_window()->get_painter();
	if (p) {
		h += p->get_stylebox_min_size(stylebox(SB_COMBO_POPUP), false).y;
	}
	h = MIN(h, constant(C_COMBOBOX_POPUP_MAX_HEIGHT));
	popup_window->set_size(Point(width, h), false);
	popup_window->show();
	list->get_focus();
}

// MODE_EDIT overwrites the selected entry with the typed text; MODE_ADD adds a new entry and
// empties the field for the next one.
void ComboBox::line_edit_enter_pressed(String p_text) {
	if (mode == MODE_EDIT) {
		list->set_string(p_text, list->get_selected(0));
	} else if (mode == MODE_ADD) {
		list->add_string(p_text, -1);
		line_edit->clear();
	}
}

void ComboBox::list_selection_changed_slot(int p_index) {
	if (popup_window) {
		popup_window->hide();
	}
	// The field is filled before the signal goes out, so a listener that calls get_string() gets
	// the new choice.
	show_selected_text();
	selected_signal.call(p_index);
}

} // namespace GUI
