#ifndef TYPES_IMAGE_IMAGE_H
#define TYPES_IMAGE_IMAGE_H

#include "types/dvector.h"
#include "types/image/color.h"
#include "types/typedefs.h"

// Pixel buffer in one of six formats. The bytes live in a copy-on-write
// DVector, so copies of an image share them until one of them writes.
//
// Invariant kept by every operation: the byte array holds at least
// width * height * bytes-per-pixel bytes, so no pixel access can run past
// its end. The palette of the indexed formats follows the pixels when the
// array is long enough to hold it; the pixel operations never touch it.
class Image {
public:
	// Fixed underlying type: scripts and files may hand in any number, and an
	// unknown format must stay a well-defined value (it counts 0 bytes).
	enum Format : int {
		FORMAT_GRAYSCALE = 0,
		FORMAT_GRAYSCALE_ALPHA = 1,
		FORMAT_RGB = 2,
		FORMAT_RGBA = 3,
		FORMAT_INDEXED = 4,
		FORMAT_INDEXED_ALPHA = 5,
	};

	enum Interpolation : int {
		INTERPOLATE_NEAREST = 0,
		INTERPOLATE_BILINEAR = 1,
	};

	enum {
		MAX_WIDTH = 4096,
		MAX_HEIGHT = 4096,
	};

private:
	Format format;
	DVector<unsigned char> data;
	int width;
	int height;

	// Writes one pixel whose coordinates are already checked.
	void _put_pixel(int p_x, int p_y, const Color &p_color);

public:
	// Bytes per pixel of a format; 0 for an unknown one.
	static int get_format_pixel_size(Format p_format);
	// Palette bytes after the pixels: 768 and 1024 for the indexed formats.
	static int get_format_palette_size(Format p_format);
	// Pixels plus palette for a width and height of 0 or more; -1 for a
	// negative width or height.
	static int64_t get_image_data_size(int p_width, int p_height, Format p_format);

	int get_width() const { return width; }
	int get_height() const { return height; }
	Format get_format() const { return format; }
	DVector<unsigned char> get_data() const { return data; }
	// Bytes of the block that holds the pixels (and the palette), shared
	// with the image's copies; 0 for an image without pixels.
	size_t get_data_bytes() const { return data.get_block_bytes(); }
	bool empty() const;

	Color get_pixel(int p_x, int p_y) const;

	inline void put_pixel(int p_x, int p_y, const Color &p_color) {
		ERR_FAIL_INDEX(p_x, width, "p_x", "width");
		ERR_FAIL_INDEX(p_y, height, "p_y", "height");
		_put_pixel(p_x, p_y, p_color);
	}

	void create(int p_width, int p_height, Format p_format);
	void create(int p_width, int p_height, Format p_format, const DVector<unsigned char> &p_data);

	void convert(Format p_format);
	void crop(int p_width, int p_height, bool p_centered);
	void resize(int p_width, int p_height, Interpolation p_interpolation);
	void flip_h();
	void make_mipmap(Image &p_dst) const;
	void make_normal_map(float p_strength);

	Image();
	Image(int p_width, int p_height, Format p_format);
	Image(int p_width, int p_height, Format p_format, const DVector<unsigned char> &p_data);
};

#endif
