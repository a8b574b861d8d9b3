#include <gtest/gtest.h>

#include <GL/glew.h>
#include <SDL.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "drivers/opengl/renderer_gl14.h"
#include "drivers/sdl/main_sdl.h"
#include "drivers/sdl/mutex_sdl.h"
#include "gui/base/skin.h"
#include "gui/widgets/arrow_button.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/list.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/scroll_bar.h"
#include "gui/widgets/text_edit.h"
#include "gui_bindings/gui_event_translator.h"
#include "gui_bindings/gui_timer.h"
#include "gui_bindings/painter_renderer.h"
#include "main/main.h"
#include "support/gl_context.h"
#include "support/gui_test_frames.h"
#include "support/own_x_server.h"
#include "support/sdl_window_id.h"
#include "support/test_time.h"

// The composite widgets as a new user meets them: a real SDL window with the
// GL renderer, the renderer's painter, the default skin and its built-in
// font, real X input sent with xdotool, and every frame read back with
// glReadPixels. The program starts its own X server (see own_x_server.h).

namespace {

using namespace GUI;

struct Pixels {
	std::vector<unsigned char> rgb; // bottom row first, as GL reads it

	GUI::Color at(int p_x, int p_y) const {
		size_t i = ((size_t)(479 - p_y) * 640 + p_x) * 3;
		return GUI::Color(rgb[i], rgb[i + 1], rgb[i + 2]);
	}
};

// Delivers input to the GUI, runs a command once, repaints the whole GUI
// every frame and keeps the pixels, until its predicate holds.
class GuiLoop : public MainLoop {
public:
	GUI::Window *window = nullptr;
	GUI_EventTranslator *translator = nullptr;
	GUI_Timer *timer = nullptr;
	std::function<bool()> done;
	std::string command;
	uint32_t start = 0;
	uint32_t settle = 0; // frames still to draw after done
	bool finished = false;
	bool timed_out = false;
	Pixels frame;

	void event(const InputEvent &p_event) override { translator->push_event(p_event); }
	void request_quit() override {}
	void init() override {
		start = SDL_GetTicks();
		finished = false;
		settle = 2;
	}
	bool iteration(float) override {
		timer->poll();
		if (!command.empty()) {
			std::string c = command + " &";
			command.clear();
			EXPECT_EQ(system(c.c_str()), 0);
		}
		if (!finished && done && done()) {
			finished = true;
		}
		if (finished && settle-- == 0) {
			return true;
		}
		timed_out = SDL_GetTicks() - start > 8000;
		return timed_out;
	}
	void draw() override {
		// The painter records into the renderer's list: one 2D frame.
		Renderer *r = Renderer::get_singleton();
		r->frame_begin();
		r->render_clear(Renderer::CLEAR_COLOR | Renderer::CLEAR_DEPTH, ::Color(0, 0, 0, 255), 1.0);
		Matrix4 ortho;
		ortho.set_orthogonal(0, 640, 480, 0, -1, 1);
		r->render_set_matrix(Renderer::MATRIX_PROJECTION, ortho);
		r->render_set_matrix(Renderer::MATRIX_CAMERA, Matrix4());
		r->render_set_matrix(Renderer::MATRIX_WORLD, Matrix4());
		window->check_for_updates();
		window->redraw_all();
		r->frame_end();
		frame.rgb.resize(640 * 480 * 3);
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glReadPixels(0, 0, 640, 480, GL_RGB, GL_UNSIGNED_BYTE, frame.rgb.data());
	}
	void finish() override {}
};

struct Log : SignalTarget {
	std::vector<std::string> events;
	void combo_selected(int i) { events.push_back("combo " + std::to_string(i)); }
};

class CompositesE2ETest : public ::testing::Test {
protected:
	static Main_SDL *main_sdl;
	static unsigned long x_window;
	static GuiLoop *loop;
	static TestTime *time;
	static PainterRenderer *painter;
	static Skin *skin;
	static GUI_Timer *timer;
	static GUI::Window *window;
	static ManualContainer *top;
	static GUI_EventTranslator *translator;

