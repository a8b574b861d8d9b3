#ifndef GUI_WIDGETS_BUTTON_H
#define GUI_WIDGETS_BUTTON_H

#include "gui/widgets/base_button.h"

namespace GUI {

// A button with a caption (an "&" marks the accelerator, "&&" is a plain
// "&"), an icon, a shortcut shown by its key name and an optional checkbox,
// all drawn from skin ids that subclasses may answer differently.
class Button : public BaseButton {
	int icon;
	String text;
	int accelerator;
	unsigned int shortcut;
	bool shortcut_flag;
	bool flat;
	bool transparent_bg;
	bool text_over_icon;

	void parse_accelerator(const String &p_text);
	// The icon drawing would use: the own one, else the skin's default.
	int effective_icon();
	Point checkbox_size();

public:
	void set_text(const String &p_text);
	String get_text() const { return text; }
	void set_icon(int p_icon);
	int get_icon();
	bool has_icon() const { return icon >= 0; }
	void set_shurtcut(unsigned int p_code, bool p_flag = true);
	unsigned int get_shortcut() const { return shortcut; }
	void set_flat(bool p_flat) { flat = p_flat; }
	void set_transparent_bg(bool p_enabled) { transparent_bg = p_enabled; }
	bool has_transparent_bg() const { return transparent_bg; }
	void set_text_over_icon(bool p_enabled) { text_over_icon = p_enabled; }
	bool has_text_over_icon() const { return text_over_icon; }
	// The accelerator character, 0 for none.
	unsigned int get_accelerator() const;
	int get_accelerator_index() const { return accelerator; }
	int get_width();

	void draw(const Point &p_pos, const Point &p_size, const Rect &p_exposed) override;
	String get_type() override;
	Point get_minimum_size_internal() override;

	explicit Button(const String &p_text = "", int p_icon = -1);
	explicit Button(int p_icon);
	~Button() override;
};

// A toggle button drawn with the check-button look: a box left of a text
// that is never centred.
class CheckButton : public Button {
public:
	const StyleBox &stylebox(int p_id) override;
	int font(int p_id) override;
	int bitmap(int p_id) override;
	int constant(int p_id) override;
	Color color(int p_id) override;

	void set_checked(bool p_checked) { set_pressed(p_checked); }
	bool is_checked() const { return is_pressed(); }

	explicit CheckButton(const String &p_text = "", int p_icon = -1);
	explicit CheckButton(int p_icon);
	~CheckButton() override;
};

} // namespace GUI

#endif
