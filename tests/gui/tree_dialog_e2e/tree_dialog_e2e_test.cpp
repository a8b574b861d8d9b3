#include <gtest/gtest.h>

#include <SDL.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "drivers/libc/dir_access_dirent.h"
#include "gui/base/file_system.h"
#include "gui/base/range.h"
#include "gui/base/skin.h"
#include "gui/containers/scroll_container.h"
#include "gui/widgets/color_picker.h"
#include "gui/widgets/file_dialog.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/list.h"
#include "gui/widgets/tree.h"
#include "gui_bindings/file_system_dir_access.h"
#include "support/gl_context.h"
#include "support/gui_e2e_window.h"
#include "support/temp_dir.h"

// The tree and the file dialog as a new user meets them, in a real window
// (see gui_e2e_window.h): real clicks, double clicks and typing through
// xdotool, and the frames read back.

namespace {

using namespace GUI;

std::string str(const String &p_text) {
	return p_text.utf8().get_data();
}

struct Log : SignalTarget {
	std::vector<std::string> events;
	void dbl(int c) { events.push_back("dbl " + std::to_string(c)); }
	void edited(int c) { events.push_back("edited " + std::to_string(c)); }
	void text(String t) { events.push_back("text " + str(t)); }
};

class TreeDialogE2ETest : public ::testing::Test {
protected:
	static GuiE2EWindow e;

	static void SetUpTestSuite() { ASSERT_TRUE(e.open()); }
	static void TearDownTestSuite() { e.close(); }

	const gui_gl::Screen &frame() const { return e.loop->frame; }
	// The leftmost pixel of the band x0 <= x < x1, y0 <= y < y1 whose colour
	// is not p_bg; -1 when the band holds only p_bg.
	int leftmost_ink(int p_x0, int p_x1, int p_y0, int p_y1, const GUI::Color &p_bg) const {
		for (int x = p_x0; x < p_x1; x++) {
			for (int y = p_y0; y < p_y1; y++) {
				if (frame().at(x, y) != p_bg) {
					return x;
				}
			}
		}
		return -1;
	}
	// The same from the right: the rightmost such pixel, or -1.
	int rightmost_ink(int p_x0, int p_x1, int p_y0, int p_y1, const GUI::Color &p_bg) const {
		for (int x = p_x1 - 1; x >= p_x0; x--) {
			for (int y = p_y0; y < p_y1; y++) {
				if (frame().at(x, y) != p_bg) {
					return x;
				}
			}
		}
		return -1;
	}
};

GuiE2EWindow TreeDialogE2ETest::e;

// Three levels, every row at depth d drawn from d guide widths in:
//   row 0 root, 1 alpha, 2 alpha one, 3 alpha two, 4 beta
struct TreeScene {
	Tree *tree;
	TreeItem *root, *alpha, *alpha_one, *alpha_two, *beta;
	Point at;
	int h, gw, hs;
	Point hit, drawn; // the origins of hit areas and of drawn rows

