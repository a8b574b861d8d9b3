/*
 * Paints the tree: background, focus box, rows, then the lines between columns. draw starts a
 * recursive walk at the root in which draw_item paints a row, passes its cells to draw_cell and
 * goes down into the children, and the heights handed back place the rows that follow. The walk
 * also stores selected_row_y, from which Tree::key works out how far to scroll. Content offsets
 * and arrow sizes here must agree with the hit zones in propagate_mouse_event.
 */
#include "gui/base/painter.h"
#include "gui/base/range.h"
#include "gui/base/skin.h"
#include "gui/widgets/tree.h"

namespace GUI {

// Places below are computed wide and held to the int coordinates where
// drawn: the font, bitmaps and the skin's constants are a script's to set.

int Tree::content_start(TreeItem *p_item, int p_start_x) {
	// Content starts one guide width in, plus half the expander bitmap if the item shows one:
	// start 20, bitmap 16 wide and guide 12 give 20 + 8 + 12 = 40. Mouse hits in column 0 use the
	// same value, so a change here moves both.
	int64_t x = p_start_x;
	if (p_item->show_collapsed && use_bitmaps()) {
		Painter *p = get_painter();
		if (p) {
			x += p->get_bitmap_size(p_item->collapsed ? collapsed_bitmap : expanded_bitmap).x / 2;
		}
	}
	return clamp_length(x + constant(C_TREE_GUIDE_WIDTH));
}

void Tree::draw(const Point &, const Point &p_size, const Rect &p_exposed) {
	Painter *p = get_painter();
	if (!p) {
		return;
	}
	const StyleBox &normal = stylebox(SB_TREE_NORMAL);
	p->draw_stylebox(normal, Point(0, 0), p_size, p_exposed);
	if (has_focus() && draw_focus) {
		p->draw_stylebox(stylebox(SB_TREE_FOCUS), Point(0, 0), p_size, p_exposed);
	}
	if (!root) {
		return;
	}
	draw_item(p->get_stylebox_offset(stylebox(SB_TREE_FOCUS)), p_exposed, root);

	const int top = clamp_length((int64_t)p_exposed.pos.y + p->get_stylebox_margin(normal, MARGIN_TOP));
	const int height = clamp_length((int64_t)p_exposed.size.y - p->get_stylebox_min_size(normal).y);
	const Color grid = color(COLOR_TREE_GRID);
	const int half = constant(C_TREE_HSPACING) / 2;
	int64_t x = 0;
	// The last column gets no line after it. Widths 100, 50 and 50 with a spacing of 4 put lines
	// at 102 and 152.
	for (int i = 0; i < columns - 1; i++) {
		x += column_width[i];
		if (height > 0) {
			p->draw_fill_rect(Point(clamp_length(x + half), top), Point(1, height), grid);
		}
	}
}

void Tree::draw_item_text(const String &p_text, int p_bitmap, bool p_reserve_arrow, Rect p_rect, const Color &p_color) {
	Painter *p = get_painter();
	if (!p) {
		return;
	}
	// -1 means no bitmap. Otherwise the text moves right and loses the same width: a bitmap 16
	// wide and a spacing of 4 cut a width of 80 to 60.
	if (p_bitmap != -1) {
		Point bs = p->get_bitmap_size(p_bitmap);
		p->draw_bitmap(p_bitmap, Point(p_rect.pos.x, clamp_length(p_rect.pos.y + ((int64_t)p_rect.size.y - bs.y) / 2)), Color(255, 255, 255, 255));
		const int64_t shift = (int64_t)bs.x + constant(C_TREE_HSPACING);
		p_rect.pos.x = clamp_length(p_rect.pos.x + shift);
		p_rect.size.x = clamp_length(p_rect.size.x - shift);
	}
	if (p_reserve_arrow) {
		// Half the row height is the width of the arrow that draw_cell puts at the right edge.
		p_rect.size.x -= p_rect.size.y / 2;
	}
	const int f = font(FONT_TREE);
	// The ascent plus half the spare height centres the line: in a row 20 high, a font 14 high
	// with ascent 11 is placed 14 below the top.
	Point t(p_rect.pos.x, clamp_length((int64_t)p_rect.pos.y + p->get_font_ascent(f) + ((int64_t)p_rect.size.y - p->get_font_height(f)) / 2));
	if (p_rect.size.x > 0) {
		p->draw_text(f, t, p_text, p_color, p_rect.size.x);
	}
}

// Needs a painter and a column below the item's column_count; draw_item checks both and sets the
// clip rectangle before the call.
void Tree::draw_cell(TreeItem *p_item, int p_column, const Rect &p_rect, int p_row_y, int p_h, const Color &p_color) {
	Painter *p = get_painter();
	TreeItem::Cell &c = p_item->cells[p_column];
	const int f = font(FONT_TREE);
	const Point text_pos(p_rect.pos.x, clamp_length((int64_t)p_rect.pos.y + p->get_font_ascent(f) + ((int64_t)p_rect.size.y - p->get_font_height(f)) / 2));
	const Color guides = color(COLOR_TREE_GUIDES);
	const int z = p_h / 2;
	const int right = clamp_length(p_rect.right());
	switch (c.mode) {
		case CELL_MODE_STRING:
			draw_item_text(c.text, c.bitmap, false, p_rect, p_color);
			break;
		case CELL_MODE_CHECK: {
			const int cs = constant(C_TREE_CHECK_SIZE);
			const Point box(p_rect.pos.x, clamp_length(p_row_y + ((int64_t)p_h - cs) / 2));
			p->draw_rect(box, Point(cs, cs), guides);
			if (c.checked) {
				// Leaves a margin of 2 on each side, so a box of 10 gets a mark of 6.
				const int inner = clamp_length((int64_t)cs - 4);
				p->draw_fill_rect(box + Point(2, 2), Point(inner, inner), guides);
			}
			const int64_t shift = (int64_t)cs + constant(C_TREE_HSPACING);
			if (p_rect.size.x - shift > 0) {
				p->draw_text(f, text_pos + Point(clamp_length(shift), 0), c.text, p_color, (int)(p_rect.size.x - shift));
			}
		} break;
		case CELL_MODE_RANGE: {
			if (!c.range) {
				break;
			}
			if (c.text.empty()) {
				// Two strips, each z wide, are kept free on the right: the outer one is split into
				// up and down, the inner one opens the slider. A row 20 high gives z = 10 and
				// takes 20 off the text.
				if (p_rect.size.x - 2 * z > 0) {
					p->draw_text(f, text_pos, c.range->get_as_text(), p_color, p_rect.size.x - 2 * z);
				}
				if (c.editable) {
					p->draw_arrow(Point(right - z, p_row_y), Point(z, z), UP, guides, true);
					p->draw_arrow(Point(right - z, p_row_y + z), Point(z, z), DOWN, guides, true);
					p->draw_arrow(Point(right - 2 * z, p_row_y), Point(z, p_h), DOWN, guides, true);
				}
			} else if (c.editable) {
				String name;
				if (c.range->is_valid()) {
					// The range's value is a zero-based index into the comma-separated text: 1 in
					// "Low,Mid,High" shows Mid.
					name = c.text.get_slice(",", (int)c.range->get());
				}
				if (p_rect.size.x - z > 0) {
					p->draw_text(f, text_pos, name, p_color, p_rect.size.x - z);
				}
				p->draw_arrow(Point(right - z, p_row_y), Point(z, p_h), DOWN, guides, true);
			}
		} break;
		case CELL_MODE_BITMAP:
			if (c.bitmap != -1) {
				Point bs = p->get_bitmap_size(c.bitmap);
				p->draw_bitmap(c.bitmap, Point(clamp_length(p_rect.pos.x + ((int64_t)p_rect.size.x - bs.x) / 2), clamp_length(p_row_y + ((int64_t)p_h - bs.y) / 2)), p_color);
			}
			break;
		case CELL_MODE_CUSTOM:
			draw_item_text(c.text, c.bitmap, c.editable, p_rect, p_color);
			if (c.editable) {
				p->draw_arrow(Point(right - z, p_row_y), Point(z, p_h), DOWN, guides, true);
			}
			break;
		default:
			break;
	}
}

// Returns the height taken by the item and its shown descendants, or -1 once a row starts below
// the clip. Callers pass -1 straight up, which ends the whole walk. A hidden item returns 0, so
// the next sibling takes its place.
int Tree::draw_item(const Point &p_pos, const Rect &p_clip, TreeItem *p_item) {
	if (p_pos.y > p_clip.bottom()) {
		return -1;
	}
	if (p_item->hidden) {
		return 0;
	}
	if (p_item == root && hide_root) {
		// A hidden root adds neither height nor indent; its children start at its own position.
		int64_t total = 0;
		if (!p_item->collapsed) {
			for (TreeItem *c = p_item->childs; c; c = c->next) {
				int r = draw_item(Point(p_pos.x, clamp_length(p_pos.y + total)), p_clip, c);
				if (r < 0) {
					return -1;
				}
				total += r;
			}
		}
		return clamp_length(total);
	}
	Painter *p = get_painter();
	const int h = row_height(p_item);
	// A row above the clip is not painted, but its height still counts and its children are still
	// visited, since they may reach into the clip.
	if (p && (int64_t)p_pos.y + h > p_clip.pos.y) {
		int x = content_start(p_item, p_pos.x);
		const int hs = constant(C_TREE_HSPACING);
		int64_t colx = x;
		for (int c = 0; c < columns && c < p_item->column_count; c++) {
			TreeItem::Cell &cell = p_item->cells[c];
			int w = column_width[c];
			if (c == 0) {
				if (cell.selected && select_mode == SELECT_ROW) {
					p->draw_stylebox(stylebox(SB_TREE_SELECTED), Point(0, p_pos.y), Point(get_size_cache().x, h));
					selected_row_y = p_pos.y;
				}
				// The indent is taken from column 0 alone: with a width of 100 and content at 20,
				// 80 is left and column 1 still starts at 100.
				w = clamp_length((int64_t)column_width[0] - x);
				if (w <= 0) {
					colx = column_width[0];
					continue;
				}
			}
			Rect r(Point(clamp_length(colx + hs), p_pos.y), Point(clamp_length((int64_t)w - hs), h));
			if (cell.selected && select_mode != SELECT_ROW) {
				p->draw_stylebox(stylebox(SB_TREE_SELECTED), r.pos, r.size);
				selected_row_y = p_pos.y;
			}
			p->push_clip_rect(r);
			Color col = cell.custom_color_set ? cell.custom_color : (cell.selected ? color(COLOR_TREE_FONT_SELECTED) : color(COLOR_TREE_FONT));
			draw_cell(p_item, c, r, p_pos.y, h, col);
			p->pop_clip_rect();
			colx = c == 0 ? column_width[0] : colx + w;
		}
		if (p_item->show_collapsed) {
			if (use_bitmaps()) {
				int bm = p_item->collapsed ? collapsed_bitmap : expanded_bitmap;
				p->draw_bitmap(bm, Point(p_pos.x, p_pos.y + p->get_bitmap_size(bm).y / 3), Color(255, 255, 255, 255));
			} else {
				const int bs = constant(C_TREE_GUIDE_BOX_SIZE);
				const int gw = constant(C_TREE_GUIDE_WIDTH);
				p->draw_arrow(Point(clamp_length(p_pos.x + ((int64_t)gw - bs) / 2), clamp_length(p_pos.y + ((int64_t)h - bs) / 2)), Point(bs, bs), p_item->collapsed ? RIGHT : DOWN, color(COLOR_TREE_GUIDES), true);
			}
		}
	}
	int64_t total = h;
	if (!p_item->collapsed) {
		const int gw = constant(C_TREE_GUIDE_WIDTH);
		for (TreeItem *c = p_item->childs; c; c = c->next) {
			int r = draw_item(Point(clamp_length((int64_t)p_pos.x + gw), clamp_length(p_pos.y + total)), p_clip, c);
			if (r < 0) {
				return -1;
			}
			total += r;
		}
	}
	return clamp_length(total);
}

} // namespace GUI
