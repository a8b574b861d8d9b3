/*
 * Keeps lines of text, draws the visible ones, and turns mouse and key input into selection,
 * cursor moves, prefix search and in-place editing. Sorted inserts may wait in a second vector
 * until items() merges them, so code that needs line contents or positions goes through items().
 * The scroll offset is mirrored in the range: scroll_to and set_offset write both, and
 * value_changed brings the range's value back. The editor popup is built once the list is in a
 * window; create_editor then opens it over a line and editor_string_changed stores the result.
 */
#include "gui/widgets/list.h"

#include <algorithm>

#include "gui/base/painter.h"
#include "gui/base/skin.h"
#include "gui/base/timer.h"
#include "gui/widgets/line_edit.h"
#include "os/keyboard.h"
#include "os/memory.h"

namespace GUI {

// The -1 values mean "none": no hinted line, no running numbers, no line in edit, no search timer.
// An empty list counts as ordered, so sorted inserts can wait in pending from the start.
List::List() :
		cursor(0),
		offset(0),
		in_order(true),
		multi_mode(false),
		editable(false),
		cursor_hint(false),
		hint_line(-1),
		number_elements(-1),
		number_min_integers(0),
		max_string_length(128),
		editor_window(nullptr),
		editor(nullptr),
		edit_index(-1),
		incremental_search(true),
		isearch_timer(-1) {
	set_focus_mode(FOCUS_ALL);
	RangeBase *r = get_range();
	r->set_min(0);
	r->set_max(0);
	r->set_step(1.0);
	r->set(0);
}

List::~List() {
	if (editor_window) {
		memdelete(editor_window);
		editor_window = nullptr;
		editor = nullptr;
	}
	stop_isearch_timer();
}

String List::get_type() {
	return "List";
}

void List::stop_isearch_timer() {
	end_isearch(get_window());
}

// The window is a parameter because window_link_changed runs when get_window() no longer gives the
// window whose service holds the timer. The typed text is dropped even if no timer runs.
void List::end_isearch(Window *p_window) {
	isearch_string = String();
	if (isearch_timer == -1) {
		return;
	}
	// Forgotten before the call: a service that fails is not called again
	// for it, from the destructor least of all.
	int id = isearch_timer;
	isearch_timer = -1;
	Timer *t = p_window ? p_window->get_timer() : nullptr;
	if (t) {
		t->remove_timer(id);
	}
}

/* Measurements */

int List::get_line_size() {
	Painter *p = get_painter();
	if (!p) {
		return 0;
	}
	// Font height plus spacing, summed in 64 bits and then clamped: 14 and 4 give 18. The result
	// can be 0 or less, so callers test it before dividing by it.
	return clamp_length((int64_t)p->get_font_height(font(FONT_LIST)) + constant(C_LIST_SPACING));
}

int List::get_visible_lines() {
	Painter *p = get_painter();
	int ls = get_line_size();
	if (!p || ls <= 0) {
		return 0;
	}
	const StyleBox &sb = stylebox(SB_LIST_NORMAL);
	const int64_t h = (int64_t)size_cache.y - p->get_stylebox_margin(sb, MARGIN_TOP) - p->get_stylebox_margin(sb, MARGIN_BOTTOM);
	// Counts whole lines only: 100 units of inner height at 18 a line give 5, and the strip left
	// over is not used for a sixth.
	return h > 0 ? (int)(h / ls) : 0;
}

int List::get_min_total_height() {
	Painter *p = get_painter();
	int64_t margins = 0;
	if (p) {
		const StyleBox &sb = stylebox(SB_LIST_NORMAL);
		margins = (int64_t)p->get_stylebox_margin(sb, MARGIN_TOP) + p->get_stylebox_margin(sb, MARGIN_BOTTOM);
	}
	return clamp_length(margins + (int64_t)get_line_size() * get_size());
}

Point List::get_minimum_size_internal() {
	Painter *p = get_painter();
	if (!p) {
		return Point();
	}
	return p->get_stylebox_min_size(stylebox(SB_LIST_NORMAL), false);
}

/* Items */

List::Item *List::get_item(int p_index) {
	if (p_index < 0 || p_index >= (int)items().size()) {
		return nullptr;
	}
	return &items()[(size_t)p_index];
}

// The pointer leads into the vector, so it holds only until lines are next added, removed or
// merged. An index outside the list gives nullptr.
const List::Item *List::get_item(int p_index) const {
	if (p_index < 0 || p_index >= (int)items().size()) {
		return nullptr;
	}
	return &items()[(size_t)p_index];
}

int List::first_selected() const {
	for (size_t i = 0; i < items().size(); i++) {
		if (items()[i].selected) {
			return (int)i;
		}
	}
	return -1;
}

void List::update_range_max() {
	if (get_range()) {
		get_range()->set_max(get_size());
	}
}

// Comparing with the two neighbours is enough because callers combine the result with in_order,
// which vouches for the rest. Once false, in_order stays false until clear(), even if later edits
// happen to restore the order.
bool List::fits_order(int p_index) const {
	const String &text = items()[(size_t)p_index].text;
	if (p_index > 0 && items()[(size_t)p_index - 1].text.nocasecmp_to(text) > 0) {
		return false;
	}
	if (p_index + 1 < (int)items().size() && text.nocasecmp_to(items()[(size_t)p_index + 1].text) > 0) {
		return false;
	}
	return true;
}

void List::add_string(const String &p_text, int p_pos) {
	const int n = (int)items().size();
	// A negative position or one past the end appends.
	const int at = (p_pos < 0 || p_pos > n) ? n : p_pos;
	items().insert(items().begin() + at, Item{ p_text, false });
	in_order = in_order && fits_order(at);
	update();
	update_range_max();
}

void List::add_sorted_string(const String &p_text) {
	if (in_order) {
		// Waiting makes a run of inserts cost one sort and one merge. get_size() counts waiting
		// lines, so the range maximum below is right before they are placed.
		pending.push_back(p_text);
	} else {
		// Out of order, the new line goes before the first greater line
		// from the top.
		std::vector<Item> &all = items();
		auto at = std::find_if(all.begin(), all.end(), [&](const Item &p_item) { return p_text.nocasecmp_to(p_item.text) < 0; });
		all.insert(at, Item{ p_text, false });
	}
	update();
	update_range_max();
}

// Const, yet it may rebuild the mutable vectors. A merge replaces the storage of lines, so no
// reference, pointer or iterator into them may be kept across a later add_sorted_string and
// items() call.
std::vector<List::Item> &List::items() const {
	if (pending.empty()) {
		return lines;
	}
	auto less = [](const String &p_a, const String &p_b) { return p_a.nocasecmp_to(p_b) < 0; };
	// Each waiting line goes after every line not greater than it, earlier
	// ones included: a stable sort, then a merge that takes the older line
	// first among equals.
	std::stable_sort(pending.begin(), pending.end(), less);
	std::vector<Item> merged;
	merged.reserve(lines.size() + pending.size());
	size_t a = 0, b = 0;
	while (a < lines.size() || b < pending.size()) {
		// The older line wins ties. Lines "a", "C" with pending "B", "c" merge as "a", "B", "C",
		// "c": "c" is not less than "C", so "C" goes first.
		if (b == pending.size() || (a < lines.size() && !less(pending[b], lines[a].text))) {
			merged.push_back(std::move(lines[a++]));
		} else {
			merged.push_back(Item{ pending[b++], false });
		}
	}
	lines.swap(merged);
	pending.clear();
	return lines;
}

void List::set_string(const String &p_text, int p_index) {
	Item *it = get_item(p_index);
	if (it) {
		it->text = p_text;
		// Checked after the text is replaced, since fits_order reads the stored line. A text out
		// of place stays where it is and sends later sorted inserts to the linear search.
		in_order = in_order && fits_order(p_index);
	}
	update();
}

void List::erase(int p_index) {
	if (p_index < 0 || p_index >= (int)items().size()) {
		return;
	}
	items().erase(items().begin() + p_index);
	if (cursor >= p_index && cursor > 0) {
		cursor--;
	}
	update();
	update_range_max();
}

void List::clear() {
	// Both vectors are emptied directly, as items() would first merge lines that are about to be
	// dropped.
	lines.clear();
	pending.clear();
	in_order = true;
	offset = 0;
	cursor = 0;
	if (get_range()) {
		get_range()->set(0);
		get_range()->set_max(0);
	}
	update();
}

int List::get_size() const {
	// Each waiting text becomes exactly one line, so the sum is right without a merge.
	return (int)(lines.size() + pending.size());
}

String List::get_string(int p_index) const {
	const Item *it = get_item(p_index);
	return it ? it->text : String();
}

int List::find_string_index(const String &p_text) const {
	for (size_t i = 0; i < items().size(); i++) {
		if (items()[i].text == p_text) {
			return (int)i;
		}
	}
	return -1;
}

bool List::is_selected(int p_index) const {
	const Item *it = get_item(p_index);
	return it && it->selected;
}

int List::get_selection_size() const {
	int n = 0;
	for (const Item &it : items()) {
		if (it.selected) {
			n++;
		}
	}
	return n;
}

int List::get_selected(int p_n) const {
	for (size_t i = 0; i < items().size(); i++) {
		if (items()[i].selected) {
			if (p_n == 0) {
				return (int)i;
			}
			p_n--;
		}
	}
	return -1;
}

String List::get_selected_string(int p_n) const {
	return get_string(get_selected(p_n));
}

/* Selection and scrolling */

void List::select(int p_index, bool p_exclusive) {
	if (!items().empty()) {
		// Without multiple selection the other lines are cleared whatever p_exclusive says. An
		// index outside the list then clears the whole selection and sends no selected_signal.
		bool clear_others = p_exclusive || !multi_mode;
		bool found = false;
		for (size_t i = 0; i < items().size(); i++) {
			Item &it = items()[i];
			if ((int)i == p_index) {
				it.selected = true;
				found = true;
			} else if (clear_others) {
				it.selected = false;
			}
		}
		// Called after the loop, so a handler sees the finished selection. The signal also goes
		// out when the line was selected already.
		if (found) {
			selected_signal.call(p_index);
		}
	}
	if (multi_mode) {
		selection_changed_signal.call();
	}
	update();
}

void List::unselect(int p_index) {
	// -1 clears every line. Unlike select(), this sends selection_changed_signal in single
	// selection too.
	if (p_index == -1) {
		for (Item &it : items()) {
			it.selected = false;
		}
	} else {
		Item *it = get_item(p_index);
		if (it) {
			it->selected = false;
		}
	}
	update();
	selection_changed_signal.call();
}

void List::set_cursor_pos(int p_index) {
	// In single selection the selected line plays the part of the cursor, so the call becomes a
	// select() and does not scroll.
	if (!multi_mode) {
		select(p_index, false);
		update();
		return;
	}
	if (p_index < 0 || p_index >= get_size()) {
		return;
	}
	cursor = p_index;
	scroll_to(cursor);
	update();
}

void List::scroll_to(int p_line, bool p_down, bool p_up) {
	int v = get_visible_lines();
	int old = offset;
	if (p_down && p_line >= offset + v) {
		offset = p_line + 1 - v;
	}
	// Upwards the line becomes the first visible one.
	if (p_up && p_line < offset) {
		offset = p_line;
	}
	if (offset < 0) {
		offset = 0;
	}
	if (offset != old) {
		if (get_range()) {
			get_range()->set(offset);
		}
		update();
	}
}

void List::ensure_cursor_visible() {
	// Single selection has no cursor of its own to follow, so the first selected line stands in;
	// with none selected nothing scrolls.
	int target = multi_mode ? cursor : first_selected();
	if (target < 0) {
		return;
	}
	scroll_to(target);
}

void List::set_offset(int p_offset) {
	offset = p_offset;
	if (get_range()) {
		get_range()->set(p_offset);
	}
	update();
}

void List::value_changed(double p_value) {
	// The range already holds this value, so only the list's copy is updated.
	offset = (int)p_value;
	update();
}

void List::range_ptr_changed() {
	RangeBase *r = get_range();
	if (!r) {
		return;
	}
	// A newly attached range is filled from the list: limits and page first, the current offset
	// last.
	r->set_min(0);
	r->set_max(get_size());
	r->set_page(get_visible_lines());
	r->set_step(1.0);
	r->set(offset);
}

void List::resize(const Point &p_new_size) {
	// Stored first, because get_visible_lines() reads it for the page.
	size_cache = p_new_size;
	if (get_range()) {
		get_range()->set_page(get_visible_lines());
	}
}

/* Settings */

void List::set_multi_mode(bool p_enabled) {
	multi_mode = p_enabled;
	update();
}

void List::set_cursor_hint(bool p_enabled) {
	cursor_hint = p_enabled;
	update();
}

void List::set_number_min_integers(int p_digits) {
	// The upper limit bounds the zero padding that draw() does for each visible line. Values
	// outside 0 to 32 leave the old setting.
	if (p_digits < 0 || p_digits > 32) {
		return;
	}
	number_min_integers = p_digits;
}

void List::set_max_string_length(int p_length) {
	if (p_length <= 0) {
		return;
	}
	max_string_length = p_length;
	// Before the list is in a window there is no editor; set_in_window() hands it the stored
	// length when it is made.
	if (editor) {
		editor->set_max_length(p_length);
	}
}

/* Drawing */

void List::draw(const Point &, const Point &p_size, const Rect &p_exposed) {
	Painter *p = get_painter();
	if (!p) {
		return;
	}
	const StyleBox &normal = stylebox(SB_LIST_NORMAL);
	p->draw_stylebox(normal, Point(0, 0), p_size, p_exposed);
	if (has_focus()) {
		p->draw_stylebox(stylebox(SB_LIST_FOCUS), Point(0, 0), p_size, p_exposed);
	}
	// Places computed wide (the font and the skin's constants are a
	// script's to set), held to the int coordinates where drawn.
	const int top = p->get_stylebox_margin(normal, MARGIN_TOP);
	const int left = p->get_stylebox_margin(normal, MARGIN_LEFT);
	const int inner_w = clamp_length((int64_t)size_cache.x - left - p->get_stylebox_margin(normal, MARGIN_RIGHT));
	const int hmargin = constant(C_LIST_HMARGIN);
	const int spacing = constant(C_LIST_SPACING);
	const int text_x = clamp_length((int64_t)left + hmargin);
	const int text_w = clamp_length((int64_t)inner_w - 2 * (int64_t)hmargin);
	const int f = font(FONT_LIST);
	// Half the spacing lies above the text: ascent 11 and spacing 4 put the baseline 13 below the
	// top of the line.
	const int64_t baseline = (int64_t)p->get_font_ascent(f) + spacing / 2;
	const int ls = get_line_size();
	const int v = get_visible_lines();
	const Color normal_col = color(COLOR_LIST_FONT);
	const Color selected_col = color(COLOR_LIST_FONT_SELECTED);
	// Only the visible lines are visited.
	const int first = MAX(offset, 0);
	const int end = MIN((int)items().size(), offset + v);
	for (int i = first; i < end; i++) {
		const Item *it = &items()[(size_t)i];
		const int y = clamp_length(top + (int64_t)(i - offset) * ls);
		String text = it->text;
		if (number_elements >= 0) {
			String num = String::num(number_elements + i);
			while (num.length() < number_min_integers) {
				num = "0" + num;
			}
			text = num + " " + text;
		}
		if (it->selected) {
			p->draw_stylebox(stylebox(SB_LIST_SELECTED), Point(left, y), Point(inner_w, ls), p_exposed);
		}
		p->draw_text(f, Point(text_x, clamp_length(y + baseline)), text, it->selected ? selected_col : normal_col, text_w);
	}
	// One box at most is drawn: the cursor in multiple selection, only with the focus, or else the
	// hinted line.
	int box_line = -1;
	if (multi_mode) {
		if (has_focus()) {
			box_line = cursor;
		}
	} else if (cursor_hint) {
		box_line = hint_line;
	}
	if (box_line >= 0 && box_line >= offset && box_line - offset < v) {
		p->draw_stylebox(stylebox(SB_LIST_CURSOR), Point(text_x, clamp_length(top + (int64_t)(box_line - offset) * ls + spacing / 2)), Point(text_w, clamp_length((int64_t)ls - spacing)), p_exposed);
	}
}

/* Mouse */

bool List::line_at(const Point &p_pos, int *r_index) {
	Painter *p = get_painter();
	int ls = get_line_size();
	if (!p || ls <= 0) {
		return false; // nothing can lie under the pointer without lines
	}
	const int64_t y = (int64_t)p_pos.y - p->get_stylebox_margin(stylebox(SB_LIST_NORMAL), MARGIN_TOP);
	// Needed before the division, which rounds towards zero: -3 / 18 is 0 and would hit the first
	// line from inside the top margin.
	if (y < 0) {
		return false;
	}
	// With a top margin of 5 and 18 a line, y = 45 gives 40 / 18 = 2; at offset 10 that is item
	// 12.
	int line = (int)(y / ls);
	if (line >= get_visible_lines()) {
		return false;
	}
	*r_index = line + offset;
	return true;
}

void List::mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) {
	if (!p_pressed) {
		return;
	}
	RangeBase *r = get_range();
	if (p_button == BUTTON_WHEEL_UP) {
		if (r) {
			// The wheel moves only the range; the offset follows through value_changed(). Without
			// a range the wheel does nothing.
			r->set(r->get() - 4);
		}
		return;
	}
	if (p_button == BUTTON_WHEEL_DOWN) {
		if (r) {
			r->set(r->get() + 4);
		}
		return;
	}
	if (p_button != BUTTON_LEFT) {
		return;
	}
	int i;
	if (!line_at(p_pos, &i)) {
		return;
	}
	if (multi_mode && (p_modifier_mask & KEY_MASK_CTRL)) {
		if (is_selected(i)) {
			unselect(i);
		} else {
			select(i, false);
		}
	} else if (editable && is_selected(i)) {
		create_editor(i);
	} else {
		select(i, true);
	}
	// Set after the selection signals, so their handlers still read the old line from
	// get_cursor_pos().
	cursor = i;
	if (multi_mode) {
		cursor_changed_signal.call(i);
	}
}

