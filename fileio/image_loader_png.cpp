/*
 * Decodes a PNG from a file object into an Image. load_image records the file's position and
 * length, and png_read_pixels pulls bytes through read_from_file, which advances that position.
 * The resulting status is mapped to an error code, and the image is touched only on success.
 */
#include "fileio/image_loader_png.h"

#include "fileio/image_loader_png_read.h"
#include "os/file_access.h"
#include "os/override_watch.h"
#include "types/error_macros.h"

namespace {

// The file being decoded. Its length is taken once, so that running out of
// data is known without asking the file on every read.
struct PNGFileSource {
	FileAccess *file;
	uint64_t pos;
	uint64_t len;
};

void read_from_file(png_structp p_png, png_bytep p_data, png_size_t p_length) {
	PNGFileSource *src = (PNGFileSource *)png_get_io_ptr(p_png);
	// png_error does not return, so a refused request never reaches get_buffer. At pos 90 of len
	// 100, a request for 20 exceeds the 10 left. The INT32_MAX bound protects the cast to int
	// below.
	if (p_length > src->len - src->pos || p_length > (png_size_t)INT32_MAX) {
		png_error(p_png, "Read Error");
	}
	// A file a script implements whose call failed gave no data.
	OverrideWatch watch;
	src->file->get_buffer(p_data, (int)p_length);
	src->pos += p_length;
	if (watch.failed() || src->file->eof_reached()) {
		png_error(p_png, "Read Error");
	}
}

} // namespace

Error ImageLoader_PNG::load_image(String p_path, Image *p_image, FileAccess *p_file) {
	ERR_FAIL_COND_V(!p_file, ERR_INVALID_PARAMETER, "!p_file", "ERR_INVALID_PARAMETER");
	ERR_FAIL_COND_V(!p_image, ERR_INVALID_PARAMETER, "!p_image", "ERR_INVALID_PARAMETER");
	FileAccess *f = p_file;
	bool opened = false;
	// With an empty path the file must already be open: it is read from its current position and
	// left open.
	if (p_path != "") {
		Error err = f->open(p_path, FileAccess::READ);
		ERR_FAIL_COND_V(err, err, "err", "err");
		opened = true;
	}

	PNGFileSource src;
	src.file = f;
	src.pos = f->get_pos();
	src.len = f->get_len();
	// Keeps len - pos from wrapping: pos 12 with len 10 would give a huge unsigned number and
	// defeat the check in read_from_file.
	if (src.pos > src.len) {
		src.pos = src.len;
	}

	int width = 0, height = 0;
	Image::Format format = Image::FORMAT_GRAYSCALE;
	DVector<Uint8> data;
	PNGReadStatus status = png_read_pixels(read_from_file, &src, width, height, format, data);
	// Done before the status is examined, so a failed decode closes the file too.
	if (opened) {
		f->close();
	}

	switch (status) {
		case PNG_READ_OK:
			break;
		case PNG_READ_NO_READ_STRUCT:
			ERR_REPORT_COND_V("!png", "ERR_OUT_OF_MEMORY");
			return ERR_OUT_OF_MEMORY;
		case PNG_READ_NO_INFO_STRUCT:
			ERR_PRINT("Out of Memory");
			return ERR_OUT_OF_MEMORY;
		case PNG_READ_BAD_DEPTH:
			ERR_PRINT("Unavailable Depth");
			return ERR_UNAVAILABLE;
		case PNG_READ_BAD_TYPE:
			ERR_PRINT("INVALID PNG TYPE");
			return ERR_UNAVAILABLE;
		case PNG_READ_BAD_SIZE:
			// An Image holds at most 4096 x 4096 pixels.
			ERR_REPORT_COND_V("width<1 || width>Image::MAX_WIDTH || height<1 || height>Image::MAX_HEIGHT", "ERR_UNAVAILABLE");
			return ERR_UNAVAILABLE;
		case PNG_READ_NO_MEMORY:
			ERR_REPORT_COND_V("!data", "ERR_OUT_OF_MEMORY");
			return ERR_OUT_OF_MEMORY;
		case PNG_READ_CORRUPT:
			ERR_PRINT("PNG data corrupt or truncated");
			return ERR_FILE_CORRUPT;
	}

	p_image->create(width, height, format, data);
	return OK;
}
