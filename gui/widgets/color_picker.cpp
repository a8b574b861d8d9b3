/*
 * Ties a colour swatch to three or four sliders that run from 0 to 255. A slider move reaches
 * color_changed_callback, which reads the sliders back into a colour, hands it to set_color and
 * then calls color_changed_signal. A direct set_color brings swatch and sliders in line without
 * that signal, and the updating flag keeps the two directions apart.
 */
#include "gui/widgets/color_picker.h"

#include "gui/base/painter.h"
#include "gui/base/range.h"
#include "gui/containers/grid_container.h"
#include "gui/widgets/label.h"
#include "gui/widgets/slider.h"
#include "os/memory.h"

namespace GUI {

ColorPicker::ColorShow::ColorShow() :
		color(0, 0, 0, 255) {}

ColorPicker::ColorShow::~ColorShow() {}

void ColorPicker::ColorShow::draw(const Point &, const Point &p_size, const Rect &) {
	Painter *p = get_painter();
	if (p) {
		p->draw_fill_rect(Point(0, 0), p_size, color);
	}
}

HSlider *ColorPicker::add_row(GridContainer *p_grid, const String &p_name) {
	p_grid->add_frame(memnew(Label(p_name, Label::ALIGN_LEFT)), false, false);
	HSlider *s = memnew(HSlider);
	p_grid->add_frame(s, true, false);
	s->get_range()->config(0, 255, 0, 1);
	s->get_range()->value_changed_signal.connect(this, &ColorPicker::color_changed_callback);
	return s;
}

ColorPicker::ColorPicker(bool p_alpha) :
		HBoxContainer(),
		red_slider(nullptr),
		green_slider(nullptr),
		blue_slider(nullptr),
		alpha_slider(nullptr),
		swatch(nullptr),
		current_color(0, 0, 0, 255),
		alpha(255),
		updating(true) {
	swatch = memnew(ColorShow);
	add_frame(swatch, 1);
	swatch->set_minimum_size(Point(50, 0));
	GridContainer *grid = memnew(GridContainer(2));
	add_frame(grid, 2);
	red_slider = add_row(grid, "R");
	green_slider = add_row(grid, "G");
	blue_slider = add_row(grid, "B");
	if (p_alpha) {
		alpha_slider = add_row(grid, "A");
	}
	red_slider->set_minimum_size(Point(100, 0));
	// updating is still true from the initialiser list, so filling the sliders for the first time
	// reports no change.
	set_color(Color(0, 0, 0, 255), 255);
	updating = false;
	// Its own frames stay through clear().
	keep_parts();
	grid->keep_parts();
}

ColorPicker::~ColorPicker() {}

HSlider *ColorPicker::get_slider(int p_channel) const {
	switch (p_channel) {
		case 0:
			return red_slider;
		case 1:
			return green_slider;
		case 2:
			return blue_slider;
		case 3:
			return alpha_slider;
		default:
			return nullptr;
	}
}

void ColorPicker::set_color(const Color &p_color, int p_alpha) {
	const Color c = p_color; // p_color may be current_color itself
	current_color = c;
	// Only the low 8 bits are kept, so 256 becomes 0. get_alpha returns this value, not the a of
	// current_color.
	alpha = (Uint8)(p_alpha & 0xFF);
	swatch->set_color(c);
	swatch->update();
	// Were the flag down, a change signal from the red slider would make the callback read green
	// and blue while they still hold the old colour. The previous value is put back, not false,
	// because the constructor calls this with the flag already up.
	const bool was = updating;
	updating = true;
	red_slider->get_range()->set(c.r);
	green_slider->get_range()->set(c.g);
	blue_slider->get_range()->set(c.b);
	if (alpha_slider) {
		alpha_slider->get_range()->set(alpha);
	}
	updating = was;
}

void ColorPicker::color_changed_callback(double) {
	if (updating) {
		return;
	}
	Color c = current_color;
	c.r = (Uint8)((int)red_slider->get_range()->get() & 0xFF);
	c.g = (Uint8)((int)green_slider->get_range()->get() & 0xFF);
	c.b = (Uint8)((int)blue_slider->get_range()->get() & 0xFF);
	// Without an alpha slider, a move of another slider sets the alpha to 255.
	int a = alpha_slider ? (int)alpha_slider->get_range()->get() : 255;
	set_color(c, a);
	color_changed_signal.call();
}

} // namespace GUI
