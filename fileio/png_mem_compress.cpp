/*
 * Encodes an Image as PNG bytes and decodes such bytes again, with callbacks that let libpng work
 * on memory. For compress, the path runs from a table of row pointers through write_png into a
 * growing PNGWriteBuffer, which is then copied into the returned array. For uncompress,
 * png_read_pixels does the decoding and pulls its input through read_from_bytes; its status is
 * then turned into a report or an Image. In both directions the read guard must stay alive while
 * libpng uses the pointer taken from it.
 */
#include "fileio/png_mem_compress.h"

#include <csetjmp>
#include <cstring>

#include "fileio/image_loader_png_read.h"
#include "os/memory.h"
#include "types/error_macros.h"

namespace {

// The bytes are borrowed from the guard in uncompress; ofs is the position of the next read.
struct PNGReadString {
	const Uint8 *data;
	uint64_t ofs;
};

struct PNGReadSource {
	PNGReadString *_readstr;
	uint64_t len;
};

void read_from_bytes(png_structp p_png, png_bytep p_data, png_size_t length) {
	PNGReadSource *src = (PNGReadSource *)png_get_io_ptr(p_png);
	PNGReadString *_readstr = src->_readstr;
	uint64_t len = src->len;
	// A request is met in full or not at all: with len 100 and ofs 96, asking for 4 bytes
	// succeeds, while asking for 8 ends the read. png_error doesn't return; it jumps to the setjmp
	// armed in png_read_pixels's helpers.
	if ((_readstr->ofs + length) > len) {
		ERR_REPORT_COND("(_readstr->ofs + length) > len");
		// No bytes to give: libpng must stop rather than decode garbage.
		png_error(p_png, "Read Error");
	}
	memcpy(p_data, _readstr->data + _readstr->ofs, length);
	_readstr->ofs += length;
}

// The PNG file being written: a buffer of the static pool that doubles as
// it fills, copied into the result once at the end.
struct PNGWriteBuffer {
	Uint8 *data;
	size_t size;
	// Bytes allocated; size never exceeds it, and data is null while it is 0.
	size_t capacity;
};

void write_to_buffer(png_structp p_png, png_bytep p_data, png_size_t p_length) {
	PNGWriteBuffer *buf = (PNGWriteBuffer *)png_get_io_ptr(p_png);
	// Keeps size within INT32_MAX, because compress hands it to resize as an int. Subtracting on
	// the right avoids a sum that could wrap.
	if (p_length > (size_t)INT32_MAX - buf->size) {
		png_error(p_png, "Write Error");
	}
	size_t need = buf->size + p_length;
	if (need > buf->capacity) {
		// Starts at 65536 and doubles until the write fits: a need of 200000 gives 262144.
		size_t capacity = buf->capacity ? buf->capacity : 65536;
		while (capacity < need) {
			capacity *= 2;
		}
		// Held in its own variable so that a failure doesn't overwrite buf->data with null;
		// compress still needs that pointer to free the block.
		Uint8 *grown = (Uint8 *)Memory::realloc_static(buf->data, capacity);
		if (!grown) {
			png_error(p_png, "Write Error");
		}
		buf->data = grown;
		buf->capacity = capacity;
	}
	memcpy(buf->data + buf->size, p_data, p_length);
	buf->size = need;
}

// Given a null flush callback, libpng would use its stdio one, which takes the I/O pointer for a
// FILE.
void flush_nothing(png_structp) {
}

// Everything that writes, under its own armed error return (see
// png_read_pixels for why in a frame of its own). False when libpng gave up.
__attribute__((noinline)) bool write_png(png_structp p_png, png_infop p_info, PNGWriteBuffer *p_buffer, int p_width, int p_height, int p_color_type, png_bytepp p_rows) {
	// Errors raised by write_to_buffer land here too. Whatever was written so far stays in the
	// buffer for the caller to free.
	if (setjmp(png_jmpbuf(p_png))) {
		return false;
	}
	png_set_write_fn(p_png, p_buffer, write_to_buffer, flush_nothing);
	png_set_IHDR(p_png, p_info, (png_uint_32)p_width, (png_uint_32)p_height, 8, p_color_type, PNG_INTERLACE_NONE,
			PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
	png_write_info(p_png, p_info);
	png_write_image(p_png, p_rows);
	png_write_end(p_png, nullptr);
	return true;
}

} // namespace

DVector<Uint8> PNG_MemCompress::compress(const Image &p_image) {
	DVector<Uint8> ret;

	png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
	if (!png) {
		ERR_PRINT("[write_png_file] png_create_write_struct failed");
		ERR_FAIL_V(DVector<Uint8>(), "DVector<Uint8>()");
	}
	png_infop info = png_create_info_struct(png);
	if (!info) {
		png_destroy_write_struct(&png, nullptr);
		ERR_PRINT("[write_png_file] png_create_info_struct failed");
		ERR_FAIL_V(DVector<Uint8>(), "DVector<Uint8>()");
	}

	// The marker is -1 because PNG_COLOR_TYPE_GRAY is 0. FORMAT_INDEXED has no case, so a palette
	// image read by uncompress can't be written back.
	int color_type = -1;
	switch (p_image.get_format()) {
		case Image::FORMAT_GRAYSCALE:
			color_type = PNG_COLOR_TYPE_GRAY;
			break;
		case Image::FORMAT_GRAYSCALE_ALPHA:
			color_type = PNG_COLOR_TYPE_GRAY_ALPHA;
			break;
		case Image::FORMAT_RGB:
			color_type = PNG_COLOR_TYPE_RGB;
			break;
		case Image::FORMAT_RGBA:
			color_type = PNG_COLOR_TYPE_RGB_ALPHA;
			break;
		default:
			break;
	}
	if (color_type < 0) {
		png_destroy_write_struct(&png, &info);
		ERR_FAIL_V(DVector<Uint8>(), "DVector<Uint8>()");
	}

	int width = p_image.get_width();
	int height = p_image.get_height();
	uint64_t row_bytes = (uint64_t)width * (uint64_t)Image::get_format_pixel_size(p_image.get_format());
	DVector<Uint8> data = p_image.get_data();
	png_bytepp rows = nullptr;
	// With no rows the table stays null; libpng rejects a zero height in png_set_IHDR, so
	// write_png then returns false.
	if (height > 0) {
		rows = (png_bytepp)Memory::alloc_static((size_t)height * sizeof(png_bytep), "PNG_MemCompress::compress()");
		if (!rows) {
			png_destroy_write_struct(&png, &info);
			ERR_FAIL_V(DVector<Uint8>(), "DVector<Uint8>()");
		}
	}

	PNGWriteBuffer buffer = { nullptr, 0, 0 };
	DVectorRead<Uint8> guard(data);
	const Uint8 *pixels = guard.ptr();
	for (int i = 0; i < height; i++) {
		// For an RGB image 10 pixels wide row_bytes is 30, so row 2 starts at byte 60. The cast
		// drops const only to suit libpng's row type; writing reads the rows.
		rows[i] = (png_bytep)(pixels + (uint64_t)i * row_bytes);
	}
	bool written = write_png(png, info, &buffer, width, height, color_type, rows);
	if (rows) {
		Memory::free_static(rows);
	}
	png_destroy_write_struct(&png, &info);

	if (!written) {
		// Still null when libpng gave up before its first write.
		if (buffer.data) {
			Memory::free_static(buffer.data);
		}
		ERR_PRINT("[write_png_file] Error during init_io");
		ERR_FAIL_V(DVector<Uint8>(), "DVector<Uint8>()");
	}

	// The file is copied out only into a block that holds all of it.
	bool copied = false;
	if (ret.resize((int)buffer.size) == OK) {
		DVectorWrite<Uint8> out(ret);
		if (out.size() == (int)buffer.size) {
			memcpy(out.ptr(), buffer.data, buffer.size);
			copied = true;
		}
	}
	// Freed before the check, so success and failure both release it.
	Memory::free_static(buffer.data);
	ERR_FAIL_COND_V(!copied, DVector<Uint8>(), "!copied", "DVector<Uint8>()");
	return ret;
}

Image PNG_MemCompress::uncompress(const DVector<Uint8> &p_bytes) {
	PNGReadString readstr;
	readstr.ofs = 0;
	PNGReadSource src;
	src._readstr = &readstr;
	src.len = (uint64_t)p_bytes.size();

	int width = 0, height = 0;
	Image::Format format = Image::FORMAT_GRAYSCALE;
	DVector<Uint8> data;
	DVectorRead<Uint8> guard(p_bytes);
	readstr.data = guard.ptr();
	PNGReadStatus status = png_read_pixels(read_from_bytes, &src, width, height, format, data);

	switch (status) {
		case PNG_READ_OK:
			break;
		case PNG_READ_NO_READ_STRUCT:
			ERR_REPORT_COND_V("!png", "Image();");
			return Image();
		// These two give an empty Image without a report from here.
		case PNG_READ_NO_INFO_STRUCT:
		case PNG_READ_BAD_DEPTH:
			return Image();
		case PNG_READ_BAD_TYPE:
			ERR_PRINT("INVALID PNG TYPE");
			return Image();
		case PNG_READ_BAD_SIZE:
			ERR_REPORT_COND_V("width<1 || width>Image::MAX_WIDTH || height<1 || height>Image::MAX_HEIGHT", "Image()");
			return Image();
		case PNG_READ_NO_MEMORY:
			ERR_REPORT_COND_V("!data", "Image()");
			return Image();
		case PNG_READ_CORRUPT:
			ERR_FAIL_V(Image(), "Image()");
	}
	// Reached only after PNG_READ_OK, the one status for which png_read_pixels fills in the size,
	// format and pixels.
	return Image(width, height, format, data);
}
