#ifndef TESTS_SUPPORT_GUI_GL_FRAME_H
#define TESTS_SUPPORT_GUI_GL_FRAME_H

#include <vector>

#include "gui/base/gui_types.h"
#include "gui/base/window.h"
#include "render/renderer.h"

class TestPainter;

// The GUI drawn over the engine renderer the way the game's scripts drive
// it: a frame cleared to (80, 80, 100), a pixel projection (one unit one
// pixel, origin top-left, y down), the GUI material, check_for_updates and a
// full repaint, then the frame ended (rasterised) and finished.
namespace gui_gl {

void draw_frame(Renderer *p_renderer, GUI::Window &p_root, int p_width, int p_height);

// The colour buffer read back, rows from the top, alpha 255.
struct Screen {
	int width = 0;
	int height = 0;
	std::vector<unsigned char> rgb;
	GUI::Color at(int p_x, int p_y) const;
};
Screen read_screen(int p_width, int p_height);

// Gives a test painter the renderer painter's built-in font as its font 0:
// the same coverage table as a bitmap of white with alpha, the same glyphs.
void copy_builtin_font(TestPainter &p_painter);

// The largest difference of any channel between the two over the area, and
// where it is (the first such pixel).
struct Difference {
	int level = 0;
	GUI::Point where;
};
Difference compare(const Screen &p_screen, const TestPainter &p_painter, const GUI::Rect &p_area);

} // namespace gui_gl

#endif
