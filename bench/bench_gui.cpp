/*
 * Measures GUI layout, text and style box drawing against hand-written loops that do comparable
 * work. A painter that only counts takes the drawing calls, so rasterizing adds nothing to the
 * times. The layout runs build a Window with a tree of frames once and lay it out again in each
 * iteration; their peers work out rectangles from the same minimum sizes, over bare arrays or over
 * real frames. Sizes, texts and glyph widths come from shared helper functions, so a change to one
 * of them alters both sides of a comparison.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gui/base/painter.h"
#include "gui/base/skin.h"
#include "gui/base/window.h"
#include "gui/containers/box_container.h"
#include "gui/containers/grid_container.h"
#include "gui/widgets/line_edit.h"
#include "gui/widgets/text_view.h"
#include "os/memory.h"

// Layout, text and style boxes of the GUI, each against a plain loop that
// computes the same rectangles or issues the same primitive calls.

namespace {

using namespace GUI;

// A painter whose primitives only count.
class CountingPainter : public Painter {
public:
	// Totals over the painter's whole life, not per iteration. Passing them to DoNotOptimize after
	// a loop keeps the counted calls from being removed.
	int64_t bitmaps = 0;
	int64_t fills = 0;
	int64_t area = 0;

	void set_local_rect(const Rect &) override {}
	void set_clip_rect(bool, const Rect &) override {}
	bool has_clip_rect() override { return false; }
	Rect get_clip_rect() override { return Rect(); }
	Rect get_local_rect() override { return Rect(); }
	void draw_rect(const Point &, const Point &, const Color &) override {}
	using Painter::draw_fill_rect;
	void draw_fill_rect(const Point &, const Point &p_size, const Color &) override {
		fills++;
		// Sums widths only, so it is not a surface in pixels.
		area += p_size.x;
	}
	// Loading reports -1, which is_bitmap_valid rejects, while created bitmaps all get id 0, the
	// one id it accepts. A bitmap must therefore be created, or given as 0, to count as valid.
	int load_bitmap(const String &) override { return -1; }
	int create_bitmap(const Point &, BitmapMode, bool) override { return 0; }
	Color get_bitmap_pixel(int, const Point &) override { return Color(); }
	void set_bitmap_pixel(int, const Point &, const Color &, Uint8) override {}
	bool is_bitmap_valid(int p_bitmap) override { return p_bitmap == 0; }
	void draw_bitmap(int, const Point &, const Color &) override { bitmaps++; }
	void draw_bitmap(int, const Point &, const Rect &p_source, const Color &) override {
		bitmaps++;
		area += p_source.size.x;
	}
	void draw_line(const Point &, const Point &, const Color &, int, Uint8) override {}
	void draw_bitmap(int, const Point &, Direction, const Color &) override { bitmaps++; }
	void draw_bitmap(int, const Point &, const Rect &, Direction, const Color &) override { bitmaps++; }
	using Painter::draw_tiled_bitmap;
	void draw_tiled_bitmap(int, const Rect &, const Point &, const Color &) override {}
	// The nine-slice runs depend on this size: with margins of 4, a 12 x 12 bitmap leaves a 4 x 4
	// centre.
	Point get_bitmap_size(int) override { return Point(12, 12); }
	void remove_bitmap(int) override {}
	void update_screen() override {}
	void update_screen_rect(const Rect &) override {}
	Point get_display_size() override { return Point(4096, 4096); }
	void set_cursor_pos(const Point &, bool) override {}
	int get_fullscreen_mode_count() override { return 0; }
	Point get_fullscreen_mode(int) override { return Point(); }
	void set_fullscreen(bool, int) override {}
	bool is_fullscreen() override { return false; }
	void set_key_repeat(int, int) override {}
	int get_key_repeat_rate() override { return 0; }
	int get_key_repeat_delay() override { return 0; }
	void set_window_icon(int) override {}
	void set_cursor_visible(bool) override {}
	void set_default_cursor_bitmap(int, const Point &) override {}
	void set_cursor_bitmap(int, const Point &) override {}
	void set_display_title(const String &, const String &) override {}
};

// The painter as the GUI sees it: calls go through the virtual interface,
// as they do from the painter base.
Painter *as_painter(CountingPainter &p_painter) {
	Painter *p = &p_painter;
	// Hides where the pointer came from, so the compiler cannot turn the virtual calls into direct
	// or inlined ones and flatter the plain loops.
	benchmark::DoNotOptimize(p);
	return p;
}

// A widget whose minimum size is whatever the benchmark stores in content, so the layouts work on
// known numbers.
class Leaf : public Widget {
public:
	Point content;
	Point get_minimum_size_internal() override { return content; }
};

const int CHILDREN = 1000;

// Varies the sizes without randomness: widths run from 10 to 16 and heights from 5 to 9. Child 13,
// for example, gets (16, 8).
Point leaf_minimum(int p_i) {
	return Point(10 + p_i % 7, 5 + p_i % 5);
}

/* Layout */

