#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "drivers/libc/file_access_posix.h"
#include "drivers/opengl/renderer_gl14.h"
#include "fileio/config_file.h"
#include "fileio/image_loader.h"
#include "fileio/image_loader_png.h"
#include "gui/base/skin.h"
#include "gui/base/window.h"
#include "gui/widgets/button.h"
#include "gui/widgets/label.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/progress_bar.h"
#include "gui/widgets/slider.h"
#include "gui_bindings/painter_renderer.h"
#include "gui_bindings/theme_loader.h"
#include "os/memory.h"
#include "support/error_capture.h"
#include "support/gl_context.h"
#include "support/gui_gl_frame.h"
#include "support/gui_test_frames.h"
#include "support/temp_dir.h"
#include "support/test_painter.h"

// The renderer's painter drawing through the real OpenGL driver, read back
// from the window and compared with the test painter drawing the same tree
// (the same font, blending and clipping rules), and with values worked out
// from the default look.

using GUI::Button;
using GUI::CheckButton;
using GUI::HSlider;
using GUI::Label;
using GUI::LineEdit;
using GUI::Painter;
using GUI::Point;
using GUI::ProgressBar;
using GUI::Rect;
using GUI::Skin;
using GUI::Widget;
using GUI::Window;

namespace {

const int W = 640;
const int H = 480;

// A frame that draws whatever its test hands it, through its window's
// painter.
class PaintFrame : public Widget {
public:
	std::function<void(Painter *)> paint;
	void draw(const Point &, const Point &, const Rect &) override {
		if (paint) {
			paint(get_painter());
		}
	}
};

// One tree built twice: over the renderer's painter and over the test
// painter, each with its own skin and window.
struct Scene {
	Skin skin;
	Window window;
	ManualContainer *top;
	Scene(Painter *p_painter) :
			window(p_painter, nullptr, &skin) {
		top = memnew(ManualContainer);
		window.set_root_frame(top);
		window.set_size(Point(W, H));
		window.set_no_local_updates(true);
	}
	template <class T>
	T *add(T *p_frame, const Rect &p_rect) {
		top->add(p_frame, p_rect);
		p_frame->resize_tree(p_rect.size);
		return p_frame;
	}
};

class PainterRendererGLTest : public GLTest {
protected:
	Renderer_GL14 *renderer = nullptr;
	PainterRenderer *painter = nullptr;
	TestPainter reference{ Point(W, H), GUI::Color(80, 80, 100) };

	void SetUp() override {
		GLTest::SetUp();
		renderer = memnew(Renderer_GL14);
		renderer->set_viewport(0, 0, W, H);
		painter = memnew(PainterRenderer);
		painter->set_screen_size(Point(W, H));
		gui_gl::copy_builtin_font(reference);
	}
	void TearDown() override {
		if (painter) {
			memdelete(painter);
		}
		if (renderer) {
			memdelete(renderer);
		}
		glDisable(GL_BLEND);
		glDisable(GL_TEXTURE_2D);
		glDisable(GL_DEPTH_TEST);
		glDisable(GL_LIGHTING);
		glDisable(GL_CULL_FACE);
		glDepthMask(GL_TRUE);
		glMatrixMode(GL_PROJECTION);
		glLoadIdentity();
		glMatrixMode(GL_MODELVIEW);
		glLoadIdentity();
		GLTest::TearDown();
	}

	// Draws the engine side through GL and the reference through the test
	// painter; the screen read back.
	gui_gl::Screen draw(Scene &p_engine, Scene &p_reference) {
		gui_gl::draw_frame(renderer, p_engine.window, W, H);
		EXPECT_EQ(gl_error(), 0u);
		reference.clear_screen(GUI::Color(80, 80, 100));
		p_reference.window.redraw_all();
		return gui_gl::read_screen(W, H);
	}

