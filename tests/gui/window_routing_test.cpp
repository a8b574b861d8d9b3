/*
 * Drives a window tree with synthetic mouse, key and timer input and checks which frame receives
 * what, in which order. Recording frames, containers and listeners append lines to one shared log,
 * so a test compares an exact sequence that mixes frame events with signals. The fixture builds a
 * root window with two frames side by side, and the tests add popups, modals or plain child
 * windows to it. Tests usually clear the log after their setup and just before the step they
 * examine. State that leaves no log line, such as the grab, the modal stack or the queued update
 * rects, is read through WindowInspector.
 */
#include <gtest/gtest.h>

#include "gui/base/skin.h"
#include "gui/base/timer.h"
#include "support/error_capture.h"
#include "support/gui_reports.h"
#include "support/gui_test_frames.h"
#include "support/gui_window_inspector.h"
#include "support/test_painter.h"

using namespace GUI;

namespace {

typedef std::vector<std::string> Log;

// Formats a point as "(10,20)", without a space. Expected log lines spell this out literally, so a
// change here breaks them.
std::string pt(const Point &p) {
	return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}

// A widget that logs every input and focus event that reaches it.
class RecFrame : public Widget {
public:
	std::string name;
	// Not owned. Frames of one test share the log, which is what makes the order between them
	// visible.
	Log *log;
	// Makes mouse_button() end the event at this frame, so its parent container gets no line for
	// it.
	bool stop = false;
	bool use_keys = false;
	String tip;
	// Leaves its tree when a press reaches this frame.
	Frame *leave_on_press = nullptr;

	RecFrame(const std::string &p_name, Log *p_log) :
			name(p_name), log(p_log) {}
	// Logs before it stops the event or leaves the tree, so the line is there whatever follows. A
	// left press at (10,20) on A with no mask gives "A button 1 down (10,20) 0".
	void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_mask) override {
		log->push_back(name + " button " + std::to_string(p_button) + (p_pressed ? " down " : " up ") + pt(p_pos) + " " + std::to_string(p_mask));
		if (stop) {
			get_window()->stop_event();
		}
		// Releases are left out, so a click makes the frame leave at its press and the release
		// then meets a tree already changed. The leaving frame may be this one or the container
		// above it.
		if (p_pressed && leave_on_press) {
			leave_on_press->leave_tree();
		}
	}
	void ping() { log->push_back(name + " ping"); }
	void mouse_motion(const Point &p_pos, const Point &p_rel, int p_mask) override {
		log->push_back(name + " motion " + pt(p_pos) + " " + pt(p_rel) + " " + std::to_string(p_mask));
	}
	void mouse_doubleclick(const Point &p_pos, int p_mask) override {
		log->push_back(name + " double " + pt(p_pos) + " " + std::to_string(p_mask));
	}
	// The result tells the window whether the key was used. With the default false, the window
	// goes on to emit key_unhandled_signal.
	bool key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool, int) override {
		log->push_back(name + " key " + std::to_string(p_scancode) + (p_pressed ? " down" : " up") + " " + std::to_string(p_unicode));
		return use_keys;
	}
	void mouse_enter() override { log->push_back(name + " enter"); }
	void mouse_leave() override { log->push_back(name + " leave"); }
	void focus_enter() override { log->push_back(name + " focus"); }
	void focus_leave() override { log->push_back(name + " unfocus"); }
	String get_tooltip(const Point &) override { return tip; }
};

// A container that logs the events climbing to it.
class RecContainer : public ManualContainer {
public:
	std::string name;
	Log *log;
	String tip;
	RecContainer(const std::string &p_name, Log *p_log) :
			name(p_name), log(p_log) {}
	// Leaves out the mask, so a container's line ends at the position: "top button 1 down (10,20)"
	// against "A button 1 down (10,20) 0".
	void mouse_button(const Point &p_pos, int p_button, bool p_pressed, int) override {
		log->push_back(name + " button " + std::to_string(p_button) + (p_pressed ? " down " : " up ") + pt(p_pos));
	}
	bool key(unsigned long, unsigned long p_scancode, bool, bool, int) override {
		log->push_back(name + " key " + std::to_string(p_scancode));
		return false;
	}
	String get_tooltip(const Point &) override { return tip; }
};

