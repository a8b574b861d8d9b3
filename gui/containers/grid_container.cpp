/*
 * Lays visible children out in a table, row by row in the order they were added, with a fixed
 * column count and as many rows as needed. compute_cachedatas measures the children into one cache
 * entry per row and column. The minimum size sums those entries, while resize_internal measures
 * afresh, lets compute_sizes share out spare space, then places the children. The separation is
 * carried inside the cached sizes of all but the last row and column.
 */
#include "gui/containers/grid_container.h"

#include "os/memory.h"

namespace GUI {

// A count below 1 quietly becomes 1, which keeps the divisions by columns valid. column_cache
// keeps this length for life; row_cache follows the number of visible children.
GridContainer::GridContainer(int p_columns) :
		row_cache(nullptr), cached_rows(0), columns(MAX(1, MIN(p_columns, (int)MAX_COLUMNS))), rows(0), separation(2) {
	if (p_columns > MAX_COLUMNS) {
		ERR_REPORT_COND("p_columns > MAX_COLUMNS");
	}
	column_cache = memnew_arr(CacheData, columns);
}

GridContainer::~GridContainer() {
	if (row_cache) {
		memdelete_arr(row_cache);
	}
	if (column_cache) {
		memdelete_arr(column_cache);
	}
}

Container::Element *GridContainer::create_new_element() {
	return memnew(GridElement);
}

void GridContainer::add_frame(Frame *p_frame, bool p_expand_h, bool p_expand_v) {
	GridElement *e = static_cast<GridElement *>(add_frame_internal(p_frame, false));
	if (!e) {
		return;
	}
	e->expand_h = p_expand_h;
	e->expand_v = p_expand_v;
}

void GridContainer::set_separation(int p_separation) {
	separation = p_separation;
	check_minimum_size();
}

bool GridContainer::compute_cachedatas() {
	int visible = 0;
	for (Element *e = get_element_list(); e; e = e->next_ptr) {
		if (e->frame_ptr->is_visible()) {
			visible++;
		}
	}
	// Rounds up: 7 visible children in 3 columns give 6 / 3 + 1 = 3 rows. With none visible the
	// division truncates toward zero, giving no rows for a single column and one empty row for
	// more.
	rows = (visible - 1) / columns + 1;
	if (row_cache && (cached_rows != rows || rows == 0)) {
		memdelete_arr(row_cache);
		row_cache = nullptr;
	}
	if (rows != 0 && !row_cache) {
		row_cache = memnew_arr(CacheData, rows);
	}
	cached_rows = row_cache ? rows : 0;
	if ((rows != 0 && !row_cache) || !column_cache) {
		return false;
	}
	// A row cache of the right length is reused, so old minima and expand flags must be cleared:
	// the walk below only ever raises them.
	for (int i = 0; i < rows; i++) {
		row_cache[i] = CacheData();
		row_cache[i].minimum = 0;
	}
	for (int i = 0; i < columns; i++) {
		column_cache[i] = CacheData();
		column_cache[i].minimum = 0;
	}
	// The k-th visible child sits in row k / columns, column k % columns.
	int r = 0, c = 0;
	// A child's get_minimum_size may be a script's, which may take
	// children out: the walk stops there (see Container::get_removals).
	unsigned removals = get_removals();
	for (Element *el = get_element_list_end(); el && get_removals() == removals; el = el->prev_ptr) {
		if (!el->frame_ptr->is_visible()) {
			continue;
		}
		GridElement *e = static_cast<GridElement *>(el);
		// Summed wide and held to the int sizes: a child's minimum size
		// (a script's override may give any) and the separation.
		Point m = e->frame_ptr->get_minimum_size();
		// Three columns of 20 with separation 2 are cached as 22, 22 and 20, so their plain sum,
		// 64, already includes the gaps.
		if (r != rows - 1) {
			m.y = clamp_length((int64_t)m.y + separation);
		}
		if (c != columns - 1) {
			m.x = clamp_length((int64_t)m.x + separation);
		}
		column_cache[c].minimum = MAX(column_cache[c].minimum, m.x);
		row_cache[r].minimum = MAX(row_cache[r].minimum, m.y);
		if (e->expand_h) {
			column_cache[c].expand = true;
		}
		if (e->expand_v) {
			row_cache[r].expand = true;
		}
		if (++c == columns) {
			c = 0;
			r++;
		}
	}
	return true;
}

void GridContainer::compute_sizes(CacheData *p_cache, int p_count, int p_space) {
	int64_t left = p_space;
	int expanding = 0;
	for (int i = 0; i < p_count; i++) {
		left -= p_cache[i].minimum;
		if (p_cache[i].expand) {
			expanding++;
		}
	}
	for (int i = 0; i < p_count; i++) {
		p_cache[i].size = p_cache[i].minimum;
		// Each expanding entry gets an equal whole share and the remainder stays unused: minima 30
		// and 50 in 101 leave 21, so both grow by 10. Without spare space all keep their minimum,
		// even if they overflow.
		if (left > 0 && p_cache[i].expand) {
			p_cache[i].size = clamp_length(p_cache[i].size + left / expanding);
		}
	}
}

Point GridContainer::get_minimum_size_internal() {
	if (!get_element_list() || !compute_cachedatas()) {
		return Point();
	}
	int64_t w = 0, h = 0;
	for (int i = 0; i < columns; i++) {
		w += column_cache[i].minimum;
	}
	for (int i = 0; i < rows; i++) {
		h += row_cache[i].minimum;
	}
	return Point(clamp_length(w), clamp_length(h));
}

void GridContainer::resize_internal(const Point &p_size) {
	// Without its caches the grid lays nothing out.
	if (!compute_cachedatas()) {
		return;
	}
	compute_sizes(row_cache, rows, p_size.y);
	compute_sizes(column_cache, columns, p_size.x);
	int64_t x = 0, y = 0;
	int r = 0, c = 0;
	unsigned removals = get_removals();
	for (Element *e = get_element_list_end(); e && get_removals() == removals; e = e->prev_ptr) {
		if (!e->frame_ptr->is_visible()) {
			continue;
		}
		// The gap is taken back off here, while x and y advance by the full cached size, which
		// leaves it empty between cells.
		Point cell(clamp_length((int64_t)column_cache[c].size - (c != columns - 1 ? separation : 0)),
				clamp_length((int64_t)row_cache[r].size - (r != rows - 1 ? separation : 0)));
		e->set_rect(Rect(Point(clamp_length(x), clamp_length(y)), cell));
		e->frame_ptr->resize_tree(cell);
		x += column_cache[c].size;
		if (++c == columns) {
			c = 0;
			x = 0;
			y += row_cache[r].size;
			r++;
		}
	}
}

} // namespace GUI
