#include "gui/widgets/spin_box.h"

#include "gui/base/range.h"
#include "gui/base/skin.h"
#include "gui/base/walk.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/updown.h"
#include "os/memory.h"

namespace GUI {

SpinBox::SpinBox() :
		range(nullptr), owns_range(false), updating(false) {
	line_edit = memnew(LineEdit(String(), false));
	line_edit->add_constant_override(C_LINE_EDIT_MIN_WIDTH, C_SPINBOX_LINE_EDIT_MIN_WIDTH);
	add_frame(line_edit, 1);
	updown = memnew(UpDown);
	add_frame(updown, 0);
	line_edit->text_enter_signal.connect(this, &SpinBox::line_edit_enter_pressed);
	line_edit->lost_focus_signal.connect(this, &SpinBox::lost_focus);
	set_range(memnew(Range), true);
	line_edit->set_text(range->get_as_text());
	// Its own frames stay through clear().
	keep_parts();
}

SpinBox::~SpinBox() {
	if (range && owns_range) {
		// The up-down goes after this body: it must not keep the range.
		updown->set_range(nullptr, false);
		memdelete(range);
	}
	range = nullptr;
}

void SpinBox::set_range(RangeBase *p_range, bool p_own) {
	if (p_range && p_range == range) {
		// Rebinding the current range changes only who deletes it.
		owns_range = p_own;
		return;
	}
	if (range) {
		range->range_changed_signal.disconnect_method(Method(this, &SpinBox::_range_changed));
		range->value_changed_signal.disconnect_method(Method1<double>(this, &SpinBox::_value_changed));
	}
	if (!p_range) {
		// Without a range the field is empty and commits do nothing; the
		// up-down keeps stepping the old range, and deletes it if it was
		// ours.
		if (range && owns_range) {
			updown->set_range(range, true);
		}
		range = nullptr;
		owns_range = false;
		updating = true;
		line_edit->set_text(String());
		updating = false;
		return;
	}
	updown->set_range(p_range, false);
	if (range && owns_range) {
		// Replaced from a handler of its own signal, or inside any walk,
		// it waits: the code that emitted goes on with it.
		Walk::free(range);
	}
	owns_range = p_own;
	p_range->range_changed_signal.connect(this, &SpinBox::_range_changed);
	p_range->value_changed_signal.connect(this, &SpinBox::_value_changed);
	range = p_range;
	if (parent_link()) {
		update();
		range_ptr_changed();
	}
}

void SpinBox::_value_changed(double p_value) {
	if (updating || !range) {
		return;
	}
	updating = true;
	line_edit->set_text(range->get_as_text());
	updating = false;
	value_changed(p_value);
	update();
}

void SpinBox::_range_changed() {
	range_changed();
	update();
}

void SpinBox::commit(const String &p_text) {
	if (updating || !range) {
		return;
	}
	range->set(p_text.to_double());
}

void SpinBox::line_edit_enter_pressed(String p_text) {
	commit(p_text);
}

void SpinBox::lost_focus() {
	commit(line_edit->get_text());
}

} // namespace GUI
