/*
 * Draws a GUI window through the GL renderer, reads the result back and measures how far it is
 * from what the software test painter produced. A comparison draws the same GUI both ways, with
 * copy_builtin_font() giving the test painter matching glyphs, then passes the result of
 * read_screen() to compare().
 */
#include "support/gui_gl_frame.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdlib>

#include "gui_bindings/builtin_font.h"
#include "support/test_painter.h"
#include "types/math/matrix4.h"

namespace gui_gl {

void draw_frame(Renderer *p_renderer, GUI::Window &p_root, int p_width, int p_height) {
	p_renderer->frame_begin();
	p_renderer->render_clear(Renderer::CLEAR_COLOR | Renderer::CLEAR_DEPTH, Color(80, 80, 100, 255), 1.0f);
	Matrix4 projection;
	projection.set_orthogonal(0, (float)p_width, (float)p_height, 0, -1, 1);
	p_renderer->render_set_matrix(Renderer::MATRIX_PROJECTION, projection);
	p_renderer->render_set_matrix(Renderer::MATRIX_CAMERA, Matrix4());
	p_renderer->render_set_matrix(Renderer::MATRIX_WORLD, Matrix4());
	p_renderer->render_primitive_set_material(p_renderer->get_gui_material());
	// Pending layout is settled before the repaint, so the frame shows current sizes.
	p_root.check_for_updates();
	p_root.redraw_all();
	p_renderer->frame_end();
	glFinish();
}

GUI::Color Screen::at(int p_x, int p_y) const {
	// Three bytes per pixel, rows packed: at width 640, point (2, 1) starts at byte (640 + 2) * 3
	// = 1926. The point must lie inside the screen, as nothing is checked here.
	size_t i = ((size_t)p_y * (size_t)width + (size_t)p_x) * 3;
	return GUI::Color(rgb[i], rgb[i + 1], rgb[i + 2]);
}

Screen read_screen(int p_width, int p_height) {
	Screen s;
	s.width = p_width;
	s.height = p_height;
	std::vector<unsigned char> raw((size_t)p_width * p_height * 3);
	// GL pads rows to 4 bytes by default. A 30 pixel row of 90 bytes would then take 92, which
	// would skew the image and write past the end of raw.
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glReadPixels(0, 0, p_width, p_height, GL_RGB, GL_UNSIGNED_BYTE, raw.data());
	s.rgb.resize(raw.size());
	size_t row = (size_t)p_width * 3;
	for (int y = 0; y < p_height; y++) {
		// GL returns the bottom row first, so rows are copied in reverse: with a height of 480,
		// output row 0 comes from raw row 479.
		std::copy(raw.begin() + (long)(row * (size_t)(p_height - 1 - y)), raw.begin() + (long)(row * (size_t)(p_height - y)), s.rgb.begin() + (long)(row * (size_t)y));
	}
	return s;
}

void copy_builtin_font(TestPainter &p_painter) {
	const int side = BUILTIN_FONT_TEXTURE_SIZE;
	int bitmap = p_painter.make_bitmap(GUI::Point(side, side), GUI::Color(255), true);
	TestPainter::Bitmap &b = p_painter.bitmaps[(size_t)bitmap];
	for (int i = 0; i < side * side; i++) {
		// Coverage goes into alpha over plain white, which leaves the colour to the text tint.
		b.pixels[(size_t)i] = GUI::Color(255, 255, 255, builtin_font_texture[i]);
	}
	int font = p_painter.create_font(BUILTIN_FONT_HEIGHT, BUILTIN_FONT_ASCENT);
	for (int i = 0; i < BUILTIN_FONT_CHARS; i++) {
		const int *r = builtin_font_charrects[i];
		p_painter.font_add_char(font, (unsigned int)r[0], bitmap, GUI::Rect(GUI::Point(r[1], r[2]), GUI::Point(r[3], r[4])), (unsigned int)r[5]);
	}
}

Difference compare(const Screen &p_screen, const TestPainter &p_painter, const GUI::Rect &p_area) {
	Difference d;
	for (int y = p_area.pos.y; y < p_area.pos.y + p_area.size.y; y++) {
		for (int x = p_area.pos.x; x < p_area.pos.x + p_area.size.x; x++) {
			GUI::Color a = p_screen.at(x, y);
			GUI::Color b = p_painter.pixel(x, y);
			// The widest channel gap counts, not the sum: (10, 20, 30) against (12, 15, 30) gives
			// 5. Alpha is ignored.
			int level = std::max(std::abs(a.r - b.r), std::max(std::abs(a.g - b.g), std::abs(a.b - b.b)));
			// Strictly greater keeps the first pixel, in row order, that reaches the maximum. For
			// equal images or an empty area level stays 0 and where means nothing.
			if (level > d.level) {
				d.level = level;
				d.where = GUI::Point(x, y);
			}
		}
	}
	return d;
}

} // namespace gui_gl
