/*
 * Builds a title row above a second row, which holds a spacer and a content column, and sends
 * added frames to that column.
 */
#include "gui/widgets/margin_group.h"

#include "gui/base/skin.h"
#include "os/memory.h"

namespace GUI {

MarginGroup::MarginGroup(const String &p_title) {
	label_hb = memnew(HBoxContainer);
	// The base method is named because the group's own add_frame() would use vbc, which is not
	// made yet.
	VBoxContainer::add_frame(label_hb, 0);
	label = memnew(Label(p_title, Label::ALIGN_LEFT));
	label_hb->add_frame(label, 0);
	HBoxContainer *row = memnew(HBoxContainer);
	VBoxContainer::add_frame(row, 1);
	spacer = memnew(Widget);
	row->add_frame(spacer, 0);
	vbc = memnew(VBoxContainer);
	row->add_frame(vbc, 1);
	// Only the content column takes a script's frames.
	keep_parts();
	label_hb->keep_parts();
	row->keep_parts();
}

MarginGroup::~MarginGroup() {}

void MarginGroup::set_label_text(const String &p_text) {
	label->set_text(p_text);
}

void MarginGroup::add_frame(Frame *p_frame, int p_ratio) {
	vbc->add_frame(p_frame, p_ratio);
}

void MarginGroup::set_in_window() {
	VBoxContainer::set_in_window();
	spacer->set_minimum_size(Point(constant(C_MARGIN_GROUP_SPACER_SIZE), 0));
}

} // namespace GUI
