#include <gtest/gtest.h>

#include "gui/base/gui_types.h"
#include "gui/base/keyboard.h"
#include "support/error_capture.h"

using namespace GUI;

TEST(GuiRect, EdgesAndIntersections) {
	Rect r(Point(0, 0), Point(10, 10));
	EXPECT_TRUE(r.has_point(Point(0, 0)));
	EXPECT_TRUE(r.has_point(Point(9, 9)));
	EXPECT_FALSE(r.has_point(Point(10, 5)));
	EXPECT_FALSE(r.has_point(Point(5, 10)));
	EXPECT_TRUE(r.contains(r));
	EXPECT_FALSE(r.contains(Rect(Point(1, 1), Point(10, 9))));

	Rect touching(Point(10, 2), Point(5, 3));
	EXPECT_TRUE(r.intersects_with(touching));
	EXPECT_EQ(r.clip(touching), Rect(Point(10, 2), Point(0, 3)));
	Rect apart(Point(11, 2), Point(5, 3));
	EXPECT_FALSE(r.intersects_with(apart));
	EXPECT_EQ(r.clip(apart), Rect());
	EXPECT_EQ(apart.clip(r), Rect());
	EXPECT_EQ(r.merge(apart), Rect(Point(0, 0), Point(16, 10)));
	EXPECT_TRUE(Rect(Point(3, 3), Point(0, 4)).no_area());
	EXPECT_TRUE(Rect(Point(3, 3), Point(4, -1)).has_no_area());
}

TEST(GuiPoint, ArithmeticAndAliases) {
	EXPECT_EQ(Point(7, -7) / 2, Point(3, -3));
	EXPECT_EQ(Point(1, 2) * 3 + Point(1, 1) - Point(2, 0), Point(2, 7));
	Point p(4, 9);
	p.width = 5;
	p.height = 6;
	EXPECT_EQ(p, Point(5, 6));
	p.swap_xy();
	EXPECT_EQ(p, Point(6, 5));
}

TEST(GuiColor, ConstructorsAndValue) {
	EXPECT_EQ(Color(128), Color(128, 128, 128, 255));
	EXPECT_EQ(Color(10, 20, 30).a, 255);
	EXPECT_EQ(Color(1, 1, 2, 0).get_v(), 1);
	EXPECT_EQ(Color(255, 255, 255).get_v(), 255);
}

TEST(GuiKeyboard, CodeNames) {
	const struct {
		unsigned int code;
		const char *name;
	} cases[] = {
		{ KEY_s | KEY_MASK_SHIFT | KEY_MASK_ALT | KEY_MASK_META | KEY_MASK_CTRL, "Alt + Shift + Ctrl + Meta + S" },
		{ KEY_c | KEY_MASK_CTRL, "Ctrl + C" },
		{ KEY_F1 | KEY_MASK_SHIFT | KEY_MASK_CTRL, "Shift + Ctrl + F1" },
		{ KEY_RETURN | KEY_MASK_ALT | KEY_MASK_SHIFT, "Alt + Shift + Return" },
		{ 0, "Unknown" },
		{ KEY_MASK_CTRL, "Unknown" },
		{ 233, "Unknown" },
		{ 1023 | KEY_MASK_SHIFT, "Unknown" },
		{ KEY_a, "A" },
		{ KEY_0, "0" },
		{ KEY_WORLD_95, "Intl. 95" },
		{ KEY_SCROLLOCK, "Scrol Lock" },
		{ KEY_LEFTPAREN, "Left Pharentesis" },
		{ KEY_a | 0x10000, "A" },
	};
	for (const auto &c : cases) {
		EXPECT_EQ(GUI::Keyboard::get_code_name(c.code), String(c.name)) << c.code;
	}
}

TEST(GuiKeyboard, MouseButtonNames) {
	EXPECT_EQ(GUI::Keyboard::get_mouse_code_name(5), String("Mouse Wheel Down"));
	EXPECT_EQ(GUI::Keyboard::get_mouse_code_name(1), String("Left Mouse Button"));
	EXPECT_EQ(GUI::Keyboard::get_mouse_code_name(6), String("Unknown"));
	EXPECT_EQ(GUI::Keyboard::get_mouse_code_name(0), String("Unknown"));
	EXPECT_EQ(GUI::Keyboard::get_mouse_code_name((unsigned int)-1), String("Unknown"));
}

TEST(GuiKeyboard, TranslatorLowestCodeWinsAndRefusesBeyondTable) {
	GUI::KeycodeTranslator t;
	EXPECT_EQ(t.get_code(12), KEY_UNKNOWN);
	t.add_code(300, KEY_a);
	t.add_code(300, KEY_b);
	EXPECT_EQ(t.get_code(300), KEY_a);
	ErrorCapture cap;
	t.add_code(7, KEY_MAX);
	t.add_code(7, (GUI::KeyCode)1000);
	EXPECT_EQ(t.get_code(7), KEY_UNKNOWN);
}