void List::mouse_doubleclick(const Point &p_pos, int) {
	int i;
	if (line_at(p_pos, &i)) {
		activated_signal.call(i);
	}
}

void List::mouse_motion(const Point &p_pos, const Point &, int) {
	if (!cursor_hint) {
		return;
	}
	Painter *p = get_painter();
	int ls = get_line_size();
	if (!p || ls <= 0) {
		return;
	}
	const int64_t y = (int64_t)p_pos.y - p->get_stylebox_margin(stylebox(SB_LIST_NORMAL), MARGIN_TOP);
	if (y < 0) {
		return;
	}
	int line = clamp_length(y / ls + offset);
	// Motion within one line asks for no redraw.
	if (line != hint_line) {
		update();
	}
	hint_line = line;
}

/* Keys */

bool List::key(unsigned long p_unicode, unsigned long p_scancode, bool p_pressed, bool, int) {
	if (!p_pressed) {
		return false;
	}
	const int n = get_size();
	const int k = first_selected();
	const int v = get_visible_lines();
	switch (p_scancode & KEY_CODE_MASK) {
		case KEY_DOWN: {
			if (multi_mode) {
				if (cursor < n - 1) {
					cursor++;
					scroll_to(cursor, true, false);
					cursor_changed_signal.call(cursor);
					update();
				}
			} else if (n > 0 && k < n - 1) {
				int line = k + 1;
				scroll_to(line, true, false);
				select(line, false);
				update();
			}
		} break;
		case KEY_UP: {
			if (multi_mode) {
				if (cursor > 0) {
					cursor--;
					scroll_to(cursor, false, true);
					cursor_changed_signal.call(cursor);
					update();
				}
			} else if (k > 0) {
				int line = k - 1;
				scroll_to(line, false, true);
				select(line, false);
				update();
			}
		} break;
		case KEY_HOME: {
			offset = 0;
			if (get_range()) {
				get_range()->set(0);
			}
			if (multi_mode) {
				cursor = 0;
				update();
				cursor_changed_signal.call(cursor);
			} else {
				select(0, false);
				update();
			}
		} break;
		case KEY_END: {
			if (n == 0) {
				break; // no last line: cursor and offset stay
			}
			if (multi_mode) {
				cursor = n - 1;
				scroll_to(cursor, true, false);
				update();
				cursor_changed_signal.call(cursor);
			} else {
				scroll_to(n - 1, true, false);
				select(n - 1, false);
				update();
			}
		} break;
		case KEY_PAGEUP: {
			if (multi_mode) {
				// Half a page up, held at the first line: cursor 3 with 10 visible lines gives
				// MAX(0, -2) = 0.
				cursor = MAX(0, cursor - v / 2);
				scroll_to(cursor, false, true);
				update();
				cursor_changed_signal.call(cursor);
			} else {
				int line = MAX(0, k - v / 2);
				scroll_to(line, false, true);
				select(line, false);
				update();
			}
		} break;
		case KEY_PAGEDOWN: {
			if (n == 0) {
				break;
			}
			if (multi_mode) {
				// A whole page down, held at the last line: cursor 17 with 10 visible lines of 20
				// gives 19.
				cursor = MIN(cursor + v, n - 1);
				scroll_to(cursor, true, false);
				update();
				cursor_changed_signal.call(cursor);
			} else {
				int line = MIN(k + v, n - 1);
				scroll_to(line, true, false);
				select(line, false);
				update();
			}
		} break;
		case KEY_SPACE: {
			// Toggles the cursor line. In single selection the key does nothing, but it still ends
			// here and does not join the search text.
			if (multi_mode) {
				if (is_selected(cursor)) {
					unselect(cursor);
				} else {
					select(cursor, false);
				}
			}
		} break;
		case KEY_RETURN: {
			// In an editable list Return opens the editor in place of sending enter_pressed and
			// activated_signal.
			if (editable) {
				create_editor(multi_mode ? cursor : k);
				if (editor) {
					editor->select_all();
				}
			} else if (multi_mode) {
				// With nothing selected the cursor line is taken, so that handlers of the signals
				// below find a selection.
				if (get_selection_size() == 0) {
					select(cursor, false);
				}
				enter_pressed.call();
				activated_signal.call(cursor);
			} else {
				enter_pressed.call();
				activated_signal.call(k);
			}
		} break;
		default: {
			Timer *t = get_window() ? get_window()->get_timer() : nullptr;
			// The search needs the window's timer service, since only the timeout makes the typed
			// text expire between searches.
			if (p_unicode == 0 || !incremental_search || !t) {
				return false;
			}
			isearch_string += (String::CharType)p_unicode;
			int i = 0;
			for (; i < (int)items().size(); i++) {
				// A line matches if its text, without blanks at the edges, begins with everything
				// typed so far: "b" then "e" looks for "be" and finds "  beta". Each key searches
				// from the top again.
				if (items()[(size_t)i].text.strip_edges().findn(isearch_string, 0) == 0) {
					break;
				}
			}
			if (i == (int)items().size()) {
				isearch_string = String();
				return false;
			}
			// The old timer goes before the new one is made, so the wait restarts with each
			// matching key and one id is enough to track it.
			if (isearch_timer != -1) {
				t->remove_timer(isearch_timer);
			}
			isearch_timer = t->create_timer(Method(this, &List::isearch_timeout_slot), 1500);
			if (multi_mode) {
				cursor = i;
				update();
			} else {
				select(i, false);
			}
			ensure_cursor_visible();
			return false;
		}
	}
	return true;
}

