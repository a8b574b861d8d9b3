#ifndef RENDER_TEXTURE_H
#define RENDER_TEXTURE_H

#include "types/dvector.h"
#include "types/iapi/iapi.h"
#include "types/image/image.h"

// An image on the device.
class Texture : public IAPI {
public:
	enum : unsigned int {
		FLAG_RESERVED = 1,
		FLAG_MIPMAPS = 2,
		FLAG_REPEAT = 4,
		FLAG_COMPRESS = 8,
		FLAG_FILTER = 16,
		FLAG_USE_GRAYSCALE_AS_INTENSITY = 32,
		FLAG_USE_GRAYSCALE_AS_NORMALMAP = 64,
		FLAGS_DEFAULT = FLAG_MIPMAPS | FLAG_REPEAT | FLAG_FILTER
	};

	// How a saved texture is stored: by its image file, or with the file's
	// bytes inside the object.
	enum StorageMode : int {
		STORAGE_FILE = 0,
		STORAGE_BUILT_IN = 1
	};

	String get_type() const override;
	bool is_type(String p_type) const override;

	// Through the engine's image loaders; remembers the path.
	virtual Error load(String p_path, unsigned int p_flags = FLAGS_DEFAULT) = 0;
	// From the bytes of a whole image file.
	virtual Error load(DVector<unsigned char> p_data, unsigned int p_flags = FLAGS_DEFAULT) = 0;
	virtual Error load(const Image &p_image, unsigned int p_flags = FLAGS_DEFAULT) = 0;
	// An empty texture of that size and format.
	virtual Error create(int p_width, int p_height, Image::Format p_format, unsigned int p_flags = FLAGS_DEFAULT) = 0;
	// Writes an image into the texture at (x, y).
	virtual Error paste_area(int p_x, int p_y, const Image &p_image) = 0;
	// Reads the texture back, with an alpha channel when p_alpha is true.
	virtual Error copy_area(int p_x, int p_y, int p_width, int p_height, Image &r_image, bool p_alpha) const = 0;
	virtual String get_file() const = 0;
	virtual unsigned int get_flags() const = 0;
	virtual Image::Format get_format() const = 0;
	virtual int get_width() const = 0;
	virtual int get_height() const = 0;
	virtual void set_storage_mode(StorageMode p_mode) = 0;
	virtual StorageMode get_storage_mode() const = 0;
	virtual void set_storage_file(String p_file) = 0;
	virtual bool has_alpha() const = 0;
};

#endif
