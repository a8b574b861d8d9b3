/*
 * Draw calls take positions relative to the local rect, shift them to screen pixels, cut them to
 * what may be seen and send one quad to the renderer. Bitmap ids are indexes into a table whose
 * entries pair a texture with the size asked for; textures made here have their sides rounded up
 * to powers of two, so the two sizes can differ. The creating and loading methods end in
 * create_bitmap_from_texture, which takes the lowest free slot. The renderer must exist before the
 * painter is built, and the local rect, clip rect and screen size must be set before drawing.
 */
#include "gui_bindings/painter_renderer.h"

#include "fileio/image_loader.h"
#include "gui_bindings/builtin_font.h"
#include "os/memory.h"
#include "render/renderer.h"
#include "types/error_macros.h"

// The default mouse cursor: "X" black, "." white, the rest transparent;
// the arrow's tip is pixel (0, 0).
static const char *_default_cursor[32] = {
	"X                               ",
	"XX                              ",
	"X.X                             ",
	"X..X                            ",
	"X...X                           ",
	"X....X                          ",
	"X.....X                         ",
	"X......X                        ",
	"X.......X                       ",
	"X........X                      ",
	"X.....XXXXX                     ",
	"X..X..X                         ",
	"X.X X..X                        ",
	"XX  X..X                        ",
	"X    X..X                       ",
	"     X..X                       ",
	"      X..X                      ",
	"      X..X                      ",
	"       XX                       ",
	"                                ",
	"                                ",
	"                                ",
	"                                ",
	"                                ",
	"                                ",
	"                                ",
	"                                ",
	"                                ",
	"                                ",
	"                                ",
	"                                ",
	"                                ",
};

// The painter draws a bitmap at its own size, where a mipmapped texture
// shows its first level alone (the magnification filter applies): pixmaps
// are made without mipmaps, which the GL would otherwise derive again on
// every write.
static const unsigned int PIXMAP_FLAGS = Texture::FLAG_FILTER | Texture::FLAG_REPEAT;

// Doubles from 1 until the value is reached: 100 gives 128 and 64 stays 64. Zero and negative
// sizes come back unchanged, and the result stops at 1 << 30 because one more shift would overflow
// an int.
static int next_power_of_two(int p_value) {
	if (p_value <= 0) {
		return p_value;
	}
	int p = 1;
	while (p < p_value && p < (1 << 30)) {
		p <<= 1;
	}
	return p;
}

PainterRenderer::PainterRenderer() :
		clip_enabled(false),
		cursor_bitmap(GUI::INVALID_BITMAP_ID),
		default_cursor_bitmap(1),
		cursor_visible(true) {
	// The table is allocated before anything can fail, so the other methods can index it even when
	// the constructor leaves early.
	bitmaps = memnew_arr(Bitmap, MAX_BITMAPS);

	// Slot 0: the font, white with the glyphs' coverage as alpha.
	Image font_image(BUILTIN_FONT_TEXTURE_SIZE, BUILTIN_FONT_TEXTURE_SIZE, Image::FORMAT_GRAYSCALE_ALPHA);
	for (int y = 0; y < BUILTIN_FONT_TEXTURE_SIZE; y++) {
		for (int x = 0; x < BUILTIN_FONT_TEXTURE_SIZE; x++) {
			Uint8 a = builtin_font_texture[y * BUILTIN_FONT_TEXTURE_SIZE + x];
			font_image.put_pixel(x, y, Color(255, 255, 255, a));
		}
	}
	Renderer *renderer = Renderer::get_singleton();
	// Without a renderer the constructor ends here: slots 0 and 1 stay empty and no font is
	// registered.
	ERR_FAIL_COND(!renderer, "!renderer");
	IRef<Texture> font_texture = renderer->create_texture();
	// The slot is filled only once the load has succeeded, since a set texture is what marks a
	// slot as taken.
	if (!font_texture.is_null() && font_texture->load(font_image, Texture::FLAGS_DEFAULT) == OK) {
		bitmaps[0].texture = font_texture;
		bitmaps[0].width = font_texture->get_width();
		bitmaps[0].height = font_texture->get_height();
	}
	int font = create_font(BUILTIN_FONT_HEIGHT, BUILTIN_FONT_ASCENT);
	for (int i = 0; i < BUILTIN_FONT_CHARS; i++) {
		// Each row holds the character code, then the glyph's x, y, width and height in the font
		// texture, then one more number handed on with the glyph.
		const int *r = builtin_font_charrects[i];
		font_add_char(font, (unsigned int)r[0], 0, GUI::Rect(GUI::Point(r[1], r[2]), GUI::Point(r[3], r[4])), (unsigned int)r[5]);
	}

	// Slot 1: the arrow.
	Image cursor_image(32, 32, Image::FORMAT_RGBA);
	for (int y = 0; y < 32; y++) {
		for (int x = 0; x < 32; x++) {
			char c = _default_cursor[y][x];
			Color color(0, 0, 0, 0);
			if (c == 'X') {
				color = Color(0, 0, 0, 255);
			} else if (c == '.') {
				color = Color(255, 255, 255, 255);
			}
			cursor_image.put_pixel(x, y, color);
		}
	}
	IRef<Texture> cursor_texture = renderer->create_texture();
	if (!cursor_texture.is_null() && cursor_texture->load(cursor_image, Texture::FLAGS_DEFAULT) == OK) {
		bitmaps[1].texture = cursor_texture;
		bitmaps[1].width = 32;
		bitmaps[1].height = 32;
	}
}