void List::isearch_timeout_slot() {
	// -1 means the search has already ended. Otherwise the typed text is dropped with the timer,
	// and the next key starts a new search.
	if (isearch_timer == -1) {
		return;
	}
	stop_isearch_timer();
}

void List::window_link_changed(Window *p_old) {
	RangeOwner::window_link_changed(p_old);
	if (p_old) {
		end_isearch(p_old);
	}
	if (!get_window() && editor_window) {
		// The editor is a child of the window left, which frees it with its
		// own children: it goes now (when the editor's own handler took the
		// list out, once that is over), and the next window gets a new one.
		Window::free_window(editor_window);
		editor_window = nullptr;
		editor = nullptr;
		edit_index = -1;
	}
}

void List::window_root_leaving() {
	RangeOwner::window_root_leaving();
	end_isearch(get_window());
}

/* In-place editor */

void List::set_in_window() {
	// The editor window is made once, when a window exists to parent it.
	if (editor_window || !get_window()) {
		return;
	}
	editor_window = memnew(Window(get_window(), Window::MODE_POPUP, Window::SIZE_NORMAL));
	VBC *box = memnew(VBC);
	editor_window->set_root_frame(box);
	box->set_stylebox_override(stylebox(SB_LIST_EDITOR_BG));
	editor = memnew(LineEdit(String(), false));
	box->add_frame(editor, 1);
	editor->get_focus();
	editor->set_max_length(max_string_length);
}

