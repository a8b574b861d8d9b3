#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gui/base/range.h"
#include "gui/base/walk.h"
#include "gui/containers/box_container.h"
#include "gui/widgets/button.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/menu_box.h"
#include "gui/widgets/option_box.h"
#include "gui/widgets/popup_menu.h"
#include "gui/widgets/slider.h"
#include "gui/widgets/tree.h"
#include "support/error_capture.h"
#include "support/gui_test_frames.h"
#include "support/gui_window_inspector.h"

using namespace GUI;

namespace {

// Where an acting widget takes its action: one of the toolkit's walks,
// deliveries or emissions that goes on after the call.
enum Hook {
	IN_DRAW,
	IN_RESIZE,
	IN_MINIMUM_SIZE,
	IN_PRESS,
	IN_MOTION,
	IN_KEY,
	IN_FOCUS_ENTER,
	IN_FOCUS_LEAVE,
	IN_SKIN_CHANGED,
	IN_FOCUS_WALK,
	IN_SIGNAL,
	HOOK_COUNT
};

const char *const HOOK_NAMES[HOOK_COUNT] = { "draw", "resize", "minimum size", "press", "motion", "key", "focus enter",
	"focus leave", "skin changed", "focus walk", "signal" };

// A widget that runs an action once, from the hook it is given; it tells
// whether it is still there.
class ActingWidget : public Widget {
public:
	Hook hook = HOOK_COUNT;
	std::function<void()> act;
	bool *alive;
	Signal<Method> poke_signal;

	explicit ActingWidget(bool *p_alive) :
			alive(p_alive) {
		*alive = true;
		set_focus_mode(FOCUS_ALL);
		set_minimum_size(Point(20, 20));
		poke_signal.connect(this, &ActingWidget::poked);
	}
	void poked() { fire(IN_SIGNAL); }
	~ActingWidget() override { *alive = false; }

	void fire(Hook p_hook) {
		if (p_hook == hook && act) {
			std::function<void()> a = act;
			act = nullptr;
			a();
		}
	}
	void draw(const Point &, const Point &, const Rect &) override { fire(IN_DRAW); }
	void resize(const Point &) override { fire(IN_RESIZE); }
	Point get_minimum_size_internal() override {
		fire(IN_MINIMUM_SIZE);
		return Point(20, 20);
	}
	void mouse_button(const Point &, int, bool p_pressed, int) override {
		if (p_pressed) {
			fire(IN_PRESS);
			poke_signal.call(); // the emission the signal hook acts from
		}
	}
	void mouse_motion(const Point &, const Point &, int) override { fire(IN_MOTION); }
	bool key(unsigned long, unsigned long, bool, bool, int) override {
		fire(IN_KEY);
		return false; // the window goes on with the key
	}
	void focus_enter() override { fire(IN_FOCUS_ENTER); }
	void focus_leave() override { fire(IN_FOCUS_LEAVE); }
	void skin_changed() override { fire(IN_SKIN_CHANGED); }
	Frame *next_in_focus(Frame *p_from) override {
		fire(IN_FOCUS_WALK);
		return Widget::next_in_focus(p_from);
	}
};

// What the action takes apart: the toolkit's own frees.
enum Action {
	CLEAR, // the container the widget is in is cleared
	FREE_SIBLING, // a frame beside it is freed by the toolkit
	FREE_CONTAINER, // its container, and so the widget, is freed
	ACTION_COUNT
};

const char *const ACTION_NAMES[ACTION_COUNT] = { "clear", "free a sibling", "free the container" };

// A window whose root holds a box of three acting widgets; the middle one
// acts.
struct WalkCase : GuiWindowTest, SignalTarget {
	VBoxContainer *root = nullptr;
	VBoxContainer *box = nullptr;
	ActingWidget *w[3] = {};
	bool alive[3] = {};
	bool box_alive = false;
	int resizes = 0;