void BM_GuiBoxLayout(benchmark::State &state) {
	CountingPainter painter;
	Skin skin;
	Window window(&painter, nullptr, &skin);
	VBoxContainer *box = memnew(VBoxContainer);
	window.set_root_frame(box);
	for (int i = 0; i < CHILDREN; i++) {
		Leaf *l = memnew(Leaf);
		l->content = leaf_minimum(i);
		// Every third child, 334 of the 1000, has a stretch ratio of 1; the others keep their
		// minimum height.
		box->add_frame(l, i % 3 == 0 ? 1 : 0);
	}
	Point size(400, 12000);
	for (auto _ : state) {
		box->resize_tree(size);
	}
	state.SetItemsProcessed(state.iterations() * CHILDREN);
}
BENCHMARK(BM_GuiBoxLayout);

// The peer: the same column of rectangles from the same minima.
void BM_PlainBoxLayout(benchmark::State &state) {
	std::vector<Point> minima;
	std::vector<int> ratios;
	// Filled from the last child to the first, because the loop below places rectangles from the
	// bottom up. Index 0 is child 999.
	for (int i = CHILDREN - 1; i >= 0; i--) {
		minima.push_back(leaf_minimum(i));
		ratios.push_back(i % 3 == 0 ? 1 : 0);
	}
	std::vector<Rect> rects(CHILDREN);
	const int sep = 2, height = 12000, width = 400;
	for (auto _ : state) {
		int fixed = 0, total_ratio = 0;
		for (int i = 0; i < CHILDREN; i++) {
			if (ratios[i]) {
				total_ratio += ratios[i];
			} else {
				fixed += minima[i].y;
			}
		}
		// The height left after the gaps and the fixed children: 12000 - 1998 - 4662 = 5340.
		// Shared among 334 stretching children, the integer division gives 15 each and leaves 330
		// pixels unused at the top.
		int stretch = height - sep * (CHILDREN - 1) - fixed;
		int cursor = height;
		for (int i = 0; i < CHILDREN; i++) {
			int len = ratios[i] ? stretch * ratios[i] / total_ratio : minima[i].y;
			// The gap goes before each rectangle but the first. Child 999 starts at 12000 - 15 =
			// 11985, and child 998, 8 high, at 11985 - 8 - 2 = 11975.
			cursor -= len + (i ? sep : 0);
			rects[i] = Rect(Point(0, cursor), Point(width, len));
		}
		benchmark::DoNotOptimize(rects.data());
	}
	state.SetItemsProcessed(state.iterations() * CHILDREN);
}
BENCHMARK(BM_PlainBoxLayout);

