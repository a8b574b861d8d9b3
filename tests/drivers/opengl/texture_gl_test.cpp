/*
 * Tests Texture_GL from creation and loading through pasting and reading back to its properties,
 * its two storage modes and the way it is saved and rebuilt. The fixture points the process-wide
 * file, directory and path hooks at a temporary directory and puts them back afterwards. PNG files
 * are made by the external convert program, whose own reading of each file is the reference for
 * the pixels. Results are checked in three places: the texture's getters, the GL state of the
 * bound texture, and the messages and database saves that helper objects collect.
 */
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "drivers/libc/dir_access_dirent.h"
#include "drivers/libc/file_access_posix.h"
#include "drivers/opengl/texture_gl.h"
#include "fileio/deserializer_buffer.h"
#include "fileio/serializer_array.h"
#include "fileio/fileio_test_support.h"
#include "fileio/image_loader.h"
#include "fileio/image_loader_png.h"
#include "os/path_translate.h"
#include "support/error_capture.h"
#include "support/failing_pools.h"
#include "support/gl_context.h"
#include "types/iapi/iapi_db.h"

using fileio_test::Bytes;

namespace {

typedef std::vector<std::string> Messages;

// Records what is saved: the path and the "data" property the object gave.
class RecordingDB : public IAPI_DB {
public:
	struct Save {
		std::string path;
		Bytes data;
	};
	std::vector<Save> saves;

	// Asks the object for its data at the moment of saving, so the record shows what the texture
	// would have stored just then. It keeps a copy, which later changes to the texture do not
	// touch.
	Error save(IRef<IAPI> p_iapi, String p_path) override {
		Save s;
		s.path = p_path.utf8().get_data();
		Variant data = p_iapi->get("data");
		for (int i = 0; i < data.size(); i++) {
			s.data.push_back(data.array_get_byte(i));
		}
		saves.push_back(s);
		return OK;
	}
	// Everything but save answers with a failure or an empty value, so a texture cannot get
	// anything back from this database.
	Error load(IRef<IAPI>, int) override { return ERR_UNAVAILABLE; }
	Error get_type(int, String &) override { return ERR_UNAVAILABLE; }
	int get_ID(String) override { return -1; }
	String get_path(int) override { return String(); }
	Error set_path(int, String) override { return ERR_UNAVAILABLE; }
	Error get_creation_params(int, Table<String, Variant> &) override { return ERR_UNAVAILABLE; }
	Error get_listing(List<ListingElement> *, ListingMode, String, bool) override { return ERR_UNAVAILABLE; }
};

// Held at namespace level because translate_tex is installed as a plain function pointer and
// cannot reach the fixture.
std::string tex_dir;

// The PNG reader claims every file it is given. Behind a look at the PNG
// signature it stands for a set of loaders to which a file can be unknown.
class PNGBySignature : public ImageFormatLoader {
	ImageLoader_PNG png;

public:
	Error load_image(String p_path, Image *p_image, FileAccess *p_file) override {
		// Zeroed first, so a file shorter than 8 bytes is compared with zeros at the end and not
		// with leftover stack contents.
		unsigned char signature[8] = {};
		if (p_path != "") {
			// Given a path, the reader opens the file itself, so it is closed again after the look
			// and png opens it anew.
			if (p_file->open(p_path, FileAccess::READ) != OK) {
				return ERR_FILE_CANT_OPEN;
			}
			p_file->get_buffer(signature, 8);
			p_file->close();
		} else {
			// With an empty path the data is already open in p_file and may not start at position
			// 0. Going back to the position found here lets png read the signature for itself;
			// without the seek it would start 8 bytes too late.
			Uint32 pos = p_file->get_pos();
			p_file->get_buffer(signature, 8);
			p_file->seek(pos);
		}
		static const unsigned char png_signature[8] = { 137, 80, 78, 71, 13, 10, 26, 10 };
		if (memcmp(signature, png_signature, 8) != 0) {
			// This is the error the tests later expect from Texture_GL::load when a file is not a
			// PNG.
			return ERR_FILE_UNRECOGNIZED;
		}
		return png.load_image(p_path, p_image, p_file);
	}
};

// "tex://" names the test's texture directory.
String translate_tex(const String &p_path) {
	if (p_path.find("tex://") == 0) {
		return String(tex_dir.c_str()) + "/" + p_path.right(5);
	}
	return p_path;
}

Bytes image_bytes(const Image &p_image) {
	Bytes out;
	DVector<unsigned char> data = p_image.get_data();
	for (int i = 0; i < data.size(); i++) {
		out.push_back(data.get(i));
	}
	return out;
}

Image make_image(int p_width, int p_height, Image::Format p_format, const Bytes &p_bytes) {
	DVector<unsigned char> data;
	// The number of bytes is taken as given and not compared with the size and format; callers
	// must pass width * height * channels, such as 6 for a 2 by 1 RGB image.
	EXPECT_EQ(data.resize((int)p_bytes.size()), OK);
	for (size_t i = 0; i < p_bytes.size(); i++) {
		data.set((int)i, p_bytes[i]);
	}
	return Image(p_width, p_height, p_format, data);
}

class TextureGLTest : public GLTest {
	// The hooks are global function pointers shared with the other tests in the process, so what
	// was installed before has to be remembered.
	FileAccess *(*saved_file)() = nullptr;
	DirAccess *(*saved_dir)() = nullptr;
	PathTranslateFunc saved_translate = nullptr;

protected:
	TempDir dir;

	void SetUp() override {
		// The base class goes first, since the tests need its GL context; TearDown undoes things
		// in the opposite order.
		GLTest::SetUp();
		// Saved before set_as_default replaces them; in the other order TearDown would put the
		// test's own versions back.
		saved_file = FileAccess::create_func;
		saved_dir = DirAccess::instance_func;
		saved_translate = path_translate_func;
		FileAccessPosix::set_as_default();
		DirAccessDirent::set_as_default();
		tex_dir = dir / "tex";
		std::filesystem::create_directory(tex_dir);
		path_translate_func = translate_tex;
		// Static because ImageLoader is given its address and it is never taken out again: a
		// member of the fixture would leave a dangling pointer after the first test. The flag
		// keeps each further test from adding it once more.
		static PNGBySignature png_loader;
		static bool registered = false;
		if (!registered) {
			ImageLoader::add_image_format_loader(&png_loader);
			registered = true;
		}
	}
	void TearDown() override {
		FileAccess::create_func = saved_file;
		DirAccess::instance_func = saved_dir;
		path_translate_func = saved_translate;
		GLTest::TearDown();
	}

