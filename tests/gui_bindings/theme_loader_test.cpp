/*
 * Writes small theme files and PNG images into a temporary directory, lets the loader turn them
 * into entries of a real skin, and checks the result. A test first creates its files, then calls
 * open(), which reads skin.cfg and what it refers to, and then queries the skin. Bitmap and font
 * ids found there are looked up in the painter that the window and skin share, and two tests go on
 * to paint a button. Files must be complete before open(), since nothing is read again afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "drivers/libc/file_access_posix.h"
#include "fileio/image_loader.h"
#include "fileio/image_loader_png.h"
#include "fileio/png_mem_compress.h"
#include "gui/base/skin.h"
#include "gui/widgets/button.h"
#include "gui_bindings/theme_loader.h"
#include "os/memory.h"
#include "support/error_capture.h"
#include "support/gui_reports.h"
#include "support/gui_test_frames.h"
#include "support/temp_dir.h"

using namespace GUI;

namespace {

// A test painter that loads image files into its own bitmaps.
class FilePainter : public TestPainter {
public:
	// Paths in the order they were asked for, noted before the load is tried, so a failed load
	// shows up here too.
	std::vector<std::string> loaded;
	FilePainter() :
			TestPainter(GUI::Point(200, 100), GUI::Color(0)) {}
	// Copies the decoded image pixel by pixel into a new painter bitmap and returns its id, or -1
	// when the image can't be loaded; no bitmap is created in that case.
	int load_bitmap(const String &p_file) override {
		loaded.push_back(p_file.ascii().get_data());
		Image img;
		if (ImageLoader::load_image(p_file, &img) != OK) {
			return -1;
		}
		int id = create_bitmap(Point(img.get_width(), img.get_height()));
		for (int y = 0; y < img.get_height(); y++) {
			for (int x = 0; x < img.get_width(); x++) {
				::Color c = img.get_pixel(x, y);
				set_bitmap_pixel(id, Point(x, y), GUI::Color(c.r, c.g, c.b, c.a));
			}
		}
		return id;
	}
};

struct ThemeTest : ::testing::Test {
	TempDir dir;
	FileAccess *(*saved_file)() = nullptr;
	FilePainter painter;
	Skin skin;
	// Declared after the painter and skin it points to, so it is destroyed before them.
	Window window{ &painter, nullptr, &skin };
	FileAccess *fa = nullptr;
	ConfigFile *config = nullptr;
	ThemeLoader *loader = nullptr;

	void SetUp() override {
		// The factory is a process-wide static; TearDown puts this value back so that later tests
		// see their own.
		saved_file = FileAccess::create_func;
		FileAccessPosix::set_as_default();
		static ImageLoader_PNG png_loader;
		static bool registered = false;
		// SetUp runs for each test but the image loader list outlives them, hence one registration
		// and static storage for the object whose address is handed over.
		if (!registered) {
			ImageLoader::add_image_format_loader(&png_loader);
			registered = true;
		}
		fa = FileAccess::create();
		config = memnew(ConfigFile(fa));
		loader = memnew(ThemeLoader(config, &window));
		loader->set_theme_path(String::utf8(dir.str().c_str()));
		std::filesystem::create_directory(dir / "t");
	}
	void TearDown() override {
		// Reverse order of creation: the loader was built on the config, and the config on the
		// file access.
		memdelete(loader);
		memdelete(config);
		memdelete(fa);
		FileAccess::create_func = saved_file;
	}
	void write(const std::string &p_name, const std::string &p_text) {
		// The temporary stream closes at the end of the statement, so the text is on disk before
		// open() reads it.
		std::ofstream(dir / ("t/" + p_name)) << p_text;
	}
	// A PNG of w x h: the four corner pixels red, green, blue and white,
	// the rest grey.
	void png(const std::string &p_name, int p_w, int p_h) {
		Image img(p_w, p_h, Image::FORMAT_RGB);
		for (int y = 0; y < p_h; y++) {
			for (int x = 0; x < p_w; x++) {
				img.put_pixel(x, y, ::Color(90, 90, 90));
			}
		}
		// The corners are set after the grey fill, which would otherwise cover them.
		img.put_pixel(0, 0, ::Color(255, 0, 0));
		img.put_pixel(p_w - 1, 0, ::Color(0, 255, 0));
		img.put_pixel(0, p_h - 1, ::Color(0, 0, 255));
		img.put_pixel(p_w - 1, p_h - 1, ::Color(255, 255, 255));
		DVector<Uint8> bytes = PNG_MemCompress::compress(img);
		std::vector<unsigned char> out;
		for (int i = 0; i < bytes.size(); i++) {
			out.push_back(bytes.get(i));
		}
		TempDir::write(dir / ("t/" + p_name), out);
	}
	void open() { loader->open("t"); }
};

TEST_F(ThemeTest, ParseColor) {
	struct Case {
		const char *text;
		GUI::Color color;
	};
	// Components keep only their low eight bits: 300 becomes 300 - 256 = 44 and -1 becomes 255. A
	// single number gives a grey, a missing alpha gives 255, and two numbers give opaque black.
	const Case cases[] = {
		{ "128", GUI::Color(128, 128, 128, 255) },
		{ "300", GUI::Color(44, 44, 44, 255) },
		{ "-1", GUI::Color(255, 255, 255, 255) },
		{ "1,2,3", GUI::Color(1, 2, 3, 255) },
		{ "10,20", GUI::Color(0, 0, 0, 255) },
	};
	for (const Case &c : cases) {
		EXPECT_EQ(ThemeLoader::parse_color(c.text), c.color) << c.text;
	}
}

TEST_F(ThemeTest, SectionsKeysAndRecords) {
	// Sections may repeat, and each [stylebox] begins a fresh record. A list line takes the newest
	// record of that name read so far, so button_normal gets the first x and button_hover the
	// second.
	write("skin.cfg",
			"tooltip_displacement=3\n"
			"[Constant_List]\n"
			"tooltip_displacement=5\n"
			"[constant_list]\n"
			"tooltip_displacement=7.9\n"
			"[color_list]\n"
			"label_font=1,2,3\n"
			"[stylebox]\n"
			"mode=flat\n"
			"name=x\n"
			"color_center=128\n"
			"margins=1,2,3\n"
			"draw_center=True\n"
			"flat_margin=2\n"
			"[stylebox]\n"
			"name=y\n"
			"mode=flat\n"
			"margins=1,2,3,4\n"
			"draw_center=true\n"
			"[stylebox_list]\n"
			"button_normal=x\n"
			"button_pressed=y\n"
			"[stylebox]\n"
			"name=x\n"
			"mode=bitmap\n"
			"[stylebox_list]\n"
			"button_hover=x\n"
			"button_focus=nothing\n");
	// A copy, because open() rewrites the skin's own boxes.
	const StyleBox focus_before = skin.get_stylebox(SB_BUTTON_FOCUS);
	open();
	// The fraction of 7.9 is cut off, not rounded.
	EXPECT_EQ(skin.get_constant(C_TOOLTIP_DISPLACEMENT), 7);
	EXPECT_EQ(skin.get_color(COLOR_LABEL_FONT), GUI::Color(1, 2, 3, 255));
	const StyleBox &x = skin.get_stylebox(SB_BUTTON_NORMAL);
	EXPECT_EQ(x.mode, StyleBox::MODE_NONE); // mode=flat came before name=x
	EXPECT_EQ(x.flat.center, GUI::Color(128, 128, 128, 255));
	// Three margins instead of four leave the default in place.
	EXPECT_EQ(x.margins[0], StyleBox().margins[0]);
	// Only the lower-case spelling counts as true here: x has "True", y has "true".
	EXPECT_FALSE(x.draw_center);
	EXPECT_FALSE(x.flat.blend);
	const StyleBox &y = skin.get_stylebox(SB_BUTTON_PRESSED);
	EXPECT_EQ(y.mode, StyleBox::MODE_FLAT);
	EXPECT_EQ(y.margins[3], 4);
	EXPECT_TRUE(y.draw_center);
	EXPECT_EQ(skin.get_stylebox(SB_BUTTON_HOVER).mode, StyleBox::MODE_BITMAP); // the newest x
	// No record is called "nothing", so the box keeps its earlier mode.
	EXPECT_EQ(skin.get_stylebox(SB_BUTTON_FOCUS).mode, focus_before.mode);
}

TEST_F(ThemeTest, OpenRestoresTheDefaultsFirst) {
	const int before = skin.get_constant(C_TOOLTIP_DISPLACEMENT);
	write("skin.cfg", "[constant_list]\ntooltip_displacement=11\n");
	open();
	EXPECT_EQ(skin.get_constant(C_TOOLTIP_DISPLACEMENT), 11);
	// With the file gone nothing can set the constant, so getting the old value back shows that
	// open() resets the skin before reading.
	std::filesystem::remove(dir / "t/skin.cfg");
	ErrorCapture capture; // the configuration file reports the missing file
	open();
	EXPECT_EQ(skin.get_constant(C_TOOLTIP_DISPLACEMENT), before);
}

TEST_F(ThemeTest, NineSliceButtonAndFontEndToEnd) {
	png("button.png", 12, 12);
	png("letters.png", 16, 16);
	// Glyph keys are character codes, 65 being 'A'. The values begin with x, y, width and height
	// in the image and end with its name; the line for 66 has one more number before the name.
	write("font.cfg", "[info]\nheight=14\nascent=11\n[characters]\n65=0,0,8,12,letters.png\n66=8,0,8,12,2,letters.png\n67=0,0,0,12,letters.png\n");
	// Margins of 4 cut the 12 x 12 image into nine 4 x 4 parts, which keeps the coloured pixels in
	// the corner parts.
	write("skin.cfg",
			"[stylebox]\nname=btn\nmode=bitmap\nbitmaps=4,4,4,4,button.png\n"
			"[stylebox_list]\nbutton_normal=btn\n"
			"[font_list]\nlabel=font.cfg\nbutton=font.cfg\n"
			"[bitmap_list]\nicon_default=button.png\n");
	open();
	const StyleBox &b = skin.get_stylebox(SB_BUTTON_NORMAL);
	ASSERT_EQ(b.mode, StyleBox::MODE_BITMAP);
	ASSERT_GE(b.bitmap, 0);
	EXPECT_EQ(b.bitmap_margins[0], 4);
	int f = skin.get_font(FONT_LABEL);
	ASSERT_GE(f, 0);
	EXPECT_EQ(skin.get_font(FONT_BUTTON), f); // one font file, one font
	EXPECT_EQ(painter.get_font_height(f), 14);
	EXPECT_EQ(painter.get_font_char_width(f, 'A'), 8);
	EXPECT_EQ(painter.get_font_char_width(f, 'C'), 0); // w 0: no glyph
	// button.png loaded once for the box and once through the cache.
	int button_loads = 0;
	for (const std::string &s : painter.loaded) {
		// The comparison adds 1 for a match and 0 otherwise.
		button_loads += s.find("button.png") != std::string::npos;
	}
	EXPECT_EQ(button_loads, 2);

	// The button shows the image's corners at its own corners.
	ManualContainer *top = memnew(ManualContainer);
	window.set_root_frame(top);
	window.set_size(Point(200, 100));
	Button *button = memnew(Button("A"));
	top->add(button, Rect(Point(10, 10), Point(40, 30)));
	// The container only places the button; this call gives it its size.
	button->resize_tree(Point(40, 30));
	painter.clear_screen(GUI::Color(0));
	paint_window(window, painter, Rect(Point(), Point(200, 100)));
	Point o = top->get_margin_offset();
	EXPECT_EQ(painter.pixel(o.x + 10, o.y + 10), GUI::Color(255, 0, 0));
	// The last column is 10 + 40 - 1 = 49 and the last row 10 + 30 - 1 = 39, both shifted by the
	// container's margin offset.
	EXPECT_EQ(painter.pixel(o.x + 49, o.y + 10), GUI::Color(0, 255, 0));
	EXPECT_EQ(painter.pixel(o.x + 10, o.y + 39), GUI::Color(0, 0, 255));
	EXPECT_EQ(painter.pixel(o.x + 49, o.y + 39), GUI::Color(255, 255, 255));
}

TEST_F(ThemeTest, FontNeedsASectionAfterInfo) {
	png("letters.png", 16, 16);
	// One font ends after [info] and the other has height 0; neither is built, so both skin
	// entries keep the default font they share.
	write("late.cfg", "[info]\nheight=14\nascent=11\n");
	write("flat.cfg", "[info]\nheight=0\nascent=11\n[characters]\n65=0,0,8,12,letters.png\n");
	write("skin.cfg", "[font_list]\nlabel=late.cfg\nbutton=flat.cfg\n");
	const int label = skin.get_font(FONT_LABEL);
	open();
	EXPECT_EQ(skin.get_font(FONT_LABEL), label);
	EXPECT_EQ(skin.get_font(FONT_BUTTON), label);
}

TEST_F(ThemeTest, HostileFilesAreReportedAndRefused) {
	png("letters.png", 16, 16);
	// This file exists and has a usable header, so its refusal comes from the name and not from a
	// failed read.
	std::ofstream(dir / "outside.cfg") << "[info]\nheight=14\nascent=11\n[characters]\n65=0,0,8,12,../t/letters.png\n";
	// Glyph 66 reaches 10 + 8 = 18 in a 16 pixel image, and 1114112 is one past the last Unicode
	// code point, 1114111. The good line for 67 comes last to show that bad lines don't stop the
	// reading.
	write("font.cfg",
			"[info]\nheight=99999\nascent=11\n[characters]\n"
			"65=0,0,8,12,../t/letters.png\n"
			"66=10,10,8,8,letters.png\n"
			"1114112=0,0,8,8,letters.png\n"
			"-5=0,0,8,8,letters.png\n"
			"67=0,0,8,8,letters.png\n");
	write("skin.cfg",
			"[font_list]\nbutton=../outside.cfg\nlabel=font.cfg\n"
			"[bitmap_list]\nicon_default=/etc/passwd\n"
			"[constant_list]\ntooltip_displacement=4097.5\nlabel_margin=-99999999999999\n"
			"[stylebox]\nname=huge\nmode=flat\nflat_margin=2000000000\nmargins=1,2,3,99999\n"
			"[stylebox_list]\nbutton_normal=huge\n");
	// Must exist before open() to collect its reports.
	ErrorCapture capture;
	open();
	std::vector<std::string> got = gui_messages(capture);
	// Searches for a part of a message, since the full text can carry the temporary directory's
	// path.
	auto has = [&](const std::string &p_text) {
		for (const std::string &m : got) {
			if (m.find(p_text) != std::string::npos) {
				return true;
			}
		}
		return false;
	};
	EXPECT_TRUE(has("Theme file name refused, it leaves the theme directory: ../outside.cfg"));
	EXPECT_TRUE(has("Theme file name refused, it leaves the theme directory: /etc/passwd"));
	EXPECT_TRUE(has("Theme file name refused, it leaves the theme directory: ../t/letters.png"));
	EXPECT_TRUE(has("/t/font.cfg height"));
	EXPECT_TRUE(has("Theme glyph outside its image: "));
	EXPECT_TRUE(has("Theme glyph code out of range: "));
	EXPECT_TRUE(has("/t/skin.cfg tooltip_displacement"));
	EXPECT_TRUE(has("/t/skin.cfg flat_margin"));
	EXPECT_TRUE(has("/t/skin.cfg margins"));
	// Out-of-range numbers are clamped to 4096 or -4096 instead of wrapping, even one too large
	// for 32 bits.
	EXPECT_EQ(skin.get_constant(C_TOOLTIP_DISPLACEMENT), 4096);
	EXPECT_EQ(skin.get_constant(C_LABEL_MARGIN), -4096);
	EXPECT_EQ(skin.get_stylebox(SB_BUTTON_NORMAL).flat.margin, 4096);
	EXPECT_EQ(skin.get_stylebox(SB_BUTTON_NORMAL).margins[3], 4096);
	int f = skin.get_font(FONT_LABEL);
	ASSERT_GE(f, 0);
	EXPECT_EQ(painter.get_font_height(f), 4096);
	EXPECT_EQ(painter.get_font_char_width(f, 'C'), 8);
	EXPECT_EQ(painter.get_font_char_width(f, 'B'), 0);
	// As paths are noted before loading, a refused name would appear here even if its load had
	// failed.
	for (const std::string &s : painter.loaded) {
		EXPECT_EQ(s.find(".."), std::string::npos) << s;
		EXPECT_NE(s, "/etc/passwd");
	}
	// A huge flat margin stays cheap to draw.
	ManualContainer *top = memnew(ManualContainer);
	window.set_root_frame(top);
	window.set_size(Point(200, 100));
	Button *button = memnew(Button("x"));
	top->add(button, Rect(Point(0, 0), Point(40, 30)));
	button->resize_tree(Point(40, 30));
	// No pixels are compared; the paint only has to finish with a margin of 4096 on a 40 x 30
	// button.
	paint_window(window, painter, Rect(Point(), Point(200, 100)));
}

} // namespace
