#ifndef GUI_WIDGETS_TEXT_VIEW_H
#define GUI_WIDGETS_TEXT_VIEW_H

#include "gui/widgets/range_owner.h"

namespace GUI {

// Read-only text, word-wrapped to the widget's width. Its range counts
// lines: the value is the first line shown.
class TextView : public RangeOwner {
public:
	enum Align {
		ALIGN_LEFT = 0,
		ALIGN_CENTER = 1,
		ALIGN_RIGHT = 2,
		ALIGN_FILL = 3
	};

private:
	struct Word {
		int start; // -1 for a line break
		int length;
		int width;
		Word *next;
	};

	Align align;
	String text;
	int min_width;
	int min_height;
	bool cache_dirty;
	bool resizeable;
	Word *words;
	Word *last_word;
	// Nodes of earlier rebuilds, reused by the next one: a rebuild of a long
	// text allocates nothing once the cache has held as many words.
	Word *spare_words;

	void free_words();
	void append_word(int p_start, int p_length, int p_width);

public:
	void set_text(const String &p_text);
	String get_text() const { return text; }
	void set_align(Align p_align);
	Align get_align() const { return align; }
	void set_resizeable(bool p_resizeable) { resizeable = p_resizeable; }
	void regenerate_word_cache();

	void resize(const Point &p_new_size) override;
	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	String get_type() override;
	Point get_minimum_size_internal() override;

	explicit TextView(const String &p_text = "", Align p_align = ALIGN_LEFT);
	~TextView() override;
};

} // namespace GUI

#endif
