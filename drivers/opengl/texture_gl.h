#ifndef DRIVERS_OPENGL_TEXTURE_GL_H
#define DRIVERS_OPENGL_TEXTURE_GL_H

#include "render/texture.h"

// The OpenGL driver's texture: one two-dimensional GL texture, built from
// an image file, the bytes of an image file or an Image. Its storage mode
// decides whether a saved texture names its file or carries its bytes.
class Texture_GL : public Texture {
	int gl_internal_format;
	unsigned int gl_format;
	bool alpha;
	// A GL texture name was generated.
	bool active;
	unsigned int flags;
	String file;
	int width;
	int height;
	unsigned int tex_id;
	StorageMode storage_mode;
	Image::Format format;
	// The encoded image a built-in texture was made from, kept so that it
	// can be saved again when its file is gone.
	DVector<unsigned char> built_in_data;

	Variant _get_data() const;
	// The storage of create, filled from p_pixels (rows of the format's
	// bytes) in the same call when given.
	Error create_with_pixels(int p_width, int p_height, Image::Format p_format, unsigned int p_flags, const unsigned char *p_pixels);
	void _make_local_files();
	void _make_built_in();

public:
	// The GL internal format and pixel layout of an image format under
	// the flags, and whether it carries alpha; false for the indexed
	// formats, which have none.
	static bool get_gl_format(Image::Format p_format, unsigned int p_flags, int &r_internal_format, unsigned int &r_gl_format, bool &r_has_alpha);

	String get_type() const override;
	bool is_type(String p_type) const override;
	String persist_as() const override;

	void set(String p_path, const Variant &p_value) override;
	Variant get(String p_path) const override;
	void get_property_list(List<PropertyInfo> *p_list) const override;
	PropertyHint get_property_hint(String p_path) const override;
	Variant call(String p_method, const List<Variant> &p_args) override;
	void get_method_list(List<MethodInfo> *p_list) const override;

	Error load(String p_path, unsigned int p_flags = FLAGS_DEFAULT) override;
	Error load(DVector<unsigned char> p_data, unsigned int p_flags = FLAGS_DEFAULT) override;
	// One upload of the image's pixels (and one derivation of its
	// mipmaps), not an empty texture filled afterwards.
	Error load(const Image &p_image, unsigned int p_flags = FLAGS_DEFAULT) override;
	Error create(int p_width, int p_height, Image::Format p_format, unsigned int p_flags = FLAGS_DEFAULT) override;
	Error paste_area(int p_x, int p_y, const Image &p_image) override;
	// Always the whole texture, whatever the area.
	Error copy_area(int p_x, int p_y, int p_width, int p_height, Image &r_image, bool p_alpha) const override;
	String get_file() const override { return file; }
	unsigned int get_flags() const override { return flags; }
	Image::Format get_format() const override { return format; }
	int get_width() const override { return width; }
	int get_height() const override { return height; }
	void set_storage_mode(StorageMode p_mode) override;
	StorageMode get_storage_mode() const override { return storage_mode; }
	void set_storage_file(String p_file) override { file = p_file; }
	bool has_alpha() const override { return alpha; }

	// The GL texture name; 0 before the first create.
	unsigned int get_gl_id() const { return active ? tex_id : 0; }
	// The GL texture name, whether or not the texture holds an image.
	unsigned int get_tex_id() const { return tex_id; }
	bool is_active() const { return active; }

	static IRef<IAPI> _iapi_default_instance_func(const String &p_type, const Table<String, Variant> &p_params);

	Texture_GL();
	~Texture_GL() override;
	Texture_GL(const Texture_GL &) = delete;
	Texture_GL &operator=(const Texture_GL &) = delete;
};

#endif