	static IRef<Texture_GL> texture() { return IRef<Texture_GL>(memnew(Texture_GL)); }

	// Asks about level 0 of whatever texture is bound to GL_TEXTURE_2D, so the caller has to bind
	// the right one first. The value stays 0 if GL rejects the query.
	static int level_param(GLenum p_pname) {
		GLint v = 0;
		glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, p_pname, &v);
		return v;
	}
	static int param(GLenum p_pname) {
		GLint v = 0;
		glGetTexParameteriv(GL_TEXTURE_2D, p_pname, &v);
		return v;
	}

	// An RGB PNG written by convert from the given samples, and the
	// samples convert reads back from it.
	std::string rgb_png(const std::string &p_name, int p_width, int p_height, const Bytes &p_rgb, Bytes &r_convert_rgb) {
		// The raw file has no header, which is why the size and depth have to be given to convert
		// ahead of it. The paths stand in single quotes for the shell: that keeps a backslash in a
		// name intact, but a name with a single quote would break the command.
		std::string raw = dir / (p_name + ".raw");
		std::string png = dir / p_name;
		fileio_test::write_file(raw, p_rgb);
		std::string size = std::to_string(p_width) + "x" + std::to_string(p_height);
		// Colour type 2 forces three channels. Several tests pass samples of one single value,
		// which could otherwise be written as a grayscale PNG.
		EXPECT_TRUE(fileio_test::run("convert -size " + size + " -depth 8 rgb:'" + raw + "' -strip -define png:color-type=2 'png:" + png + "'"));
		EXPECT_TRUE(fileio_test::run("convert 'png:" + png + "' -depth 8 'rgb:" + raw + ".back'"));
		// Comparing with what convert reads back, and not with the input, leaves convert's own
		// handling of the samples out of the test.
		r_convert_rgb = fileio_test::read_file(raw + ".back");
		return png;
	}
};

TEST_F(TextureGLTest, FormatsFollowTheImageFormatAndFlags) {
	struct Case {
		Image::Format format;
		unsigned int flags;
		GLenum size_param;
		bool has_alpha;
		bool intensity;
	} cases[] = {
		{ Image::FORMAT_GRAYSCALE, 0, GL_TEXTURE_LUMINANCE_SIZE, false, false },
		{ Image::FORMAT_GRAYSCALE, Texture::FLAG_USE_GRAYSCALE_AS_INTENSITY, GL_TEXTURE_INTENSITY_SIZE, true, true },
		{ Image::FORMAT_GRAYSCALE_ALPHA, Texture::FLAG_USE_GRAYSCALE_AS_INTENSITY, GL_TEXTURE_LUMINANCE_SIZE, true, false },
		{ Image::FORMAT_RGB, 0, GL_TEXTURE_RED_SIZE, false, false },
		{ Image::FORMAT_RGBA, 0, GL_TEXTURE_RED_SIZE, true, false },
	};
	for (const Case &c : cases) {
		IRef<Texture_GL> t = texture();
		ASSERT_EQ(t->create(4, 2, c.format, c.flags), OK);
		// level_param looks at the bound texture, and creating it is not relied on to leave it
		// bound.
		glBindTexture(GL_TEXTURE_2D, t->get_gl_id());
		EXPECT_EQ(level_param(c.size_param), 8) << c.format;
		// An intensity texture holds one channel that serves as colour and alpha together, and GL
		// then reports its alpha size as 0. That is why the alpha bits are expected only where
		// has_alpha is true and the format is not intensity. The flag matters for plain grayscale
		// only; grayscale with alpha keeps its two channels.
		EXPECT_EQ(level_param(GL_TEXTURE_INTENSITY_SIZE), c.intensity ? 8 : 0) << c.format;
		EXPECT_EQ(level_param(GL_TEXTURE_ALPHA_SIZE), (c.has_alpha && !c.intensity) ? 8 : 0) << c.format;
		EXPECT_EQ(level_param(GL_TEXTURE_WIDTH), 4);
		EXPECT_EQ(level_param(GL_TEXTURE_HEIGHT), 2);
		EXPECT_EQ(t->has_alpha(), c.has_alpha) << c.format;
		EXPECT_EQ(t->get_format(), c.format);
		EXPECT_EQ(t->get_flags(), c.flags);
		EXPECT_EQ(t->get_width(), 4);
		EXPECT_EQ(t->get_height(), 2);
	}
}

TEST_F(TextureGLTest, WrapAndFilterFollowTheFlags) {
	const unsigned int M = Texture::FLAG_MIPMAPS, R = Texture::FLAG_REPEAT, F = Texture::FLAG_FILTER;
	struct Case {
		unsigned int flags;
		int wrap;
		int min_filter;
		int generate_mipmap;
	} cases[] = {
		{ 0, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_FALSE },
		{ R, GL_REPEAT, GL_LINEAR, GL_FALSE },
		{ M, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_TRUE },
		{ F, GL_CLAMP_TO_EDGE, GL_LINEAR, GL_FALSE },
		{ M | F, GL_CLAMP_TO_EDGE, GL_LINEAR_MIPMAP_LINEAR, GL_TRUE },
		{ Texture::FLAGS_DEFAULT, GL_REPEAT, GL_LINEAR_MIPMAP_LINEAR, GL_TRUE },
	};
	// Mipmaps are generated as soon as M is set, but the minifying filter uses them only with F as
	// well: M alone still gives GL_LINEAR. Repeat acts on both axes, and magnification is linear
	// in every row.
	for (const Case &c : cases) {
		IRef<Texture_GL> t = texture();
		ASSERT_EQ(t->create(8, 8, Image::FORMAT_RGB, c.flags), OK);
		glBindTexture(GL_TEXTURE_2D, t->get_gl_id());
		EXPECT_EQ(param(GL_TEXTURE_WRAP_S), c.wrap) << c.flags;
		EXPECT_EQ(param(GL_TEXTURE_WRAP_T), c.wrap) << c.flags;
		EXPECT_EQ(param(GL_TEXTURE_MIN_FILTER), c.min_filter) << c.flags;
		EXPECT_EQ(param(GL_GENERATE_MIPMAP), c.generate_mipmap) << c.flags;
		EXPECT_EQ(param(GL_TEXTURE_MAG_FILTER), GL_LINEAR) << c.flags;
	}
}

