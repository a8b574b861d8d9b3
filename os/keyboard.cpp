#include "os/keyboard.h"

#include "types/error_macros.h"

namespace {

// Display names, indexed by key code.
const char *const key_names[KEY_MAX] = {
	"Unknown", // KEY_UNKNOWN
	"First", // KEY_FIRST
	"BackSpace", // KEY_BACKSPACE
	"Tab", // KEY_TAB
	"Clear", // KEY_CLEAR
	"Return", // KEY_RETURN
	"Pause", // KEY_PAUSE
	"Escape", // KEY_ESCAPE
	"Space", // KEY_SPACE
	"Exclaim", // KEY_EXCLAIM
	"DoubleQuote", // KEY_QUOTEDBL
	"Hash", // KEY_HASH
	"Dollar", // KEY_DOLLAR
	"Ampersand", // KEY_AMPERSAND
	"Quote", // KEY_QUOTE
	"Left Pharentesis", // KEY_LEFTPAREN
	"Right Pharentesis", // KEY_RIGHTPAREN
	"Asterisk", // KEY_ASTERISK
	"Plus", // KEY_PLUS
	"Comma", // KEY_COMMA
	"Minus", // KEY_MINUS
	"Period", // KEY_PERIOD
	"Slash", // KEY_SLASH
	"0", // KEY_0
	"1", // KEY_1
	"2", // KEY_2
	"3", // KEY_3
	"4", // KEY_4
	"5", // KEY_5
	"6", // KEY_6
	"7", // KEY_7
	"8", // KEY_8
	"9", // KEY_9
	"Colon", // KEY_COLON
	"Semicolon", // KEY_SEMICOLON
	"Less", // KEY_LESS
	"Equals", // KEY_EQUALS
	"Greater", // KEY_GREATER
	"Question", // KEY_QUESTION
	"At", // KEY_AT
	"Left Bracket", // KEY_LEFTBRACKET
	"BackSlash", // KEY_BACKSLASH
	"Right Bracket", // KEY_RIGHTBRACKET
	"Caret", // KEY_CARET
	"Underscore", // KEY_UNDERSCORE
	"Backquote", // KEY_BACKQUOTE
	"A", // KEY_a
	"B", // KEY_b
	"C", // KEY_c
	"D", // KEY_d
	"E", // KEY_e
	"F", // KEY_f
	"G", // KEY_g
	"H", // KEY_h
	"I", // KEY_i
	"J", // KEY_j
	"K", // KEY_k
	"L", // KEY_l
	"M", // KEY_m
	"N", // KEY_n
	"O", // KEY_o
	"P", // KEY_p
	"Q", // KEY_q
	"R", // KEY_r
	"S", // KEY_s
	"T", // KEY_t
	"U", // KEY_u
	"V", // KEY_v
	"W", // KEY_w
	"X", // KEY_x
	"Y", // KEY_y
	"Z", // KEY_z
	"Delete", // KEY_DELETE
	"Intl. 0", // KEY_WORLD_0
	"Intl. 1", // KEY_WORLD_1
	"Intl. 2", // KEY_WORLD_2
	"Intl. 3", // KEY_WORLD_3
	"Intl. 4", // KEY_WORLD_4
	"Intl. 5", // KEY_WORLD_5
	"Intl. 6", // KEY_WORLD_6
	"Intl. 7", // KEY_WORLD_7
	"Intl. 8", // KEY_WORLD_8
	"Intl. 9", // KEY_WORLD_9
	"Intl. 10", // KEY_WORLD_10
	"Intl. 11", // KEY_WORLD_11
	"Intl. 12", // KEY_WORLD_12
	"Intl. 13", // KEY_WORLD_13
	"Intl. 14", // KEY_WORLD_14
	"Intl. 15", // KEY_WORLD_15
	"Intl. 16", // KEY_WORLD_16
	"Intl. 17", // KEY_WORLD_17
	"Intl. 18", // KEY_WORLD_18
	"Intl. 19", // KEY_WORLD_19
	"Intl. 20", // KEY_WORLD_20
	"Intl. 21", // KEY_WORLD_21
	"Intl. 22", // KEY_WORLD_22
	"Intl. 23", // KEY_WORLD_23
	"Intl. 24", // KEY_WORLD_24
	"Intl. 25", // KEY_WORLD_25
	"Intl. 26", // KEY_WORLD_26
	"Intl. 27", // KEY_WORLD_27
	"Intl. 28", // KEY_WORLD_28
	"Intl. 29", // KEY_WORLD_29
	"Intl. 30", // KEY_WORLD_30
	"Intl. 31", // KEY_WORLD_31
	"Intl. 32", // KEY_WORLD_32
	"Intl. 33", // KEY_WORLD_33
	"Intl. 34", // KEY_WORLD_34
	"Intl. 35", // KEY_WORLD_35
	"Intl. 36", // KEY_WORLD_36
	"Intl. 37", // KEY_WORLD_37
	"Intl. 38", // KEY_WORLD_38
	"Intl. 39", // KEY_WORLD_39
	"Intl. 40", // KEY_WORLD_40
	"Intl. 41", // KEY_WORLD_41
	"Intl. 42", // KEY_WORLD_42
	"Intl. 43", // KEY_WORLD_43
	"Intl. 44", // KEY_WORLD_44
	"Intl. 45", // KEY_WORLD_45
	"Intl. 46", // KEY_WORLD_46
	"Intl. 47", // KEY_WORLD_47
	"Intl. 48", // KEY_WORLD_48
	"Intl. 49", // KEY_WORLD_49
	"Intl. 50", // KEY_WORLD_50
	"Intl. 51", // KEY_WORLD_51
	"Intl. 52", // KEY_WORLD_52
	"Intl. 53", // KEY_WORLD_53
	"Intl. 54", // KEY_WORLD_54
	"Intl. 55", // KEY_WORLD_55
	"Intl. 56", // KEY_WORLD_56
	"Intl. 57", // KEY_WORLD_57
	"Intl. 58", // KEY_WORLD_58
	"Intl. 59", // KEY_WORLD_59
	"Intl. 60", // KEY_WORLD_60
	"Intl. 61", // KEY_WORLD_61
	"Intl. 62", // KEY_WORLD_62
	"Intl. 63", // KEY_WORLD_63
	"Intl. 64", // KEY_WORLD_64
	"Intl. 65", // KEY_WORLD_65
	"Intl. 66", // KEY_WORLD_66
	"Intl. 67", // KEY_WORLD_67
	"Intl. 68", // KEY_WORLD_68
	"Intl. 69", // KEY_WORLD_69
	"Intl. 70", // KEY_WORLD_70
	"Intl. 71", // KEY_WORLD_71
	"Intl. 72", // KEY_WORLD_72
	"Intl. 73", // KEY_WORLD_73
	"Intl. 74", // KEY_WORLD_74
	"Intl. 75", // KEY_WORLD_75
	"Intl. 76", // KEY_WORLD_76
	"Intl. 77", // KEY_WORLD_77
	"Intl. 78", // KEY_WORLD_78
	"Intl. 79", // KEY_WORLD_79
	"Intl. 80", // KEY_WORLD_80
	"Intl. 81", // KEY_WORLD_81
	"Intl. 82", // KEY_WORLD_82
	"Intl. 83", // KEY_WORLD_83
	"Intl. 84", // KEY_WORLD_84
	"Intl. 85", // KEY_WORLD_85
	"Intl. 86", // KEY_WORLD_86
	"Intl. 87", // KEY_WORLD_87
	"Intl. 88", // KEY_WORLD_88
	"Intl. 89", // KEY_WORLD_89
	"Intl. 90", // KEY_WORLD_90
	"Intl. 91", // KEY_WORLD_91
	"Intl. 92", // KEY_WORLD_92
	"Intl. 93", // KEY_WORLD_93
	"Intl. 94", // KEY_WORLD_94
	"Intl. 95", // KEY_WORLD_95
	"KeyPad 0", // KEY_KP0
	"KeyPad 1", // KEY_KP1
	"KeyPad 2", // KEY_KP2
	"KeyPad 3", // KEY_KP3
	"KeyPad 4", // KEY_KP4
	"KeyPad 5", // KEY_KP5
	"KeyPad 6", // KEY_KP6
	"KeyPad 7", // KEY_KP7
	"KeyPad 8", // KEY_KP8
	"KeyPad 9", // KEY_KP9
	"KeyPad Period", // KEY_KP_PERIOD
	"KeyPad Divide", // KEY_KP_DIVIDE
	"KeyPad Multiply", // KEY_KP_MULTIPLY
	"KeyPad Minus", // KEY_KP_MINUS
	"KeyPad Plus", // KEY_KP_PLUS
	"KeyPad Enter", // KEY_KP_ENTER
	"KeyPad Equals", // KEY_KP_EQUALS
	"Up", // KEY_UP
	"Down", // KEY_DOWN
	"Right", // KEY_RIGHT
	"Left", // KEY_LEFT
	"Insert", // KEY_INSERT
	"Home", // KEY_HOME
	"End", // KEY_END
	"Pageup", // KEY_PAGEUP
	"Pagedown", // KEY_PAGEDOWN
	"F1", // KEY_F1
	"F2", // KEY_F2
	"F3", // KEY_F3
	"F4", // KEY_F4
	"F5", // KEY_F5
	"F6", // KEY_F6
	"F7", // KEY_F7
	"F8", // KEY_F8
	"F9", // KEY_F9
	"F10", // KEY_F10
	"F11", // KEY_F11
	"F12", // KEY_F12
	"F13", // KEY_F13
	"F14", // KEY_F14
	"F15", // KEY_F15
	"Num Lock", // KEY_NUMLOCK
	"Caps Lock", // KEY_CAPSLOCK
	"Scrol Lock", // KEY_SCROLLOCK
	"Right Shift", // KEY_RSHIFT
	"Left Shift", // KEY_LSHIFT
	"Right Control", // KEY_RCTRL
	"Left Control", // KEY_LCTRL
	"Right Alt", // KEY_RALT
	"Left Alt", // KEY_LALT
	"Right Meta", // KEY_RMETA
	"Left Meta", // KEY_LMETA
	"Left Super", // KEY_LSUPER
	"Right Super", // KEY_RSUPER
	"Mode", // KEY_MODE
	"Compose", // KEY_COMPOSE
	"Help", // KEY_HELP
	"Print", // KEY_PRINT
	"Sysreq", // KEY_SYSREQ
	"Break", // KEY_BREAK
	"Menu", // KEY_MENU
	"Power", // KEY_POWER
	"Euro", // KEY_EURO
	"Undo", // KEY_UNDO
};

} // namespace

