/*
 * Builds the three starting forms of a style box: nothing, a hollow flat frame and a filled one.
 * Each constructor sets every plain field, including those its mode does not use.
 */
#include "gui/base/style_box.h"

namespace GUI {

static void set_all(int *p_array, int p_value) {
	for (int i = 0; i < 4; i++) {
		p_array[i] = p_value;
	}
}

StyleBox::StyleBox() :
		mode(MODE_NONE), bitmap(INVALID_BITMAP_ID), draw_center(true) {
	flat.border_upleft = Color(0, 0, 0, 255);
	flat.border_downright = Color(0, 0, 0, 255);
	flat.margin = 1;
	flat.center = Color(0, 0, 0, 255);
	flat.blend = false;
	// Negative margins follow from the mode, so a later change of mode is respected.
	set_all(margins, -1);
	set_all(bitmap_margins, 0);
}

StyleBox::StyleBox(int p_margin, const Color &p_upleft, const Color &p_downright) :
		mode(MODE_FLAT), bitmap(INVALID_BITMAP_ID), draw_center(false) {
	flat.border_upleft = p_upleft;
	flat.border_downright = p_downright;
	flat.margin = p_margin;
	// Only a placeholder, since draw_center is false for this form.
	flat.center = Color(0, 0, 0, 255);
	flat.blend = false;
	set_all(margins, p_margin);
	set_all(bitmap_margins, 0);
}

StyleBox::StyleBox(int p_margin, const Color &p_center, const Color &p_upleft, const Color &p_downright, bool p_blend) :
		mode(MODE_FLAT), bitmap(INVALID_BITMAP_ID), draw_center(true) {
	flat.border_upleft = p_upleft;
	flat.border_downright = p_downright;
	flat.margin = p_margin;
	flat.center = p_center;
	flat.blend = p_blend;
	// Content margins start equal to the border's thickness, but are stored separately and do not
	// follow later changes to flat.margin.
	set_all(margins, p_margin);
	set_all(bitmap_margins, 0);
}

} // namespace GUI
