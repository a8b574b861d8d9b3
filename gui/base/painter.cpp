#include "gui/base/painter.h"

#include <climits>
#include <cmath>
#include <cstring>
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
	return data->fonts[p_font].height - data->fonts[p_font].ascent;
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
	int width = 0;
	int len = p_text.length();
	for (int i = 0; i < len; i++) {
		const Glyph *g = find_glyph(p_font, (Uint32)p_text[i]);
		if (g) {
			width += g->rect.size.x;
		}
	}
	return width;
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

void Painter::draw_fill_rect(const Point &p_pos, const Point &p_size, const Color &p_color, const Rect &p_clip) {
	// The intersection, component by component (rectangles apart leave a
	// negative size, so nothing is drawn for them either).
	int x0 = MAX(p_pos.x, p_clip.pos.x);
	int y0 = MAX(p_pos.y, p_clip.pos.y);
	int x1 = MIN(p_pos.x + p_size.x, p_clip.pos.x + p_clip.size.x);
	int y1 = MIN(p_pos.y + p_size.y, p_clip.pos.y + p_clip.size.y);
	if (x1 - x0 < 1 || y1 - y0 < 1) {
		return;
	}
	draw_fill_rect(Point(x0, y0), Point(x1 - x0, y1 - y0), p_color);
}

void Painter::draw_circle(const Point &p_a, const Point &p_b, const Color &p_color) {
	int x0 = MIN(p_a.x, p_b.x);
	int x1 = MAX(p_a.x, p_b.x);
	int y0 = MIN(p_a.y, p_b.y);
	double height = std::fabs((double)p_a.y - (double)p_b.y);
	int columns = x1 - x0;
	// A box without width is one column of height 0; no step is computed
	// for it, so no division by zero happens.
	double step = columns > 0 ? 2.0 / (double)columns : 0.0;
	for (int i = 0; i <= columns; i++) {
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
		draw_fill_rect(Point(x0 + i, y), Point(1, h), p_color);
	}
}

static int tile_start(int p_dest, int p_offset, int p_tile) {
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
	int tw = p_source.size.x;
	int th = p_source.size.y;
	int sx = tile_start(p_dest.pos.x, p_offset.x, tw);
	int sy = tile_start(p_dest.pos.y, p_offset.y, th);
	int dr = p_dest.pos.x + p_dest.size.x;
	int db = p_dest.pos.y + p_dest.size.y;
	for (int y = sy; y < db; y += th) {
		int ct = MAX(p_dest.pos.y - y, 0);
		int cb = MAX(y + th - db, 0);
		for (int x = sx; x < dr; x += tw) {
			int cl = MAX(p_dest.pos.x - x, 0);
			int cr = MAX(x + tw - dr, 0);
			draw_bitmap(p_bitmap, Point(MAX(x, p_dest.pos.x), MAX(y, p_dest.pos.y)),
					Rect(Point(p_source.pos.x + cl, p_source.pos.y + ct), Point(tw - cl - cr, th - ct - cb)), p_color);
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
	int X = p_pos.x, Y = p_pos.y, W = p_size.x, H = p_size.y;
	if (p_keep_proportions) {
		if (p_dir == UP || p_dir == DOWN) {
			int k = (p_size.x + 1) / 2;
			if (p_size.y > k) {
				Y = p_pos.y + (p_size.y - k) / 2;
				H = k;
			}
		} else if (p_dir == LEFT || p_dir == RIGHT) {
			int k = (p_size.y + 1) / 2;
			if (p_size.x > k) {
				X = p_pos.x + (p_size.x - k) / 2;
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
	for (int i = 0; i < h2; i++) {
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
		draw_fill_rect(Point(X + s, Y + i), Point(e - s, 1), p_color);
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
			int x = p_pos.x, y = p_pos.y, w = p_size.x, h = p_size.y;
			int m = p_box.flat.margin;
			for (int i = 0; i < m; i++) {
				// Once a ring has neither width nor height, it and every
				// ring inside it draw nothing: stop, whatever the margin.
				if (w < 1 && h < 1) {
					break;
				}
				Color ul = p_box.flat.border_upleft;
				Color dr = p_box.flat.border_downright;
				if (p_box.flat.blend) {
					const Color &c = p_box.flat.center;
					ul = Color(blend_channel(ul.r, c.r, i, m), blend_channel(ul.g, c.g, i, m), blend_channel(ul.b, c.b, i, m), ul.a);
					dr = Color(blend_channel(dr.r, c.r, i, m), blend_channel(dr.g, c.g, i, m), blend_channel(dr.b, c.b, i, m), dr.a);
				}
				draw_fill_rect(Point(x, y + h - 1), Point(w, 1), dr, p_clip);
				draw_fill_rect(Point(x + w - 1, y), Point(1, h), dr, p_clip);
				draw_fill_rect(Point(x, y), Point(w, 1), ul, p_clip);
				draw_fill_rect(Point(x, y), Point(1, h), ul, p_clip);
				x++;
				y++;
				w -= 2;
				h -= 2;
			}
			if (p_box.draw_center) {
				draw_fill_rect(Point(x, y), Point(w, h), p_box.flat.center, p_clip);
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
			int cw = W - L - R;
			int ch = H - T - B;
			const Color white(255, 255, 255, 255);
			const Point &pos = p_pos;
			const Point &size = p_size;

			if (L > 0 && T > 0) {
				draw_bitmap(bm, pos, Rect(Point(0, 0), Point(L, T)), white);
			}
			if (R > 0 && T > 0) {
				draw_bitmap(bm, Point(pos.x + size.x - R, pos.y), Rect(Point(W - R, 0), Point(R, T)), white);
			}
			if (L > 0 && B > 0) {
				draw_bitmap(bm, Point(pos.x, pos.y + size.y - B), Rect(Point(0, H - B), Point(L, B)), white);
			}
			if (R > 0 && B > 0) {
				draw_bitmap(bm, Point(pos.x + size.x - R, pos.y + size.y - B), Rect(Point(W - R, H - B), Point(R, B)), white);
			}

			struct Piece {
				Rect source;
				Rect target;
			};
			const Piece pieces[5] = {
				{ Rect(Point(L, 0), Point(cw, T)), Rect(Point(pos.x + L, pos.y), Point(size.x - L - R, T)) },
				{ Rect(Point(L, H - B), Point(cw, B)), Rect(Point(pos.x + L, pos.y + size.y - B), Point(size.x - L - R, B)) },
				{ Rect(Point(0, T), Point(L, ch)), Rect(Point(pos.x, pos.y + T), Point(L, size.y - T - B)) },
				{ Rect(Point(W - R, T), Point(R, ch)), Rect(Point(pos.x + size.x - R, pos.y + T), Point(R, size.y - T - B)) },
				{ Rect(Point(L, T), Point(cw, ch)), Rect(Point(pos.x + L, pos.y + T), Point(size.x - L - R, size.y - T - B)) },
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
