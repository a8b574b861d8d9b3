/*
 * A software painter that draws into an array of pixels in memory and logs its drawing and state
 * calls, so tests can check either the result or the requests. Shapes and bitmaps all reach the
 * screen through plot(), which moves local coordinates to the display, clips and blends. Bitmaps
 * live in a vector whose index is their id, and the drawing calls log themselves before they check
 * their arguments, so a draw with a bad id is still logged.
 */
#include "test_painter.h"

#include <algorithm>
#include <cstdlib>

using GUI::Color;
using GUI::Point;
using GUI::Rect;

TestPainter::TestPainter(Point p_display, Color p_background) :
		display(p_display), local(Point(), p_display) {
	screen.assign((size_t)(display.x * display.y), p_background);
}

// Outside the display the answer is transparent black, so tests may probe beyond the edges.
Color TestPainter::pixel(int p_x, int p_y) const {
	if (p_x < 0 || p_y < 0 || p_x >= display.x || p_y >= display.y) {
		return Color(0, 0, 0, 0);
	}
	return screen[(size_t)(p_y * display.x + p_x)];
}

std::vector<TestPainter::Call> TestPainter::calls_of(CallKind p_kind) const {
	std::vector<Call> out;
	for (const Call &c : calls) {
		if (c.kind == p_kind) {
			out.push_back(c);
		}
	}
	return out;
}

// Ignores the local and clip rectangles and is not logged.
void TestPainter::clear_screen(Color p_color) {
	screen.assign(screen.size(), p_color);
}

// p_size must be one that create_bitmap accepts, as the id is used as an index at once. The fill
// bypasses set_bitmap_pixel, so pixel_writes does not change and p_color keeps its own alpha even
// without p_alpha.
int TestPainter::make_bitmap(Point p_size, Color p_color, bool p_alpha) {
	int id = create_bitmap(p_size, GUI::MODE_PIXMAP, p_alpha);
	for (Color &c : bitmaps[(size_t)id].pixels) {
		c = p_color;
	}
	return id;
}

// Wide: a place the toolkit hands over may lie near the ends of the int
// coordinates, and the pixels of a glyph drawn there beyond them.
static bool holds(const Rect &p_rect, int64_t p_x, int64_t p_y) {
	// The right and bottom edges lie outside: a rectangle at 2 with width 3 holds 2, 3 and 4.
	return p_x >= p_rect.pos.x && p_y >= p_rect.pos.y && p_x < (int64_t)p_rect.pos.x + p_rect.size.x && p_y < (int64_t)p_rect.pos.y + p_rect.size.y;
}

void TestPainter::plot(int64_t p_x, int64_t p_y, const Color &p_color) {
	const int64_t x = p_x + local.pos.x, y = p_y + local.pos.y;
	// The clip rectangle is compared in display coordinates, after the local offset was added. The
	// display test comes on top because either rectangle may reach past the screen, and the index
	// below relies on it.
	if (!holds(local, x, y) || (clip_enabled && !holds(clip, x, y)) || !holds(Rect(Point(), display), x, y)) {
		return;
	}
	Color &d = screen[(size_t)(y * display.x + x)];
	int a = p_color.a;
	// Adding 127 rounds to the nearest value: 200 over 100 at alpha 128 gives 38427 / 255 = 150.
	// Alpha 255 yields exactly the source and alpha 0 leaves the target as it was.
	auto mix = [a](int s, int t) { return (Uint8)((s * a + t * (255 - a) + 127) / 255); };
	d = Color(mix(p_color.r, d.r), mix(p_color.g, d.g), mix(p_color.b, d.b), mix(p_color.a, d.a));
}

void TestPainter::set_local_rect(const Rect &p_rect) {
	local = p_rect;
	Call c{ CALL_SET_LOCAL_RECT };
	c.rect = p_rect;
	calls.push_back(c);
}

