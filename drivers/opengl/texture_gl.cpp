/*
 * Wraps one OpenGL 2D texture as a resource that can be created, filled, read back, edited through
 * named properties and saved. The loaders and the factory end in create_with_pixels, which turns
 * the image format into GL formats, uploads the pixels and then records size, format and flags.
 * Later calls such as paste_area and copy_area rely on those recorded values and refuse to run
 * until a creation has set the active flag. The storage mode decides whether the encoded image
 * bytes are handed out as a property. The two conversion methods at the end switch that mode and
 * save the resource through the IAPI_DB singleton.
 */
#include "drivers/opengl/texture_gl.h"

#include <GL/glew.h>

#include <climits>

#include "fileio/image_loader.h"
#include "os/dir_access.h"
#include "os/file_access.h"
#include "types/iapi/iapi_db.h"

namespace {

// The position in this table is the numeric value of Image::Format. get indexes it by the format
// and the factory turns a matching position back into one, so its order must follow the enum.
const char *format_names[6] = { "grayscale", "grayscale_alpha", "rgb", "rgba", "indexed", "indexed_alpha" };

// Images hold tightly packed rows: every upload and read-back must run
// with a row alignment of 1, or odd-width rows skew and overrun.
void set_pixel_alignment() {
	glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

// The part after the last "/", a "\" counting as "/".
String file_name_of(const String &p_path) {
	String path = p_path;
	path.replace("\\", "/");
	int slash = path.find_last("/");
	return slash < 0 ? path : path.right(slash);
}

// The parameter's integer; a missing one is reported by the table and
// stands in as p_default.
int param_int(const Table<String, Variant> &p_params, const char *p_name, int p_default) {
	if (!p_params.has(p_name)) {
		p_params.get(p_name);
		return p_default;
	}
	return p_params.get(p_name).get_int();
}

// Stands for "no image bytes here". _make_built_in relies on its length: it keeps data only when
// there is more than one byte.
Variant one_byte() {
	return Variant(Variant::BYTE_ARRAY, 1);
}

} // namespace

String Texture_GL::get_type() const {
	return "Texture_GL";
}

// Accepts its own name first, then lets the base class answer for the names further up.
bool Texture_GL::is_type(String p_type) const {
	return p_type == "Texture_GL" || Texture::is_type(p_type);
}

String Texture_GL::persist_as() const {
	return "Texture";
}

// Gives false for the indexed formats, with the two GL outputs left untouched, so callers must
// test the result before using them. The internal formats 1 to 4 are the legacy GL component
// counts.
bool Texture_GL::get_gl_format(Image::Format p_format, unsigned int p_flags, int &r_internal_format, unsigned int &r_gl_format, bool &r_has_alpha) {
	r_has_alpha = false;
	switch (p_format) {
		case Image::FORMAT_GRAYSCALE:
			if (p_flags & FLAG_USE_GRAYSCALE_AS_INTENSITY) {
				// GL_INTENSITY copies the grey value into alpha as well, so a grey of 128 also
				// samples with alpha 128. That is why this case reports alpha although the source
				// has a single channel.
				r_internal_format = GL_INTENSITY;
				r_has_alpha = true;
			} else {
				r_internal_format = 1;
			}
			r_gl_format = GL_LUMINANCE;
			return true;
		case Image::FORMAT_GRAYSCALE_ALPHA:
			r_internal_format = 2;
			r_gl_format = GL_LUMINANCE_ALPHA;
			r_has_alpha = true;
			return true;
		case Image::FORMAT_RGB:
			r_internal_format = 3;
			r_gl_format = GL_RGB;
			return true;
		case Image::FORMAT_RGBA:
			r_internal_format = 4;
			r_gl_format = GL_RGBA;
			r_has_alpha = true;
			return true;
		default:
			return false;
	}
}

// --- Creation and pixel transfer ---

Error Texture_GL::create(int p_width, int p_height, Image::Format p_format, unsigned int p_flags) {
	return create_with_pixels(p_width, p_height, p_format, p_flags, nullptr);
}

// Does the GL work for each kind of creation. The format and size are checked before any member
// changes, so a refused call leaves an existing texture usable. A null p_pixels reserves storage
// whose contents are undefined until something is pasted in.
Error Texture_GL::create_with_pixels(int p_width, int p_height, Image::Format p_format, unsigned int p_flags, const unsigned char *p_pixels) {
	int internal_format = 0;
	unsigned int pixel_format = 0;
	bool with_alpha = false;
	if (!get_gl_format(p_format, p_flags, internal_format, pixel_format, with_alpha)) {
		// Indexed images have no GL storage: nothing is uploaded and the
		// texture stays as it was.
		ERR_PRINT("Method/Function Failed.");
		return ERR_INVALID_PARAMETER;
	}
	// The limit depends on the driver, so it is asked for here, which needs a current GL context.
	// A side of 0 is accepted.
	GLint max_size = 0;
	glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
	ERR_FAIL_COND_V(p_width < 0 || p_height < 0 || p_width > max_size || p_height > max_size, ERR_INVALID_PARAMETER,
			"p_width<0 || p_height<0 || too large", "ERR_INVALID_PARAMETER");

	gl_internal_format = internal_format;
	gl_format = pixel_format;
	alpha = with_alpha;

	// The GL name is generated once and reused by later creations, so a reload replaces the
	// storage behind the same tex_id.
	if (!active) {
		glGenTextures(1, &tex_id);
		active = true;
	}
	glBindTexture(GL_TEXTURE_2D, tex_id);
	// A re-created texture follows its new flags.
	glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, (p_flags & FLAG_MIPMAPS) ? GL_TRUE : GL_FALSE);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	set_pixel_alignment();
	// Automatic mipmap generation runs when level 0 is specified, so GL_GENERATE_MIPMAP has to be
	// set before this upload for the chain to be built from these pixels.
	glTexImage2D(GL_TEXTURE_2D, 0, gl_internal_format, p_width, p_height, 0, gl_format, GL_UNSIGNED_BYTE, p_pixels);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	if (p_flags & FLAG_FILTER) {
		glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
		if (p_flags & FLAG_MIPMAPS) {
			// This filter samples the smaller levels, and a texture lacking them would be
			// incomplete in GL, so it is chosen only when mipmaps were requested.
			glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
		}
	}
	GLfloat wrap = (p_flags & FLAG_REPEAT) ? (GLfloat)GL_REPEAT : (GLfloat)GL_CLAMP_TO_EDGE;
	glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
	glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);

	// Recorded only after the checks have passed. paste_area compares against these values and
	// copy_area sizes its buffer from them.
	flags = p_flags;
	width = p_width;
	height = p_height;
	format = p_format;
	return OK;
}