// The same column computed by a plain loop over the same frames: it reads
// each frame's minimum and hands each its size, as any layout must.
void BM_PlainBoxLayoutOverFrames(benchmark::State &state) {
	CountingPainter painter;
	Skin skin;
	Window window(&painter, nullptr, &skin);
	VBoxContainer *box = memnew(VBoxContainer);
	window.set_root_frame(box);
	std::vector<Frame *> frames;
	std::vector<int> ratios;
	for (int i = CHILDREN - 1; i >= 0; i--) {
		Leaf *l = memnew(Leaf);
		l->content = leaf_minimum(i);
		frames.push_back(l);
		ratios.push_back(i % 3 == 0 ? 1 : 0);
	}
	// The vector holds the children last to first, so walking it backwards adds child 0 first, the
	// same order as in BM_GuiBoxLayout.
	for (int i = CHILDREN - 1; i >= 0; i--) {
		box->add_frame(frames[i], ratios[i]);
	}
	std::vector<Rect> rects(CHILDREN);
	std::vector<int> minima(CHILDREN);
	const int sep = 2, height = 12000, width = 400;
	for (auto _ : state) {
		int fixed = 0, total_ratio = 0;
		for (int i = 0; i < CHILDREN; i++) {
			// Asked of the frame in each iteration, so the cost of the call is part of this peer,
			// unlike in the array version.
			minima[i] = frames[i]->get_minimum_size().y;
			if (ratios[i]) {
				total_ratio += ratios[i];
			} else {
				fixed += minima[i];
			}
		}
		int stretch = height - sep * (CHILDREN - 1) - fixed;
		int cursor = height;
		for (int i = 0; i < CHILDREN; i++) {
			int len = ratios[i] ? stretch * ratios[i] / total_ratio : minima[i];
			cursor -= len + (i ? sep : 0);
			rects[i] = Rect(Point(0, cursor), Point(width, len));
			// Only the size is handed to the frame; the position stays in rects.
			frames[i]->resize_tree(rects[i].size);
		}
		benchmark::DoNotOptimize(rects.data());
	}
	state.SetItemsProcessed(state.iterations() * CHILDREN);
}
BENCHMARK(BM_PlainBoxLayoutOverFrames);

/* A deep nest */

// A column of boxes, each the only child of the one above, and a leaf at
// the bottom, state.range(0) levels in all: a layout and a repaint of the whole window,
// as a frame does after a change. Each container's minimum size is
// computed once a layout, so the cost grows with the depth, not its square.
void BM_GuiDeepNestLayout(benchmark::State &state) {
	const int depth = (int)state.range(0);
	CountingPainter painter;
	Skin skin;
	Window window(&painter, nullptr, &skin);
	std::vector<VBoxContainer *> boxes;
	// Makes depth - 1 boxes, leaving one level for the leaf. The depth must be at least 2, or
	// boxes.back() below would be called on an empty vector.
	for (int i = 0; i < depth - 1; i++) {
		VBoxContainer *b = memnew(VBoxContainer);
		if (boxes.empty()) {
			window.set_root_frame(b);
		} else {
			boxes.back()->add_frame(b);
		}
		boxes.push_back(b);
	}
	Leaf *leaf = memnew(Leaf);
	leaf->content = Point(10, 5);
	boxes.back()->add_frame(leaf);
	for (auto _ : state) {
		// Marked as changed in each iteration, so that the size check after it has work to do; the
		// redraw comes last and works on the updated sizes.
		window.set_tree_size_changed();
		window.check_size_updates();
		window.redraw_all();
	}
	state.SetItemsProcessed(state.iterations() * depth);
	// Gives the library the size to fit the measured times against. The oN setting at registration
	// asks for a linear fit over the three depths.
	state.SetComplexityN(depth);
}
BENCHMARK(BM_GuiDeepNestLayout)->Arg(25)->Arg(50)->Arg(100)->Complexity(benchmark::oN);

