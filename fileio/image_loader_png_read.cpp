#include "fileio/image_loader_png_read.h"

#include <csetjmp>
#include <cstdlib>

#include "os/memory.h"

// Libpng reports errors by jumping back to the point armed with setjmp. Each
// step that can fail arms it in a small frame of its own, which holds no
// object with a destructor, so the jump never skips one and no local is
// left undefined; between the steps no libpng call can jump.

namespace {

__attribute__((noinline)) bool read_header(png_structp p_png, png_infop p_info, png_uint_32 &r_width, png_uint_32 &r_height, int &r_depth, int &r_color_type) {
	if (setjmp(png_jmpbuf(p_png))) {
		return false;
	}
	png_read_info(p_png, p_info);
	png_get_IHDR(p_png, p_info, &r_width, &r_height, &r_depth, &r_color_type, nullptr, nullptr, nullptr);
	return true;
}

__attribute__((noinline)) bool read_rows(png_structp p_png, png_bytepp p_rows) {
	if (setjmp(png_jmpbuf(p_png))) {
		return false;
	}
	png_read_image(p_png, p_rows);
	return true;
}

// Every block libpng asks for. This libpng only warns about a chunk longer
// than the chunk bound and then allocates it all the same, so the bound is
// kept here: a larger block is refused, and libpng then skips the chunk or
// gives up on the file. Pixel rows and the inflater's window are far below.
png_voidp bounded_malloc(png_structp, png_alloc_size_t p_size) {
	if (p_size > PNG_CHUNK_MALLOC_MAX + 1024) {
		return nullptr;
	}
	return malloc(p_size);
}

void bounded_free(png_structp, png_voidp p_block) {
	free(p_block);
}

} // namespace

bool png_color_type_format(int p_color_type, Image::Format &r_format, int &r_pixel_size) {
	switch (p_color_type) {
		case PNG_COLOR_TYPE_GRAY:
			r_format = Image::FORMAT_GRAYSCALE;
			r_pixel_size = 1;
			return true;
		case PNG_COLOR_TYPE_GRAY_ALPHA:
			r_format = Image::FORMAT_GRAYSCALE_ALPHA;
			r_pixel_size = 2;
			return true;
		case PNG_COLOR_TYPE_RGB:
			r_format = Image::FORMAT_RGB;
			r_pixel_size = 3;
			return true;
		case PNG_COLOR_TYPE_RGB_ALPHA:
			r_format = Image::FORMAT_RGBA;
			r_pixel_size = 4;
			return true;
		case PNG_COLOR_TYPE_PALETTE:
			r_format = Image::FORMAT_INDEXED;
			r_pixel_size = 1;
			return true;
	}
	return false;
}

PNGReadStatus png_read_pixels(png_rw_ptr p_read, void *p_io, int &r_width, int &r_height, Image::Format &r_format, DVector<Uint8> &r_data) {
	png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr, bounded_malloc, bounded_free);
	if (!png) {
		return PNG_READ_NO_READ_STRUCT;
	}
	png_infop info = png_create_info_struct(png);
	if (!info) {
		png_destroy_read_struct(&png, nullptr, nullptr);
		return PNG_READ_NO_INFO_STRUCT;
	}
	png_set_read_fn(png, p_io, p_read);
	png_set_chunk_malloc_max(png, PNG_CHUNK_MALLOC_MAX);

	PNGReadStatus status = PNG_READ_OK;
	png_uint_32 width = 0, height = 0;
	int depth = 0, color_type = 0;
	Image::Format format = Image::FORMAT_GRAYSCALE;
	int pixel_size = 0;
	png_bytepp rows = nullptr;

	if (!read_header(png, info, width, height, depth, color_type)) {
		status = PNG_READ_CORRUPT;
	} else if (depth != 8) {
		status = PNG_READ_BAD_DEPTH;
	} else if (!png_color_type_format(color_type, format, pixel_size)) {
		status = PNG_READ_BAD_TYPE;
	} else if (width < 1 || width > (png_uint_32)Image::MAX_WIDTH || height < 1 || height > (png_uint_32)Image::MAX_HEIGHT) {
		// Checked before anything is allocated for the pixels.
		status = PNG_READ_BAD_SIZE;
	} else if ((uint64_t)png_get_rowbytes(png, info) != (uint64_t)width * (uint64_t)pixel_size) {
		status = PNG_READ_CORRUPT;
	}

	if (status == PNG_READ_OK) {
		uint64_t row_bytes = (uint64_t)width * (uint64_t)pixel_size;
		uint64_t total = row_bytes * (uint64_t)height;
		rows = (png_bytepp)Memory::alloc_static((size_t)height * sizeof(png_bytep), "png_read_pixels()");
		if (!rows || r_data.resize((int)total) != OK) {
			status = PNG_READ_NO_MEMORY;
		}
	}

	if (status == PNG_READ_OK) {
		DVectorWrite<Uint8> guard(r_data);
		Uint8 *pixels = guard.ptr();
		if (!pixels) {
			status = PNG_READ_NO_MEMORY;
		} else {
			uint64_t row_bytes = (uint64_t)width * (uint64_t)pixel_size;
			for (png_uint_32 i = 0; i < height; i++) {
				rows[i] = pixels + (uint64_t)i * row_bytes;
			}
			if (!read_rows(png, rows)) {
				status = PNG_READ_CORRUPT;
			}
		}
	}

	if (rows) {
		Memory::free_static(rows);
	}
	png_destroy_read_struct(&png, &info, nullptr);

	if (status != PNG_READ_OK) {
		r_data.clear();
		return status;
	}
	r_width = (int)width;
	r_height = (int)height;
	r_format = format;
	return PNG_READ_OK;
}