Error Texture_GL::load(const Image &p_image, unsigned int p_flags) {
	const int w = p_image.get_width(), h = p_image.get_height();
	DVector<unsigned char> data = p_image.get_data();
	// The bytes that GL will read for tightly packed rows: a 4x4 RGB image needs 4 * 4 * 3 = 48.
	// The product is taken in 64 bits so that large sides cannot wrap and slip past the comparison
	// below.
	const int64_t bytes = (int64_t)w * h * Image::get_format_pixel_size(p_image.get_format());
	if (w == 0 || h == 0 || data.size() < bytes) {
		// Nothing to upload: an empty texture of that size, as before.
		Error err = create(w, h, p_image.get_format(), p_flags);
		ERR_FAIL_COND_V(err, err, "err", "err");
		return OK;
	}
	// Must stay in scope during the call below. GL has copied the pixels by the time the upload
	// returns, so nothing needs to be kept afterwards.
	DVectorRead<unsigned char> pixels(data);
	Error err = create_with_pixels(w, h, p_image.get_format(), p_flags, pixels.ptr());
	ERR_FAIL_COND_V(err, err, "err", "err");
	return OK;
}

Error Texture_GL::load(String p_path, unsigned int p_flags) {
	Image image;
	Error err = ImageLoader::load_image(p_path, &image, nullptr);
	if (err != OK) {
		// A placeholder keeps the texture drawable.
		create(8, 8, Image::FORMAT_RGB, p_flags);
		// The requested path is remembered even on failure, so the "file" property still names the
		// wanted image while the 8x8 placeholder is shown.
		file = p_path;
		ERR_FAIL_COND_V(err != OK, err, "err != OK", "err");
	}
	err = load(image, p_flags);
	ERR_FAIL_COND_V(err != OK, err, "err != OK", "err");
	file = p_path;
	return OK;
}

