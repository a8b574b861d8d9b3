/*
 * Pushes hand-built input events into a GUI_EventTranslator and compares text lines for what came
 * out of the window behind it. The fixture puts a logging widget inside a container, makes that
 * container the root frame and gives the widget the focus, so that mouse events can find it by
 * position and keys by focus. The widget's input handlers append their lines to one shared log,
 * which a test compares in order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/base/container.h"
#include "gui/base/skin.h"
#include "gui/base/window.h"
#include "gui_bindings/gui_event_translator.h"
#include "os/keyboard.h"
#include "support/test_painter.h"

namespace {

typedef std::vector<std::string> Log;

// Covers the whole root window and logs what reaches it.
class Rec : public GUI::Widget {
public:
	Log *log;
	explicit Rec(Log *p_log) :
			log(p_log) {}
	void mouse_button(const GUI::Point &p, int b, bool down, int mask) override {
		log->push_back("button " + std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(b) + (down ? " down " : " up ") + std::to_string(mask));
		get_window()->stop_event();
	}
	void mouse_motion(const GUI::Point &p, const GUI::Point &r, int mask) override {
		log->push_back("motion " + std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(mask));
		get_window()->stop_event();
	}
	void mouse_doubleclick(const GUI::Point &p, int mask) override {
		log->push_back("double " + std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(mask));
	}
	bool key(unsigned long u, unsigned long code, bool down, bool echo, int mask) override {
		log->push_back("key " + std::to_string(u) + " " + std::to_string(code) + (down ? " down" : " up") + (echo ? " echo " : " ") + std::to_string(mask));
		return true;
	}
	GUI::Frame *get_child_at_pos(const GUI::Point &p_pos, const GUI::Point &, GUI::Point *r_local) override {
		*r_local = p_pos;
		return this;
	}
};

class Holder : public GUI::Container {
public:
	GUI::Point get_minimum_size_internal() override { return GUI::Point(); }
	void resize_internal(const GUI::Point &) override {}
	GUI::Frame *get_child_at_pos(const GUI::Point &p_pos, const GUI::Point &p_size, GUI::Point *r_local) override {
		// Hands the lookup to the first child with position and size unchanged, so a child must
		// have been added before a mouse event comes in.
		return first_child().get()->get_child_at_pos(p_pos, p_size, r_local);
	}
};

struct TranslatorTest : ::testing::Test {
	// Members are built in this order: root takes the addresses of painter and skin, and
	// translator that of root, so each must stand after what it points to.
	TestPainter painter{ GUI::Point(100, 100), GUI::Color(0) };
	GUI::Skin skin;
	GUI::Window root{ &painter, nullptr, &skin };
	Log log;
	GUI_EventTranslator translator{ &root };

	void SetUp() override {
		Holder *h = memnew(Holder);
		Rec *r = memnew(Rec(&log));
		h->add_frame_internal(r, false);
		root.set_root_frame(h);
		root.set_size(GUI::Point(100, 100));
		r->set_focus_mode(GUI::FOCUS_ALL);
		root.set_focus(r);
	}
};

TEST_F(TranslatorTest, EventsReachTheWindow) {
	InputEvent k;
	k.type = InputEvent::KEY;
	k.key.mod.shift = true;
	k.key.mod.control = true;
	k.key.pressed = true;
	k.key.scancode = KEY_a;
	k.key.unicode = 0xE9;
	translator.push_event(k);
	// Drops shift and control, which would otherwise carry over from the press; key code and
	// character stay as they were.
	k.key.mod = InputModifierStatus();
	k.key.mod.alt = true;
	k.key.mod.meta = true;
	k.key.pressed = false;
	k.key.echo = true;
	translator.push_event(k);

	InputEvent m;
	m.type = InputEvent::MOUSE_MOTION;
	m.mouse_motion.x = -3;
	m.mouse_motion.y = 7;
	m.mouse_motion.relative_x = -2;
	m.mouse_motion.relative_y = 1;
	m.mouse_motion.button_mask = 5;
	m.mouse_motion.mod.shift = true; // not read
	translator.push_event(m);

	InputEvent b;
	b.type = InputEvent::MOUSE_BUTTON;
	b.mouse_button.x = 4;
	b.mouse_button.y = 5;
	b.mouse_button.button_index = GUI::BUTTON_WHEEL_DOWN;
	b.mouse_button.pressed = true;
	b.mouse_button.doubleclick = true;
	b.mouse_button.mod.control = true;
	translator.push_event(b);

	// Control alone gives 8192 in the button line, so shift adds 1024 in the first key line (9216
	// - 8192). Alt and meta together give 6144. The motion line carries just the button mask 5.
	// One button event flagged as a double click yields two lines, the press first.
	EXPECT_EQ(log, (Log{ "key 233 " + std::to_string(KEY_a) + " down 9216",
						   "key 233 " + std::to_string(KEY_a) + " up echo 6144",
						   "motion -3,7 -2,1 5",
						   "button 4,5 5 down 8192",
						   "double 4,5 8192" }));
}

TEST_F(TranslatorTest, OtherEventsChangeNothing) {
	for (int type : { (int)InputEvent::NONE, (int)InputEvent::JOYSTICK_MOTION, (int)InputEvent::JOYSTICK_BUTTON, 77 }) {
		InputEvent e;
		e.type = (InputEvent::Type)type;
		// With pressed set for each kind, an event wrongly taken for a key or a button would leave
		// a line in the log.
		e.joy_button.pressed = true;
		e.key.pressed = true;
		e.mouse_button.pressed = true;
		translator.push_event(e);
	}
	EXPECT_TRUE(log.empty());
	EXPECT_EQ(GUI_EventTranslator::get_mod(InputModifierStatus()), 0);
}

} // namespace
