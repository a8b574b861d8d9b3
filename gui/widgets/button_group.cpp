/*
 * Holds toggle buttons in a singly linked list, one entry per added button, so that one of them is
 * down at a time. A press runs from the button's signal to its entry, which sends itself on to the
 * group; the group finds the entry's index and passes it to set_current. The updating flag turns
 * away calls that come back while that runs.
 */
#include "gui/widgets/button_group.h"

#include "os/memory.h"

namespace GUI {

void ButtonGroup::ButtonList::activated() {
	activated_signal.call(this);
}

// The call frees this entry, so nothing here may use it afterwards.
void ButtonGroup::ButtonList::button_deleted() {
	// The button is going away: drop the entry so it never names a dead one.
	group->forget(this);
}

ButtonGroup::ButtonGroup() :
		list(nullptr), updating(false) {}

ButtonGroup::~ButtonGroup() {
	clear();
}

BaseButton *ButtonGroup::add_button(BaseButton *p_button) {
	if (!p_button) {
		return nullptr;
	}
	ButtonList *e = memnew(ButtonList);
	e->button_ptr = p_button;
	e->group = this;
	ButtonList **tail = &list;
	while (*tail) {
		tail = &(*tail)->next_ptr;
	}
	*tail = e;
	p_button->pressed_signal.connect(e, &ButtonList::activated);
	p_button->deleted_signal.connect(e, &ButtonList::button_deleted);
	e->activated_signal.connect(this, &ButtonGroup::activated);
	p_button->set_toggle_mode(true);
	// Only an entry added to an empty list is its head, so the group starts with that button down.
	if (e == list) {
		p_button->set_pressed(true);
	}
	return p_button;
}

void ButtonGroup::forget(ButtonList *p_entry) {
	for (ButtonList **link = &list; *link; link = &(*link)->next_ptr) {
		if (*link == p_entry) {
			*link = p_entry->next_ptr;
			memdelete(p_entry);
			return;
		}
	}
}

void ButtonGroup::activated(ButtonList *p_entry) {
	if (updating) {
		return;
	}
	int index = -1;
	int k = 0;
	for (ButtonList *e = list; e; e = e->next_ptr, k++) {
		if (e == p_entry) {
			index = k;
			break;
		}
	}
	set_current(index);
}

// An index that matches no entry, such as -1, releases all the buttons and is still reported.
void ButtonGroup::set_current(int p_index) {
	if (updating) {
		return;
	}
	updating = true;
	int k = 0;
	for (ButtonList *e = list; e; e = e->next_ptr, k++) {
		e->button_ptr->set_pressed(k == p_index);
	}
	current_button_changed_signal.call(p_index);
	updating = false;
}

int ButtonGroup::get_current() const {
	int k = 0;
	for (ButtonList *e = list; e; e = e->next_ptr, k++) {
		if (e->button_ptr->is_pressed()) {
			return k;
		}
	}
	return -1;
}

void ButtonGroup::remove(BaseButton *p_button) {
	ButtonList **link = &list;
	while (*link) {
		ButtonList *e = *link;
		if (e->button_ptr == p_button) {
			*link = e->next_ptr;
			// link stays where it is, as it already leads to the next entry; a button added twice
			// so loses both entries.
			memdelete(e);
		} else {
			link = &e->next_ptr;
		}
	}
}

void ButtonGroup::clear() {
	while (list) {
		ButtonList *e = list;
		list = e->next_ptr;
		memdelete(e);
	}
}

} // namespace GUI
