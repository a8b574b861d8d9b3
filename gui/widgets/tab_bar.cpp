/*
 * Keeps a row of tabs in a singly linked list, with the selection as an index, and joins that row
 * to a stack of pages. Drawing lays the visible tabs out from left to right and stores each one's
 * x, which mouse_button later tests against. Clicks and arrow keys go through select_tab(), whose
 * tab_changed_signal raises the matching page in a TabBox. Tabs and pages are matched by index
 * alone, so both must be added at the same end.
 */
#include "gui/widgets/tab_bar.h"

#include "gui/base/painter.h"
#include "gui/base/skin.h"
#include "os/keyboard.h"
#include "os/memory.h"

namespace GUI {

TabBar::TabBar() :
		tabs(nullptr), selected(0) {
	set_focus_mode(FOCUS_ALL);
}

TabBar::~TabBar() {
	while (tabs) {
		Tab *t = tabs;
		tabs = t->next;
		memdelete(t);
	}
}

String TabBar::get_type() {
	return "TabBar";
}

// Null for a negative index or one past the end, so callers must test the result.
TabBar::Tab *TabBar::get_tab(int p_index) const {
	if (p_index < 0) {
		return nullptr;
	}
	Tab *t = tabs;
	for (int i = 0; t && i < p_index; i++) {
		t = t->next;
	}
	return t;
}

void TabBar::add_tab(const String &p_text, bool p_front) {
	Tab *t = memnew(Tab);
	t->text = p_text;
	if (p_front || !tabs) {
		t->next = tabs;
		tabs = t;
	} else {
		Tab *last = tabs;
		while (last->next) {
			last = last->next;
		}
		last->next = t;
	}
	check_minimum_size();
	update();
}

int TabBar::get_tab_count() const {
	int n = 0;
	for (Tab *t = tabs; t; t = t->next) {
		n++;
	}
	return n;
}

void TabBar::set_tab(int p_index) {
	selected = p_index;
	update();
}

void TabBar::select_tab(int p_index) {
	if (p_index == selected) {
		return;
	}
	// Handlers of the first signal still see the old selection and receive its index; the second
	// is sent once the new index is stored, so its handlers see the new one.
	pre_tab_changed_signal.call(selected);
	selected = p_index;
	tab_changed_signal.call(p_index);
	update();
}

bool TabBar::is_tab_visible(int p_index) const {
	Tab *t = get_tab(p_index);
	if (!t) {
		GUI_ERR_PRINT("INVALID TAB");
		return false;
	}
	return t->visible;
}

void TabBar::set_tab_visible(int p_index, bool p_visible) {
	Tab *t = get_tab(p_index);
	if (!t) {
		GUI_ERR_PRINT("INVALID TAB");
		return;
	}
	t->visible = p_visible;
	update();
}

// The selected tab may use a box of another size, so a width holds only for the present selection.
// It must agree with the size computed in draw, because mouse_button adds it to the x stored
// there.
int TabBar::tab_width(Tab *p_tab, int p_index) {
	Painter *p = get_painter();
	if (!p) {
		return 0;
	}
	const StyleBox &box = stylebox(p_index == selected ? SB_TABBAR_RAISED : SB_TABBAR_TAB);
	return clamp_length((int64_t)p->get_stylebox_min_size(box, false).x + p->get_font_string_width(font(FONT_TABBAR), p_tab->text));
}

Point TabBar::get_minimum_size_internal() {
	Painter *p = get_painter();
	if (!p) {
		return Point();
	}
	// Summed wide and held to the int sizes: the font, glyph widths and
	// the skin's constants are a script's to set.
	int64_t w = (int64_t)p->get_stylebox_min_size(stylebox(SB_TABBAR_LEFT), false).x + p->get_stylebox_min_size(stylebox(SB_TABBAR_RIGHT), false).x;
	if (!tabs) {
		return Point(clamp_length(w), 0);
	}
	// The taller of the two boxes is taken, so moving the selection does not change the height.
	int raised = p->get_stylebox_min_size(stylebox(SB_TABBAR_RAISED), false).y;
	int tab = p->get_stylebox_min_size(stylebox(SB_TABBAR_TAB), false).y;
	int h = clamp_length((int64_t)(raised > tab ? raised : tab) + p->get_font_height(font(FONT_TABBAR)));
	int sep = constant(C_TABBAR_TAB_SEPARATOR);
	bool first = true;
	int i = 0;
	for (Tab *t = tabs; t; t = t->next, i++) {
		if (!t->visible) {
			continue;
		}
		// Separators go only between visible tabs: ends of 5 each and tabs of 40, 50 and 60 with
		// the middle one hidden and a separation of 4 give 10 + 40 + 4 + 60 = 114.
		if (!first) {
			w += sep;
		}
		first = false;
		w += tab_width(t, i);
	}
	return Point(clamp_length(w), h);
}

void TabBar::draw(const Point &, const Point &p_size, const Rect &) {
	Painter *p = get_painter();
	if (!p) {
		return;
	}
	int lw = p->get_stylebox_min_size(stylebox(SB_TABBAR_LEFT), false).x;
	int rw = p->get_stylebox_min_size(stylebox(SB_TABBAR_RIGHT), false).x;
	// The minimum less both ends is the width of the tabs themselves. When centred, a bar 200 wide
	// with a minimum of 114 and ends of 5 starts its tabs at (200 - 104) / 2 = 48; the left box
	// stretches up to there and the right one fills the rest.
	int m = get_minimum_size().x;
	// Places computed wide and held to the int coordinates where drawn.
	int x0 = constant(C_TABBAR_CENTERED) != 0 ? clamp_length(((int64_t)p_size.x - ((int64_t)m - lw - rw)) / 2) : lw;
	p->draw_stylebox(stylebox(SB_TABBAR_LEFT), Point(), Point(x0, p_size.y));
	int f = font(FONT_TABBAR);
	int h = p->get_font_height(f);
	int a = p->get_font_ascent(f);
	int sep = constant(C_TABBAR_TAB_SEPARATOR);
	int64_t x = x0;
	bool first = true;
	int i = 0;
	for (Tab *t = tabs; t; t = t->next, i++) {
		if (!t->visible) {
			continue;
		}
		if (!first) {
			x += sep;
		}
		first = false;
		bool raised = i == selected;
		const StyleBox &box = stylebox(raised ? SB_TABBAR_RAISED : SB_TABBAR_TAB);
		Point bm = p->get_stylebox_min_size(box, false);
		Point size(clamp_length((int64_t)bm.x + p->get_font_string_width(f, t->text)), clamp_length((int64_t)bm.y + h));
		Point pos(clamp_length(x), clamp_length((int64_t)p_size.y - size.y));
		p->draw_stylebox(box, pos, size);
		if (has_focus() && raised) {
			p->draw_stylebox(stylebox(SB_TABBAR_FOCUS), pos, size);
		}
		p->draw_text(f, Point(clamp_length((int64_t)pos.x + p->get_stylebox_margin(box, MARGIN_LEFT)), clamp_length((int64_t)pos.y + p->get_stylebox_margin(box, MARGIN_TOP) + a)), t->text,
				color(raised ? COLOR_TABBAR_FONT_RAISED : COLOR_TABBAR_FONT), -1);
		t->x = clamp_length(x);
		x += size.x;
	}
	p->draw_stylebox(stylebox(SB_TABBAR_RIGHT), Point(clamp_length(x), 0), Point(clamp_length(p_size.x - x), p_size.y));
}

void TabBar::mouse_button(const Point &p_pos, int, bool p_pressed, int) {
	if (!p_pressed) {
		return;
	}
	int i = 0;
	for (Tab *t = tabs; t; t = t->next, i++) {
		// Visibility is tested first because a hidden tab keeps the x of its last drawing. A click
		// in a separator gap selects nothing.
		if (t->visible && t->x <= p_pos.x && p_pos.x < (int64_t)t->x + tab_width(t, i)) {
			select_tab(i);
			return;
		}
	}
}

bool TabBar::key(unsigned long, unsigned long p_scancode, bool p_pressed, bool, int) {
	if (!p_pressed) {
		return false;
	}
	if (p_scancode == KEY_RIGHT) {
		int count = get_tab_count();
		for (int i = selected + 1; i < count; i++) {
			if (is_tab_visible(i)) {
				select_tab(i);
				break;
			}
		}
		return true;
	}
	if (p_scancode == KEY_LEFT) {
		int count = get_tab_count();
		for (int i = selected - 1; i >= 0; i--) {
			// set_tab() can store an index past the end; the count test steps down over the
			// missing tabs without is_tab_visible() printing an error for each.
			if (i < count && is_tab_visible(i)) {
				select_tab(i);
				break;
			}
		}
		return true;
	}
	return false;
}

// Replaces one id and passes the others on, so base code asking for the container box gets the
// tab-box one.
const StyleBox &TabBoxContainer::stylebox(int p_id) {
	return Frame::stylebox(p_id == SB_CONTAINER ? SB_TABBOX : p_id);
}

TabBox::TabBox() {
	tabs = memnew(TabBar);
	VBoxContainer::add_frame(tabs, 0);
	stack = memnew(TabBoxContainer);
	VBoxContainer::add_frame(stack, 1);
	tabs->tab_changed_signal.connect(stack, &StackContainer::raise);
	// Its own frames stay through clear().
	keep_parts();
}

TabBox::~TabBox() {}

void TabBox::add_frame(const String &p_text, Frame *p_frame, bool p_front) {
	// No tab for a frame the stack refuses.
	if (!stack->accepts_frame(p_frame)) {
		return;
	}
	tabs->add_tab(p_text, p_front);
	stack->add_frame(p_frame, p_front);
}

void TabBox::raise(int p_index) {
	tabs->select_tab(p_index);
	// Not redundant: select_tab() returns without a signal when the index is already selected, and
	// the page must come up even then.
	stack->raise(p_index);
}

void TabBox::raise_frame(Frame *p_frame) {
	stack->raise_frame(p_frame);
}

void TabBox::set_in_window() {
	VBoxContainer::set_in_window();
	set_separation(constant(C_TABBOX_SEPARATION));
}

void TabBox::skin_changed() {
	set_separation(constant(C_TABBOX_SEPARATION));
	VBoxContainer::skin_changed();
}

} // namespace GUI