// The peer: the same nest's minima summed bottom up and its rectangles
// handed down, once a level, from the same margins.
void BM_PlainDeepNestLayout(benchmark::State &state) {
	const int depth = (int)state.range(0);
	CountingPainter painter;
	Skin skin;
	// The margins and the offset come from the skin's container style, and are read once outside
	// the timed loop.
	const Point margins = as_painter(painter)->get_stylebox_min_size(skin.get_stylebox(SB_CONTAINER), false);
	const Point offset(as_painter(painter)->get_stylebox_margin(skin.get_stylebox(SB_CONTAINER), MARGIN_LEFT),
			as_painter(painter)->get_stylebox_margin(skin.get_stylebox(SB_CONTAINER), MARGIN_TOP));
	// Index depth is the innermost rectangle and index 0 the outermost, hence one entry more than
	// the depth.
	std::vector<Point> minima(depth + 1);
	std::vector<Rect> rects(depth + 1);
	for (auto _ : state) {
		minima[depth] = Point(10, 5);
		for (int i = depth - 1; i >= 0; i--) {
			// Each step outwards adds one set of margins, so at depth 25 the outermost minimum is
			// (10, 5) plus 25 times the margins.
			minima[i] = minima[i + 1] + margins;
		}
		rects[0] = Rect(Point(), minima[0]);
		for (int i = 1; i <= depth; i++) {
			// Takes off again what the first pass added, so the innermost rectangle ends at its
			// minimum of (10, 5).
			rects[i] = Rect(rects[i - 1].pos + offset, rects[i - 1].size - margins);
			as_painter(painter)->draw_fill_rect(rects[i].pos, rects[i].size, Color());
		}
		benchmark::DoNotOptimize(rects.data());
	}
	state.SetItemsProcessed(state.iterations() * depth);
	state.SetComplexityN(depth);
}
BENCHMARK(BM_PlainDeepNestLayout)->Arg(25)->Arg(50)->Arg(100)->Complexity(benchmark::oN);

void BM_GuiGridLayout(benchmark::State &state) {
	CountingPainter painter;
	Skin skin;
	Window window(&painter, nullptr, &skin);
	GridContainer *grid = memnew(GridContainer(10));
	window.set_root_frame(grid);
	for (int i = 0; i < CHILDREN; i++) {
		Leaf *l = memnew(Leaf);
		l->content = leaf_minimum(i);
		// Only the cells of the first column ask to expand, and only across; the peers accordingly
		// give all spare width to column 0.
		grid->add_frame(l, i % 10 == 0, false);
	}
	Point size(2000, 2000);
	for (auto _ : state) {
		grid->resize_tree(size);
	}
	state.SetItemsProcessed(state.iterations() * CHILDREN);
}
BENCHMARK(BM_GuiGridLayout);

// The peer: column and row sizes from the same minima, then the cells.
void BM_PlainGridLayout(benchmark::State &state) {
	const int columns = 10, rows = CHILDREN / columns, sep = 2;
	std::vector<Point> minima;
	for (int i = 0; i < CHILDREN; i++) {
		minima.push_back(leaf_minimum(i));
	}
	std::vector<Rect> rects(CHILDREN);
	std::vector<int> col(columns), row(rows);
	for (auto _ : state) {
		// Cleared in each iteration, because the maxima only grow and col[0] still holds the spare
		// width from the pass before.
		std::fill(col.begin(), col.end(), 0);
		std::fill(row.begin(), row.end(), 0);
		for (int k = 0; k < CHILDREN; k++) {
			int r = k / columns, c = k % columns;
			// The gap is counted as part of each column but the last. The widest minimum in a
			// column is 16, so nine columns come to 18 and the last to 16, 178 in all.
			col[c] = std::max(col[c], minima[k].x + (c != columns - 1 ? sep : 0));
			row[r] = std::max(row[r], minima[k].y + (r != rows - 1 ? sep : 0));
		}
		int left = 2000;
		for (int c = 0; c < columns; c++) {
			left -= col[c];
		}
		// Here 2000 - 178 = 1822 is spare, which makes column 0 1840 wide. A negative remainder is
		// ignored, so columns do not shrink below their minima.
		col[0] += left > 0 ? left : 0;
		int x = 0, y = 0;
		for (int k = 0; k < CHILDREN; k++) {
			int r = k / columns, c = k % columns;
			// Takes the gap back out of the cell: column 0 is 1840 wide, its cells 1838. Rows are
			// treated alike.
			rects[k] = Rect(Point(x, y), Point(col[c] - (c != columns - 1 ? sep : 0), row[r] - (r != rows - 1 ? sep : 0)));
			x += col[c];
			if (c == columns - 1) {
				x = 0;
				y += row[r];
			}
		}
		benchmark::DoNotOptimize(rects.data());
	}
	state.SetItemsProcessed(state.iterations() * CHILDREN);
}
BENCHMARK(BM_PlainGridLayout);