PainterRenderer::~PainterRenderer() {
	// Destroying the entries also drops the texture references they hold.
	if (bitmaps) {
		memdelete_arr(bitmaps);
	}
}

/* Geometry state */

void PainterRenderer::set_local_rect(const GUI::Rect &p_rect) {
	local_rect = p_rect;
}

// The clip rect is in screen pixels, not relative to the local rect, because clip_target applies
// it after the position has been shifted. The rect is stored even when clipping is off, so
// get_clip_rect can return one that is not in force; has_clip_rect tells which.
void PainterRenderer::set_clip_rect(bool p_enabled, const GUI::Rect &p_rect) {
	clip_enabled = p_enabled;
	clip_rect = p_rect;
}

bool PainterRenderer::has_clip_rect() {
	return clip_enabled;
}

GUI::Rect PainterRenderer::get_clip_rect() {
	return clip_rect;
}

GUI::Rect PainterRenderer::get_local_rect() {
	return local_rect;
}

void PainterRenderer::set_screen_size(GUI::Point p_size) {
	screen_size = p_size;
}

GUI::Point PainterRenderer::get_display_size() {
	return screen_size;
}

bool PainterRenderer::clip_target(GUI::Rect &r_rect) const {
	// With a local rect at (10, 10) of size 100x50, a 20x20 fill at (90, 0) arrives here as (100,
	// 10) and leaves as 10x20, since the local rect ends at x = 110.
	GUI::Rect r = r_rect.clip(local_rect);
	if (clip_enabled) {
		r = r.clip(clip_rect);
	}
	r = r.clip(GUI::Rect(GUI::Point(), screen_size));
	// The cut rectangle is written back even when the answer is false, so callers must leave at
	// once and not draw it.
	r_rect = r;
	return r.size.x >= 1 && r.size.y >= 1;
}

/* Rectangles */

void PainterRenderer::draw_fill_rect(const GUI::Point &p_pos, const GUI::Point &p_size, const GUI::Color &p_color) {
	GUI::Rect c(p_pos + local_rect.pos, p_size);
	if (!clip_target(c)) {
		return;
	}
	Renderer *renderer = Renderer::get_singleton();
	if (!renderer) {
		return;
	}
	float x0 = (float)c.pos.x, y0 = (float)c.pos.y;
	float x1 = x0 + (float)c.size.x, y1 = y0 + (float)c.size.y;
	// These corners run counter-clockwise on the screen, while those of draw_bitmap run clockwise.
	// The material in force must therefore show both windings, or one of the two kinds of quad
	// disappears.
	const Vector3 vertices[4] = { Vector3(x0, y0, 0), Vector3(x0, y1, 0), Vector3(x1, y1, 0), Vector3(x1, y0, 0) };
	const Color col(p_color.r, p_color.g, p_color.b, p_color.a);
	const Color colors[4] = { col, col, col, col };
	renderer->render_primitive(4, vertices, nullptr, nullptr, colors, nullptr);
}

