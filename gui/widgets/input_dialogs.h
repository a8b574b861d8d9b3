/*
 * Popup windows that ask for a string, a number, a choice from a list or a press on one of several
 * buttons. None of them returns a value from show(); the answer arrives later through the dialog's
 * public signal. The getters expose the inner frames for adjusting, while the dialog goes on using
 * them, so callers must not free them.
 */
#ifndef GUI_WIDGETS_INPUT_DIALOGS_H
#define GUI_WIDGETS_INPUT_DIALOGS_H

#include "gui/base/window.h"

namespace GUI {

class MarginGroup;
class LineEdit;
class SpinBox;
class ComboBox;
class WindowBox;
class Label;
class HBoxContainer;
class Button;

// Asks for a line of text.
class StringInputDialog : public Window {
	// Root frame of the window; its label text is the caption given to show().
	MarginGroup *caption_group;
	LineEdit *string_edit;

	void ok_pressed_text(String p_text);
	void ok_pressed();

public:
	// Carries the text as it stands when Enter or Ok is pressed.
	Signal<Method1<String> > entered_string_signal;

	void show(const String &p_caption, const String &p_text = "");
	LineEdit *get_line_edit() { return string_edit; }
	MarginGroup *get_caption_group() { return caption_group; }

	explicit StringInputDialog(Window *p_parent);
	~StringInputDialog() override;
};

// Asks for a number through a spin box.
class NumericInputDialog : public Window {
	MarginGroup *caption_group;
	SpinBox *number_box;

	void ok_pressed_text(String p_text);
	void ok_pressed();

public:
	Signal<Method1<double> > entered_number_signal;

	// Replaces limits, step and value on each call, so nothing of the previous question's range
	// remains.
	void show(const String &p_caption, double p_min, double p_max, double p_step, double p_value);
	SpinBox *get_spin_box() { return number_box; }
	MarginGroup *get_caption_group() { return caption_group; }

	explicit NumericInputDialog(Window *p_parent);
	~NumericInputDialog() override;
};

// Asks for one string out of a list.
class OptionInputDialog : public Window {
	MarginGroup *caption_group;
	ComboBox *choice_box;

	void option_select_callback();

public:
	// Carries the zero-based index in the list and the string found there.
	Signal<Method2<int, String> > option_selected_signal;

	void show(const String &p_caption);
	// Appends at the end, so indexes follow the order of the calls until clear().
	void add_option(const String &p_option);
	void clear();
	ComboBox *get_combo_box() { return choice_box; }
	MarginGroup *get_caption_group() { return caption_group; }

	explicit OptionInputDialog(Window *p_parent);
	~OptionInputDialog() override;
};

// Asks a question answered by one of the caller's buttons.
class QuestionInputDialog : public Window {
	WindowBox *window_box;
	Label *question_label;
	// Replaced by clear(); fetch it again afterwards.
	HBoxContainer *button_row;

	void button_pressed(int p_id);
	void make_button_row();

public:
	// Carries the id given to add_button(). Buttons that share an id cannot be told apart by the
	// receiver.
	Signal<Method1<int> > button_pressed_signal;

	void show(const String &p_question);
	Button *add_button(int p_id, const String &p_text);
	void clear();
	WindowBox *get_vb() { return window_box; }
	Label *get_question_label() { return question_label; }
	HBoxContainer *get_button_row() { return button_row; }

	explicit QuestionInputDialog(Window *p_parent);
	~QuestionInputDialog() override;
};

} // namespace GUI

#endif