void TestPainter::set_clip_rect(bool p_enabled, const Rect &p_rect) {
	clip_enabled = p_enabled;
	clip = p_rect;
	Call c{ CALL_SET_CLIP_RECT };
	c.rect = p_rect;
	c.enabled = p_enabled;
	calls.push_back(c);
}

// The steps 0 .. p_size - 1 from p_start (local) that can land on the
// display: a rectangle far larger than the display costs its visible part.
static void visible_steps(int p_start, int p_local, int p_size, int p_display, int *r_from, int *r_to) {
	// With start -5, local offset 2, size 10 and display 4, at is -3 and the range is 3 to 7, so
	// steps 3 to 6 land on pixels 0 to 3.
	const int64_t at = (int64_t)p_start + p_local;
	*r_from = (int)std::max<int64_t>(0, -at);
	*r_to = (int)std::min<int64_t>(p_size, std::max<int64_t>(0, p_display - at));
}

void TestPainter::draw_rect(const Point &p_pos, const Point &p_size, const Color &p_color) {
	Call c{ CALL_DRAW_RECT };
	c.pos = p_pos;
	c.size = p_size;
	c.color = p_color;
	calls.push_back(c);
	if (p_size.x <= 0 || p_size.y <= 0) {
		return;
	}
	int x0, x1, y0, y1;
	visible_steps(p_pos.x, local.pos.x, p_size.x, display.x, &x0, &x1);
	// The bottom row is left out here and the top row by the loop below, since the first loop
	// draws both. A corner drawn twice would blend a translucent colour twice.
	visible_steps(p_pos.y, local.pos.y, p_size.y - 1, display.y, &y0, &y1);
	for (int x = x0; x < x1; x++) {
		plot((int64_t)p_pos.x + x, p_pos.y, p_color);
		if (p_size.y > 1) {
			plot((int64_t)p_pos.x + x, (int64_t)p_pos.y + p_size.y - 1, p_color);
		}
	}
	for (int y = std::max(y0, 1); y < y1; y++) {
		plot(p_pos.x, (int64_t)p_pos.y + y, p_color);
		// At width 1 the right side is the left side, already drawn.
		if (p_size.x > 1) {
			plot((int64_t)p_pos.x + p_size.x - 1, (int64_t)p_pos.y + y, p_color);
		}
	}
}

void TestPainter::draw_fill_rect(const Point &p_pos, const Point &p_size, const Color &p_color) {
	Call c{ CALL_FILL_RECT };
	c.pos = p_pos;
	c.size = p_size;
	c.color = p_color;
	calls.push_back(c);
	// A zero or negative size gives an end of at most 0, so the loops do not run.
	int x0, x1, y0, y1;
	visible_steps(p_pos.x, local.pos.x, p_size.x, display.x, &x0, &x1);
	visible_steps(p_pos.y, local.pos.y, p_size.y, display.y, &y0, &y1);
	for (int y = y0; y < y1; y++) {
		for (int x = x0; x < x1; x++) {
			plot((int64_t)p_pos.x + x, (int64_t)p_pos.y + y, p_color);
		}
	}
}

int TestPainter::load_bitmap(const String &) {
	return GUI::INVALID_BITMAP_ID;
}

int TestPainter::create_bitmap(const Point &p_size, GUI::BitmapMode, bool p_alpha) {
	// The product is taken in 64 bits, as two large sides could overflow an int before the limit
	// is compared.
	if (p_size.x < 1 || p_size.y < 1 || (int64_t)p_size.x * p_size.y > 4096 * 4096) {
		return GUI::INVALID_BITMAP_ID;
	}
	Bitmap b;
	b.live = true;
	b.alpha = p_alpha;
	b.width = p_size.x;
	b.height = p_size.y;
	b.pixels.assign((size_t)(p_size.x * p_size.y), Color(0, 0, 0, 255));
	// Entries are never erased, so an id stays tied to its bitmap and is not handed out again.
	bitmaps.push_back(b);
	created_bitmaps++;
	return (int)bitmaps.size() - 1;
}