void PainterRenderer::draw_rect(const GUI::Point &p_pos, const GUI::Point &p_size, const GUI::Color &p_color) {
	int w = p_size.x, h = p_size.y;
	// Without this check a zero size would still draw strips one pixel thick.
	if (w <= 0 || h <= 0) {
		return;
	}
	// The outline is four strips, one pixel thick, lying inside the rectangle: for a size of 10x6
	// the bottom strip is at y + 5 and the right one at x + 9. Each strip is clipped by itself, so
	// an edge outside the visible area is dropped while the others still show.
	draw_fill_rect(p_pos, GUI::Point(w, 1), p_color);
	// Points add held to the int coordinates: an edge past them is off
	// the screen either way.
	draw_fill_rect(p_pos + GUI::Point(0, h - 1), GUI::Point(w, 1), p_color);
	draw_fill_rect(p_pos, GUI::Point(1, h), p_color);
	draw_fill_rect(p_pos + GUI::Point(w - 1, 0), GUI::Point(1, h), p_color);
}

void PainterRenderer::draw_line(const GUI::Point &p_from, const GUI::Point &p_to, const GUI::Color &p_color, int p_width, Uint8 p_alpha) {
	(void)p_from;
	(void)p_to;
	(void)p_color;
	(void)p_width;
	(void)p_alpha;
}

/* Bitmap store */

int PainterRenderer::first_free_slot() const {
	// The lowest free slot wins, so the id of a removed bitmap is soon given to another one.
	// Whoever keeps an id past remove_bitmap may end up drawing a stranger's bitmap.
	for (int i = 0; i < MAX_BITMAPS; i++) {
		if (bitmaps[i].texture.is_null()) {
			return i;
		}
	}
	return GUI::INVALID_BITMAP_ID;
}

bool PainterRenderer::is_bitmap_valid(int p_bitmap) {
	// The invalid id is an ordinary answer and gives false without a report, as does an empty
	// slot. An id outside the table is reported as an error.
	if (p_bitmap == GUI::INVALID_BITMAP_ID) {
		return false;
	}
	ERR_FAIL_INDEX_V(p_bitmap, MAX_BITMAPS, false, "p_bitmap", "MAX_BITMAPS");
	return !bitmaps[p_bitmap].texture.is_null();
}

GUI::Point PainterRenderer::get_bitmap_size(int p_bitmap) {
	if (!is_bitmap_valid(p_bitmap)) {
		return GUI::Point();
	}
	return GUI::Point(bitmaps[p_bitmap].width, bitmaps[p_bitmap].height);
}

void PainterRenderer::remove_bitmap(int p_bitmap) {
	ERR_FAIL_COND(!is_bitmap_valid(p_bitmap), "!is_bitmap_valid( p_bitmap )");
	// A fresh entry drops this slot's reference and frees the slot. A texture that load_bitmap
	// shared with another slot lives on there.
	bitmaps[p_bitmap] = Bitmap();
}

int PainterRenderer::create_bitmap_from_texture(IRef<Texture> p_texture, int p_width, int p_height, String p_name) {
	ERR_FAIL_COND_V(p_texture.is_null(), GUI::INVALID_BITMAP_ID, "p_texture.is_null()", "GUI::INVALID_BITMAP_ID");
	int slot = first_free_slot();
	if (slot < 0) {
		ERR_PRINT("Bitmap array full!");
		return GUI::INVALID_BITMAP_ID;
	}
	Bitmap &b = bitmaps[slot];
	b.texture = p_texture;
	// The size kept here is the one callers see and may be smaller than the texture: a 100x50
	// bitmap sits in a 128x64 texture. A size of 0 is kept as given, and then drawing the whole
	// bitmap shows nothing.
	b.width = p_width < 0 ? p_texture->get_width() : p_width;
	b.height = p_height < 0 ? p_texture->get_height() : p_height;
	b.name = p_name;
	return slot;
}

