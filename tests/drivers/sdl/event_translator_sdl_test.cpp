/*
 * Feeds hand-built SDL events to EventTranslator_SDL and checks the InputEvent that comes out.
 * Most tests build an event with key, motion or button and pass it straight to translate, so only
 * the motion-merging test puts events in the SDL queue. The translator keeps state between calls,
 * such as the last character key and the time of the last left press, so the order of calls within
 * a test is part of what is checked. The key table is compared with the SDL and engine headers,
 * read as text at run time.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "drivers/sdl/event_translator_sdl.h"
#include "support/click_clock.h"

namespace {

// The SDL event queue needs the video subsystem; the dummy driver gives it
// without a window.
class EventTranslatorTest : public ::testing::Test {
protected:
	// Lives as long as the test, so click timing follows ClickClock::ms and not real time.
	ClickClock clock;

	void SetUp() override {
		setenv("SDL_VIDEODRIVER", "dummy", 1);
		ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
		SDL_Event e;
		// Drops whatever starting the video subsystem queued; the merging test counts on finding
		// only its own events.
		while (SDL_PollEvent(&e)) {
		}
	}
	void TearDown() override {
		SDL_QuitSubSystem(SDL_INIT_VIDEO);
	}

	static SDL_Event key(bool p_down, int p_sym, uint16_t p_unicode, int p_mod = 0) {
		SDL_Event e;
		memset(&e, 0, sizeof(e));
		e.type = p_down ? SDL_KEYDOWN : SDL_KEYUP;
		e.key.state = p_down ? SDL_PRESSED : SDL_RELEASED;
		// Copied as raw bytes because tests pass values such as 999 that are no SDLKey enumerator,
		// which avoids converting them to the enum type.
		uint32_t sym = (uint32_t)p_sym;
		memcpy(&e.key.keysym.sym, &sym, sizeof(sym));
		e.key.keysym.unicode = p_unicode;
		e.key.keysym.mod = (SDLMod)p_mod;
		return e;
	}
	static SDL_Event motion(int p_x, int p_y, int p_rx, int p_ry, int p_state = 0) {
		SDL_Event e;
		memset(&e, 0, sizeof(e));
		e.type = SDL_MOUSEMOTION;
		e.motion.x = p_x;
		e.motion.y = p_y;
		e.motion.xrel = p_rx;
		e.motion.yrel = p_ry;
		e.motion.state = p_state;
		return e;
	}
	static SDL_Event button(bool p_down, int p_button, int p_x = 5, int p_y = 6) {
		SDL_Event e;
		memset(&e, 0, sizeof(e));
		e.type = p_down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
		e.button.button = p_button;
		e.button.state = p_down ? SDL_PRESSED : SDL_RELEASED;
		e.button.x = p_x;
		e.button.y = p_y;
		return e;
	}
	// A mismatch in the return value is recorded without ending the test. When the translator
	// refuses the event, the caller gets the InputEvent as it was constructed.
	static InputEvent translate(EventTranslator_SDL &p_t, const SDL_Event &p_e, bool p_expect = true) {
		InputEvent ev;
		EXPECT_EQ(p_t.translate_event(p_e, ev), p_expect);
		return ev;
	}
};

// "NAME = value" of an enumeration, in source order.
std::vector<std::pair<std::string, long>> read_enum(const std::string &p_path, const std::string &p_prefix) {
	// A file that can't be opened gives no lines and so an empty result, which the caller has to
	// check. With the prefix "SDLK_", a line "SDLK_a = 97," yields the pair "a", 97.
	std::ifstream in(p_path);
	std::vector<std::pair<std::string, long>> out;
	auto is_word = [](char c) { return std::isalnum((unsigned char)c) || c == '_'; };
	auto skip_blanks = [](const std::string &s, size_t i) {
		while (i < s.size() && std::isspace((unsigned char)s[i])) {
			i++;
		}
		return i;
	};
	std::string line;
	while (std::getline(in, line)) {
		// Blanks, the prefix, a name, blanks, "=", blanks, digits.
		size_t i = skip_blanks(line, 0);
		if (line.compare(i, p_prefix.size(), p_prefix) != 0) {
			continue;
		}
		i += p_prefix.size();
		size_t name_end = i;
		while (name_end < line.size() && is_word(line[name_end])) {
			name_end++;
		}
		size_t eq = skip_blanks(line, name_end);
		// Entries without an explicit value are skipped. The bounds test must come before
		// line[eq], since eq may be the end of the line.
		if (name_end == i || eq >= line.size() || line[eq] != '=') {
			continue;
		}
		size_t digits = skip_blanks(line, eq + 1);
		size_t digits_end = digits;
		while (digits_end < line.size() && std::isdigit((unsigned char)line[digits_end])) {
			digits_end++;
		}
		// Without a digit std::stol would throw on an empty string.
		if (digits_end == digits) {
			continue;
		}
		out.emplace_back(line.substr(i, name_end - i), std::stol(line.substr(digits, digits_end - digits)));
	}
	return out;
}

} // namespace

TEST_F(EventTranslatorTest, KeyTableMatchesSdlSymbolsByName) {
	std::vector<std::pair<std::string, long>> sdl = read_enum("/usr/include/SDL/SDL_keysym.h", "SDLK_");
	ASSERT_FALSE(sdl.empty());
	// One table slot for each SDL symbol, so the index i below stays within the table.
	ASSERT_EQ(sdl.size(), (size_t)KEY_MAX);

	const char *src = getenv("ENGINE_SOURCE_DIR");
	ASSERT_TRUE(src);
	std::vector<std::pair<std::string, long>> engine = read_enum(std::string(src) + "/os/keyboard.h", "KEY_");
	std::map<std::string, long> engine_code;
	for (auto &p : engine) {
		engine_code[p.first] = p.second;
	}
	// The engine code of a key is its position in the table: entry i must hold the SDL value, and
	// the engine's constant of the same name must equal i.
	for (size_t i = 0; i < sdl.size(); i++) {
		SCOPED_TRACE(sdl[i].first);
		EXPECT_EQ(EventTranslator_SDL::key_table[i], (uint32_t)sdl[i].second);
		// Checked first, because operator[] would add a missing name with the value 0.
		ASSERT_TRUE(engine_code.count(sdl[i].first));
		EXPECT_EQ(engine_code[sdl[i].first], (long)i);
	}
	EXPECT_EQ(KEY_m, 58);
}

TEST_F(EventTranslatorTest, KeySymbolsAndUnknownKeys) {
	EventTranslator_SDL t;
	InputEvent e = translate(t, key(true, SDLK_m, 'm'));
	EXPECT_EQ(e.type, InputEvent::KEY);
	EXPECT_EQ(e.key.scancode, KEY_m);
	EXPECT_TRUE(e.key.pressed);
	EXPECT_EQ(e.key.unicode, 'm');

	e = translate(t, key(true, 0, 0));
	EXPECT_EQ(e.key.scancode, KEY_FIRST);

	// Symbols between the runs of the table.
	for (int sym : { 37, 298, 999 }) {
		// A symbol the table lacks still gives a KEY event, but only the modifiers are filled in:
		// the press and the 'x' passed here don't come through.
		e = translate(t, key(true, sym, 'x', KMOD_LSHIFT));
		EXPECT_EQ(e.type, InputEvent::KEY);
		EXPECT_EQ(e.key.scancode, 0);
		EXPECT_FALSE(e.key.pressed);
		EXPECT_EQ(e.key.unicode, 0);
		EXPECT_FALSE(e.key.echo);
		EXPECT_TRUE(e.key.mod.shift);
	}
}

TEST_F(EventTranslatorTest, ModifierMasks) {
	EventTranslator_SDL t;
	struct Case {
		int mod;
		bool shift, alt, control, meta;
	} cases[] = {
		{ 0x0001, true, false, false, false },
		{ 0x0002, true, false, false, false },
		{ 0x0100, false, true, false, false },
		{ 0x0200, false, true, false, false },
		{ 0x0040, false, false, true, false },
		{ 0x0080, false, false, true, false },
		{ 0x0400, false, false, false, true },
		{ 0x0800, false, false, false, true },
		{ 0x1000 | 0x2000 | 0x4000, false, false, false, false },
	};
	// Either bit of a pair sets its modifier alone; the three bits of the last row, set together,
	// give no modifier.
	for (const Case &c : cases) {
		SCOPED_TRACE(c.mod);
		InputEvent e = translate(t, key(false, SDLK_a, 0, c.mod));
		EXPECT_EQ(e.key.mod.shift, c.shift);
		EXPECT_EQ(e.key.mod.alt, c.alt);
		EXPECT_EQ(e.key.mod.control, c.control);
		EXPECT_EQ(e.key.mod.meta, c.meta);
	}

	InputModifierStatus a, b;
	// Equality ignores meta but not alt.
	b.meta = true;
	EXPECT_TRUE(a == b);
	b.alt = true;
	EXPECT_FALSE(a == b);
}

// A press is an echo when its key was the last character key pressed and no release came since.
// Time plays no part.
TEST_F(EventTranslatorTest, EchoFollowsTheLastPressedCharacterKey) {
	EventTranslator_SDL t;
	EXPECT_FALSE(translate(t, key(true, SDLK_a, 'a')).key.echo);
	EXPECT_TRUE(translate(t, key(true, SDLK_a, 'a')).key.echo);
	EXPECT_TRUE(translate(t, key(true, SDLK_a, 'a')).key.echo);
	// An arrow types nothing: never an echo, and A's repeats go on.
	EXPECT_FALSE(translate(t, key(true, SDLK_LEFT, 0)).key.echo);
	EXPECT_FALSE(translate(t, key(true, SDLK_LEFT, 0)).key.echo);
	EXPECT_TRUE(translate(t, key(true, SDLK_a, 'a')).key.echo);
	// Another key, then A again.
	EXPECT_FALSE(translate(t, key(true, SDLK_b, 'b')).key.echo);
	EXPECT_FALSE(translate(t, key(true, SDLK_a, 'a')).key.echo);
	// A release of any key resets.
	InputEvent up = translate(t, key(false, SDLK_b, 0));
	EXPECT_FALSE(up.key.pressed);
	EXPECT_FALSE(translate(t, key(true, SDLK_a, 'a')).key.echo);
	// Each translator keeps its own last key.
	EventTranslator_SDL other;
	EXPECT_FALSE(translate(other, key(true, SDLK_a, 'a')).key.echo);
}

// Translating the first motion also takes the nine still waiting, even those behind the button
// press. Position and button mask come from the last one (10 + 9 = 19, 20 + 9 = 29), while the
// relative moves are summed: ten times 1 for x, 10 - 15 = -5 for y.
TEST_F(EventTranslatorTest, WaitingMotionsMergeAroundOtherEvents) {
	EventTranslator_SDL t;
	for (int i = 0; i < 5; i++) {
		SDL_Event m = motion(10 + i, 20 + i, 1, 2, 0);
		ASSERT_EQ(SDL_PushEvent(&m), 0);
	}
	SDL_Event b = button(true, 3);
	ASSERT_EQ(SDL_PushEvent(&b), 0);
	for (int i = 5; i < 10; i++) {
		SDL_Event m = motion(10 + i, 20 + i, 1, -3, 1);
		ASSERT_EQ(SDL_PushEvent(&m), 0);
	}

	SDL_Event first;
	ASSERT_EQ(SDL_PollEvent(&first), 1);
	InputEvent e = translate(t, first);
	EXPECT_EQ(e.type, InputEvent::MOUSE_MOTION);
	EXPECT_EQ(e.mouse_motion.x, 19);
	EXPECT_EQ(e.mouse_motion.y, 29);
	EXPECT_EQ(e.mouse_motion.relative_x, 10);
	EXPECT_EQ(e.mouse_motion.relative_y, 5 * 2 - 5 * 3);
	EXPECT_EQ(e.mouse_motion.button_mask, 1);
	EXPECT_EQ(e.mouse_motion.global_x, 0);
	EXPECT_EQ(e.mouse_motion.pointer_index, 0);

	SDL_Event next;
	// The button press is still queued after the merge, and no motion is left behind it.
	ASSERT_EQ(SDL_PollEvent(&next), 1);
	EXPECT_EQ(next.type, SDL_MOUSEBUTTONDOWN);
	EXPECT_EQ(SDL_PollEvent(&next), 0);
}

TEST_F(EventTranslatorTest, DoubleClickTiming) {
	EventTranslator_SDL t;
	// Whatever earlier translations left: a far-away press starts afresh.
	ClickClock::ms = 100000;
	translate(t, button(true, 1));
	struct Step {
		int button;
		bool down;
		uint32_t at;
		bool doubleclick;
	} steps[] = {
		{ 1, true, 110000, false },
		{ 1, false, 110100, false },
		{ 1, true, 110249, true },
		{ 1, true, 110499, false }, // 250 ms
		{ 3, true, 110500, false }, // right presses never count
		{ 1, true, 110600, true }, // and leave the interval alone
		{ 2, true, 110610, false },
		{ 1, true, 110620, true }, // far apart on the screen
	};
	// A left press is a double click when it comes less than 250 ms after the previous left press:
	// 110249 - 110000 = 249 counts, 110499 - 110249 = 250 doesn't. A double click restarts the
	// interval too, so 110600 and 110620 both count.
	for (const Step &s : steps) {
		SCOPED_TRACE(s.at);
		ClickClock::ms = s.at;
		// The x position follows the time, 200 at 110000 and 449 at 110249, so a double click
		// doesn't depend on the distance between presses.
		InputEvent e = translate(t, button(s.down, s.button, s.at % 600, 7));
		EXPECT_EQ(e.type, InputEvent::MOUSE_BUTTON);
		EXPECT_EQ(e.mouse_button.button_index, s.button);
		EXPECT_EQ(e.mouse_button.pressed, s.down);
		EXPECT_EQ(e.mouse_button.doubleclick, s.doubleclick);
		EXPECT_EQ(e.mouse_button.y, 7);
	}
}

TEST_F(EventTranslatorTest, JoystickAxesAndButtons) {
	EventTranslator_SDL t;
	struct Case {
		int value;
		int expected;
	} cases[] = { { 12287, 0 }, { -12287, 0 }, { 32767, 1023 }, { -32768, -1024 }, { 12288, 0 }, { 12308, 1 }, { -12308, -1 } };
	for (const Case &c : cases) {
		SDL_Event e;
		memset(&e, 0, sizeof(e));
		e.type = SDL_JOYAXISMOTION;
		e.jaxis.which = 3;
		e.jaxis.axis = 2;
		e.jaxis.value = c.value;
		InputEvent ev = translate(t, e);
		EXPECT_EQ(ev.type, InputEvent::JOYSTICK_MOTION);
		EXPECT_EQ(ev.joy_motion.axis, 2);
		EXPECT_EQ(ev.joy_motion.axis_value, c.expected) << c.value;
		// The joystick number, 3 here, isn't carried over; the device index stays 0.
		EXPECT_EQ(ev.device_index, 0);
	}

	for (int which : { 0, 5 }) {
		SDL_Event e;
		memset(&e, 0, sizeof(e));
		e.type = SDL_JOYBUTTONUP;
		e.jbutton.which = which;
		e.jbutton.button = 4;
		InputEvent ev = translate(t, e);
		EXPECT_EQ(ev.type, InputEvent::JOYSTICK_BUTTON);
		EXPECT_EQ(ev.joy_button.button_index, 4);
		EXPECT_FALSE(ev.joy_button.pressed);
		EXPECT_EQ(ev.device_index, 0);
	}

	// For these types translate_event returns false and leaves the event's type at NONE.
	for (int type : { 0, 1, 8, 9, 13, 17, 24 }) {
		SDL_Event e;
		memset(&e, 0, sizeof(e));
		e.type = type;
		InputEvent ev = translate(t, e, false);
		EXPECT_EQ(ev.type, InputEvent::NONE);
	}
}
