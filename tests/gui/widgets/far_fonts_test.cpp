#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "gui/base/skin.h"
#include "gui/base/range.h"
#include "gui/containers/box_container.h"
#include "gui/widgets/arrow_button.h"
#include "gui/widgets/button.h"
#include "gui/widgets/label.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/list.h"
#include "gui/widgets/menu_box.h"
#include "gui/widgets/menu_button.h"
#include "gui/widgets/option_box.h"
#include "gui/widgets/progress_bar.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/slider.h"
#include "gui/widgets/tab_bar.h"
#include "gui/widgets/text_edit.h"
#include "gui/widgets/tree.h"
#include "gui/widgets/value_label.h"
#include "gui/widgets/window_box.h"
#include "support/gui_composite_test.h"

using namespace GUI;

namespace {

// A script makes fonts of any height and ascent and glyphs of any width, and
// gives them to the skin. Each widget sums them with its margins for its
// minimum size and places its text with them: computed wide, the sizes are
// held to the int sizes and nothing overflows as it lays out and draws.
struct FarFontsTest : GuiCompositeTest {
	struct Font {
		const char *name;
		int height;
		int ascent;
		int glyph_width;
	};
	struct Widget {
		const char *name;
		std::function<Frame *()> make;
		bool height_holds_the_font; // its minimum height is at least the font's
		bool width_holds_the_text; // its minimum width is at least its text's
	};

