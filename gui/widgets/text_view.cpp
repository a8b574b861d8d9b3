/*
 * Wraps a text into a linked list of words and draws it line by line. Changing the text or the
 * size only marks that list dirty; the next draw or minimum size request rebuilds it, provided a
 * painter is there to measure glyphs. Words refer to the text by start and length, and a node with
 * start -1 ends a line, so the list is valid only for the text and width it was built from.
 */
#include "gui/widgets/text_view.h"

#include "gui/base/painter.h"
#include "gui/base/skin.h"
#include "os/memory.h"

namespace GUI {

TextView::TextView(const String &p_text, Align p_align) :
		align(p_align), min_width(0), min_height(0), cache_dirty(true), resizeable(true), words(nullptr), last_word(nullptr), spare_words(nullptr) {
	set_text(p_text);
}

TextView::~TextView() {
	// Moves the live words onto the spare list first, so the one loop below deletes every node.
	free_words();
	while (spare_words) {
		Word *w = spare_words;
		spare_words = w->next;
		memdelete(w);
	}
}

String TextView::get_type() {
	return "TextView";
}

void TextView::free_words() {
	// Splices the whole list in front of the spares in one step through its tail, without walking
	// it.
	if (last_word) {
		last_word->next = spare_words;
		spare_words = words;
	}
	words = nullptr;
	last_word = nullptr;
}

void TextView::append_word(int p_start, int p_length, int p_width) {
	Word *w = spare_words;
	if (w) {
		spare_words = w->next;
	} else {
		w = memnew(Word);
	}
	w->start = p_start;
	w->length = p_length;
	w->width = p_width;
	// A reused node still points at the next spare, so the link must be cut before it becomes the
	// tail.
	w->next = nullptr;
	if (last_word) {
		last_word->next = w;
	} else {
		words = w;
	}
	last_word = w;
}

void TextView::set_text(const String &p_text) {
	if (p_text == text) {
		return;
	}
	text = p_text;
	cache_dirty = true;
	update();
}

void TextView::set_align(Align p_align) {
	// Wrapping does not depend on alignment, which is applied while drawing, so the word cache
	// stays valid.
	align = p_align;
	update();
}

void TextView::resize(const Point &) {
	cache_dirty = true;
}

void TextView::regenerate_word_cache() {
	free_words();
	Painter *p = get_painter();
	// Leaves cache_dirty set, so a later call tries again once there is a painter.
	if (!p) {
		return;
	}
	const int f = font(FONT_TEXT_VIEW);
	const int W = get_size_cache().x;
	const int sw = p->get_font_char_width(f, ' ');
	// Widths are summed wide: wide glyphs in a long word do not wrap around.
	int64_t word_width = 0;
	int word_start = 0;
	int64_t line_width = 0;
	int64_t prev_line_width = 0;
	int lines = 1;
	const int len = text.length();
	const String::CharType *chars = text.c_str();
	// The widths of the first 256 codes asked once per rebuild, not once per
	// character.
	int widths[256];
	for (unsigned int code = 0; code < 256; code++) {
		widths[code] = p->get_font_char_width(f, code);
	}
	// Runs one step past the end with a made-up space, which flushes a last word that has no
	// separator after it.
	for (int i = 0; i <= len; i++) {
		unsigned int c = i < len ? (unsigned int)chars[i] : ' ';
		bool line_feed = false;
		if (c > 32) {
			if (word_width == 0) {
				if (line_width > 0) {
					line_width += sw;
				}
				word_start = i;
			}
			int cw = c < 256 ? widths[c] : p->get_font_char_width(f, c);
			word_width += cw;
			line_width += cw;
		} else {
			if (word_width > 0) {
				append_word(word_start, i - word_start, clamp_length(word_width));
				word_width = 0;
			}
			line_feed = c == 10;
		}
		// A wrap is found in mid-word, before that word is appended, so the break lands in front
		// of it and the new line starts with the width read so far. With W 50 and glyphs and
		// spaces 10 wide, "ab cdef" reaches 50 at d: the list becomes ab, break, cdef, and the
		// line restarts at 20. The test on the previous width stops a word wider than W from
		// breaking again at each further character.
		if (line_feed || (line_width >= W && prev_line_width < W)) {
			append_word(-1, 0, 0);
			lines++;
			line_width = word_width;
		}
		prev_line_width = line_width;
	}
	const int fh = p->get_font_height(f);
	RangeBase *r = get_range();
	if (r) {
		r->set_max(lines);
		r->set_page(fh > 0 ? min_height / fh : 0);
	}
	cache_dirty = false;
	min_width = clamp_length(line_width);
	min_height = clamp_length((int64_t)fh * lines);
}

Point TextView::get_minimum_size_internal() {
	if (!resizeable) {
		return Point();
	}
	if (cache_dirty) {
		regenerate_word_cache();
	}
	return Point(min_width, min_height);
}

void TextView::draw(const Point &, const Point &p_size, const Rect &) {
	Painter *p = get_painter();
	if (!p) {
		return;
	}
	if (cache_dirty) {
		regenerate_word_cache();
	}
	const int f = font(FONT_TEXT_VIEW);
	const int fh = p->get_font_height(f);
	if (fh <= 0 || !words) {
		return;
	}
	const int ascent = p->get_font_ascent(f);
	const int first = get_range() ? (int)get_range()->get() : 0;
	const int64_t last = (int64_t)(p_size.y / fh) + first;
	const int sw = p->get_font_char_width(f, ' ');
	if (last < 0) {
		return;
	}
	const Color col = color(COLOR_TEXT_VIEW_FONT);
	Word *w = words;
	for (int n = 1; w && n - 1 <= last; n++) {
		// Lines above the first one shown are skipped by walking past their break node.
		if (n - 1 < first) {
			while (w && w->start != -1) {
				w = w->next;
			}
			if (w) {
				w = w->next;
			}
			continue;
		}
		// A break where a word should start is an empty line; it still uses up a row because n
		// advances.
		if (w->start == -1) {
			w = w->next;
			continue;
		}
		// Word widths, gaps and positions are computed wide; a glyph placed
		// past every coordinate is not drawn.
		int64_t total = 0;
		int count = 0;
		for (Word *m = w; m && m->start != -1; m = m->next) {
			total += m->width;
			count++;
		}
		const int gaps = count - 1;
		// Negative when the line is wider than the widget; centre and right alignment then start
		// left of the edge.
		const int64_t spare = (int64_t)p_size.x - total - (int64_t)sw * gaps;
		int64_t x = 0;
		if (align == ALIGN_CENTER) {
			x = spare / 2;
		} else if (align == ALIGN_RIGHT) {
			x = spare;
		}
		const int64_t line_y = ((int64_t)n - 1 - first) * fh + ascent;
		if (line_y != clamp_length(line_y)) {
			// Past every coordinate, as are the lines after it.
			break;
		}
		int y = (int)line_y;
		bool first_word = true;
		for (; w && w->start != -1; w = w->next) {
			if (!first_word) {
				x += sw;
				// Width 100, words adding up to 70, spaces of 5 and two gaps leave 20 spare, so
				// each gap becomes 15. Division drops any remainder.
				if (align == ALIGN_FILL && gaps > 0) {
					x += spare / gaps;
				}
			}
			first_word = false;
			for (int k = 0; k < w->length; k++) {
				wchar_t ch = text[w->start + k];
				if (x == clamp_length(x)) {
					p->draw_char(f, Point((int)x, y), ch, col);
				}
				// Advances even when the glyph was not drawn, so later ones keep their places.
				x += p->get_font_char_width(f, ch);
			}
		}
		if (w) {
			w = w->next;
		}
	}
}

} // namespace GUI
