#include "types/image/image.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Gray level of a colour: the plain mean of the three channels.
inline Uint8 gray_of(const Color &p_c) {
	return (Uint8)(((int)p_c.r + (int)p_c.g + (int)p_c.b) / 3);
}

// Pixel codecs, one per format. The indexed formats use the gray codec: the
// image's own operations treat an index like a gray level.
struct PixelGray {
	enum { SIZE = 1 };
	static Color read(const Uint8 *p) { return Color(p[0], p[0], p[0], 255); }
	static void write(Uint8 *p, const Color &c) { p[0] = gray_of(c); }
};

struct PixelGrayAlpha {
	enum { SIZE = 2 };
	static Color read(const Uint8 *p) { return Color(p[0], p[0], p[0], p[1]); }
	static void write(Uint8 *p, const Color &c) {
		p[0] = gray_of(c);
		p[1] = c.a;
	}
};

struct PixelRGB {
	enum { SIZE = 3 };
	static Color read(const Uint8 *p) { return Color(p[0], p[1], p[2], 255); }
	static void write(Uint8 *p, const Color &c) {
		p[0] = c.r;
		p[1] = c.g;
		p[2] = c.b;
	}
};

struct PixelRGBA {
	enum { SIZE = 4 };
	static Color read(const Uint8 *p) { return Color(p[0], p[1], p[2], p[3]); }
	static void write(Uint8 *p, const Color &c) {
		p[0] = c.r;
		p[1] = c.g;
		p[2] = c.b;
		p[3] = c.a;
	}
};

// A format outside the table: no bytes, reads opaque black, writes nothing.
struct PixelNone {
	enum { SIZE = 0 };
	static Color read(const Uint8 *) { return Color(); }
	static void write(Uint8 *, const Color &) {}
};

// Calls p_func with the codec of a format, so that pixel loops are compiled
// once per format instead of switching on every pixel.
template <class F>
void with_codec(Image::Format p_format, F &&p_func) {
	switch (p_format) {
		case Image::FORMAT_GRAYSCALE:
		case Image::FORMAT_INDEXED:
		case Image::FORMAT_INDEXED_ALPHA:
			p_func(PixelGray());
			break;
		case Image::FORMAT_GRAYSCALE_ALPHA:
			p_func(PixelGrayAlpha());
			break;
		case Image::FORMAT_RGB:
			p_func(PixelRGB());
			break;
		case Image::FORMAT_RGBA:
			p_func(PixelRGBA());
			break;
		default:
			p_func(PixelNone());
			break;
	}
}

Color read_pixel(const Uint8 *p_src, Image::Format p_format) {
	Color c;
	with_codec(p_format, [&](auto codec) { c = decltype(codec)::read(p_src); });
	return c;
}

void write_pixel(Uint8 *p_dst, Image::Format p_format, const Color &p_color) {
	with_codec(p_format, [&](auto codec) { decltype(codec)::write(p_dst, p_color); });
}

// All bytes of an array for the length of a scope: one lock for a whole loop
// instead of one per element.
using BytesRead = DVectorRead<unsigned char>;
using BytesWrite = DVectorWrite<unsigned char>;

// False when a lock failed (already reported), so that a pixel loop must not
// run: either side would be shorter than the loop expects.
bool lengths_hold(const BytesRead &p_src, int64_t p_src_bytes, const BytesWrite &p_dst, int64_t p_dst_bytes) {
	return p_src.size() >= p_src_bytes && p_dst.size() >= p_dst_bytes;
}

// The palette that follows the pixels of an indexed image, or null when the
// format has none or the array is too short to hold it (loaders may hand in
// the indexes alone).
const Uint8 *find_palette(const BytesRead &p_bytes, int p_width, int p_height, Image::Format p_format) {
	int palette = Image::get_format_palette_size(p_format);
	if (palette == 0) {
		return nullptr;
	}
	int64_t pixels = (int64_t)p_width * p_height * Image::get_format_pixel_size(p_format);
	if (p_bytes.size() < pixels + palette) {
		return nullptr;
	}
	return p_bytes.ptr() + pixels;
}