	void expect_same(const gui_gl::Screen &p_screen, const Rect &p_area) {
		gui_gl::Difference d = gui_gl::compare(p_screen, reference, p_area);
		EXPECT_LE(d.level, 1) << "at (" << d.where.x << ", " << d.where.y << "): GL "
							  << (int)p_screen.at(d.where.x, d.where.y).r << "," << (int)p_screen.at(d.where.x, d.where.y).g << "," << (int)p_screen.at(d.where.x, d.where.y).b
							  << " test painter " << (int)reference.pixel(d.where.x, d.where.y).r << "," << (int)reference.pixel(d.where.x, d.where.y).g << ","
							  << (int)reference.pixel(d.where.x, d.where.y).b;
	}

	// Writes the screen as a PPM when QUILLMERE_GUI_SNAPSHOTS names a
	// directory: a person can then look at what was drawn.
	static void snapshot(const gui_gl::Screen &p_screen, const char *p_name) {
		const char *dir = getenv("QUILLMERE_GUI_SNAPSHOTS");
		if (!dir) {
			return;
		}
		std::string path = std::string(dir) + "/" + p_name + ".ppm";
		FILE *f = fopen(path.c_str(), "wb");
		if (!f) {
			return;
		}
		fprintf(f, "P6\n%d %d\n255\n", p_screen.width, p_screen.height);
		fwrite(p_screen.rgb.data(), 1, p_screen.rgb.size(), f);
		fclose(f);
	}
};

bool same(const GUI::Color &p_a, const GUI::Color &p_b) {
	return p_a.r == p_b.r && p_a.g == p_b.g && p_a.b == p_b.b;
}

} // namespace

TEST_F(PainterRendererGLTest, RootBackgroundAndLabelInTheBuiltInFont) {
	Scene engine(painter), ref(&reference);
	const String text = "THE QUICK BROWN FOX 0123456789";
	engine.add(memnew(Label(text)), Rect(Point(20, 30), Point(400, 20)));
	ref.add(memnew(Label(text)), Rect(Point(20, 30), Point(400, 20)));
	gui_gl::Screen s = draw(engine, ref);
	snapshot(s, "label");

	EXPECT_TRUE(same(s.at(0, 0), GUI::Color(200, 200, 200)));
	EXPECT_TRUE(same(s.at(W - 1, H - 1), GUI::Color(200, 200, 200)));
	expect_same(s, Rect(Point(), Point(W, H)));
	// The text is there: dark pixels on the line, none below it.
	int dark = 0, dark_below = 0;
	for (int y = 30; y < 80; y++) {
		for (int x = 20; x < 420; x++) {
			if (s.at(x, y).r < 100) {
				(y < 50 ? dark : dark_below)++;
			}
		}
	}
	EXPECT_GT(dark, 200);
	EXPECT_EQ(dark_below, 0);
}

