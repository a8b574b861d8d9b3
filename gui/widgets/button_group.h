#ifndef GUI_WIDGETS_BUTTON_GROUP_H
#define GUI_WIDGETS_BUTTON_GROUP_H

#include "gui/widgets/base_button.h"

namespace GUI {

// Makes toggle buttons mutually exclusive: pressing one releases the others.
// The group does not own the buttons; a destroyed button leaves the group.
class ButtonGroup : public SignalTarget {
public:
	struct ButtonList : public SignalTarget {
		ButtonList *next_ptr;
		BaseButton *button_ptr;
		ButtonGroup *group;
		Signal<Method1<ButtonList *>> activated_signal;

		void activated();
		void button_deleted();
		ButtonList() :
				next_ptr(nullptr), button_ptr(nullptr), group(nullptr) {}
	};

private:
	ButtonList *list;
	bool updating;

	void forget(ButtonList *p_entry);

public:
	Signal<Method1<int>> current_button_changed_signal;

	BaseButton *add_button(BaseButton *p_button);
	void set_current(int p_index);
	int get_current() const;
	void remove(BaseButton *p_button);
	void clear();
	void activated(ButtonList *p_entry);

	ButtonGroup();
	~ButtonGroup();
};

} // namespace GUI

#endif