TEST_F(TextureGLTest, RefusedFormatsAndSizesLeaveTheTexture) {
	IRef<Texture_GL> t = texture();
	{
		ErrorCapture errors;
		EXPECT_EQ(t->create(4, 4, Image::FORMAT_INDEXED, 0), ERR_INVALID_PARAMETER);
		EXPECT_EQ(errors.messages(), Messages({ "Method/Function Failed." }));
		// The format is checked before a GL name is generated, so the refused texture still has
		// none.
		EXPECT_EQ(t->get_gl_id(), 0u);
	}
	ASSERT_EQ(t->create(4, 2, Image::FORMAT_RGB, 0), OK);
	// The limit is asked of the running context and not written as a number, as it differs between
	// drivers; one more than it must be refused.
	GLint max_size = gl_context::get_integer(GL_MAX_TEXTURE_SIZE);
	struct Case {
		int width, height;
		Image::Format format;
		const char *message;
	} cases[] = {
		{ 2, 2, Image::FORMAT_INDEXED_ALPHA, "Method/Function Failed." },
		{ -1, 2, Image::FORMAT_RGBA, "Condition ' p_width<0 || p_height<0 || too large ' failed. returned: ERR_INVALID_PARAMETER" },
		{ 2, -1, Image::FORMAT_RGBA, "Condition ' p_width<0 || p_height<0 || too large ' failed. returned: ERR_INVALID_PARAMETER" },
		{ max_size + 1, 2, Image::FORMAT_RGBA, "Condition ' p_width<0 || p_height<0 || too large ' failed. returned: ERR_INVALID_PARAMETER" },
	};
	for (const Case &c : cases) {
		ErrorCapture errors;
		// The flags passed here differ from the stored 0, so flags taken over before the size and
		// format were checked would be seen below.
		EXPECT_EQ(t->create(c.width, c.height, c.format, Texture::FLAG_REPEAT), ERR_INVALID_PARAMETER);
		EXPECT_EQ(errors.messages(), Messages({ c.message }));
		EXPECT_EQ(t->get_width(), 4);
		EXPECT_EQ(t->get_format(), Image::FORMAT_RGB);
		EXPECT_EQ(t->get_flags(), 0u);
	}

	// load forwards the refusal.
	ErrorCapture errors;
	EXPECT_EQ(t->load(Image(2, 2, Image::FORMAT_INDEXED), 0), ERR_INVALID_PARAMETER);
	// Two reports for one failure: create gives the reason, then load reports that it is passing
	// the error on.
	EXPECT_EQ(errors.messages(), Messages({ "Method/Function Failed.", "Condition ' err ' failed. returned: err" }));
}

TEST_F(TextureGLTest, UnrecognisedFileLeavesAnEightByEightPlaceholder) {
	std::string path = dir / "junk.png";
	fileio_test::write_file(path, Bytes(40, 'x'));
	IRef<Texture_GL> t = texture();
	ErrorCapture errors;
	// The load fails and says so, yet the texture can be used afterwards: it becomes 8 by 8 RGB
	// with the requested flags, and it keeps the path, so the name of the file that could not be
	// read is not lost.
	EXPECT_EQ(t->load(String(path.c_str()), Texture::FLAG_REPEAT), ERR_FILE_UNRECOGNIZED);
	EXPECT_EQ(errors.messages(), Messages({ "Condition ' err != OK ' failed. returned: err" }));
	EXPECT_EQ(errors.reports()[0].file, "drivers/opengl/texture_gl.cpp");
	EXPECT_EQ(t->get_width(), 8);
	EXPECT_EQ(t->get_height(), 8);
	EXPECT_EQ(t->get_format(), Image::FORMAT_RGB);
	EXPECT_EQ(t->get_flags(), (unsigned int)Texture::FLAG_REPEAT);
	EXPECT_EQ(t->get_file(), String(path.c_str()));

	// The GL name must survive every later create and load, because whoever holds it would
	// otherwise go on using a deleted texture.
	unsigned int name = t->get_gl_id();
	ASSERT_NE(name, 0u);
	EXPECT_EQ(t->create(16, 4, Image::FORMAT_RGBA, 0), OK);
	EXPECT_EQ(t->get_gl_id(), name);
	EXPECT_EQ(t->load(make_image(2, 1, Image::FORMAT_RGB, { 1, 2, 3, 4, 5, 6 }), 0), OK);
	EXPECT_EQ(t->get_gl_id(), name);
	glBindTexture(GL_TEXTURE_2D, name);
	EXPECT_EQ(level_param(GL_TEXTURE_WIDTH), 2);

	errors.clear();
	// These are six raw samples, not an encoded image. The byte form expects the contents of an
	// image file, so it fails in the same way and the 2 by 1 texture is replaced by the
	// placeholder.
	EXPECT_EQ(t->load(make_image(2, 1, Image::FORMAT_RGB, { 1, 2, 3, 4, 5, 6 }).get_data(), 0), ERR_FILE_UNRECOGNIZED);
	EXPECT_EQ(errors.messages(), Messages({ "Condition ' err != OK ' failed. returned: err" }));
	EXPECT_EQ(t->get_width(), 8);
	// The byte form never touches the path.
	EXPECT_EQ(t->get_file(), String(path.c_str()));
}