TEST_F(PainterRendererGLTest, FillsBitmapsTilesAndClipsMatchTheTestPainter) {
	// An 8 x 8 bitmap with alpha: a diagonal gradient, half transparent in
	// its right half; made the same in both painters.
	Image image(8, 8, Image::FORMAT_RGBA);
	int engine_bitmap = -1, ref_bitmap = reference.make_bitmap(Point(8, 8), GUI::Color(0), true);
	for (int y = 0; y < 8; y++) {
		for (int x = 0; x < 8; x++) {
			Uint8 a = x < 4 ? 255 : 128;
			::Color c((Uint8)(x * 30), (Uint8)(y * 30), (Uint8)(200 - x * 10), a);
			image.put_pixel(x, y, c);
			reference.bitmaps[(size_t)ref_bitmap].pixels[(size_t)(y * 8 + x)] = GUI::Color(c.r, c.g, c.b, a);
		}
	}
	engine_bitmap = painter->create_bitmap_from_image(image);
	ASSERT_GE(engine_bitmap, 0);

	auto paint = [](int p_bitmap) {
		return [p_bitmap](Painter *p) {
			p->draw_fill_rect(Point(0, 0), Point(100, 60), GUI::Color(10, 120, 40));
			p->draw_fill_rect(Point(20, 10), Point(50, 30), GUI::Color(250, 0, 0, 100));
			p->draw_rect(Point(5, 45), Point(30, 10), GUI::Color(0, 0, 255));
			p->draw_bitmap(p_bitmap, Point(60, 5), GUI::Color(255, 255, 255));
			p->draw_bitmap(p_bitmap, Point(75, 5), Rect(Point(2, 2), Point(5, 4)), GUI::Color(255, 128, 0));
			p->draw_tiled_bitmap(p_bitmap, Rect(Point(0, 62), Point(37, 13)), Point(3, 0), GUI::Color(255, 255, 255));
			// Cut by a clip rect: only its inside shows.
			p->push_clip_rect(Rect(Point(10, 80), Point(15, 5)));
			p->draw_fill_rect(Point(0, 76), Point(100, 20), GUI::Color(255, 255, 0));
			p->pop_clip_rect();
		};
	};
	Scene engine(painter), ref(&reference);
	PaintFrame *e = engine.add(memnew(PaintFrame), Rect(Point(100, 100), Point(90, 90)));
	PaintFrame *r = ref.add(memnew(PaintFrame), Rect(Point(100, 100), Point(90, 90)));
	e->paint = paint(engine_bitmap);
	r->paint = paint(ref_bitmap);
	gui_gl::Screen s = draw(engine, ref);
	expect_same(s, Rect(Point(90, 90), Point(120, 120)));
	// Cut to the frame: the fill 100 wide stops at its right edge.
	EXPECT_TRUE(same(s.at(189, 101), GUI::Color(10, 120, 40)));
	EXPECT_TRUE(same(s.at(190, 101), GUI::Color(200, 200, 200)));
	EXPECT_TRUE(same(s.at(112, 182), GUI::Color(255, 255, 0)));
	EXPECT_TRUE(same(s.at(112, 185), GUI::Color(200, 200, 200)));
}

TEST_F(PainterRendererGLTest, XpmThroughTheRenderersBitmaps) {
	const char *const xpm[] = {
		"6 3 3 1",
		". c #FF8000",
		"# c #2040C0",
		"x c #FF00FF", // the transparent colour
		"..##xx",
		"#x.#x.",
		"xxxxx#",
	};
	int engine_bitmap = painter->load_xpm(xpm, 7);
	int ref_bitmap = reference.load_xpm(xpm, 7);
	ASSERT_GE(engine_bitmap, 0);
	EXPECT_EQ(painter->get_bitmap_size(engine_bitmap), Point(6, 3));
	Scene engine(painter), ref(&reference);
	PaintFrame *e = engine.add(memnew(PaintFrame), Rect(Point(10, 10), Point(20, 20)));
	PaintFrame *r = ref.add(memnew(PaintFrame), Rect(Point(10, 10), Point(20, 20)));
	e->paint = [engine_bitmap](Painter *p) { p->draw_bitmap(engine_bitmap, Point(2, 2), GUI::Color(255, 255, 255)); };
	r->paint = [ref_bitmap](Painter *p) { p->draw_bitmap(ref_bitmap, Point(2, 2), GUI::Color(255, 255, 255)); };
	gui_gl::Screen s = draw(engine, ref);
	expect_same(s, Rect(Point(0, 0), Point(40, 40)));
	EXPECT_TRUE(same(s.at(12, 12), GUI::Color(255, 128, 0)));
	EXPECT_TRUE(same(s.at(14, 12), GUI::Color(32, 64, 192)));
	EXPECT_TRUE(same(s.at(16, 12), GUI::Color(200, 200, 200)));
}