	// Every font of the skin made of p_font's metrics; its id.
	int use(const Font &p_font) {
		const int f = painter.create_font(p_font.height, p_font.ascent);
		const int glyph = painter.make_bitmap(Point(4, 6), Color(255));
		for (int ch = 32; ch < 127; ch++) {
			painter.font_add_char(f, ch, glyph, Rect(Point(0, 0), Point(p_font.glyph_width, 6)), 0);
		}
		for (int id = 0; id < FONT_MAX; id++) {
			skin.set_font(id, f);
		}
		return f;
	}
};

TEST_F(FarFontsTest, WidgetsHoldFarFontsWithinTheIntSizes) {
	const Font fonts[] = {
		{ "normal", 10, 8, 4 },
		{ "tall", INT_MAX, 8, 4 },
		{ "tall, ascent at the top", INT_MAX, INT_MAX, 4 },
		{ "ascent far below", 10, INT_MIN, 4 },
		{ "height far below", INT_MIN, 8, 4 },
		{ "wide glyphs", 10, 8, INT_MAX },
		{ "wide glyphs, tall", INT_MAX, INT_MAX, INT_MAX },
	};
	const Widget widgets[] = {
		{ "button", [] { return memnew(Button("ab")); }, true, true },
		{ "check button", [] { return memnew(CheckButton("ab")); }, true, true },
		{ "menu button", [] { return memnew(MenuButton("ab", -1, true)); }, true, true },
		{ "option box", [] {
			 OptionBox *o = memnew(OptionBox("ab"));
			 o->add_item("cd", -1, KEY_a);
			 return o;
		 },
				true, true },
		{ "menu box", [] {
			 MenuBox *m = memnew(MenuBox("ab"));
			 m->add_item("cd", -1, KEY_a);
			 return m;
		 },
				true, true },
		{ "line edit", [] { return memnew(LineEdit("ab")); }, true, false },
		{ "list", [] {
			 List *l = memnew(List);
			 l->add_string("ab");
			 l->add_string("cd");
			 return l;
		 },
				false, false },
		{ "progress bar", [] { return memnew(ProgressBar); }, true, false },
		{ "tab bar", [] {
			 TabBar *t = memnew(TabBar);
			 t->add_tab("ab");
			 t->add_tab("cd");
			 return t;
		 },
				true, true },
		{ "tree", [] {
			 Tree *t = memnew(Tree);
			 TreeItem *root = t->create_item();
			 root->set_text(0, "ab");
			 t->create_item(root)->set_text(0, "cd");
			 return t;
		 },
				false, false },
		{ "value label", [] { return memnew(ValueLabel); }, false, false }, // no range: no size
		{ "label", [] { return memnew(Label("ab\nWcd")); }, true, true },
		{ "text edit", [] {
			 TextEdit *t = memnew(TextEdit);
			 t->set_text("ab\ncd");
			 return t;
		 },
				false, false },
		{ "window box", [] { return memnew(WindowBox("ab")); }, true, true },
	};
	const int own = skin.get_font(FONT_BUTTON);
	for (const Font &font : fonts) {
		SCOPED_TRACE(font.name);
		const int f = use(font);
		for (const Widget &w : widgets) {
			SCOPED_TRACE(w.name);
			Frame *frame = add(w.make(), Rect(Point(10, 10), Point(200, 100)));
			const Point min = frame->get_minimum_size();
			if (w.height_holds_the_font && font.height == INT_MAX) {
				EXPECT_EQ(min.y, INT_MAX);
			}
			if (font.glyph_width == INT_MAX && w.width_holds_the_text) {
				EXPECT_EQ(min.x, INT_MAX);
			}
			paint();
			top->remove_frame(frame);
			memdelete(frame);
		}
		for (int id = 0; id < FONT_MAX; id++) {
			skin.set_font(id, own);
		}
		painter.erase_font_and_bitmaps(f);
	}
}

// A skin's constants and its boxes' margins are a script's to set, of any
// int value: every widget that places or sizes with them (spacings, check
// boxes, displacements, margins) computes wide and holds the result to the
// int coordinates as it lays out, draws, takes a click and moves the focus.
TEST_F(FarFontsTest, WidgetsHoldFarSkinConstantsAndMarginsWithinTheIntSizes) {
	struct Look {
		const char *name;
		int constant;
		int margin;
	};
	const Look looks[] = {
		{ "constants at the top", INT_MAX, -1 },
		{ "constants at the bottom", INT_MIN, -1 },
		{ "margins at the top", 4, INT_MAX },
		{ "both at the top", INT_MAX, INT_MAX },
		{ "constants at the bottom, margins at the top", INT_MIN, INT_MAX },
	};
	const std::function<Frame *()> widgets[] = {
		[] { return memnew(ArrowButton(DOWN)); },
		[] {
			Tree *t = memnew(Tree(2));
			TreeItem *root = t->create_item();
			root->set_cell_mode(0, CELL_MODE_CHECK);
			root->set_text(0, "ab");
			root->set_cell_mode(1, CELL_MODE_CUSTOM);
			t->create_item(root)->set_text(0, "cd");
			return t;
		},
		[] {
			List *l = memnew(List);
			l->add_string("ab");
			l->add_string("cd");
			return l;
		},
		[] { return memnew(HScrollBar); },
		[] { return memnew(VSlider); },
		[] { return memnew(Label("ab")); },
		[] {
			TextEdit *t = memnew(TextEdit);
			t->set_text("ab\ncd\nef");
			return t;
		},
		[] {
			VBoxContainer *box = memnew(VBoxContainer);
			for (int i = 0; i < 3; i++) {
				Button *b = memnew(Button("ab"));
				b->set_focus_mode(FOCUS_ALL);
				box->add_frame(b);
			}
			return box;
		},
	};
	std::vector<int> constants;
	std::vector<StyleBox> boxes;
	for (int id = 0; id < C_MAX; id++) {
		constants.push_back(skin.get_constant(id));
	}
	for (int id = 0; id < SB_MAX; id++) {
		boxes.push_back(skin.get_stylebox(id));
	}
	for (const Look &look : looks) {
		SCOPED_TRACE(look.name);
		for (int id = 0; id < C_MAX; id++) {
			skin.set_constant(id, look.constant);
		}
		for (int id = 0; id < SB_MAX; id++) {
			StyleBox b = boxes[id];
			for (int &m : b.margins) {
				m = look.margin;
			}
			skin.set_stylebox(id, b);
		}
		for (size_t i = 0; i < sizeof(widgets) / sizeof(widgets[0]); i++) {
			SCOPED_TRACE(i);
			Frame *frame = add(widgets[i](), Rect(Point(10, 10), Point(200, 100)));
			const Point min = frame->get_minimum_size();
			EXPECT_GE(min.x, INT_MIN);
			paint();
			for (const Point &at : { Point(12, 12), Point(100, 50), Point(205, 105) }) {
				click(at);
			}
			press(KEY_DOWN);
			press(KEY_TAB);
			int best = INT_MAX;
			frame->find_closest_focusable_to(Point(INT_MIN, INT_MAX), UP, best);
			frame->find_closest_focusable_to(Point(INT_MAX, INT_MIN), RIGHT, best);
			paint();
			top->remove_frame(frame);
			memdelete(frame);
		}
	}
	for (int id = 0; id < C_MAX; id++) {
		skin.set_constant(id, constants[id]);
	}
	for (int id = 0; id < SB_MAX; id++) {
		skin.set_stylebox(id, boxes[id]);
	}
}

} // namespace