Color TestPainter::get_bitmap_pixel(int p_bitmap, const Point &p_pos) {
	if (!is_bitmap_valid(p_bitmap)) {
		return Color();
	}
	const Bitmap &b = bitmaps[(size_t)p_bitmap];
	if (p_pos.x < 0 || p_pos.y < 0 || p_pos.x >= b.width || p_pos.y >= b.height) {
		return Color();
	}
	return b.pixels[(size_t)(p_pos.y * b.width + p_pos.x)];
}

void TestPainter::set_bitmap_pixel(int p_bitmap, const Point &p_pos, const Color &p_color, Uint8 p_alpha) {
	// Counts attempts, including those refused below.
	pixel_writes++;
	if (!is_bitmap_valid(p_bitmap)) {
		return;
	}
	Bitmap &b = bitmaps[(size_t)p_bitmap];
	if (p_pos.x < 0 || p_pos.y < 0 || p_pos.x >= b.width || p_pos.y >= b.height) {
		return;
	}
	// p_alpha replaces the alpha in p_color; a bitmap without alpha stays opaque.
	b.pixels[(size_t)(p_pos.y * b.width + p_pos.x)] = Color(p_color.r, p_color.g, p_color.b, b.alpha ? p_alpha : 255);
}

bool TestPainter::is_bitmap_valid(int p_bitmap) {
	return p_bitmap >= 0 && (size_t)p_bitmap < bitmaps.size() && bitmaps[(size_t)p_bitmap].live;
}

void TestPainter::blit(int p_bitmap, const Point &p_pos, const Rect &p_source, GUI::Direction p_dir, const Color &p_tint) {
	if (!is_bitmap_valid(p_bitmap)) {
		return;
	}
	const Bitmap &b = bitmaps[(size_t)p_bitmap];
	Rect src = p_source.clip(Rect(Point(), Point(b.width, b.height)));
	int w = src.size.x, h = src.size.y;
	for (int v = 0; v < h; v++) {
		for (int u = 0; u < w; u++) {
			Color s = b.pixels[(size_t)((src.pos.y + v) * b.width + src.pos.x + u)];
			// The tint scales each channel: 200 with tint 128 becomes 100, and 255 changes
			// nothing.
			Color t((Uint8)(s.r * p_tint.r / 255), (Uint8)(s.g * p_tint.g / 255), (Uint8)(s.b * p_tint.b / 255), (Uint8)(s.a * p_tint.a / 255));
			int64_t ax = p_pos.x, ay = p_pos.y;
			// DOWN is a quarter turn clockwise, LEFT a half turn and UP a quarter turn
			// anticlockwise. For a 3 by 2 source, the top left pixel lands at (1,0), (2,1) and
			// (0,2) respectively; the quarter turns cover 2 by 3 pixels.
			switch (p_dir) {
				case GUI::RIGHT:
					ax += u;
					ay += v;
					break;
				case GUI::DOWN:
					ax += h - 1 - v;
					ay += u;
					break;
				case GUI::LEFT:
					ax += w - 1 - u;
					ay += h - 1 - v;
					break;
				case GUI::UP:
					ax += v;
					ay += w - 1 - u;
					break;
			}
			plot(ax, ay, t);
		}
	}
}

void TestPainter::draw_bitmap(int p_bitmap, const Point &p_pos, const Color &p_color) {
	Call c{ CALL_DRAW_BITMAP };
	c.bitmap = p_bitmap;
	c.pos = p_pos;
	c.color = p_color;
	calls.push_back(c);
	blit(p_bitmap, p_pos, Rect(Point(), get_bitmap_size(p_bitmap)), GUI::RIGHT, p_color);
}

void TestPainter::draw_bitmap(int p_bitmap, const Point &p_pos, const Rect &p_source, const Color &p_color) {
	Call c{ CALL_DRAW_BITMAP_REGION };
	c.bitmap = p_bitmap;
	c.pos = p_pos;
	c.rect = p_source;
	c.color = p_color;
	calls.push_back(c);
	blit(p_bitmap, p_pos, p_source, GUI::RIGHT, p_color);
}

