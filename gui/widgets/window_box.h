#ifndef GUI_WIDGETS_WINDOW_BOX_H
#define GUI_WIDGETS_WINDOW_BOX_H

#include "gui/containers/box_container.h"
#include "gui/widgets/base_button.h"

namespace GUI {

// A title bar: dragging it with the left button moves its window.
class WindowTop : public Widget {
	String text;

public:
	void set_text(const String &p_text);
	String get_text() const { return text; }

	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	void mouse_motion(const Point &p_pos, const Point &p_rel, int p_button_mask) override;
	Point get_minimum_size_internal() override;

	explicit WindowTop(const String &p_text = "");
	~WindowTop() override;
};

// A title-bar button: the close one hides its window; the others only
// announce the press.
class WindowButton : public BaseButton {
public:
	enum Mode {
		MODE_CLOSE = 0,
		MODE_FULL = 1,
		MODE_MIN = 2
	};

private:
	Mode mode;

	// The glyph bitmap, or -1 when the skin has none (ids of 0 or less).
	int glyph_bitmap();

public:
	Mode get_mode() const { return mode; }

	void pressed() override;
	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	Point get_minimum_size_internal() override;

	explicit WindowButton(Mode p_mode = MODE_CLOSE);
	~WindowButton() override;
};

// A window's decorated root: a title row (title bar and close button), a
// spacer and a content column that takes the free height.
class WindowBox : public VBoxContainer {
	Widget *spacer;
	WindowTop *window_top;
	VBoxContainer *vbc;
	HBoxContainer *top_hb;

public:
	void add_frame(Frame *p_frame, int p_ratio = 0);
	WindowTop *get_window_top() { return window_top; }
	HBoxContainer *get_top_hb() { return top_hb; }
	VBoxContainer *get_content() { return vbc; }
	Widget *get_spacer() { return spacer; }

	void set_in_window() override;

	explicit WindowBox(const String &p_title = "", bool p_with_close = true, bool p_unused = false);
	~WindowBox() override;
};

} // namespace GUI

#endif
