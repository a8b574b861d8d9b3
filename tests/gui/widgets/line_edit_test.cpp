/*
 * Drives LineEdit fields with keys, mouse events and paints, then checks text, cursor, selection,
 * scroll position, signals and draw calls. The fixture places a field under top and sizes it;
 * EditLog gathers the signals of a field in one list, so a test compares their content and their
 * order together. Keys go straight to the field's key() and need no focus, while the mouse goes
 * through the window and can move the focus. Pixel positions count from left_pad() in glyphs 4
 * wide.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/widgets/line_edit.h"
#include "os/keyboard.h"
#include "os/memory.h"
#include "support/gui_widget_test.h"

using namespace GUI;

namespace {

struct LineEditTest : GuiWidgetTest {
	LineEdit *add(LineEdit *p_edit, const Rect &p_rect = Rect(Point(0, 0), Point(100, 22))) {
		top->add(p_edit, p_rect);
		p_edit->resize_tree(p_rect.size);
		return p_edit;
	}
	// Sends a press and its release, but returns only whether the press was used; the release's
	// result is dropped.
	static bool press(LineEdit *p_edit, unsigned p_code, unsigned p_unicode = 0, int p_mods = 0) {
		bool used = p_edit->key(p_unicode, p_code, true, false, p_mods);
		p_edit->key(p_unicode, p_code, false, false, p_mods);
		return used;
	}
	// Each character goes out under the code KEY_a, so the text can come only from the unicode
	// value.
	static void type(LineEdit *p_edit, const char *p_text) {
		for (const char *c = p_text; *c; c++) {
			press(p_edit, KEY_a, (unsigned)*c);
		}
	}
	// The x where the text starts: the style box's left margin plus the skin's own line edit
	// margin. Character n then begins at left_pad() + 4 * n.
	int left_pad() {
		return painter.get_stylebox_margin(skin.get_stylebox(SB_LINE_EDIT_NORMAL), MARGIN_LEFT) + skin.get_constant(C_LINE_EDIT_MARGIN);
	}
};

// Writes each signal as one string, with the text it carried if it has one. It must outlive the
// events sent to the watched field, as the field calls back into it.
struct EditLog : public SignalTarget {
	std::vector<std::string> events;
	void changed(String p_text) { events.push_back("changed " + std::string(p_text.ascii().get_data())); }
	void enter(String p_text) { events.push_back("enter " + std::string(p_text.ascii().get_data())); }
	void lost() { events.push_back("lost"); }
	void clicked() { events.push_back("clicked"); }
	void watch(LineEdit *p_edit) {
		p_edit->text_changed_signal.connect(this, &EditLog::changed);
		p_edit->text_enter_signal.connect(this, &EditLog::enter);
		p_edit->lost_focus_signal.connect(this, &EditLog::lost);
		p_edit->non_editable_clicked_signal.connect(this, &EditLog::clicked);
	}
};

TEST_F(LineEditTest, Defaults) {
	LineEdit *e = add(memnew(LineEdit("abc")));
	EXPECT_EQ(e->get_focus_mode(), FOCUS_ALL);
	EXPECT_FALSE(e->can_fill_vertical());
	EXPECT_EQ(e->get_text(), "abc");
	EXPECT_EQ(e->get_type(), "Frame");
	LineEdit *plain = add(memnew(LineEdit()), Rect(Point(0, 50), Point(10, 10)));
	Point min = plain->get_minimum_size();
	// The minimum width is 70 even though the field was placed in a rect 10 wide.
	EXPECT_EQ(min.x, 70);
	const StyleBox &box = skin.get_stylebox(SB_LINE_EDIT_NORMAL);
	EXPECT_EQ(min.y, painter.get_stylebox_margin(box, MARGIN_TOP) + painter.get_stylebox_margin(box, MARGIN_BOTTOM) + 10 + 2 * skin.get_constant(C_LINE_EDIT_MARGIN));
}

TEST_F(LineEditTest, CommandCodesMatchExactly) {
	LineEdit *e = add(memnew(LineEdit("abcdef")));
	EditLog log;
	log.watch(e);
	struct Case {
		unsigned code;
		unsigned unicode;
		int mods;
		bool used;
		const char *text;
	};
	// The cases share one field, so the text carries over: the first puts a 'c' at the cursor, at
	// 0, and the later ones must leave "cabcdef" as it is.
	const Case cases[] = {
		{ KEY_c, 'c', KEY_MASK_CTRL | KEY_MASK_ALT, true, "cabcdef" }, // not a copy: typed
		{ KEY_KP_ENTER, 13, 0, false, "cabcdef" }, // not Return; below 32
		{ KEY_a, 7, 0, false, "cabcdef" },
		{ KEY_DELETE, 127, KEY_MASK_CTRL, false, "cabcdef" },
		{ KEY_v, 'V', KEY_MASK_CTRL | KEY_MASK_SHIFT, true, "cabcdef" }, // a paste of nothing
	};
	for (const Case &c : cases) {
		EXPECT_EQ(press(e, c.code, c.unicode, c.mods), c.used) << c.code;
		EXPECT_EQ(e->get_text(), c.text) << c.code;
	}
	// The second event comes from the empty paste, which reports a change although the text stays
	// the same.
	EXPECT_EQ(log.events, (std::vector<std::string>{ "changed cabcdef", "changed cabcdef" }));
	EXPECT_FALSE(e->key('x', KEY_x, false, false, 0)); // releases are not consumed
}

// Two fields get the same selection, 1 to 3 over "bc": one has it erased by Backspace, the other
// has it replaced by a typed character.
TEST_F(LineEditTest, SelectionEditingAndUndo) {
	LineEdit *e = add(memnew(LineEdit("abcdef")));
	e->set_cursor_pos(1);
	press(e, KEY_RIGHT, 0, KEY_MASK_SHIFT);
	press(e, KEY_RIGHT, 0, KEY_MASK_SHIFT);
	EXPECT_EQ(e->get_selection_begin(), 1);
	EXPECT_EQ(e->get_selection_end(), 3);
	LineEdit *b = add(memnew(LineEdit("abcdef")), Rect(Point(0, 50), Point(100, 22)));
	b->set_cursor_pos(1);
	press(b, KEY_RIGHT, 0, KEY_MASK_SHIFT);
	press(b, KEY_RIGHT, 0, KEY_MASK_SHIFT);
	press(b, KEY_BACKSPACE, 8);
	EXPECT_EQ(b->get_text(), "adef");
	EXPECT_EQ(b->get_cursor_pos(), 1);

	// Typing removes "bc" and inserts 'X' as two steps. The first undo goes back to the text
	// between them, "adef", and the second changes nothing more.
	press(e, KEY_x, 'X');
	EXPECT_EQ(e->get_text(), "aXdef");
	EXPECT_EQ(e->get_cursor_pos(), 2);
	press(e, KEY_z, 'z', KEY_MASK_CTRL);
	EXPECT_EQ(e->get_text(), "adef");
	press(e, KEY_z, 'z', KEY_MASK_CTRL);
	EXPECT_EQ(e->get_text(), "adef");
}

TEST_F(LineEditTest, ShiftMemoryAnchorsTheSelection) {
	LineEdit *e = add(memnew(LineEdit("abcdefgh")));
	e->set_cursor_pos(5);
	press(e, KEY_END, 0, 0);
	e->set_cursor_pos(5);
	press(e, KEY_LEFT, 0, KEY_MASK_SHIFT);
	press(e, KEY_LEFT, 0, KEY_MASK_SHIFT);
	EXPECT_EQ(e->get_selection_begin(), 3);
	EXPECT_EQ(e->get_selection_end(), 5);
	// Left without Shift drops the selection and still moves by one from the cursor, at 3, so it
	// lands on 2 and not on an edge of the selection.
	press(e, KEY_LEFT, 0, 0);
	EXPECT_FALSE(e->is_selection_active());
	EXPECT_EQ(e->get_cursor_pos(), 2);
}

TEST_F(LineEditTest, MaximumLength) {
	LineEdit *e = add(memnew(LineEdit("abc")));
	EditLog log;
	log.watch(e);
	e->set_max_length(3);
	e->set_cursor_pos(3);
	// At the limit the character is refused, yet the change signal is still sent with the old
	// text.
	type(e, "d");
	EXPECT_EQ(e->get_text(), "abc");
	EXPECT_EQ(log.events, (std::vector<std::string>{ "changed abc" }));
	// A text over the limit is not cut to fit: the field ends up empty.
	e->set_text("abcd");
	EXPECT_EQ(e->get_text(), "");
	e->set_max_length(-5); // no limit
	e->set_text("abcdefgh");
	EXPECT_EQ(e->get_text(), "abcdefgh");
	EXPECT_EQ(e->get_cursor_pos(), 0);
}

TEST_F(LineEditTest, EditableGates) {
	LineEdit *e = add(memnew(LineEdit("abcdef")));
	EditLog log;
	log.watch(e);
	e->set_editable(false);
	e->set_cursor_pos(3);
	// A field that is not editable still consumes the editing commands, so they don't pass on as
	// unused keys, but it changes nothing and signals nothing.
	for (unsigned k : { KEY_k, KEY_u, KEY_z, KEY_v, KEY_x }) {
		EXPECT_TRUE(press(e, k, 0, KEY_MASK_CTRL));
	}
	type(e, "q");
	press(e, KEY_BACKSPACE, 8);
	EXPECT_EQ(e->get_text(), "abcdef");
	EXPECT_TRUE(log.events.empty());
	// Copy and Return don't alter the text, so they work without editing; Return sends its signal
	// too.
	EXPECT_TRUE(press(e, KEY_c, 0, KEY_MASK_CTRL));
	EXPECT_TRUE(press(e, KEY_RETURN, 13));
	EXPECT_EQ(log.events, (std::vector<std::string>{ "enter abcdef" }));

	e->set_editable(true);
	log.events.clear();
	// The cursor is still at 3, so this erases "def", from the cursor to the end. Ctrl+U below
	// erases the other way, from the start to the cursor.
	press(e, KEY_k, 0, KEY_MASK_CTRL);
	EXPECT_EQ(e->get_text(), "abc");
	press(e, KEY_z, 0, KEY_MASK_CTRL);
	EXPECT_EQ(e->get_text(), "abcdef");
	e->set_cursor_pos(2);
	press(e, KEY_u, 0, KEY_MASK_CTRL);
	EXPECT_EQ(e->get_text(), "cdef");
	EXPECT_EQ(e->get_cursor_pos(), 0);
	press(e, KEY_DELETE, 127);
	EXPECT_EQ(e->get_text(), "def");
	press(e, KEY_BACKSPACE, 8); // at 0: nothing
	// Undo signals a change like an edit does, and the Backspace at 0 adds no event.
	EXPECT_EQ(log.events, (std::vector<std::string>{ "changed abc", "changed abcdef", "changed cdef", "changed def" }));
}

TEST_F(LineEditTest, EndScrollsUntilTheCursorFits) {
	// A short line, and one long enough for the widths to come from a table.
	for (int length : { 40, 600 }) {
		std::string digits;
		for (int i = 0; i < length; i++) {
			digits += (char)('0' + i % 10);
		}
		LineEdit *e = add(memnew(LineEdit(String(digits.c_str()))), Rect(Point(0, length == 40 ? 0 : 40), Point(100, 22)));
		const int inner = 100 - 2 * left_pad(); // margins are symmetric in the default skin
		press(e, KEY_END);
		// The characters from the window's first to the end. The two checks hold this to the
		// largest count that stays strictly under the inner width: for a width of 88 it is 21, as
		// 84 < 88 while 22 glyphs reach 88.
		int shown = e->get_text().length() - e->get_window_pos();
		EXPECT_LT(shown * 4, inner) << length;
		EXPECT_GE((shown + 1) * 4, inner) << length;
		press(e, KEY_HOME);
		EXPECT_EQ(e->get_window_pos(), 0);
	}
}

TEST_F(LineEditTest, DrawingMaskedWideAndSelected) {
	LineEdit *e = add(memnew(LineEdit("ab")));
	const wchar_t wide[2] = { 0x141, 0 }; // low 8 bits: 'A'
	e->set_cursor_pos(2);
	e->append_at_cursor(String(wide, 1));
	e->select_all();
	paint();
	std::vector<TestPainter::Call> glyphs = painter.calls_of(TestPainter::CALL_DRAW_BITMAP_REGION);
	// One glyph for each character: the wide one is drawn too, neither skipped nor split in two.
	ASSERT_EQ(glyphs.size(), 3u);
	EXPECT_EQ(glyphs[0].color, Color(255, 255, 255));
	EXPECT_EQ(painter.calls_of(TestPainter::CALL_FILL_RECT).size() >= 3, true);
	EXPECT_EQ(skin.get_color(COLOR_LINE_EDIT_SELECTION), Color(70, 100, 255));

	LineEdit *m = add(memnew(LineEdit("abc", true)), Rect(Point(0, 50), Point(100, 22)));
	(void)m;
	paint();
	// Counts this paint alone: three glyphs of the first field and three of the masked one, one
	// for each of its characters.
	EXPECT_EQ(painter.calls_of(TestPainter::CALL_DRAW_BITMAP_REGION).size(), 3u + 3u);
}

TEST_F(LineEditTest, CursorBarMissingWhenTheLoopStopsEarly) {
	LineEdit *e = add(memnew(LineEdit("0123456789012345678901234567890123456789")));
	e->get_focus();
	ASSERT_TRUE(e->has_focus());
	e->set_cursor_pos(2);
	painter.clear_calls();
	paint();
	Color cursor = skin.get_color(COLOR_LINE_EDIT_CURSOR);
	int bars = 0;
	for (const TestPainter::Call &c : painter.calls_of(TestPainter::CALL_FILL_RECT)) {
		// The cursor is told from the other fills by its width of 1 and its color.
		bars += c.size.x == 1 && c.color == cursor;
	}
	EXPECT_EQ(bars, 1);
	// A cursor past the right limit while the window stays at 0.
	e->set_window_pos(0);
	e->set_cursor_pos(0);
	for (int i = 0; i < 38; i++) {
		press(e, KEY_RIGHT);
	}
	// The cursor is at 38, or 152 pixels into the text, while the field is 100 wide. Moving there
	// can scroll the window, so it is put back to 0 to leave the cursor out of view.
	e->set_window_pos(0);
	paint();
	bars = 0;
	for (const TestPainter::Call &c : painter.calls_of(TestPainter::CALL_FILL_RECT)) {
		bars += c.size.x == 1 && c.color == cursor;
	}
	EXPECT_EQ(bars, 0);
}

TEST_F(LineEditTest, MouseSelection) {
	LineEdit *e = add(memnew(LineEdit("abcdefgh")));
	const int x0 = left_pad();
	// Press at the boundary of 1 | 2, drag to 5 | 6, release: 1 .. 5 stays selected.
	window.mouse_motion(Point(x0 + 4, 10), Point(), 0);
	window.mouse_button(Point(x0 + 4, 10), BUTTON_LEFT, true, 0);
	// The relative motion, 16, is the distance from x0 + 4 to x0 + 20, four glyphs.
	window.mouse_motion(Point(x0 + 20, 10), Point(16, 0), BUTTON_MASK_LEFT);
	window.mouse_button(Point(x0 + 20, 10), BUTTON_LEFT, false, 0);
	EXPECT_TRUE(e->is_selection_active());
	EXPECT_EQ(e->get_selection_begin(), 1);
	EXPECT_EQ(e->get_selection_end(), 5);
	// A press inside keeps it; the release clears it.
	window.mouse_button(Point(x0 + 12, 10), BUTTON_LEFT, true, 0);
	EXPECT_TRUE(e->is_selection_active());
	window.mouse_button(Point(x0 + 12, 10), BUTTON_LEFT, false, 0);
	EXPECT_FALSE(e->is_selection_active());
	// Past the text's end: the cursor goes to the end.
	window.mouse_button(Point(90, 10), BUTTON_LEFT, true, 0);
	window.mouse_button(Point(90, 10), BUTTON_LEFT, false, 0);
	EXPECT_EQ(e->get_cursor_pos(), 8);
}

TEST_F(LineEditTest, LostFocusAndNonEditableClicks) {
	LineEdit *e = add(memnew(LineEdit("abc")));
	LineEdit *other = add(memnew(LineEdit("x")), Rect(Point(0, 50), Point(100, 22)));
	EditLog log;
	log.watch(e);
	e->set_editable(false);
	window.mouse_button(Point(10, 10), BUTTON_LEFT, true, 0);
	window.mouse_button(Point(10, 10), BUTTON_LEFT, false, 0);
	ASSERT_TRUE(e->has_focus());
	other->get_focus();
	// Hiding the window reports lost focus again, although the field had already lost it to the
	// other one; hence "lost" twice.
	e->window_hid();
	EXPECT_EQ(log.events, (std::vector<std::string>{ "clicked", "lost", "lost" }));
}

} // namespace