TEST_F(TextureGLTest, ConvertPNGReadsBackByteForByteWhateverTheAlignment) {
	REQUIRE_TOOL("convert");
	// Five RGB pixels make a row of 15 bytes, which is not a multiple of 4, and three rows make
	// 45.
	Bytes rgb(5 * 3 * 3);
	for (size_t i = 0; i < rgb.size(); i++) {
		// Reduced to one byte the pattern wraps, for instance 7 * 37 + 11 = 270 is stored as 14,
		// so neighbouring samples differ and a shifted row cannot pass unnoticed.
		rgb[i] = (unsigned char)(i * 37 + 11);
	}
	Bytes expected;
	std::string png = rgb_png("odd.png", 5, 3, rgb, expected);
	ASSERT_EQ(expected.size(), 45u);

	// The default row alignment of 4 would skew every 15-byte row.
	glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
	glPixelStorei(GL_PACK_ALIGNMENT, 4);
	IRef<Texture_GL> t = texture();
	ASSERT_EQ(t->load(String(png.c_str()), 0), OK);
	EXPECT_EQ(t->get_file(), String(png.c_str()));
	// The load sets the alignment to 1 and leaves it there; it does not restore what it found.
	// Reading back does the same with the pack alignment.
	EXPECT_EQ(gl_context::get_integer(GL_UNPACK_ALIGNMENT), 1);
	glPixelStorei(GL_PACK_ALIGNMENT, 4);
	Image back;
	// The area asked for is 1 by 1, but the whole 5 by 3 texture comes back. The call further down
	// with an empty area returns the full image as well.
	ASSERT_EQ(t->copy_area(0, 0, 1, 1, back, false), OK);
	EXPECT_EQ(gl_context::get_integer(GL_PACK_ALIGNMENT), 1);
	EXPECT_EQ(back.get_width(), 5);
	EXPECT_EQ(back.get_height(), 3);
	EXPECT_EQ(back.get_format(), Image::FORMAT_RGB);
	EXPECT_EQ(image_bytes(back), expected);

	// The same file from memory.
	Bytes file = fileio_test::read_file(png);
	DVector<unsigned char> data;
	EXPECT_EQ(data.resize((int)file.size()), OK);
	for (size_t i = 0; i < file.size(); i++) {
		data.set((int)i, file[i]);
	}
	IRef<Texture_GL> from_bytes = texture();
	glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
	ASSERT_EQ(from_bytes->load(data, 0), OK);
	// Bytes carry no path, so a texture loaded from them has an empty file name.
	EXPECT_EQ(from_bytes->get_file(), String());
	ASSERT_EQ(from_bytes->copy_area(0, 0, 0, 0, back, false), OK);
	EXPECT_EQ(image_bytes(back), expected);
}

TEST_F(TextureGLTest, PasteAndCopy) {
	IRef<Texture_GL> t = texture();
	{
		ErrorCapture errors;
		Image out;
		// Neither direction works before a create or load: there is no GL texture to act on, and
		// the check on active comes first.
		EXPECT_EQ(t->paste_area(0, 0, Image(1, 1, Image::FORMAT_RGB)), ERR_UNCONFIGURED);
		EXPECT_EQ(t->copy_area(0, 0, 1, 1, out, true), ERR_UNCONFIGURED);
		EXPECT_EQ(errors.messages(), Messages(2, "Condition ' !active ' failed. returned: ERR_UNCONFIGURED"));
	}

	// Grayscale reads back in the red channel.
	ASSERT_EQ(t->create(4, 4, Image::FORMAT_GRAYSCALE, 0), OK);
	Bytes gray = { 0, 10, 20, 30, 40, 50, 60, 70, 255 };
	// The 3 by 3 patch placed at (1, 1) ends exactly on the edge of the 4 by 4 texture, since 1 +
	// 3 = 4, and is still accepted.
	ASSERT_EQ(t->paste_area(1, 1, make_image(3, 3, Image::FORMAT_GRAYSCALE, gray)), OK);
	Image out;
	ASSERT_EQ(t->copy_area(0, 0, 4, 4, out, false), OK);
	Bytes rgb = image_bytes(out);
	ASSERT_EQ(rgb.size(), 48u);
	for (int y = 0; y < 3; y++) {
		for (int x = 0; x < 3; x++) {
			// Three bytes per pixel and four pixels per row: for x = 2 and y = 2 the red byte is
			// at (3 * 4 + 3) * 3 = 45, and it must equal gray[8], which is 255.
			EXPECT_EQ(rgb[((y + 1) * 4 + x + 1) * 3], gray[y * 3 + x]) << x << "," << y;
		}
	}

	// RGB read with alpha gives opaque pixels.
	IRef<Texture_GL> color = texture();
	ASSERT_EQ(color->load(make_image(2, 2, Image::FORMAT_RGB, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }), 0), OK);
	ASSERT_EQ(color->copy_area(0, 0, 2, 2, out, true), OK);
	EXPECT_EQ(out.get_format(), Image::FORMAT_RGBA);
	EXPECT_EQ(image_bytes(out), Bytes({ 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255 }));

	// Nothing is converted: another format is refused, as is an area
	// outside the texture.
	ErrorCapture errors;
	// The format is compared before the place. Of the other cases, a 2 by 1 image at (1, 1) would
	// reach x = 3 in a texture 2 wide.
	EXPECT_EQ(color->paste_area(0, 0, Image(1, 1, Image::FORMAT_RGBA)), ERR_INVALID_PARAMETER);
	EXPECT_EQ(color->paste_area(1, 1, Image(2, 1, Image::FORMAT_RGB)), ERR_INVALID_PARAMETER);
	EXPECT_EQ(color->paste_area(-1, 0, Image(1, 1, Image::FORMAT_RGB)), ERR_INVALID_PARAMETER);
	// A place whose sum with the image's size would wrap in int.
	EXPECT_EQ(color->paste_area(INT_MAX, 0, Image(1, 1, Image::FORMAT_RGB)), ERR_INVALID_PARAMETER);
	EXPECT_EQ(color->paste_area(0, INT_MAX - 1, Image(2, 2, Image::FORMAT_RGB)), ERR_INVALID_PARAMETER);
	const std::string outside = "Condition ' p_x<0 || p_y<0 || p_x+w > width || p_y+h > height ' failed. returned: ERR_INVALID_PARAMETER";
	EXPECT_EQ(errors.messages(), Messages({ "Condition ' p_image.get_format() != format ' failed. returned: ERR_INVALID_PARAMETER", outside,
										 outside, outside, outside }));
	// Reads the texture again to show that none of the refused pastes changed a pixel.
	ASSERT_EQ(color->copy_area(0, 0, 2, 2, out, false), OK);
	EXPECT_EQ(image_bytes(out), Bytes({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }));
}

std::vector<std::pair<std::string, uint32_t> > property_list(const IRef<Texture_GL> &p_texture) {
	List<IAPI::PropertyInfo> list;
	p_texture->get_property_list(&list);
	std::vector<std::pair<std::string, uint32_t> > out;
	for (const List<IAPI::PropertyInfo>::Iterator *e = list.begin(); e; e = e->next()) {
		// The path is copied into a std::string, so the pairs stay valid after the list is gone.
		out.push_back({ e->get().path.ascii().get_data(), e->get().usage_flags });
	}
	return out;
}