// The same grid by a plain loop over the same frames.
void BM_PlainGridLayoutOverFrames(benchmark::State &state) {
	CountingPainter painter;
	Skin skin;
	Window window(&painter, nullptr, &skin);
	GridContainer *grid = memnew(GridContainer(10));
	window.set_root_frame(grid);
	std::vector<Frame *> frames;
	for (int i = 0; i < CHILDREN; i++) {
		Leaf *l = memnew(Leaf);
		l->content = leaf_minimum(i);
		grid->add_frame(l, i % 10 == 0, false);
		frames.push_back(l);
	}
	const int columns = 10, rows = CHILDREN / columns, sep = 2;
	std::vector<Rect> rects(CHILDREN);
	std::vector<int> col(columns), row(rows);
	for (auto _ : state) {
		std::fill(col.begin(), col.end(), 0);
		std::fill(row.begin(), row.end(), 0);
		for (int k = 0; k < CHILDREN; k++) {
			int r = k / columns, c = k % columns;
			// Read once per cell and used for both maxima, so a frame is asked only once per pass.
			Point m = frames[k]->get_minimum_size();
			col[c] = std::max(col[c], m.x + (c != columns - 1 ? sep : 0));
			row[r] = std::max(row[r], m.y + (r != rows - 1 ? sep : 0));
		}
		int left = 2000;
		for (int c = 0; c < columns; c++) {
			left -= col[c];
		}
		col[0] += left > 0 ? left : 0;
		int x = 0, y = 0;
		for (int k = 0; k < CHILDREN; k++) {
			int r = k / columns, c = k % columns;
			rects[k] = Rect(Point(x, y), Point(col[c] - (c != columns - 1 ? sep : 0), row[r] - (r != rows - 1 ? sep : 0)));
			// The frames get their size here, after the column and row sizes are final; doing it
			// in the first pass would use unfinished maxima.
			frames[k]->resize_tree(rects[k].size);
			x += col[c];
			if (c == columns - 1) {
				x = 0;
				y += row[r];
			}
		}
		benchmark::DoNotOptimize(rects.data());
	}
	state.SetItemsProcessed(state.iterations() * CHILDREN);
}
BENCHMARK(BM_PlainGridLayoutOverFrames);

/* Text */

const int TEXT_LENGTH = 2000;

// Cycles through the codes 32 to 255: index 223 gives 255 and index 224 starts again at 32. No
// code is 0, so the terminator added at the end is the only one.
String latin1_line() {
	std::vector<char> bytes;
	for (int i = 0; i < TEXT_LENGTH; i++) {
		bytes.push_back((char)(32 + i % 224));
	}
	bytes.push_back(0);
	return String(bytes.data());
}

void BM_GuiDrawText(benchmark::State &state) {
	CountingPainter painter;
	int font = painter.create_font(16, 12);
	for (int c = 32; c < 256; c++) {
		// The glyphs lie on a grid of 16 per row in cells of 8 x 16. Code 65 is at x = 65 % 16 * 8
		// = 8 and y = 65 / 16 * 16 = 64.
		painter.font_add_char(font, (unsigned int)c, 0, Rect(Point(c % 16 * 8, c / 16 * 16), Point(7, 16)), 1);
	}
	String text = latin1_line();
	for (auto _ : state) {
		painter.draw_text(font, Point(0, 20), text, Color(255));
	}
	benchmark::DoNotOptimize(painter.bitmaps);
	state.SetItemsProcessed(state.iterations() * TEXT_LENGTH);
}
BENCHMARK(BM_GuiDrawText);