int PainterRenderer::create_bitmap(const GUI::Point &p_size, GUI::BitmapMode p_mode, bool p_alpha) {
	(void)p_mode;
	Renderer *renderer = Renderer::get_singleton();
	ERR_FAIL_COND_V(!renderer, GUI::INVALID_BITMAP_ID, "!renderer", "GUI::INVALID_BITMAP_ID");
	IRef<Texture> texture = renderer->create_texture();
	ERR_FAIL_COND_V(texture.is_null(), GUI::INVALID_BITMAP_ID, "!texture", "GUI::INVALID_BITMAP_ID");
	// Only the texture is rounded up; the size asked for is what goes into the slot below.
	Error err = texture->create(next_power_of_two(p_size.x), next_power_of_two(p_size.y), p_alpha ? Image::FORMAT_RGBA : Image::FORMAT_RGB, PIXMAP_FLAGS);
	ERR_FAIL_COND_V(err, GUI::INVALID_BITMAP_ID, "err", "GUI::INVALID_BITMAP_ID");
	return create_bitmap_from_texture(texture, p_size.x, p_size.y, "");
}

int PainterRenderer::create_bitmap_from_image(const Image &p_image, String p_name) {
	// The image belongs to the caller, so the enlarging is done on a copy.
	Image copy = p_image;
	int w = copy.get_width(), h = copy.get_height();
	int w2 = next_power_of_two(w), h2 = next_power_of_two(h);
	if (w2 != w || h2 != h) {
		// The crop enlarges here: a 30x20 image becomes 32x32. The original w and h go into the
		// slot, so drawing the whole bitmap leaves the added area out.
		copy.crop(w2, h2, false);
	}
	Renderer *renderer = Renderer::get_singleton();
	ERR_FAIL_COND_V(!renderer, GUI::INVALID_BITMAP_ID, "!renderer", "GUI::INVALID_BITMAP_ID");
	IRef<Texture> texture = renderer->create_texture();
	ERR_FAIL_COND_V(texture.is_null(), GUI::INVALID_BITMAP_ID, "!texture", "GUI::INVALID_BITMAP_ID");
	// Just the plain grey format gets this flag. Grey files read by load_bitmap do not come this
	// way with it, as they have been turned into grey with alpha by then.
	unsigned int flags = copy.get_format() == Image::FORMAT_GRAYSCALE ? (unsigned int)Texture::FLAG_USE_GRAYSCALE_AS_INTENSITY : 0u;
	Error err = texture->load(copy, flags);
	ERR_FAIL_COND_V(err != OK, GUI::INVALID_BITMAP_ID, "err != OK", "GUI::INVALID_BITMAP_ID");
	int id = create_bitmap_from_texture(texture, w, h, "");
	if (id >= 0) {
		// The name is set once a slot is known; load_bitmap finds the bitmap again by it.
		bitmaps[id].name = p_name;
	}
	return id;
}

int PainterRenderer::load_bitmap(const String &p_file) {
	if (!p_file.empty()) {
		// A file that is already loaded is not read again: a second slot is given the same
		// texture. Each id can be removed without harming the other, but pixels written through
		// one show in both.
		for (int i = 0; i < MAX_BITMAPS; i++) {
			if (bitmaps[i].texture.is_null() || !(bitmaps[i].name == p_file)) {
				continue;
			}
			int slot = first_free_slot();
			if (slot < 0) {
				ERR_PRINT("Bitmap array full!");
				return GUI::INVALID_BITMAP_ID;
			}
			bitmaps[slot] = bitmaps[i];
			return slot;
		}
	}
	Image image;
	Error err = ImageLoader::load_image(p_file, &image, nullptr);
	if (err != OK) {
		String text = String("can't load: ") + p_file;
		// The converted text is held in a local so that the pointer passed to the print stays
		// valid.
		CharString ascii = text.ascii();
		ERR_PRINT(ascii.get_data());
		ERR_FAIL_COND_V(err != OK, GUI::INVALID_BITMAP_ID, "err != OK", "GUI::INVALID_BITMAP_ID");
	}
	if (image.get_format() != Image::FORMAT_GRAYSCALE) {
		return create_bitmap_from_image(image, p_file);
	}
	// A grey image becomes white shaped by its grey levels.
	int w = image.get_width(), h = image.get_height();
	Image mask(w, h, Image::FORMAT_GRAYSCALE_ALPHA);
	for (int y = 0; y < h; y++) {
		for (int x = 0; x < w; x++) {
			// A grey level of 200 becomes white with alpha 200, and black becomes fully
			// transparent.
			Color grey = image.get_pixel(x, y);
			mask.put_pixel(x, y, Color(255, 255, 255, grey.r));
		}
	}
	return create_bitmap_from_image(mask, p_file);
}

