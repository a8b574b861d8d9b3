#ifndef GUI_WIDGETS_LIST_BOX_H
#define GUI_WIDGETS_LIST_BOX_H

#include "gui/containers/box_container.h"

namespace GUI {

class List;
class VScrollBar;

// A list beside a vertical scroll bar, both over one range.
class ListBox : public HBoxContainer {
	List *list;
	VScrollBar *scroll_bar;

public:
	List *get_list() { return list; }
	VScrollBar *get_scroll_bar() { return scroll_bar; }

	ListBox();
	~ListBox() override;
};

} // namespace GUI

#endif