// The peer: a plain loop over a 256-entry glyph array calling the same
// counting painter.
void BM_PlainGlyphLoop(benchmark::State &state) {
	CountingPainter painter;
	struct Glyph {
		bool present;
		Rect rect;
		int top;
	} glyphs[256] = {};
	for (int c = 32; c < 256; c++) {
		glyphs[c] = { true, Rect(Point(c % 16 * 8, c / 16 * 16), Point(7, 16)), 1 };
	}
	String text = latin1_line();
	Painter *target = as_painter(painter);
	for (auto _ : state) {
		int sum = 0;
		for (int i = 0; i < text.length(); i++) {
			// The mask keeps the index within 0 to 255 even where a character above 127 arrives as
			// a negative value.
			const Glyph &g = glyphs[text[i] & 255];
			if (!g.present) {
				continue;
			}
			// The 20 is the text's y position and the 12 the second value given to create_font in
			// BM_GuiDrawText, so the glyphs go to y = 20 - 12 + 1 = 9.
			target->draw_bitmap(0, Point(sum, 20 - 12 + g.top), g.rect, Color(255));
			sum += g.rect.size.x;
		}
	}
	benchmark::DoNotOptimize(painter.bitmaps);
	state.SetItemsProcessed(state.iterations() * TEXT_LENGTH);
}
BENCHMARK(BM_PlainGlyphLoop);

/* Style boxes */

void BM_GuiFlatStyleBox(benchmark::State &state) {
	CountingPainter painter;
	StyleBox box((int)state.range(0), Color(150), Color(250), Color(50), true);
	for (auto _ : state) {
		painter.draw_stylebox(box, Point(0, 0), Point(100, 100));
	}
	benchmark::DoNotOptimize(painter.fills);
}
// The third value is far larger than half of the 100-pixel box, and shows what an oversized border
// costs. The plain peer is run with 2 and 50 only.
BENCHMARK(BM_GuiFlatStyleBox)->Arg(2)->Arg(50)->Arg(100000);

// The peer: the same fills of the same blended rings.
void BM_PlainFlatRings(benchmark::State &state) {
	CountingPainter painter;
	// A 100-pixel square has room for 50 one-pixel rings, as each takes a pixel from both sides.
	int m = (int)std::min<int64_t>(state.range(0), 50);
	Painter *target = as_painter(painter);
	const Color border_ul(250, 250, 250), border_dr(50, 50, 50), center(150, 150, 150);
	auto blend = [m](const Color &c, const Color &to, int i) {
		// Moves from c at i = 0 towards the second colour without reaching it, since i stays below
		// m. With m = 2 and i = 1, 250 blends with 150 to 125 + 75 = 200. Each product is divided
		// separately, so each term is rounded down.
		return Color(c.r * (m - i) / m + to.r * i / m, c.g * (m - i) / m + to.g * i / m, c.b * (m - i) / m + to.b * i / m, c.a);
	};
	for (auto _ : state) {
		int x = 0, y = 0, w = 100, h = 100;
		for (int i = 0; i < m; i++) {
			Color ul = blend(border_ul, center, i);
			Color dr = blend(border_dr, center, i);
			// The lower and right sides are drawn first, so the two corners they share with the
			// upper and left sides end up in the upper-left colour.
			target->draw_fill_rect(Point(x, y + h - 1), Point(w, 1), dr);
			target->draw_fill_rect(Point(x + w - 1, y), Point(1, h), dr);
			target->draw_fill_rect(Point(x, y), Point(w, 1), ul);
			target->draw_fill_rect(Point(x, y), Point(1, h), ul);
			x++;
			y++;
			w -= 2;
			h -= 2;
		}
		// With 50 rings nothing is left inside and the centre is skipped, which makes 200 fills.
		// With 2 rings there are 8 fills and one of 96 x 96.
		if (w > 0 && h > 0) {
			target->draw_fill_rect(Point(x, y), Point(w, h), center);
		}
	}
	benchmark::DoNotOptimize(painter.fills);
}
BENCHMARK(BM_PlainFlatRings)->Arg(2)->Arg(50);