// Decodes an encoded image held in memory, not raw pixels. The file member is left alone, so a
// caller that wants a path recorded sets it separately, as the factory does.
Error Texture_GL::load(DVector<unsigned char> p_data, unsigned int p_flags) {
	FileAccessMemory memory_file;
	Error err = memory_file.open(p_data, FileAccess::READ);
	if (err != OK) {
		return err;
	}
	Image image;
	err = ImageLoader::load_image("", &image, &memory_file);
	// Closed before the result is examined, so success and failure both release it.
	memory_file.close();
	if (err != OK) {
		create(8, 8, Image::FORMAT_RGB, p_flags);
		ERR_FAIL_COND_V(err != OK, err, "err != OK", "err");
	}
	err = load(image, p_flags);
	ERR_FAIL_COND_V(err != OK, err, "err != OK", "err");
	return OK;
}

// Replaces a rectangle of level 0. It must lie wholly inside the texture, as nothing is clipped:
// with a width of 64, an 8-wide image at x = 60 ends at 68 and is refused.
Error Texture_GL::paste_area(int p_x, int p_y, const Image &p_image) {
	ERR_FAIL_COND_V(!active, ERR_UNCONFIGURED, "!active", "ERR_UNCONFIGURED");
	// Nothing is converted: bytes of another layout would be misread.
	ERR_FAIL_COND_V(p_image.get_format() != format, ERR_INVALID_PARAMETER, "p_image.get_format() != format", "ERR_INVALID_PARAMETER");
	int w = p_image.get_width();
	int h = p_image.get_height();
	// Summed wide: a place near INT_MAX would wrap past the size check.
	ERR_FAIL_COND_V(p_x < 0 || p_y < 0 || (int64_t)p_x + w > width || (int64_t)p_y + h > height, ERR_INVALID_PARAMETER,
			"p_x<0 || p_y<0 || p_x+w > width || p_y+h > height", "ERR_INVALID_PARAMETER");
	if (w == 0 || h == 0) {
		return OK;
	}
	DVector<unsigned char> data = p_image.get_data();
	DVectorRead<unsigned char> guard(data);
	const unsigned char *pixels = guard.ptr();
	glBindTexture(GL_TEXTURE_2D, tex_id);
	set_pixel_alignment();
	// With GL_GENERATE_MIPMAP on, changing level 0 also rebuilds the smaller levels, so no further
	// call is needed here.
	glTexSubImage2D(GL_TEXTURE_2D, 0, p_x, p_y, w, h, gl_format, GL_UNSIGNED_BYTE, pixels);
	return OK;
}

Error Texture_GL::copy_area(int, int, int, int, Image &r_image, bool p_alpha) const {
	ERR_FAIL_COND_V(!active, ERR_UNCONFIGURED, "!active", "ERR_UNCONFIGURED");
	// Set by the requested output, not by the texture's own format: GL converts to RGB or RGBA
	// during the read-back.
	int size = p_alpha ? 4 : 3;
	DVector<unsigned char> imgdata;
	// glGetTexImage writes a whole level, so the buffer covers the full width and height. 256x128
	// with alpha takes 256 * 128 * 4 = 131072 bytes.
	long long bytes = (long long)width * height * size;
	Error err = OK;
	if (bytes > 0 && bytes <= INT_MAX) {
		err = imgdata.resize((int)bytes);
	}
	// Also catches totals above INT_MAX: the resize was skipped, so the size is still 0 and
	// differs from bytes. An empty texture passes, since both are 0, and yields an empty image.
	ERR_FAIL_COND_V(err != OK || imgdata.size() != bytes, ERR_OUT_OF_MEMORY, "err != OK || imgdata.size() != (width*height*size)", "ERR_OUT_OF_MEMORY");
	if (bytes > 0) {
		DVectorWrite<unsigned char> pixels(imgdata);
		ERR_FAIL_COND_V(pixels.size() != bytes, ERR_OUT_OF_MEMORY, "pixels.size() != bytes", "ERR_OUT_OF_MEMORY");
		glBindTexture(GL_TEXTURE_2D, tex_id);
		set_pixel_alignment();
		glGetTexImage(GL_TEXTURE_2D, 0, p_alpha ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, pixels.ptr());
	}
	r_image = Image(width, height, p_alpha ? Image::FORMAT_RGBA : Image::FORMAT_RGB, imgdata);
	return OK;
}