// Fills the palette of a new indexed array: from the old image's palette
// when it has one (adding or dropping the alpha column between the two
// indexed formats), else with the gray ramp that the indexes stand for.
void fill_palette(Uint8 *p_dst, Image::Format p_dst_format, const Uint8 *p_src, Image::Format p_src_format) {
	int dst_entry = p_dst_format == Image::FORMAT_INDEXED_ALPHA ? 4 : 3;
	int src_entry = p_src_format == Image::FORMAT_INDEXED_ALPHA ? 4 : 3;
	for (int i = 0; i < 256; i++) {
		Uint8 *d = p_dst + i * dst_entry;
		if (p_src) {
			const Uint8 *s = p_src + i * src_entry;
			d[0] = s[0];
			d[1] = s[1];
			d[2] = s[2];
			if (dst_entry == 4) {
				d[3] = src_entry == 4 ? s[3] : 255;
			}
		} else {
			d[0] = d[1] = d[2] = (Uint8)i;
			if (dst_entry == 4) {
				d[3] = 255;
			}
		}
	}
}

// Sizes a fresh array for an image; false (after a report) when that many
// bytes cannot be held.
bool alloc_bytes(DVector<unsigned char> &r_vector, int64_t p_size) {
	ERR_FAIL_COND_V(p_size < 0 || p_size > INT_MAX, false, "size<0 || size>INT_MAX", "false");
	if (p_size == 0) {
		return true;
	}
	Error err = r_vector.resize((int)p_size);
	ERR_FAIL_COND_V(err != OK, false, "err", "false");
	return true;
}

} // namespace

int Image::get_format_pixel_size(Format p_format) {
	switch (p_format) {
		case FORMAT_GRAYSCALE:
			return 1;
		case FORMAT_GRAYSCALE_ALPHA:
			return 2;
		case FORMAT_RGB:
			return 3;
		case FORMAT_RGBA:
			return 4;
		case FORMAT_INDEXED:
			return 1;
		case FORMAT_INDEXED_ALPHA:
			return 1;
	}
	return 0;
}

int Image::get_format_palette_size(Format p_format) {
	switch (p_format) {
		case FORMAT_INDEXED:
			return 768;
		case FORMAT_INDEXED_ALPHA:
			return 1024;
		default:
			return 0;
	}
}

int64_t Image::get_image_data_size(int p_width, int p_height, Format p_format) {
	if (p_width < 0 || p_height < 0) {
		return -1;
	}
	int bpp = get_format_pixel_size(p_format);
	if (bpp == 0) {
		return 0;
	}
	// Below 2^64 for any int width and height; larger than any array anyway
	// when it does not fit the signed range.
	uint64_t size = (uint64_t)p_width * (uint64_t)p_height * (uint64_t)bpp + (uint64_t)get_format_palette_size(p_format);
	if (size > (uint64_t)INT64_MAX) {
		return INT64_MAX;
	}
	return (int64_t)size;
}

bool Image::empty() const {
	return data.size() == 0;
}

Color Image::get_pixel(int p_x, int p_y) const {
	ERR_FAIL_INDEX_V(p_x, width, Color(), "p_x", "width");
	ERR_FAIL_INDEX_V(p_y, height, Color(), "p_y", "height");
	int bpp = get_format_pixel_size(format);
	if (bpp == 0) {
		return Color();
	}
	int64_t ofs = ((int64_t)p_y * width + p_x) * bpp;
	BytesRead bytes(data);
	if (ofs + bpp > bytes.size()) {
		return Color(); // unreachable while the size invariant holds
	}
	return read_pixel(bytes.ptr() + ofs, format);
}

