/*
 * Checks the plain value types of the GUI base (points, rectangles, colours) and the key name and
 * key translation tables, with no painter or window behind them. Expected values are written out
 * by hand, so a changed edge rule or rounding shows up as a wrong number. Much of the weight lies
 * on the ends of the int range, where results must be held to int instead of wrapping. Where a
 * call is expected to be refused, an ErrorCapture is in place before it.
 */
#include <gtest/gtest.h>

#include <climits>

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
	// The right edge would be 1 + 10 = 11, one past 10, while the bottom edge 1 + 9 = 10 still
	// fits; being too wide alone is enough to fail.
	EXPECT_FALSE(r.contains(Rect(Point(1, 1), Point(10, 9))));

	Rect touching(Point(10, 2), Point(5, 3));
	// A shared edge counts as intersecting although has_point leaves x = 10 out, and the clip then
	// keeps its place with a width of 0 instead of becoming Rect().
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
	// Division drops the fraction towards zero, so -7 / 2 gives -3 and not -4.
	EXPECT_EQ(Point(7, -7) / 2, Point(3, -3));
	EXPECT_EQ(Point(1, 2) * 3 + Point(1, 1) - Point(2, 0), Point(2, 7));
	Point p(4, 9);
	p.width = 5;
	p.height = 6;
	EXPECT_EQ(p, Point(5, 6));
	p.swap_xy();
	EXPECT_EQ(p, Point(6, 5));
}

// A script does arithmetic on points and asks rectangles about each other
// with any int values: the results are computed wide and held to the int
// coordinates, and a division by zero is refused with a report.
TEST(GuiPoint, ArithmeticPastTheIntCoordinatesIsHeldToThem) {
	struct Case {
		const char *name;
		Point result;
		Point expected;
	};
	const Case cases[] = {
		{ "sum past the end", Point(INT_MAX, 1) + Point(1, INT_MIN), Point(INT_MAX, INT_MIN + 1) },
		{ "sum past the start", Point(INT_MIN, -1) + Point(-1, INT_MIN), Point(INT_MIN, INT_MIN) },
		{ "difference", Point(INT_MIN, INT_MAX) - Point(1, -1), Point(INT_MIN, INT_MAX) },
		{ "product", Point(INT_MAX, -3) * 2, Point(INT_MAX, -6) },
		{ "product by the least int", Point(-1, 2) * INT_MIN, Point(INT_MAX, INT_MIN) },
		{ "quotient of the least int by -1", Point(INT_MIN, 4) / -1, Point(INT_MAX, -4) },
		{ "in place", Point(INT_MAX, INT_MIN) += Point(5, -5), Point(INT_MAX, INT_MIN) },
		{ "in place, down", Point(INT_MIN, INT_MAX) -= Point(5, -5), Point(INT_MIN, INT_MAX) },
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		EXPECT_EQ(c.result, c.expected);
	}
	// Made only after the table, so the count of 1 belongs to the division by zero alone.
	ErrorCapture cap;
	EXPECT_EQ(Point(7, -7) / 0, Point());
	EXPECT_EQ(cap.count(), 1u);
}

TEST(GuiRect, EdgesPastTheIntCoordinates) {
	const Rect far(Point(INT_MAX - 5, INT_MAX - 5), Point(INT_MAX, INT_MAX));
	const Rect all(Point(INT_MIN, INT_MIN), Point(INT_MAX, INT_MAX));
	// The far edge is INT_MAX - 5 + INT_MAX, beyond any int, so even the last coordinate lies
	// inside; an edge summed as int would wrap and lose it.
	EXPECT_TRUE(far.has_point(Point(INT_MAX, INT_MAX)));
	EXPECT_FALSE(far.has_point(Point(0, 0)));
	EXPECT_TRUE(far.contains(Rect(Point(INT_MAX - 1, INT_MAX - 1), Point(4, 4))));
	EXPECT_FALSE(Rect(Point(0, 0), Point(10, 10)).contains(far));
	EXPECT_TRUE(far.intersects_with(Rect(Point(INT_MAX, 0), Point(1, INT_MAX))));
	// INT_MIN + INT_MAX is -1, so this rectangle ends left of zero and does not reach x = 1.
	EXPECT_FALSE(all.intersects_with(Rect(Point(1, 0), Point(1, 1))));
	EXPECT_EQ(far.clip(Rect(Point(INT_MAX - 2, 0), Point(INT_MAX, INT_MAX))), Rect(Point(INT_MAX - 2, INT_MAX - 5), Point(INT_MAX - 3, 5)));
	EXPECT_EQ(all.clip(far), Rect());
	// The bounding rectangle of both is wider than any int: held to INT_MAX.
	EXPECT_EQ(all.merge(far), Rect(Point(INT_MIN, INT_MIN), Point(INT_MAX, INT_MAX)));
}

TEST(GuiColor, ConstructorsAndValue) {
	EXPECT_EQ(Color(128), Color(128, 128, 128, 255));
	EXPECT_EQ(Color(10, 20, 30).a, 255);
	// The result 1 rules out the largest channel, 2, and agrees with the mean 4 / 3 cut to an int.
	EXPECT_EQ(Color(1, 1, 2, 0).get_v(), 1);
	EXPECT_EQ(Color(255, 255, 255).get_v(), 255);
}

TEST(GuiKeyboard, CodeNames) {
	// Modifier names come out in a fixed order, whatever order the masks are joined in. Masks
	// without a key give "Unknown", not a list of modifiers, and the extra bit 0x10000 does not
	// disturb the lookup of KEY_a.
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
	// The second entry for 300 does not displace KEY_a.
	t.add_code(300, KEY_a);
	t.add_code(300, KEY_b);
	EXPECT_EQ(t.get_code(300), KEY_a);
	ErrorCapture cap;
	t.add_code(7, KEY_MAX);
	t.add_code(7, (GUI::KeyCode)1000);
	EXPECT_EQ(t.get_code(7), KEY_UNKNOWN);
}