// Only a change to STORAGE_FILE does any work: the image is loaded again from its file, and the
// mode changes only if that succeeds. Other requests just store the value. Failure is reported but
// not returned, so callers must look at storage_mode afterwards.
void Texture_GL::set_storage_mode(StorageMode p_mode) {
	if (p_mode == storage_mode || p_mode != STORAGE_FILE) {
		storage_mode = p_mode;
		return;
	}
	Error err = load(file, flags);
	ERR_FAIL_COND(err != OK, "err != OK");
	storage_mode = STORAGE_FILE;
}

// --- Properties ---

Variant Texture_GL::_get_data() const {
	if (storage_mode != STORAGE_BUILT_IN) {
		return one_byte();
	}
	FileAccess *f = FileAccess::create();
	if (f) {
		// The image file's own bytes, never de-scrambled.
		f->set_encrypt(false);
		if (f->open(file, FileAccess::READ) == OK) {
			int len = (int)f->get_len();
			Variant data;
			if (len > 0) {
				// Bytes that cannot be held (reported) give no data from the
				// file: the built-in bytes or the placeholder stand in.
				DVector<Uint8> bytes;
				// Carries the outcome out of the block below, so that the write access has ended
				// before the bytes are handed to the Variant.
				bool read = false;
				if (bytes.resize(len) != OK) {
					ERR_REPORT_COND("bytes.resize(len) != OK");
				} else {
					DVectorWrite<Uint8> out(bytes);
					if (out.size() == len) {
						f->get_buffer(out.ptr(), len);
						read = true;
					}
				}
				if (read) {
					data.set_byte_array(bytes);
				}
			}
			f->close();
			memdelete(f);
			// Still nil when the file was empty or its bytes could not be held; control then falls
			// through to the kept bytes.
			if (!data.is_nil()) {
				return data;
			}
		} else {
			memdelete(f);
		}
	}
	// The file is gone: the bytes the texture was made from, if it has them.
	if (built_in_data.size() > 0) {
		Variant data;
		data.set_byte_array(built_in_data);
		return data;
	}
	return one_byte();
}

void Texture_GL::set(String p_path, const Variant &p_value) {
	if (p_path == "file") {
		String path = p_value.get_string();
		// An unchanged path returns early, which spares a reload and keeps the present pixels.
		if (path == file) {
			return;
		}
		// In built-in mode the path is only a label, so it changes without loading. In file mode
		// load replaces the pixels and records the path itself.
		if (storage_mode == STORAGE_BUILT_IN) {
			file = path;
		} else {
			load(path, flags);
		}
	} else if (p_path == "data" || p_path == "image") {
		// Accepted: the bytes come back through the factory.
	} else if (p_path == "storage_mode") {
		set_storage_mode((StorageMode)p_value.get_int());
	} else {
		// "width", "height", "format" and "flags" are read-only.
		ERR_FAIL();
	}
}

Variant Texture_GL::get(String p_path) const {
	if (p_path == "file") {
		return Variant(file);
	}
	if (p_path == "width") {
		return Variant(width);
	}
	if (p_path == "height") {
		return Variant(height);
	}
	if (p_path == "format") {
		// The range test guards the table index; a format outside it reads as nil.
		return ((int)format >= 0 && (int)format < 6) ? Variant(format_names[(int)format]) : Variant();
	}
	if (p_path == "flags") {
		return Variant(flags);
	}
	if (p_path == "data") {
		return _get_data();
	}
	if (p_path == "storage_mode") {
		return Variant((int)storage_mode);
	}
	if (p_path == "image") {
		return Variant(Image());
	}
	ERR_FAIL_V(Variant(), "Variant()");
}