	static void SetUpTestSuite() {
		ASSERT_TRUE(own_x_server::start());
		Mutex_SDL::set_as_default();
		new IAPI_Persist;
		time = new TestTime;
		Renderer_GL14::set_as_default();
		Main_SDL::set_as_default();
		main_sdl = own_x_server::create_main(VideoMode(640, 480));
		ASSERT_NE(main_sdl->get_surface(), nullptr);
		painter = memnew(PainterRenderer);
		painter->set_screen_size(Point(640, 480));
		skin = memnew(Skin);
		timer = memnew(GUI_Timer);
		window = memnew(GUI::Window(painter, timer, skin));
		top = memnew(ManualContainer);
		window->set_root_frame(top);
		window->set_size(Point(640, 480));
		translator = new GUI_EventTranslator(window);
		loop = new GuiLoop;
		loop->window = window;
		loop->translator = translator;
		loop->timer = timer;
		main_sdl->set_main_loop(loop);
		x_window = sdl_window_id();
		ASSERT_NE(x_window, 0ul);
		ASSERT_EQ(system(("xdotool mousemove --sync --window " + std::to_string(x_window) + " 600 460").c_str()), 0);
	}
	// The GL context stays until the process ends: leaving the display
	// while Mesa's worker threads still run would lose their thread data.
	// The X server ends with this process (see own_x_server.h).
	static void TearDownTestSuite() {
		delete translator;
		memdelete(window);
		memdelete(timer);
		memdelete(skin);
		memdelete(painter);
		delete loop;
	}

