/*
 * Declares the skin ids and the class that stores a theme under them. Each list macro names the
 * ids of one table once; the enums here and the name tables of the implementation both expand it,
 * so numbers and names cannot drift apart. Skin keeps one table per kind of entry, at least as
 * long as its enum, and extra slots asked for in the constructor take the ids from the enum's
 * final count upwards. Values are read by id, and names serve to find an id.
 */
#ifndef GUI_BASE_SKIN_H
#define GUI_BASE_SKIN_H

#include "gui/base/gui_types.h"
#include "gui/base/style_box.h"
#include "types/string/ustring.h"

// The skin ids of each table, in id order.
#define GUI_SKIN_STYLEBOXES(X) \
	X(SB_EMPTY) \
	X(SB_ROOT_CONTAINER) \
	X(SB_CONTAINER) \
	X(SB_POPUP_BG) \
	X(SB_POPUP_MENU_BG) \
	X(SB_TOOLTIP_BG) \
	X(SB_SEPARATOR) \
	X(SB_WINDOWTOP) \
	X(SB_BUTTON_NORMAL) \
	X(SB_BUTTON_PRESSED) \
	X(SB_BUTTON_HOVER) \
	X(SB_BUTTON_FOCUS) \
	X(SB_BUTTON_CHECKED) \
	X(SB_BUTTON_UNCHECKED) \
	X(SB_BUTTON_DISABLED) \
	X(SB_CHECKBUTTON_NORMAL) \
	X(SB_CHECKBUTTON_PRESSED) \
	X(SB_CHECKBUTTON_HOVER) \
	X(SB_CHECKBUTTON_FOCUS) \
	X(SB_CHECKBUTTON_CHECKED) \
	X(SB_CHECKBUTTON_UNCHECKED) \
	X(SB_MENUBUTTON_NORMAL) \
	X(SB_MENUBUTTON_PRESSED) \
	X(SB_MENUBUTTON_HOVER) \
	X(SB_MENUBUTTON_FOCUS) \
	X(SB_MENUBUTTON_CHECKED) \
	X(SB_MENUBUTTON_UNCHECKED) \
	X(SB_OPTIONBUTTON_NORMAL) \
	X(SB_OPTIONBUTTON_PRESSED) \
	X(SB_OPTIONBUTTON_HOVER) \
	X(SB_OPTIONBUTTON_FOCUS) \
	X(SB_OPTIONBOX_NORMAL) \
	X(SB_OPTIONBOX_PRESSED) \
	X(SB_OPTIONBOX_HOVER) \
	X(SB_OPTIONBOX_FOCUS) \
	X(SB_MENUBOX_NORMAL) \
	X(SB_MENUBOX_PRESSED) \
	X(SB_MENUBOX_HOVER) \
	X(SB_MENUBOX_FOCUS) \
	X(SB_ARROWBUTTON_NORMAL) \
	X(SB_ARROWBUTTON_PRESSED) \
	X(SB_ARROWBUTTON_HOVER) \
	X(SB_ARROWBUTTON_FOCUS) \
	X(SB_WINDOWBUTTON_NORMAL) \
	X(SB_WINDOWBUTTON_PRESSED) \
	X(SB_WINDOWBUTTON_HOVER) \
	X(SB_WINDOWBUTTON_FOCUS) \
	X(SB_LIST_NORMAL) \
	X(SB_LIST_FOCUS) \
	X(SB_LIST_SELECTED) \
	X(SB_LIST_CURSOR) \
	X(SB_LIST_EDITOR_BG) \
	X(SB_TREE_NORMAL) \
	X(SB_TREE_FOCUS) \
	X(SB_TREE_SELECTED) \
	X(SB_TREE_CURSOR) \
	X(SB_TREE_EDITOR_BG) \
	X(SB_SLIDER_NORMAL_H) \
	X(SB_SLIDER_NORMAL_V) \
	X(SB_SLIDER_FOCUS) \
	X(SB_SLIDER_GRABBER_H) \
	X(SB_SLIDER_GRABBER_V) \
	X(SB_SCROLLBAR_NORMAL_H) \
	X(SB_SCROLLBAR_NORMAL_V) \
	X(SB_SCROLLBAR_FOCUS) \
	X(SB_SCROLLBAR_GRABBER_H) \
	X(SB_SCROLLBAR_GRABBER_V) \
	X(SB_LINE_EDIT_NORMAL) \
	X(SB_LINE_EDIT_FOCUS) \
	X(SB_TEXT_EDIT) \
	X(SB_TEXT_EDIT_FOCUS) \
	X(SB_PROGRESSBAR_FRAME) \
	X(SB_PROGRESSBAR_PROGRESS) \
	X(SB_TABBAR_LEFT) \
	X(SB_TABBAR_RIGHT) \
	X(SB_TABBAR_TAB) \
	X(SB_TABBAR_RAISED) \
	X(SB_TABBAR_FOCUS) \
	X(SB_COMBO_POPUP) \
	X(SB_TABBOX)