// Lists nothing until the texture has been created. The creation parameters marked here are names
// that the factory looks up, so the two must be kept in step.
void Texture_GL::get_property_list(List<PropertyInfo> *p_list) const {
	if (!active) {
		return;
	}
	bool built_in = storage_mode == STORAGE_BUILT_IN;
	// In file mode the size comes from the image file, so width and height are merely shown. In
	// built-in mode they become creation parameters, together with "format".
	uint32_t size_usage = built_in ? (USAGE_EDITING | USAGE_CREATION_PARAM) : USAGE_EDITING;
	p_list->push_back(PropertyInfo(Variant::STRING, "file", USAGE_EDITING | USAGE_CREATION_PARAM));
	p_list->push_back(PropertyInfo(Variant::INT, "width", size_usage));
	p_list->push_back(PropertyInfo(Variant::INT, "height", size_usage));
	if (built_in) {
		p_list->push_back(PropertyInfo(Variant::STRING, "format", USAGE_EDITING | USAGE_CREATION_PARAM));
	}
	p_list->push_back(PropertyInfo(Variant::INT, "flags", USAGE_CREATION_PARAM));
	p_list->push_back(PropertyInfo(Variant::BYTE_ARRAY, "data", USAGE_DATABASE | USAGE_EDITING | USAGE_CREATION_PARAM));
	p_list->push_back(PropertyInfo(Variant::INT, "storage_mode", USAGE_DATABASE | USAGE_EDITING | USAGE_CREATION_PARAM));
}

IAPI::PropertyHint Texture_GL::get_property_hint(String p_path) const {
	if (p_path == "width" || p_path == "height") {
		return PropertyHint(PropertyHint::HINT_RANGE, "0,2048");
	}
	if (p_path == "flags") {
		return PropertyHint(PropertyHint::HINT_FLAGS, "Reserved (not in use),Mipmaps,Repeat,Compress,Filters,Intensity,Normalmap", Variant((int)FLAGS_DEFAULT));
	}
	if (p_path == "storage_mode") {
		return PropertyHint(PropertyHint::HINT_ENUM, "FILE,BUILT_IN", Variant(0));
	}
	return PropertyHint();
}

// --- Methods ---

void Texture_GL::get_method_list(List<MethodInfo> *p_list) const {
	MethodInfo import("import");
	import.parameters.push_back(MethodInfo::ParamInfo(Variant::STRING, "path", PropertyHint(PropertyHint::HINT_FILE, "*.png;*.tga")));
	import.parameters.push_back(MethodInfo::ParamInfo(Variant::INT, "flags",
			PropertyHint(PropertyHint::HINT_FLAGS, "Scissor Alpha,Use Mipmaps,Repeat,Compress,Filter,Use as Intensity,Use as Normalmap", Variant((int)FLAGS_DEFAULT))));
	p_list->push_back(import);
	p_list->push_back(MethodInfo("make_local_files"));
	p_list->push_back(MethodInfo("make_built_in"));
}

// Arguments are taken by position: "import" expects the path and then the flags, and returns the
// load error as an integer. Unknown names give nil without a report. "needs_presave" is answered
// here but is not in the method list.
Variant Texture_GL::call(String p_method, const List<Variant> &p_args) {
	if (p_method == "import") {
		ERR_FAIL_COND_V(p_args.size() < 2, Variant(), "p_params.size()<2", "Variant()");
		String path = p_args.begin()->get().get_string();
		unsigned int import_flags = (unsigned int)p_args.begin()->next()->get().get_int();
		return Variant((int)load(path, import_flags));
	}
	if (p_method == "make_local_files") {
		_make_local_files();
		return Variant();
	}
	if (p_method == "make_built_in") {
		_make_built_in();
		return Variant();
	}
	if (p_method == "needs_presave") {
		return Variant(true);
	}
	return Variant();
}

void Texture_GL::_make_local_files() {
	set_storage_mode(STORAGE_FILE);
	// set_storage_mode returns nothing, so the mode itself shows whether the reload worked. If it
	// did not, nothing is copied or saved.
	if (storage_mode == STORAGE_BUILT_IN) {
		return;
	}
	String name = file_name_of(file);
	if (file.find("://") == 3) {
		IAPI_DB *db = IAPI_DB::get_singleton();
		ERR_FAIL_COND(!db, "!db");
		if (file.find("tex://") == 0) {
			db->save(IRef<IAPI>(this), "textures/" + name);
		} else {
			db->save(IRef<IAPI>(this), "");
		}
		return;
	}
	DirAccess *dir = DirAccess::create();
	Error err = dir ? dir->copy(file, "tex://" + name) : ERR_UNCONFIGURED;
	if (dir) {
		memdelete(dir);
	}
	// Without its copy the texture must keep naming the file it came from.
	if (err != OK) {
		ERR_REPORT_COND_V("err != OK", "Variant()");
		return;
	}
	// Changed after the copy has succeeded and before the save, so the saved resource names the
	// copy.
	file = "tex://" + name;
	IAPI_DB *db = IAPI_DB::get_singleton();
	if (!db) {
		ERR_REPORT_COND_V("!db", "Variant()");
		return;
	}
	db->save(IRef<IAPI>(this), "textures/" + name);
}

