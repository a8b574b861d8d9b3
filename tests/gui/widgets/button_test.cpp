/*
 * These tests drive buttons through a test window and painter, then check draw modes, sizes,
 * painted pixels and emitted events. Input takes two paths: window.mouse_motion and
 * window.mouse_button use window coordinates and let the window find the widget, while direct
 * calls such as b->key reach the handler itself. LoggedButton writes its virtual hooks and its own
 * signals into one log, so their relative order can be compared as a list of strings. Tests that
 * look at glyphs read back the calls recorded by the painter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/base/keyboard.h"
#include "gui/widgets/button.h"
#include "os/keyboard.h"
#include "os/memory.h"
#include "support/gui_widget_test.h"

using namespace GUI;

namespace {

struct ButtonTest : GuiWidgetTest {};

// Logs the hooks and the signals in the order they come.
class LoggedButton : public Button {
public:
	std::vector<std::string> log;
	// Counts calls of update(), so a test can zero it and then show that an input asked for no
	// update.
	int updates = 0;
	void pressed() override { log.push_back("pressed()"); }
	void toggled(bool p_on) override { log.push_back(std::string("toggled(") + (p_on ? "1" : "0") + ")"); }
	void update() override {
		updates++;
		Button::update();
	}
	void on_pressed() { log.push_back("pressed_signal"); }
	void on_toggled(bool p_on) { log.push_back(std::string("toggled_signal ") + (p_on ? "1" : "0")); }
	void on_hover(bool p_on) { log.push_back(std::string("hover ") + (p_on ? "1" : "0")); }
	explicit LoggedButton(const String &p_text = "ok") :
			Button(p_text) {
		pressed_signal.connect(this, &LoggedButton::on_pressed);
		toggled_signal.connect(this, &LoggedButton::on_toggled);
		hover_signal.connect(this, &LoggedButton::on_hover);
	}
	// Counts the signal entries alone: the hook logs "pressed()", which does not equal
	// "pressed_signal", so one activation adds 1 and not 2.
	int presses() const {
		int n = 0;
		for (const std::string &s : log) {
			n += s == "pressed_signal";
		}
		return n;
	}
};

TEST_F(ButtonTest, LeftClickInsideActivatesOnce) {
	LoggedButton *b = add(memnew(LoggedButton), Rect(Point(10, 10), Point(60, 25)));
	EXPECT_EQ(b->get_type(), "Button");
	EXPECT_EQ(b->get_focus_mode(), FOCUS_ALL);
	click(Point(20, 20));
	EXPECT_EQ(b->presses(), 1);
}

TEST_F(ButtonTest, DraggingOutCancelsAndReturningPreviewsThePress) {
	LoggedButton *b = add(memnew(LoggedButton), Rect(Point(10, 10), Point(60, 25)));
	// The button covers x 10 to 70 and y 10 to 35, so (20, 20) is inside and (200, 200) is
	// outside.
	window.mouse_motion(Point(20, 20), Point(), 0);
	window.mouse_button(Point(20, 20), BUTTON_LEFT, true, 0);
	EXPECT_EQ(b->get_draw_mode(), BaseButton::DRAW_PRESSED);
	window.mouse_motion(Point(200, 200), Point(180, 180), BUTTON_MASK_LEFT);
	EXPECT_EQ(b->get_draw_mode(), BaseButton::DRAW_NORMAL);
	window.mouse_motion(Point(20, 20), Point(-180, -180), BUTTON_MASK_LEFT);
	EXPECT_EQ(b->get_draw_mode(), BaseButton::DRAW_PRESSED);
	window.mouse_motion(Point(200, 200), Point(180, 180), BUTTON_MASK_LEFT);
	// The release comes while the pointer is outside, which drops the press: no pressed_signal is
	// logged.
	window.mouse_button(Point(200, 200), BUTTON_LEFT, false, 0);
	EXPECT_EQ(b->presses(), 0);
}

TEST_F(ButtonTest, OtherButtonsDoNothing) {
	LoggedButton *b = add(memnew(LoggedButton), Rect(Point(10, 10), Point(60, 25)));
	window.mouse_motion(Point(20, 20), Point(), 0);
	// The motion above may already have asked for updates through hover, so the count starts again
	// here.
	b->updates = 0;
	for (int button : { BUTTON_RIGHT, BUTTON_MIDDLE, BUTTON_WHEEL_UP, BUTTON_WHEEL_DOWN }) {
		b->mouse_button(Point(5, 5), button, true, 0);
		b->mouse_button(Point(5, 5), button, false, 0);
	}
	EXPECT_EQ(b->updates, 0);
	EXPECT_EQ(b->presses(), 0);
}

TEST_F(ButtonTest, ActivationKeys) {
	LoggedButton *b = add(memnew(LoggedButton), Rect(Point(10, 10), Point(60, 25)));
	for (int k : { KEY_SPACE, KEY_RETURN }) {
		b->log.clear();
		EXPECT_TRUE(b->key(' ', k, true, false, 0));
		// The fourth argument marks an auto-repeat: the two repeats are consumed but add no
		// further activation, so the whole hold counts as one press.
		EXPECT_TRUE(b->key(' ', k, true, true, 0));
		EXPECT_TRUE(b->key(' ', k, true, true, 0));
		EXPECT_TRUE(b->key(' ', k, false, false, 0));
		EXPECT_EQ(b->presses(), 1) << k;
		EXPECT_TRUE(b->key(' ', k, false, false, 0)); // release without press
		EXPECT_EQ(b->presses(), 1) << k;
	}
	EXPECT_FALSE(b->key('a', KEY_a, true, false, 0));
	EXPECT_FALSE(b->key(0, KEY_KP_ENTER, true, false, 0));

	b->set_disabled(true);
	EXPECT_FALSE(b->key(' ', KEY_SPACE, true, false, 0));
	EXPECT_FALSE(b->key(' ', KEY_SPACE, false, false, 0));
	click(Point(20, 20));
	// The 1 is left from the KEY_RETURN round, whose log was not cleared; the disabled keys and
	// the click added nothing.
	EXPECT_EQ(b->presses(), 1);
	EXPECT_EQ(b->get_draw_mode(), BaseButton::DRAW_DISABLED);
}

TEST_F(ButtonTest, DisabledButtonStillTracksHover) {
	LoggedButton *b = add(memnew(LoggedButton), Rect(Point(10, 10), Point(60, 25)));
	b->set_disabled(true);
	b->log.clear();
	window.mouse_motion(Point(20, 20), Point(), 0);
	window.mouse_motion(Point(200, 200), Point(), 0);
	EXPECT_EQ(b->log, (std::vector<std::string>{ "hover 1", "hover 0" }));
}

TEST_F(ButtonTest, ToggleOrderAndSetPressed) {
	LoggedButton *b = add(memnew(LoggedButton), Rect(Point(10, 10), Point(60, 25)));
	// Outside toggle mode set_pressed(true) has no effect, so the mode must be switched on first.
	b->set_pressed(true);
	EXPECT_FALSE(b->is_pressed());
	b->set_toggle_mode(true);
	window.mouse_motion(Point(20, 20), Point(), 0);
	// Drops the "hover 1" entry of the motion above, leaving the click's entries alone to compare.
	b->log.clear();
	click(Point(20, 20));
	EXPECT_TRUE(b->is_pressed());
	EXPECT_EQ(b->log, (std::vector<std::string>{ "pressed()", "pressed_signal", "toggled(1)", "toggled_signal 1" }));
	b->log.clear();
	// Setting the state from code reaches neither hooks nor signals, unlike the click before.
	b->set_pressed(false);
	EXPECT_FALSE(b->is_pressed());
	EXPECT_TRUE(b->log.empty());

	// Toggled on, under the pointer: pressed look; a press previews release.
	b->set_pressed(true);
	window.mouse_motion(Point(21, 20), Point(1, 0), 0);
	EXPECT_EQ(b->get_draw_mode(), BaseButton::DRAW_PRESSED);
	window.mouse_button(Point(21, 20), BUTTON_LEFT, true, 0);
	EXPECT_EQ(b->get_draw_mode(), BaseButton::DRAW_NORMAL);
	window.mouse_button(Point(21, 20), BUTTON_LEFT, false, 0);
	EXPECT_FALSE(b->is_pressed());
}

TEST_F(ButtonTest, AcceleratorParsing) {
	struct Case {
		const char *in;
		const char *text;
		// Position in the displayed text, after the markers are removed, or -1 when there is no
		// accelerator.
		int index;
	};
	// A doubled & shows one &, and a single & marks the character after it. In "A&&B&c" the text
	// becomes "A&Bc" and c stands at index 3; a trailing & has nothing to mark and is dropped.
	const Case cases[] = {
		{ "&Open", "Open", 0 },
		{ "Save && Quit", "Save & Quit", -1 },
		{ "A&&B&c", "A&Bc", 3 },
		{ "A&", "A", -1 },
		{ "", "", -1 },
	};
	for (const Case &c : cases) {
		Button b(c.in);
		EXPECT_EQ(b.get_text(), c.text) << c.in;
		EXPECT_EQ(b.get_accelerator_index(), c.index) << c.in;
	}
	Button b("A&&B&c");
	EXPECT_EQ(b.get_accelerator(), (unsigned)'c');
	// A new text replaces the old accelerator too, so a text without a marker resets it to 0.
	b.set_text("plain");
	EXPECT_EQ(b.get_accelerator(), 0u);
}

TEST_F(ButtonTest, MinimumSizes) {
	const StyleBox &box = skin.get_stylebox(SB_BUTTON_NORMAL);
	const int pad_x = painter.get_stylebox_margin(box, MARGIN_LEFT) + painter.get_stylebox_margin(box, MARGIN_RIGHT) +
			2 * skin.get_constant(C_BUTTON_EXTRA_MARGIN) + skin.get_constant(C_BUTTON_DISPLACEMENT);
	EXPECT_EQ(pad_x, 9);
	Button *b = add(memnew(Button("Open")), Rect(Point(10, 10), Point(60, 25)));
	Point plain = b->get_minimum_size();
	// The test font is 4 pixels wide per character: 4 * 4 = 16 for "Open", plus 9 of padding gives
	// 25.
	EXPECT_EQ(plain.x, 16 + 9);

	const unsigned code = KEY_MASK_CTRL | KEY_s;
	const int name_w = 4 * GUI::Keyboard::get_code_name(code).length();
	b->set_shurtcut(code);
	EXPECT_EQ(b->get_minimum_size(), Point(plain.x + skin.get_constant(C_BUTTON_SEPARATION) + name_w, plain.y));

	CheckButton *c = add(memnew(CheckButton("Open")), Rect(Point(10, 100), Point(80, 25)));
	EXPECT_TRUE(c->is_toggle_mode());
	EXPECT_EQ(c->get_type(), "Button");
	EXPECT_EQ(c->get_minimum_size().x, 16 + 24);
}

TEST_F(ButtonTest, ShortcutDrawnAtTheRightEdge) {
	Button *b = add(memnew(Button("Go")), Rect(Point(0, 0), Point(120, 25)));
	const unsigned code = KEY_F1;
	b->set_shurtcut(code);
	painter.clear_calls();
	paint();
	std::vector<TestPainter::Call> glyphs = painter.calls_of(TestPainter::CALL_DRAW_BITMAP_REGION);
	ASSERT_FALSE(glyphs.empty());
	int right = 0;
	for (const TestPainter::Call &g : glyphs) {
		// The right end of a glyph is its position plus its width; the largest one belongs to the
		// end of the shortcut's name.
		right = std::max(right, g.pos.x + g.rect.size.x);
	}
	const StyleBox &box = skin.get_stylebox(SB_BUTTON_NORMAL);
	int content_right = 120 - painter.get_stylebox_margin(box, MARGIN_RIGHT) - skin.get_constant(C_BUTTON_EXTRA_MARGIN) - skin.get_constant(C_BUTTON_DISPLACEMENT);
	EXPECT_EQ(right, content_right);
}

TEST_F(ButtonTest, HoverFallsBackToTheNormalLookWithoutAHoverBox) {
	Button *b = add(memnew(Button("Go")), Rect(Point(0, 0), Point(60, 25)));
	paint();
	Color normal_bg = painter.pixel(30, 2);
	window.mouse_motion(Point(30, 12), Point(), 0);
	ASSERT_EQ(b->get_draw_mode(), BaseButton::DRAW_HOVER);
	paint();
	if (skin.get_stylebox(SB_BUTTON_HOVER).mode == StyleBox::MODE_NONE) {
		EXPECT_EQ(painter.pixel(30, 2), normal_bg);
	}
	// Toggled on under hover: the pressed box, the normal text colour.
	b->set_toggle_mode(true);
	b->set_pressed(true);
	painter.clear_calls();
	paint();
	std::vector<TestPainter::Call> glyphs = painter.calls_of(TestPainter::CALL_DRAW_BITMAP_REGION);
	ASSERT_FALSE(glyphs.empty());
	EXPECT_EQ(glyphs[0].color, skin.get_color(COLOR_BUTTON_FONT));
}

TEST_F(ButtonTest, CheckButtonDrawsItsBoxLeftOfTheText) {
	CheckButton *c = add(memnew(CheckButton("ab")), Rect(Point(0, 0), Point(80, 24)));
	ASSERT_EQ(skin.get_constant(C_CHECKBUTTON_CHECKBOX_SIZE), 8);
	painter.clear_calls();
	paint();
	std::vector<TestPainter::Call> glyphs = painter.calls_of(TestPainter::CALL_DRAW_BITMAP_REGION);
	ASSERT_EQ(glyphs.size(), 2u);
	// The text starts right after the box and its separation: never centred.
	const StyleBox &box = skin.get_stylebox(SB_CHECKBUTTON_NORMAL);
	int x = painter.get_stylebox_margin(box, MARGIN_LEFT) + skin.get_constant(C_CHECKBUTTON_EXTRA_MARGIN);
	EXPECT_EQ(glyphs[0].pos.x, x + 8 + skin.get_constant(C_CHECKBUTTON_SEPARATION));
	// Samples the middle of the 8 pixel box: 4 pixels in from its left side and at half of the 24
	// pixel height.
	Color unchecked = painter.pixel(x + 4, 12);
	c->set_checked(true);
	EXPECT_TRUE(c->is_checked());
	paint();
	EXPECT_NE(painter.pixel(x + 4, 12), unchecked);
}

TEST_F(ButtonTest, FocusBoxComesLast) {
	Button *b = add(memnew(Button("Go")), Rect(Point(0, 0), Point(60, 25)));
	b->get_focus();
	ASSERT_TRUE(b->has_focus());
	paint();
	// The corner pixel shows the focus colour, so the focus box was painted over the button's own
	// box.
	EXPECT_EQ(painter.pixel(0, 0), Color(255, 50, 50));
}

} // namespace