	void SetUp() override {
		root = memnew(VBoxContainer);
		window.set_root_frame(root);
		window.set_size(Point(200, 200));
		build();
	}
	// A box of three widgets in the root, in place of what was there.
	void build() {
		release();
		if (box_alive) {
			memdelete(box);
		}
		box = memnew(VBoxContainer);
		box_alive = true;
		root->add_frame(box, 1);
		box->deleted_signal.connect(this, &WalkCase::box_deleted);
		for (int i = 0; i < 3; i++) {
			w[i] = memnew(ActingWidget(&alive[i]));
			box->add_frame(w[i], 0);
		}
		window.check_for_updates();
	}
	// Frames a clear handed back are the test's to free.
	void release() {
		for (int i = 0; i < 3; i++) {
			if (alive[i] && !w[i]->get_parent()) {
				memdelete(w[i]);
			}
		}
	}
	void TearDown() override { release(); }
	void box_deleted() { box_alive = false; }

	Point centre(Frame *p_frame) { return p_frame->get_global_pos() + Point(10, 10); }

	std::function<void()> action(Action p_action) {
		switch (p_action) {
			case CLEAR:
				return [this]() { box->clear(); };
			case FREE_SIBLING:
				return [this]() { Frame::free_frame(w[2]); };
			case FREE_CONTAINER:
				return [this]() { Frame::free_frame(box); };
			default:
				return nullptr;
		}
	}