// A timer service whose timers the test fires by hand.
class HandTimer : public Timer {
public:
	// A timer's id is its index here and in intervals, so the two must grow together and entries
	// must stay in place.
	std::vector<Method> methods;
	std::vector<int> intervals;
	std::vector<int> removed;
	// Nothing is scheduled. The first timer gets id 0, the second 1, and the method runs when a
	// test passes that id to fire().
	int create_timer(const Method &p_method, int p_interval) override {
		methods.push_back(p_method);
		intervals.push_back(p_interval);
		return (int)methods.size() - 1;
	}
	// Just notes the id. Erasing the entry would shift the ids of later timers.
	void remove_timer(int p_timer) override { removed.push_back(p_timer); }
	int get_interval(int p_timer) override { return intervals[p_timer]; }
	void change_timer_interval(int, int) override {}
	// The clock stands still, so time passes for the window only through fire().
	Uint32 get_tick_ms() override { return 0; }
	// Runs the callback at once, inside the call, so its effects can be checked on the next line.
	// The id must be one that create_timer() returned.
	void fire(int p_timer) { methods[p_timer].call(); }
};

struct Listener : SignalTarget {
	Log *log;
	std::string text;
	// Looked at when the signal arrives, so the logged text tells whether the popup was still
	// visible at that moment. Left null, cancel() logs "(hidden)".
	Window *watch = nullptr;
	void cancel() { log->push_back(text + (watch && watch->is_visible() ? " (shown)" : " (hidden)")); }
	// Keeps the scancode and the modifier mask, which is enough to tell which key came through and
	// with what held down.
	void unhandled(unsigned long, unsigned long p_code, bool, bool, int p_mask) {
		log->push_back("unhandled " + std::to_string(p_code) + " " + std::to_string(p_mask));
	}
	void tick() { log->push_back(text); }
};

// A root of 200 x 200 with frames A (0, 0, 100, 100) and B (100, 0, 100, 100)
// inside its root container's margins.
struct RoutingTest : ::testing::Test {
	// The painter, skin, timer and log stand before root because members are destroyed in reverse
	// order. Root holds pointers to the first three and removes its timer in its destructor, so
	// they must outlive it.
	TestPainter painter{ Point(640, 480), Color(0) };
	Skin skin;
	HandTimer timer;
	Log log;
	Window root{ &painter, &timer, &skin };
	RecContainer *top = nullptr;
	RecFrame *a = nullptr;
	RecFrame *b = nullptr;
	Point o; // the root container's margin offset

	void SetUp() override {
		top = memnew(RecContainer("top", &log));
		top->needed = Point(200, 100);
		a = memnew(RecFrame("A", &log));
		b = memnew(RecFrame("B", &log));
		top->add(a, Rect(Point(0, 0), Point(100, 100)));
		top->add(b, Rect(Point(100, 0), Point(100, 100)));
		root.set_root_frame(top);
		root.set_size(Point(640, 480));
		// Tests add this offset to positions they send to the root, so o + (10,20) arrives at A as
		// (10,20) and o + (150,10) lies over B.
		o = top->get_margin_offset();
	}

	// A child window with one recording frame covering it.
	Window *make_window(Window::Mode p_mode, const std::string &p_name, RecFrame **r_frame, Point p_pos, Point p_size) {
		// Returned without being shown, so a test can connect signals or set focus modes first.
		// The container is a plain one that logs nothing, so only the recording frame leaves
		// lines.
		Window *w = memnew(Window(&root, p_mode, Window::SIZE_NORMAL));
		ManualContainer *c = memnew(ManualContainer);
		c->needed = p_size;
		RecFrame *f = memnew(RecFrame(p_name, &log));
		c->add(f, Rect(Point(), p_size));
		w->set_root_frame(c);
		w->set_pos(p_pos);
		*r_frame = f;
		return w;
	}
};