void Image::_put_pixel(int p_x, int p_y, const Color &p_color) {
	int bpp = get_format_pixel_size(format);
	if (bpp == 0) {
		return;
	}
	int64_t ofs = ((int64_t)p_y * width + p_x) * bpp;
	BytesWrite bytes(data);
	if (ofs + bpp > bytes.size()) {
		return; // unreachable while the size invariant holds
	}
	write_pixel(bytes.ptr() + ofs, format, p_color);
}

void Image::create(int p_width, int p_height, Format p_format) {
	int64_t size = get_image_data_size(p_width, p_height, p_format);
	ERR_FAIL_COND(size < 0, "p_width<0 || p_height<0");
	ERR_FAIL_COND(size > INT_MAX, "size>INT_MAX");
	int old_size = data.size();
	Error err = data.resize((int)size);
	ERR_FAIL_COND(err != OK, "err");
	if (size > old_size) {
		// Bytes the array already had keep their values; new ones start at
		// zero rather than whatever the pool block held.
		BytesWrite bytes(data);
		if (bytes.size() >= size) {
			memset(bytes.ptr() + old_size, 0, (size_t)(size - old_size));
		}
	}
	width = p_width;
	height = p_height;
	format = p_format;
}

void Image::create(int p_width, int p_height, Format p_format, const DVector<unsigned char> &p_data) {
	width = 0;
	height = 0;
	format = FORMAT_GRAYSCALE;
	ERR_FAIL_INDEX((int64_t)p_width - 1, MAX_WIDTH, "p_width-1", "MAX_WIDTH");
	ERR_FAIL_INDEX((int64_t)p_height - 1, MAX_HEIGHT, "p_height-1", "MAX_HEIGHT");
	// The pixels must all be there; the palette of the indexed formats may be
	// left out (loaders hand in the indexes alone).
	int64_t pixel_bytes = (int64_t)p_width * p_height * get_format_pixel_size(p_format);
	ERR_FAIL_COND(p_data.size() < pixel_bytes, "p_data.size()<pixel_bytes");
	data = p_data;
	width = p_width;
	height = p_height;
	format = p_format;
}

void Image::convert(Format p_format) {
	DVector<unsigned char> new_data;
	if (!alloc_bytes(new_data, get_image_data_size(width, height, p_format))) {
		return;
	}
	int64_t pixels = (int64_t)width * height;
	if (new_data.size() > 0) {
		BytesRead src(data);
		BytesWrite dst(new_data);
		if (!lengths_hold(src, pixels * get_format_pixel_size(format), dst, new_data.size())) {
			return;
		}
		with_codec(format, [&](auto src_codec) {
			with_codec(p_format, [&](auto dst_codec) {
				typedef decltype(src_codec) S;
				typedef decltype(dst_codec) D;
				const Uint8 *__restrict s = src.ptr();
				Uint8 *__restrict d = dst.ptr();
				for (int64_t i = 0; i < pixels; i++) {
					D::write(d, S::read(s));
					s += S::SIZE;
					d += D::SIZE;
				}
			});
		});
		if (get_format_palette_size(p_format)) {
			fill_palette(dst.ptr() + pixels * get_format_pixel_size(p_format), p_format,
					find_palette(src, width, height, format), format);
		}
	}
	format = p_format;
	data = new_data;
}

