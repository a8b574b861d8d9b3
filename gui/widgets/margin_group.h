/*
 * Declares a vertical box whose constructor builds its fixed parts; callers reach the title and
 * content through getters.
 */
#ifndef GUI_WIDGETS_MARGIN_GROUP_H
#define GUI_WIDGETS_MARGIN_GROUP_H

#include "gui/containers/box_container.h"
#include "gui/widgets/label.h"

namespace GUI {

// A title above an indented content column.
class MarginGroup : public VBoxContainer {
	Widget *spacer;
	VBoxContainer *vbc;
	HBoxContainer *label_hb;
	Label *label;

public:
	void set_label_text(const String &p_text);
	// Adds to the content column, not to the group's own box; p_ratio applies within that column.
	void add_frame(Frame *p_frame, int p_ratio = 0);
	HBoxContainer *get_label_hb() { return label_hb; }
	VBoxContainer *get_content() { return vbc; }
	Label *get_label() { return label; }

	void set_in_window() override;

	explicit MarginGroup(const String &p_title = "");
	~MarginGroup() override;
};

} // namespace GUI

#endif