// The order matters beyond the enum: default_constants in the implementation lists its numbers by
// position and has to be changed together with this list.
#define GUI_SKIN_CONSTANTS(X) \
	X(C_TOOLTIP_DISPLACEMENT) \
	X(C_SEPARATOR_EXTRA_MARGIN) \
	X(C_BOX_CONTAINER_DEFAULT_SEPARATION) \
	X(C_BUTTON_SEPARATION) \
	X(C_BUTTON_EXTRA_MARGIN) \
	X(C_BUTTON_DISPLACEMENT) \
	X(C_BUTTON_HAS_CHECKBOX) \
	X(C_BUTTON_LABEL_ALIGN_CENTER) \
	X(C_BUTTON_CHECKBOX_SIZE) \
	X(C_CHECKBUTTON_SEPARATION) \
	X(C_CHECKBUTTON_EXTRA_MARGIN) \
	X(C_CHECKBUTTON_DISPLACEMENT) \
	X(C_CHECKBUTTON_CHECKBOX_SIZE) \
	X(C_MENUBUTTON_SEPARATION) \
	X(C_MENUBUTTON_EXTRA_MARGIN) \
	X(C_MENUBUTTON_DISPLACEMENT) \
	X(C_MENUBUTTON_CHECKBOX_SIZE) \
	X(C_OPTIONBUTTON_SEPARATION) \
	X(C_OPTIONBUTTON_EXTRA_MARGIN) \
	X(C_OPTIONBUTTON_DISPLACEMENT) \
	X(C_OPTIONBOX_SEPARATION) \
	X(C_OPTIONBOX_EXTRA_MARGIN) \
	X(C_OPTIONBOX_DISPLACEMENT) \
	X(C_MENUBOX_SEPARATION) \
	X(C_MENUBOX_EXTRA_MARGIN) \
	X(C_MENUBOX_DISPLACEMENT) \
	X(C_ARROWBUTTON_ARROW_SIZE) \
	X(C_ARROWBUTTON_DISPLACEMENT) \
	X(C_LABEL_MARGIN) \
	X(C_LIST_SPACING) \
	X(C_LIST_HMARGIN) \
	X(C_TREE_HSPACING) \
	X(C_TREE_VSPACING) \
	X(C_TREE_GUIDE_WIDTH) \
	X(C_TREE_CHECK_SIZE) \
	X(C_TREE_GUIDE_BOX_SIZE) \
	X(C_LINE_EDIT_MARGIN) \
	X(C_LINE_EDIT_MIN_WIDTH) \
	X(C_TEXT_EDIT_LINE_SPACING) \
	X(C_SLIDER_GRABBER_SIZE) \
	X(C_SCROLLBAR_GRABBER_SIZE) \
	X(C_UPDOWN_ARROW_SIZE) \
	X(C_UPDOWN_MARGIN) \
	X(C_PROGRESSBAR_MARGIN) \
	X(C_COMBOBOX_POPUP_MAX_HEIGHT) \
	X(C_MARGIN_GROUP_SPACER_SIZE) \
	X(C_TABBAR_CENTERED) \
	X(C_TABBAR_TAB_SEPARATOR) \
	X(C_TABBOX_SEPARATION) \
	X(C_WINDOWBUTTON_DISPLACEMENT) \
	X(C_WINDOWBOX_SPACER) \
	X(C_KNOB_SIZE) \
	X(C_KNOB_HANDLE_AT_RADIUS) \
	X(C_KNOB_HANDLE_SIZE) \
	X(C_KNOB_ANGLE_BEGIN) \
	X(C_SPINBOX_LINE_EDIT_MIN_WIDTH)

