#ifndef GUI_WIDGETS_COLOR_PICKER_H
#define GUI_WIDGETS_COLOR_PICKER_H

#include "gui/containers/box_container.h"

namespace GUI {

class HSlider;
class GridContainer;

// A colour swatch beside red, green, blue and optionally alpha sliders.
class ColorPicker : public HBoxContainer {
public:
	// Fills its whole area with one colour, alpha included.
	class ColorShow : public Widget {
		Color color;

	public:
		void set_color(const Color &p_color) { color = p_color; }
		Color get_color() const { return color; }
		void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
		ColorShow();
		~ColorShow() override;
	};

private:
	HSlider *red_slider;
	HSlider *green_slider;
	HSlider *blue_slider;
	HSlider *alpha_slider;
	ColorShow *swatch;
	Color current_color;
	Uint8 alpha;
	bool updating;

	void color_changed_callback(double p_value);
	HSlider *add_row(GridContainer *p_grid, const String &p_name);

public:
	Signal<Method> color_changed_signal;

	void set_color(const Color &p_color, int p_alpha = 255);
	Color get_color() const { return current_color; }
	int get_alpha() const { return alpha; }

	// Inspection for callers and tests.
	HSlider *get_slider(int p_channel) const;
	ColorShow *get_swatch() const { return swatch; }

	explicit ColorPicker(bool p_alpha = false);
	~ColorPicker() override;
};

} // namespace GUI

#endif