// The cancel signal goes out while the popup is still visible, then it hides and the same press
// carries on to the root. A is entered and gets a motion with zero movement before the button, so
// it knows the pointer's place before the press.
TEST_F(RoutingTest, PressOutsidePopupCancelsItThenReachesTheWindowUnderThePointer) {
	RecFrame *pf = nullptr;
	Window *popup = make_window(Window::MODE_POPUP, "P", &pf, Point(300, 300), Point(50, 50));
	Listener l;
	l.log = &log;
	l.text = "cancel";
	l.watch = popup;
	popup->popup_cancel_signal.connect(&l, &Listener::cancel);
	popup->show();
	// Showing a popup makes it the active window and moves it to the end of the root's children.
	EXPECT_EQ(WindowInspector::active(root), popup);
	EXPECT_EQ(WindowInspector::children(root).back(), popup);
	log.clear();
	root.mouse_button(o + Point(10, 20), BUTTON_LEFT, true, 0);
	EXPECT_FALSE(popup->is_visible());
	EXPECT_EQ(WindowInspector::active(root), &root);
	EXPECT_EQ(log, (Log{ "cancel (shown)", "A enter", "A motion " + pt(Point(10, 20)) + " (0,0) 0", "A button 1 down (10,20) 0", "top button 1 down (10,20)" }));
	// A press inside a shown popup goes to it in its own coordinates.
	popup->show();
	log.clear();
	// The popup sits at (300,300), so the press is at (10,5) in the window, and the frame sees
	// that less the container's margin. The mask 1024 arrives unchanged.
	root.mouse_button(Point(310, 305), BUTTON_LEFT, true, 1024);
	EXPECT_EQ(log, (Log{ "P button 1 down " + pt(Point(10, 5) - popup->get_root_frame()->get_margin_offset()) + " 1024" }));
}

TEST_F(RoutingTest, ModalTakesEveryPressAndKeyAndPopupOverItClosesFirst) {
	RecFrame *mf = nullptr;
	Window *modal = make_window(Window::MODE_MODAL, "M", &mf, Point(300, 300), Point(50, 50));
	// Must come before show(), which gives the focus to the first stop it finds. Without it M
	// would have no focus and the key below would not reach it.
	mf->set_focus_mode(FOCUS_ALL);
	modal->show();
	EXPECT_EQ(modal->get_focused_child(), mf); // the first Tab stop
	log.clear();
	Point mo = modal->get_root_frame()->get_margin_offset();
	root.mouse_button(Point(305, 306) + mo, BUTTON_RIGHT, true, 0);
	root.mouse_button(Point(305, 306) + mo, BUTTON_RIGHT, false, 0);
	root.mouse_button(o + Point(10, 10), BUTTON_RIGHT, true, 0); // on the root: still M's
	root.key('x', KEY_x, true, false, 0);
	// The press over A leaves no line at all: it is kept from the root's frames, and M does not
	// cover that point. 120 is the code of 'x'.
	EXPECT_EQ(log, (Log{ "M button 3 down (5,6) 0", "M button 3 up (5,6) 0", "M key " + std::to_string(KEY_x) + " down 120" }));
	EXPECT_EQ(WindowInspector::active(root), modal);

	RecFrame *pf = nullptr;
	Window *popup = make_window(Window::MODE_POPUP, "P", &pf, Point(10, 300), Point(20, 20));
	popup->show();
	// The stack lists the latest window first. The press below takes off the popup alone, and the
	// modal beneath becomes active again.
	EXPECT_EQ(WindowInspector::modal_stack(root), (std::vector<Window *>{ popup, modal }));
	log.clear();
	root.mouse_button(o + Point(10, 10), BUTTON_MIDDLE, true, 0);
	EXPECT_FALSE(popup->is_visible());
	EXPECT_EQ(WindowInspector::modal_stack(root), std::vector<Window *>{ modal });
	EXPECT_EQ(WindowInspector::active(root), modal);
	// Destroying the active modal hands the input back to its parent.
	memdelete(modal);
	EXPECT_EQ(WindowInspector::active(root), &root);
	EXPECT_TRUE(WindowInspector::modal_stack(root).empty());
}

