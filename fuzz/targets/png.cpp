// A PNG file read by the PNG loader from an open memory file. An image it
// accepts must hold at least the bytes its size and format say.

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fileio/image_loader_png.h"
#include "fuzz_support.h"
#include "os/file_access.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *p_data, size_t p_size) {
	fuzz_setup();
	fuzz_begin();
	if (p_size > (size_t)INT_MAX) {
		return 0;
	}
	DVector<Uint8> bytes = fuzz_byte_array(p_data, p_size);
	FileAccessMemory file;
	if (file.open(bytes, FileAccess::READ) != OK) {
		return 0;
	}
	ImageLoader_PNG loader;
	Image image;
	Error err = loader.load_image(String(), &image, &file);
	if (file.is_open()) {
		file.close();
	}
	if (err == OK) {
		// The image's own invariant: at least the bytes of every pixel.
		int64_t expected = (int64_t)image.get_width() * image.get_height() * Image::get_format_pixel_size(image.get_format());
		if (image.get_data().size() < expected) {
			fprintf(stderr, "PNG loader: %dx%d image of format %d holds %d bytes, %lld needed\n", image.get_width(),
					image.get_height(), (int)image.get_format(), image.get_data().size(), (long long)expected);
			abort();
		}
	}
	fuzz_verdict(err == OK);
	return 0;
}