TEST_F(TextureGLTest, PropertiesByStorageMode) {
	IRef<Texture_GL> t = texture();
	// A texture that was never created has no properties to list.
	EXPECT_TRUE(property_list(t).empty());
	ASSERT_EQ(t->create(4, 2, Image::FORMAT_GRAYSCALE_ALPHA, 6), OK);
	typedef std::vector<std::pair<std::string, uint32_t> > Props;
	EXPECT_EQ(property_list(t), Props({ { "file", 36 }, { "width", 4 }, { "height", 4 }, { "flags", 32 }, { "data", 38 }, { "storage_mode", 38 } }));
	// Switching to built-in storage changes the list itself: format appears, and the usage of
	// width and height goes from 4 to 36, that is, 32 is added. Code that keeps a property list
	// has to fetch it again after a change of mode.
	t->set("storage_mode", (int)Texture::STORAGE_BUILT_IN);
	EXPECT_EQ(t->get_storage_mode(), Texture::STORAGE_BUILT_IN);
	EXPECT_EQ(property_list(t), Props({ { "file", 36 }, { "width", 36 }, { "height", 36 }, { "format", 36 }, { "flags", 32 }, { "data", 38 }, { "storage_mode", 38 } }));

	EXPECT_EQ(t->get("width").get_int(), 4);
	EXPECT_EQ(t->get("height").get_int(), 2);
	EXPECT_EQ(t->get("format").get_string(), "grayscale_alpha");
	EXPECT_EQ(t->get("flags").get_int(), 6);
	EXPECT_EQ(t->get("storage_mode").get_int(), 1);
	// No file to read: one byte.
	EXPECT_EQ(t->get("data").size(), 1);
	// The image can be read by name although it is not in the property list.
	EXPECT_EQ(t->get("image").get_type(), Variant::IMAGE);

	ErrorCapture errors;
	// Four sets and one get give three reports: two from the sets, and the last, the one that
	// names the returned Variant, from the get. The width stays 4, so it cannot be changed through
	// its property.
	t->set("width", 99);
	t->set("bogus", 1);
	t->set("data", Variant(Variant::BYTE_ARRAY, 3));
	t->set("image", Variant(Image()));
	EXPECT_TRUE(t->get("bogus").is_nil());
	EXPECT_EQ(errors.messages(), Messages({ "Method/Function Failed.", "Method/Function Failed.", "Method/Function Failed, returning: Variant()" }));
	EXPECT_EQ(t->get_width(), 4);

	IAPI::PropertyHint h = t->get_property_hint("flags");
	EXPECT_EQ(h.type, IAPI::PropertyHint::HINT_FLAGS);
	EXPECT_EQ(h.hint, "Reserved (not in use),Mipmaps,Repeat,Compress,Filters,Intensity,Normalmap");
	EXPECT_EQ(h.default_value.get_int(), 22);
	h = t->get_property_hint("storage_mode");
	EXPECT_EQ(h.type, IAPI::PropertyHint::HINT_ENUM);
	EXPECT_EQ(h.hint, "FILE,BUILT_IN");
	EXPECT_EQ(h.default_value.get_int(), 0);
	h = t->get_property_hint("width");
	EXPECT_EQ(h.type, IAPI::PropertyHint::HINT_RANGE);
	EXPECT_EQ(h.hint, "0,2048");
	EXPECT_EQ(t->get_property_hint("file").type, IAPI::PropertyHint::HINT_NONE);

	EXPECT_EQ(t->get_type(), "Texture_GL");
	EXPECT_EQ(t->persist_as(), "Texture");
	EXPECT_TRUE(t->is_type("Texture"));
}

TEST_F(TextureGLTest, FileAndStorageModeChanges) {
	REQUIRE_TOOL("convert");
	Bytes expected;
	// Two files of different width, so that the width tells which one the texture is showing.
	std::string a = rgb_png("a.png", 2, 2, Bytes(12, 100), expected);
	std::string b = rgb_png("b.png", 4, 2, Bytes(24, 50), expected);
	IRef<Texture_GL> t = texture();
	ASSERT_EQ(t->load(String(a.c_str()), 0), OK);
	unsigned int name = t->get_gl_id();

	t->set("file", String(a.c_str()));
	EXPECT_EQ(t->get_width(), 2);
	// In file mode a new path loads that file at once, into the same GL texture.
	t->set("file", String(b.c_str()));
	EXPECT_EQ(t->get_width(), 4);
	EXPECT_EQ(t->get_file(), String(b.c_str()));
	EXPECT_EQ(t->get_gl_id(), name);

	t->set_storage_mode(Texture::STORAGE_BUILT_IN);
	// In built-in mode a new path is only noted: the width stays at the 4 of b.png, while the data
	// property already gives the bytes of a.png, whose size is compared below.
	t->set("file", String(a.c_str()));
	EXPECT_EQ(t->get_width(), 4);
	EXPECT_EQ(t->get_file(), String(a.c_str()));
	EXPECT_EQ(fileio_test::read_file(a).size(), (size_t)t->get("data").size());

	// Back to file storage reloads from the file.
	t->set_storage_mode(Texture::STORAGE_FILE);
	EXPECT_EQ(t->get_storage_mode(), Texture::STORAGE_FILE);
	EXPECT_EQ(t->get_width(), 2);
	// In file mode the data property is a single byte, since the image can be read from its file
	// again.
	EXPECT_EQ(t->get("data").size(), 1);

	t->set_storage_mode(Texture::STORAGE_BUILT_IN);
	std::string missing = dir / "missing.png";
	t->set("file", String(missing.c_str()));
	ErrorCapture errors;
	// The change of mode loads the file first and takes effect only if that succeeds. The file
	// cannot be read here, so the mode stays built in, though the failed load has already put the
	// 8 by 8 placeholder in place.
	t->set_storage_mode(Texture::STORAGE_FILE);
	EXPECT_EQ(t->get_storage_mode(), Texture::STORAGE_BUILT_IN);
	ASSERT_FALSE(errors.messages().empty());
	EXPECT_EQ(errors.last(), "Condition ' err != OK ' failed.");
	EXPECT_EQ(t->get_width(), 8);
}