void Image::crop(int p_width, int p_height, bool p_centered) {
	ERR_FAIL_COND(p_width <= 0, "p_width<=0");
	ERR_FAIL_COND(p_height <= 0, "p_height<=0");
	ERR_FAIL_COND(p_width > MAX_WIDTH, "p_width>MAX_WIDTH");
	ERR_FAIL_COND(p_height > MAX_HEIGHT, "p_height>MAX_HEIGHT");
	if (p_width == width && p_height == height) {
		return;
	}
	int dx = 0;
	int dy = 0;
	if (p_centered) {
		dx = (p_width - width) / 2;
		dy = (p_height - height) / 2;
	}

	DVector<unsigned char> new_data;
	if (!alloc_bytes(new_data, get_image_data_size(p_width, p_height, format))) {
		return;
	}
	int bpp = get_format_pixel_size(format);
	if (bpp) {
		BytesRead src(data);
		BytesWrite dst(new_data);
		if (!lengths_hold(src, (int64_t)width * height * bpp, dst, (int64_t)p_width * p_height * bpp)) {
			return;
		}
		Uint8 black[4];
		write_pixel(black, format, Color());
		// Old columns that land inside the new row: [x_begin, x_end).
		int64_t x_begin = MAX(0, (int64_t)dx);
		int64_t x_end = MIN((int64_t)p_width, (int64_t)width + dx);
		for (int y = 0; y < p_height; y++) {
			Uint8 *row = dst.ptr() + (int64_t)y * p_width * bpp;
			int64_t sy = (int64_t)y - dy;
			bool row_inside = sy >= 0 && sy < height;
			for (int x = 0; x < p_width; x++) {
				if (row_inside && x == x_begin && x_begin < x_end) {
					// Same format on both sides: the pixel bytes carry over as
					// they are.
					const Uint8 *from = src.ptr() + (sy * width + (x_begin - dx)) * bpp;
					memcpy(row + x_begin * bpp, from, (size_t)((x_end - x_begin) * bpp));
					x = (int)x_end - 1;
					continue;
				}
				memcpy(row + (int64_t)x * bpp, black, bpp);
			}
		}
		if (get_format_palette_size(format)) {
			fill_palette(dst.ptr() + (int64_t)p_width * p_height * bpp, format,
					find_palette(src, width, height, format), format);
		}
	}
	width = p_width;
	height = p_height;
	data = new_data;
}

void Image::resize(int p_width, int p_height, Interpolation p_interpolation) {
	ERR_FAIL_COND(p_width <= 0, "p_width<=0");
	ERR_FAIL_COND(p_height <= 0, "p_height<=0");
	ERR_FAIL_COND(p_width > MAX_WIDTH, "p_width>MAX_WIDTH");
	ERR_FAIL_COND(p_height > MAX_HEIGHT, "p_height>MAX_HEIGHT");
	if (p_width == width && p_height == height) {
		return;
	}
	// Without source pixels there is nothing to sample.
	ERR_FAIL_COND(width <= 0 || height <= 0, "width<=0 || height<=0");
	Interpolation interpolation = p_interpolation;
	if (format == FORMAT_INDEXED) {
		interpolation = INTERPOLATE_NEAREST;
	}
	ERR_FAIL_COND(interpolation != INTERPOLATE_NEAREST && interpolation != INTERPOLATE_BILINEAR,
			"p_interpolation!=INTERPOLATE_NEAREST && p_interpolation!=INTERPOLATE_BILINEAR");

	DVector<unsigned char> new_data;
	if (!alloc_bytes(new_data, get_image_data_size(p_width, p_height, format))) {
		return;
	}
	int bpp = get_format_pixel_size(format);
	if (bpp) {
		BytesRead src(data);
		BytesWrite dst(new_data);
		if (!lengths_hold(src, (int64_t)width * height * bpp, dst, (int64_t)p_width * p_height * bpp)) {
			return;
		}
		with_codec(format, [&](auto codec) {
			typedef decltype(codec) P;
			Uint8 *d = dst.ptr();
			if (interpolation == INTERPOLATE_NEAREST) {
				// Source byte offset of every new column, computed once.
				int64_t col_ofs[MAX_WIDTH];
				for (int x = 0; x < p_width; x++) {
					col_ofs[x] = ((int64_t)x * width / p_width) * P::SIZE;
				}
				for (int y = 0; y < p_height; y++) {
					int64_t sy = (int64_t)y * height / p_height;
					const Uint8 *row = src.ptr() + sy * width * P::SIZE;
					for (int x = 0; x < p_width; x++) {
						// Reading and writing the same format keeps the bytes.
						memcpy(d, row + col_ofs[x], P::SIZE);
						d += P::SIZE;
					}
				}
				return;
			}
			// Bilinear. The scale factor is rounded to single precision; the
			// products with it are exact in double precision.
			double xfac = (double)(1.0f / (float)p_width);
			double yfac = (double)(1.0f / (float)p_height);
			int x0s[MAX_WIDTH];
			int x1s[MAX_WIDTH];
			double fxs[MAX_WIDTH];
			for (int x = 0; x < p_width; x++) {
				double sx = (double)width * xfac * (double)x;
				int x0 = MIN((int)sx, width - 1);
				x0s[x] = x0;
				x1s[x] = x0 + 1 < width ? x0 + 1 : x0;
				fxs[x] = sx - x0;
			}
			for (int y = 0; y < p_height; y++) {
				double sy = (double)height * yfac * (double)y;
				int y0 = MIN((int)sy, height - 1);
				int y1 = y0 + 1 < height ? y0 + 1 : y0;
				double fy = sy - y0;
				const Uint8 *row0 = src.ptr() + (int64_t)y0 * width * P::SIZE;
				const Uint8 *row1 = src.ptr() + (int64_t)y1 * width * P::SIZE;
				for (int x = 0; x < p_width; x++) {
					Color c00 = P::read(row0 + (int64_t)x0s[x] * P::SIZE);
					Color c10 = P::read(row0 + (int64_t)x1s[x] * P::SIZE);
					Color c01 = P::read(row1 + (int64_t)x0s[x] * P::SIZE);
					double fx = fxs[x];
					auto blend = [&](int v00, int v10, int v01) -> Uint8 {
						// Mean of the horizontal and the vertical linear blend.
						double v = (2.0 * v00 + fy * (v01 - v00) + fx * (v10 - v00)) / 2.0;
						if (v < 0.0) {
							v = 0.0;
						} else if (v > 255.0) {
							v = 255.0;
						}
						return (Uint8)(int)v;
					};
					Color c(blend(c00.r, c10.r, c01.r), blend(c00.g, c10.g, c01.g),
							blend(c00.b, c10.b, c01.b), blend(c00.a, c10.a, c01.a));
					P::write(d, c);
					d += P::SIZE;
				}
			}
		});
		if (get_format_palette_size(format)) {
			fill_palette(dst.ptr() + (int64_t)p_width * p_height * bpp, format,
					find_palette(src, width, height, format), format);
		}
	}
	width = p_width;
	height = p_height;
	data = new_data;
}

