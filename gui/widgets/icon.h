#ifndef GUI_WIDGETS_ICON_H
#define GUI_WIDGETS_ICON_H

#include "gui/base/frame.h"

namespace GUI {

// A bitmap shown centred; the skin's default icon stands in for none.
class Icon : public Widget {
	int bitmap_id;

	int shown_bitmap();

public:
	// For scripts that draw into the icon; the icon never emits it.
	Signal<Method> draw_viewport_signal;

	void set_bitmap(int p_bitmap);
	int get_bitmap() const { return bitmap_id; }

	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	String get_type() override;
	Point get_minimum_size_internal() override;

	explicit Icon(int p_bitmap = -1);
	~Icon() override;
};

} // namespace GUI

#endif
