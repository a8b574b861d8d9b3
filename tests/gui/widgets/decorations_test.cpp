/*
 * These tests check the widgets that frame other widgets: a titled window box, its title bar and
 * buttons, tab bars with their pages, and an indented group. Many sizes and positions are compared
 * with sums built from the skin's constants and box margins. DecorationTest puts a WindowBox into
 * a modal child window and lays it out before returning, and mouse input is then sent through the
 * root window. IntLog receives signals and keeps their order. The last test hands each container
 * itself and its parent, which must be refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/widgets/margin_group.h"
#include "gui/widgets/tab_bar.h"
#include "gui/widgets/window_box.h"
#include "os/keyboard.h"
#include "os/memory.h"
#include "support/error_capture.h"
#include "support/gui_reports.h"
#include "support/gui_widget_test.h"

using namespace GUI;

namespace {

struct DecorationTest : GuiWidgetTest {
	// Builds a visible 120 by 80 window at (50, 50) with the box as its root frame. The update
	// pass at the end must run before a caller reads sizes or positions, because it lays out the
	// tree.
	Window *decorated(WindowBox *p_box) {
		// Dialogs are modal windows: those receive the root's input.
		Window *w = memnew(Window(&window, Window::MODE_MODAL));
		w->set_root_frame(p_box);
		w->set_size(Point(120, 80));
		w->set_pos(Point(50, 50));
		w->show();
		window.check_for_updates();
		return w;
	}
};

// Derives from SignalTarget so that its methods can be connected; signals from several sources
// share one list, which shows their order.
struct IntLog : public SignalTarget {
	std::vector<std::string> events;
	void pre(int p_index) { events.push_back("pre " + std::to_string(p_index)); }
	void changed(int p_index) { events.push_back("changed " + std::to_string(p_index)); }
	void pressed() { events.push_back("pressed"); }
};

TEST_F(DecorationTest, WindowBoxParts) {
	WindowBox *box = memnew(WindowBox("Title"));
	Window *w = decorated(box);
	EXPECT_EQ(box->get_window_top()->get_text(), "Title");
	EXPECT_EQ(box->get_window_top()->get_parent(), box->get_top_hb());
	EXPECT_EQ(box->get_spacer()->get_minimum_size(), Point(0, skin.get_constant(C_WINDOWBOX_SPACER)));
	EXPECT_EQ(box->get_spacer()->get_assigned_size().y, 10);
	// The content column takes every free pixel of height.
	const int sep = skin.get_constant(C_BOX_CONTAINER_DEFAULT_SEPARATION);
	// The column holds three parts, the top row, the spacer and the content, with two separations
	// between them; what they leave of the 80 pixels goes to the content.
	EXPECT_EQ(box->get_content()->get_assigned_size().y,
			w->get_size().y - box->get_top_hb()->get_assigned_size().y - 10 - 2 * sep);
	// With a close button the title is narrower than its row.
	EXPECT_LT(box->get_window_top()->get_assigned_size().x, box->get_top_hb()->get_assigned_size().x);

	WindowBox *bare = memnew(WindowBox("x", false));
	decorated(bare);
	EXPECT_EQ(bare->get_window_top()->get_assigned_size().x, bare->get_top_hb()->get_assigned_size().x);
}

TEST_F(DecorationTest, TitleBarDragsWithTheLeftButtonOnly) {
	WindowBox *box = memnew(WindowBox("Title"));
	Window *w = decorated(box);
	Point bar = box->get_window_top()->get_global_pos();
	// Frame positions are relative to their window, so the window's own position is added to get
	// the root coordinates that input uses. The extra (5, 3) puts the point inside the bar.
	Point at(w->get_global_pos().x + bar.x + 5, w->get_global_pos().y + bar.y + 3);
	window.mouse_motion(at, Point(), 0);
	window.mouse_button(at, BUTTON_LEFT, true, 0);
	window.mouse_motion(Point(at.x + 10, at.y + 5), Point(10, 5), BUTTON_MASK_LEFT);
	window.mouse_button(Point(at.x + 10, at.y + 5), BUTTON_LEFT, false, 0);
	EXPECT_EQ(w->get_pos(), Point(60, 55));

	box->get_window_top()->mouse_motion(Point(5, 3), Point(10, 5), BUTTON_MASK_RIGHT);
	EXPECT_EQ(w->get_pos(), Point(60, 55));
}

TEST_F(DecorationTest, CloseButtonHidesTheWindowOtherModesOnlyEmit) {
	WindowBox *box = memnew(WindowBox("T", false));
	Window *w = decorated(box);
	WindowButton *min = memnew(WindowButton(WindowButton::MODE_MIN));
	box->get_top_hb()->add_frame(min, 0);
	// The added button has no position until this layout pass.
	window.check_for_updates();
	IntLog log;
	min->pressed_signal.connect(&log, &IntLog::pressed);
	EXPECT_EQ(min->get_focus_mode(), FOCUS_NONE);
	EXPECT_EQ(min->get_type(), "Base Button");
	Point mp = min->get_global_pos();
	click(Point(w->get_global_pos().x + mp.x + 2, w->get_global_pos().y + mp.y + 2));
	EXPECT_EQ(log.events, (std::vector<std::string>{ "pressed" }));
	EXPECT_TRUE(w->is_visible());

	WindowBox *closing = memnew(WindowBox("T"));
	Window *w2 = decorated(closing);
	// The close button is the last thing in the top row, at its right end.
	Point row = closing->get_top_hb()->get_global_pos();
	Point end(w2->get_global_pos().x + row.x + closing->get_top_hb()->get_assigned_size().x - 3, w2->get_global_pos().y + row.y + 3);
	click(end);
	EXPECT_FALSE(w2->is_visible());
}

TEST_F(DecorationTest, WindowButtonTextGlyphs) {
	WindowButton *b = add(memnew(WindowButton(WindowButton::MODE_FULL)), Rect(Point(0, 0), Point(20, 20)));
	Point box = painter.get_stylebox_min_size(skin.get_stylebox(SB_WINDOWBUTTON_NORMAL), false);
	const int d = skin.get_constant(C_WINDOWBUTTON_DISPLACEMENT);
	// One character is 4 wide and 10 high in the test font, and the displacement is added in both
	// directions.
	EXPECT_EQ(b->get_minimum_size(), Point(box.x + 4 + d, box.y + 10 + d));
	skin.set_bitmap(BITMAP_WINDOWBUTTON_MAXIMIZE, 0); // id 0 counts as none
	paint();
	std::vector<TestPainter::Call> glyphs = painter.calls_of(TestPainter::CALL_DRAW_BITMAP_REGION);
	ASSERT_EQ(glyphs.size(), 1u);
	const StyleBox &normal = skin.get_stylebox(SB_WINDOWBUTTON_NORMAL);
	EXPECT_EQ(glyphs[0].pos, Point(painter.get_stylebox_margin(normal, MARGIN_LEFT), painter.get_stylebox_margin(normal, MARGIN_TOP)));
	EXPECT_EQ(glyphs[0].color, skin.get_color(COLOR_WINDOWBUTTON_FONT));
}

TEST_F(DecorationTest, SelectTabAnnouncesOldThenNew) {
	TabBar *bar = add(memnew(TabBar), Rect(Point(0, 0), Point(200, 20)));
	EXPECT_EQ(bar->get_type(), "TabBar");
	bar->add_tab("aa");
	bar->add_tab("bb");
	bar->add_tab("cc");
	IntLog log;
	bar->pre_tab_changed_signal.connect(&log, &IntLog::pre);
	bar->tab_changed_signal.connect(&log, &IntLog::changed);
	// The first tab added is selected already, so choosing it again sends nothing.
	bar->select_tab(0);
	EXPECT_TRUE(log.events.empty());
	bar->select_tab(2);
	// pre_tab_changed_signal carries the index being left, tab_changed_signal the new one.
	EXPECT_EQ(log.events, (std::vector<std::string>{ "pre 0", "changed 2" }));
	log.events.clear();
	// set_tab changes the selection silently; select_tab is the one that announces it.
	bar->set_tab(1);
	EXPECT_EQ(bar->get_selected_tab(), 1);
	EXPECT_TRUE(log.events.empty());
}

TEST_F(DecorationTest, ArrowKeysSkipInvisibleTabs) {
	TabBar *bar = add(memnew(TabBar), Rect(Point(0, 0), Point(200, 20)));
	bar->add_tab("A");
	bar->add_tab("B");
	bar->add_tab("C");
	bar->set_tab_visible(1, false);
	bar->set_tab(2);
	EXPECT_TRUE(bar->key(0, KEY_LEFT, true, false, 0));
	EXPECT_EQ(bar->get_selected_tab(), 0);
	// No visible tab lies further left: the key is still consumed and the selection stays.
	EXPECT_TRUE(bar->key(0, KEY_LEFT, true, false, 0));
	EXPECT_EQ(bar->get_selected_tab(), 0);
	EXPECT_TRUE(bar->key(0, KEY_RIGHT, true, false, 0));
	EXPECT_EQ(bar->get_selected_tab(), 2);
	// A key release and the up key are not consumed, so they return false.
	EXPECT_FALSE(bar->key(0, KEY_RIGHT, false, false, 0));
	EXPECT_FALSE(bar->key(0, KEY_UP, true, false, 0));
}

TEST_F(DecorationTest, BadTabIndexReports) {
	TabBar *bar = add(memnew(TabBar), Rect(Point(0, 0), Point(200, 20)));
	bar->add_tab("A");
	ErrorCapture capture;
	EXPECT_FALSE(bar->is_tab_visible(3));
	bar->set_tab_visible(-1, false);
	EXPECT_EQ(gui_messages(capture), (std::vector<std::string>{ "INVALID TAB", "INVALID TAB" }));
	EXPECT_EQ(gui_source(capture.messages()[0]), "gui/widgets/tab_bar.cpp");
	EXPECT_TRUE(bar->is_tab_visible(0));
}

TEST_F(DecorationTest, AnyButtonSelectsByTheLastDrawnPositions) {
	TabBar *bar = add(memnew(TabBar), Rect(Point(0, 0), Point(200, 30)));
	bar->add_tab("aa");
	bar->add_tab("bb");
	Point tab = painter.get_stylebox_min_size(skin.get_stylebox(SB_TABBAR_TAB), false);
	Point raised = painter.get_stylebox_min_size(skin.get_stylebox(SB_TABBAR_RAISED), false);
	Point left = painter.get_stylebox_min_size(skin.get_stylebox(SB_TABBAR_LEFT), false);
	// The click is matched against positions stored while drawing, so a paint has to come before
	// it.
	paint();
	// Tab 1 starts after the left box and tab 0; both stand on the bottom edge.
	int x1 = left.x + raised.x + 8;
	window.mouse_button(Point(x1 + 1, 29), BUTTON_RIGHT, true, 0);
	window.mouse_button(Point(x1 + 1, 29), BUTTON_RIGHT, false, 0);
	EXPECT_EQ(bar->get_selected_tab(), 1);
	std::vector<TestPainter::Call> glyphs = painter.calls_of(TestPainter::CALL_DRAW_BITMAP_REGION);
	ASSERT_EQ(glyphs.size(), 4u);
	const StyleBox &rb = skin.get_stylebox(SB_TABBAR_RAISED);
	EXPECT_EQ(glyphs[0].pos.y, 30 - (raised.y + 10) + painter.get_stylebox_margin(rb, MARGIN_TOP)); // glyph top = baseline - 8
	const StyleBox &tb = skin.get_stylebox(SB_TABBAR_TAB);
	// Glyphs 0 and 1 are "aa", 2 and 3 are "bb". A tab is its box plus 10 pixels of text high and
	// stands on y 30, so its top is 30 minus that height.
	EXPECT_EQ(glyphs[2].pos.y, 30 - (tab.y + 10) + painter.get_stylebox_margin(tb, MARGIN_TOP));
	EXPECT_EQ(bar->get_minimum_size(), Point(left.x + raised.x + 8 + tab.x + 8, std::max(raised.y, tab.y) + 10));
}

TEST_F(DecorationTest, TabBoxKeepsTabAndPageTogether) {
	TabBox *box = add(memnew(TabBox), Rect(Point(0, 0), Point(200, 200)));
	EXPECT_EQ(box->get_type(), "Container");
	ProbeWidget *p0 = memnew(ProbeWidget("p0"));
	ProbeWidget *p1 = memnew(ProbeWidget("p1"));
	ProbeWidget *front = memnew(ProbeWidget("front"));
	box->add_frame("zero", p0);
	box->add_frame("one", p1);
	EXPECT_TRUE(p0->is_visible());
	EXPECT_FALSE(p1->is_visible());
	box->raise(1);
	EXPECT_TRUE(p1->is_visible());
	EXPECT_FALSE(p0->is_visible());
	EXPECT_EQ(box->get_tabs()->get_selected_tab(), 1);

	// The true puts the page before the others: "zero" moves from index 0 to 1 and "one" to 2. The
	// new page is shown, though the bar still has index 1 selected.
	box->add_frame("front", front, true);
	EXPECT_TRUE(front->is_visible());
	EXPECT_FALSE(p1->is_visible());
	EXPECT_EQ(box->get_tabs()->get_selected_tab(), 1); // not adjusted
	// Tab i is page i: selecting tab 0 shows the front page, 2 the page "one".
	box->get_tabs()->select_tab(2);
	EXPECT_TRUE(p1->is_visible());
	box->get_tabs()->select_tab(0);
	EXPECT_TRUE(front->is_visible());
	box->get_tabs()->select_tab(1);
	EXPECT_TRUE(p0->is_visible());
}

TEST_F(DecorationTest, MarginGroupIndentsItsContent) {
	MarginGroup *g = add(memnew(MarginGroup("Title")), Rect(Point(0, 0), Point(200, 100)));
	ProbeWidget *content = memnew(ProbeWidget("c"));
	content->content = Point(20, 20);
	g->add_frame(content, 1);
	window.check_for_updates();
	g->resize_tree(Point(200, 100));
	int indent = content->get_global_pos().x - g->get_global_pos().x;
	// The indent adds up the label's own offset in the group, the spacer and one separation.
	EXPECT_EQ(indent, skin.get_constant(C_MARGIN_GROUP_SPACER_SIZE) + skin.get_constant(C_BOX_CONTAINER_DEFAULT_SEPARATION) + (g->get_label()->get_global_pos().x - g->get_global_pos().x));
	EXPECT_EQ(skin.get_constant(C_MARGIN_GROUP_SPACER_SIZE), 10);
	g->set_label_text("New");
	EXPECT_EQ(g->get_label()->get_text(), "New");
}

} // namespace

// A decorated container handed itself, or a container it sits in, would
// adopt its own ancestor through the box inside it: refused with the
// toolkit's report, and a tab box adds no tab for it.
TEST_F(DecorationTest, DecorationsRefuseThemselvesAndTheirAncestors) {
	const char *cycle = "Trying to add a container to itself or to one of its descendants";
	VBoxContainer *outer = add(memnew(VBoxContainer), Rect(Point(0, 0), Point(200, 200)));
	TabBox *tabs = memnew(TabBox);
	WindowBox *wbox = memnew(WindowBox("Title"));
	MarginGroup *group = memnew(MarginGroup("Group"));
	outer->add_frame(tabs, 1);
	outer->add_frame(wbox, 1);
	outer->add_frame(group, 1);
	// Capturing starts after the three valid adds, so six reports are expected: two refused adds
	// for each of the three containers.
	ErrorCapture cap;
	tabs->add_frame("self", tabs);
	tabs->add_frame("outer", outer);
	wbox->add_frame(wbox, 1);
	wbox->add_frame(outer, 1);
	group->add_frame(group, 1);
	group->add_frame(outer, 1);
	EXPECT_EQ(gui_messages(cap), std::vector<std::string>(6, cycle));
	// A refused page must not leave a tab behind, or tab indexes and page indexes would no longer
	// match.
	EXPECT_EQ(tabs->get_tabs()->get_tab_count(), 0);
	EXPECT_EQ(tabs->get_parent(), outer);
	EXPECT_EQ(wbox->get_parent(), outer);
	EXPECT_EQ(group->get_parent(), outer);
	EXPECT_TRUE(outer->is_visible());
	// A layout pass has to come to an end, which a container holding its own ancestor would
	// prevent.
	window.check_for_updates();
}