// Without memory for the bytes a read gives nothing, never a write
// through the missing block: a read-back is refused and leaves the image,
// the bytes of a built-in file give the placeholder; both read whole once
// the memory is back.
TEST_F(TextureGLTest, ReadsWithoutMemoryForTheBytesGiveNothing) {
	IRef<Texture_GL> t = texture();
	ASSERT_EQ(t->create(64, 64, Image::FORMAT_RGB, 0), OK); // 12288 bytes
	// Differs from the texture in size and format, so an image overwritten by the failed read
	// would be recognised.
	Image out(2, 2, Image::FORMAT_GRAYSCALE);
	std::string file = dir / "big.bin";
	fileio_test::write_file(file, Bytes(10000, 7));
	IRef<Texture_GL> built_in = texture();
	// The mode is set before the path. In file mode setting the path would try to load these 10000
	// bytes as an image.
	built_in->set_storage_mode(Texture::STORAGE_BUILT_IN);
	built_in->set("file", String(file.c_str()));
	ErrorCapture errors;
	{
		FailingPools pools;
		// Both requests are above the limit, 64 * 64 * 3 = 12288 bytes for the read-back and 10000
		// for the file, while small blocks, such as the one-byte result, are still granted.
		pools.refuse_above = 8192;
		EXPECT_EQ(t->copy_area(0, 0, 64, 64, out, false), ERR_OUT_OF_MEMORY);
		EXPECT_EQ(errors.last(), "Condition ' err != OK || imgdata.size() != (width*height*size) ' failed. returned: ERR_OUT_OF_MEMORY");
		EXPECT_EQ(built_in->get("data").size(), 1);
		EXPECT_EQ(errors.last(), "Condition ' bytes.resize(len) != OK ' failed.");
		EXPECT_EQ(errors.reports().back().file, "drivers/opengl/texture_gl.cpp");
		// One refusal for each of the two reads; more would mean that one of them went on asking
		// after its block was denied.
		EXPECT_EQ(pools.refused(), 2);
	}
	EXPECT_EQ(out.get_width(), 2);
	EXPECT_EQ(out.get_format(), Image::FORMAT_GRAYSCALE);
	// The same call succeeds once the limit is gone, so the failed one left the texture and the
	// image usable.
	ASSERT_EQ(t->copy_area(0, 0, 64, 64, out, false), OK);
	EXPECT_EQ(out.get_width(), 64);
	EXPECT_EQ(built_in->get("data").size(), 10000);
}

TEST_F(TextureGLTest, Methods) {
	IRef<Texture_GL> t = texture();
	List<IAPI::MethodInfo> methods;
	t->get_method_list(&methods);
	// Asserted because the lines below walk the list with next() and no check for its end.
	ASSERT_EQ(methods.size(), 3);
	const IAPI::MethodInfo &import = methods.begin()->get();
	EXPECT_EQ(import.name, "import");
	ASSERT_EQ(import.parameters.size(), 2);
	EXPECT_EQ(import.parameters.begin()->get().name, "path");
	EXPECT_EQ(import.parameters.begin()->get().hint.hint, "*.png;*.tga");
	const IAPI::MethodInfo::ParamInfo &flags = import.parameters.begin()->next()->get();
	EXPECT_EQ(flags.name, "flags");
	EXPECT_EQ(flags.hint.type, IAPI::PropertyHint::HINT_FLAGS);
	EXPECT_EQ(flags.hint.hint, "Scissor Alpha,Use Mipmaps,Repeat,Compress,Filter,Use as Intensity,Use as Normalmap");
	EXPECT_EQ(flags.hint.default_value.get_int(), 22);
	EXPECT_EQ(methods.begin()->next()->get().name, "make_local_files");
	EXPECT_EQ(methods.begin()->next()->next()->get().name, "make_built_in");

	List<Variant> one;
	one.push_back(Variant("x.png"));
	ErrorCapture errors;
	// Two parameters are needed; the count is tested before either is read.
	EXPECT_TRUE(t->call("import", one).is_nil());
	EXPECT_EQ(errors.messages(), Messages({ "Condition ' p_params.size()<2 ' failed. returned: Variant()" }));

	List<Variant> two;
	std::string junk = dir / "junk.png";
	fileio_test::write_file(junk, Bytes(20, 'j'));
	two.push_back(Variant(junk.c_str()));
	two.push_back(Variant(4));
	// import hands back the error code of the load as a number. The flags are taken over even
	// though the file could not be read, as with a direct load.
	EXPECT_EQ(t->call("import", two).get_int(), (int)ERR_FILE_UNRECOGNIZED);
	EXPECT_EQ(t->get_flags(), 4u);

	// Can be called although it is not in the method list, which has three entries.
	Variant needs = t->call("needs_presave", List<Variant>());
	EXPECT_EQ(needs.get_type(), Variant::BOOL);
	EXPECT_TRUE(needs.get_bool());
	errors.clear();
	// An unknown method gives nil without a report, unlike an unknown property.
	EXPECT_TRUE(t->call("bogus", List<Variant>()).is_nil());
	EXPECT_EQ(errors.count(), 0u);
}

TEST_F(TextureGLTest, BuiltInAndLocalFilesGoToTheDatabase) {
	REQUIRE_TOOL("convert");
	Bytes expected;
	std::string png = rgb_png("brick.png", 2, 2, Bytes(12, 7), expected);
	Bytes png_bytes = fileio_test::read_file(png);
	IRef<Texture_GL> t = texture();
	ASSERT_EQ(t->load(String(png.c_str()), 0), OK);

	{
		ErrorCapture errors;
		// No database exists yet. make_built_in must notice that before it changes the mode: a
		// texture that is already built in is not saved again, and the call further down would
		// then do nothing.
		t->call("make_built_in", List<Variant>());
		t->call("make_local_files", List<Variant>());
		EXPECT_EQ(errors.messages(), Messages(2, "Condition ' !db ' failed. returned: Variant()"));
		// The copy was made before the database was looked for.
		EXPECT_EQ(t->get_file(), "tex://brick.png");
	}
	t->set_storage_file(String(png.c_str()));

	// Constructing the object is enough for the texture to find a database; nothing here passes it
	// on.
	RecordingDB db;
	t->call("make_built_in", List<Variant>());
	EXPECT_EQ(t->get_storage_mode(), Texture::STORAGE_BUILT_IN);
	EXPECT_EQ(t->get_file(), String(png.c_str()));
	ASSERT_EQ(db.saves.size(), 1u);
	EXPECT_EQ(db.saves[0].path, "textures/brick.png");
	// What is saved is the encoded PNG, byte for byte, and not the decoded pixels.
	EXPECT_EQ(db.saves[0].data, png_bytes);
	// A second call does nothing.
	t->call("make_built_in", List<Variant>());
	EXPECT_EQ(db.saves.size(), 1u);

	// The encoded image outlives its file.
	std::filesystem::remove(png);
	// The data now comes from memory: make_built_in kept the bytes, so the texture no longer
	// depends on the file.
	Variant data = t->get("data");
	ASSERT_EQ(data.size(), (int)png_bytes.size());
	for (int i = 0; i < data.size(); i++) {
		ASSERT_EQ(data.array_get_byte(i), png_bytes[i]) << i;
	}
}

