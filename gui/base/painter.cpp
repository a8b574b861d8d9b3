#include "gui/base/painter.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <vector>

#include "os/memory.h"

namespace GUI {

Painter::Painter() {
	data = memnew(Data);
	for (int f = 0; f < MAX_FONTS; f++) {
		Font &font = data->fonts[f];
		for (int i = 0; i < 256; i++) {
			font.chains[i] = nullptr;
		}
		font.height = 0;
		font.ascent = 0;
		font.valid = false;
	}
	data->clip_count = 0;
	data->local_count = 0;
}

Painter::~Painter() {
	for (int f = 0; f < MAX_FONTS; f++) {
		free_glyphs(f);
	}
	memdelete(data);
}

/* Stacks */

Rect Painter::stack_base() const {
	if (data->local_count > 0) {
		return data->local_stack[data->local_count - 1];
	}
	return Rect(Point(), const_cast<Painter *>(this)->get_display_size());
}

void Painter::push_clip_rect(const Rect &p_rect) {
	if (data->clip_count >= STACK_SIZE) {
		GUI_ERR_PRINT("Clip Rect stack is Full!");
		return;
	}
	Rect base = stack_base();
	Rect entry = Rect(p_rect.pos + base.pos, p_rect.size).clip(base);
	if (data->clip_count > 0) {
		entry = entry.clip(data->clip_stack[data->clip_count - 1]);
	}
	set_clip_rect(true, entry);
	data->clip_stack[data->clip_count++] = entry;
}

void Painter::pop_clip_rect() {
	if (data->clip_count <= 0) {
		GUI_ERR_PRINT("Clip Rect stack is Empty!");
		return;
	}
	data->clip_count--;
	if (data->clip_count == 0) {
		set_clip_rect(false, Rect());
	} else {
		set_clip_rect(true, data->clip_stack[data->clip_count - 1]);
	}
}

void Painter::reset_clip_rect_stack() {
	data->clip_count = 0;
	set_clip_rect(false, Rect());
}

void Painter::push_local_rect(const Rect &p_rect) {
	if (data->local_count >= STACK_SIZE) {
		GUI_ERR_PRINT("Local Rect stack is Full!");
		return;
	}
	Rect base = stack_base();
	Rect entry(p_rect.pos + base.pos, p_rect.size);
	set_local_rect(entry);
	data->local_stack[data->local_count++] = entry;
}

void Painter::pop_local_rect() {
	if (data->local_count <= 0) {
		GUI_ERR_PRINT("Local Rect stack is Empty!");
		return;
	}
	data->local_count--;
	set_local_rect(stack_base());
}

void Painter::reset_local_rect_stack() {
	data->local_count = 0;
	set_local_rect(stack_base());
}

/* Fonts */

void Painter::free_glyphs(int p_font) {
	Font &font = data->fonts[p_font];
	for (int i = 0; i < 256; i++) {
		Glyph *g = font.chains[i];
		while (g) {
			Glyph *next = g->next;
			memdelete(g);
			g = next;
		}
		font.chains[i] = nullptr;
	}
}

const Painter::Glyph *Painter::find_glyph(int p_font, Uint32 p_code) const {
	for (const Glyph *g = data->fonts[p_font].chains[p_code & 255]; g; g = g->next) {
		if (g->code == p_code) {
			return g;
		}
	}
	return nullptr;
}

int Painter::create_font(int p_height, int p_ascent) {
	for (int f = 0; f < MAX_FONTS; f++) {
		Font &font = data->fonts[f];
		if (font.valid) {
			continue;
		}
		free_glyphs(f);
		font.valid = true;
		font.height = p_height;
		font.ascent = p_ascent;
		return f;
	}
	return -1;
}

bool Painter::is_font_valid(int p_font) {
	return (unsigned int)p_font < (unsigned int)MAX_FONTS && data->fonts[p_font].valid;
}

void Painter::erase_font(int p_font) {
	if (!is_font_valid(p_font)) {
		return;
	}
	free_glyphs(p_font);
	Font &font = data->fonts[p_font];
	font.height = 0;
	font.ascent = 0;
	font.valid = false;
}

void Painter::erase_font_and_bitmaps(int p_font) {
	if (!is_font_valid(p_font)) {
		return;
	}
	for (int i = 0; i < 256; i++) {
		for (Glyph *g = data->fonts[p_font].chains[i]; g; g = g->next) {
			// A bitmap shared by several glyphs goes at the first of them.
			if (is_bitmap_valid(g->bitmap)) {
				remove_bitmap(g->bitmap);
			}
		}
	}
	erase_font(p_font);
}

void Painter::font_add_char(int p_font, unsigned int p_char, int p_bitmap, const Rect &p_rect, unsigned int p_top) {
	if (!is_font_valid(p_font)) {
		GUI_ERR_PRINT("Invalid font");
		return;
	}
	if (!is_bitmap_valid(p_bitmap)) {
		GUI_ERR_PRINT("Invalid bitmap");
		return;
	}
	Glyph *g = const_cast<Glyph *>(find_glyph(p_font, p_char));
	if (!g) {
		g = memnew(Glyph);
		Glyph *&head = data->fonts[p_font].chains[p_char & 255];
		g->next = head;
		head = g;
	}
	g->code = p_char;
	g->bitmap = p_bitmap;
	g->rect = p_rect;
	g->top = p_top;
}

int Painter::get_font_height(int p_font) {
	if (!is_font_valid(p_font)) {
		GUI_ERR_PRINT("Invalid Font");
		return -1;
	}
	return data->fonts[p_font].height;
}

int Painter::get_font_ascent(int p_font) {
	if (!is_font_valid(p_font)) {
		GUI_ERR_PRINT("Invalid Font");
		return -1;
	}
	return data->fonts[p_font].ascent;
}

int Painter::get_font_descent(int p_font) {
	if (!is_font_valid(p_font)) {
		GUI_ERR_PRINT("Invalid Font");
		return -1;
	}
	return clamp_length((int64_t)data->fonts[p_font].height - data->fonts[p_font].ascent);
}

int Painter::get_font_char_width(int p_font, unsigned int p_char) {
	if (!is_font_valid(p_font)) {
		return -1;
	}
	const Glyph *g = find_glyph(p_font, p_char);
	return g ? g->rect.size.x : 0;
}

int Painter::get_font_string_width(int p_font, const String &p_text) {
	if (!is_font_valid(p_font)) {
		GUI_ERR_PRINT("Invalid Font");
		return 0;
	}
	// Summed wide: glyph widths are a script's to give.
	int64_t width = 0;
	int len = p_text.length();
	for (int i = 0; i < len; i++) {
		const Glyph *g = find_glyph(p_font, (Uint32)p_text[i]);
		if (g) {
			width += g->rect.size.x;
		}
	}
	return clamp_length(width);
}

/* Text */

// A glyph's place is computed wide: positions, ascents, glyph offsets and
// widths are a script's to give. A glyph whose place is past every int
// coordinate lies off every display and is not drawn.
static bool is_coordinate(int64_t p_x, int64_t p_y) {
	return p_x == clamp_length(p_x) && p_y == clamp_length(p_y);
}

void Painter::draw_char(int p_font, const Point &p_pos, const wchar_t &p_char, const Color &p_color) {
	if (!is_font_valid(p_font)) {
		GUI_ERR_PRINT("Invalid Font");
		return;
	}
	const Glyph *g = find_glyph(p_font, (Uint32)p_char);
	if (!g) {
		return;
	}
	const int64_t y = (int64_t)p_pos.y - data->fonts[p_font].ascent + g->top;
	if (is_coordinate(p_pos.x, y)) {
		draw_bitmap(g->bitmap, Point(p_pos.x, (int)y), g->rect, p_color);
	}
}

void Painter::draw_text(int p_font, const Point &p_pos, const String &p_text, const Color &p_color, int p_clip_w) {
	draw_text(p_font, p_pos, p_text, RIGHT, p_color, p_clip_w);
}

void Painter::draw_text(int p_font, const Point &p_pos, const String &p_text, Direction p_dir, const Color &p_color, int p_clip_w) {
	if (!is_font_valid(p_font)) {
		GUI_ERR_PRINT("Invalid Font");
		return;
	}
	const Font &font = data->fonts[p_font];
	int64_t sum = 0;
	int len = p_text.length();
	for (int i = 0; i < len; i++) {
		const Glyph *g = find_glyph(p_font, (Uint32)p_text[i]);
		if (!g) {
			continue;
		}
		int w = g->rect.size.x;
		if (p_clip_w >= 0 && sum + w > p_clip_w) {
			break;
		}
		switch (p_dir) {
			case RIGHT: {
				const int64_t x = p_pos.x + sum;
				const int64_t y = (int64_t)p_pos.y - font.ascent + g->top;
				if (is_coordinate(x, y)) {
					draw_bitmap(g->bitmap, Point((int)x, (int)y), g->rect, p_color);
				}
			} break;
			case DOWN: {
				const int64_t x = (int64_t)p_pos.x - g->rect.size.y + font.ascent - g->top;
				const int64_t y = p_pos.y + sum;
				if (is_coordinate(x, y)) {
					draw_bitmap(g->bitmap, Point((int)x, (int)y), g->rect, DOWN, p_color);
				}
			} break;
			default:
				GUI_ERR_PRINT("Only drawing text right and down is supported as for now");
				break;
		}
		sum += w;
	}
}

/* Shapes */

Painter::Area Painter::visible_area() {
	const Rect local = get_local_rect();
	const Point display = get_display_size();
	int64_t l = MAX((int64_t)0, (int64_t)local.pos.x);
	int64_t t = MAX((int64_t)0, (int64_t)local.pos.y);
	int64_t r = MIN((int64_t)display.x, local.right());
	int64_t b = MIN((int64_t)display.y, local.bottom());
	if (has_clip_rect()) {
		const Rect clip = get_clip_rect();
		l = MAX(l, (int64_t)clip.pos.x);
		t = MAX(t, (int64_t)clip.pos.y);
		r = MIN(r, clip.right());
		b = MIN(b, clip.bottom());
	}
	Area a;
	a.left = MAX(l - local.pos.x, (int64_t)INT_MIN);
	a.top = MAX(t - local.pos.y, (int64_t)INT_MIN);
	a.right = MIN(r - local.pos.x, (int64_t)INT_MAX);
	a.bottom = MIN(b - local.pos.y, (int64_t)INT_MAX);
	return a;
}

// The part of the rectangle (p_x, p_y, p_w, p_h), given wide, inside p_clip;
// false when it has no pixel there. The part is within p_clip, so its place
// and size are ints.
static bool cut_to(int64_t p_x, int64_t p_y, int64_t p_w, int64_t p_h, const Rect &p_clip, Point *r_pos, Point *r_size) {
	const int64_t x0 = MAX(p_x, (int64_t)p_clip.pos.x);
	const int64_t y0 = MAX(p_y, (int64_t)p_clip.pos.y);
	const int64_t x1 = MIN(p_x + p_w, p_clip.right());
	const int64_t y1 = MIN(p_y + p_h, p_clip.bottom());
	if (x1 - x0 < 1 || y1 - y0 < 1) {
		return false;
	}
	*r_pos = Point((int)x0, (int)y0);
	*r_size = Point((int)(x1 - x0), (int)(y1 - y0));
	return true;
}

void Painter::draw_fill_rect(const Point &p_pos, const Point &p_size, const Color &p_color, const Rect &p_clip) {
	// The intersection, component by component (rectangles apart leave a
	// negative size, so nothing is drawn for them either).
	Point pos, size;
	if (cut_to(p_pos.x, p_pos.y, p_size.x, p_size.y, p_clip, &pos, &size)) {
		draw_fill_rect(pos, size, p_color);
	}
}

void Painter::draw_circle(const Point &p_a, const Point &p_b, const Color &p_color) {
	int x0 = MIN(p_a.x, p_b.x);
	int x1 = MAX(p_a.x, p_b.x);
	int y0 = MIN(p_a.y, p_b.y);
	double height = std::fabs((double)p_a.y - (double)p_b.y);
	int64_t columns = (int64_t)x1 - x0;
	// A box without width is one column of height 0; no step is computed
	// for it, so no division by zero happens.
	double step = columns > 0 ? 2.0 / (double)columns : 0.0;
	// Only the columns that can be seen are drawn.
	const Area visible = visible_area();
	const int64_t first = MAX((int64_t)0, visible.left - x0);
	const int64_t last = MIN(columns, visible.right - 1 - x0);
	for (int64_t i = first; i <= last; i++) {
		double t = columns > 0 ? step * (double)i - 1.0 : -1.0;
		if (!(t >= -1.0)) {
			t = -1.0;
		} else if (t > 1.0) {
			t = 1.0;
		}
		double m = std::sqrt(1.0 - t * t);
		int y = (int)((1.0 - m) * 0.5 * height + (double)y0);
		double column = m * height;
		int h = column < (double)INT_MAX ? (int)column : INT_MAX;
		draw_fill_rect(Point((int)(x0 + i), y), Point(1, h), p_color);
	}
}

// The start of the tile that holds p_dest, on the grid through p_offset.
static int64_t tile_start(int64_t p_dest, int64_t p_offset, int64_t p_tile) {
	if (p_dest > p_offset) {
		return p_dest - ((p_dest - p_offset) % p_tile);
	}
	if (p_dest < p_offset) {
		return p_dest - (p_tile - ((p_offset - p_dest) % p_tile));
	}
	return p_dest;
}

void Painter::draw_tiled_bitmap_region(int p_bitmap, const Rect &p_source, const Rect &p_dest, const Point &p_offset, const Color &p_color) {
	if (!is_bitmap_valid(p_bitmap) || p_dest.size.x < 1 || p_dest.size.y < 1 || p_source.size.x < 1 || p_source.size.y < 1) {
		return;
	}
	const int64_t tw = p_source.size.x;
	const int64_t th = p_source.size.y;
	const int64_t dr = p_dest.right();
	const int64_t db = p_dest.bottom();
	// Only the tiles that can be seen: the walk starts at the tile that
	// holds the first visible pixel and ends at the last, each tile cut to
	// the destination as before.
	const Area visible = visible_area();
	const int64_t left = MAX((int64_t)p_dest.pos.x, visible.left);
	const int64_t top = MAX((int64_t)p_dest.pos.y, visible.top);
	const int64_t right = MIN(dr, visible.right);
	const int64_t bottom = MIN(db, visible.bottom);
	if (left >= right || top >= bottom) {
		return;
	}
	const int64_t sx = tile_start(left, p_offset.x, tw);
	const int64_t sy = tile_start(top, p_offset.y, th);
	for (int64_t y = sy; y < bottom; y += th) {
		const int64_t ct = MAX(p_dest.pos.y - y, (int64_t)0);
		const int64_t cb = MAX(y + th - db, (int64_t)0);
		for (int64_t x = sx; x < right; x += tw) {
			const int64_t cl = MAX(p_dest.pos.x - x, (int64_t)0);
			const int64_t cr = MAX(x + tw - dr, (int64_t)0);
			draw_bitmap(p_bitmap, Point((int)MAX(x, (int64_t)p_dest.pos.x), (int)MAX(y, (int64_t)p_dest.pos.y)),
					Rect(Point(clamp_length(p_source.pos.x + cl), clamp_length(p_source.pos.y + ct)), Point((int)(tw - cl - cr), (int)(th - ct - cb))), p_color);
		}
	}
}

void Painter::draw_tiled_bitmap(int p_bitmap, const Rect &p_dest, const Color &p_color) {
	draw_tiled_bitmap(p_bitmap, p_dest, p_dest.pos, p_color);
}

void Painter::draw_arrow(const Point &p_pos, const Point &p_size, Direction p_dir, const Color &p_color, bool p_keep_proportions) {
	if (p_size.x <= 0 || p_size.y <= 0) {
		return;
	}
	int64_t X = p_pos.x, Y = p_pos.y;
	int W = p_size.x, H = p_size.y;
	if (p_keep_proportions) {
		if (p_dir == UP || p_dir == DOWN) {
			int k = (int)(((int64_t)p_size.x + 1) / 2);
			if (p_size.y > k) {
				Y = p_pos.y + (int64_t)(p_size.y - k) / 2;
				H = k;
			}
		} else if (p_dir == LEFT || p_dir == RIGHT) {
			int k = (int)(((int64_t)p_size.y + 1) / 2);
			if (p_size.x > k) {
				X = p_pos.x + (int64_t)(p_size.x - k) / 2;
				W = k;
			}
		}
	}
	int w2 = W & ~1;
	int h2 = H & ~1;
	if (h2 == 0) {
		return;
	}
	int half = h2 / 2;
	// Only the rows that can be seen are drawn.
	const Area visible = visible_area();
	const int first = (int)MIN((int64_t)h2, MAX((int64_t)0, visible.top - Y));
	const int end = (int)MIN((int64_t)h2, MAX(visible.bottom - Y, (int64_t)0));
	for (int i = first; i < end; i++) {
		int s = 0, e = 0;
		// Products in 64 bits: a large arrow must not overflow.
		int left_t = (int)((int64_t)(i % half) * w2 / half);
		int left_s = i < half ? w2 - left_t : left_t;
		switch (p_dir) {
			case UP: {
				int f = (int)((int64_t)(h2 - 1 - i) * (w2 / 2) / h2);
				s = f;
				e = w2 - 1 - f;
			} break;
			case DOWN: {
				int f = (int)((int64_t)i * (w2 / 2) / h2);
				s = f;
				e = w2 - 1 - f;
			} break;
			case LEFT:
				s = left_s;
				e = w2 - 1;
				break;
			case RIGHT:
				s = 1;
				e = w2 - left_s;
				break;
		}
		// A row whose start is past every coordinate lies off the display.
		if (X + s == clamp_length(X + s)) {
			draw_fill_rect(Point((int)(X + s), (int)(Y + i)), Point(e - s, 1), p_color);
		}
	}
}

/* Style boxes */

int Painter::get_stylebox_margin(const StyleBox &p_box, Margin p_margin) {
	int m = p_box.margins[p_margin & 3];
	if (m >= 0) {
		return m;
	}
	switch (p_box.mode) {
		case StyleBox::MODE_FLAT:
			return MAX(p_box.flat.margin, 0);
		case StyleBox::MODE_FLAT_BITMAP:
		case StyleBox::MODE_BITMAP:
			return MAX(p_box.bitmap_margins[p_margin & 3], 0);
		default:
			return 0;
	}
}

Point Painter::get_stylebox_offset(const StyleBox &p_box) {
	return Point(get_stylebox_margin(p_box, MARGIN_LEFT), get_stylebox_margin(p_box, MARGIN_TOP));
}

Point Painter::get_stylebox_min_size(const StyleBox &p_box, bool p_with_bitmap) {
	// Summed wide: a box's margins are a script's to set.
	int64_t w = (int64_t)get_stylebox_margin(p_box, MARGIN_LEFT) + get_stylebox_margin(p_box, MARGIN_RIGHT);
	int64_t h = (int64_t)get_stylebox_margin(p_box, MARGIN_TOP) + get_stylebox_margin(p_box, MARGIN_BOTTOM);
	if (p_box.mode == StyleBox::MODE_BITMAP && p_with_bitmap) {
		Point bs = get_bitmap_size(p_box.bitmap);
		w += (int64_t)bs.x - p_box.bitmap_margins[MARGIN_LEFT] - p_box.bitmap_margins[MARGIN_RIGHT];
		h += (int64_t)bs.y - p_box.bitmap_margins[MARGIN_TOP] - p_box.bitmap_margins[MARGIN_BOTTOM];
	}
	return Point(clamp_length(w), clamp_length(h));
}

// One channel of a blended ring: each product is divided on its own. The
// products stay in 32 bits while they fit (255 * margin).
static Uint8 blend_channel(Uint8 p_border, Uint8 p_center, int p_ring, int p_margin) {
	if (p_margin <= INT_MAX / 255) {
		return (Uint8)(p_border * (p_margin - p_ring) / p_margin + p_center * p_ring / p_margin);
	}
	int64_t m = p_margin;
	return (Uint8)((int64_t)p_border * (m - p_ring) / m + (int64_t)p_center * p_ring / m);
}

void Painter::draw_stylebox(const StyleBox &p_box, const Point &p_pos, const Point &p_size) {
	draw_stylebox(p_box, p_pos, p_size, Rect(p_pos, p_size));
}

void Painter::draw_stylebox(const StyleBox &p_box, const Point &p_pos, const Point &p_size, const Rect &p_clip) {
	switch (p_box.mode) {
		case StyleBox::MODE_FLAT: {
			// Computed wide: a box's place, size and margin are a script's
			// to give. Ring i spans (x + i, y + i, w - 2i, h - 2i); once a
			// ring has neither width nor height, it and every ring inside it
			// draw nothing, whatever the margin.
			const int64_t x = p_pos.x, y = p_pos.y, w = p_size.x, h = p_size.y;
			const int m = p_box.flat.margin;
			const int64_t rings = MAX((int64_t)0, MIN((int64_t)m, (MAX(w, h) + 1) / 2));
			// Each ring is two rows and two columns of pixels: only the rings
			// with a row or a column where the box can be seen are drawn, at
			// most two for each visible row and column.
			const Area v = visible_area();
			const int64_t vl = MAX(v.left, (int64_t)p_clip.pos.x), vt = MAX(v.top, (int64_t)p_clip.pos.y);
			const int64_t vr = MIN(v.right, p_clip.right()), vb = MIN(v.bottom, p_clip.bottom());
			if (vl >= vr || vt >= vb) {
				break;
			}
			struct Span {
				int64_t from, to;
			};
			Span spans[4] = {
				{ vt - y, vb - y }, // the top row, y + i
				{ y + h - vb, y + h - vt }, // the bottom row, y + h - 1 - i
				{ vl - x, vr - x }, // the left column, x + i
				{ x + w - vr, x + w - vl }, // the right column, x + w - 1 - i
			};
			std::sort(spans, spans + 4, [](const Span &a, const Span &b) { return a.from < b.from; });
			const auto edge = [&](int64_t ex, int64_t ey, int64_t ew, int64_t eh, const Color &c) {
				Point pos, size;
				if (cut_to(ex, ey, ew, eh, p_clip, &pos, &size)) {
					draw_fill_rect(pos, size, c, p_clip);
				}
			};
			int64_t next = 0; // the first ring not yet drawn
			for (const Span &span : spans) {
				const int64_t end = MIN(span.to, rings);
				for (int64_t r = MAX(span.from, next); r < end; r++) {
					const int i = (int)r;
					Color ul = p_box.flat.border_upleft;
					Color dr = p_box.flat.border_downright;
					if (p_box.flat.blend) {
						const Color &c = p_box.flat.center;
						ul = Color(blend_channel(ul.r, c.r, i, m), blend_channel(ul.g, c.g, i, m), blend_channel(ul.b, c.b, i, m), ul.a);
						dr = Color(blend_channel(dr.r, c.r, i, m), blend_channel(dr.g, c.g, i, m), blend_channel(dr.b, c.b, i, m), dr.a);
					}
					const int64_t rw = w - 2 * r, rh = h - 2 * r;
					edge(x + r, y + r + rh - 1, rw, 1, dr);
					edge(x + r + rw - 1, y + r, 1, rh, dr);
					edge(x + r, y + r, rw, 1, ul);
					edge(x + r, y + r, 1, rh, ul);
				}
				next = MAX(next, end);
			}
			if (p_box.draw_center) {
				edge(x + rings, y + rings, w - 2 * rings, h - 2 * rings, p_box.flat.center);
			}
		} break;
		case StyleBox::MODE_FLAT_BITMAP:
		case StyleBox::MODE_BITMAP: {
			int bm = p_box.bitmap;
			if (!is_bitmap_valid(bm)) {
				return;
			}
			Point bs = get_bitmap_size(bm);
			int W = bs.x, H = bs.y;
			int L = p_box.bitmap_margins[MARGIN_LEFT];
			int T = p_box.bitmap_margins[MARGIN_TOP];
			int R = p_box.bitmap_margins[MARGIN_RIGHT];
			int B = p_box.bitmap_margins[MARGIN_BOTTOM];
			// Computed wide: a box's place and size and its bitmap's margins
			// are a script's to give. A corner past every coordinate is off
			// the display; a side's or the centre's place and size are held to
			// the int coordinates, and their tiles are those that can be seen.
			const int cw = clamp_length((int64_t)W - L - R);
			const int ch = clamp_length((int64_t)H - T - B);
			const int wr = clamp_length((int64_t)W - R), hb = clamp_length((int64_t)H - B); // the right and bottom slices in the bitmap
			const Color white(255, 255, 255, 255);
			const int64_t x = p_pos.x, y = p_pos.y;
			const int64_t rx = x + p_size.x - R, by = y + p_size.y - B; // the right and bottom slices' places
			const int64_t mw = (int64_t)p_size.x - L - R, mh = (int64_t)p_size.y - T - B; // the middle's size
			const auto corner = [&](int64_t p_x, int64_t p_y, const Rect &p_source) {
				if (p_x == clamp_length(p_x) && p_y == clamp_length(p_y)) {
					draw_bitmap(bm, Point((int)p_x, (int)p_y), p_source, white);
				}
			};
			const auto target = [](int64_t p_x, int64_t p_y, int64_t p_w, int64_t p_h) {
				return Rect(Point(clamp_length(p_x), clamp_length(p_y)), Point(clamp_length(p_w), clamp_length(p_h)));
			};

			if (L > 0 && T > 0) {
				corner(x, y, Rect(Point(0, 0), Point(L, T)));
			}
			if (R > 0 && T > 0) {
				corner(rx, y, Rect(Point(wr, 0), Point(R, T)));
			}
			if (L > 0 && B > 0) {
				corner(x, by, Rect(Point(0, hb), Point(L, B)));
			}
			if (R > 0 && B > 0) {
				corner(rx, by, Rect(Point(wr, hb), Point(R, B)));
			}

			struct Piece {
				Rect source;
				Rect target;
			};
			const Piece pieces[5] = {
				{ Rect(Point(L, 0), Point(cw, T)), target(x + L, y, mw, T) },
				{ Rect(Point(L, hb), Point(cw, B)), target(x + L, by, mw, B) },
				{ Rect(Point(0, T), Point(L, ch)), target(x, y + T, L, mh) },
				{ Rect(Point(wr, T), Point(R, ch)), target(rx, y + T, R, mh) },
				{ Rect(Point(L, T), Point(cw, ch)), target(x + L, y + T, mw, mh) },
			};
			for (const Piece &p : pieces) {
				if (p.source.size.x > 0 && p.source.size.y > 0) {
					draw_tiled_bitmap_region(bm, p.source, p.target.clip(p_clip), p.target.pos, white);
				}
			}
		} break;
		default:
			break;
	}
}

int Painter::create_bitmap_from_pixels(const Point &p_size, bool p_alpha, const Color *p_pixels) {
	int bitmap = create_bitmap(p_size, MODE_PIXMAP, p_alpha);
	if (bitmap >= 0) {
		set_bitmap_pixels(bitmap, Rect(Point(0, 0), p_size), p_pixels);
	}
	return bitmap;
}

void Painter::set_bitmap_pixels(int p_bitmap, const Rect &p_rect, const Color *p_pixels) {
	if (!p_pixels || p_rect.no_area()) {
		return;
	}
	for (int y = 0; y < p_rect.size.y; y++) {
		for (int x = 0; x < p_rect.size.x; x++) {
			const Color &c = p_pixels[(size_t)y * (size_t)p_rect.size.x + (size_t)x];
			set_bitmap_pixel(p_bitmap, p_rect.pos + Point(x, y), Color(c.r, c.g, c.b, 255), c.a);
		}
	}
}

void Painter::get_bitmap_pixels(int p_bitmap, const Rect &p_rect, Color *r_pixels) {
	if (!r_pixels || p_rect.no_area()) {
		return;
	}
	for (int y = 0; y < p_rect.size.y; y++) {
		for (int x = 0; x < p_rect.size.x; x++) {
			r_pixels[(size_t)y * (size_t)p_rect.size.x + (size_t)x] = get_bitmap_pixel(p_bitmap, p_rect.pos + Point(x, y));
		}
	}
}

} // namespace GUI
