#include "gui/widgets/list_box.h"

#include "gui/widgets/list.h"
#include "gui/widgets/scroll_bar.h"
#include "os/memory.h"

namespace GUI {

ListBox::ListBox() {
	list = memnew(List);
	add_frame(list, 1);
	scroll_bar = memnew(VScrollBar);
	add_frame(scroll_bar, 0);
	list->set_range(scroll_bar->get_range(), false);
	// Its own frames stay through clear().
	keep_parts();
}

ListBox::~ListBox() {
}

} // namespace GUI