	// Runs the walk that reaches the hook.
	void drive(Hook p_hook) {
		ActingWidget *a = w[1];
		switch (p_hook) {
			case IN_DRAW:
				window.redraw_all();
				break;
			case IN_RESIZE:
				resizes++;
				window.set_size(Point(200 + resizes, 200));
				break;
			case IN_MINIMUM_SIZE:
				window.set_tree_size_changed();
				window.check_for_updates();
				break;
			case IN_PRESS:
			case IN_SIGNAL:
			case IN_FOCUS_ENTER: {
				Point p = centre(a);
				window.mouse_button(p, BUTTON_LEFT, true, 0);
				window.mouse_button(p, BUTTON_LEFT, false, 0);
			} break;
			case IN_MOTION:
				window.mouse_motion(centre(a), Point(1, 1), 0);
				break;
			case IN_KEY:
				window.key('a', 0, true, false, 0);
				break;
			case IN_FOCUS_LEAVE:
			case IN_FOCUS_WALK:
				window.key(0, KEY_TAB, true, false, 0);
				break;
			case IN_SKIN_CHANGED:
				window.skin_changed();
				break;
			default:
				break;
		}
	}
};

TEST_F(WalkCase, WhatAHandlerFreesWaitsForTheWalkThatCalledIt) {
	for (int h = 0; h < HOOK_COUNT; h++) {
		for (int a = 0; a < ACTION_COUNT; a++) {
			SCOPED_TRACE(std::string(HOOK_NAMES[h]) + ", " + ACTION_NAMES[a]);
			build(); // a fresh tree for each case
			if (h == IN_KEY || h == IN_FOCUS_LEAVE) {
				w[1]->get_focus();
			}
			if (h == IN_FOCUS_WALK) {
				w[0]->get_focus();
			}
			w[1]->hook = (Hook)h;
			w[1]->act = action((Action)a);
			drive((Hook)h);

			if (alive[1]) {
				EXPECT_EQ(w[1]->act, nullptr) << "the hook was not reached";
			}
			EXPECT_EQ(Walk::retired_count(), 0u) << "something waits after the walk returned";
			EXPECT_FALSE(Walk::active());
			switch ((Action)a) {
				case CLEAR:
					EXPECT_TRUE(box->first_child().end());
					for (int i = 0; i < 3; i++) {
						EXPECT_TRUE(alive[i]);
						EXPECT_EQ(w[i]->get_parent(), nullptr);
						EXPECT_EQ(w[i]->get_window(), nullptr);
					}
					break;
				case FREE_SIBLING:
					EXPECT_FALSE(alive[2]);
					EXPECT_TRUE(alive[1]);
					EXPECT_FALSE(box->is_child(w[2]));
					break;
				case FREE_CONTAINER:
					EXPECT_FALSE(box_alive);
					EXPECT_FALSE(alive[1]);
					EXPECT_TRUE(root->first_child().end());
					break;
				default:
					break;
			}
			// The window works on.
			window.set_tree_size_changed();
			window.check_for_updates();
			window.redraw_all();
			window.mouse_button(Point(10, 10), BUTTON_LEFT, true, 0);
			window.mouse_button(Point(10, 10), BUTTON_LEFT, false, 0);
		}
	}
}

// A line edit whose lost-focus handler clears its container: the click
// that moves the focus goes on without the frames it held.
TEST_F(WalkCase, ALostFocusHandlerThatClearsLeavesTheFocusWhole) {
	LineEdit *edit = memnew(LineEdit(String(), false));
	box->add_frame(edit, 0);
	window.check_for_updates();
	edit->get_focus();
	ASSERT_EQ(window.get_focused_child(), edit);
	struct Clearer : SignalTarget {
		VBoxContainer *box;
		void lost() { box->clear(); }
	} clearer;
	clearer.box = box;
	edit->lost_focus_signal.connect(&clearer, &Clearer::lost);
	Point p = centre(w[0]);
	window.mouse_button(p, BUTTON_LEFT, true, 0);
	window.mouse_button(p, BUTTON_LEFT, false, 0);
	// The new focus left the window with the clear: nothing has it.
	EXPECT_EQ(window.get_focused_child(), nullptr);
	EXPECT_EQ(edit->get_window(), nullptr);
	EXPECT_EQ(Walk::retired_count(), 0u);
	memdelete(edit);
}

// A range replaced from a handler of its own value signal waits until the
// emission is over, then goes.
TEST(WalkRange, ARangeReplacedFromItsOwnSignalWaitsForTheEmission) {
	HSlider &slider = *memnew(HSlider);
	struct Replacer : SignalTarget {
		HSlider *slider;
		size_t waiting = 0;
		void changed(double) {
			slider->set_range(memnew(Range), true);
			waiting = Walk::retired_count();
		}
	} replacer;
	replacer.slider = &slider;
	RangeBase *old = slider.get_range();
	old->value_changed_signal.connect(&replacer, &Replacer::changed);
	old->set(50);
	EXPECT_EQ(replacer.waiting, 1u);
	EXPECT_EQ(Walk::retired_count(), 0u);
	EXPECT_NE(slider.get_range(), old);
	// Outside any walk a replaced range goes at once.
	slider.set_range(memnew(Range), true);
	EXPECT_EQ(Walk::retired_count(), 0u);
	memdelete(&slider);
}

// A frame whose set_parent leaves the base call out is still its
// container's: the container records the link itself.
class MuteParent : public Widget {
public:
	void set_parent(Container *) override {}
};

TEST_F(WalkCase, ASetParentOverrideCannotLoseTheContainersLink) {
	MuteParent *m = memnew(MuteParent);
	box->add_frame(m, 0);
	EXPECT_EQ(m->get_parent(), box);
	memdelete(m);
	EXPECT_FALSE(box->is_child(m));
	MuteParent *n = memnew(MuteParent);
	box->add_frame(n, 0);
	box->clear();
	EXPECT_EQ(n->get_parent(), nullptr);
	EXPECT_TRUE(root->add_frame_internal(n, false) != nullptr) << "handed back, it is nobody's child";
	window.check_for_updates();
}

// Frames whose set_window leaves the base call out: the window link is
// still the toolkit's. Each records whether the link was in place when it
// was told.
template <class Base>
class MuteWindow : public Base {
public:
	std::vector<bool> linked_when_told;
	void set_window(Window *p_window) override { linked_when_told.push_back(this->get_window() == p_window); }
};

// How a frame in a window goes.
enum Drop {
	DROP_FREE, // freed where it is
	DROP_CLEAR, // handed back by a clear, then freed
	DROP_WINDOW_FIRST, // handed back, its old window freed before it
	DROP_COUNT
};

const char *const DROP_NAMES[DROP_COUNT] = { "freed in place", "cleared, then freed", "cleared, its window freed first" };

TEST(WalkWindowLink, ASetWindowOverrideCannotLoseTheWindowLink) {
	TestPainter painter(Point(200, 200), Color(0));
	Skin skin;
	for (bool container : { false, true }) {
		for (int d = 0; d < DROP_COUNT; d++) {
			SCOPED_TRACE(std::string(container ? "a box" : "a widget") + ", " + DROP_NAMES[d]);
			Window *window = memnew(Window(&painter, nullptr, &skin));
			VBoxContainer *root = memnew(VBoxContainer);
			window->set_root_frame(root);
			window->set_size(Point(200, 200));
			// The frame the window comes to point at: the widget itself, or
			// a plain child of the box.
			Frame *top;
			Widget *target;
			std::vector<bool> *told;
			if (container) {
				MuteWindow<VBoxContainer> *box = memnew(MuteWindow<VBoxContainer>);
				target = memnew(Widget);
				box->add_frame(target, 1);
				top = box;
				told = &box->linked_when_told;
			} else {
				MuteWindow<Widget> *w = memnew(MuteWindow<Widget>);
				target = w;
				top = w;
				told = &w->linked_when_told;
			}
			target->set_focus_mode(FOCUS_ALL);
			root->add_frame(top, 1);
			EXPECT_EQ(top->get_window(), window);
			EXPECT_EQ(target->get_window(), window);
			EXPECT_EQ(*told, std::vector<bool>({ true }));
			window->check_for_updates();
			Point p = target->get_global_pos() + Point(5, 5);
			window->mouse_motion(p, Point(), 0);
			window->mouse_button(p, BUTTON_LEFT, true, 0);
			ASSERT_EQ(WindowInspector::hover(*window), target);
			ASSERT_EQ(WindowInspector::grab(*window), target);
			ASSERT_EQ(window->get_focused_child(), target);
			if (d == DROP_FREE) {
				memdelete(top);
			} else {
				root->clear();
				EXPECT_EQ(top->get_window(), nullptr);
				EXPECT_EQ(target->get_window(), nullptr);
				EXPECT_EQ(*told, std::vector<bool>({ true, true }));
			}
			EXPECT_EQ(WindowInspector::hover(*window), nullptr);
			EXPECT_EQ(WindowInspector::grab(*window), nullptr);
			EXPECT_EQ(window->get_focused_child(), nullptr);
			if (d == DROP_WINDOW_FIRST) {
				memdelete(window);
				memdelete(top);
				continue;
			}
			if (d == DROP_CLEAR) {
				memdelete(top);
			}
			// The window goes on without what went.
			window->mouse_motion(p + Point(1, 1), Point(), 0);
			window->mouse_button(p, BUTTON_LEFT, false, 0);
			window->check_for_updates();
			memdelete(window);
		}
	}
}

// What a frame answers as its parent misleads none of the toolkit's own
// bookkeeping: a held frame is no other container's child, and no
// container adopts its own ancestor.
class NoParent : public VBoxContainer {
public:
	Container *get_parent() override { return nullptr; }
};

TEST_F(WalkCase, AGetParentOverrideCannotMisleadTheBookkeeping) {
	NoParent *lying = memnew(NoParent);
	box->add_frame(lying, 0);
	VBoxContainer *other = memnew(VBoxContainer);
	ErrorCapture cap;
	other->add_frame(lying, 0);
	EXPECT_FALSE(other->is_child(lying)) << "a held frame adopted twice is freed twice";
	VBoxContainer *top = memnew(VBoxContainer);
	NoParent *mid = memnew(NoParent);
	NoParent *low = memnew(NoParent);
	top->add_frame(mid, 0);
	mid->add_frame(low, 0);
	EXPECT_TRUE(top->is_far_parent_of(low));
	low->add_frame(top, 0);
	EXPECT_FALSE(low->is_child(top)) << "a cycle is walked without end";
	EXPECT_EQ(cap.count(), 2u);
	memdelete(other);
	memdelete(top);
	window.check_for_updates();
}

// A composite's popups follow it out of its window and into the next one:
// the window it left neither frees them nor keeps them.
struct PopupCase {
	const char *name;
	std::function<Frame *()> make;
	std::function<Window *(Frame *)> popup;
};

TEST(WalkPopups, ACompositesPopupsFollowItsWindow) {
	const PopupCase cases[] = {
		{ "combo box", []() -> Frame * {
			 ComboBox *c = memnew(ComboBox);
			 c->add_string("one");
			 return c;
		 },
				[](Frame *f) -> Window * { return static_cast<ComboBox *>(f)->get_popup_window(); } },
		{ "menu box", []() -> Frame * {
			 MenuBox *m = memnew(MenuBox("menu"));
			 m->add_item("one", 1);
			 return m;
		 },
				[](Frame *f) -> Window * { return static_cast<MenuBox *>(f)->get_menu(); } },
		{ "option box", []() -> Frame * {
			 OptionBox *o = memnew(OptionBox("option"));
			 o->add_item("one", 1);
			 return o;
		 },
				[](Frame *f) -> Window * { return static_cast<OptionBox *>(f)->get_menu(); } },
		{ "tree", []() -> Frame * { return memnew(Tree(1)); },
				[](Frame *f) -> Window * { return static_cast<Tree *>(f)->get_popup_menu(); } },
	};
	TestPainter painter(Point(300, 300), Color(0));
	Skin skin;
	for (const PopupCase &c : cases) {
		SCOPED_TRACE(c.name);
		Frame *f = c.make();
		for (int round = 0; round < 2; round++) {
			// Twice: a frame handed back goes into a new window and out again.
			Window *window = memnew(Window(&painter, nullptr, &skin));
			VBoxContainer *root = memnew(VBoxContainer);
			window->set_root_frame(root);
			root->add_frame(f);
			Window *popup = c.popup(f);
			ASSERT_NE(popup, nullptr);
			EXPECT_EQ(popup->get_parent(), window);
			EXPECT_EQ(popup->get_root(), window);
			root->clear();
			EXPECT_EQ(c.popup(f), popup) << "its contents stay";
			EXPECT_EQ(popup->get_parent(), nullptr);
			EXPECT_EQ(popup->get_root(), nullptr);
			memdelete(window);
		}
		if (ComboBox *combo = dynamic_cast<ComboBox *>(f)) {
			EXPECT_EQ(combo->get_size(), 1);
			combo->add_string("two");
			combo->clear();
		}
		memdelete(f);
	}
}

// A popup menu cleared from its own item's handler keeps the running item
// until the press is over.
TEST_F(WalkCase, AMenuClearedByItsItemWaitsForThePress) {
	PopUpMenu *menu = memnew(PopUpMenu(&window));
	struct Clearer : SignalTarget {
		PopUpMenu *menu;
		size_t waiting = 0;
		void chosen(int) {
			menu->clear();
			waiting = Walk::retired_count();
		}
	} clearer;
	clearer.menu = menu;
	menu->add_item("one", 1, nullptr);
	menu->selected_id_signal.connect(&clearer, &Clearer::chosen);
	menu->popup(Point(0, 0));
	window.check_for_updates();
	Frame *item = menu->get_item_box()->get_element_list()->frame_ptr;
	Point p = item->get_global_pos() + menu->get_global_pos() + Point(2, 2);
	window.mouse_button(p, BUTTON_LEFT, true, 0);
	window.mouse_button(p, BUTTON_LEFT, false, 0);
	EXPECT_GE(clearer.waiting, 1u);
	EXPECT_EQ(Walk::retired_count(), 0u);
	EXPECT_FALSE(menu->has_ID(1));
	memdelete(menu);
}

} // namespace
