/*
 * Checks that a LineInput turns a key or mouse button into a name as its text and a code in its
 * enter signal. Keys need focus; a left click is captured only once the static left_button_presses
 * is set, which the first click does and motion over an unfocused field undoes. CaptureLog records
 * each name with its code and counts the other signals.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/widgets/line_input.h"
#include "os/keyboard.h"
#include "os/memory.h"
#include "support/gui_widget_test.h"

using namespace GUI;

namespace {

struct LineInputTest : GuiWidgetTest {
	LineInput *field = nullptr;

	void SetUp() override {
		GuiWidgetTest::SetUp();
		// The flag is static, shared by all fields, so a value left by one test would reach the
		// next.
		LineInput::left_button_presses = false;
		field = add(memnew(LineInput()), Rect(Point(0, 0), Point(150, 22)));
	}
};

struct CaptureLog : public SignalTarget {
	std::vector<std::pair<std::string, int>> captures;
	int changes = 0;
	int clicks = 0;
	void enter(String p_text, int p_code) { captures.push_back({ std::string(p_text.ascii().get_data()), p_code }); }
	void changed(String) { changes++; }
	void clicked() { clicks++; }
	void watch(LineInput *p_field) {
		p_field->text_enter_signal.connect(this, &CaptureLog::enter);
		p_field->text_changed_signal.connect(this, &CaptureLog::changed);
		p_field->non_editable_clicked_signal.connect(this, &CaptureLog::clicked);
	}
};

TEST_F(LineInputTest, KeysAreCapturedWithoutShift) {
	CaptureLog log;
	log.watch(field);
	EXPECT_FALSE(field->key('s', KEY_s, true, false, 0)); // not focused
	field->get_focus();
	// Shift is dropped from both the name and the code, while Ctrl stays in both.
	EXPECT_TRUE(field->key('S', KEY_s, true, false, KEY_MASK_CTRL | KEY_MASK_SHIFT));
	EXPECT_EQ(field->get_text(), "Ctrl + S");
	EXPECT_TRUE(field->key(0, KEY_F1, true, false, 0));
	EXPECT_EQ(field->get_text(), "F1");
	// Keys that usually move the focus, cancel or confirm are consumed as well.
	for (unsigned k : { KEY_TAB, KEY_ESCAPE, KEY_RETURN }) {
		EXPECT_TRUE(field->key(0, k, true, false, 0)) << k;
	}
	EXPECT_FALSE(field->key(0, KEY_TAB, false, false, 0));
	ASSERT_GE(log.captures.size(), 2u);
	EXPECT_EQ(log.captures[0], std::make_pair(std::string("Ctrl + S"), (int)(KEY_MASK_CTRL | KEY_s)));
	// The plain number pins the combined value, so a change to the key codes or the mask shows
	// here.
	EXPECT_EQ(log.captures[0].second, 8256);
	EXPECT_EQ(log.captures[1], std::make_pair(std::string("F1"), 195));
	// A capture sets the text without the change signal.
	EXPECT_EQ(log.changes, 0);

	field->set_editable(false);
	log.captures.clear();
	EXPECT_TRUE(field->key('a', KEY_a, true, false, 0));
	EXPECT_TRUE(log.captures.empty());
}

TEST_F(LineInputTest, MouseCaptureArmsOnTheFirstLeftClick) {
	CaptureLog log;
	log.watch(field);
	click(Point(10, 10), BUTTON_LEFT);
	ASSERT_TRUE(field->has_focus());
	EXPECT_TRUE(LineInput::left_button_presses);
	click(Point(10, 10), BUTTON_LEFT);
	click(Point(10, 10), BUTTON_RIGHT);
	// The first click only focuses and arms, and reports an empty name with code 0.
	EXPECT_EQ(log.captures, (std::vector<std::pair<std::string, int>>{ { "", 0 }, { "Left Mouse Button", 234 }, { "Right Mouse Button", 236 } }));
	EXPECT_EQ(log.clicks, 0);
	EXPECT_EQ(log.changes, 0);
}

TEST_F(LineInputTest, MaximumLengthRefusesTheNameButStillReports) {
	CaptureLog log;
	log.watch(field);
	field->set_max_length(5);
	field->get_focus();
	// Armed by hand, so the very first click is captured.
	LineInput::left_button_presses = true;
	click(Point(10, 10), BUTTON_LEFT);
	EXPECT_EQ(field->get_text(), "");
	// "Left Mouse Button" has 17 characters, over the limit of 5: the text stays empty, but the
	// code 234 is still sent.
	EXPECT_EQ(log.captures, (std::vector<std::pair<std::string, int>>{ { "", 234 } }));
}

TEST_F(LineInputTest, StoredCodesByName) {
	struct Case {
		int code;
		const char *name;
	};
	// Zero and negative codes give no name, while positive codes without a name give "Unknown".
	const Case cases[] = {
		{ 0, "" },
		{ -4, "" },
		{ 233, "Unknown" },
		{ 71, "Z" },
		{ 236, "Right Mouse Button" },
		{ 234, "Left Mouse Button" },
		{ 1000, "Unknown" },
		{ (int)(KEY_MASK_CTRL | KEY_s), "Ctrl + S" }, // a stored capture with its modifier
	};
	for (const Case &c : cases) {
		field->set_key(c.code);
		EXPECT_EQ(field->get_text(), c.name) << c.code;
	}
}

TEST_F(LineInputTest, MotionOverAnUnfocusedFieldDisarms) {
	LineInput::left_button_presses = true;
	window.mouse_motion(Point(10, 10), Point(), 0);
	EXPECT_FALSE(LineInput::left_button_presses);
}

} // namespace
