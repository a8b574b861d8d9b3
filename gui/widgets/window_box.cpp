/*
 * Builds a window's frame from a draggable title, an optional close button, a spacer and a content
 * column. WindowBox assembles the parts in its constructor and afterwards sends added frames to
 * the content column. The title and the button act on whatever window they are in and do nothing
 * to it when there is none. Sizes and positions are computed in 64 bits and clamped to int at the
 * end.
 */
#include "gui/widgets/window_box.h"

#include "gui/base/painter.h"
#include "gui/base/skin.h"
#include "gui/base/window.h"
#include "os/memory.h"

namespace GUI {

WindowTop::WindowTop(const String &p_text) :
		text(p_text) {}

WindowTop::~WindowTop() {}

void WindowTop::set_text(const String &p_text) {
	text = p_text;
	update();
}

void WindowTop::mouse_motion(const Point &, const Point &p_rel, int p_button_mask) {
	Window *w = get_window();
	if (!w || !(p_button_mask & BUTTON_MASK_LEFT)) {
		return;
	}
	Point pos = w->get_pos();
	// Applies the relative motion to the window's current position, so no drag start has to be
	// remembered.
	w->set_pos(Point(pos.x + p_rel.x, pos.y + p_rel.y));
}

Point WindowTop::get_minimum_size_internal() {
	Painter *p = get_painter();
	if (!p) {
		return Point();
	}
	// Summed wide and held to the int sizes: the font and the skin are a
	// script's to set (as below).
	return Point(0, clamp_length((int64_t)p->get_font_height(font(FONT_WINDOWTOP)) + p->get_stylebox_min_size(stylebox(SB_WINDOWTOP), false).y));
}

void WindowTop::draw(const Point &, const Point &p_size, const Rect &) {
	Painter *p = get_painter();
	if (!p) {
		return;
	}
	const StyleBox &box = stylebox(SB_WINDOWTOP);
	p->draw_stylebox(box, Point(), p_size);
	int f = font(FONT_WINDOWTOP);
	Point ms = p->get_stylebox_min_size(box, false);
	Point base(p->get_stylebox_margin(box, MARGIN_LEFT),
			clamp_length((int64_t)p->get_stylebox_margin(box, MARGIN_TOP) + p->get_font_ascent(f) + ((int64_t)p_size.y - ms.y - p->get_font_height(f)) / 2));
	p->draw_text(f, base, text, color(COLOR_WINDOWTOP_FONT), -1);
}

WindowButton::WindowButton(Mode p_mode) :
		mode(p_mode) {
	set_focus_mode(FOCUS_NONE);
}

WindowButton::~WindowButton() {}

// Closing only hides the window; the object stays and can be shown again.
void WindowButton::pressed() {
	if (mode == MODE_CLOSE && get_window()) {
		get_window()->hide();
	}
}

int WindowButton::glyph_bitmap() {
	int id;
	switch (mode) {
		case MODE_CLOSE:
			id = bitmap(BITMAP_WINDOWBUTTON_CLOSE);
			break;
		case MODE_FULL:
			id = bitmap(BITMAP_WINDOWBUTTON_MAXIMIZE);
			break;
		default:
			id = bitmap(BITMAP_WINDOWBUTTON_MINIMIZE);
			break;
	}
	return id > 0 ? id : -1;
}

Point WindowButton::get_minimum_size_internal() {
	Painter *p = get_painter();
	if (!p) {
		return Point();
	}
	const Point box = p->get_stylebox_min_size(stylebox(SB_WINDOWBUTTON_NORMAL), false);
	int64_t x = box.x, y = box.y;
	int b = glyph_bitmap();
	if (b >= 0) {
		Point bs = p->get_bitmap_size(b);
		x += bs.x;
		y += bs.y;
	} else {
		int f = font(FONT_WINDOWBUTTON);
		x += p->get_font_char_width(f, 'X');
		y += p->get_font_height(f);
	}
	int d = constant(C_WINDOWBUTTON_DISPLACEMENT);
	// The displacement is added in both directions so that the glyph has room to shift when the
	// button is drawn pressed.
	return Point(clamp_length(x + d), clamp_length(y + d));
}

void WindowButton::draw(const Point &, const Point &p_size, const Rect &p_exposed) {
	Painter *p = get_painter();
	if (!p) {
		return;
	}
	bool displaced = draw_mode_box(SB_WINDOWBUTTON_NORMAL, SB_WINDOWBUTTON_PRESSED, SB_WINDOWBUTTON_HOVER, p_size, p_exposed);
	// Margins come from the normal box in every state, so a different hover or pressed box does
	// not make the glyph jump; only the displacement moves it.
	const StyleBox &normal = stylebox(SB_WINDOWBUTTON_NORMAL);
	int d = constant(C_WINDOWBUTTON_DISPLACEMENT);
	int l = p->get_stylebox_margin(normal, MARGIN_LEFT);
	int t = p->get_stylebox_margin(normal, MARGIN_TOP);
	int r = p->get_stylebox_margin(normal, MARGIN_RIGHT);
	int b = p->get_stylebox_margin(normal, MARGIN_BOTTOM);
	// Placed wide, held to the int coordinates.
	const int64_t ox = (int64_t)l + (displaced ? d : 0), oy = (int64_t)t + (displaced ? d : 0);
	int g = glyph_bitmap();
	if (g >= 0) {
		Point bs = p->get_bitmap_size(g);
		// The displacement is taken out of the free space before centring. With width 30, side
		// margins 4, displacement 2 and a 16 pixel bitmap, x is 6 at rest and 8 when displaced,
		// ending at 24, inside the right margin.
		p->draw_bitmap(g, Point(clamp_length(ox + ((int64_t)p_size.x - l - r - d - bs.x) / 2), clamp_length(oy + ((int64_t)p_size.y - t - b - d - bs.y) / 2)), Color(255, 255, 255, 255));
	} else {
		const char *glyph = mode == MODE_CLOSE ? "X" : (mode == MODE_FULL ? "^" : "_");
		int f = font(FONT_WINDOWBUTTON);
		p->draw_text(f, Point(clamp_length(ox), clamp_length(oy + p->get_font_ascent(f))), glyph, color(COLOR_WINDOWBUTTON_FONT), -1);
	}
	if (has_focus()) {
		p->draw_stylebox(stylebox(SB_WINDOWBUTTON_FOCUS), Point(), p_size, p_exposed);
	}
}

// The base add_frame is named explicitly because this class's own version forwards to vbc, which
// does not exist until the end of the build. The last argument is ignored.
WindowBox::WindowBox(const String &p_title, bool p_with_close, bool) {
	top_hb = memnew(HBoxContainer);
	VBoxContainer::add_frame(top_hb, 0);
	window_top = memnew(WindowTop(p_title));
	top_hb->add_frame(window_top, 1);
	if (p_with_close) {
		top_hb->add_frame(memnew(WindowButton(WindowButton::MODE_CLOSE)), 0);
	}
	spacer = memnew(Widget);
	VBoxContainer::add_frame(spacer, 0);
	vbc = memnew(VBoxContainer);
	VBoxContainer::add_frame(vbc, 1);
	// Only the content column takes a script's frames.
	keep_parts();
	top_hb->keep_parts();
}

WindowBox::~WindowBox() {}

void WindowBox::add_frame(Frame *p_frame, int p_ratio) {
	vbc->add_frame(p_frame, p_ratio);
}

// The spacer gets its skin height here, not in the constructor, so it has none of its own until
// the box joins a window.
void WindowBox::set_in_window() {
	VBoxContainer::set_in_window();
	spacer->set_minimum_size(Point(0, constant(C_WINDOWBOX_SPACER)));
}

} // namespace GUI