// A new id at any place needs no further edit to get a default, because set_default_values gives
// -1 to the whole range of bitmap ids.
#define GUI_SKIN_BITMAPS(X) \
	X(BITMAP_BUTTON_DEFAULT_ICON) \
	X(BITMAP_BUTTON_CHECKED) \
	X(BITMAP_BUTTON_UNCHECKED) \
	X(BITMAP_CHECKBUTTON_CHECKED) \
	X(BITMAP_CHECKBUTTON_UNCHECKED) \
	X(BITMAP_MENUBUTTON_CHECKED) \
	X(BITMAP_MENUBUTTON_UNCHECKED) \
	X(BITMAP_SLIDER_GRABBER_H) \
	X(BITMAP_SLIDER_GRABBER_V) \
	X(BITMAP_UPDOWN) \
	X(BITMAP_WINDOWBUTTON_CLOSE) \
	X(BITMAP_WINDOWBUTTON_MAXIMIZE) \
	X(BITMAP_WINDOWBUTTON_MINIMIZE) \
	X(BITMAP_SCROLLBAR_GRIP_V) \
	X(BITMAP_SCROLLBAR_GRIP_H) \
	X(BITMAP_ARROW_UP) \
	X(BITMAP_ARROW_DOWN) \
	X(BITMAP_ARROW_LEFT) \
	X(BITMAP_ARROW_RIGHT) \
	X(BITMAP_BUTTON_NORMAL) \
	X(BITMAP_BUTTON_PRESSED) \
	X(BITMAP_BUTTON_HOVER) \
	X(BITMAP_BUTTON_DISABLED) \
	X(BITMAP_BUTTON_ICON) \
	X(BITMAP_ICON_DEFAULT) \
	X(BITMAP_KNOB_ANIMATION)

// New ids get font 0 by default without further edits.
#define GUI_SKIN_FONTS(X) \
	X(FONT_TOOLTIP) \
	X(FONT_LABEL) \
	X(FONT_BUTTON) \
	X(FONT_CHECKBUTTON) \
	X(FONT_MENUBUTTON) \
	X(FONT_OPTIONBUTTON) \
	X(FONT_OPTIONBOX) \
	X(FONT_MENUBOX) \
	X(FONT_LIST) \
	X(FONT_TREE) \
	X(FONT_LINE_EDIT) \
	X(FONT_TEXT_EDIT) \
	X(FONT_PROGRESSBAR) \
	X(FONT_TABBAR) \
	X(FONT_WINDOWTOP) \
	X(FONT_WINDOWBUTTON) \
	X(FONT_TEXT_VIEW)

