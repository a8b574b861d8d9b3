/*
 * Checks the quads, texture coordinates, texture uploads and error reports of a PainterRenderer
 * without a real display. The painter draws through a recording renderer, which stores primitives
 * and texture changes and supplies textures that are plain images in memory, so pixels can be read
 * back. Shapes are given relative to the local rect and recorded in screen coordinates after
 * cutting. The fixture starts with a 200 x 100 screen and a local rect of 100 x 50 at (10, 10);
 * tests clear the record between measurements and replace the local rect where they need the whole
 * screen.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drivers/libc/file_access_posix.h"
#include "fileio/image_loader.h"
#include "fileio/image_loader_png.h"
#include "fileio/png_mem_compress.h"
#include "gui_bindings/painter_renderer.h"
#include "os/memory.h"
#include "support/error_capture.h"
#include "support/temp_dir.h"
#include "support/scene_env.h"
#include "support/test_renderer.h"

namespace {

// A texture held in memory: the pixels of an image of its format.
class MemTexture : public Texture {
public:
	Image image;
	unsigned int flags = 0;
	bool made = false;
	// Both counters are shared by all textures, so a test sets them to 0 before the step it
	// measures.
	static int loads;
	static int pastes;

	// Loading by name or from raw bytes fails here, so a picture's pixels can come in only as an
	// Image, through load or paste_area.
	Error load(String, unsigned int) override { return FAILED; }
	Error load(DVector<unsigned char>, unsigned int) override { return FAILED; }
	Error load(const Image &p_image, unsigned int p_flags) override {
		loads++;
		image = p_image;
		flags = p_flags;
		made = true;
		return OK;
	}
	Error create(int p_w, int p_h, Image::Format p_format, unsigned int p_flags) override {
		image = Image(p_w, p_h, p_format);
		flags = p_flags;
		made = true;
		return OK;
	}
	Error paste_area(int p_x, int p_y, const Image &p_image) override {
		// Counts the attempt even when it is refused below because neither create nor load came
		// first.
		pastes++;
		if (!made) {
			return ERR_UNCONFIGURED;
		}
		for (int y = 0; y < p_image.get_height(); y++) {
			for (int x = 0; x < p_image.get_width(); x++) {
				image.put_pixel(p_x + x, p_y + y, p_image.get_pixel(x, y));
			}
		}
		return OK;
	}
	Error copy_area(int p_x, int p_y, int p_w, int p_h, Image &r_image, bool) const override {
		// The copy replaces whatever r_image held and takes the texture's own format.
		r_image = Image(p_w, p_h, image.get_format());
		for (int y = 0; y < p_h; y++) {
			for (int x = 0; x < p_w; x++) {
				r_image.put_pixel(x, y, image.get_pixel(p_x + x, p_y + y));
			}
		}
		return OK;
	}
	String get_file() const override { return String(); }
	unsigned int get_flags() const override { return flags; }
	Image::Format get_format() const override { return image.get_format(); }
	int get_width() const override { return image.get_width(); }
	int get_height() const override { return image.get_height(); }
	void set_storage_mode(StorageMode) override {}
	StorageMode get_storage_mode() const override { return STORAGE_FILE; }
	void set_storage_file(String) override {}
	bool has_alpha() const override { return true; }
	void set(String, const Variant &) override {}
	Variant get(String) const override { return Variant(); }
	void get_property_list(List<PropertyInfo> *) const override {}
};
int MemTexture::loads = 0;
int MemTexture::pastes = 0;

// Records the primitives and texture changes the painter makes.
class RecordingRenderer : public TestRenderer {
public:
	struct Prim {
		std::vector<Vector3> v;
		std::vector<float> uv;
		Color color;
		Texture *texture = nullptr; // the texture in force
	};
	std::vector<Prim> prims;
	std::vector<Texture *> texture_changes;
	Texture *current = nullptr;

	IRef<Texture> create_texture() override { return IRef<Texture>(memnew(MemTexture)); }
	void render_primitive_change_texture(IRef<Texture> p_texture) override {
		current = p_texture.ptr();
		texture_changes.push_back(current);
	}
	void render_primitive(int p_n, const Vector3 *p_v, const Vector3 *, const Vector3 *, const Color *p_c, const float *p_uv) override {
		Prim p;
		p.v.assign(p_v, p_v + p_n);
		// A primitive without texture coordinates keeps a null texture even while one is in force,
		// which tells fills from bitmaps.
		if (p_uv) {
			p.uv.assign(p_uv, p_uv + 2 * p_n);
			p.texture = current;
		}
		// The first vertex's color stands for the whole primitive; a call without colors gets the
		// default Color.
		p.color = p_c ? p_c[0] : Color();
		prims.push_back(p);
	}
	// Leaves current alone, so a primitive drawn after clearing without a new texture change is
	// still recorded with the texture in force.
	void clear() {
		prims.clear();
		texture_changes.clear();
	}
};

// Flattens the corners to x, y pairs and drops z. Fills come out as top left, bottom left, bottom
// right, top right; bitmaps run the other way round, as top left, top right, bottom right, bottom
// left.
std::vector<float> xy(const RecordingRenderer::Prim &p_prim) {
	std::vector<float> out;
	for (const Vector3 &v : p_prim.v) {
		out.push_back(v.x);
		out.push_back(v.y);
	}
	return out;
}

// Textures are counted objects: the registry that owns the reference
// records comes first, the renderer next, then the p->
struct PainterRendererTest : SceneEnvTest {
	std::unique_ptr<RecordingRenderer> renderer_holder;
	std::unique_ptr<PainterRenderer> painter_holder;
	RecordingRenderer *r = nullptr;
	PainterRenderer *p = nullptr;

	void SetUp() override {
		SceneEnvTest::SetUp();
		renderer_holder.reset(new RecordingRenderer);
		painter_holder.reset(new PainterRenderer);
		r = renderer_holder.get();
		p = painter_holder.get();
		p->set_screen_size(GUI::Point(200, 100));
		p->set_local_rect(GUI::Rect(GUI::Point(10, 10), GUI::Point(100, 50)));
		r->clear();
	}
	void TearDown() override {
		// The reverse of SetUp: the painter lets go of its textures while the renderer and the
		// registry still exist.
		painter_holder.reset();
		renderer_holder.reset();
		SceneEnvTest::TearDown();
	}
};

// Slots 0 and 1 hold the font bitmap and the arrow cursor from the start, so 2 is the first free
// slot.
TEST_F(PainterRendererTest, BuiltInFontAndCursor) {
	ASSERT_TRUE(p->is_bitmap_valid(0));
	ASSERT_TRUE(p->is_bitmap_valid(1));
	EXPECT_FALSE(p->is_bitmap_valid(2));
	EXPECT_EQ(p->get_bitmap_size(0), GUI::Point(256, 256));
	EXPECT_EQ(p->get_bitmap_size(1), GUI::Point(32, 32));
	EXPECT_EQ(p->get_bitmap_pixel(1, GUI::Point(0, 0)), GUI::Color(0, 0, 0, 255));
	EXPECT_EQ(p->get_bitmap_pixel(1, GUI::Point(1, 2)), GUI::Color(255, 255, 255, 255));
	EXPECT_EQ(p->get_bitmap_pixel(1, GUI::Point(9, 9)), GUI::Color(0, 0, 0, 255));
	// The arrow ends by row 18; from row 19 on the bitmap is fully transparent.
	for (int y = 19; y < 32; y++) {
		for (int x = 0; x < 32; x++) {
			ASSERT_EQ(p->get_bitmap_pixel(1, GUI::Point(x, y)).a, 0) << x << "," << y;
		}
	}
	EXPECT_TRUE(p->is_font_valid(0));
	EXPECT_EQ(p->get_font_height(0), 16);
	EXPECT_EQ(p->get_font_ascent(0), 13);
	int present = 0;
	for (unsigned c = 0; c < 300; c++) {
		// The two ranges hold 95 codes each, which gives the 190 below. The count goes by range
		// and not by width, because a code in range can have width 0, as 160 does.
		bool in = (c >= 32 && c <= 126) || (c >= 160 && c <= 254);
		int w = p->get_font_char_width(0, c);
		EXPECT_LE(w, 13);
		if (in) {
			present++;
		} else {
			EXPECT_EQ(w, 0) << c;
		}
	}
	EXPECT_EQ(present, 190);
	EXPECT_EQ(p->get_font_char_width(0, 160), 0);
	EXPECT_GT(p->get_font_char_width(0, 'W'), 8);
	// Every glyph lies inside 252 x 126 and has coverage there.
	r->clear();
	p->set_local_rect(GUI::Rect(GUI::Point(), GUI::Point(200, 100)));
	p->draw_text(0, GUI::Point(0, 13), "AB", GUI::Color(255));
	// Two characters make two quads, each with a texture change of its own.
	ASSERT_EQ(r->prims.size(), 2u);
	EXPECT_EQ(r->texture_changes.size(), 2u);
	for (const RecordingRenderer::Prim &prim : r->prims) {
		// Entries 4 and 5 are u and v of the bottom right corner, the largest of the quad, so the
		// bounds hold for the whole glyph.
		EXPECT_LE(prim.uv[4], 252.0f / 256);
		EXPECT_LE(prim.uv[5], 126.0f / 256);
	}
}

TEST_F(PainterRendererTest, FillsAreCutToLocalClipAndScreen) {
	p->draw_fill_rect(GUI::Point(5, 5), GUI::Point(20, 10), GUI::Color(1, 2, 3, 4));
	ASSERT_EQ(r->prims.size(), 1u);
	// The local origin adds 10 to each axis: 5 + 10 = 15, and the far corner is at 15 + 20 = 35
	// and 15 + 10 = 25. Nothing is cut yet.
	EXPECT_EQ(xy(r->prims[0]), (std::vector<float>{ 15, 15, 15, 25, 35, 25, 35, 15 }));
	EXPECT_TRUE(r->prims[0].uv.empty());
	EXPECT_TRUE(r->texture_changes.empty());
	EXPECT_EQ(r->prims[0].color.a, 4);
	r->clear();
	struct Case {
		GUI::Point pos, size;
		bool drawn;
	};
	// The local rect is 100 wide. A fill from -5 with width 5 ends at 0, and one at 100 starts
	// just past the last column, so neither shows. From -5 with width 6, column 0 remains.
	const Case cases[] = {
		{ GUI::Point(0, 0), GUI::Point(0, 5), false },
		{ GUI::Point(0, 0), GUI::Point(5, 0), false },
		{ GUI::Point(-5, 0), GUI::Point(5, 5), false }, // touches the local rect from outside
		{ GUI::Point(100, 0), GUI::Point(5, 5), false },
		{ GUI::Point(-5, 0), GUI::Point(6, 5), true },
	};
	for (const Case &c : cases) {
		r->clear();
		p->draw_fill_rect(c.pos, c.size, GUI::Color(0));
		EXPECT_EQ(r->prims.size(), c.drawn ? 1u : 0u) << c.pos.x << "," << c.size.x;
	}
	// The screen cuts too.
	r->clear();
	// This rect would reach (250, 130), but the screen ends the fill at (200, 100).
	p->set_local_rect(GUI::Rect(GUI::Point(150, 80), GUI::Point(100, 50)));
	p->draw_fill_rect(GUI::Point(0, 0), GUI::Point(100, 50), GUI::Color(0));
	EXPECT_EQ(xy(r->prims[0]), (std::vector<float>{ 150, 80, 150, 100, 200, 100, 200, 80 }));
	// And the clip rect when it is on.
	r->clear();
	// The clip rect is in screen coordinates: it is not shifted by the local rect's (150, 80), and
	// the fill shrinks to exactly this rect.
	p->set_clip_rect(true, GUI::Rect(GUI::Point(160, 85), GUI::Point(5, 5)));
	p->draw_fill_rect(GUI::Point(0, 0), GUI::Point(100, 50), GUI::Color(0));
	EXPECT_EQ(xy(r->prims[0]), (std::vector<float>{ 160, 85, 160, 90, 165, 90, 165, 85 }));
	p->set_clip_rect(false, GUI::Rect());
	// Never given a screen size, nothing draws.
	PainterRenderer fresh;
	r->clear();
	fresh.set_local_rect(GUI::Rect(GUI::Point(), GUI::Point(10, 10)));
	fresh.draw_fill_rect(GUI::Point(), GUI::Point(5, 5), GUI::Color(0));
	EXPECT_TRUE(r->prims.empty());
}

TEST_F(PainterRendererTest, RectIsFourFillsAndLinesDrawNothing) {
	// The order is top, bottom, left, right, each one pixel thick. For 4 x 3 at (10, 10) the
	// bottom strip lies at y 10 + 3 - 1 = 12 and the right one at x 10 + 4 - 1 = 13. The strips
	// run the full width and height, so each corner pixel is filled twice.
	p->draw_rect(GUI::Point(0, 0), GUI::Point(4, 3), GUI::Color(0));
	ASSERT_EQ(r->prims.size(), 4u);
	EXPECT_EQ(xy(r->prims[0]), (std::vector<float>{ 10, 10, 10, 11, 14, 11, 14, 10 }));
	EXPECT_EQ(xy(r->prims[1]), (std::vector<float>{ 10, 12, 10, 13, 14, 13, 14, 12 }));
	EXPECT_EQ(xy(r->prims[2]), (std::vector<float>{ 10, 10, 10, 13, 11, 13, 11, 10 }));
	EXPECT_EQ(xy(r->prims[3]), (std::vector<float>{ 13, 10, 13, 13, 14, 13, 14, 10 }));
	r->clear();
	ErrorCapture cap;
	// A line and both draw_bitmap variants that take a direction: none makes a primitive, and the
	// three calls leave two reports between them.
	p->draw_line(GUI::Point(0, 0), GUI::Point(5, 5), GUI::Color(0));
	p->draw_bitmap(1, GUI::Point(), GUI::DOWN, GUI::Color(0));
	p->draw_bitmap(1, GUI::Point(), GUI::Rect(GUI::Point(), GUI::Point(2, 2)), GUI::LEFT, GUI::Color(0));
	EXPECT_TRUE(r->prims.empty());
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Method/Function Failed.", "Method/Function Failed." }));
}

TEST_F(PainterRendererTest, BitmapsAreQuadsAgainstTheTexturesRealSize) {
	// Texture sides are rounded up to powers of two, 100 to 128 and 30 to 32, while the bitmap
	// keeps the size asked for. Texture coordinates therefore end at 100/128 and 30/32; ending at
	// 1 would draw the padding too.
	int id = p->create_bitmap(GUI::Point(100, 30));
	ASSERT_EQ(id, 2);
	EXPECT_EQ(p->get_bitmap_size(id), GUI::Point(100, 30));
	p->set_local_rect(GUI::Rect(GUI::Point(), GUI::Point(200, 100)));
	p->draw_bitmap(id, GUI::Point(3, 4), GUI::Color(255));
	ASSERT_EQ(r->prims.size(), 1u);
	ASSERT_EQ(r->texture_changes.size(), 1u);
	MemTexture *t = static_cast<MemTexture *>(r->prims[0].texture);
	ASSERT_NE(t, nullptr);
	EXPECT_EQ(t->get_width(), 128);
	EXPECT_EQ(t->get_height(), 32);
	EXPECT_EQ(t->get_format(), Image::FORMAT_RGB);
	EXPECT_EQ(xy(r->prims[0]), (std::vector<float>{ 3, 4, 103, 4, 103, 34, 3, 34 }));
	EXPECT_EQ(r->prims[0].uv, (std::vector<float>{ 0, 0, 100.0f / 128, 0, 100.0f / 128, 30.0f / 32, 0, 30.0f / 32 }));

	// Pixels: written and read back; outside the texture refused.
	p->set_bitmap_pixel(id, GUI::Point(127, 31), GUI::Color(9, 8, 7), 255);
	EXPECT_EQ(p->get_bitmap_pixel(id, GUI::Point(127, 31)), GUI::Color(9, 8, 7, 255));
	ErrorCapture cap;
	// Pixel access is bounded by the texture and not by the bitmap: (127, 31) lies outside 100 x
	// 30 yet worked above, while x 128 is refused. A refused read gives the default color, and
	// each refusal is reported once.
	p->set_bitmap_pixel(id, GUI::Point(128, 0), GUI::Color(9), 255);
	EXPECT_EQ(p->get_bitmap_pixel(id, GUI::Point(0, -1)), GUI::Color());
	EXPECT_EQ(cap.count(), 2u);
	cap.clear();
	EXPECT_EQ(p->create_bitmap_from_texture(IRef<Texture>()), -1);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Condition ' p_texture.is_null() ' failed. returned: GUI::INVALID_BITMAP_ID" });
}

// A picture reaches its texture in one upload, whatever its number of
// pixels.
TEST_F(PainterRendererTest, PicturesAndTintsMoveTheirPixelsInOneBlock) {
	// The XPM header gives width 40, height 30, 2 colors and 1 character per pixel; the color
	// table and then the rows follow it.
	std::vector<std::string> text = { "40 30 2 1", ". c #000000", "# c #FF00FF" };
	for (int y = 0; y < 30; y++) {
		std::string row;
		for (int x = 0; x < 40; x++) {
			row += (x + y) % 3 ? '.' : '#';
		}
		text.push_back(row);
	}
	// The pointers refer to strings held by text, so they are taken after its last push_back, as
	// growth could move the strings.
	std::vector<const char *> lines;
	for (const std::string &l : text) {
		lines.push_back(l.c_str());
	}
	MemTexture::pastes = 0;
	MemTexture::loads = 0;
	int id = p->load_xpm(lines.data(), (int)lines.size());
	ASSERT_GE(id, 0);
	// The sum leaves open whether the picture comes by load or by paste, but it must come once and
	// not once for each of the 1200 pixels.
	EXPECT_EQ(MemTexture::loads + MemTexture::pastes, 1);
	EXPECT_EQ(p->get_bitmap_size(id), GUI::Point(40, 30));
	// Magenta turns into fully transparent black. At (37, 29) the sum 66 is divisible by 3, so the
	// pixel is a '#'; at (39, 29) the sum 68 leaves 2, so it is an opaque '.'.
	EXPECT_EQ(p->get_bitmap_pixel(id, GUI::Point(0, 0)), GUI::Color(0, 0, 0, 0));
	EXPECT_EQ(p->get_bitmap_pixel(id, GUI::Point(1, 0)), GUI::Color(0, 0, 0, 255));
	EXPECT_EQ(p->get_bitmap_pixel(id, GUI::Point(37, 29)), GUI::Color(0, 0, 0, 0));
	EXPECT_EQ(p->get_bitmap_pixel(id, GUI::Point(39, 29)), GUI::Color(0, 0, 0, 255));
}

TEST_F(PainterRendererTest, SlotTableLimitsAndReports) {
	ErrorCapture cap;
	// -1 is what failed calls return as a bitmap id, so asking about it is quiet; the other ids
	// out of range are reported.
	EXPECT_FALSE(p->is_bitmap_valid(-1));
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_FALSE(p->is_bitmap_valid(-2));
	EXPECT_FALSE(p->is_bitmap_valid(4096));
	p->remove_bitmap(7);
	EXPECT_EQ(cap.messages(), (std::vector<std::string>{ "Index p_bitmap out of size (MAX_BITMAPS).", "Index p_bitmap out of size (MAX_BITMAPS).",
									  "Condition ' !is_bitmap_valid( p_bitmap ) ' failed." }));
	cap.clear();
	IRef<Texture> shared = r->create_texture();
	shared->create(2, 2, Image::FORMAT_RGBA);
	// One texture is enough to fill the table, since slots can share it. Counting starts at 2
	// because the built-in bitmaps hold the first two slots.
	for (int i = 2; i < PainterRenderer::MAX_BITMAPS; i++) {
		ASSERT_EQ(p->create_bitmap_from_texture(shared), i);
	}
	EXPECT_EQ(p->create_bitmap_from_texture(shared), -1);
	EXPECT_EQ(cap.messages(), std::vector<std::string>{ "Bitmap array full!" });
	// Slot 100 is now the sole free one, so the next bitmap has to land there.
	p->remove_bitmap(100);
	EXPECT_EQ(p->create_bitmap_from_texture(shared), 100);
}

TEST_F(PainterRendererTest, LoadedFilesAreSharedAndGreyBecomesAlpha) {
	TempDir dir;
	// create_func is global state; the old value is kept here and put back at the end for the
	// tests that follow.
	FileAccess *(*saved_file)() = FileAccess::create_func;
	FileAccessPosix::set_as_default();
	// The loader stays registered after the test ends, so the object has to be static, and the
	// flag keeps a repeated run from adding it twice.
	static ImageLoader_PNG png_loader;
	static bool registered = false;
	if (!registered) {
		ImageLoader::add_image_format_loader(&png_loader);
		registered = true;
	}
	Image grey(3, 5, Image::FORMAT_GRAYSCALE);
	for (int y = 0; y < 5; y++) {
		for (int x = 0; x < 3; x++) {
			// The value x * 40 + y differs for each pixel, so a misplaced one would show; (2, 4)
			// gives 84, which comes back below as alpha.
			grey.put_pixel(x, y, Color(x * 40 + y, x * 40 + y, x * 40 + y));
		}
	}
	DVector<Uint8> png = PNG_MemCompress::compress(grey);
	std::vector<unsigned char> bytes;
	for (int i = 0; i < png.size(); i++) {
		bytes.push_back(png.get(i));
	}
	TempDir::write(dir / "g.png", bytes);
	String name = String::utf8((dir / "g.png").c_str());
	MemTexture::loads = 0;
	int a = p->load_bitmap(name);
	// The same name again gives a new slot on the texture already loaded: one upload, and both
	// quads show the same texture.
	int b = p->load_bitmap(name);
	ASSERT_GE(a, 0);
	EXPECT_NE(a, b);
	EXPECT_EQ(MemTexture::loads, 1);
	EXPECT_EQ(p->get_bitmap_size(a), GUI::Point(3, 5));
	p->set_local_rect(GUI::Rect(GUI::Point(), GUI::Point(200, 100)));
	p->draw_bitmap(a, GUI::Point(), GUI::Color(255));
	p->draw_bitmap(b, GUI::Point(), GUI::Color(255));
	ASSERT_EQ(r->prims.size(), 2u);
	EXPECT_EQ(r->prims[0].texture, r->prims[1].texture);
	MemTexture *t = static_cast<MemTexture *>(r->prims[0].texture);
	EXPECT_EQ(t->get_width(), 4);
	EXPECT_EQ(t->get_height(), 8);
	EXPECT_EQ(t->get_format(), Image::FORMAT_GRAYSCALE_ALPHA);
	// Gray has moved into alpha and the color has become white. The texture behind it is 4 x 8,
	// the 3 x 5 picture rounded up to powers of two.
	EXPECT_EQ(p->get_bitmap_pixel(a, GUI::Point(2, 4)), GUI::Color(255, 255, 255, 84));

	ErrorCapture cap;
	EXPECT_EQ(p->load_bitmap("missing.png"), -1);
	// The file layer reports the open first.
	std::vector<std::string> m = cap.messages();
	ASSERT_GE(m.size(), 2u);
	EXPECT_EQ(std::vector<std::string>(m.end() - 2, m.end()), (std::vector<std::string>{ "can't load: missing.png", "Condition ' err != OK ' failed. returned: GUI::INVALID_BITMAP_ID" }));
	FileAccess::create_func = saved_file;
}

TEST_F(PainterRendererTest, TiledBitmapStartsOnTheOffsetGrid) {
	IRef<Texture> t = r->create_texture();
	t->create(8, 8, Image::FORMAT_RGBA);
	int id = p->create_bitmap_from_texture(t);
	p->set_local_rect(GUI::Rect(GUI::Point(), GUI::Point(200, 100)));
	// Columns step by the bitmap's width of 8 from the offset: 3, 11, 19, 27. The destination runs
	// from 10 to 30, so the first tile is cut to one column and the last, 27 to 35, to three. One
	// row of tiles fills the height of 8.
	p->draw_tiled_bitmap(id, GUI::Rect(GUI::Point(10, 0), GUI::Point(20, 8)), GUI::Point(3, 0), GUI::Color(255));
	ASSERT_EQ(r->prims.size(), 4u);
	// First column from x 3: only source column 7 shows, at x 10.
	EXPECT_EQ(r->prims[0].v[0].x, 10);
	EXPECT_EQ(r->prims[0].v[1].x, 11);
	EXPECT_FLOAT_EQ(r->prims[0].uv[0], 7.0f / 8);
	EXPECT_EQ(r->prims[1].v[0].x, 11);
	EXPECT_EQ(r->prims[2].v[0].x, 19);
	EXPECT_EQ(r->prims[2].v[1].x, 27);
	EXPECT_EQ(r->prims[3].v[0].x, 27);
	EXPECT_EQ(r->prims[3].v[1].x, 30);
	r->clear();
	// An offset to the right of the destination's left edge is taken back by whole tiles, 15 - 8 =
	// 7, so x 10 shows source column 3.
	p->draw_tiled_bitmap(id, GUI::Rect(GUI::Point(10, 0), GUI::Point(20, 8)), GUI::Point(15, 0), GUI::Color(255));
	ASSERT_FALSE(r->prims.empty());
	EXPECT_FLOAT_EQ(r->prims[0].uv[0], 3.0f / 8); // columns start at 7
	// A bitmap with a zero side draws nothing.
	r->clear();
	// The bitmap is declared 0 wide on an 8 x 8 texture; a step of 0 would never get across the
	// destination.
	int flat = p->create_bitmap_from_texture(t, 0, 8);
	p->draw_tiled_bitmap(flat, GUI::Rect(GUI::Point(0, 0), GUI::Point(20, 8)), GUI::Point(), GUI::Color(255));
	EXPECT_TRUE(r->prims.empty());
}

// Counts the bitmap quads the painter asks of itself.
struct CountingPainter : PainterRenderer {
	int bitmaps = 0;
	using PainterRenderer::draw_bitmap;
	// Counts before the base call does its cutting, so a quad that is asked for and then cut away
	// whole still counts.
	void draw_bitmap(int p_bitmap, const GUI::Point &p_pos, const GUI::Rect &p_source, const GUI::Color &p_color) override {
		bitmaps++;
		PainterRenderer::draw_bitmap(p_bitmap, p_pos, p_source, p_color);
	}
};

// A script draws through the painter with any places and sizes: nothing
// overflows, what lies within the screen is drawn as before, and a tiled
// bitmap costs the tiles that can be seen, not its destination's size.
TEST_F(PainterRendererTest, FarAndHugeShapesCostWhatCanBeSeen) {
	CountingPainter c;
	c.set_screen_size(GUI::Point(200, 100));
	c.set_local_rect(GUI::Rect(GUI::Point(10, 10), GUI::Point(100, 50)));
	IRef<Texture> t = r->create_texture();
	t->create(8, 8, Image::FORMAT_RGBA);
	const int id = c.create_bitmap_from_texture(t);
	struct Case {
		const char *name;
		std::function<void()> draw;
		std::vector<std::vector<float>> quads; // the corners of each quad drawn
		// An upper limit: asking for fewer quads passes too.
		int most_bitmaps;
	};
	const GUI::Color white(255);
	// INT_MIN + INT_MAX is -1, so shapes that start at INT_MIN and are INT_MAX long end before the
	// local rect and draw nothing. -(1 << 30) + INT_MAX is positive and far past 100, so that fill
	// covers the rect's width, 10 to 110 on screen. INT_MAX - 20 + 100 does not fit in an int.
	// With the tile grid starting at 0, the 100 x 50 rect shows 13 x 7 tiles, as 100 / 8 = 12.5
	// and 50 / 8 = 6.25 round up.
	const Case cases[] = {
		{ "fill reaching past the right end", [&] { c.draw_fill_rect(GUI::Point(INT_MAX - 20, 0), GUI::Point(100, 5), white); }, {}, 0 },
		{ "fill from far left", [&] { c.draw_fill_rect(GUI::Point(INT_MIN, 0), GUI::Point(INT_MAX, 5), white); }, {}, 0 },
		{ "fill over every place", [&] { c.draw_fill_rect(GUI::Point(INT_MIN, INT_MIN), GUI::Point(INT_MAX, INT_MAX), white); }, {}, 0 },
		{ "fill from the left end over the local rect", [&] { c.draw_fill_rect(GUI::Point(-(1 << 30), 0), GUI::Point(INT_MAX, 5), white); },
				{ { 10, 10, 10, 15, 110, 15, 110, 10 } }, 0 },
		{ "rect at the far corner", [&] { c.draw_rect(GUI::Point(INT_MAX - 1, INT_MAX - 1), GUI::Point(4, 4), white); }, {}, 0 },
		{ "bitmap from a far source", [&] { c.draw_bitmap(id, GUI::Point(0, 0), GUI::Rect(GUI::Point(INT_MAX - 1, 0), GUI::Point(4, 4)), white); },
				{ { 10, 10, 14, 10, 14, 14, 10, 14 } }, 1 },
		{ "tiles at the right end", [&] { c.draw_tiled_bitmap(id, GUI::Rect(GUI::Point(INT_MAX - 1, 0), GUI::Point(10, 8)), GUI::Point(INT_MIN, 0), white); }, {}, 0 },
		{ "tiles far past the screen", [&] { c.draw_tiled_bitmap(id, GUI::Rect(GUI::Point(-4000, -4000), GUI::Point(8000, 8000)), GUI::Point(), white); },
				{}, 13 * 7 },
		{ "tiles over every place", [&] { c.draw_tiled_bitmap(id, GUI::Rect(GUI::Point(INT_MIN, INT_MIN), GUI::Point(INT_MAX, INT_MAX)), GUI::Point(), white); }, {}, 0 },
		{ "tiles over the local rect and on", [&] { c.draw_tiled_bitmap(id, GUI::Rect(GUI::Point(0, 0), GUI::Point(INT_MAX, INT_MAX)), GUI::Point(), white); },
				{}, 13 * 7 },
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.name);
		r->clear();
		c.bitmaps = 0;
		k.draw();
		// The tile cases that do draw list no corners, so they are held to the count alone. An
		// empty list with a limit of 0 means that nothing may be drawn.
		if (k.most_bitmaps == 0 || !k.quads.empty()) {
			std::vector<std::vector<float>> quads;
			for (const auto &prim : r->prims) {
				quads.push_back(xy(prim));
			}
			EXPECT_EQ(quads, k.quads);
		}
		EXPECT_LE(c.bitmaps, k.most_bitmaps);
	}
	// The tiles seen cover the local rect whole, as a smaller destination's do.
	r->clear();
	c.draw_tiled_bitmap(id, GUI::Rect(GUI::Point(-4000, -4000), GUI::Point(8000, 8000)), GUI::Point(), white);
	std::vector<std::vector<float>> huge;
	for (const auto &prim : r->prims) {
		huge.push_back(xy(prim));
	}
	r->clear();
	// Both calls pass the same offset, so their tiles lie on the same grid. This destination ends
	// at (112, 64), still past the 100 x 50 local rect, so the visible quads must match the huge
	// one's, order included.
	c.draw_tiled_bitmap(id, GUI::Rect(GUI::Point(-8, -8), GUI::Point(120, 72)), GUI::Point(), white);
	std::vector<std::vector<float>> small;
	for (const auto &prim : r->prims) {
		small.push_back(xy(prim));
	}
	EXPECT_EQ(huge, small);
	// Two empty results would also be equal, so this makes sure that something was drawn.
	EXPECT_FALSE(small.empty());
}

TEST_F(PainterRendererTest, CursorDrawsTheArrowAtThePointer) {
	p->set_local_rect(GUI::Rect(GUI::Point(), GUI::Point(200, 100)));
	p->draw_cursor(GUI::Point(50, 40));
	ASSERT_EQ(r->prims.size(), 1u);
	// The 32 x 32 bitmap has its top left corner on the pointer: 50 + 32 = 82 and 40 + 32 = 72.
	EXPECT_EQ(xy(r->prims[0]), (std::vector<float>{ 50, 40, 82, 40, 82, 72, 50, 72 }));
	r->clear();
	p->set_default_cursor_bitmap(0, GUI::Point(5, 5));
	p->set_default_cursor_bitmap(-1, GUI::Point(5, 5));
	p->draw_cursor(GUI::Point(50, 40));
	// After the call with -1 the quad starts at the pointer's own x, with no shift left from the
	// (5, 5) passed along.
	EXPECT_EQ(r->prims[0].v[0].x, 50);
	r->clear();
	p->set_cursor_visible(false);
	p->draw_cursor(GUI::Point(50, 40));
	EXPECT_TRUE(r->prims.empty());
}

} // namespace
