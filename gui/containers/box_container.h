#ifndef GUI_CONTAINERS_BOX_CONTAINER_H
#define GUI_CONTAINERS_BOX_CONTAINER_H

#include "gui/base/container.h"

namespace GUI {

// Children in a column (vertical) or a row, separated, sharing the extra
// space by their stretch ratios.
class BoxContainer : public Container {
public:
	class BoxElement : public Element {
	public:
		bool expanding; // work flag of the layout pass
		int min_axis;
		int min_across;
		int ratio;

		BoxElement() :
				expanding(false), min_axis(0), min_across(0), ratio(0) {}
	};

private:
	bool vertical;
	int separation; // negative: the skin's box separation

	int get_separation();

public:
	Point get_minimum_size_internal() override;
	void resize_internal(const Point &p_size) override;
	Element *create_new_element() override;

	// Ratio 0 keeps the child at its minimum along the axis; above 0 it
	// shares the extra space in proportion.
	void add_frame(Frame *p_frame, int p_ratio = 0);
	void set_separation(int p_separation);

	explicit BoxContainer(bool p_vertical = true);
	~BoxContainer() override;
};

class HBoxContainer : public BoxContainer {
public:
	HBoxContainer() :
			BoxContainer(false) {}
	~HBoxContainer() override {}
};

class VBoxContainer : public BoxContainer {
public:
	VBoxContainer() :
			BoxContainer(true) {}
	~VBoxContainer() override {}
};

} // namespace GUI

#endif