// A new id defaults to black unless it is also added to a colour group in set_default_values.
#define GUI_SKIN_COLORS(X) \
	X(COLOR_TOOLTIP_FONT) \
	X(COLOR_WINDOWTOP_FONT) \
	X(COLOR_WINDOWBUTTON_FONT) \
	X(COLOR_LABEL_FONT) \
	X(COLOR_LABEL_FONT_SHADOW) \
	X(COLOR_BUTTON_FONT) \
	X(COLOR_BUTTON_FONT_HOVER) \
	X(COLOR_BUTTON_SHORTCUT_FONT) \
	X(COLOR_CHECKBUTTON_FONT) \
	X(COLOR_CHECKBUTTON_SHORTCUT_FONT) \
	X(COLOR_CHECKBUTTON_FONT_HOVER) \
	X(COLOR_MENUBUTTON_FONT) \
	X(COLOR_MENUBUTTON_SHORTCUT_FONT) \
	X(COLOR_MENUBUTTON_FONT_HOVER) \
	X(COLOR_OPTIONBUTTON_FONT) \
	X(COLOR_OPTIONBUTTON_SHORTCUT_FONT) \
	X(COLOR_OPTIONBOX_FONT) \
	X(COLOR_OPTIONBOX_SHORTCUT_FONT) \
	X(COLOR_OPTIONBOX_FONT_HOVER) \
	X(COLOR_MENUBOX_FONT) \
	X(COLOR_LINE_EDIT_FONT) \
	X(COLOR_LINE_EDIT_FONT_SELECTED) \
	X(COLOR_TEXT_EDIT_FONT) \
	X(COLOR_TEXT_EDIT_FONT_SELECTED) \
	X(COLOR_LIST_FONT) \
	X(COLOR_LIST_FONT_SELECTED) \
	X(COLOR_TREE_FONT) \
	X(COLOR_TREE_FONT_SELECTED) \
	X(COLOR_TREE_GUIDES) \
	X(COLOR_TREE_GRID) \
	X(COLOR_PROGRESSBAR_FONT) \
	X(COLOR_PROGRESSBAR_FONT_PROGRESS) \
	X(COLOR_TABBAR_FONT) \
	X(COLOR_TABBAR_FONT_RAISED) \
	X(COLOR_ARROWBUTTON_ARROW_COLOR) \
	X(COLOR_LINE_EDIT_SELECTION) \
	X(COLOR_LINE_EDIT_CURSOR) \
	X(COLOR_TEXT_EDIT_SELECTION) \
	X(COLOR_TEXT_EDIT_CURSOR) \
	X(COLOR_UPDOWN) \
	X(COLOR_TEXT_VIEW_FONT) \
	X(COLOR_KNOB_BG) \
	X(COLOR_KNOB_HANDLE)

namespace GUI {

// The comma after each id lets the closing count follow the expanded list directly.
#define GUI_SKIN_ENUM_ENTRY(m_id) m_id,

// Numbering starts at 0 and has no gaps, so SB_MAX is the number of ids, 80 with the present list,
// and also the first id free for a skin's own boxes. Inserting an id shifts the numbers of those
// after it, so stored numbers go stale while names still resolve.
enum StyleBoxId {
	GUI_SKIN_STYLEBOXES(GUI_SKIN_ENUM_ENTRY)
	SB_MAX
};

// These enums are unscoped and share the GUI namespace, so the prefix of each list is what keeps
// their ids from colliding.
enum ConstantId {
	GUI_SKIN_CONSTANTS(GUI_SKIN_ENUM_ENTRY)
	C_MAX
};

enum BitmapId {
	GUI_SKIN_BITMAPS(GUI_SKIN_ENUM_ENTRY)
	BITMAP_MAX
};

enum FontId {
	GUI_SKIN_FONTS(GUI_SKIN_ENUM_ENTRY)
	FONT_MAX
};

enum ColorId {
	GUI_SKIN_COLORS(GUI_SKIN_ENUM_ENTRY)
	COLOR_MAX
};

#undef GUI_SKIN_ENUM_ENTRY

// The theme of a GUI: style boxes, constants, bitmap ids, font ids and
// colours by skin id, each entry with a name. Built with the default theme.
class Skin {
	// One kind of entry: two arrays of equal length, indexed by the same id. It has no destructor
	// of its own; make_table allocates the arrays and free_table releases them.
	template <class T>
	struct Table {
		T *values;
		// Used only for searching by name. Slots beyond the default ids get a name only through
		// the name setters.
		String *names;
		// Length of both arrays, fixed once the constructor has run, so pointers into them stay
		// valid for the life of the skin.
		int count;
	};

