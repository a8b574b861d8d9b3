#ifndef FILEIO_IMAGE_LOADER_PNG_H
#define FILEIO_IMAGE_LOADER_PNG_H

#include "fileio/image_loader.h"

// Reads 8-bit PNG files: grey, grey with alpha, RGB, RGBA and palette (the
// indices only). Never answers ERR_FILE_UNRECOGNIZED.
class ImageLoader_PNG : public ImageFormatLoader {
public:
	// With a path, opens p_file on it (and closes it again); with an empty
	// path, p_file must already be open at the PNG data.
	Error load_image(String p_path, Image *p_image, FileAccess *p_file) override;
};

#endif