void BM_GuiNineSliceStyleBox(benchmark::State &state) {
	CountingPainter painter;
	StyleBox box;
	box.mode = StyleBox::MODE_BITMAP;
	box.bitmap = 0; // 12 x 12
	// Taken by reference, so the loop writes the box's own margins.
	for (int &m : box.bitmap_margins) {
		m = 4;
	}
	for (auto _ : state) {
		painter.draw_stylebox(box, Point(0, 0), Point(100, 100));
	}
	benchmark::DoNotOptimize(painter.bitmaps);
}
BENCHMARK(BM_GuiNineSliceStyleBox);

// The peer: the same corner, edge and centre tiles issued directly.
void BM_PlainNineSlice(benchmark::State &state) {
	CountingPainter painter;
	const int B = 4, C = 4, S = 100;
	Painter *target = as_painter(painter);
	for (auto _ : state) {
		// The far corners of the bitmap start at 12 - 4 = 8, which ties these numbers to the
		// bitmap size the painter reports.
		target->draw_bitmap(0, Point(0, 0), Rect(Point(0, 0), Point(B, B)), Color(255));
		target->draw_bitmap(0, Point(S - B, 0), Rect(Point(8, 0), Point(B, B)), Color(255));
		target->draw_bitmap(0, Point(0, S - B), Rect(Point(0, 8), Point(B, B)), Color(255));
		target->draw_bitmap(0, Point(S - B, S - B), Rect(Point(8, 8), Point(B, B)), Color(255));
		// Leaves 92 pixels, or 23 tiles of 4 per edge. With 4 corners, 4 * 23 edge tiles and 23 *
		// 23 centre tiles, one iteration makes 625 calls.
		const int inner = S - 2 * B;
		for (int edge = 0; edge < 4; edge++) {
			for (int t = 0; t < inner; t += C) {
				int len = std::min(C, inner - t);
				target->draw_bitmap(0, Point(B + t, 0), Rect(Point(B, 0), Point(len, B)), Color(255));
			}
		}
		for (int ty = 0; ty < inner; ty += C) {
			for (int tx = 0; tx < inner; tx += C) {
				// The last tile is cut to what remains. As 92 divides evenly by 4, no tile is cut
				// at the present sizes.
				target->draw_bitmap(0, Point(B + tx, B + ty), Rect(Point(B, B), Point(std::min(C, inner - tx), std::min(C, inner - ty))), Color(255));
			}
		}
	}
	benchmark::DoNotOptimize(painter.bitmaps);
}
BENCHMARK(BM_PlainNineSlice);

/* Text: a TextView rebuilt over 100 KB of text and a LineEdit's End on a
   10,000-character line, each against a plain loop summing the same glyph
   widths. */

// Font 0 of the painter: the printable ASCII codes, 4 to 11 pixels wide.
int glyph_width(unsigned int p_char) {
	// Spreads the widths over all eight values in a fixed pattern: a space is 4 wide (32 * 7 % 8 =
	// 0) and the letter a is 11 (97 * 7 % 8 = 7).
	return 4 + (int)(p_char * 7 % 8);
}

void add_test_font(Painter &p_painter) {
	int font = p_painter.create_font(16, 13);
	// Must cover the same codes as the table in plain_width_sum, or the two sides would add
	// different widths.
	for (unsigned int c = 32; c < 127; c++) {
		p_painter.font_add_char(font, c, 0, Rect(Point(0, 0), Point(glyph_width(c), 14)), 0);
	}
}

String words_text(int p_bytes) {
	std::string s;
	const char *words[] = { "the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog,", "and", "then", "rests." };
	int i = 0;
	while ((int)s.size() < p_bytes) {
		s += words[i % 12];
		// A line ends after every 17th word. As the list has 12 words, the breaks fall after
		// different words and the lines differ in length.
		s += (i % 17 == 16) ? '\n' : ' ';
		i++;
	}
	// The last word may overshoot, so the text is cut to exactly p_bytes.
	s.resize((size_t)p_bytes);
	return String(s.c_str());
}