	void run(const std::string &p_command, std::function<bool()> p_done) {
		SDL_Delay(50);
		loop->done = p_done;
		loop->command = p_command;
		loop->timed_out = false;
		main_sdl->run();
		EXPECT_FALSE(loop->timed_out) << p_command;
	}
	std::string xdo(const std::string &p_what) { return "xdotool " + p_what; }
	std::string click_at(Point p_pos) {
		return xdo("mousemove --sync --window " + std::to_string(x_window) + " " + std::to_string(p_pos.x) + " " + std::to_string(p_pos.y) + " click 1");
	}
	int margin(int p_box, Margin p_side) { return painter->get_stylebox_margin(skin->get_stylebox(p_box), p_side); }
	template <class T>
	T *place(T *p_frame, const Rect &p_rect) {
		top->add(p_frame, p_rect);
		window->set_tree_size_changed();
		p_frame->resize_tree(p_rect.size);
		return p_frame;
	}
};

Main_SDL *CompositesE2ETest::main_sdl = nullptr;
unsigned long CompositesE2ETest::x_window = 0;
GuiLoop *CompositesE2ETest::loop = nullptr;
TestTime *CompositesE2ETest::time = nullptr;
PainterRenderer *CompositesE2ETest::painter = nullptr;
Skin *CompositesE2ETest::skin = nullptr;
GUI_Timer *CompositesE2ETest::timer = nullptr;
GUI::Window *CompositesE2ETest::window = nullptr;
ManualContainer *CompositesE2ETest::top = nullptr;
GUI_EventTranslator *CompositesE2ETest::translator = nullptr;

TEST_F(CompositesE2ETest, ListBoxClickAndPageDown) {
	ListBox *box = place(memnew(ListBox), Rect(Point(10, 10), Point(200, 300)));
	GUI::List *list = box->get_list();
	for (int i = 0; i < 100; i++) {
		list->add_string(String("item ") + String::num(i));
	}
	const int ls = list->get_line_size();
	const int top_m = margin(SB_LIST_NORMAL, MARGIN_TOP);
	const int left_m = margin(SB_LIST_NORMAL, MARGIN_LEFT);
	run(click_at(Point(40, 10 + top_m + 2 * ls + ls / 2)), [&] { return list->get_selected(0) == 2; });
	// The selected box lies where the skin puts row 2.
	const GUI::Color sel = skin->get_stylebox(SB_LIST_SELECTED).flat.center;
	const int y2 = 10 + top_m + 2 * ls;
	EXPECT_EQ(loop->frame.at(10 + left_m, y2), sel);
	EXPECT_EQ(loop->frame.at(10 + left_m + 5, y2 + ls - 1), sel);
	EXPECT_NE(loop->frame.at(10 + left_m + 5, y2 + ls), sel);
	EXPECT_NE(loop->frame.at(10 + left_m + 5, y2 - 1), sel);

	const int v = list->get_visible_lines();
	ASSERT_GT(v, 0);
	run(xdo("key Next"), [&] { return list->get_selected(0) == 2 + v; });
	EXPECT_EQ(list->get_offset(), 2 + v + 1 - v);
	EXPECT_EQ(box->get_scroll_bar()->get_range()->get(), list->get_offset());
	const int y = 10 + top_m + (2 + v - list->get_offset()) * ls;
	EXPECT_EQ(loop->frame.at(10 + left_m + 5, y + 1), sel);
	memdelete(box);
}

TEST_F(CompositesE2ETest, ComboBoxOpensBelowAndChooses) {
	ComboBox *cb = place(memnew(ComboBox(ComboBox::MODE_SELECT)), Rect(Point(250, 20), Point(160, 24)));
	cb->add_string("alpha");
	cb->add_string("beta");
	cb->add_string("gamma");
	Log log;
	cb->selected_signal.connect(&log, &Log::combo_selected);
	Window *pw = cb->get_popup_window();
	const int arrow_w = cb->get_arrow_button()->get_size_cache().x;
	run(click_at(Point(250 + 160 - arrow_w / 2, 32)), [&] { return pw->is_visible(); });
	EXPECT_EQ(pw->get_pos(), Point(250, 44));
	const GUI::Color popup_edge = skin->get_stylebox(SB_COMBO_POPUP).flat.border_upleft;
	EXPECT_EQ(loop->frame.at(250, 44), popup_edge);
	EXPECT_EQ(loop->frame.at(300, 44), popup_edge);

	const int ls = cb->get_list()->get_line_size();
	const int list_top = 44 + margin(SB_COMBO_POPUP, MARGIN_TOP) + margin(SB_LIST_NORMAL, MARGIN_TOP);
	run(click_at(Point(290, list_top + ls + ls / 2)), [&] { return !pw->is_visible(); });
	EXPECT_EQ(cb->get_string(), "beta");
	EXPECT_EQ(log.events, (std::vector<std::string>{ "combo 1" }));
	memdelete(cb);
}

TEST_F(CompositesE2ETest, TextEditTypingAndUndo) {
	TextEdit *t = place(memnew(TextEdit), Rect(Point(20, 100), Point(400, 200)));
	run(click_at(Point(60, 150)), [&] { return t->has_focus(); });
	run(xdo("type --delay 20 'hello world'"), [&] { return t->get_text() == "hello world"; });
	run(xdo("key ctrl+z"), [&] { return t->get_text() == "hello worl"; });
	EXPECT_EQ(t->get_text(), "hello worl");
	// The frame shows the ten characters: text-coloured pixels end before
	// the place of the eleventh glyph.
	const int f = skin->get_font(FONT_TEXT_EDIT);
	const int x0 = 20 + margin(SB_TEXT_EDIT, MARGIN_LEFT);
	const int w10 = painter->get_font_string_width(f, "hello worl");
	const int y0 = 100 + margin(SB_TEXT_EDIT, MARGIN_TOP) + skin->get_constant(C_TEXT_EDIT_LINE_SPACING) / 2;
	const int rh = painter->get_font_height(f) + skin->get_constant(C_TEXT_EDIT_LINE_SPACING);
	const GUI::Color bg = loop->frame.at(x0 + w10 + 20, y0 + rh / 2);
	int inked_right = -1;
	for (int y = y0; y < y0 + rh; y++) {
		for (int x = x0; x < x0 + w10 + 30; x++) {
			if (loop->frame.at(x, y) != bg && loop->frame.at(x, y) != skin->get_color(COLOR_TEXT_EDIT_CURSOR)) {
				inked_right = std::max(inked_right, x);
			}
		}
	}
	EXPECT_GT(inked_right, x0 + w10 / 2);
	EXPECT_LT(inked_right, x0 + w10 + 1);
	memdelete(t);
}

} // namespace
