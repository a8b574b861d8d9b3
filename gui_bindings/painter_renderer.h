#ifndef GUI_BINDINGS_PAINTER_RENDERER_H
#define GUI_BINDINGS_PAINTER_RENDERER_H

#include "gui/base/painter.h"
#include "render/texture.h"
#include "types/iapi/iref.h"
#include "types/image/image.h"

// The GUI's painter over the engine renderer: every rectangle, bitmap and
// glyph becomes one quad in screen pixels (origin top-left, y down), and
// bitmaps are engine textures in a fixed table of slots. The caller sets the
// projection and the material before the GUI is drawn. Slot 0 holds the
// built-in font, slot 1 the default mouse cursor.
class PainterRenderer : public GUI::Painter {
public:
	enum {
		MAX_BITMAPS = 4096
	};

	struct Bitmap {
		IRef<Texture> texture; // the slot is in use exactly when set
		int width;
		int height;
		String name; // the file it came from
		Bitmap() :
				width(-1), height(-1) {}
	};

private:
	GUI::Rect local_rect;
	GUI::Rect clip_rect;
	bool clip_enabled;
	GUI::Point screen_size;
	int cursor_bitmap;
	GUI::Point cursor_hotspot;
	int default_cursor_bitmap;
	GUI::Point default_cursor_hotspot;
	bool cursor_visible;
	Bitmap *bitmaps;

	// Cuts the target rectangle to the local rect, the clip rect and the
	// screen; false when nothing of it is left.
	bool clip_target(GUI::Rect &r_rect) const;
	int first_free_slot() const;

public:
	void set_local_rect(const GUI::Rect &p_rect) override;
	void set_clip_rect(bool p_enabled, const GUI::Rect &p_rect) override;
	bool has_clip_rect() override;
	GUI::Rect get_clip_rect() override;
	GUI::Rect get_local_rect() override;
	void draw_rect(const GUI::Point &p_pos, const GUI::Point &p_size, const GUI::Color &p_color) override;
	using GUI::Painter::draw_fill_rect;
	void draw_fill_rect(const GUI::Point &p_pos, const GUI::Point &p_size, const GUI::Color &p_color) override;
	int load_bitmap(const String &p_file) override;
	int create_bitmap(const GUI::Point &p_size, GUI::BitmapMode p_mode = GUI::MODE_PIXMAP, bool p_alpha = false) override;
	GUI::Color get_bitmap_pixel(int p_bitmap, const GUI::Point &p_pos) override;
	void set_bitmap_pixel(int p_bitmap, const GUI::Point &p_pos, const GUI::Color &p_color, Uint8 p_alpha = 255) override;
	// One upload of the whole block; one read-back of the texture.
	void set_bitmap_pixels(int p_bitmap, const GUI::Rect &p_rect, const GUI::Color *p_pixels) override;
	void get_bitmap_pixels(int p_bitmap, const GUI::Rect &p_rect, GUI::Color *r_pixels) override;
	// The texture is made with its pixels in one step.
	int create_bitmap_from_pixels(const GUI::Point &p_size, bool p_alpha, const GUI::Color *p_pixels) override;
	bool is_bitmap_valid(int p_bitmap) override;
	void draw_bitmap(int p_bitmap, const GUI::Point &p_pos, const GUI::Color &p_color) override;
	void draw_bitmap(int p_bitmap, const GUI::Point &p_pos, const GUI::Rect &p_source, const GUI::Color &p_color) override;
	// No lines in this painter.
	void draw_line(const GUI::Point &p_from, const GUI::Point &p_to, const GUI::Color &p_color, int p_width = 1, Uint8 p_alpha = 255) override;
	// Rotated bitmaps are not supported: reported, nothing drawn.
	void draw_bitmap(int p_bitmap, const GUI::Point &p_pos, GUI::Direction p_dir, const GUI::Color &p_color) override;
	void draw_bitmap(int p_bitmap, const GUI::Point &p_pos, const GUI::Rect &p_source, GUI::Direction p_dir, const GUI::Color &p_color) override;
	using GUI::Painter::draw_tiled_bitmap;
	void draw_tiled_bitmap(int p_bitmap, const GUI::Rect &p_dest, const GUI::Point &p_offset, const GUI::Color &p_color) override;
	GUI::Point get_bitmap_size(int p_bitmap) override;
	void remove_bitmap(int p_bitmap) override;
	void update_screen() override;
	void update_screen_rect(const GUI::Rect &p_rect) override;
	GUI::Point get_display_size() override;
	void set_cursor_pos(const GUI::Point &p_pos, bool p_flag = false) override;
	int get_fullscreen_mode_count() override;
	GUI::Point get_fullscreen_mode(int p_index) override;
	void set_fullscreen(bool p_fullscreen, int p_mode = -1) override;
	bool is_fullscreen() override;
	void set_key_repeat(int p_delay, int p_rate) override;
	int get_key_repeat_rate() override;
	int get_key_repeat_delay() override;
	void set_window_icon(int p_bitmap) override;
	void set_cursor_visible(bool p_visible) override;
	void set_default_cursor_bitmap(int p_bitmap, const GUI::Point &p_hotspot) override;
	void set_cursor_bitmap(int p_bitmap, const GUI::Point &p_hotspot) override;
	void set_display_title(const String &p_title, const String &p_icon_title) override;

	// A width or height below 0 takes the texture's own.
	virtual int create_bitmap_from_texture(IRef<Texture> p_texture, int p_width = -1, int p_height = -1, String p_name = "");
	virtual int create_bitmap_from_image(const Image &p_image, String p_name = "");

	// The painter never learns the window size by itself.
	void set_screen_size(GUI::Point p_size);
	// The cursor for the frame under the pointer, else the default one.
	void draw_cursor(const GUI::Point &p_pos);

	PainterRenderer();
	~PainterRenderer() override;
};

#endif
