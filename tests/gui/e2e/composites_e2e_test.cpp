/*
 * Drives a list box, a combo box and a text editor with mouse and key input and checks both the
 * widgets' state and the pixels of the resulting frame. One window, opened before the first test
 * and closed after the last, serves the whole suite, so each test places its own widget and
 * deletes it at the end. Input goes through run, which pairs a command with the condition that
 * shows it took effect.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "gui/base/skin.h"
#include "gui/widgets/arrow_button.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/list.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/text_edit.h"
#include "support/gl_context.h"
#include "support/gui_e2e_window.h"

// The composite widgets as a new user meets them, in a real window (see
// gui_e2e_window.h).

namespace {

using namespace GUI;

struct Log : SignalTarget {
	std::vector<std::string> events;
	void combo_selected(int i) { events.push_back("combo " + std::to_string(i)); }
};

class CompositesE2ETest : public ::testing::Test {
protected:
	static GuiE2EWindow e;
	static GuiE2ELoop *loop;
	static PainterRenderer *painter;
	static Skin *skin;

	// If the window does not open, the assertion leaves this function before the three pointers
	// are copied from it, and they stay null.
	static void SetUpTestSuite() {
		ASSERT_TRUE(e.open());
		loop = e.loop;
		painter = e.painter;
		skin = e.skin;
	}
	static void TearDownTestSuite() { e.close(); }

	void run(const std::string &p_command, std::function<bool()> p_done) { e.run(p_command, p_done); }
	std::string xdo(const std::string &p_what) { return GuiE2EWindow::xdo(p_what); }
	std::string click_at(Point p_pos) { return e.click_at(p_pos); }
	int margin(int p_box, Margin p_side) { return e.margin(p_box, p_side); }
	template <class T>
	T *place(T *p_frame, const Rect &p_rect) { return e.place(p_frame, p_rect); }
};

GuiE2EWindow CompositesE2ETest::e;
GuiE2ELoop *CompositesE2ETest::loop = nullptr;
PainterRenderer *CompositesE2ETest::painter = nullptr;
Skin *CompositesE2ETest::skin = nullptr;

TEST_F(CompositesE2ETest, ListBoxClickAndPageDown) {
	ListBox *box = place(memnew(ListBox), Rect(Point(10, 10), Point(200, 300)));
	GUI::List *list = box->get_list();
	for (int i = 0; i < 100; i++) {
		list->add_string(String("item ") + String::num(i));
	}
	const int ls = list->get_line_size();
	const int top_m = margin(SB_LIST_NORMAL, MARGIN_TOP);
	const int left_m = margin(SB_LIST_NORMAL, MARGIN_LEFT);
	// Aims at the middle of row 2: the box's top at 10, the top margin, two whole rows and half a
	// row.
	run(click_at(Point(40, 10 + top_m + 2 * ls + ls / 2)), [&] { return list->get_selected(0) == 2; });
	// The selected box lies where the skin puts row 2.
	const GUI::Color sel = skin->get_stylebox(SB_LIST_SELECTED).flat.center;
	const int y2 = 10 + top_m + 2 * ls;
	EXPECT_EQ(loop->frame.at(10 + left_m, y2), sel);
	EXPECT_EQ(loop->frame.at(10 + left_m + 5, y2 + ls - 1), sel);
	EXPECT_NE(loop->frame.at(10 + left_m + 5, y2 + ls), sel);
	EXPECT_NE(loop->frame.at(10 + left_m + 5, y2 - 1), sel);

	const int v = list->get_visible_lines();
	ASSERT_GT(v, 0);
	run(xdo("key Next"), [&] { return list->get_selected(0) == 2 + v; });
	// Page Down moves the selection by one page and scrolls just far enough to show it as the last
	// row. With 10 visible lines it selects row 12, and offset 3 shows rows 3 to 12.
	EXPECT_EQ(list->get_offset(), 2 + v + 1 - v);
	EXPECT_EQ(box->get_scroll_bar()->get_range()->get(), list->get_offset());
	const int y = 10 + top_m + (2 + v - list->get_offset()) * ls;
	EXPECT_EQ(loop->frame.at(10 + left_m + 5, y + 1), sel);
	memdelete(box);
}

TEST_F(CompositesE2ETest, ComboBoxOpensBelowAndChooses) {
	ComboBox *cb = place(memnew(ComboBox(ComboBox::MODE_SELECT)), Rect(Point(250, 20), Point(160, 24)));
	cb->add_string("alpha");
	cb->add_string("beta");
	cb->add_string("gamma");
	Log log;
	cb->selected_signal.connect(&log, &Log::combo_selected);
	Window *pw = cb->get_popup_window();
	const int arrow_w = cb->get_arrow_button()->get_size_cache().x;
	// The arrow button sits at the right end, so the click goes half its width left of x 410, at
	// half the box's height, 20 + 12 = 32. The popup then opens at the box's bottom edge, 20 + 24
	// = 44.
	run(click_at(Point(250 + 160 - arrow_w / 2, 32)), [&] { return pw->is_visible(); });
	EXPECT_EQ(pw->get_pos(), Point(250, 44));
	const GUI::Color popup_edge = skin->get_stylebox(SB_COMBO_POPUP).flat.border_upleft;
	EXPECT_EQ(loop->frame.at(250, 44), popup_edge);
	EXPECT_EQ(loop->frame.at(300, 44), popup_edge);

	const int ls = cb->get_list()->get_line_size();
	// The list lies inside the popup, so both top margins come before its first row. The click
	// below then hits the middle of row 1, which is beta.
	const int list_top = 44 + margin(SB_COMBO_POPUP, MARGIN_TOP) + margin(SB_LIST_NORMAL, MARGIN_TOP);
	run(click_at(Point(290, list_top + ls + ls / 2)), [&] { return !pw->is_visible(); });
	EXPECT_EQ(cb->get_string(), "beta");
	EXPECT_EQ(log.events, (std::vector<std::string>{ "combo 1" }));
	memdelete(cb);
}

TEST_F(CompositesE2ETest, TextEditTypingAndUndo) {
	TextEdit *t = place(memnew(TextEdit), Rect(Point(20, 100), Point(400, 200)));
	run(click_at(Point(60, 150)), [&] { return t->has_focus(); });
	run(xdo("type --delay 20 'hello world'"), [&] { return t->get_text() == "hello world"; });
	run(xdo("key ctrl+z"), [&] { return t->get_text() == "hello worl"; });
	EXPECT_EQ(t->get_text(), "hello worl");
	// The frame shows the ten characters: text-coloured pixels end before
	// the place of the eleventh glyph.
	const int f = skin->get_font(FONT_TEXT_EDIT);
	const int x0 = 20 + margin(SB_TEXT_EDIT, MARGIN_LEFT);
	const int w10 = painter->get_font_string_width(f, "hello worl");
	const int y0 = 100 + margin(SB_TEXT_EDIT, MARGIN_TOP) + skin->get_constant(C_TEXT_EDIT_LINE_SPACING) / 2;
	const int rh = painter->get_font_height(f) + skin->get_constant(C_TEXT_EDIT_LINE_SPACING);
	const GUI::Color bg = loop->frame.at(x0 + w10 + 20, y0 + rh / 2);
	int inked_right = -1;
	for (int y = y0; y < y0 + rh; y++) {
		for (int x = x0; x < x0 + w10 + 30; x++) {
			// The cursor stands after the tenth character and would count as ink past the end of
			// the text, so its colour is left out.
			if (loop->frame.at(x, y) != bg && loop->frame.at(x, y) != skin->get_color(COLOR_TEXT_EDIT_CURSOR)) {
				inked_right = std::max(inked_right, x);
			}
		}
	}
	// inked_right stays -1 if no text was drawn, which fails here; the upper bound fails if the
	// undone eleventh character still shows.
	EXPECT_GT(inked_right, x0 + w10 / 2);
	EXPECT_LT(inked_right, x0 + w10 + 1);
	memdelete(t);
}

} // namespace