TEST_F(TextureGLTest, LocalFilesCopyIntoTheTextureDirectory) {
	REQUIRE_TOOL("convert");
	Bytes expected;
	// On this file system the backslash is an ordinary character in the name, yet the texture
	// treats it as a separator like the slash, so only stone.png is left as the local name.
	std::string png = rgb_png("a\\stone.png", 2, 2, Bytes(12, 9), expected);
	RecordingDB db;
	IRef<Texture_GL> t = texture();
	ASSERT_EQ(t->load(String(png.c_str()), 0), OK);
	t->call("make_local_files", List<Variant>());
	EXPECT_EQ(t->get_file(), "tex://stone.png");
	// Compared as whole files: the image is copied and not encoded again.
	EXPECT_EQ(fileio_test::read_file(tex_dir + "/stone.png"), fileio_test::read_file(png));
	ASSERT_EQ(db.saves.size(), 1u);
	EXPECT_EQ(db.saves[0].path, "textures/stone.png");

	// Already local: saved again under its name.
	t->call("make_local_files", List<Variant>());
	EXPECT_EQ(t->get_file(), "tex://stone.png");
	ASSERT_EQ(db.saves.size(), 2u);
	EXPECT_EQ(db.saves[1].path, "textures/stone.png");

	// Another scheme keeps the path it is stored under.
	t->set_storage_file("res://stone.png");
	t->call("make_local_files", List<Variant>());
	ASSERT_EQ(db.saves.size(), 3u);
	EXPECT_EQ(db.saves[2].path, "");

	// A copy that fails changes nothing and saves nothing.
	std::string gone = dir / "gone.png";
	// Names a file that was never written, so the copy itself fails. The path and the number of
	// saves below show that it runs before either is touched.
	t->set_storage_file(String(gone.c_str()));
	ErrorCapture errors;
	t->call("make_local_files", List<Variant>());
	ASSERT_FALSE(errors.messages().empty());
	EXPECT_EQ(errors.last(), "Condition ' err != OK ' failed. returned: Variant()");
	EXPECT_EQ(t->get_file(), String(gone.c_str()));
	EXPECT_EQ(db.saves.size(), 3u);
}

TEST_F(TextureGLTest, FactoryDecidesFromTheParameters) {
	REQUIRE_TOOL("convert");
	Bytes expected;
	std::string png = rgb_png("f.png", 4, 2, Bytes(24, 3), expected);
	Bytes file = fileio_test::read_file(png);
	Variant data(Variant::BYTE_ARRAY, (int)file.size());
	for (size_t i = 0; i < file.size(); i++) {
		data.array_set_byte((int)i, file[i]);
	}

	{
		Table<String, Variant> p;
		p.set("storage_mode", 1);
		p.set("data", data);
		p.set("file", "somewhere/else.png");
		p.set("flags", 4);
		// The parameters hold both bytes and a path, and the path leads nowhere, so a width of 4
		// can only come from the bytes. The path is still kept as the file name.
		IRef<Texture_GL> t = Texture_GL::_iapi_default_instance_func("Texture", p);
		EXPECT_EQ(t->get_width(), 4);
		EXPECT_EQ(t->get_file(), "somewhere/else.png");
		EXPECT_EQ(t->get_flags(), 4u);
		// The factory leaves the mode at file storage even when the parameters ask for the other;
		// it has to be set as a property afterwards, as the next line does.
		EXPECT_EQ(t->get_storage_mode(), Texture::STORAGE_FILE);
		t->set("storage_mode", 1);
		// The file is not there: the bytes it was made from.
		EXPECT_EQ(t->get("data").size(), (int)file.size());
	}
	{
		Table<String, Variant> p;
		p.set("storage_mode", 1);
		p.set("file", String(png.c_str()));
		p.set("flags", 0);
		// Built in is asked for but no bytes are given, so the factory falls back on loading the
		// file.
		IRef<Texture_GL> t = Texture_GL::_iapi_default_instance_func("Texture", p);
		EXPECT_EQ(t->get_width(), 4);
		EXPECT_EQ(t->get_file(), String(png.c_str()));
		EXPECT_EQ(t->get_storage_mode(), Texture::STORAGE_FILE);
	}
	{
		Table<String, Variant> p;
		p.set("format", "grayscale");
		p.set("width", 16);
		p.set("height", 8);
		p.set("flags", 32);
		// With neither bytes nor a file, format and size are enough for an empty texture. Flag 32
		// on a grayscale format makes it an intensity texture, hence the alpha.
		IRef<Texture_GL> t = Texture_GL::_iapi_default_instance_func("Texture", p);
		EXPECT_EQ(t->get_format(), Image::FORMAT_GRAYSCALE);
		EXPECT_EQ(t->get_width(), 16);
		EXPECT_TRUE(t->has_alpha());
	}
	// One step over in width, one in height, then a large square. The limits are those of Image,
	// checked before create is tried, so the GL context's own limit plays no part.
	for (std::pair<int, int> size : { std::make_pair(Image::MAX_WIDTH + 1, 8), std::make_pair(8, Image::MAX_HEIGHT + 1), std::make_pair(16384, 16384) }) {
		Table<String, Variant> p;
		p.set("format", "rgba");
		p.set("width", size.first);
		p.set("height", size.second);
		ErrorCapture errors;
		IRef<Texture_GL> t = Texture_GL::_iapi_default_instance_func("Texture", p);
		EXPECT_EQ(errors.messages(), Messages(1, "Condition ' w>Image::MAX_WIDTH || h>Image::MAX_HEIGHT ' failed. returned: ref"));
		// A refused size still gives an object, only one without size or GL texture; the caller
		// must not take a non-null reference for success.
		ASSERT_FALSE(t.is_null());
		EXPECT_EQ(t->get_width(), 0);
		EXPECT_EQ(t->get_gl_id(), 0u);
	}
	{
		Table<String, Variant> p;
		p.set("format", "unknown");
		ErrorCapture errors;
		// An unknown format name falls back to RGBA. The lookups that find no entry are reported
		// three times, yet the factory goes on with a width of 0 and the flags at 22.
		IRef<Texture_GL> t = Texture_GL::_iapi_default_instance_func("Texture", p);
		EXPECT_EQ(errors.messages(), Messages(3, "Condition ' !res ' failed. returned: *res"));
		EXPECT_EQ(t->get_format(), Image::FORMAT_RGBA);
		EXPECT_EQ(t->get_width(), 0);
		EXPECT_EQ(t->get_flags(), 22u);
	}
	// With no parameters at all there is nothing to create, and the result is a texture object
	// with no GL name.
	IRef<Texture_GL> empty = Texture_GL::_iapi_default_instance_func("Texture", Table<String, Variant>());
	ASSERT_FALSE(empty.is_null());
	EXPECT_EQ(empty->get_gl_id(), 0u);
}

