#ifndef GUI_CONTAINERS_CENTER_CONTAINER_H
#define GUI_CONTAINERS_CENTER_CONTAINER_H

#include "gui/base/container.h"

namespace GUI {

// One child, centred at its minimum size or stretched where it expands.
class CenterContainer : public Container {
	bool expand_h;
	bool expand_v;

public:
	Point get_minimum_size_internal() override;
	void resize_internal(const Point &p_size) override;

	// Refused with a report when there is a child already.
	void set_frame(Frame *p_frame);
	void set_expand_h(bool p_expand);
	void set_expand_v(bool p_expand);
	bool has_expand_h() const { return expand_h; }
	bool has_expand_v() const { return expand_v; }

	CenterContainer();
	~CenterContainer() override;
};

} // namespace GUI

#endif
