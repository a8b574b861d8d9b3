/*
 * Turns mouse and key events into selection, collapsing and cell editing. A press walks the rows
 * from the root as draw_item does, with each passed row's height taken off the position until one
 * row contains it; that row finds the column and acts by cell mode. Editing goes through one
 * shared popup window, an option menu or the cell's own range. Keys move the selection along the
 * visible order and scroll the parent if it is a ScrollContainer. Signal handlers can run in the
 * middle of all this, so the entry points hold an Emission.
 */
#include "gui/base/painter.h"
#include "gui/base/range.h"
#include "gui/base/skin.h"
#include "gui/base/window.h"
#include "gui/containers/scroll_container.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/popup_menu.h"
#include "gui/widgets/slider.h"
#include "gui/widgets/tree.h"
#include "os/keyboard.h"

namespace GUI {

void Tree::mouse_button(const Point &p_pos, int p_button, bool p_pressed, int p_modifier_mask) {
	// Only presses act on the tree; a release is just stopped at the window.
	if (!p_pressed) {
		if (get_window()) {
			get_window()->stop_event();
		}
		return;
	}
	Painter *p = get_painter();
	if (!root || !p) {
		return;
	}
	Point origin = p->get_stylebox_offset(stylebox(SB_TREE_NORMAL));
	// The items' handlers run inside the walk, which goes on with the items.
	Emission emission(this);
	propagate_mouse_event(p_pos - origin, 0, 0, false, root, p_button, p_modifier_mask);
}

void Tree::mouse_doubleclick(const Point &p_pos, int p_modifier_mask) {
	Painter *p = get_painter();
	if (!root || !p) {
		return;
	}
	Point origin = p->get_stylebox_offset(stylebox(SB_TREE_NORMAL));
	Emission emission(this);
	propagate_mouse_event(p_pos - origin, 0, 0, true, root, BUTTON_LEFT, p_modifier_mask);
}

// Offers the event to the children in turn. A result of 0 or more is the height of a subtree that
// was passed, and -1 means the event was dealt with. With rows 20 high and y = 45, two children
// return 20 each and the third sees y = 5 with p_y_offset grown by 40.
int Tree::propagate_to_children(TreeItem *p_item, Point p_pos, int p_x_offset, int p_y_offset, bool p_double_click, int p_button, int p_modifiers) {
	// Rows are summed wide and held to the int coordinates: their heights
	// are a font's and a skin's.
	int64_t total = 0;
	if (p_item->collapsed) {
		return 0;
	}
	for (TreeItem *c = p_item->childs; c; c = c->next) {
		int r = propagate_mouse_event(p_pos, p_x_offset, p_y_offset, p_double_click, c, p_button, p_modifiers);
		if (r < 0) {
			return -1;
		}
		p_pos.y = clamp_length((int64_t)p_pos.y - r);
		p_y_offset = clamp_length((int64_t)p_y_offset + r);
		total += r;
	}
	return clamp_length(total);
}

static void stop(Window *p_window) {
	if (p_window) {
		p_window->stop_event();
	}
}

void Tree::open_line_editor(TreeItem *p_item, int p_column, const String &p_text, int p_right, int p_y, int p_h) {
	if (!editor) {
		return;
	}
	// Records which cell the shared editor now stands for.
	edited_item = p_item;
	edited_column = p_column;
	const int w = column_width[p_column];
	// p_right is the column's right edge, so taking off the width gives its left: 150 - 50 = 100.
	editor->set_pos(get_global_pos() + Point(p_right, p_y) - Point(w, 0));
	editor->set_size(Point(w, p_h));
	editor_line_edit->clear();
	editor_line_edit->set_text(p_text);
	// The line edit and the slider share one window, so each opener hides the other control.
	editor_slider->hide();
	editor_line_edit->show();
	editor->show();
	editor_line_edit->get_focus();
}

void Tree::open_slider_editor(TreeItem *p_item, int p_column, int p_right, int p_y, int p_h) {
	if (!editor) {
		return;
	}
	// The slider works on the cell's own range, so no text is copied and no edited cell is
	// recorded here.
	editor_slider->set_range(p_item->cells[p_column].range, false);
	editor_line_edit->hide();
	editor_slider->show();
	const int w = column_width[p_column];
	editor->set_pos(get_global_pos() + Point(p_right, p_y) + Point(0, p_h) - Point(w, 0));
	editor->set_size(Point(w, 0));
	editor->show();
}

void Tree::open_option_menu(TreeItem *p_item, int p_column, int p_right, int p_y, int p_h) {
	if (!popup_menu) {
		return;
	}
	popup_menu->clear();
	const String &text = p_item->cells[p_column].text;
	const int n = text.get_slice_count(",");
	for (int i = 0; i < n; i++) {
		// The id is the option's position, the same index draw_cell uses to look up the name:
		// "Low,Mid,High" gives ids 0, 1 and 2.
		popup_menu->add_item(text.get_slice(",", i), i, nullptr);
	}
	const int w = column_width[p_column];
	popup_menu->set_size(Point(w, 0));
	edited_item = p_item;
	edited_column = p_column;
	popup_menu->popup(get_global_pos() + Point(p_right, p_y) + Point(0, p_h) - Point(w, 0));
}

// p_pos is relative to this row's indented corner, while the offsets hold how far that corner lies
// from the tree's content origin. Returns the subtree's height if the position is below it, or -1
// to end the walk.
int Tree::propagate_mouse_event(const Point &p_pos, int p_x_offset, int p_y_offset, bool p_double_click, TreeItem *p_item, int p_button, int p_modifiers) {
	if (!p_item || p_item->hidden) {
		return 0;
	}
	if (p_item == root && hide_root) {
		return propagate_to_children(p_item, p_pos, p_x_offset, p_y_offset, p_double_click, p_button, p_modifiers);
	}
	const int h = row_height(p_item);
	const int gw = constant(C_TREE_GUIDE_WIDTH);
	// Below this row: the children get the position moved by one guide width and this row's
	// height, and the offsets grow by the same amounts, so their sum stays constant.
	if (p_pos.y >= h) {
		int r = propagate_to_children(p_item, p_pos - Point(gw, h), clamp_length((int64_t)p_x_offset + gw), clamp_length((int64_t)p_y_offset + h), p_double_click, p_button, p_modifiers);
		return r < 0 ? -1 : clamp_length((int64_t)h + r);
	}

	// The expander zone.
	int zone = gw;
	if (use_bitmaps() && get_painter()) {
		zone = get_painter()->get_bitmap_size(p_item->collapsed ? collapsed_bitmap : expanded_bitmap).x;
	}
	// A left press in the expander zone ends here even if the item shows no expander, so it never
	// selects.
	if (p_pos.x >= 0 && p_pos.x < zone && p_button == BUTTON_LEFT) {
		if (p_item->show_collapsed) {
			p_item->set_collapsed(!p_item->collapsed);
		}
		return -1;
	}

	if (columns <= 0) {
		return -1;
	}
	// Summed wide and held to the int coordinates: column widths and the
	// skin's spacings are a script's to set.
	const int X = clamp_length((int64_t)p_x_offset + p_pos.x);
	int c = -1;
	int64_t sum = 0;
	for (int i = 0; i < columns; i++) {
		sum += column_width[i];
		// A position on the border belongs to the left column. With widths 100 and 50, X = 100
		// hits column 0 and X = 120 hits column 1, whose right edge E is then 150.
		if (X <= sum) {
			c = i;
			break;
		}
	}
	if (c < 0 || c >= p_item->column_count) {
		return -1;
	}
	const int E = clamp_length(sum);
	const int L = c == 0 ? content_start(p_item, p_x_offset) : clamp_length((int64_t)E - column_width[c]);
	const int Z = h / 2;
	TreeItem::Cell &cell = p_item->cells[c];
	// Read before the press changes the selection, so that a first click only selects and a later
	// one edits.
	const bool was_selected = cell.selected;

	if (p_button == BUTTON_LEFT) {
		if (p_double_click) {
			// A double click only emits its signal; it neither changes the selection nor opens an
			// editor.
			p_item->double_click_signal.call(c);
			return -1;
		}
		if (select_mode == SELECT_MULTI && (p_modifiers & KEY_MASK_CTRL)) {
			if (cell.selectable) {
				if (cell.selected) {
					// The state changes before the signal goes out, so a handler already sees the
					// new one.
					cell.selected = false;
					p_item->deselected_signal.call(c);
				} else {
					cell.selected = true;
					p_item->selected_signal.call(c);
				}
				update();
			}
		} else if (cell.selectable) {
			select_single_item(p_item, root, c);
		}
	}
	// A signal handler may have taken the tree apart; only a cell that is
	// still there is acted upon.
	if (c >= p_item->column_count) {
		return -1;
	}
	if (!cell.editable) {
		return -1;
	}
	// Also needs the cell to be selected still: a Ctrl click that has just deselected it opens no
	// editor.
	const bool ready = was_selected && cell.selected;
	Window *w = get_window();

	switch (cell.mode) {
		case CELL_MODE_CHECK:
			if (p_button == BUTTON_LEFT) {
				const int hs = constant(C_TREE_HSPACING);
				// The box is drawn one spacing past the start of the content, so the hit test
				// begins there too.
				const int64_t box = (int64_t)L + hs;
				if (X >= box && X <= box + constant(C_TREE_CHECK_SIZE)) {
					cell.checked = !cell.checked;
					update();
					p_item->edited_signal.call(c);
				}
				stop(w);
			}
			break;
		case CELL_MODE_RANGE: {
			if (!cell.range) {
				break;
			}
			// A range with text is a list of options, and a left press anywhere in the cell opens
			// the menu.
			if (!cell.text.empty() && p_button == BUTTON_LEFT) {
				open_option_menu(p_item, c, E, p_y_offset, h);
				stop(w);
				break;
			}
			// Zones from the right edge, for E = 150 and Z = 10: from 140 on the up and down
			// arrows, from 130 to 139 the slider for the left button, and below that the text,
			// which opens the line editor if the cell was already selected.
			if (X < (int64_t)E - 2 * (int64_t)Z || (X < (int64_t)E - Z && p_button != BUTTON_LEFT)) {
				if (p_button == BUTTON_LEFT && ready) {
					open_line_editor(p_item, c, cell.range->get_as_text(), E, p_y_offset, h);
					stop(w);
				}
			} else if (X < (int64_t)E - Z) {
				open_slider_editor(p_item, c, E, p_y_offset, h);
				stop(w);
			} else {
				RangeBase *r = cell.range;
				// The upper half raises and the lower half lowers: left by one step, right
				// straight to the maximum or minimum. The wheel ignores the half and goes by its
				// direction.
				const bool up = p_pos.y < Z;
				switch (p_button) {
					case BUTTON_LEFT:
						r->set(up ? r->get() + r->get_step() : r->get() - r->get_step());
						break;
					case BUTTON_RIGHT:
						r->set(up ? r->get_max() : r->get_min());
						break;
					case BUTTON_WHEEL_UP:
						r->set(r->get() + r->get_step());
						break;
					case BUTTON_WHEEL_DOWN:
						r->set(r->get() - r->get_step());
						break;
					default:
						break;
				}
				update();
				p_item->edited_signal.call(c);
				stop(w);
			}
		} break;
		case CELL_MODE_BITMAP:
			break;
		case CELL_MODE_CUSTOM:
			if (p_button == BUTTON_LEFT) {
				if (X >= (int64_t)E - Z) {
					const int cw = column_width[c];
					Point g = get_global_pos();
					// The rectangle handed to the handler lies directly below the cell, in global
					// coordinates, as wide as the column and one row high.
					p_item->custom_popup_signal.call(c, Rect(Point(clamp_length((int64_t)g.x + E - cw), clamp_length((int64_t)g.y + p_y_offset + h)), Point(cw, h)));
				} else if (was_selected) {
					p_item->edited_signal.call(c);
				}
				stop(w);
			}
			break;
		default: // STRING and unknown modes
			if (p_button == BUTTON_LEFT && ready) {
				open_line_editor(p_item, c, cell.text, E, p_y_offset, h);
				stop(w);
			}
			break;
	}
	return -1;
}

/* Keys */

void Tree::scroll_to(double p_value) {
	ScrollContainer *sc = dynamic_cast<ScrollContainer *>(parent_link());
	if (sc) {
		sc->get_v_range()->set(p_value);
	}
}

bool Tree::key(unsigned long, unsigned long p_scancode, bool p_pressed, bool, int p_modifier_mask) {
	if (!p_pressed) {
		return false;
	}
	// The selection calls below can run handlers, and s and target are still used afterwards for
	// their heights.
	Emission emission(this);
	ScrollContainer *sc = dynamic_cast<ScrollContainer *>(parent_link());
	// Without a ScrollContainer as direct parent, vr is null and the keys select without
	// scrolling.
	RangeBase *vr = sc ? sc->get_v_range() : nullptr;
	TreeItem *s = root ? get_selected() : nullptr;
	// Whether s is in the visible order: reached from the root by
	// successive visible steps (the root itself is not).
	auto in_visible = [this](TreeItem *p_item) {
		for (TreeItem *it = root ? root->get_next_in_tree(true) : nullptr; it; it = it->get_next_in_tree(true)) {
			if (it == p_item) {
				return true;
			}
		}
		return false;
	};
	switch (p_scancode) {
		case KEY_RETURN:
		case KEY_KP_ENTER:
			if (!s) {
				return false;
			}
			// Acts as a double click on the selected row itself, with y = 0 and zero offsets. An x
			// of one guide width is the first position past an expander zone of that width.
			propagate_mouse_event(Point(constant(C_TREE_GUIDE_WIDTH), 0), 0, 0, true, s, BUTTON_LEFT, p_modifier_mask);
			return true;
		case KEY_UP: {
			if (!root) {
				return false;
			}
			TreeItem *first = root->get_next_in_tree(true);
			if (!first) {
				return false;
			}
			TreeItem *target = nullptr;
			if (!s) {
				// With nothing selected, Up goes to the last visible row.
				for (TreeItem *it = first; it; it = it->get_next_in_tree(true)) {
					target = it;
				}
			} else if (s == first) {
				target = first;
			} else {
				// Finds the row before s by walking forward from the first. If s is not in the
				// visible order, no target is found and the key returns false.
				for (TreeItem *it = first; it; it = it->get_next_in_tree(true)) {
					TreeItem *n = it->get_next_in_tree(true);
					if (n == s) {
						target = it;
						break;
					}
				}
				if (!target) {
					return false;
				}
			}
			select_single_item(target, root, 0);
			if (vr) {
				// Takes selected_row_y as the top of the row being left: at 100, with a target 20
				// high, the target's middle is 90.
				const double y = selected_row_y - get_item_height(target) / 2;
				const double v = vr->get(), page = vr->get_page();
				// The row is centred in the page unless it is in view within the last half page,
				// where centring would scroll past the end: with max 1000 and page 200, y = 950
				// would ask for 850, beyond 800.
				if (!(v <= y && y <= v + page && y >= vr->get_max() - page / 2)) {
					vr->set(y - page / 2.0);
				}
			}
			return true;
		}
		case KEY_DOWN: {
			if (!s || !in_visible(s)) {
				return false;
			}
			TreeItem *target = s->get_next_in_tree(true);
			if (!target) {
				return true;
			}
			select_single_item(target, root, 0);
			if (vr) {
				// The target starts below the row being left: top 100 and two rows 20 high give a
				// middle of 100 + 20 + 10 = 130.
				const double y = selected_row_y + get_item_height(s) + get_item_height(target) / 2;
				const double v = vr->get(), page = vr->get_page();
				// The mirror of the Up case: within the first half page, centring would ask for a
				// value below 0.
				if (!(v <= y && y <= v + page && y <= page / 2)) {
					vr->set(y - page / 2.0);
				}
			}
			return true;
		}
		case KEY_HOME: {
			TreeItem *first = root ? root->get_next_in_tree(true) : nullptr;
			if (!first) {
				return false;
			}
			select_single_item(first, root, 0);
			scroll_to(0);
			return false;
		}
		case KEY_END: {
			if (!s || !in_visible(s)) {
				return false;
			}
			TreeItem *last = s;
			// Starts from the selected row, as the last visible row can only be that one or a
			// later one.
			for (TreeItem *it = s->get_next_in_tree(true); it; it = it->get_next_in_tree(true)) {
				last = it;
			}
			select_single_item(last, root, 0);
			if (vr) {
				vr->set(vr->get_max());
			}
			return false;
		}
		case KEY_PAGEUP:
			if (vr) {
				// Paging moves the view by one page and leaves the selection alone.
				vr->set(vr->get() - vr->get_page());
			}
			return false;
		case KEY_PAGEDOWN:
			if (vr) {
				vr->set(vr->get() + vr->get_page());
			}
			return false;
		default:
			return false;
	}
}

} // namespace GUI
