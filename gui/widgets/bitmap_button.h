#ifndef GUI_WIDGETS_BITMAP_BUTTON_H
#define GUI_WIDGETS_BITMAP_BUTTON_H

#include "gui/widgets/base_button.h"

namespace GUI {

// A button drawn entirely from bitmaps, one per look, with an optional icon
// centred over it. The setters show at the next redraw.
class BitmapButton : public BaseButton {
	int normal;
	int pressed_bitmap;
	int hover;
	int icon;
	int disabled;

	int first_existing(int p_a, int p_b, int p_c, int p_d);

public:
	void set_normal_bitmap(int p_bitmap) { normal = p_bitmap; }
	void set_pressed_bitmap(int p_bitmap) { pressed_bitmap = p_bitmap; }
	void set_hover_bitmap(int p_bitmap) { hover = p_bitmap; }
	void set_icon_bitmap(int p_bitmap) { icon = p_bitmap; }
	void set_disabled_bitmap(int p_bitmap) { disabled = p_bitmap; }

	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	Point get_minimum_size_internal() override;

	BitmapButton(int p_normal = -1, int p_pressed = -1, int p_hover = -1, int p_icon = -1, int p_disabled = -1);
	~BitmapButton() override;
};

} // namespace GUI

#endif