void Image::flip_h() {
	int bpp = get_format_pixel_size(format);
	if (height < 2 || width <= 0 || bpp == 0) {
		return;
	}
	BytesWrite bytes(data);
	int64_t row = (int64_t)width * bpp;
	if (bytes.size() < row * height) {
		return; // a failed lock, already reported
	}
	for (int y = 0; y < height / 2; y++) {
		Uint8 *top = bytes.ptr() + (int64_t)y * row;
		Uint8 *bottom = bytes.ptr() + (int64_t)(height - 1 - y) * row;
		for (int64_t i = 0; i < row; i++) {
			Uint8 t = top[i];
			top[i] = bottom[i];
			bottom[i] = t;
		}
	}
}

void Image::make_mipmap(Image &p_dst) const {
	ERR_FAIL_COND(height <= 1, "height<=1");
	ERR_FAIL_COND(width <= 1, "width<=1");
	int new_width = width / 2;
	int new_height = height / 2;
	DVector<unsigned char> new_data;
	if (!alloc_bytes(new_data, get_image_data_size(new_width, new_height, format))) {
		return;
	}
	int bpp = get_format_pixel_size(format);
	if (bpp) {
		BytesRead src(data);
		BytesWrite dst(new_data);
		if (!lengths_hold(src, (int64_t)width * height * bpp, dst, (int64_t)new_width * new_height * bpp)) {
			return;
		}
		with_codec(format, [&](auto codec) {
			typedef decltype(codec) P;
			Uint8 *d = dst.ptr();
			int64_t row = (int64_t)width * P::SIZE;
			for (int y = 0; y < new_height; y++) {
				const Uint8 *r0 = src.ptr() + (int64_t)(2 * y) * row;
				const Uint8 *r1 = r0 + row;
				for (int x = 0; x < new_width; x++) {
					int64_t ofs = (int64_t)(2 * x) * P::SIZE;
					Color a = P::read(r0 + ofs);
					Color b = P::read(r0 + ofs + P::SIZE);
					Color c = P::read(r1 + ofs);
					Color e = P::read(r1 + ofs + P::SIZE);
					Color m((Uint8)((a.r + b.r + c.r + e.r) >> 2), (Uint8)((a.g + b.g + c.g + e.g) >> 2),
							(Uint8)((a.b + b.b + c.b + e.b) >> 2), (Uint8)((a.a + b.a + c.a + e.a) >> 2));
					P::write(d, m);
					d += P::SIZE;
				}
			}
		});
		if (get_format_palette_size(format)) {
			fill_palette(dst.ptr() + (int64_t)new_width * new_height * bpp, format,
					find_palette(src, width, height, format), format);
		}
	}
	// Assigned last, so that an image may be its own destination.
	p_dst.format = format;
	p_dst.width = new_width;
	p_dst.height = new_height;
	p_dst.data = new_data;
}