const int TEXT_BYTES = 100 * 1024;

void BM_GuiTextViewRebuild100K(benchmark::State &state) {
	CountingPainter painter;
	add_test_font(painter);
	Skin skin;
	Window window(&painter, nullptr, &skin);
	VBoxContainer *box = memnew(VBoxContainer);
	window.set_root_frame(box);
	TextView *view = memnew(TextView(words_text(TEXT_BYTES)));
	box->add_frame(view, 1);
	// Gives the view its width before the loop, so each rebuild works with the same 400 x 300
	// area.
	view->resize_tree(Point(400, 300));
	for (auto _ : state) {
		view->regenerate_word_cache();
	}
	state.SetItemsProcessed(state.iterations() * TEXT_BYTES);
}
BENCHMARK(BM_GuiTextViewRebuild100K)->Unit(benchmark::kMicrosecond);

// The peer: the widths of the same characters summed from a table.
void plain_width_sum(benchmark::State &state, const String &p_text) {
	// The characters are copied out before timing, so the loop measures the table sums alone and
	// not the string's indexing.
	std::vector<unsigned int> chars;
	for (int i = 0; i < p_text.length(); i++) {
		chars.push_back((unsigned int)p_text[i]);
	}
	int table[128];
	for (unsigned int c = 0; c < 128; c++) {
		// Codes outside the font, the line break among them, count as width 0.
		table[c] = c >= 32 && c < 127 ? glyph_width(c) : 0;
	}
	for (auto _ : state) {
		int sum = 0;
		for (unsigned int c : chars) {
			sum += table[c & 127];
		}
		benchmark::DoNotOptimize(sum);
	}
	state.SetItemsProcessed(state.iterations() * (int64_t)chars.size());
}

void BM_PlainGlyphWidthSum100K(benchmark::State &state) {
	plain_width_sum(state, words_text(TEXT_BYTES));
}
BENCHMARK(BM_PlainGlyphWidthSum100K)->Unit(benchmark::kMicrosecond);

const int LINE_CHARS = 10000;

// Repeats the alphabet. With the test font the 10000 letters are 77304 pixels wide, far more than
// the 200-pixel edit can show.
std::string letters_line() {
	std::string line;
	for (int i = 0; i < LINE_CHARS; i++) {
		line += (char)('a' + i % 26);
	}
	return line;
}

// Home then End: End scrolls the 200-pixel edit across the whole line.
void BM_GuiLineEditEnd10K(benchmark::State &state) {
	CountingPainter painter;
	add_test_font(painter);
	Skin skin;
	Window window(&painter, nullptr, &skin);
	VBoxContainer *box = memnew(VBoxContainer);
	window.set_root_frame(box);
	LineEdit *edit = memnew(LineEdit(String(letters_line().c_str())));
	box->add_frame(edit);
	edit->resize_tree(Point(200, 22));
	for (auto _ : state) {
		// Home puts the cursor back at the start; without it only the first End would have the
		// whole line to cross.
		edit->key(0, KEY_HOME, true, false, 0);
		edit->key(0, KEY_END, true, false, 0);
	}
	// Checked once after the loop, so that a key which did not move the cursor to the end is
	// reported as an error and not as a very fast result.
	if (edit->get_cursor_pos() != LINE_CHARS) {
		state.SkipWithError("End did not reach the end");
	}
	state.SetItemsProcessed(state.iterations() * LINE_CHARS);
}
BENCHMARK(BM_GuiLineEditEnd10K)->Unit(benchmark::kMicrosecond);

void BM_PlainGlyphWidthSum10K(benchmark::State &state) {
	plain_width_sum(state, String(letters_line().c_str()));
}
BENCHMARK(BM_PlainGlyphWidthSum10K)->Unit(benchmark::kMicrosecond);

} // namespace
