#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "gui/base/skin.h"
#include "gui/widgets/text_edit.h"
#include "os/keyboard.h"
#include "support/gui_composite_test.h"

using namespace GUI;

namespace {

struct TextLog : SignalLog {
	void changed() { add("changed"); }
};

struct TextEditTest : GuiCompositeTest {
	TextLog log;
	ClipboardShell shell;
	int left = 0, top = 0, rh = 0;

	void SetUp() override {
		GuiCompositeTest::SetUp();
		left = margin(SB_TEXT_EDIT, MARGIN_LEFT);
		top = margin(SB_TEXT_EDIT, MARGIN_TOP);
		rh = painter.get_font_height(skin.get_font(FONT_TEXT_EDIT)) + skin.get_constant(C_TEXT_EDIT_LINE_SPACING);
	}
	// An editor at (20, 20), 300 x 200, focused.
	TextEdit *make(const char *p_text = "") {
		TextEdit *t = add(memnew(TextEdit), Rect(Point(20, 20), Point(300, 200)));
		t->set_text(p_text);
		t->text_changed_signal.connect(&log, &TextLog::changed);
		t->get_focus();
		return t;
	}
	static bool key(TextEdit *t, unsigned p_code, unsigned p_unicode = 0, int p_mods = 0) { return t->key(p_unicode, p_code, true, false, p_mods); }
	static void type(TextEdit *t, const char *p_text) {
		for (const char *c = p_text; *c; c++) {
			key(t, KEY_a, (unsigned)*c);
		}
	}
	static std::string text(TextEdit *t) {
		bool sel = t->is_selection_active();
		std::string out;
		for (int i = 0; i < t->get_line_count(); i++) {
			out += (i ? "|" : "") + std::string(t->get_line(i).utf8().get_data());
		}
		(void)sel;
		return out;
	}
	// The point whose column is p_col: a glyph's right edge counts for the
	// column after it.
	Point at(int p_col, int p_row) { return Point(20 + left + 4 * p_col, 20 + top + p_row * rh + rh / 2); }
};

TEST_F(TextEditTest, SetAndGetText) {
	TextEdit *t = make("a\nb");
	EXPECT_EQ(t->get_line_count(), 2);
	EXPECT_EQ(t->get_col(), 0);
	EXPECT_EQ(t->get_row(), 0);
	EXPECT_EQ(t->get_text(), "a\nb");
	t->set_text("x\r\ny\r");
	EXPECT_EQ(t->get_text(), "x\ny");
	t->set_text("");
	EXPECT_EQ(t->get_line_count(), 1);
	EXPECT_EQ(t->get_text(), "");
	t->set_text("hello\nworld");
	t->set_col(3);
	key(t, KEY_DOWN, 0, KEY_MASK_SHIFT);
	EXPECT_EQ(t->get_text(), "lo\nwor");
	EXPECT_EQ(t->get_line(5), "");
	EXPECT_EQ(t->get_char_count(), 11);
	EXPECT_EQ(t->get_type(), "Frame");
	EXPECT_EQ(t->get_line_spacing(), 0);
}

TEST_F(TextEditTest, CharacterLimit) {
	TextEdit *t = make("abcd");
	t->set_max_chars(5);
	t->set_col(4);
	EXPECT_TRUE(key(t, KEY_x, 'x'));
	EXPECT_TRUE(key(t, KEY_y, 'y'));
	EXPECT_TRUE(key(t, KEY_RETURN, 13));
	EXPECT_EQ(text(t), "abcdx");
}

TEST_F(TextEditTest, BackspaceAndDeleteAtTheEdges) {
	TextEdit *t = make("ab\ncd");
	log.clear();
	key(t, KEY_BACKSPACE, 8);
	EXPECT_TRUE(log.events.empty());
	t->set_row(1);
	t->set_col(0);
	key(t, KEY_BACKSPACE, 8);
	EXPECT_EQ(text(t), "abcd");
	EXPECT_EQ(t->get_col(), 2);
	EXPECT_EQ(t->get_row(), 0);
	EXPECT_EQ(log.joined(), "changed");
	t->set_col(4);
	log.clear();
	key(t, KEY_DELETE, 127);
	EXPECT_EQ(text(t), "abcd");
	EXPECT_TRUE(log.events.empty());
	t->set_text("ab\ncd");
	t->set_col(2);
	key(t, KEY_DELETE, 127);
	EXPECT_EQ(text(t), "abcd");
	key(t, KEY_DELETE, 127);
	EXPECT_EQ(text(t), "abd");
}

TEST_F(TextEditTest, VerticalMovesKeepThePixelColumn) {
	TextEdit *t = make("0123456789012\nabc\n0123456789012");
	t->set_col(10);
	key(t, KEY_DOWN);
	EXPECT_EQ(t->get_row(), 1);
	EXPECT_EQ(t->get_col(), 3);
	key(t, KEY_DOWN);
	EXPECT_EQ(t->get_col(), 10);
	key(t, KEY_RIGHT);
	key(t, KEY_RIGHT);
	key(t, KEY_RIGHT);
	key(t, KEY_RIGHT);
	EXPECT_EQ(t->get_col(), 13); // stays at the line's end
	EXPECT_EQ(t->get_row(), 2);
	key(t, KEY_HOME);
	key(t, KEY_LEFT);
	EXPECT_EQ(t->get_col(), 0);
	key(t, KEY_END);
	EXPECT_EQ(t->get_col(), 13);
	key(t, KEY_PAGEUP);
	EXPECT_EQ(t->get_row(), 0);
	EXPECT_FALSE(t->key(0, KEY_DOWN, false, false, 0));
}

TEST_F(TextEditTest, ShiftSelection) {
	TextEdit *t = make("abcdefgh\nijklmnop");
	t->set_row(1);
	t->set_col(5);
	key(t, KEY_LEFT, 0, KEY_MASK_SHIFT);
	key(t, KEY_LEFT, 0, KEY_MASK_SHIFT);
	EXPECT_TRUE(t->is_selection_active());
	EXPECT_EQ(t->get_text(), "lm");
	// The anchor stays at column 5 of row 1.
	key(t, KEY_UP, 0, KEY_MASK_SHIFT);
	EXPECT_EQ(t->get_text(), "defgh\nijklm");
	// A move without Shift clears it.
	key(t, KEY_RIGHT);
	EXPECT_FALSE(t->is_selection_active());
	EXPECT_EQ(t->get_text(), "abcdefgh\nijklmnop");
}

TEST_F(TextEditTest, MouseSelection) {
	TextEdit *t = make("abcdef\nghij");
	pass();
	window.mouse_motion(at(2, 0), Point(), 0);
	window.mouse_button(at(2, 0), BUTTON_LEFT, true, 0);
	window.mouse_motion(at(1, 1), Point(), BUTTON_MASK_LEFT);
	EXPECT_EQ(t->get_text(), "cdef\ng");
	// Below the last line: to the end of the text.
	window.mouse_motion(Point(at(1, 1).x, 20 + top + 10 * rh), Point(), BUTTON_MASK_LEFT);
	window.mouse_button(Point(at(1, 1).x, 20 + top + 10 * rh), BUTTON_LEFT, false, 0);
	EXPECT_EQ(t->get_text(), "cdef\nghij");
	EXPECT_EQ(t->get_row(), 1); // the cursor is limited to the text
	EXPECT_EQ(t->get_col(), 0);
	// A click inside the selection and its release clear it.
	click(at(3, 0));
	EXPECT_FALSE(t->is_selection_active());
	EXPECT_EQ(t->get_row(), 0);
	EXPECT_EQ(t->get_col(), 3);
}

TEST_F(TextEditTest, DeletingAMultiRowSelection) {
	TextEdit *t = make("r0\nr1abc\nr2\nr3xyz\nr4");
	t->set_row(1);
	t->set_col(0);
	key(t, KEY_DOWN, 0, KEY_MASK_SHIFT);
	key(t, KEY_DOWN, 0, KEY_MASK_SHIFT);
	key(t, KEY_RIGHT, 0, KEY_MASK_SHIFT);
	key(t, KEY_RIGHT, 0, KEY_MASK_SHIFT);
	EXPECT_EQ(t->get_text(), "r1abc\nr2\nr3");
	log.clear();
	key(t, KEY_DELETE, 127);
	EXPECT_EQ(text(t), "r0|xyz|r4");
	EXPECT_EQ(t->get_row(), 1);
	EXPECT_EQ(t->get_col(), 0);
	EXPECT_EQ(log.joined(), "changed changed"); // one per joined row
	// Within one row: one change.
	t->set_col(0);
	key(t, KEY_RIGHT, 0, KEY_MASK_SHIFT);
	log.clear();
	key(t, KEY_BACKSPACE, 8);
	EXPECT_EQ(text(t), "r0|yz|r4");
	EXPECT_EQ(log.joined(), "changed");
	// Typing replaces a selection.
	key(t, KEY_RIGHT, 0, KEY_MASK_SHIFT);
	type(t, "Q");
	EXPECT_EQ(text(t), "r0|Qz|r4");
}

TEST_F(TextEditTest, UndoAndKillKeys) {
	TextEdit *t = make("");
	key(t, KEY_z, 'z' - 96, KEY_MASK_CTRL); // before any snapshot: nothing
	EXPECT_EQ(text(t), "");
	type(t, "abc");
	key(t, KEY_z, 26, KEY_MASK_CTRL);
	EXPECT_EQ(text(t), "ab");
	key(t, KEY_z, 26, KEY_MASK_CTRL);
	EXPECT_EQ(text(t), "ab");
	t->set_text("hello world");
	t->set_col(5);
	key(t, KEY_k, 11, KEY_MASK_CTRL);
	EXPECT_EQ(text(t), "hello");
	key(t, KEY_z, 26, KEY_MASK_CTRL);
	EXPECT_EQ(text(t), "hello world");
	t->set_col(6);
	key(t, KEY_u, 21, KEY_MASK_CTRL);
	EXPECT_EQ(text(t), "world");
	EXPECT_EQ(t->get_col(), 0);
	key(t, KEY_z, 26, KEY_MASK_CTRL);
	EXPECT_EQ(text(t), "hello world");
	// Undo clears a selection that would point past the restored text.
	t->set_text("one\ntwo\nthree");
	t->set_row(2);
	t->set_col(5);
	key(t, KEY_LEFT, 0, KEY_MASK_SHIFT);
	key(t, KEY_z, 26, KEY_MASK_CTRL);
	EXPECT_FALSE(t->is_selection_active());
	// Copy, cut and paste through the shell's clipboard.
	t->set_text("abc");
	t->set_col(1);
	key(t, KEY_RIGHT, 0, KEY_MASK_SHIFT);
	key(t, KEY_x, 24, KEY_MASK_CTRL);
	EXPECT_EQ(shell.clip, "b");
	EXPECT_EQ(text(t), "ac");
	log.clear();
	shell.clip = "1\n2";
	key(t, KEY_v, 22, KEY_MASK_CTRL);
	EXPECT_EQ(text(t), "a1|2c");
	EXPECT_EQ(log.joined(), "changed changed changed changed");
}

TEST_F(TextEditTest, ReadOnlyChangesNothing) {
	TextEdit *t = make("abc\ndef");
	t->set_readonly(true);
	t->set_col(1);
	key(t, KEY_RIGHT, 0, KEY_MASK_SHIFT);
	shell.clip = "zz";
	struct Case {
		unsigned code;
		unsigned unicode;
		int mods;
	};
	const Case cases[] = {
		{ KEY_a, 'a', 0 }, { KEY_RETURN, 13, 0 }, { KEY_BACKSPACE, 8, 0 }, { KEY_DELETE, 127, 0 },
		{ KEY_v, 22, KEY_MASK_CTRL }, { KEY_y, 25, KEY_MASK_CTRL }, { KEY_x, 24, KEY_MASK_CTRL },
		{ KEY_k, 11, KEY_MASK_CTRL }, { KEY_u, 21, KEY_MASK_CTRL }, { KEY_z, 26, KEY_MASK_CTRL },
	};
	log.clear();
	for (const Case &c : cases) {
		EXPECT_TRUE(key(t, c.code, c.unicode, c.mods));
		EXPECT_EQ(text(t), "abc|def");
	}
	EXPECT_TRUE(log.events.empty());
	EXPECT_TRUE(key(t, KEY_c, 3, KEY_MASK_CTRL));
	EXPECT_EQ(shell.clip, "b");
	EXPECT_FALSE(key(t, KEY_TAB, 9));
}

TEST_F(TextEditTest, WrapBreaksAtTheLastSpaceOrHalfway) {
	TextEdit *t = make("");
	t->resize_tree(Point(4 * 10 + 4 + 2 * left, 100)); // the text width is 44: 11 glyphs
	t->set_wrap(true);
	type(t, "aaa bbb cccc"); // 11 glyphs fill the width: no break yet
	EXPECT_EQ(text(t), "aaa bbb cccc");
	type(t, "c");
	EXPECT_EQ(text(t), "aaa bbb|ccccc");
	t->set_text("");
	type(t, "abcdefghijklm");
	EXPECT_EQ(text(t), "abcdef|ghijklm");
}

TEST_F(TextEditTest, DrawsWideCharactersSelectionAndCursor) {
	TextEdit *t = make("");
	key(t, KEY_UNKNOWN, 0x416);
	type(t, "ab");
	EXPECT_EQ(t->get_line(0)[0], (String::CharType)0x416);
	t->set_col(0);
	key(t, KEY_RIGHT, 0, KEY_MASK_SHIFT); // the wide character is selected
	paint();
	const int x0 = 20 + left, y0 = 20 + top + skin.get_constant(C_TEXT_EDIT_LINE_SPACING) / 2;
	// The glyph is drawn in the selected font colour, the selection below it.
	EXPECT_EQ(painter.pixel(x0 + 2, y0 + 1), skin.get_color(COLOR_TEXT_EDIT_FONT_SELECTED));
	const Color sel = skin.get_color(COLOR_TEXT_EDIT_SELECTION);
	EXPECT_EQ(painter.pixel(x0 + 3, y0 + rh - 3), sel);
	EXPECT_NE(painter.pixel(x0 + 3, y0 + rh - 2), sel);
	EXPECT_NE(painter.pixel(x0 + 4, y0 + rh - 3), sel);
	// The cursor: one pixel wide, a row high, after the selection.
	const Color cur = skin.get_color(COLOR_TEXT_EDIT_CURSOR);
	EXPECT_EQ(painter.pixel(x0 + 4, y0 + rh - 1), cur);
	EXPECT_EQ(painter.pixel(x0 + 4, y0), cur);
	EXPECT_NE(painter.pixel(x0 + 5, y0 + rh - 1), cur);
	// At the line's end the bar follows the last glyph.
	key(t, KEY_END);
	paint();
	EXPECT_EQ(painter.pixel(x0 + 12, y0 + rh - 1), cur);
}

TEST_F(TextEditTest, StaleSelectionsAndZeroRowHeight) {
	TextEdit *t = make("abcdef\nghijkl\nmnop");
	t->set_row(2);
	key(t, KEY_END, 0, KEY_MASK_SHIFT);
	key(t, KEY_UP, 0, KEY_MASK_SHIFT);
	ASSERT_TRUE(t->is_selection_active());
	t->set_text("x");
	EXPECT_FALSE(t->is_selection_active());
	EXPECT_EQ(t->get_text(), "x");
	paint();

	int tiny = painter.create_font(0, 0);
	skin.set_font(FONT_TEXT_EDIT, tiny);
	skin.set_constant(C_TEXT_EDIT_LINE_SPACING, 0);
	EXPECT_EQ(t->get_row_height(), 0);
	EXPECT_EQ(t->get_visible_rows(), 0);
	click(at(1, 0));
	window.mouse_motion(at(2, 0), Point(), BUTTON_MASK_LEFT);
	key(t, KEY_PAGEDOWN);
	paint();
}

TEST_F(TextEditTest, ScrollsWithItsRange) {
	std::string many;
	for (int i = 0; i < 40; i++) {
		many += "line" + std::to_string(i) + "\n";
	}
	TextEdit *t = make(many.c_str());
	const int vr = t->get_visible_rows();
	EXPECT_EQ(vr, (200 - top - margin(SB_TEXT_EDIT, MARGIN_BOTTOM)) / rh);
	key(t, KEY_PAGEDOWN);
	EXPECT_EQ(t->get_row(), vr);
	EXPECT_EQ(t->get_first_row(), 1);
	EXPECT_EQ(t->get_range()->get(), 1);
	EXPECT_EQ(t->get_range()->get_max(), 41);
	t->get_range()->set(20);
	EXPECT_EQ(t->get_first_row(), 20);
	EXPECT_EQ(t->get_row(), 20);
	click(at(0, 0), BUTTON_WHEEL_UP);
	EXPECT_EQ(t->get_first_row(), 19);
}

// The range's value is a script's (its own range, its own limits, a direct
// call): whatever it is, the first row is one of the editor's rows and the
// cursor stays in view.
TEST_F(TextEditTest, AFarRangeValueScrollsToARow) {
	TextEdit *t = make("a\nb\nc\nd");
	struct Case {
		const char *name;
		double value;
		int first_row;
	};
	const Case cases[] = {
		{ "a row", 2, 2 },
		{ "past int's end", 2147483648.0, 3 },
		{ "far past the end", 1e300, 3 },
		{ "below the start", -5, 0 },
		{ "far below the start", -1e300, 0 },
		{ "not a number", std::nan(""), 0 },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		t->value_changed(c.value);
		EXPECT_EQ(t->get_first_row(), c.first_row);
		EXPECT_GE(t->get_row(), t->get_first_row());
		EXPECT_LT(t->get_row(), 4);
		paint();
	}
}

// A font's height plus the line spacing is computed wide: a tall font or a
// wide spacing gives the largest row the layout holds.
TEST_F(TextEditTest, RowHeightOfATallFontStaysWithinTheIntSizes) {
	struct Case {
		const char *name;
		int height;
		int spacing;
		int row;
	};
	const Case cases[] = {
		{ "normal", 10, 2, 12 },
		{ "font near the limit", INT_MAX, 2, INT_MAX },
		{ "spacing near the limit", 10, INT_MAX, INT_MAX },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		int f = painter.create_font(c.height, 8);
		ASSERT_GE(f, 0);
		skin.set_font(FONT_TEXT_EDIT, f);
		skin.set_constant(C_TEXT_EDIT_LINE_SPACING, c.spacing);
		TextEdit *t = make("ab\ncd");
		EXPECT_EQ(t->get_row_height(), c.row);
		paint();
		GuiCompositeTest::top->remove_frame(t);
		memdelete(t);
		painter.erase_font(f);
	}
}

// Glyph widths, a font's ascent and the box's margins are a script's to set,
// and a caller's pointer may be anywhere: the editor places its glyphs, its
// cursor and its scroll wide, draws the glyphs whose baseline is a
// coordinate, and points at the text's ends from positions far off.
TEST_F(TextEditTest, FarGlyphsAscentsAndMarginsKeepPlacesWithinTheIntCoordinates) {
	const int wide = painter.create_font(10, 8);
	const int high = painter.create_font(10, INT_MAX);
	const int glyph = painter.make_bitmap(Point(4, 6), Color(255));
	for (int f : { wide, high }) {
		painter.font_add_char(f, 'a', glyph, Rect(Point(0, 0), Point(4, 6)), 0);
		painter.font_add_char(f, 'W', glyph, Rect(Point(0, 0), Point(INT_MAX, 6)), 0);
	}
	struct Case {
		const char *name;
		int font; // -1: the skin's own
		int margin; // every side of the box; -1: the skin's own
		const char *text;
		bool at_end; // the cursor at the line's end
		std::vector<int> glyph_xs; // local to the editor
		int h_scroll;
	};
	const Case cases[] = {
		{ "normal", -1, -1, "ab", false, { 2, 6 }, 0 },
		{ "normal, at the end", -1, -1, "ab", true, { 2, 6 }, 0 },
		{ "wide glyphs", wide, -1, "aWW", false, { 2 }, 0 },
		{ "wide glyphs, at the end", wide, -1, "aWW", true, {}, INT_MAX - (300 - 4) },
		{ "an ascent past the bottom", high, -1, "ab", false, {}, 0 },
		// No room for text: the cursor's own place is the scroll.
		{ "margins near the limit", -1, INT_MAX, "ab", true, {}, 8 },
	};
	const StyleBox box = skin.get_stylebox(SB_TEXT_EDIT);
	const int font = skin.get_font(FONT_TEXT_EDIT);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		skin.set_font(FONT_TEXT_EDIT, c.font >= 0 ? c.font : font);
		StyleBox b = box;
		if (c.margin >= 0) {
			for (int &m : b.margins) {
				m = c.margin;
			}
		}
		skin.set_stylebox(SB_TEXT_EDIT, b);
		TextEdit *t = make(c.text);
		if (c.at_end) {
			key(t, KEY_END);
		}
		EXPECT_EQ(t->get_h_scroll(), c.h_scroll);
		paint();
		std::vector<int> xs;
		for (const auto &call : painter.calls_of(TestPainter::CALL_DRAW_BITMAP_REGION)) {
			xs.push_back(call.pos.x);
		}
		EXPECT_EQ(xs, c.glyph_xs);
		// A press far off on either side points at a row within the text.
		for (const Point &far : { Point(INT_MIN, INT_MIN), Point(INT_MAX, INT_MAX), Point(INT_MIN, 2), Point(INT_MAX, 2) }) {
			t->mouse_button(far, BUTTON_LEFT, true, 0);
			t->mouse_button(far, BUTTON_LEFT, false, 0);
			EXPECT_GE(t->get_row(), 0);
			EXPECT_LT(t->get_row(), t->get_line_count());
		}
		GuiCompositeTest::top->remove_frame(t);
		memdelete(t);
	}
	skin.set_stylebox(SB_TEXT_EDIT, box);
	skin.set_font(FONT_TEXT_EDIT, font);
}

} // namespace
