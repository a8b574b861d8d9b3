#ifndef TESTS_SUPPORT_GUI_WIDGET_TEST_H
#define TESTS_SUPPORT_GUI_WIDGET_TEST_H

#include "gui_test_frames.h"
#include "os/memory.h"

// A 300 x 300 root window whose root container puts each frame where the
// test says. The painter's first font, the skin's default one, has glyphs
// 4 wide for the codes 32 to 126 and is 10 high with ascent 8, so a glyph
// drawn at baseline b lands at b - 8.
struct GuiWidgetTest : GuiWindowTest {
	ManualContainer *top = nullptr;

	void SetUp() override {
		int font = painter.create_font(10, 8);
		int glyph = painter.make_bitmap(GUI::Point(16, 16), GUI::Color(255));
		for (int ch = 32; ch < 127; ch++) {
			painter.font_add_char(font, ch, glyph, GUI::Rect(GUI::Point(0, 0), GUI::Point(4, 6)), 0);
		}
		top = memnew(ManualContainer);
		window.set_root_frame(top);
		window.set_size(GUI::Point(300, 300));
	}
	template <class T>
	T *add(T *p_frame, const GUI::Rect &p_rect) {
		top->add(p_frame, p_rect);
		p_frame->resize_tree(p_rect.size);
		return p_frame;
	}
	// Moves the pointer there, then presses and releases the button.
	void click(const GUI::Point &p_pos, int p_button = GUI::BUTTON_LEFT, int p_modifiers = 0) {
		window.mouse_motion(p_pos, GUI::Point(), 0);
		window.mouse_button(p_pos, p_button, true, p_modifiers);
		window.mouse_button(p_pos, p_button, false, p_modifiers);
	}
	// Repaints the whole window on black, recording only this paint's calls.
	void paint() {
		painter.clear_calls();
		painter.clear_screen(GUI::Color(0));
		paint_window(window, painter, GUI::Rect(GUI::Point(), GUI::Point(300, 300)));
	}
	int glyph_count() { return (int)painter.calls_of(TestPainter::CALL_DRAW_BITMAP_REGION).size(); }
};

#endif
