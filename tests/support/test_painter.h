#ifndef TESTS_SUPPORT_TEST_PAINTER_H
#define TESTS_SUPPORT_TEST_PAINTER_H

#include <string>
#include <vector>

#include "gui/base/painter.h"

// A painter that draws into an RGBA buffer the size of its display, the way
// the renderer's painter draws on GL: bitmaps tinted by the colour, every
// pixel blended by its source alpha, everything cut to the local rect, the
// clip rect when enabled and the display. It records its primitive calls.
class TestPainter : public GUI::Painter {
public:
	enum CallKind {
		CALL_SET_LOCAL_RECT,
		CALL_SET_CLIP_RECT,
		CALL_DRAW_RECT,
		CALL_FILL_RECT,
		CALL_DRAW_BITMAP, // whole bitmap, unrotated
		CALL_DRAW_BITMAP_REGION, // source rect, unrotated
		CALL_DRAW_BITMAP_ROTATED, // whole bitmap or source rect, with a direction
		CALL_DRAW_LINE,
		CALL_UPDATE_SCREEN_RECT,
		CALL_SET_CURSOR_BITMAP,
	};

	struct Call {
		CallKind kind;
		GUI::Point pos = GUI::Point();
		GUI::Point size = GUI::Point();
		GUI::Rect rect = GUI::Rect(); // source, clip, local or screen rect
		GUI::Color color = GUI::Color();
		int bitmap = -1;
		GUI::Direction dir = GUI::RIGHT;
		bool enabled = false;
	};

	struct Bitmap {
		bool live = false;
		bool alpha = false;
		int width = 0;
		int height = 0;
		std::vector<GUI::Color> pixels;
	};

	std::vector<Call> calls;
	std::vector<Bitmap> bitmaps;
	int pixel_writes = 0;
	int created_bitmaps = 0;

	explicit TestPainter(GUI::Point p_display = GUI::Point(64, 64), GUI::Color p_background = GUI::Color(0, 0, 0, 255));

	GUI::Color pixel(int p_x, int p_y) const;
	// Calls of one kind, in order.
	std::vector<Call> calls_of(CallKind p_kind) const;
	void clear_calls() { calls.clear(); }
	void clear_screen(GUI::Color p_color);
	// A bitmap of one colour, for glyphs and slices.
	int make_bitmap(GUI::Point p_size, GUI::Color p_color, bool p_alpha = false);

	void set_local_rect(const GUI::Rect &p_rect) override;
	void set_clip_rect(bool p_enabled, const GUI::Rect &p_rect) override;
	bool has_clip_rect() override { return clip_enabled; }
	GUI::Rect get_clip_rect() override { return clip; }
	GUI::Rect get_local_rect() override { return local; }
	void draw_rect(const GUI::Point &p_pos, const GUI::Point &p_size, const GUI::Color &p_color) override;
	using GUI::Painter::draw_fill_rect;
	void draw_fill_rect(const GUI::Point &p_pos, const GUI::Point &p_size, const GUI::Color &p_color) override;
	int load_bitmap(const String &p_file) override;
	int create_bitmap(const GUI::Point &p_size, GUI::BitmapMode p_mode = GUI::MODE_PIXMAP, bool p_alpha = false) override;
	GUI::Color get_bitmap_pixel(int p_bitmap, const GUI::Point &p_pos) override;
	void set_bitmap_pixel(int p_bitmap, const GUI::Point &p_pos, const GUI::Color &p_color, Uint8 p_alpha = 255) override;
	bool is_bitmap_valid(int p_bitmap) override;
	void draw_bitmap(int p_bitmap, const GUI::Point &p_pos, const GUI::Color &p_color) override;
	void draw_bitmap(int p_bitmap, const GUI::Point &p_pos, const GUI::Rect &p_source, const GUI::Color &p_color) override;
	void draw_line(const GUI::Point &p_from, const GUI::Point &p_to, const GUI::Color &p_color, int p_width = 1, Uint8 p_alpha = 255) override;
	void draw_bitmap(int p_bitmap, const GUI::Point &p_pos, GUI::Direction p_dir, const GUI::Color &p_color) override;
	void draw_bitmap(int p_bitmap, const GUI::Point &p_pos, const GUI::Rect &p_source, GUI::Direction p_dir, const GUI::Color &p_color) override;
	using GUI::Painter::draw_tiled_bitmap;
	void draw_tiled_bitmap(int p_bitmap, const GUI::Rect &p_dest, const GUI::Point &p_offset, const GUI::Color &p_color) override;
	GUI::Point get_bitmap_size(int p_bitmap) override;
	void remove_bitmap(int p_bitmap) override;
	void update_screen() override {}
	void update_screen_rect(const GUI::Rect &p_rect) override;
	GUI::Point get_display_size() override { return display; }
	void set_cursor_pos(const GUI::Point &, bool) override {}
	int get_fullscreen_mode_count() override { return 0; }
	GUI::Point get_fullscreen_mode(int) override { return GUI::Point(); }
	void set_fullscreen(bool, int) override {}
	bool is_fullscreen() override { return false; }
	void set_key_repeat(int, int) override {}
	int get_key_repeat_rate() override { return 0; }
	int get_key_repeat_delay() override { return 0; }
	void set_window_icon(int) override {}
	void set_cursor_visible(bool) override {}
	void set_default_cursor_bitmap(int, const GUI::Point &) override {}
	void set_cursor_bitmap(int p_bitmap, const GUI::Point &p_hotspot) override;
	void set_display_title(const String &, const String &) override {}

private:
	GUI::Point display;
	std::vector<GUI::Color> screen;
	GUI::Rect local;
	GUI::Rect clip;
	bool clip_enabled = false;

	// Blends one pixel given in local coordinates, if it is not cut away.
	void plot(int64_t p_x, int64_t p_y, const GUI::Color &p_color);
	void blit(int p_bitmap, const GUI::Point &p_pos, const GUI::Rect &p_source, GUI::Direction p_dir, const GUI::Color &p_tint);
};

#endif