// A frame that leaves its tree from inside its own press stays alive, in its
// parent's list, for the code that goes on with it; from then on nothing of
// it takes input (the release of that click, a click at its place, the keys
// of the focus it had), no signal calls into it, and nothing shows it
// again. A root container that leaves is its window's still, and takes
// nothing either.
TEST_F(RoutingTest, AFrameThatLeftItsTreeTakesNothingMore) {
	struct Shape {
		const char *name;
		bool root;
	};
	// Each shape gets its own window and tree, since a frame that has left cannot be shown again
	// for the next round.
	for (const Shape &shape : { Shape{ "a child", false }, Shape{ "the root container", true } }) {
		SCOPED_TRACE(shape.name);
		RecContainer *c = memnew(RecContainer("c", &log));
		c->needed = Point(200, 100);
		RecFrame *x = memnew(RecFrame("X", &log));
		RecFrame *y = memnew(RecFrame("Y", &log));
		c->add(x, Rect(Point(0, 0), Point(100, 100)));
		c->add(y, Rect(Point(100, 0), Point(100, 100)));
		Window w(&painter, &timer, &skin);
		w.set_root_frame(c);
		w.set_size(Point(640, 480));
		Point m = c->get_margin_offset();
		x->set_focus_mode(FOCUS_ALL);
		Frame *leaving = shape.root ? (Frame *)c : (Frame *)x;
		x->leave_on_press = leaving;
		// Connected to X in both shapes. When the container leaves, X has not left by itself, yet
		// the signal must not reach it either.
		Signal<Method> signal;
		signal.connect(x, &RecFrame::ping);

		w.mouse_button(m + Point(10, 10), BUTTON_LEFT, true, 0);
		EXPECT_TRUE(leaving->has_left());
		EXPECT_EQ(w.get_focused_child(), nullptr);
		// Leaving does not unlink the frame: parent, child list and root frame all still hold it,
		// while the focus it took from this press is gone.
		EXPECT_EQ(x->get_parent(), c);
		EXPECT_TRUE(c->is_child(x));
		EXPECT_EQ(w.get_root_frame(), c);
		log.clear();
		w.mouse_button(m + Point(10, 10), BUTTON_LEFT, false, 0);
		w.mouse_motion(m + Point(20, 10), Point(10, 0), 0);
		w.mouse_button(m + Point(20, 10), BUTTON_LEFT, true, 0);
		w.mouse_button(m + Point(20, 10), BUTTON_LEFT, false, 0);
		w.key(0, KEY_TAB, true, false, 0);
		w.key('x', KEY_x, true, false, 0);
		signal.call();
		leaving->show();
		EXPECT_FALSE(leaving->is_visible());
		Log expected;
		if (!shape.root) {
			// The other child is still there, and takes what lands on it.
			w.mouse_button(m + Point(150, 10), BUTTON_LEFT, true, 0);
			expected = Log{ "Y button 1 down (50,10) 0", "c button 1 down (50,10)" };
		}
		// The prefix with its space matches whatever X logs, from buttons and keys to the ping of
		// the signal.
		for (const std::string &line : log) {
			EXPECT_NE(line.substr(0, 2), "X ") << line;
		}
		if (!shape.root) {
			// Only the end of the log is compared, because the container is still in the tree and
			// may log the earlier clicks. Y starts at x 100, so the press at 150 reaches it as 50.
			EXPECT_EQ(std::vector<std::string>(log.end() - (long)expected.size(), log.end()), expected);
		} else {
			// With the root container gone there is no frame left to take input, so not even the
			// container may log.
			EXPECT_TRUE(log.empty());
		}
		log.clear();
	}
}

TEST_F(RoutingTest, GrabKeepsTheMouseUntilEveryButtonIsUp) {
	// Puts the hover on A first, so its enter line falls before the clear.
	root.mouse_motion(o + Point(10, 10), Point(), 0);
	root.mouse_button(o + Point(10, 10), BUTTON_LEFT, true, 0);
	log.clear();
	// The grab sends motion to A even outside its 100 x 100 area, with positions such as (150,10)
	// and (-5,10) not clipped. A is told once that the pointer left.
	root.mouse_motion(o + Point(150, 10), Point(140, 0), 1);
	root.mouse_motion(o + Point(-5, 10), Point(-155, 0), 1);
	root.mouse_motion(o + Point(150, 10), Point(155, 0), 1);
	root.mouse_button(o + Point(150, 10), BUTTON_RIGHT, true, 0);
	// The left button began the grab, but the right one is still down, so A keeps it. The last
	// release ends it, and only after that release has climbed to top is B entered.
	root.mouse_button(o + Point(150, 10), BUTTON_LEFT, false, 0);
	EXPECT_EQ(WindowInspector::grab(root), a);
	root.mouse_button(o + Point(150, 10), BUTTON_RIGHT, false, 0);
	EXPECT_EQ(WindowInspector::grab(root), nullptr);
	EXPECT_EQ(log, (Log{ "A leave", "A motion (150,10) (140,0) 1", "A motion (-5,10) (-155,0) 1", "A motion (150,10) (155,0) 1",
							   "A button 3 down (150,10) 0", "top button 3 down (150,10)",
							   "A button 1 up (150,10) 0", "top button 1 up (150,10)",
							   "A button 3 up (150,10) 0", "top button 3 up (150,10)", "B enter" }));
}