	Table<StyleBox> styleboxes;
	Table<int> constants;
	// Bitmap ids, where -1 is the default for an entry without a bitmap.
	Table<int> bitmaps;
	Table<int> fonts;
	Table<Color> colors;

	// The template helpers are defined in the implementation file, so they can be used only from
	// there.
	template <class T>
	static void make_table(Table<T> &r_table, int p_count, int p_minimum, const T &p_initial);
	template <class T>
	static void free_table(Table<T> &r_table);
	template <class T>
	static int find_name(const Table<T> &p_table, const String &p_name);

	// The value half of set_default; called alone it would leave renamed entries with their new
	// names.
	void set_default_values();

public:
	// Resets every entry of the default theme, values and names, then
	// runs set_default_extra.
	void set_default();
	// Called last by every set_default; empty here.
	virtual void set_default_extra();

	// Beyond a table: a shared MODE_NONE box, 0, -1, font 0 and opaque
	// black respectively.
	const StyleBox &get_stylebox(unsigned int p_id) const;
	// The fallback 0 looks just like a stored 0; compare the id with get_constant_count to tell
	// them apart.
	int get_constant(unsigned int p_id) const;
	int get_bitmap(unsigned int p_id) const;
	int get_font(unsigned int p_id) const;
	const Color &get_color(unsigned int p_id) const;

	// Ids outside a table are ignored.
	void set_stylebox(int p_id, const StyleBox &p_box);
	// Setters only store the new entry. They send no signal, so code that has copied a value must
	// read it again.
	void set_constant(int p_id, int p_value);
	void set_bitmap(int p_id, int p_bitmap);
	void set_font(int p_id, int p_font);
	void set_color(int p_id, const Color &p_color);

	// Names are not checked for duplicates. Giving an entry a name that a lower id already has
	// makes it unreachable through the find methods, though still readable by id.
	void set_stylebox_name(int p_id, const String &p_name);
	void set_constant_name(int p_id, const String &p_name);
	void set_bitmap_name(int p_id, const String &p_name);
	void set_font_name(int p_id, const String &p_name);
	void set_color_name(int p_id, const String &p_name);

	// The lowest id of that name, letter case ignored; -1 when none.
	int find_stylebox(const String &p_name) const;
	int find_constant(const String &p_name) const;
	int find_bitmap(const String &p_name) const;
	int find_font(const String &p_name) const;
	int find_color(const String &p_name) const;

	// Valid ids run from 0 to the count less one. Skin(90) makes 90 style box slots, of which 80
	// to 89 are free for the skin's own use.
	int get_stylebox_count() const { return styleboxes.count; }
	int get_constant_count() const { return constants.count; }
	int get_bitmap_count() const { return bitmaps.count; }
	int get_font_count() const { return fonts.count; }
	int get_color_count() const { return colors.count; }

	enum {
		// Slots per table at most: the default ids and room for a skin's
		// own. Longer lengths are cut to it.
		MAX_SLOTS = 4096
	};

	// Lengths below the default ids' counts are raised to them.
	Skin(int p_styleboxes = SB_MAX, int p_constants = C_MAX, int p_bitmaps = BITMAP_MAX, int p_fonts = FONT_MAX, int p_colors = COLOR_MAX);
	// Virtual because skins are meant to be derived from, through set_default_extra, and may be
	// deleted through a pointer to Skin.
	virtual ~Skin();
	// A member-wise copy would share the raw arrays of the tables, and both destructors would then
	// free them.
	Skin(const Skin &) = delete;
	Skin &operator=(const Skin &) = delete;
};

} // namespace GUI

#endif
