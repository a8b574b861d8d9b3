#ifndef FILEIO_IMAGE_LOADER_H
#define FILEIO_IMAGE_LOADER_H

#include "types/image/image.h"
#include "types/string/ustring.h"
#include "types/typedefs.h"

class FileAccess;

// Reads an image one row at a time.
class ImageScanLineLoader {
public:
	virtual int get_width() const = 0;
	virtual int get_height() const = 0;
	virtual Image::Format get_format() const = 0;
	// Reads the next row into p_dst (width x bytes-per-pixel bytes).
	virtual Error get_scanline(Uint8 *p_dst) = 0;
	virtual ~ImageScanLineLoader() {}
};

// One image file format.
class ImageFormatLoader {
public:
	// Reads the file into *p_image. A loader that does not recognise the
	// data answers ERR_FILE_UNRECOGNIZED, so that the next one may try.
	virtual Error load_image(String p_path, Image *p_image, FileAccess *p_file) = 0;
	// No format reads by rows: null.
	virtual ImageScanLineLoader *open_image(String p_path, FileAccess *p_file);
	virtual ~ImageFormatLoader() {}
};

// The registry every image is read through. Loaders stay registered for the
// life of the program and belong to whoever created them.
class ImageLoader {
public:
	enum {
		MAX_LOADERS = 8
	};

private:
	static ImageFormatLoader *loader[MAX_LOADERS];
	static int loader_count;

public:
	// Asks the loaders in registration order; the first answer other than
	// ERR_FILE_UNRECOGNIZED is the result. Without p_file a file object is
	// made for the call and destroyed before returning. A call of a loader
	// or of the file that a script implements that failed ends the search:
	// ERR_FILE_CANT_READ.
	static Error load_image(String p_path, Image *p_image, FileAccess *p_file = nullptr);
	static ImageScanLineLoader *open_image(String p_path, FileAccess *p_file = nullptr);
	static void add_image_format_loader(ImageFormatLoader *p_loader);

	virtual ~ImageLoader() {}
};

#endif