TEST_F(RoutingTest, StopEventEndsTheClimb) {
	root.mouse_button(o + Point(1, 1), BUTTON_WHEEL_UP, true, 0);
	a->stop = true;
	root.mouse_button(o + Point(1, 1), BUTTON_WHEEL_UP, true, 0);
	// Three lines for two presses: the first reaches A and top, the second ends at A.
	EXPECT_EQ(log, (Log{ "A button 4 down (1,1) 0", "top button 4 down (1,1)", "A button 4 down (1,1) 0" }));
}

TEST_F(RoutingTest, WheelNeverGrabsNorFocuses) {
	a->set_focus_mode(FOCUS_CLICK);
	root.mouse_button(o + Point(1, 1), BUTTON_WHEEL_DOWN, true, 0);
	EXPECT_EQ(WindowInspector::grab(root), nullptr);
	EXPECT_EQ(root.get_focused_child(), nullptr);
	// A right press does not focus A even though it accepts click focus. It is released before the
	// left press so that one starts without a grab.
	root.mouse_button(o + Point(1, 1), BUTTON_RIGHT, true, 0);
	EXPECT_EQ(root.get_focused_child(), nullptr);
	root.mouse_button(o + Point(1, 1), BUTTON_RIGHT, false, 0);
	root.mouse_button(o + Point(1, 1), BUTTON_LEFT, true, 0);
	EXPECT_EQ(root.get_focused_child(), a);
	root.clear_focus();
	// The focus is expected to stay on A after clear_focus().
	EXPECT_EQ(root.get_focused_child(), a);
}

TEST_F(RoutingTest, TabWalksTheStopsAndKeysNeverClimb) {
	RecFrame *c = memnew(RecFrame("C", &log));
	top->add(c, Rect(Point(0, 0), Point(1, 1)));
	a->set_focus_mode(FOCUS_ALL);
	// Click focus alone keeps B out of the Tab cycle, so the stops are A and C.
	b->set_focus_mode(FOCUS_CLICK);
	c->set_focus_mode(FOCUS_ALL);
	Listener l;
	l.log = &log;
	root.key_unhandled_signal.connect(&l, &Listener::unhandled);
	// The order is asked from the container, not assumed, so the test holds whichever of A and C
	// comes first. Passing null asks for the first stop.
	Frame *first = top->next_in_focus(nullptr);
	Frame *second = top->next_in_focus(first);
	ASSERT_TRUE(first && second && first != second);
	root.key(0, KEY_TAB, true, false, 0);
	EXPECT_EQ(root.get_focused_child(), first);
	root.key(0, KEY_TAB, true, false, 0);
	EXPECT_EQ(root.get_focused_child(), second);
	root.key(0, KEY_TAB, true, false, 0); // wraps, never reaching B
	EXPECT_EQ(root.get_focused_child(), first);
	// Shift+Tab walks backwards and wraps as well: from the first stop it lands on the second,
	// which is the last.
	root.key(0, KEY_TAB, true, false, KEY_MASK_SHIFT);
	EXPECT_EQ(root.get_focused_child(), second);
	log.clear();
	root.key('q', KEY_q, true, false, KEY_MASK_CTRL);
	// No line from top stands between the two, which shows that an unused key goes straight from
	// the focused frame to the signal. 113 is 'q' and 8192 the Ctrl mask passed in.
	EXPECT_EQ(log, (Log{ ((RecFrame *)second)->name + " key " + std::to_string(KEY_q) + " down 113", "unhandled " + std::to_string(KEY_q) + " 8192" }));
}

