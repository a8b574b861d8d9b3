#ifndef GUI_CONTAINERS_FIXED_CONTAINER_H
#define GUI_CONTAINERS_FIXED_CONTAINER_H

#include "gui/base/container.h"

namespace GUI {

// Children at given positions, each at least its minimum size. The size
// given to the container plays no part.
class FixedContainer : public Container {
public:
	class FixedElement : public Element {
	public:
		Point pos;
		Point size; // requested
	};

private:
	FixedElement *find_fixed(Frame *p_frame) const;

public:
	Point get_minimum_size_internal() override;
	void resize_internal(const Point &p_size) override;
	Element *create_new_element() override;

	void add_frame(Frame *p_frame, const Point &p_pos = Point(), const Point &p_size = Point());
	void set_child_pos(Frame *p_frame, const Point &p_pos);
	void set_child_size(Frame *p_frame, const Point &p_size);
	// The stored values; (0, 0) for a stranger.
	Point get_child_pos(Frame *p_frame) const;
	Point get_child_size(Frame *p_frame) const;

	FixedContainer();
	~FixedContainer() override;
};

} // namespace GUI

#endif