	TreeScene(GuiE2EWindow &p_e, Point p_at) :
			at(p_at) {
		tree = p_e.place(memnew(Tree(1)), Rect(p_at, Point(300, 300)));
		root = tree->create_item();
		root->set_text(0, "root");
		alpha = tree->create_item(root);
		alpha->set_text(0, "alpha");
		alpha_one = tree->create_item(alpha);
		alpha_one->set_text(0, "alpha one");
		alpha_two = tree->create_item(alpha);
		alpha_two->set_text(0, "alpha two");
		beta = tree->create_item(root);
		beta->set_text(0, "beta");
		Skin *skin = p_e.skin;
		PainterRenderer *painter = p_e.painter;
		gw = skin->get_constant(C_TREE_GUIDE_WIDTH);
		hs = skin->get_constant(C_TREE_HSPACING);
		h = painter->get_font_height(skin->get_font(FONT_TREE)) + 2 * skin->get_constant(C_TREE_VSPACING);
		hit = painter->get_stylebox_offset(skin->get_stylebox(SB_TREE_NORMAL));
		drawn = painter->get_stylebox_offset(skin->get_stylebox(SB_TREE_FOCUS));
	}
	~TreeScene() { memdelete(tree); }
	// The middle of row p_row, p_x pixels right of the hit origin.
	Point click(int p_x, int p_row) const { return at + hit + Point(p_x, p_row * h + h / 2); }
	int row_top(int p_row) const { return at.y + drawn.y + p_row * h; }
	int text_x(int p_depth) const { return at.x + drawn.x + p_depth * gw + gw + hs; }
};

TEST_F(TreeDialogE2ETest, ExpanderHidesTheChildrenRows) {
	TreeScene s(e, Point(20, 20));
	e.run("", [] { return true; });
	// A spot of the tree that nothing is drawn on, in the current frame.
	GUI::Color bg = frame().at(s.at.x + 280, s.row_top(12));
	const int x0 = s.text_x(1), x1 = s.at.x + 250;
	// Before: the children of alpha at depth 2 in rows 2 and 3, beta in 4.
	EXPECT_GE(leftmost_ink(x0, x1, s.row_top(2), s.row_top(3), bg), s.text_x(2));
	EXPECT_GE(leftmost_ink(x0, x1, s.row_top(3), s.row_top(4), bg), s.text_x(2));
	const int beta_ink = leftmost_ink(x0, x1, s.row_top(4), s.row_top(5), bg);
	EXPECT_GE(beta_ink, s.text_x(1));
	EXPECT_LT(beta_ink, s.text_x(2));

	// The expander of alpha: the first guide width of its row.
	e.run(e.click_at(s.click(s.gw + s.gw / 2, 1)), [&] { return s.alpha->is_collapsed(); });
	EXPECT_EQ(s.tree->get_selected(), nullptr);
	bg = frame().at(s.at.x + 280, s.row_top(12));
	// After: beta moves up into row 2 at depth 1; rows 3 and 4 are empty.
	EXPECT_EQ(leftmost_ink(x0, x1, s.row_top(2), s.row_top(3), bg), beta_ink);
	EXPECT_EQ(leftmost_ink(x0, x1, s.row_top(3), s.row_top(5), bg), -1);
	// The root and alpha rows stay.
	EXPECT_NE(leftmost_ink(x0 - s.gw, x1, s.row_top(0), s.row_top(1), bg), -1);
	EXPECT_NE(leftmost_ink(x0, x1, s.row_top(1), s.row_top(2), bg), -1);

	e.run(e.click_at(s.click(s.gw + s.gw / 2, 1)), [&] { return !s.alpha->is_collapsed(); });
	bg = frame().at(s.at.x + 280, s.row_top(12));
	EXPECT_GE(leftmost_ink(x0, x1, s.row_top(3), s.row_top(4), bg), s.text_x(2));
}

TEST_F(TreeDialogE2ETest, DoubleClickOnARow) {
	TreeScene s(e, Point(20, 20));
	Log log;
	s.beta->double_click_signal.connect(&log, &Log::dbl);
	s.alpha_one->double_click_signal.connect(&log, &Log::dbl);
	e.run(e.click_at(s.click(s.gw + 40, 4), 2), [&] { return !log.events.empty(); });
	EXPECT_EQ(log.events, (std::vector<std::string>{ "dbl 0" }));
	EXPECT_EQ(s.tree->get_selected(), s.beta);
	// The selected cell's box, from the text padding to the tree's right.
	const GUI::Color sel = e.skin->get_stylebox(SB_TREE_SELECTED).flat.center;
	const int left = s.text_x(1); // the cell starts after the padding
	EXPECT_EQ(frame().at(left, s.row_top(4)), sel);
	EXPECT_EQ(frame().at(left + 100, s.row_top(4) + s.h - 1), sel);
	EXPECT_NE(frame().at(left - 1, s.row_top(4)), sel);
	EXPECT_NE(frame().at(left, s.row_top(4) + s.h), sel);
	EXPECT_NE(frame().at(left, s.row_top(4) - 1), sel);
}

TEST_F(TreeDialogE2ETest, ClickTwiceTypeAndReturnEditsAStringCell) {
	TreeScene s(e, Point(20, 20));
	s.alpha_two->set_editable(0, true);
	Log log;
	s.alpha_two->edited_signal.connect(&log, &Log::edited);
	e.run(e.click_at(s.click(2 * s.gw + 40, 3)), [&] { return s.alpha_two->is_selected(0); });
	Window *editor = s.tree->get_editor();
	ASSERT_NE(editor, nullptr);
	EXPECT_FALSE(editor->is_visible());
	e.run(e.click_at(s.click(2 * s.gw + 40, 3)), [&] { return editor->is_visible(); });
	EXPECT_EQ(str(s.tree->get_editor_line_edit()->get_text()), "alpha two");
	// The editor spans the column from the tree's left edge, at the row's
	// offset (at least a row high: the line edit's minimum may need more).
	EXPECT_EQ(editor->get_global_pos(), s.at + Point(0, 3 * s.h));
	EXPECT_EQ(editor->get_size().x, s.tree->get_column_width(0));
	EXPECT_GE(editor->get_size().y, s.h);
	// The line edit starts with the cursor at the front.
	e.run(GuiE2EWindow::xdo("type --delay 30 'X'"), [&] { return str(s.tree->get_editor_line_edit()->get_text()) == "Xalpha two"; });
	e.run(GuiE2EWindow::xdo("key Return"), [&] { return !editor->is_visible(); });
	EXPECT_EQ(str(s.alpha_two->get_text(0)), "Xalpha two");
	EXPECT_EQ(log.events, (std::vector<std::string>{ "edited 0" }));
	// The row shows the new text on the selected box: its last glyph ends
	// within the last advance of "Xalpha two".
	const int f = e.skin->get_font(FONT_TREE);
	const GUI::Color sel = e.skin->get_stylebox(SB_TREE_SELECTED).flat.center;
	const int x = s.text_x(2);
	const int right = rightmost_ink(x, s.at.x + 250, s.row_top(3) + 1, s.row_top(4) - 1, sel);
	EXPECT_GE(right, x + e.painter->get_font_string_width(f, "Xalpha tw"));
	EXPECT_LE(right, x + e.painter->get_font_string_width(f, "Xalpha two"));
}

// The wheel over the tree's rows scrolls the scroll container around it.
TEST_F(TreeDialogE2ETest, WheelOverRowsScrollsTheContainer) {
	ScrollContainer *sc = e.place(memnew(ScrollContainer), Rect(Point(340, 20), Point(250, 100)));
	sc->set_expand_h(true);
	Tree *t = memnew(Tree(1));
	sc->set_frame(t);
	TreeItem *r = t->create_item();
	r->set_text(0, "root");
	for (int i = 0; i < 40; i++) {
		t->create_item(r)->set_text(0, String("row ") + String::num(i));
	}
	e.run("", [] { return true; });
	RangeBase *v = sc->get_v_range();
	ASSERT_GT(v->get_max(), v->get_page());
	v->set_step(0);
	const double eighth = v->get_page() * 0.125;
	e.run(GuiE2EWindow::xdo("mousemove --window " + std::to_string(e.x_window) + " 440 60 click 5"), [&] { return v->get() > 0; });
	EXPECT_EQ(v->get(), eighth);
	EXPECT_EQ(t->get_selected(), nullptr);
	e.run(GuiE2EWindow::xdo("click 4"), [&] { return v->get() == 0; });
	memdelete(sc);
}

// Check boxes and the column grid as the GL renderer rasterizes them.
TEST_F(TreeDialogE2ETest, CheckBoxesAndGridLinePixels) {
	Tree *t = e.place(memnew(Tree(2)), Rect(Point(20, 20), Point(300, 200)));
	TreeItem *r = t->create_item();
	r->set_cell_mode(0, CELL_MODE_CHECK);
	r->set_checked(0, true);
	r->set_text(1, "x");
	TreeItem *c = t->create_item(r);
	c->set_cell_mode(0, CELL_MODE_CHECK);
	e.run("", [] { return true; });
	Skin *skin = e.skin;
	const int cs = skin->get_constant(C_TREE_CHECK_SIZE);
	const int gw = skin->get_constant(C_TREE_GUIDE_WIDTH);
	const int hs = skin->get_constant(C_TREE_HSPACING);
	const int h = e.painter->get_font_height(skin->get_font(FONT_TREE)) + 2 * skin->get_constant(C_TREE_VSPACING);
	const Point o = Point(20, 20) + e.painter->get_stylebox_offset(skin->get_stylebox(SB_TREE_FOCUS));
	const GUI::Color guides = skin->get_color(COLOR_TREE_GUIDES);
	// The root's square: outline, a one-pixel gap, the filled inner square.
	const Point b = o + Point(gw + hs, (h - cs) / 2);
	struct Case {
		int dx, dy;
		bool ink;
	} checked[] = {
		{ 0, 0, true }, { cs - 1, 0, true }, { 0, cs - 1, true }, { cs - 1, cs - 1, true },
		{ 1, 1, false }, { 2, 2, true }, { cs - 3, cs - 3, true }, { cs - 2, cs - 2, false },
		{ -1, 0, false }, { cs, cs - 1, false }, { 0, -1, false }, { 0, cs, false },
	};
	for (const Case &k : checked) {
		EXPECT_EQ(e.loop->frame.at(b.x + k.dx, b.y + k.dy) == guides, k.ink) << k.dx << "," << k.dy;
	}
	// The child's square, one row down and one guide width in: no fill.
	const Point cb = b + Point(gw, h);
	EXPECT_EQ(e.loop->frame.at(cb.x, cb.y), guides);
	EXPECT_EQ(e.loop->frame.at(cb.x + cs - 1, cb.y + cs - 1), guides);
	EXPECT_NE(e.loop->frame.at(cb.x + 2, cb.y + 2), guides);
	EXPECT_NE(e.loop->frame.at(cb.x + cs / 2, cb.y + cs / 2), guides);

	// One grid line after the first column, none after the last.
	const GUI::Color grid = skin->get_color(COLOR_TREE_GRID);
	const int gx = 20 + t->get_column_width(0) + hs / 2;
	const int y = 20 + 150;
	EXPECT_EQ(e.loop->frame.at(gx, y), grid);
	EXPECT_NE(e.loop->frame.at(gx - 1, y), grid);
	EXPECT_NE(e.loop->frame.at(gx + 1, y), grid);
	int lines = 0;
	for (int x = 21; x < 20 + 299; x++) {
		lines += e.loop->frame.at(x, y) == grid;
	}
	EXPECT_EQ(lines, 1);
	memdelete(t);
}

// A translucent colour shows the swatch blended over what lies below it,
// through the renderer's blending.
TEST_F(TreeDialogE2ETest, TranslucentSwatchBlends) {
	ColorPicker *p = e.place(memnew(ColorPicker(false)), Rect(Point(10, 300), Point(300, 80)));
	e.run("", [] { return true; });
	const Point spot = p->get_swatch()->get_global_pos() + Point(5, 5);
	p->set_color(GUI::Color(200, 0, 0, 0), 255);
	e.run("", [] { return true; });
	const GUI::Color below = e.loop->frame.at(spot.x, spot.y);
	p->set_color(GUI::Color(200, 0, 0, 255), 255);
	e.run("", [] { return true; });
	EXPECT_EQ(e.loop->frame.at(spot.x, spot.y), GUI::Color(200, 0, 0));
	p->set_color(GUI::Color(200, 0, 0, 128), 255);
	e.run("", [] { return true; });
	const GUI::Color half = e.loop->frame.at(spot.x, spot.y);
	EXPECT_NEAR(half.r, (below.r * 127 + 200 * 128) / 255, 2);
	EXPECT_NEAR(half.g, below.g * 127 / 255, 2);
	EXPECT_NEAR(half.b, below.b * 127 / 255, 2);
	memdelete(p);
}

struct DialogScene {
	DirAccess *(*saved_dir)();
	GUI::FileSystem *(*saved_fs)();
	TempDir dir;
	std::string root;
	FileDialog *d;