TEST_F(RoutingTest, EscapeInTopPopupCancelsHidesThenReportsUnhandled) {
	RecFrame *pf = nullptr;
	Window *popup = make_window(Window::MODE_POPUP, "P", &pf, Point(300, 300), Point(20, 20));
	Listener l;
	l.log = &log;
	l.text = "cancel";
	l.watch = popup;
	popup->popup_cancel_signal.connect(&l, &Listener::cancel);
	// Connected to the popup and not to the root: the popup itself reports the key, even though
	// the same key closes it. P has no focus mode set, so no key line of its own is expected.
	popup->key_unhandled_signal.connect(&l, &Listener::unhandled);
	popup->show();
	log.clear();
	root.key(0, KEY_ESCAPE, true, false, 0);
	EXPECT_EQ(log, (Log{ "cancel (shown)", "unhandled " + std::to_string(KEY_ESCAPE) + " 0" }));
	EXPECT_FALSE(popup->is_visible());
	EXPECT_EQ(WindowInspector::active(root), &root);
}

TEST_F(RoutingTest, ModalShowLeavesTheHoverFrame) {
	root.mouse_motion(o + Point(10, 10), Point(), 0);
	RecFrame *mf = nullptr;
	Window *modal = make_window(Window::MODE_MODAL, "M", &mf, Point(300, 300), Point(20, 20));
	// Drops the lines from the motion above. A's leave must then come from show() itself, with no
	// further mouse movement.
	log.clear();
	modal->show();
	EXPECT_EQ(log, (Log{ "A leave" }));
	EXPECT_EQ(WindowInspector::hover(root), nullptr);
}

TEST_F(RoutingTest, NormalChildWindowTakesThePressesThatLandOnIt) {
	RecFrame *nf = nullptr;
	// Placed over A, 50 to the right of the root's margin offset. A press at o + (55,6) plus N's
	// own margin therefore arrives at N as (5,6).
	Window *normal = make_window(Window::MODE_NORMAL, "N", &nf, Point(o.x + 50, o.y), Point(40, 40));
	normal->show();
	EXPECT_EQ(WindowInspector::active(root), &root); // showing it changes nothing
	log.clear();
	Point no = normal->get_root_frame()->get_margin_offset();
	// Over N, which covers part of A: N gets it in its own coordinates.
	root.mouse_button(o + Point(55, 6) + no, BUTTON_LEFT, true, 0);
	EXPECT_EQ(WindowInspector::active(root), normal);
	// Ends the grab this press gave N. Otherwise the next press would go to N rather than to the
	// window under the pointer.
	root.mouse_button(o + Point(55, 6) + no, BUTTON_LEFT, false, 0);
	// Beside it the root's frames have it again.
	root.mouse_button(o + Point(10, 10), BUTTON_RIGHT, true, 0);
	EXPECT_EQ(WindowInspector::active(root), &root);
	root.mouse_button(o + Point(10, 10), BUTTON_RIGHT, false, 0);
	EXPECT_EQ(log, (Log{ "N button 1 down (5,6) 0", "N button 1 up (5,6) 0", "A button 3 down (10,10) 0", "top button 3 down (10,10)",
						   "A button 3 up (10,10) 0", "top button 3 up (10,10)" }));

	// While a root frame holds the grab, a further press stays with it.
	root.mouse_button(o + Point(10, 10), BUTTON_LEFT, true, 0);
	log.clear();
	// The point lies over N, but the left button is still held on A. A gets the press in its own
	// coordinates and the root stays active.
	root.mouse_button(o + Point(55, 6) + no, BUTTON_RIGHT, true, 0);
	EXPECT_EQ(WindowInspector::active(root), &root);
	EXPECT_EQ(log[0], "A button 3 down " + pt(Point(55, 6) + no) + " 0");
}

// The x offsets use different decimal places, so a skipped or doubled ancestor shows in the sum:
// 10 + 100 = 110, then + 1000 = 1110.
TEST_F(RoutingTest, GlobalPositionSumsEveryAncestor) {
	Window *w1 = memnew(Window(&root));
	Window *w2 = memnew(Window(w1));
	Window *w3 = memnew(Window(w2));
	w1->set_pos(Point(10, 0));
	w2->set_pos(Point(100, 0));
	w3->set_pos(Point(1000, 5));
	EXPECT_EQ(w2->get_global_pos(), Point(110, 0));
	EXPECT_EQ(w3->get_global_pos(), Point(1110, 5));
}

