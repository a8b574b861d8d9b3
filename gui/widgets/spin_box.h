#ifndef GUI_WIDGETS_SPIN_BOX_H
#define GUI_WIDGETS_SPIN_BOX_H

#include "gui/containers/box_container.h"

namespace GUI {

class LineEdit;
class RangeBase;
class UpDown;

// A number field: a line edit showing a range's value and up and down
// arrows stepping it; typed text is committed on Enter or leaving the field.
class SpinBox : public HBoxContainer {
	RangeBase *range;
	bool owns_range;
	bool updating;
	LineEdit *line_edit;
	UpDown *updown;
	String prefix;
	String suffix;

	void commit(const String &p_text);

public:
	virtual void range_changed() {}
	virtual void value_changed(double) {}
	virtual void range_ptr_changed() {}

	void set_range(RangeBase *p_range, bool p_own = false);
	RangeBase *get_range() { return range; }
	LineEdit *get_line_edit() { return line_edit; }
	UpDown *get_updown() { return updown; }
	void set_preffix(const String &p_prefix) { prefix = p_prefix; }
	String get_preffix() const { return prefix; }
	void set_suffix(const String &p_suffix) { suffix = p_suffix; }
	String get_suffix() const { return suffix; }

	void _range_changed();
	void _value_changed(double p_value);
	void line_edit_enter_pressed(String p_text);
	void lost_focus();

	SpinBox();
	~SpinBox() override;
};

} // namespace GUI

#endif
