/*
 * Four popup dialogs that each build their frames in the constructor, hand them to the window's
 * frame tree, and answer through a signal. Callers connect to the signal, then call show(), which
 * fills in the caption or question, and in the text and number dialogs the starting value, before
 * opening the window. The string and number dialogs take Enter and Ok alike. The option and
 * question dialogs must be filled by the caller, whose options and buttons stay from one show() to
 * the next until clear(). The destructors free no frames themselves.
 */
#include "gui/widgets/input_dialogs.h"

#include "gui/base/range.h"
#include "gui/containers/box_container.h"
#include "gui/containers/center_container.h"
#include "gui/widgets/button.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/label.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/margin_group.h"
#include "gui/widgets/spin_box.h"
#include "gui/widgets/window_box.h"
#include "os/memory.h"

namespace GUI {

// Puts a centred Ok button below whatever the group already holds, so it is called after the input
// frame is added. The caller connects the returned button; the container holds it.
static Button *add_ok_row(MarginGroup *p_group) {
	CenterContainer *cc = memnew(CenterContainer);
	p_group->add_frame(cc, 0);
	Button *ok = memnew(Button("Ok", -1));
	cc->set_frame(ok);
	return ok;
}

/* String */

StringInputDialog::StringInputDialog(Window *p_parent) :
		Window(p_parent, MODE_POPUP, SIZE_CENTER) {
	caption_group = memnew(MarginGroup("Enter a Number:"));
	set_root_frame(caption_group);
	string_edit = memnew(LineEdit(String(), false));
	caption_group->add_frame(string_edit, 0);
	Button *ok = add_ok_row(caption_group);
	string_edit->text_enter_signal.connect(this, &StringInputDialog::ok_pressed_text);
	ok->pressed_signal.connect(this, &StringInputDialog::ok_pressed);
}

StringInputDialog::~StringInputDialog() {}

void StringInputDialog::show(const String &p_caption, const String &p_text) {
	caption_group->set_label_text(p_caption);
	string_edit->set_text(p_text);
	// Selected after set_text(), since select_all() covers the text present at the call and does
	// nothing when it is empty. The first typed character then replaces the suggestion.
	string_edit->select_all();
	string_edit->get_focus();
	Window::show();
}

// Adapts the Enter signal, which carries the text, to the Ok handler; the text is read from the
// field there.
void StringInputDialog::ok_pressed_text(String) {
	ok_pressed();
}

void StringInputDialog::ok_pressed() {
	// Hidden before the signal goes out, so a handler that calls show() again leaves the dialog
	// open.
	hide();
	entered_string_signal.call(string_edit->get_text());
}

/* Numeric */

NumericInputDialog::NumericInputDialog(Window *p_parent) :
		Window(p_parent, MODE_POPUP, SIZE_CENTER) {
	caption_group = memnew(MarginGroup("Enter a Number:"));
	set_root_frame(caption_group);
	number_box = memnew(SpinBox);
	caption_group->add_frame(number_box, 0);
	Button *ok = add_ok_row(caption_group);
	number_box->get_line_edit()->text_enter_signal.connect(this, &NumericInputDialog::ok_pressed_text);
	ok->pressed_signal.connect(this, &NumericInputDialog::ok_pressed);
}

NumericInputDialog::~NumericInputDialog() {}

void NumericInputDialog::show(const String &p_caption, double p_min, double p_max, double p_step, double p_value) {
	caption_group->set_label_text(p_caption);
	RangeBase *r = number_box->get_range();
	// Limits and step go in before the value, so the value is set under this call's limits and not
	// under those left by the previous show().
	r->set_min(p_min);
	r->set_max(p_max);
	r->set_step(p_step);
	r->set(p_value);
	number_box->get_line_edit()->get_focus();
	number_box->get_line_edit()->select_all();
	Window::show();
}

void NumericInputDialog::ok_pressed_text(String) {
	ok_pressed();
}

void NumericInputDialog::ok_pressed() {
	hide();
	// The number is taken from the range, not parsed here from the text of the line.
	entered_number_signal.call(number_box->get_range()->get());
}

/* Option */

OptionInputDialog::OptionInputDialog(Window *p_parent) :
		Window(p_parent, MODE_POPUP, SIZE_CENTER) {
	caption_group = memnew(MarginGroup("Choose:"));
	set_root_frame(caption_group);
	choice_box = memnew(ComboBox(ComboBox::MODE_SELECT));
	caption_group->add_frame(choice_box, 0);
	Button *ok = add_ok_row(caption_group);
	ok->pressed_signal.connect(this, &OptionInputDialog::option_select_callback);
}

OptionInputDialog::~OptionInputDialog() {}

void OptionInputDialog::show(const String &p_caption) {
	caption_group->set_label_text(p_caption);
	Window::show();
}

void OptionInputDialog::add_option(const String &p_option) {
	choice_box->add_string(p_option, -1);
}

void OptionInputDialog::clear() {
	choice_box->clear();
}

void OptionInputDialog::option_select_callback() {
	int i = choice_box->get_selected();
	// With nothing selected, or an empty list, the dialog stays open and sends nothing. With three
	// options, indexes 0 to 2 pass and -1 does not.
	if (i < 0 || i >= choice_box->get_size()) {
		return;
	}
	option_selected_signal.call(i, choice_box->get_string(i));
	hide();
}

/* Question */

QuestionInputDialog::QuestionInputDialog(Window *p_parent) :
		Window(p_parent, MODE_POPUP, SIZE_CENTER),
		button_row(nullptr) {
	window_box = memnew(WindowBox("", true));
	set_root_frame(window_box);
	question_label = memnew(Label("Question", Label::ALIGN_LEFT));
	window_box->add_frame(question_label, 0);
	make_button_row();
}

QuestionInputDialog::~QuestionInputDialog() {}

// Used by the constructor and again by clear(), so button_row points at a row that add_button()
// can fill.
void QuestionInputDialog::make_button_row() {
	CenterContainer *cc = memnew(CenterContainer);
	window_box->add_frame(cc, 0);
	button_row = memnew(HBoxContainer);
	button_row->set_separation(5);
	cc->set_frame(button_row);
}

void QuestionInputDialog::show(const String &p_question) {
	question_label->set_text(p_question);
	Window::show();
}

Button *QuestionInputDialog::add_button(int p_id, const String &p_text) {
	Button *b = memnew(Button(p_text, -1));
	button_row->add_frame(b, 0);
	// Binds the id to the button's signal, so one handler serves all the buttons: a button added
	// with id 7 ends in button_pressed(7).
	b->pressed_signal.connect(Method(Method1<int>(this, &QuestionInputDialog::button_pressed), p_id));
	return b;
}

void QuestionInputDialog::clear() {
	// From a button's own handler the row waits until the press is over.
	Frame::free_frame(button_row);
	// The old row is given up here, so pointers taken earlier from get_button_row() or
	// add_button() must not be used after clear().
	button_row = nullptr;
	make_button_row();
}

void QuestionInputDialog::button_pressed(int p_id) {
	hide();
	button_pressed_signal.call(p_id);
}

} // namespace GUI
