#ifndef FILEIO_IMAGE_LOADER_PNG_READ_H
#define FILEIO_IMAGE_LOADER_PNG_READ_H

#include <png.h>

#include "types/dvector.h"
#include "types/image/image.h"

// The PNG decoding shared by the file loader and the in-memory reader. Each
// caller reports its own failures from the status.
enum PNGReadStatus {
	PNG_READ_OK,
	PNG_READ_NO_READ_STRUCT,
	PNG_READ_NO_INFO_STRUCT,
	PNG_READ_BAD_DEPTH, // not 8 bits per channel
	PNG_READ_BAD_TYPE, // colour type with no image format
	PNG_READ_BAD_SIZE, // width or height outside 1..4096
	PNG_READ_NO_MEMORY,
	PNG_READ_CORRUPT, // libpng gave up on the data
};

// The most that libpng may allocate for one chunk (text, profiles and the
// like; the pixels are read in small pieces): a chunk that claims more is
// refused before the memory is taken.
const size_t PNG_CHUNK_MALLOC_MAX = 8 * 1024 * 1024;

// Decodes a whole 8-bit PNG into pixel bytes, rows one after the other, in
// the image format of its colour type. p_read is a libpng read callback;
// p_io its I/O pointer. The callback ends the read with png_error when the
// data runs out. Libpng errors never leave this function: they end in
// PNG_READ_CORRUPT.
PNGReadStatus png_read_pixels(png_rw_ptr p_read, void *p_io, int &r_width, int &r_height, Image::Format &r_format, DVector<Uint8> &r_data);

// Image format and bytes per pixel of a PNG colour type; false when the type
// has no format.
bool png_color_type_format(int p_color_type, Image::Format &r_format, int &r_pixel_size);

#endif
