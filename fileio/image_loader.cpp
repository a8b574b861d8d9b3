/*
 * Offers a file to the loaders that add_image_format_loader has put in a static array, sharing one
 * file object for the whole search, and hands back the answer that ended it.
 */
#include "fileio/image_loader.h"

#include "os/file_access.h"
#include "os/memory.h"
#include "os/override_watch.h"
#include "types/error_macros.h"

ImageFormatLoader *ImageLoader::loader[ImageLoader::MAX_LOADERS] = {};
int ImageLoader::loader_count = 0;

ImageScanLineLoader *ImageFormatLoader::open_image(String, FileAccess *) {
	return nullptr;
}

Error ImageLoader::load_image(String p_path, Image *p_image, FileAccess *p_file) {
	FileAccess *f = p_file;
	if (!f) {
		f = FileAccess::create();
		ERR_FAIL_COND_V(!f, ERR_UNCONFIGURED, "!f", "ERR_UNCONFIGURED");
	}
	// A loader or file a script implements that fails ends the search, and
	// the load fails (a failed loader's default answer is OK).
	OverrideWatch watch;
	// Stands when no loader is registered or when each one declines the data.
	Error ret = ERR_FILE_UNRECOGNIZED;
	for (int i = 0; i < loader_count && !watch.failed(); i++) {
		Error err = loader[i]->load_image(p_path, p_image, f);
		if (err != ERR_FILE_UNRECOGNIZED) {
			ret = err;
			break;
		}
	}
	if (watch.failed()) {
		ret = ERR_FILE_CANT_READ;
	}
	// Only the object made above is destroyed; a file passed in stays with the caller.
	if (!p_file) {
		memdelete(f);
	}
	return ret;
}

ImageScanLineLoader *ImageLoader::open_image(String, FileAccess *) {
	return nullptr;
}

void ImageLoader::add_image_format_loader(ImageFormatLoader *p_loader) {
	// A ninth loader is refused, which keeps the index below within 0..7.
	ERR_FAIL_COND(loader_count >= MAX_LOADERS, "loader_count >=MAX_LOADERS");
	ERR_FAIL_COND(!p_loader, "!p_loader");
	loader[loader_count++] = p_loader;
}