void Image::make_normal_map(float p_strength) {
	ERR_FAIL_COND(empty(), "empty()");
	// The image is read as a height map (gray level / 255); each normal is
	// (-slope_x * strength, -slope_y * strength, 1), normalised, with y
	// pointing up the image, and stored as (n + 1) / 2 * 255 in RGB.
	DVector<unsigned char> new_data;
	if (!alloc_bytes(new_data, (int64_t)width * height * 3)) {
		return;
	}
	if (new_data.size()) {
		BytesRead src(data);
		BytesWrite dst(new_data);
		if (!lengths_hold(src, (int64_t)width * height * get_format_pixel_size(format), dst, new_data.size())) {
			return;
		}
		with_codec(format, [&](auto codec) {
			typedef decltype(codec) P;
			auto level = [&](int x, int y) -> float {
				return gray_of(P::read(src.ptr() + ((int64_t)y * width + x) * P::SIZE)) / 255.0f;
			};
			Uint8 *d = dst.ptr();
			for (int y = 0; y < height; y++) {
				int up = y > 0 ? y - 1 : y;
				int down = y < height - 1 ? y + 1 : y;
				for (int x = 0; x < width; x++) {
					int left = x > 0 ? x - 1 : x;
					int right = x < width - 1 ? x + 1 : x;
					float slope_x = right > left ? (level(right, y) - level(left, y)) / (float)(right - left) : 0.0f;
					float slope_y = down > up ? (level(x, up) - level(x, down)) / (float)(down - up) : 0.0f;
					float nx = -slope_x * p_strength;
					float ny = -slope_y * p_strength;
					float nz = 1.0f;
					float len = std::sqrt(nx * nx + ny * ny + nz * nz);
					float n[3] = { nx / len, ny / len, nz / len };
					for (int i = 0; i < 3; i++) {
						float v = (n[i] * 0.5f + 0.5f) * 255.0f + 0.5f;
						// NaN (from a non-finite strength) ends up as 0.
						d[i] = (Uint8)(v >= 0.0f && v <= 255.0f ? (int)v : (v > 255.0f ? 255 : 0));
					}
					d += 3;
				}
			}
		});
	}
	format = FORMAT_RGB;
	data = new_data;
}

Image::Image() :
		format(FORMAT_GRAYSCALE), width(0), height(0) {
}

Image::Image(int p_width, int p_height, Format p_format) :
		format(FORMAT_GRAYSCALE), width(0), height(0) {
	create(p_width, p_height, p_format);
}

Image::Image(int p_width, int p_height, Format p_format, const DVector<unsigned char> &p_data) :
		format(FORMAT_GRAYSCALE), width(0), height(0) {
	create(p_width, p_height, p_format, p_data);
}
