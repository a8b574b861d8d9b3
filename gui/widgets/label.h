#ifndef GUI_WIDGETS_LABEL_H
#define GUI_WIDGETS_LABEL_H

#include "gui/base/frame.h"

namespace GUI {

// Static text: lines split at line feeds, aligned inside the widget, with an
// optional drop shadow and a global alpha.
class Label : public Widget {
public:
	enum Align {
		ALIGN_LEFT = 0,
		ALIGN_CENTER = 1,
		ALIGN_RIGHT = 2
	};

private:
	struct Line {
		int end; // index of the line feed, or the text length for the last line
		int width;
		String text;
		Line() :
				end(0), width(0) {}
	};

	Line *line_cache; // one per line; null while the text is empty or unmeasured
	int line_count;
	int widest_line;
	Point shadow_offset;
	int shadow_size;
	unsigned char alpha;
	Align align;
	String text;

	void free_line_cache();
	void regenerate_line_cache();

public:
	void set_text(const String &p_text);
	String get_text() const;
	void set_align(Align p_align);
	Align get_align() const;
	// Shows at the next redraw.
	void set_alpha(unsigned char p_alpha);
	void set_shadow_size(int p_size);
	void set_shadow_offset(const Point &p_offset);

	void set_in_window() override;
	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	String get_type() override;
	Point get_minimum_size_internal() override;

	explicit Label(const String &p_text = "", Align p_align = ALIGN_LEFT);
	~Label() override;
};

// A label that picks its own painter font or skin font slot.
class CustomLabel : public Label {
	int skin_font;
	int own_font;

public:
	// Take effect at the next text change or entry into a window.
	void set_font(int p_font) { own_font = p_font; }
	int get_font() const { return own_font; }
	void set_skin_font(int p_font) { skin_font = p_font; }
	int get_skin_font() const { return skin_font; }

	int font(int p_id) override;

	explicit CustomLabel(const String &p_text = "", Align p_align = ALIGN_LEFT);
	CustomLabel(int p_skin_font, const String &p_text = "", Align p_align = ALIGN_LEFT);
	~CustomLabel() override;
};

} // namespace GUI

#endif
