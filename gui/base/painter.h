#ifndef GUI_BASE_PAINTER_H
#define GUI_BASE_PAINTER_H

#include "gui/base/gui_types.h"
#include "gui/base/style_box.h"
#include "types/string/ustring.h"

namespace GUI {

enum BitmapMode {
	MODE_ALPHA_MASK = 0,
	MODE_PIXMAP = 1
};

// The one way the toolkit draws. Implementations supply the primitive
// operations; the base keeps the font store, the clip and local-rect stacks,
// and builds text, shapes, style boxes and XPM pictures from the primitives.
// Positions are relative to the local rect's top-left corner.
class Painter {
public:
	enum {
		MAX_FONTS = 32,
		STACK_SIZE = 128
	};

private:
	struct Glyph {
		Uint32 top;
		int bitmap;
		Uint32 code;
		Rect rect;
		Glyph *next;
	};

	struct Font {
		Glyph *chains[256];
		int height;
		int ascent;
		bool valid;
	};

	struct Data {
		Font fonts[MAX_FONTS];
		Rect clip_stack[STACK_SIZE];
		int clip_count;
		Rect local_stack[STACK_SIZE];
		int local_count;
	};

	Data *data;

	// The part of the display that drawing reaches (the local rect, the
	// clip rect when set, the display), in local coordinates, wide, held to
	// the int coordinates: a shape walks its rows, columns, rings or tiles
	// there only, whatever its size. Right and bottom outside.
	struct Area {
		int64_t left, top, right, bottom;
	};
	Area visible_area();