// Every pixel of a loaded picture reads back from the GL texture as the
// colour its key names: the transparent colour as clear black, an unknown
// key as opaque black. Both bitmaps, with and without transparency, and
// one of several characters per pixel.
TEST_F(PainterRendererGLTest, XpmPixelsReadBackAsTheirColours) {
	const char *const opaque[] = {
		"5 4 3 2",
		"aa c #102030",
		"bb c #FFFFFF",
		"cc c #00ff7F",
		"aabbccaabb",
		"bbccaa??aa", // "??" names no colour
		"ccaabbccaa",
		"aaaaaaaabb",
	};
	const char *const clear[] = {
		"4 3 2 1",
		"x c #FF00FF",
		"o c #C08040",
		"xoox",
		"oxxo",
		"ooox",
	};
	struct Case {
		const char *const *xpm;
		int lines;
	};
	for (const Case &c : { Case{ opaque, 8 }, Case{ clear, 6 } }) {
		SCOPED_TRACE(c.xpm[0]);
		TestPainter expected(Point(8, 8), GUI::Color());
		int reference_bitmap = expected.load_xpm(c.xpm, c.lines);
		int bitmap = painter->load_xpm(c.xpm, c.lines);
		ASSERT_GE(bitmap, 0);
		ASSERT_GE(reference_bitmap, 0);
		Point size = painter->get_bitmap_size(bitmap);
		ASSERT_EQ(size, expected.get_bitmap_size(reference_bitmap));
		std::vector<GUI::Color> block((size_t)(size.x * size.y));
		painter->get_bitmap_pixels(bitmap, Rect(Point(), size), block.data());
		for (int y = 0; y < size.y; y++) {
			for (int x = 0; x < size.x; x++) {
				GUI::Color want = expected.get_bitmap_pixel(reference_bitmap, Point(x, y));
				EXPECT_EQ(painter->get_bitmap_pixel(bitmap, Point(x, y)), want) << x << "," << y;
				EXPECT_EQ(block[(size_t)(y * size.x + x)], want) << x << "," << y;
			}
		}
	}
	// Spot checks against the picture's text itself.
	int bitmap = painter->load_xpm(opaque, 8);
	EXPECT_EQ(painter->get_bitmap_pixel(bitmap, Point(0, 0)), GUI::Color(0x10, 0x20, 0x30, 255));
	EXPECT_EQ(painter->get_bitmap_pixel(bitmap, Point(2, 0)), GUI::Color(0, 255, 127, 255));
	EXPECT_EQ(painter->get_bitmap_pixel(bitmap, Point(3, 1)), GUI::Color(0, 0, 0, 255));
	bitmap = painter->load_xpm(clear, 6);
	EXPECT_EQ(painter->get_bitmap_pixel(bitmap, Point(0, 0)), GUI::Color(0, 0, 0, 0));
	EXPECT_EQ(painter->get_bitmap_pixel(bitmap, Point(1, 0)), GUI::Color(0xC0, 0x80, 0x40, 255));
}

// A block written at an offset lands there and leaves the rest alone; a
// block that does not fit the texture is refused whole.
TEST_F(PainterRendererGLTest, PixelBlocksWriteAndReadInPlace) {
	int bitmap = painter->create_bitmap(Point(5, 3), GUI::MODE_PIXMAP, true);
	ASSERT_GE(bitmap, 0);
	// The texture is 8 x 4; all of it is cleared first.
	std::vector<GUI::Color> zero(32, GUI::Color(0, 0, 0, 0));
	painter->set_bitmap_pixels(bitmap, Rect(Point(), Point(8, 4)), zero.data());
	const std::vector<GUI::Color> block = { GUI::Color(1, 2, 3, 4), GUI::Color(5, 6, 7, 8), GUI::Color(9, 10, 11, 12),
		GUI::Color(13, 14, 15, 16), GUI::Color(17, 18, 19, 20), GUI::Color(21, 22, 23, 24) };
	painter->set_bitmap_pixels(bitmap, Rect(Point(2, 1), Point(3, 2)), block.data());
	for (int y = 0; y < 3; y++) {
		for (int x = 0; x < 5; x++) {
			bool inside = x >= 2 && y >= 1;
			GUI::Color want = inside ? block[(size_t)((y - 1) * 3 + (x - 2))] : GUI::Color(0, 0, 0, 0);
			EXPECT_EQ(painter->get_bitmap_pixel(bitmap, Point(x, y)), want) << x << "," << y;
		}
	}
	std::vector<GUI::Color> back(6);
	painter->get_bitmap_pixels(bitmap, Rect(Point(2, 1), Point(3, 2)), back.data());
	EXPECT_EQ(back, block);
	// A block reaching past the texture writes nothing.
	ErrorCapture cap;
	std::vector<GUI::Color> red(8, GUI::Color(255, 0, 0, 255));
	painter->set_bitmap_pixels(bitmap, Rect(Point(7, 0), Point(2, 4)), red.data());
	EXPECT_EQ(cap.count(), 1u);
	EXPECT_EQ(painter->get_bitmap_pixel(bitmap, Point(7, 0)), GUI::Color(0, 0, 0, 0));
}