String Keyboard::get_code_name(uint32_t p_code) {
	uint32_t key = p_code & KEY_CODE_MASK;
	if (key >= (uint32_t)KEY_MAX) {
		key = KEY_UNKNOWN;
	}
	String text = key_names[key] ? key_names[key] : "";
	if (key == KEY_UNKNOWN) {
		return text;
	}
	// Each prefix goes in front of what is there already.
	if (p_code & KEY_MASK_META) {
		text = "Meta + " + text;
	}
	if (p_code & KEY_MASK_CTRL) {
		text = "Ctrl + " + text;
	}
	if (p_code & KEY_MASK_SHIFT) {
		text = "Shift + " + text;
	}
	if (p_code & KEY_MASK_ALT) {
		text = "Alt + " + text;
	}
	return text;
}

KeycodeTranslator::KeycodeTranslator() {
	for (int i = 0; i < KEY_MAX; i++) {
		codes[i] = 0;
	}
}

void KeycodeTranslator::add_code(uint32_t p_platform, KeyCode p_key) {
	ERR_FAIL_INDEX(p_key, KEY_MAX, "p_key", "KEY_MAX");
	codes[p_key] = p_platform;
}

KeyCode KeycodeTranslator::get_code(uint32_t p_platform) const {
	for (int i = 0; i < KEY_MAX; i++) {
		if (codes[i] == p_platform) {
			return (KeyCode)i;
		}
	}
	return KEY_UNKNOWN;
}