void PainterRenderer::set_bitmap_pixel(int p_bitmap, const GUI::Point &p_pos, const GUI::Color &p_color, Uint8 p_alpha) {
	ERR_FAIL_COND(!is_bitmap_valid(p_bitmap), "!is_bitmap_valid(p_bitmap)");
	IRef<Texture> &texture = bitmaps[p_bitmap].texture;
	// The limits are those of the texture, not of the bitmap: in a bitmap 100 wide with a texture
	// 128 wide, x may go up to 127.
	ERR_FAIL_COND(p_pos.x < 0 || p_pos.y < 0 || p_pos.x >= texture->get_width() || p_pos.y >= texture->get_height(),
			"p_pos.x < 0 || p_pos.y < 0 || p_pos.x >= texture->get_width() || p_pos.y >= texture->get_height()");
	// The single pixel is built in the texture's own format, so the paste matches whatever format
	// the bitmap was made with.
	Image pixel(1, 1, texture->get_format());
	// The alpha comes from p_alpha; the one inside p_color is ignored.
	pixel.put_pixel(0, 0, Color(p_color.r, p_color.g, p_color.b, p_alpha));
	texture->paste_area(p_pos.x, p_pos.y, pixel);
}

GUI::Color PainterRenderer::get_bitmap_pixel(int p_bitmap, const GUI::Point &p_pos) {
	ERR_FAIL_COND_V(!is_bitmap_valid(p_bitmap), GUI::Color(), "!is_bitmap_valid(p_bitmap)", "GUI::Color()");
	IRef<Texture> &texture = bitmaps[p_bitmap].texture;
	ERR_FAIL_COND_V(p_pos.x < 0 || p_pos.y < 0 || p_pos.x >= texture->get_width() || p_pos.y >= texture->get_height(), GUI::Color(),
			"p_pos.x < 0 || p_pos.y < 0 || p_pos.x >= texture->get_width() || p_pos.y >= texture->get_height()", "GUI::Color()");
	GUI::Color c;
	// Even one pixel costs a read-back of the whole texture, so loops over many pixels should ask
	// for a block.
	get_bitmap_pixels(p_bitmap, GUI::Rect(p_pos, GUI::Point(1, 1)), &c);
	return c;
}

namespace {

bool texture_block_fits(const Texture *p_texture, const GUI::Rect &p_rect) {
	// The position is subtracted from the texture's side instead of being added to the size, as
	// the sum could overflow for huge values. At x = 120 in a texture 128 wide, a width of 8 fits
	// and 10 does not. A position past the edge leaves a negative room, which even an empty block
	// fails.
	return p_rect.pos.x >= 0 && p_rect.pos.y >= 0 && p_rect.size.x >= 0 && p_rect.size.y >= 0 &&
			p_rect.size.x <= p_texture->get_width() - p_rect.pos.x && p_rect.size.y <= p_texture->get_height() - p_rect.pos.y;
}

bool format_has_alpha(Image::Format p_format) {
	return p_format == Image::FORMAT_GRAYSCALE_ALPHA || p_format == Image::FORMAT_RGBA || p_format == Image::FORMAT_INDEXED_ALPHA;
}

// An image of p_width x p_height in p_format whose top-left p_w x p_h
// pixels come from p_pixels (row after row), the rest zero.
Image image_of_pixels(int p_width, int p_height, Image::Format p_format, int p_w, int p_h, const GUI::Color *p_pixels) {
	Image image(p_width, p_height, p_format);
	// Formats other than RGB and RGBA have their own byte layouts, so put_pixel does the
	// conversion for them.
	if (p_format != Image::FORMAT_RGB && p_format != Image::FORMAT_RGBA) {
		for (int y = 0; y < p_h; y++) {
			for (int x = 0; x < p_w; x++) {
				const GUI::Color &c = p_pixels[y * p_w + x];
				image.put_pixel(x, y, Color(c.r, c.g, c.b, c.a));
			}
		}
		return image;
	}
	// The common layouts are written straight into the bytes.
	const int bpp = p_format == Image::FORMAT_RGBA ? 4 : 3;
	DVector<unsigned char> data = image.get_data();
	image = Image(); // the bytes are no longer shared
	{
		// The write access lives in its own block so that it has ended before the bytes are handed
		// to the new image.
		DVectorWrite<unsigned char> pixels(data);
		unsigned char *bytes = pixels.ptr();
		for (int y = 0; y < p_h; y++) {
			// The two sides have different row lengths: the output steps by the full image width,
			// the input by the block's. With an image 128 wide, a block 100 wide and 4 bytes a
			// pixel, row 1 starts at byte 512 and reads from pixel 100. The cast comes first so
			// that the products are not computed in int.
			unsigned char *out = bytes + (size_t)y * p_width * bpp;
			const GUI::Color *in = p_pixels + (size_t)y * p_w;
			for (int x = 0; x < p_w; x++) {
				out[0] = in[x].r;
				out[1] = in[x].g;
				out[2] = in[x].b;
				if (bpp == 4) {
					out[3] = in[x].a;
				}
				out += bpp;
			}
		}
	}
	return Image(p_width, p_height, p_format, data);
}

} // namespace