void TestPainter::draw_bitmap(int p_bitmap, const Point &p_pos, GUI::Direction p_dir, const Color &p_color) {
	// Forwards to the overload with a source, so the log shows one rotated call with the full
	// bitmap as its rectangle.
	draw_bitmap(p_bitmap, p_pos, Rect(Point(), get_bitmap_size(p_bitmap)), p_dir, p_color);
}

void TestPainter::draw_bitmap(int p_bitmap, const Point &p_pos, const Rect &p_source, GUI::Direction p_dir, const Color &p_color) {
	Call c{ CALL_DRAW_BITMAP_ROTATED };
	c.bitmap = p_bitmap;
	c.pos = p_pos;
	c.rect = p_source;
	c.dir = p_dir;
	c.color = p_color;
	calls.push_back(c);
	blit(p_bitmap, p_pos, p_source, p_dir, p_color);
}

void TestPainter::draw_line(const Point &p_from, const Point &p_to, const Color &p_color, int, Uint8 p_alpha) {
	Call c{ CALL_DRAW_LINE };
	c.pos = p_from;
	// For a line, size holds the end point and not an extent.
	c.size = p_to;
	c.color = p_color;
	calls.push_back(c);
	Color col(p_color.r, p_color.g, p_color.b, p_alpha);
	int x = p_from.x, y = p_from.y;
	int dx = std::abs(p_to.x - x), dy = -std::abs(p_to.y - y);
	int sx = x < p_to.x ? 1 : -1, sy = y < p_to.y ? 1 : -1;
	// Bresenham's method with dy kept negative, so one error term serves all directions. From
	// (0,0) to (3,1) err starts at 2 and the pixels are (0,0), (1,0), (2,1) and (3,1); both ends
	// are drawn.
	int err = dx + dy;
	while (true) {
		plot(x, y, col);
		if (x == p_to.x && y == p_to.y) {
			break;
		}
		int e2 = 2 * err;
		if (e2 >= dy) {
			err += dy;
			x += sx;
		}
		if (e2 <= dx) {
			err += dx;
			y += sy;
		}
	}
}

void TestPainter::draw_tiled_bitmap(int p_bitmap, const Rect &p_dest, const Point &p_offset, const Color &p_color) {
	if (p_dest.size.x < 1 || p_dest.size.y < 1) {
		return;
	}
	draw_tiled_bitmap_region(p_bitmap, Rect(Point(), get_bitmap_size(p_bitmap)), p_dest, p_offset, p_color);
}

Point TestPainter::get_bitmap_size(int p_bitmap) {
	if (!is_bitmap_valid(p_bitmap)) {
		// An unknown id has an empty size, which draw_bitmap can pass on as an empty source.
		return Point();
	}
	return Point(bitmaps[(size_t)p_bitmap].width, bitmaps[(size_t)p_bitmap].height);
}

void TestPainter::remove_bitmap(int p_bitmap) {
	if (is_bitmap_valid(p_bitmap)) {
		// The slot remains so that later ids keep their index; only the pixels are freed.
		bitmaps[(size_t)p_bitmap].live = false;
		bitmaps[(size_t)p_bitmap].pixels.clear();
	}
}

void TestPainter::update_screen_rect(const Rect &p_rect) {
	// Only logged: plot() has already written to the screen array, so there is nothing to copy.
	Call c{ CALL_UPDATE_SCREEN_RECT };
	c.rect = p_rect;
	calls.push_back(c);
}

void TestPainter::set_cursor_bitmap(int p_bitmap, const Point &p_hotspot) {
	Call c{ CALL_SET_CURSOR_BITMAP };
	c.bitmap = p_bitmap;
	c.pos = p_hotspot;
	calls.push_back(c);
}