// Does nothing unless the texture is in file mode. The database is fetched before the mode
// changes, so a missing one leaves the texture as it was.
void Texture_GL::_make_built_in() {
	if (storage_mode != STORAGE_FILE) {
		return;
	}
	IAPI_DB *db = IAPI_DB::get_singleton();
	if (!db) {
		ERR_REPORT_COND_V("!db", "Variant()");
		return;
	}
	String path = "textures/" + file_name_of(file);
	// Must come before _get_data, which gives only the placeholder in any other mode.
	storage_mode = STORAGE_BUILT_IN;
	// Keep the encoded image, so the texture can still be saved once its
	// file is gone.
	Variant data = _get_data();
	if (data.size() > 1) {
		built_in_data = data.get_byte_array();
	}
	db->save(IRef<IAPI>(this), path);
}

// Picks one source in order: embedded bytes, then a named file, then a blank texture from
// "format", "width" and "height". With none of them the texture is returned uncreated. Load errors
// are reported but not passed on, so a caller receives a reference either way.
IRef<IAPI> Texture_GL::_iapi_default_instance_func(const String &, const Table<String, Variant> &p_params) {
	Texture_GL *texture = memnew(Texture_GL);
	// Takes hold of the new object at once, so the early return further down needs no cleanup of
	// its own.
	IRef<IAPI> ref(texture);
	DVector<Uint8> data;
	if (p_params.has("data")) {
		data = p_params.get("data").get_byte_array();
	}
	if (p_params.has("storage_mode") && p_params.get("storage_mode").get_int() == STORAGE_BUILT_IN && data.size() > 0) {
		if (p_params.has("file")) {
			texture->file = p_params.get("file").get_string();
		}
		texture->load(data, (unsigned int)param_int(p_params, "flags", FLAGS_DEFAULT));
		texture->built_in_data = data;
	} else if (p_params.has("file") && p_params.get("file").get_string() != "") {
		texture->load(p_params.get("file").get_string(), (unsigned int)param_int(p_params, "flags", FLAGS_DEFAULT));
		texture->storage_mode = STORAGE_FILE;
	} else if (p_params.has("format")) {
		String name = p_params.get("format").get_string();
		// An unknown name keeps this RGBA default. The two indexed names do match, but create then
		// refuses them and the texture stays uncreated.
		Image::Format fmt = Image::FORMAT_RGBA;
		for (int i = 0; i < 6; i++) {
			if (name == format_names[i]) {
				fmt = (Image::Format)i;
			}
		}
		// A missing size becomes 0, which create accepts as an empty texture. A negative one
		// passes the upper limit below but is refused by create.
		int w = param_int(p_params, "width", 0);
		int h = param_int(p_params, "height", 0);
		// Stored sizes are held to what an image may be, not to what the GL
		// would allocate: the texture stays uncreated beyond them.
		ERR_FAIL_COND_V(w > Image::MAX_WIDTH || h > Image::MAX_HEIGHT, ref, "w>Image::MAX_WIDTH || h>Image::MAX_HEIGHT", "ref");
		texture->create(w, h, fmt, (unsigned int)param_int(p_params, "flags", FLAGS_DEFAULT));
	}
	return ref;
}

// Starts with no GL object: tex_id means nothing until active is set, so constructing one needs no
// GL context.
Texture_GL::Texture_GL() :
		gl_internal_format(0), gl_format(0), alpha(false), active(false), flags(0), width(0), height(0), tex_id(0), storage_mode(STORAGE_FILE), format(Image::FORMAT_GRAYSCALE) {
}

Texture_GL::~Texture_GL() {
	// An uncreated texture owns no GL name. Otherwise the deletion needs the GL context to be
	// current still.
	if (active) {
		glDeleteTextures(1, &tex_id);
	}
}