void PainterRenderer::set_bitmap_pixels(int p_bitmap, const GUI::Rect &p_rect, const GUI::Color *p_pixels) {
	ERR_FAIL_COND(!is_bitmap_valid(p_bitmap), "!is_bitmap_valid(p_bitmap)");
	IRef<Texture> &texture = bitmaps[p_bitmap].texture;
	ERR_FAIL_COND(!p_pixels || !texture_block_fits(texture.ptr(), p_rect), "!p_pixels || the block does not fit the texture");
	const int w = p_rect.size.x, h = p_rect.size.y;
	// An empty block is accepted and uploads nothing, but a null pointer or a bad position has
	// already been reported above.
	if (w == 0 || h == 0) {
		return;
	}
	texture->paste_area(p_rect.pos.x, p_rect.pos.y, image_of_pixels(w, h, texture->get_format(), w, h, p_pixels));
}

int PainterRenderer::create_bitmap_from_pixels(const GUI::Point &p_size, bool p_alpha, const GUI::Color *p_pixels) {
	// A side below 1 is refused here, before any texture is made.
	ERR_FAIL_COND_V(!p_pixels || p_size.x < 1 || p_size.y < 1, GUI::INVALID_BITMAP_ID, "!p_pixels || p_size.x < 1 || p_size.y < 1",
			"GUI::INVALID_BITMAP_ID");
	Renderer *renderer = Renderer::get_singleton();
	ERR_FAIL_COND_V(!renderer, GUI::INVALID_BITMAP_ID, "!renderer", "GUI::INVALID_BITMAP_ID");
	IRef<Texture> texture = renderer->create_texture();
	ERR_FAIL_COND_V(texture.is_null(), GUI::INVALID_BITMAP_ID, "!texture", "GUI::INVALID_BITMAP_ID");
	// The same texture as create_bitmap makes, its spare rows and columns
	// clear.
	Image image = image_of_pixels(next_power_of_two(p_size.x), next_power_of_two(p_size.y), p_alpha ? Image::FORMAT_RGBA : Image::FORMAT_RGB,
			p_size.x, p_size.y, p_pixels);
	Error err = texture->load(image, PIXMAP_FLAGS);
	ERR_FAIL_COND_V(err, GUI::INVALID_BITMAP_ID, "err", "GUI::INVALID_BITMAP_ID");
	return create_bitmap_from_texture(texture, p_size.x, p_size.y, "");
}

void PainterRenderer::get_bitmap_pixels(int p_bitmap, const GUI::Rect &p_rect, GUI::Color *r_pixels) {
	ERR_FAIL_COND(!is_bitmap_valid(p_bitmap), "!is_bitmap_valid(p_bitmap)");
	IRef<Texture> &texture = bitmaps[p_bitmap].texture;
	ERR_FAIL_COND(!r_pixels || !texture_block_fits(texture.ptr(), p_rect), "!r_pixels || the block does not fit the texture");
	if (p_rect.no_area()) {
		return;
	}
	// The whole texture is read back (a driver may not read parts), with
	// its alpha when it has one; the block is taken from it.
	const int tw = texture->get_width(), th = texture->get_height();
	Image back;
	Error err = texture->copy_area(0, 0, tw, th, back, format_has_alpha(texture->get_format()));
	// The size is checked as well as the error, because the loop below relies on the image
	// covering the whole texture. On failure r_pixels is left untouched.
	ERR_FAIL_COND(err != OK || back.get_width() != tw || back.get_height() != th, "the texture could not be read back");
	for (int y = 0; y < p_rect.size.y; y++) {
		for (int x = 0; x < p_rect.size.x; x++) {
			Color c = back.get_pixel(p_rect.pos.x + x, p_rect.pos.y + y);
			// The output is packed by the block's own width: in a block 3 wide, pixel (2, 1) goes
			// to index 5.
			r_pixels[y * p_rect.size.x + x] = GUI::Color(c.r, c.g, c.b, c.a);
		}
	}
}

