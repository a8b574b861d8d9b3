/*
 * Pins down the numeric layout of key codes, the readable names built from them, and the lookup
 * from platform codes to keys. Name tests pass codes, with or without modifier bits, through
 * name_of and compare whole strings. Translator tests start from a fresh KeycodeTranslator,
 * because an accepted add_code changes what later get_code calls find.
 */
#include <gtest/gtest.h>

#include <string>

#include "os/keyboard.h"
#include "support/error_capture.h"

namespace {

// cs must stay a named local: get_data points into its buffer, and the returned std::string copies
// the characters before cs is destroyed.
std::string name_of(uint32_t p_code) {
	CharString cs = Keyboard::get_code_name(p_code).utf8();
	return cs.get_data();
}

TEST(KeyboardTest, ConstantsHaveTheirFixedValues) {
	// The code takes the low ten bits and the modifiers the next four, so a combined value splits
	// cleanly: 46 | 8192 is 8238, and 8238 & 1023 gives 46 back.
	EXPECT_EQ(KEY_MAX, 233);
	EXPECT_EQ(KEY_CODE_MASK, 1023);
	EXPECT_EQ(KEY_MASK_SHIFT, 1024);
	EXPECT_EQ(KEY_MASK_ALT, 2048);
	EXPECT_EQ(KEY_MASK_META, 4096);
	EXPECT_EQ(KEY_MASK_CTRL, 8192);
	EXPECT_EQ(KEY_0, 23);
	EXPECT_EQ(KEY_a, 46);
	EXPECT_EQ(KEY_z, 71);
	EXPECT_EQ(KEY_WORLD_95, 168);
	EXPECT_EQ(KEY_KP0, 169);
	EXPECT_EQ(KEY_F1, 195);
	EXPECT_EQ(KEY_F15, 209);
	EXPECT_EQ(KEY_UNDO, 232);
}

struct NameCase {
	uint32_t code;
	const char *name;
};

TEST(KeyboardTest, CodeNames) {
	const NameCase cases[] = {
		{ KEY_UNKNOWN, "Unknown" },
		{ KEY_FIRST, "First" },
		{ KEY_QUOTEDBL, "DoubleQuote" },
		{ KEY_LEFTPAREN, "Left Pharentesis" },
		{ KEY_RIGHTPAREN, "Right Pharentesis" },
		{ KEY_SLASH, "Slash" },
		{ KEY_0, "0" },
		{ KEY_9, "9" },
		{ KEY_COLON, "Colon" },
		{ KEY_BACKQUOTE, "Backquote" },
		{ KEY_a, "A" },
		{ KEY_z, "Z" },
		{ KEY_DELETE, "Delete" },
		{ KEY_WORLD_0, "Intl. 0" },
		{ KEY_WORLD_95, "Intl. 95" },
		{ KEY_KP0, "KeyPad 0" },
		{ KEY_KP9, "KeyPad 9" },
		{ KEY_KP_EQUALS, "KeyPad Equals" },
		{ KEY_UP, "Up" },
		{ KEY_PAGEDOWN, "Pagedown" },
		{ KEY_F1, "F1" },
		{ KEY_F15, "F15" },
		{ KEY_NUMLOCK, "Num Lock" },
		{ KEY_SCROLLOCK, "Scrol Lock" },
		{ KEY_LSUPER, "Left Super" },
		{ KEY_RSUPER, "Right Super" },
		{ KEY_EURO, "Euro" },
		{ KEY_UNDO, "Undo" },
	};
	for (const NameCase &c : cases) {
		EXPECT_EQ(name_of(c.code), c.name) << "code " << c.code;
	}
}

// Prefixes come out as Alt, Shift, Ctrl, Meta, whatever order the bits were combined in.
TEST(KeyboardTest, ModifierPrefixesInTheirOrder) {
	const NameCase cases[] = {
		{ KEY_a | KEY_MASK_CTRL, "Ctrl + A" },
		{ KEY_a | KEY_MASK_CTRL | KEY_MASK_SHIFT, "Shift + Ctrl + A" },
		{ KEY_a | KEY_MASK_META, "Meta + A" },
		{ KEY_a | KEY_MASK_ALT | KEY_MASK_META, "Alt + Meta + A" },
		{ KEY_F4 | KEY_MASK_ALT, "Alt + F4" },
		{ KEY_a | KEY_MASK_ALT | KEY_MASK_SHIFT | KEY_MASK_CTRL | KEY_MASK_META, "Alt + Shift + Ctrl + Meta + A" },
	};
	for (const NameCase &c : cases) {
		EXPECT_EQ(name_of(c.code), c.name) << "code " << c.code;
	}
}

TEST(KeyboardTest, UnknownKeysCarryNoPrefix) {
	EXPECT_EQ(name_of(KEY_UNKNOWN | KEY_MASK_CTRL), "Unknown");
	// 500 fits in the ten code bits but lies past the last key, 232.
	EXPECT_EQ(name_of(500), "Unknown");
	EXPECT_EQ(name_of(KEY_MAX), "Unknown");
	EXPECT_EQ(name_of(1023 | KEY_MASK_ALT), "Unknown");
	// Bits above the masks do not change the key.
	EXPECT_EQ(name_of(KEY_b | 16384), "B");
}

TEST(KeycodeTranslatorTest, FreshTranslatorAnswersUnknown) {
	KeycodeTranslator t;
	for (uint32_t platform : { 0u, 1u, 97u, 300u, 0xFFFFFFFFu }) {
		EXPECT_EQ(t.get_code(platform), KEY_UNKNOWN) << platform;
	}
}

TEST(KeycodeTranslatorTest, LookupAndLowestKeyWins) {
	KeycodeTranslator t;
	t.add_code(97, KEY_a);
	t.add_code(13, KEY_RETURN);
	EXPECT_EQ(t.get_code(97), KEY_a);
	EXPECT_EQ(t.get_code(13), KEY_RETURN);
	EXPECT_EQ(t.get_code(98), KEY_UNKNOWN);

	// A key holds a single platform code, so this overwrites 97 in the entry of KEY_a; 300 then
	// sits in two entries and the lower key answers.
	t.add_code(300, KEY_a);
	t.add_code(300, KEY_b);
	EXPECT_EQ(t.get_code(300), KEY_a);
	// The key's entry was replaced: 97 is no longer known.
	EXPECT_EQ(t.get_code(97), KEY_UNKNOWN);

	// Unset entries hold 0: platform code 0 finds the lowest unset key.
	t.add_code(5, KEY_UNKNOWN);
	// KEY_UNKNOWN now holds 5, so the next entry still at 0 answers.
	EXPECT_EQ(t.get_code(0), KEY_FIRST);
}

TEST(KeycodeTranslatorTest, KeysOutOfRangeAreReportedAndNeverWritten) {
	KeycodeTranslator t;
	ErrorCapture cap;
	// 233 is the first index refused; the last case arrives as 8238, because modifier bits are not
	// stripped.
	for (int key : { (int)KEY_MAX, 234, 1000, -1, (int)(KEY_a | KEY_MASK_CTRL) }) {
		cap.clear();
		t.add_code(77, (KeyCode)key);
		EXPECT_EQ(cap.last(), "Index p_key out of size (KEY_MAX).") << key;
	}
	EXPECT_EQ(t.get_code(77), KEY_UNKNOWN);
	cap.clear();
	t.add_code(77, KEY_UNDO);
	EXPECT_EQ(cap.count(), 0u);
	EXPECT_EQ(t.get_code(77), KEY_UNDO);
}

} // namespace