	explicit DialogScene(GUI::Window *p_parent) {
		saved_dir = DirAccess::instance_func;
		saved_fs = GUI::FileSystem::instance_func;
		DirAccessDirent::set_as_default();
		FileSystem_DirAccess::set_as_default();
		char buf[PATH_MAX];
		root = realpath(dir.str().c_str(), buf) ? buf : dir.str();
		TempDir::write(root + "/a.png", { 'p' });
		TempDir::write(root + "/b.txt", { 't' });
		EXPECT_EQ(mkdir((root + "/sub").c_str(), 0775), 0);
		TempDir::write(root + "/sub/inner.txt", { 'i' });
		d = memnew(FileDialog(p_parent));
	}
	~DialogScene() {
		memdelete(d);
		DirAccess::instance_func = saved_dir;
		GUI::FileSystem::instance_func = saved_fs;
	}
	// Every name under the directory with its size and modification time.
	std::map<std::string, std::string> snapshot() const {
		std::map<std::string, std::string> out;
		for (const auto &f : std::filesystem::recursive_directory_iterator(root)) {
			out[f.path().string()] = std::to_string(f.is_regular_file() ? f.file_size() : 0) + " " +
					std::to_string((long long)f.last_write_time().time_since_epoch().count());
		}
		return out;
	}
	std::string listing() const {
		std::string out;
		for (int i = 0; i < d->get_file_list()->get_size(); i++) {
			out += (i ? "|" : "") + str(d->get_file_list()->get_string(i));
		}
		return out;
	}
};

TEST_F(TreeDialogE2ETest, FileDialogFiltersEntersAndSaves) {
	DialogScene s(e.window);
	const auto before = s.snapshot();
	Log log;
	s.d->file_activated_signal.connect(&log, &Log::text);
	s.d->set_dir(String::utf8(s.root.c_str()));
	s.d->add_filter("Pictures", "*.png");
	s.d->show(FileDialog::MODE_OPEN);
	e.run("", [&] { return s.d->is_visible(); });
	// Directories are never filtered; b.txt is.
	EXPECT_EQ(s.listing(), " ../| sub/|a.png");

	// On screen: three rows of entries and nothing in the fourth.
	GUI::List *list = s.d->get_file_list();
	const int ls = list->get_line_size();
	const Point list_at = s.d->get_global_pos() + list->get_global_pos() +
			Point(e.margin(SB_LIST_NORMAL, MARGIN_LEFT), e.margin(SB_LIST_NORMAL, MARGIN_TOP));
	const GUI::Color bg = frame().at(list_at.x + list->get_size_cache().x - 2 * e.margin(SB_LIST_NORMAL, MARGIN_LEFT) - 1, list_at.y + 5 * ls);
	auto row_ink = [&](int p_row) {
		return leftmost_ink(list_at.x, list_at.x + 100, list_at.y + p_row * ls, list_at.y + (p_row + 1) * ls, bg);
	};
	EXPECT_NE(row_ink(0), -1);
	EXPECT_NE(row_ink(2), -1);
	EXPECT_EQ(row_ink(3), -1);

	// A double click on " sub/" enters it.
	const std::string sub = s.root + "/sub";
	e.run(e.click_at(list_at + Point(30, ls + ls / 2), 2), [&] { return str(s.d->get_dir()) == sub; });
	EXPECT_EQ(str(s.d->get_dir()), sub);
	EXPECT_EQ(s.listing(), " ../");
	EXPECT_TRUE(log.events.empty());

	// Saving under a typed name emits the path and writes nothing.
	s.d->show(FileDialog::MODE_SAVE);
	e.run("", [&] { return s.d->is_visible(); });
	LineEdit *edit = s.d->get_file_edit();
	const Point edit_at = s.d->get_global_pos() + edit->get_global_pos() + Point(edit->get_size_cache().x / 2, edit->get_size_cache().y / 2);
	e.run(e.click_at(edit_at), [&] { return edit->has_focus(); });
	e.run(GuiE2EWindow::xdo("type --delay 30 'name'"), [&] { return str(edit->get_text()) == "name"; });
	e.run(GuiE2EWindow::xdo("key Return"), [&] { return !log.events.empty(); });
	EXPECT_EQ(log.events, (std::vector<std::string>{ "text " + sub + "/name" }));
	EXPECT_FALSE(s.d->is_visible());
	EXPECT_EQ(str(s.d->get_dir()), sub);
	EXPECT_EQ(s.snapshot(), before);
}

} // namespace