TEST_F(PainterRendererGLTest, DefaultLookOfTheWidgets) {
	Scene engine(painter), ref(&reference);
	const Rect edit_rect(Point(20, 20), Point(120, 22));
	const Rect progress_rect(Point(20, 60), Point(300, 24));
	const Rect check_rect(Point(20, 100), Point(120, 24));
	for (Scene *sc : { &engine, &ref }) {
		sc->add(memnew(LineEdit()), edit_rect);
		ProgressBar *bar = sc->add(memnew(ProgressBar), progress_rect);
		bar->get_range()->set(50);
		sc->add(memnew(CheckButton("Check")), check_rect);
		sc->add(memnew(Button("Press")), Rect(Point(20, 140), Point(100, 25)));
		HSlider *slider = sc->add(memnew(HSlider), Rect(Point(20, 180), Point(200, 18)));
		slider->get_range()->set(30);
	}
	gui_gl::Screen s = draw(engine, ref);
	snapshot(s, "widgets");
	expect_same(s, Rect(Point(), Point(W, H)));

	// The line edit: its second ring is (150, 150, 150) on the top and the
	// left, its centre (240, 240, 240).
	Point e = edit_rect.pos;
	EXPECT_TRUE(same(s.at(e.x + 10, e.y + 1), GUI::Color(150, 150, 150)));
	EXPECT_TRUE(same(s.at(e.x + 1, e.y + 10), GUI::Color(150, 150, 150)));
	EXPECT_TRUE(same(s.at(e.x + 60, e.y + 11), GUI::Color(240, 240, 240)));

	// The progress fill at 50: exactly trunc(0.5 x inner width) blue pixels
	// on the inner top row, which the centred text does not reach.
	Point p = progress_rect.pos;
	int inner = progress_rect.size.x - 4;
	int blue = 0;
	for (int x = p.x; x < p.x + progress_rect.size.x; x++) {
		if (same(s.at(x, p.y + 2), GUI::Color(70, 100, 255))) {
			blue++;
		}
	}
	EXPECT_EQ(blue, inner / 2);
	EXPECT_TRUE(same(s.at(p.x + 2, p.y + 2), GUI::Color(70, 100, 255)));
	EXPECT_TRUE(same(s.at(p.x + 2 + inner / 2 - 1, p.y + 2), GUI::Color(70, 100, 255)));
	EXPECT_FALSE(same(s.at(p.x + 2 + inner / 2, p.y + 2), GUI::Color(70, 100, 255)));

	// The check button's 8 x 8 box, black outline around (240, 240, 240),
	// lies left of the first text pixel.
	Point c = check_rect.pos;
	int box_left = -1, box_top = -1;
	for (int y = c.y; y < c.y + check_rect.size.y && box_left < 0; y++) {
		for (int x = c.x; x < c.x + check_rect.size.x; x++) {
			if (same(s.at(x, y), GUI::Color(0, 0, 0))) {
				box_left = x;
				box_top = y;
				break;
			}
		}
	}
	ASSERT_GE(box_left, 0);
	for (int i = 0; i < 8; i++) {
		EXPECT_TRUE(same(s.at(box_left + i, box_top), GUI::Color(0, 0, 0))) << i;
		EXPECT_TRUE(same(s.at(box_left + i, box_top + 7), GUI::Color(0, 0, 0))) << i;
		EXPECT_TRUE(same(s.at(box_left, box_top + i), GUI::Color(0, 0, 0))) << i;
		EXPECT_TRUE(same(s.at(box_left + 7, box_top + i), GUI::Color(0, 0, 0))) << i;
	}
	EXPECT_TRUE(same(s.at(box_left + 8, box_top + 3), GUI::Color(200, 200, 200)));
	EXPECT_TRUE(same(s.at(box_left + 3, box_top + 3), GUI::Color(240, 240, 240)));
	int first_text = -1;
	for (int x = box_left + 9; x < c.x + check_rect.size.x && first_text < 0; x++) {
		for (int y = c.y; y < c.y + check_rect.size.y; y++) {
			if (s.at(x, y).r < 150) {
				first_text = x;
				break;
			}
		}
	}
	EXPECT_GT(first_text, box_left + 8);
}

