#ifndef FILEIO_PNG_MEM_COMPRESS_H
#define FILEIO_PNG_MEM_COMPRESS_H

#include "types/dvector.h"
#include "types/image/image.h"

// Converts between an Image and the bytes of a PNG file held in memory.
class PNG_MemCompress {
public:
	// The PNG file of a grey, grey-alpha, RGB or RGBA image; empty on failure.
	static DVector<Uint8> compress(const Image &p_image);
	// The image a PNG file holds; an empty Image on failure.
	static Image uncompress(const DVector<Uint8> &p_bytes);
};

#endif
