#ifndef GUI_CONTAINERS_STACK_CONTAINER_H
#define GUI_CONTAINERS_STACK_CONTAINER_H

#include "gui/base/container.h"

namespace GUI {

// Children on top of each other, one shown at a time. Positions count
// from the first-added child (0).
class StackContainer : public Container {
public:
	Signal<Method1<int> > child_raised_signal;

	Point get_minimum_size_internal() override;
	void resize_internal(const Point &p_size) override;

	// On a stack with children: p_raise hides the others and puts the
	// child at position 0; otherwise the new child is hidden.
	void add_frame(Frame *p_frame, bool p_raise = false);
	// Shows the child at p_index and hides the others; emits only when a
	// child has that position.
	void raise(int p_index);
	// Shows p_frame and hides the others; emits its position, -1 for a
	// stranger.
	void raise_frame(Frame *p_frame);

	StackContainer();
	~StackContainer() override;
};

} // namespace GUI

#endif