TEST_F(RoutingTest, SizeModesPlaceTheWindowOnTheDisplay) {
	struct Case {
		Window::SizeMode mode;
		Point min;
		Point pos;
		Point want_pos;
		Point want_size;
	};
	// On the 640 x 480 display a centred 100 x 50 window lands at (540/2, 430/2) = (270,215). The
	// toplevel mode takes three quarters, 480 x 360, and centres that at (80,60). A normal window
	// is pushed back inside: x 600 becomes 640 - 100 = 540, y 470 becomes 480 - 50 = 430, and
	// negative values become 0.
	const Case cases[] = {
		{ Window::SIZE_CENTER, Point(100, 50), Point(), Point(270, 215), Point(100, 50) },
		{ Window::SIZE_TOPLEVEL_CENTER, Point(100, 50), Point(), Point(80, 60), Point(480, 360) },
		{ Window::SIZE_NORMAL, Point(100, 50), Point(600, -10), Point(540, 0), Point(100, 50) },
		{ Window::SIZE_NORMAL, Point(100, 50), Point(-20, 470), Point(0, 430), Point(100, 50) },
	};
	for (const Case &c : cases) {
		Window *w = memnew(Window(&root, Window::MODE_NORMAL, c.mode));
		ManualContainer *mc = memnew(ManualContainer);
		// Set to the wanted minimum first so the margins can be measured. If the container then
		// reports 108 for 100, the excess of 8 is taken off and needed becomes 92.
		mc->needed = c.min;
		w->set_root_frame(mc);
		// The container's style box may add margins to the minimum.
		mc->needed = c.min - (mc->get_minimum_size() - c.min);
		w->set_pos(c.pos);
		w->show();
		EXPECT_EQ(mc->get_minimum_size(), c.min);
		EXPECT_EQ(w->get_size(), c.want_size) << c.mode;
		EXPECT_EQ(w->get_pos(), c.want_pos) << c.mode;
		memdelete(w);
	}
}

TEST_F(RoutingTest, SetPosQueuesOldAndNewArea) {
	Window *w = memnew(Window(&root));
	w->set_size(Point(10, 10));
	w->show();
	// Showing the window may queue areas too, so the list is emptied to leave just what the move
	// adds. The new area comes first, then the old one at (0,0).
	WindowInspector::clear_update_rects(root);
	w->set_pos(Point(100, 100));
	EXPECT_EQ(WindowInspector::update_rects(root), (std::vector<Rect>{ Rect(Point(100, 100), Point(10, 10)), Rect(Point(0, 0), Point(10, 10)) }));
}

// Draws a frame that asks for a repaint from inside its drawing.
class SelfUpdater : public RecFrame {
public:
	using RecFrame::RecFrame;
	// The list of update rects is locked while painting, so this request is refused with an error
	// and not queued for the next round.
	void draw(const Point &, const Point &, const Rect &) override {
		log->push_back(name + " draw");
		get_window()->update(Rect(Point(), Point(2, 2)));
	}
};