	const Glyph *find_glyph(int p_font, Uint32 p_code) const;
	void free_glyphs(int p_font);
	Rect stack_base() const;

public:
	virtual void set_local_rect(const Rect &p_rect) = 0;
	virtual void set_clip_rect(bool p_enabled, const Rect &p_rect) = 0;
	virtual bool has_clip_rect() = 0;
	virtual Rect get_clip_rect() = 0;
	virtual Rect get_local_rect() = 0;
	virtual void draw_rect(const Point &p_pos, const Point &p_size, const Color &p_color) = 0;
	virtual void draw_fill_rect(const Point &p_pos, const Point &p_size, const Color &p_color) = 0;
	// The part of (pos, size) inside p_clip.
	virtual void draw_fill_rect(const Point &p_pos, const Point &p_size, const Color &p_color, const Rect &p_clip);
	virtual int load_bitmap(const String &p_file) = 0;
	virtual int create_bitmap(const Point &p_size, BitmapMode p_mode = MODE_PIXMAP, bool p_alpha = false) = 0;
	virtual Color get_bitmap_pixel(int p_bitmap, const Point &p_pos) = 0;
	virtual void set_bitmap_pixel(int p_bitmap, const Point &p_pos, const Color &p_color, Uint8 p_alpha = 255) = 0;
	// A block of pixels, row after row (p_pixels[y * width + x]), each with
	// its own alpha in .a. The base goes pixel by pixel; a painter over
	// textures moves the block at once.
	virtual void set_bitmap_pixels(int p_bitmap, const Rect &p_rect, const Color *p_pixels);
	virtual void get_bitmap_pixels(int p_bitmap, const Rect &p_rect, Color *r_pixels);
	// A new pixmap holding p_size pixels given as for set_bitmap_pixels;
	// -1 when it cannot be made.
	virtual int create_bitmap_from_pixels(const Point &p_size, bool p_alpha, const Color *p_pixels);
	virtual bool is_bitmap_valid(int p_bitmap) = 0;
	// Bitmaps are drawn with their own colours (a white modulation) unless a
	// colour is given; text and glyphs in opaque black.
	virtual void draw_bitmap(int p_bitmap, const Point &p_pos, const Color &p_color = Color(255, 255, 255, 255)) = 0;
	virtual void draw_bitmap(int p_bitmap, const Point &p_pos, const Rect &p_source, const Color &p_color = Color(255, 255, 255, 255)) = 0;
	virtual void draw_line(const Point &p_from, const Point &p_to, const Color &p_color, int p_width = 1, Uint8 p_alpha = 255) = 0;
	// Filled ellipse inscribed in the box spanned by the two points.
	virtual void draw_circle(const Point &p_a, const Point &p_b, const Color &p_color);
	virtual void draw_bitmap(int p_bitmap, const Point &p_pos, Direction p_dir, const Color &p_color = Color(255, 255, 255, 255)) = 0;
	// DOWN puts the region's pixel (u, v) at (pos.x + h - 1 - v, pos.y + u).
	virtual void draw_bitmap(int p_bitmap, const Point &p_pos, const Rect &p_source, Direction p_dir, const Color &p_color = Color(255, 255, 255, 255)) = 0;
	// Tiles the source region over p_dest, the tile grid passing through p_offset.
	virtual void draw_tiled_bitmap_region(int p_bitmap, const Rect &p_source, const Rect &p_dest, const Point &p_offset, const Color &p_color = Color(255, 255, 255, 255));
	virtual void draw_tiled_bitmap(int p_bitmap, const Rect &p_dest, const Point &p_offset, const Color &p_color = Color(255, 255, 255, 255)) = 0;
	virtual void draw_tiled_bitmap(int p_bitmap, const Rect &p_dest, const Color &p_color = Color(255, 255, 255, 255));
	virtual Point get_bitmap_size(int p_bitmap) = 0;
	virtual void remove_bitmap(int p_bitmap) = 0;
	// p_pos is the left end of the baseline. A clip width of 0 or more stops
	// at the first glyph that would pass it.
	virtual void draw_text(int p_font, const Point &p_pos, const String &p_text, const Color &p_color = Color(0, 0, 0, 255), int p_clip_w = -1);
	virtual void draw_char(int p_font, const Point &p_pos, const wchar_t &p_char, const Color &p_color = Color(0, 0, 0, 255));
	virtual void draw_text(int p_font, const Point &p_pos, const String &p_text, Direction p_dir, const Color &p_color = Color(0, 0, 0, 255), int p_clip_w = -1);
	virtual int get_font_char_width(int p_font, unsigned int p_char);
	virtual int get_font_string_width(int p_font, const String &p_text);
	virtual int get_font_height(int p_font);
	virtual int get_font_ascent(int p_font);
	virtual int get_font_descent(int p_font);
	// The lowest free font id, or -1 when all are taken.
	virtual int create_font(int p_height, int p_ascent);
	virtual bool is_font_valid(int p_font);
	virtual void erase_font(int p_font);
	// Also removes every bitmap the font's glyphs use.
	virtual void erase_font_and_bitmaps(int p_font);
	// Adds the glyph, or replaces the font's glyph for that character.
	virtual void font_add_char(int p_font, unsigned int p_char, int p_bitmap, const Rect &p_rect, unsigned int p_top = 0);
	virtual void update_screen() = 0;
	virtual void update_screen_rect(const Rect &p_rect) = 0;
	virtual Point get_display_size() = 0;
	virtual void set_cursor_pos(const Point &p_pos, bool p_flag = false) = 0;
	virtual int get_fullscreen_mode_count() = 0;
	virtual Point get_fullscreen_mode(int p_index) = 0;
	virtual void set_fullscreen(bool p_fullscreen, int p_mode = -1) = 0;
	virtual bool is_fullscreen() = 0;
	virtual void set_key_repeat(int p_delay, int p_rate) = 0;
	virtual int get_key_repeat_rate() = 0;
	virtual int get_key_repeat_delay() = 0;
	virtual void set_window_icon(int p_bitmap) = 0;
	virtual void set_cursor_visible(bool p_visible) = 0;
	virtual void set_default_cursor_bitmap(int p_bitmap, const Point &p_hotspot) = 0;
	virtual void set_cursor_bitmap(int p_bitmap, const Point &p_hotspot) = 0;
	virtual void set_display_title(const String &p_title, const String &p_icon_title) = 0;
	virtual ~Painter();

	// Clip stack, in screen pixels: a pushed rectangle is relative to the
	// top local rect and cut to it and to the clip below.
	void push_clip_rect(const Rect &p_rect);
	void pop_clip_rect();
	void reset_clip_rect_stack();
	// Local stack: a pushed rectangle is relative to the one below it and
	// not cut by it.
	void push_local_rect(const Rect &p_rect);
	void pop_local_rect();
	void reset_local_rect_stack();

	void draw_arrow(const Point &p_pos, const Point &p_size, Direction p_dir, const Color &p_color, bool p_keep_proportions = true);

	void draw_stylebox(const StyleBox &p_box, const Point &p_pos, const Point &p_size, const Rect &p_clip);
	void draw_stylebox(const StyleBox &p_box, const Point &p_pos, const Point &p_size);
	int get_stylebox_margin(const StyleBox &p_box, Margin p_margin);
	Point get_stylebox_offset(const StyleBox &p_box);
	Point get_stylebox_min_size(const StyleBox &p_box, bool p_with_bitmap = false);

	// A bitmap from an XPM picture of p_line_count lines; -1 when refused.
	// Reads no line beyond p_line_count and no byte beyond a line's end.
	int load_xpm(const char *const *p_xpm, int p_line_count);

	Painter();
	Painter(const Painter &) = delete;
	Painter &operator=(const Painter &) = delete;
};

} // namespace GUI

#endif
