#ifndef TESTS_SUPPORT_GUI_COMPOSITE_TEST_H
#define TESTS_SUPPORT_GUI_COMPOSITE_TEST_H

#include <string>
#include <vector>

#include "gui_bindings/gui_timer.h"
#include "gui_test_frames.h"
#include "os/memory.h"
#include "os/shell.h"
#include "test_time.h"

// A 640 x 480 root window with a GUI timer on the test clock, for the
// composite widgets (lists, menus, combo boxes) that open popup windows.
// The painter's first font, the skin's default one, is 10 high with ascent
// 8 and has glyphs 4 wide and 6 high (from 8 above the baseline) for the
// codes 32 to 126 and for 0x416, a character above 255; glyph pixels are
// opaque white, tinted by the text colour.
struct GuiCompositeTest : ::testing::Test {
	TestTime time{ 1000 * 1000 };
	GUI_Timer timer;
	TestPainter painter{ GUI::Point(640, 480), GUI::Color(0) };
	GUI::Skin skin;
	GUI::Window window{ &painter, &timer, &skin };
	ManualContainer *top = nullptr;

	void SetUp() override {
		int font = painter.create_font(10, 8);
		int glyph = painter.make_bitmap(GUI::Point(16, 16), GUI::Color(255));
		for (int ch = 32; ch < 127; ch++) {
			painter.font_add_char(font, ch, glyph, GUI::Rect(GUI::Point(0, 0), GUI::Point(4, 6)), 0);
		}
		painter.font_add_char(font, 0x416, glyph, GUI::Rect(GUI::Point(0, 0), GUI::Point(4, 6)), 0);
		top = memnew(ManualContainer);
		window.set_root_frame(top);
		window.set_size(GUI::Point(640, 480));
	}
	template <class T>
	T *add(T *p_frame, const GUI::Rect &p_rect) {
		top->add(p_frame, p_rect);
		p_frame->resize_tree(p_rect.size);
		return p_frame;
	}
	// Runs the update pass: layout, then a repaint of everything dirty.
	void pass() { window.check_for_updates(); }
	// Moves the clock on and fires the timers that are due.
	void pass_ms(Uint32 p_ms) {
		time.advance((Uint64)p_ms * 1000);
		timer.poll();
	}
	// Repaints the whole display on black, child windows included.
	void paint() {
		window.check_for_updates();
		painter.clear_calls();
		painter.clear_screen(GUI::Color(0));
		window.redraw_all();
	}
	void click(const GUI::Point &p_pos, int p_button = GUI::BUTTON_LEFT, int p_modifiers = 0) {
		window.mouse_motion(p_pos, GUI::Point(), 0);
		window.mouse_button(p_pos, p_button, true, p_modifiers);
		window.mouse_button(p_pos, p_button, false, p_modifiers);
	}
	// A press and its release through the root window's key routing.
	void press(unsigned p_code, unsigned p_unicode = 0, int p_mods = 0) {
		window.key(p_unicode, p_code, true, false, p_mods);
		window.key(p_unicode, p_code, false, false, p_mods);
	}
	int margin(int p_box, GUI::Margin p_side) { return painter.get_stylebox_margin(skin.get_stylebox(p_box), p_side); }
	// True when every pixel of the rectangle has the colour.
	bool filled(const GUI::Rect &p_rect, const GUI::Color &p_color) {
		for (int y = p_rect.pos.y; y < p_rect.pos.y + p_rect.size.y; y++) {
			for (int x = p_rect.pos.x; x < p_rect.pos.x + p_rect.size.x; x++) {
				if (!(painter.pixel(x, y) == p_color)) {
					return false;
				}
			}
		}
		return true;
	}
};

// Logs what reaches it, one string per call, for checking signal order.
struct SignalLog : public SignalTarget {
	std::vector<std::string> events;

	void add(const std::string &p_event) { events.push_back(p_event); }
	std::string joined() const {
		std::string out;
		for (const std::string &e : events) {
			out += (out.empty() ? "" : " ") + e;
		}
		return out;
	}
	void clear() { events.clear(); }
};

// A shell whose clipboard keeps the text; it is the Shell singleton while
// it exists.
class ClipboardShell : public Shell {
public:
	String clip;
	void execute(String) override {}
	void clipput(String p_text) override { clip = p_text; }
	String clipget() override { return clip; }
};

#endif