TEST_F(PainterRendererGLTest, ThemeButtonShowsItsImageCornersOnScreen) {
	// The theme of the loader's example: a nine-slice button box from
	// button.png, 12 x 12, grey with red, green, blue and white corners.
	TempDir dir;
	std::filesystem::create_directory(dir / "t");
	std::string png = dir / "t/button.png";
	std::string command = "convert -size 12x12 'xc:rgb(90,90,90)' -fill 'rgb(255,0,0)' -draw 'point 0,0' -fill 'rgb(0,255,0)' -draw 'point 11,0' "
						  "-fill 'rgb(0,0,255)' -draw 'point 0,11' -fill 'rgb(255,255,255)' -draw 'point 11,11' 'PNG24:" +
			png + "'";
	ASSERT_EQ(system(command.c_str()), 0);
	std::ofstream(dir / "t/skin.cfg") << "[stylebox]\nname=btn\nmode=bitmap\nbitmaps=4,4,4,4,button.png\n[stylebox_list]\nbutton_normal=btn\n";

	FileAccess *(*saved_file)() = FileAccess::create_func;
	FileAccessPosix::set_as_default();
	static ImageLoader_PNG png_loader;
	static bool registered = false;
	if (!registered) {
		ImageLoader::add_image_format_loader(&png_loader);
		registered = true;
	}
	FileAccess *fa = FileAccess::create();
	ConfigFile *config = memnew(ConfigFile(fa));
	{
		Scene engine(painter);
		GUI::ThemeLoader *loader = memnew(GUI::ThemeLoader(config, &engine.window));
		loader->set_theme_path(String::utf8(dir.str().c_str()));
		loader->open("t");
		memdelete(loader);
		ASSERT_EQ(engine.skin.get_stylebox(GUI::SB_BUTTON_NORMAL).mode, GUI::StyleBox::MODE_BITMAP);
		const Rect r(Point(50, 40), Point(40, 30));
		engine.add(memnew(Button("")), r);
		gui_gl::draw_frame(renderer, engine.window, W, H);
		gui_gl::Screen s = gui_gl::read_screen(W, H);
		EXPECT_TRUE(same(s.at(r.pos.x, r.pos.y), GUI::Color(255, 0, 0)));
		EXPECT_TRUE(same(s.at(r.pos.x + r.size.x - 1, r.pos.y), GUI::Color(0, 255, 0)));
		EXPECT_TRUE(same(s.at(r.pos.x, r.pos.y + r.size.y - 1), GUI::Color(0, 0, 255)));
		EXPECT_TRUE(same(s.at(r.pos.x + r.size.x - 1, r.pos.y + r.size.y - 1), GUI::Color(255, 255, 255)));
		EXPECT_TRUE(same(s.at(r.pos.x + 20, r.pos.y + 15), GUI::Color(90, 90, 90)));
	}
	memdelete(config);
	memdelete(fa);
	FileAccess::create_func = saved_file;
}