/* Bitmap drawing */

void PainterRenderer::draw_bitmap(int p_bitmap, const GUI::Point &p_pos, const GUI::Color &p_color) {
	ERR_FAIL_COND(!is_bitmap_valid(p_bitmap), "!is_bitmap_valid(p_bitmap)");
	const Bitmap &b = bitmaps[p_bitmap];
	// The source is the size kept in the slot, so the texture's spare rows and columns stay out of
	// the picture.
	draw_bitmap(p_bitmap, p_pos, GUI::Rect(GUI::Point(), GUI::Point(b.width, b.height)), p_color);
}

void PainterRenderer::draw_bitmap(int p_bitmap, const GUI::Point &p_pos, const GUI::Rect &p_source, const GUI::Color &p_color) {
	ERR_FAIL_COND(!is_bitmap_valid(p_bitmap), "!is_bitmap_valid(p_bitmap)");
	// The uncut target t is kept beside the cut one c, because their difference tells how far the
	// source has to move.
	GUI::Rect t(p_pos + local_rect.pos, p_source.size);
	GUI::Rect c = t;
	if (!clip_target(c)) {
		return;
	}
	Renderer *renderer = Renderer::get_singleton();
	if (!renderer) {
		return;
	}
	const IRef<Texture> &texture = bitmaps[p_bitmap].texture;
	float tw = (float)texture->get_width();
	float th = (float)texture->get_height();
	// Both sides are divisors below.
	if (tw <= 0 || th <= 0) {
		return;
	}
	// The source's place is a script's to give: taken wide.
	const int64_t sx = (int64_t)p_source.pos.x + c.pos.x - t.pos.x;
	// What is cut off at the left or top is skipped in the source too, otherwise the picture would
	// slide instead of being cropped. A source at x = 8, 16 wide, aimed at screen x = 40 but cut
	// to start at 45, gives sx = 13 and 11 columns; in a texture 128 wide, u runs from 13/128 to
	// 24/128.
	const int64_t sy = (int64_t)p_source.pos.y + c.pos.y - t.pos.y;
	float ul = (float)sx / tw, vt = (float)sy / th;
	float ur = (float)(sx + c.size.x) / tw, vb = (float)(sy + c.size.y) / th;
	float x0 = (float)c.pos.x, y0 = (float)c.pos.y;
	float x1 = x0 + (float)c.size.x, y1 = y0 + (float)c.size.y;
	const Vector3 vertices[4] = { Vector3(x0, y0, 0), Vector3(x1, y0, 0), Vector3(x1, y1, 0), Vector3(x0, y1, 0) };
	// The pairs follow the order of the vertices above; changing one list without the other would
	// mirror or twist the picture.
	const float uvs[8] = { ul, vt, ur, vt, ur, vb, ul, vb };
	const Color col(p_color.r, p_color.g, p_color.b, p_color.a);
	const Color colors[4] = { col, col, col, col };
	// The texture has to be chosen before the quad that uses it is sent.
	renderer->render_primitive_change_texture(texture);
	renderer->render_primitive(4, vertices, nullptr, nullptr, colors, uvs);
}

void PainterRenderer::draw_bitmap(int p_bitmap, const GUI::Point &p_pos, GUI::Direction p_dir, const GUI::Color &p_color) {
	(void)p_bitmap;
	(void)p_pos;
	(void)p_dir;
	(void)p_color;
	ERR_FAIL();
}

