#ifndef GUI_BASE_STYLE_BOX_H
#define GUI_BASE_STYLE_BOX_H

#include "gui/base/gui_types.h"
#include "types/signals/method.h"

namespace GUI {

class Painter;

// The look of a rectangle's background and border: a bevelled flat frame, a
// nine-slice bitmap, or nothing. A plain value, copied whole (the custom
// draw method is cloned by the copy).
struct StyleBox {
	enum Mode {
		MODE_NONE = 0,
		MODE_FLAT = 1,
		MODE_FLAT_BITMAP = 2, // drawn as MODE_BITMAP; its minimum never holds the centre slice
		MODE_BITMAP = 3,
		MODE_CUSTOM_METHOD = 4 // drawn as nothing; only carries custom_draw_method
	};

	struct Flat {
		Color border_upleft;
		Color border_downright;
		int margin; // rings of the border
		Color center;
		bool blend; // rings fade from the border colours to the centre
	};

	int mode;
	Flat flat;
	int margins[4]; // by Margin; negative: follows from the mode
	int bitmap;
	int bitmap_margins[4];
	bool draw_center;
	Method2<const Rect &, Painter *> custom_draw_method;

	StyleBox();
	// A flat frame without a filled centre.
	StyleBox(int p_margin, const Color &p_upleft, const Color &p_downright);
	// A flat frame with a filled centre.
	StyleBox(int p_margin, const Color &p_center, const Color &p_upleft, const Color &p_downright, bool p_blend = true);
};

} // namespace GUI

#endif