void List::create_editor(int p_index) {
	Painter *p = get_painter();
	if (!editor_window || !p) {
		return;
	}
	const StyleBox &sb = stylebox(SB_LIST_NORMAL);
	const int left = p->get_stylebox_margin(sb, MARGIN_LEFT);
	const int top = p->get_stylebox_margin(sb, MARGIN_TOP);
	const int ls = get_line_size();
	Point pos = Point(left, clamp_length(top + ((int64_t)p_index - offset) * ls)) + get_global_pos();
	Point size(clamp_length((int64_t)size_cache.x - left - p->get_stylebox_margin(sb, MARGIN_RIGHT)), ls);
	editor_window->set_size(size, false);
	// The window may come out taller than the line asked for, so it is centred on it: 24 high over
	// a line of 18 moves up by 3.
	pos.y -= (editor_window->get_size().y - ls) / 2;
	editor_window->set_pos(pos);
	editor->set_text(get_string(p_index));
	editor_window->show();
	editor->text_enter_signal.connect(this, &List::editor_string_changed);
	// The editor reports only its text, so the line it belongs to is remembered here for
	// editor_string_changed().
	edit_index = p_index;
}

void List::editor_string_changed(String p_text) {
	if (!editor_window) {
		return;
	}
	// This method is public, so the length limit is held here as well as in the editor.
	if (p_text.length() > max_string_length) {
		p_text = p_text.left(max_string_length);
	}
	set_string(p_text, edit_index);
	editor_window->hide();
	// Sent last, when the text is stored and the editor hidden. The line keeps its index even if
	// the new text breaks the order.
	item_edited_signal.call(edit_index, p_text);
}

} // namespace GUI