void PainterRenderer::draw_bitmap(int p_bitmap, const GUI::Point &p_pos, const GUI::Rect &p_source, GUI::Direction p_dir, const GUI::Color &p_color) {
	(void)p_bitmap;
	(void)p_pos;
	(void)p_source;
	(void)p_dir;
	(void)p_color;
	ERR_FAIL();
}

void PainterRenderer::draw_tiled_bitmap(int p_bitmap, const GUI::Rect &p_dest, const GUI::Point &p_offset, const GUI::Color &p_color) {
	// A bad id is reported and stopped here, before any tile is worked out.
	ERR_FAIL_COND(!is_bitmap_valid(p_bitmap), "!is_bitmap_valid(p_bitmap)");
	// The whole bitmap is the tile: the base walks only the tiles that can
	// be seen. A bitmap with a zero side draws nothing.
	draw_tiled_bitmap_region(p_bitmap, GUI::Rect(GUI::Point(), get_bitmap_size(p_bitmap)), p_dest, p_offset, p_color);
}

/* Display, keyboard and cursor */

void PainterRenderer::update_screen() {
}

void PainterRenderer::update_screen_rect(const GUI::Rect &p_rect) {
	(void)p_rect;
}

void PainterRenderer::set_cursor_pos(const GUI::Point &p_pos, bool p_flag) {
	(void)p_pos;
	(void)p_flag;
}

int PainterRenderer::get_fullscreen_mode_count() {
	// With no modes on offer, there is no index for which get_fullscreen_mode has a real size to
	// give.
	return 0;
}

GUI::Point PainterRenderer::get_fullscreen_mode(int p_index) {
	(void)p_index;
	return GUI::Point();
}

void PainterRenderer::set_fullscreen(bool p_fullscreen, int p_mode) {
	(void)p_fullscreen;
	(void)p_mode;
}

bool PainterRenderer::is_fullscreen() {
	// A fixed answer, whatever set_fullscreen was given.
	return true;
}

void PainterRenderer::set_key_repeat(int p_delay, int p_rate) {
	(void)p_delay;
	(void)p_rate;
}

int PainterRenderer::get_key_repeat_rate() {
	return 0;
}

int PainterRenderer::get_key_repeat_delay() {
	return 0;
}

void PainterRenderer::set_window_icon(int p_bitmap) {
	(void)p_bitmap;
}

void PainterRenderer::set_display_title(const String &p_title, const String &p_icon_title) {
	(void)p_title;
	(void)p_icon_title;
}

void PainterRenderer::set_cursor_visible(bool p_visible) {
	cursor_visible = p_visible;
}

void PainterRenderer::set_cursor_bitmap(int p_bitmap, const GUI::Point &p_hotspot) {
	// The id is stored unchecked. draw_cursor tests it at each draw, so a cursor bitmap removed
	// later gives way to the default one.
	cursor_bitmap = p_bitmap;
	cursor_hotspot = p_hotspot;
}

void PainterRenderer::set_default_cursor_bitmap(int p_bitmap, const GUI::Point &p_hotspot) {
	// -1 brings back the built-in arrow of slot 1. Its hotspot is the zero point because the
	// arrow's tip is the image's top-left pixel.
	if (p_bitmap == -1) {
		default_cursor_bitmap = 1;
		default_cursor_hotspot = GUI::Point();
		return;
	}
	default_cursor_bitmap = p_bitmap;
	default_cursor_hotspot = p_hotspot;
}

// The cursor goes through draw_bitmap, so the local rect shifts and cuts it like any other bitmap;
// for a position in screen pixels, the local rect must start at the origin and cover the screen.
void PainterRenderer::draw_cursor(const GUI::Point &p_pos) {
	if (!cursor_visible) {
		return;
	}
	const GUI::Color white(255, 255, 255, 255);
	// -1 is the window's "no cursor of its own": no report for it.
	if (cursor_bitmap != GUI::INVALID_BITMAP_ID && is_bitmap_valid(cursor_bitmap)) {
		// Taking the hotspot away puts that pixel of the image under the pointer: at (50, 40) with
		// a hotspot of (5, 5), the bitmap is drawn from (45, 35).
		draw_bitmap(cursor_bitmap, p_pos - cursor_hotspot, white);
	} else {
		draw_bitmap(default_cursor_bitmap, p_pos - default_cursor_hotspot, white);
	}
}