TEST_F(RoutingTest, RepaintOrderSignalsAndLockedList) {
	SelfUpdater *s = memnew(SelfUpdater("S", &log));
	top->add(s, Rect(Point(0, 0), Point(5, 5)));
	Listener once;
	once.log = &log;
	once.text = "update";
	Listener each;
	each.log = &log;
	each.text = "frame";
	struct Adder : SignalTarget {
		Window *w;
		Listener *l;
		void add() { w->update_signal.connect(l, &Listener::tick); }
	} adder;
	adder.w = &root;
	adder.l = &once;
	// Connections to update_signal last for one emission: the adder runs in the first check, what
	// it connected runs in the second, and the third logs neither. Those on frame_signal stay.
	root.update_signal.connect(&adder, &Adder::add);
	root.frame_signal.connect(&each, &Listener::tick);
	WindowInspector::clear_update_rects(root);
	// Overlaps S, which lies at the container's origin, so the repaint has to draw it.
	root.add_update_rect(Rect(o, Point(3, 3)));
	log.clear();
	painter.clear_calls();
	ErrorCapture cap;
	root.check_for_updates();
	EXPECT_EQ(log, (Log{ "frame", "S draw" }));
	EXPECT_EQ(gui_messages(cap), Log{ "update rect list locked" });
	EXPECT_EQ(painter.calls_of(TestPainter::CALL_UPDATE_SCREEN_RECT).size(), 1u);
	log.clear();
	root.check_for_updates();
	// The connection made inside the handler runs now, once.
	EXPECT_EQ(log, (Log{ "update", "frame" }));
	log.clear();
	root.check_for_updates();
	EXPECT_EQ(log, Log{ "frame" });

	// No local updates on the root: nothing queued, nothing painted, but
	// redraw_all paints.
	root.set_no_local_updates(true);
	root.add_update_rect(Rect(o, Point(3, 3)));
	log.clear();
	cap.clear();
	root.check_for_updates();
	EXPECT_EQ(log, Log{ "frame" });
	root.redraw_all();
	EXPECT_EQ(log, (Log{ "frame", "S draw" }));
	// Still the one call from the first check, as nothing cleared the painter's list since.
	// redraw_all() draws the frames without adding a screen rect update.
	EXPECT_EQ(painter.calls_of(TestPainter::CALL_UPDATE_SCREEN_RECT).size(), 1u);

	// Built without painter, timer or skin, so it is no root. Its frame signal still fires, and
	// the check reports the error.
	Window orphan;
	Listener ol;
	ol.log = &log;
	ol.text = "orphan frame";
	orphan.frame_signal.connect(&ol, &Listener::tick);
	log.clear();
	cap.clear();
	orphan.check_for_updates();
	EXPECT_EQ(log, Log{ "orphan frame" });
	EXPECT_EQ(gui_messages(cap), Log{ "Not Root!" });
}

TEST_F(RoutingTest, TooltipShowsOnTheSecondTickAndHidesOverAnotherFrame) {
	// The root creates its tooltip timer when constructed, so it is timer 0 before the test does
	// anything.
	ASSERT_EQ(timer.intervals.size(), 1u);
	EXPECT_EQ(timer.intervals[0], 250);
	int font = painter.create_font(10, 8);
	int glyph = painter.make_bitmap(Point(16, 16), Color(255));
	for (char ch = 'a'; ch <= 'z'; ch++) {
		painter.font_add_char(font, ch, glyph, Rect(Point(0, 0), Point(5, 8)), 0);
	}
	// Set on the container while the pointer rests over A, so the tooltip lookup has to climb to
	// the parent.
	top->tip = "box";
	root.mouse_motion(o + Point(20, 30), Point(), 0);
	timer.fire(0);
	Window *tip = WindowInspector::tooltip_window(root);
	EXPECT_FALSE(tip->is_visible());
	timer.fire(0);
	ASSERT_TRUE(tip->is_visible());
	// The tooltip opens 10 right of and 10 below the pointer: (20,30) gives (30,40).
	EXPECT_EQ(tip->get_pos(), o + Point(30, 40));
	EXPECT_EQ(tip->get_size(), Point(painter.get_font_string_width(skin.get_font(FONT_TOOLTIP), "box") + 8, painter.get_font_height(skin.get_font(FONT_TOOLTIP)) + 8));
	EXPECT_EQ(WindowInspector::children(root).back(), tip);
	timer.fire(0); // shown once until the next reset
	root.mouse_motion(o + Point(21, 30), Point(1, 0), 0); // same frame: stays
	EXPECT_TRUE(tip->is_visible());
	// Crosses from A to B, which hides the tooltip and sets the tick count back to 0, so two more
	// ticks are needed before another could show.
	root.mouse_motion(o + Point(150, 30), Point(129, 0), 0);
	EXPECT_FALSE(tip->is_visible());
	EXPECT_EQ(WindowInspector::tooltip_ticks(root), 0);
	top->tip = "";
	timer.fire(0);
	timer.fire(0);
	EXPECT_FALSE(tip->is_visible());
}

TEST(GuiWindowLifetime, RootRemovesItsTooltipTimer) {
	TestPainter painter;
	Skin skin;
	HandTimer timer;
	{
		// The inner scope destroys the root before the timer is inspected. The removed list must
		// then hold id 0 exactly once.
		Window root(&painter, &timer, &skin);
		EXPECT_EQ(WindowInspector::tooltip_timer(root), 0);
	}
	EXPECT_EQ(timer.removed, std::vector<int>{ 0 });
}

} // namespace