// What the object database keeps of a texture, and the texture the factory
// and the stored properties make of it again.
IRef<Texture_GL> saved_and_loaded(const IRef<Texture_GL> &p_texture) {
	// Written as two streams: the factory needs the creation parameters before there is an object,
	// and the other properties are then set on the object it returns.
	SerializerArray creation, data;
	p_texture->serialize_creation_params(&creation);
	p_texture->serialize(&data, IAPI::USAGE_DATABASE);
	DVector<Uint8> c = creation.get_array(), d = data.get_array();
	Table<String, Variant> params;
	// The deserializer reads through the raw pointer, so the array stays locked until it is done.
	c.read_lock();
	DeserializerBuffer creation_in(c.read(), c.size());
	IAPI::deserialize_creation_params(&creation_in, params);
	c.read_unlock();
	IRef<Texture_GL> back = Texture_GL::_iapi_default_instance_func("Texture", params);
	d.read_lock();
	DeserializerBuffer data_in(d.read(), d.size());
	// This step brings the storage mode back; the factory alone would leave the texture in file
	// mode.
	back->deserialize(&data_in);
	d.read_unlock();
	return back;
}

TEST_F(TextureGLTest, SavedTexturesComeBackInTheirStorageMode) {
	REQUIRE_TOOL("convert");
	Bytes rgb(4 * 2 * 3);
	for (size_t i = 0; i < rgb.size(); i++) {
		// The largest value is 23 * 9 = 207, so nothing wraps and all 24 samples are different.
		rgb[i] = (unsigned char)(i * 9);
	}
	Bytes expected;
	std::string png = rgb_png("saved.png", 4, 2, rgb, expected);
	IRef<Texture_GL> t = texture();
	ASSERT_EQ(t->load(String(png.c_str()), Texture::FLAG_REPEAT), OK);

	ErrorCapture errors;
	// The PNG still exists here, so the copy in file mode can load its pixels from the path it was
	// saved with.
	IRef<Texture_GL> by_file = saved_and_loaded(t);
	EXPECT_EQ(by_file->get_storage_mode(), Texture::STORAGE_FILE);
	EXPECT_EQ(by_file->get_file(), String(png.c_str()));
	EXPECT_EQ(by_file->get_flags(), (unsigned int)Texture::FLAG_REPEAT);
	Image back;
	ASSERT_EQ(by_file->copy_area(0, 0, 4, 2, back, false), OK);
	EXPECT_EQ(image_bytes(back), expected);

	// Saved built in, the texture carries its file's bytes; the file is
	// gone by the time it is loaded.
	t->set_storage_mode(Texture::STORAGE_BUILT_IN);
	SerializerArray creation;
	t->serialize_creation_params(&creation);
	// Removed after saving and before loading: the creation parameters must hold the image itself,
	// as the path can no longer supply it.
	std::filesystem::remove(png);
	DVector<Uint8> c = creation.get_array();
	Table<String, Variant> params;
	c.read_lock();
	DeserializerBuffer creation_in(c.read(), c.size());
	IAPI::deserialize_creation_params(&creation_in, params);
	c.read_unlock();
	IRef<Texture_GL> built_in = Texture_GL::_iapi_default_instance_func("Texture", params);
	// The mode is set by hand because only the creation parameters are restored here, without the
	// property stream that would set it.
	built_in->set("storage_mode", (int)Texture::STORAGE_BUILT_IN);
	EXPECT_EQ(built_in->get_storage_mode(), Texture::STORAGE_BUILT_IN);
	EXPECT_EQ(built_in->get_file(), String(png.c_str()));
	ASSERT_EQ(built_in->copy_area(0, 0, 4, 2, back, false), OK);
	EXPECT_EQ(image_bytes(back), expected);
	// Saved again without its file, it still carries the image.
	IRef<Texture_GL> again = saved_and_loaded(built_in);
	EXPECT_EQ(again->get_storage_mode(), Texture::STORAGE_BUILT_IN);
	ASSERT_EQ(again->copy_area(0, 0, 4, 2, back, false), OK);
	EXPECT_EQ(image_bytes(back), expected);
	// Covers everything since the first save. An attempt to open the removed file that was
	// reported on the way would be counted here, even if the pixels came out right.
	EXPECT_EQ(errors.count(), 0u) << errors.last();
}

TEST_F(TextureGLTest, DestructionDeletesTheGLTexture) {
	unsigned int name;
	{
		IRef<Texture_GL> t = texture();
		t->create(2, 2, Image::FORMAT_RGB, 0);
		name = t->get_gl_id();
		// glIsTexture becomes true only once a name has been bound, so this also shows that create
		// did more than reserve the name. After the block the same name must no longer be a
		// texture.
		EXPECT_TRUE(glIsTexture(name));
	}
	EXPECT_FALSE(glIsTexture(name));
}

} // namespace
