/*
 * Holds a GUI theme as tables indexed by skin id, fills them with the default look and answers
 * lookups by id or by name. The constructor allocates the tables and then runs set_default, which
 * writes the names, the values and finally whatever set_default_extra adds. No table is ever
 * shorter than its list of default ids, so the default writes go without bounds checks. Getters
 * and setters do check: a getter answers an unknown id with a fallback, a setter drops the write.
 * An id found by name can be passed on to the getter of the same table.
 */
#include "gui/base/skin.h"

#include "os/memory.h"

namespace GUI {

namespace {

// Turns each id into its own spelling as a string. The enums expand the same lists, so a name sits
// at the index of its id without any upkeep here.
#define GUI_SKIN_NAME_ENTRY(m_id) #m_id,

const char *const stylebox_names[SB_MAX] = { GUI_SKIN_STYLEBOXES(GUI_SKIN_NAME_ENTRY) };
const char *const constant_names[C_MAX] = { GUI_SKIN_CONSTANTS(GUI_SKIN_NAME_ENTRY) };
const char *const bitmap_names[BITMAP_MAX] = { GUI_SKIN_BITMAPS(GUI_SKIN_NAME_ENTRY) };
const char *const font_names[FONT_MAX] = { GUI_SKIN_FONTS(GUI_SKIN_NAME_ENTRY) };
const char *const color_names[COLOR_MAX] = { GUI_SKIN_COLORS(GUI_SKIN_NAME_ENTRY) };

#undef GUI_SKIN_NAME_ENTRY

// Matched to ConstantId by position only; the comments beside the numbers are not checked by
// anything. An id inserted into GUI_SKIN_CONSTANTS needs its number at the same place here, or
// every later constant takes its neighbour's value. A list that is too short still compiles and
// leaves zeros at its end.
const int default_constants[C_MAX] = {
	10, // C_TOOLTIP_DISPLACEMENT
	3, // C_SEPARATOR_EXTRA_MARGIN
	2, // C_BOX_CONTAINER_DEFAULT_SEPARATION
	2, // C_BUTTON_SEPARATION
	2, // C_BUTTON_EXTRA_MARGIN
	1, // C_BUTTON_DISPLACEMENT
	0, // C_BUTTON_HAS_CHECKBOX
	1, // C_BUTTON_LABEL_ALIGN_CENTER
	0, // C_BUTTON_CHECKBOX_SIZE
	8, // C_CHECKBUTTON_SEPARATION
	4, // C_CHECKBUTTON_EXTRA_MARGIN
	0, // C_CHECKBUTTON_DISPLACEMENT
	8, // C_CHECKBUTTON_CHECKBOX_SIZE
	8, // C_MENUBUTTON_SEPARATION
	4, // C_MENUBUTTON_EXTRA_MARGIN
	0, // C_MENUBUTTON_DISPLACEMENT
	8, // C_MENUBUTTON_CHECKBOX_SIZE
	2, // C_OPTIONBUTTON_SEPARATION
	2, // C_OPTIONBUTTON_EXTRA_MARGIN
	1, // C_OPTIONBUTTON_DISPLACEMENT
	2, // C_OPTIONBOX_SEPARATION
	2, // C_OPTIONBOX_EXTRA_MARGIN
	1, // C_OPTIONBOX_DISPLACEMENT
	8, // C_MENUBOX_SEPARATION
	4, // C_MENUBOX_EXTRA_MARGIN
	0, // C_MENUBOX_DISPLACEMENT
	12, // C_ARROWBUTTON_ARROW_SIZE
	0, // C_ARROWBUTTON_DISPLACEMENT
	3, // C_LABEL_MARGIN
	2, // C_LIST_SPACING
	3, // C_LIST_HMARGIN
	3, // C_TREE_HSPACING
	2, // C_TREE_VSPACING
	10, // C_TREE_GUIDE_WIDTH
	9, // C_TREE_CHECK_SIZE
	8, // C_TREE_GUIDE_BOX_SIZE
	1, // C_LINE_EDIT_MARGIN
	70, // C_LINE_EDIT_MIN_WIDTH
	1, // C_TEXT_EDIT_LINE_SPACING
	14, // C_SLIDER_GRABBER_SIZE
	10, // C_SCROLLBAR_GRABBER_SIZE
	10, // C_UPDOWN_ARROW_SIZE
	2, // C_UPDOWN_MARGIN
	2, // C_PROGRESSBAR_MARGIN
	200, // C_COMBOBOX_POPUP_MAX_HEIGHT
	10, // C_MARGIN_GROUP_SPACER_SIZE
	0, // C_TABBAR_CENTERED
	0, // C_TABBAR_TAB_SEPARATOR
	0, // C_TABBOX_SEPARATION
	1, // C_WINDOWBUTTON_DISPLACEMENT
	10, // C_WINDOWBOX_SPACER
	48, // C_KNOB_SIZE
	16, // C_KNOB_HANDLE_AT_RADIUS
	8, // C_KNOB_HANDLE_SIZE
	30, // C_KNOB_ANGLE_BEGIN
	35, // C_SPINBOX_LINE_EDIT_MIN_WIDTH
};

// Shared answers for ids beyond a table, alive for the whole program.
const StyleBox &error_stylebox() {
	// get_stylebox returns a reference, so the fallback has to be an object that outlives the
	// call. As a local static it is built on first use.
	static const StyleBox box;
	return box;
}

const Color &error_color() {
	static const Color color(0, 0, 0, 255);
	return color;
}

} // namespace

// Gives a table its length and its two arrays, which share that length so that one check against
// count covers both. With MAX_SLOTS at 4096, a request for 5000 constants gets 4096 and a request
// for 10 gets C_MAX. Earlier arrays are not released, so this runs once per table.
template <class T>
void Skin::make_table(Table<T> &r_table, int p_count, int p_minimum, const T &p_initial) {
	// A count past the bound is cut to it: the table's memory stays bounded
	// and every id below the default counts keeps its slot.
	if (p_count > MAX_SLOTS) {
		ERR_REPORT_COND("p_count > MAX_SLOTS");
		p_count = MAX_SLOTS;
	}
	// The minimum is applied last, so the default ids have their slots whatever count was asked
	// for, zero and negative counts included.
	r_table.count = MAX(p_count, p_minimum);
	r_table.values = memnew_arr(T, r_table.count);
	r_table.names = memnew_arr(String, r_table.count);
	// set_default writes only the default ids, so this is what gives the slots above them a
	// defined value.
	for (int i = 0; i < r_table.count; i++) {
		r_table.values[i] = p_initial;
	}
}

// Leaves the pointers and the count as they were, so the table must not be used afterwards.
template <class T>
void Skin::free_table(Table<T> &r_table) {
	memdelete_arr(r_table.values);
	memdelete_arr(r_table.names);
}

// Walks up from id 0 and stops at the first match, which is why the lowest id wins when names
// repeat. Each call compares strings one by one, so code that needs an entry often does better to
// keep the id.
template <class T>
int Skin::find_name(const Table<T> &p_table, const String &p_name) {
	for (int i = 0; i < p_table.count; i++) {
		if (p_table.names[i].nocasecmp_to(p_name) == 0) {
			return i;
		}
	}
	return -1;
}

// The third argument is the least length of each table, the fourth the value of slots beyond the
// default ids. Such a font slot starts at -1, unlike the default font ids, which are set to 0.
Skin::Skin(int p_styleboxes, int p_constants, int p_bitmaps, int p_fonts, int p_colors) {
	make_table(styleboxes, p_styleboxes, (int)SB_MAX, StyleBox());
	make_table(constants, p_constants, (int)C_MAX, 0);
	make_table(bitmaps, p_bitmaps, (int)BITMAP_MAX, -1);
	make_table(fonts, p_fonts, (int)FONT_MAX, -1);
	make_table(colors, p_colors, (int)COLOR_MAX, Color(0, 0, 0, 255));
	// Needs all five tables in place. During construction the virtual call inside reaches Skin's
	// own set_default_extra, not an override in a derived class; an override runs when set_default
	// is called on the finished object.
	set_default();
}

Skin::~Skin() {
	free_table(styleboxes);
	free_table(constants);
	free_table(bitmaps);
	free_table(fonts);
	free_table(colors);
}

void Skin::set_default_extra() {
}

// The loops end at the default counts and not at the table lengths, so names and values in a
// skin's own extra slots survive a reset.
void Skin::set_default() {
	for (int i = 0; i < SB_MAX; i++) {
		styleboxes.names[i] = stylebox_names[i];
	}
	for (int i = 0; i < C_MAX; i++) {
		constants.names[i] = constant_names[i];
	}
	for (int i = 0; i < BITMAP_MAX; i++) {
		bitmaps.names[i] = bitmap_names[i];
	}
	for (int i = 0; i < FONT_MAX; i++) {
		fonts.names[i] = font_names[i];
	}
	for (int i = 0; i < COLOR_MAX; i++) {
		colors.names[i] = color_names[i];
	}
	set_default_values();
	// Comes last so that an override can replace default values and names without being
	// overwritten.
	set_default_extra();
}

// Writes the values of the default ids and leaves the names alone. Style boxes and colours are
// listed by look, each with the ids that share it.
void Skin::set_default_values() {
	struct Group {
		StyleBox box;
		int ids[10];
		// Says how many entries of ids are in use. The unused rest is zero, and 0 is the id of
		// SB_EMPTY, so a count that is too high would overwrite that box.
		int count;
	};

	const Color grey200(200, 200, 200), white250(250, 250, 250), grey90(90, 90, 90), dark50(50, 50, 50);
	const Color black(0, 0, 0), focus(255, 50, 50), focus_red(255, 80, 80), blue(70, 100, 255);
	// Each style box id appears in exactly one group. A new id has to join one as well, since an
	// id left out keeps whatever its slot held before the reset.
	const Group groups[] = {
		{ StyleBox(), { SB_EMPTY, SB_CONTAINER, SB_BUTTON_CHECKED, SB_BUTTON_UNCHECKED, SB_CHECKBUTTON_NORMAL, SB_CHECKBUTTON_PRESSED, SB_MENUBUTTON_NORMAL, SB_MENUBOX_NORMAL, SB_TABBAR_LEFT, SB_TABBAR_RIGHT }, 10 },
		{ StyleBox(0, grey200, white250, grey90, true), { SB_ROOT_CONTAINER }, 1 },
		{ StyleBox(2, grey200, white250, grey90, true), { SB_POPUP_BG, SB_POPUP_MENU_BG, SB_TABBOX }, 3 },
		{ StyleBox(1, Color(230, 230, 200), Color(80, 80, 0), Color(80, 80, 0), true), { SB_TOOLTIP_BG }, 1 },
		{ StyleBox(2, Color(160, 160, 160), Color(130, 130, 130), Color(200, 200, 200), true), { SB_SEPARATOR }, 1 },
		{ StyleBox(0, Color(20, 50, 255), black, black, true), { SB_WINDOWTOP }, 1 },
		{ StyleBox(2, Color(150, 150, 150), white250, dark50, true), { SB_BUTTON_NORMAL, SB_OPTIONBUTTON_NORMAL, SB_OPTIONBOX_NORMAL, SB_ARROWBUTTON_NORMAL, SB_WINDOWBUTTON_NORMAL, SB_SLIDER_GRABBER_H, SB_SLIDER_GRABBER_V, SB_SCROLLBAR_GRABBER_H, SB_SCROLLBAR_GRABBER_V, SB_COMBO_POPUP }, 10 },
		{ StyleBox(2, Color(110, 110, 110), dark50, grey200, true), { SB_BUTTON_PRESSED, SB_BUTTON_DISABLED, SB_MENUBUTTON_PRESSED, SB_OPTIONBUTTON_PRESSED, SB_OPTIONBOX_PRESSED, SB_MENUBOX_PRESSED, SB_ARROWBUTTON_PRESSED, SB_WINDOWBUTTON_PRESSED }, 8 },
		{ StyleBox(2, Color(190, 190, 190), white250, dark50, true), { SB_BUTTON_HOVER, SB_OPTIONBUTTON_HOVER, SB_OPTIONBOX_HOVER, SB_ARROWBUTTON_HOVER, SB_WINDOWBUTTON_HOVER, SB_TABBAR_RAISED }, 6 },
		{ StyleBox(0, Color(190, 190, 190), white250, dark50, true), { SB_CHECKBUTTON_HOVER, SB_MENUBUTTON_HOVER, SB_MENUBOX_HOVER }, 3 },
		{ StyleBox(1, focus, focus), { SB_BUTTON_FOCUS, SB_CHECKBUTTON_FOCUS, SB_MENUBUTTON_FOCUS, SB_OPTIONBUTTON_FOCUS, SB_OPTIONBOX_FOCUS, SB_MENUBOX_FOCUS, SB_ARROWBUTTON_FOCUS, SB_WINDOWBUTTON_FOCUS, SB_TABBAR_FOCUS }, 9 },
		{ StyleBox(2, black, Color(240, 240, 240), Color(240, 240, 240), true), { SB_CHECKBUTTON_CHECKED, SB_MENUBUTTON_CHECKED }, 2 },
		{ StyleBox(1, Color(240, 240, 240), black, black, true), { SB_CHECKBUTTON_UNCHECKED, SB_MENUBUTTON_UNCHECKED }, 2 },
		{ StyleBox(2, Color(240, 240, 240), Color(60, 60, 60), Color(150, 150, 150), true), { SB_LIST_NORMAL, SB_TREE_NORMAL, SB_LINE_EDIT_NORMAL, SB_TEXT_EDIT }, 4 },
		{ StyleBox(1, focus_red, focus_red), { SB_LIST_FOCUS, SB_SLIDER_FOCUS, SB_SCROLLBAR_FOCUS, SB_LINE_EDIT_FOCUS, SB_TEXT_EDIT_FOCUS }, 5 },
		{ StyleBox(0, blue, blue, blue, true), { SB_LIST_SELECTED, SB_TREE_SELECTED, SB_PROGRESSBAR_PROGRESS }, 3 },
		{ StyleBox(1, black, black), { SB_LIST_CURSOR }, 1 },
		{ StyleBox(0, Color(150, 150, 150), white250, dark50, true), { SB_LIST_EDITOR_BG, SB_TREE_EDITOR_BG }, 2 },
		{ StyleBox(1, black, focus_red, focus_red, true), { SB_TREE_FOCUS }, 1 },
		{ StyleBox(1, black, black, black, true), { SB_TREE_CURSOR }, 1 },
		{ StyleBox(2, Color(120, 120, 120), Color(60, 60, 60), Color(180, 180, 180), true), { SB_SLIDER_NORMAL_H, SB_SLIDER_NORMAL_V, SB_SCROLLBAR_NORMAL_H, SB_SCROLLBAR_NORMAL_V }, 4 },
		{ StyleBox(2, grey200, Color(60, 60, 60), Color(150, 150, 150), true), { SB_PROGRESSBAR_FRAME }, 1 },
		{ StyleBox(1, Color(150, 150, 150), white250, dark50, true), { SB_TABBAR_TAB }, 1 },
	};
	for (const Group &g : groups) {
		for (int i = 0; i < g.count; i++) {
			styleboxes.values[g.ids[i]] = g.box;
		}
	}

	for (int i = 0; i < C_MAX; i++) {
		constants.values[i] = default_constants[i];
	}

	for (int i = 0; i < BITMAP_MAX; i++) {
		bitmaps.values[i] = -1;
	}
	// The one bitmap id that does not default to -1, so it has to be set after the loop.
	bitmaps.values[BITMAP_UPDOWN] = 0;

	// Every font is the painter's first.
	for (int i = 0; i < FONT_MAX; i++) {
		fonts.values[i] = 0;
	}

	// Black goes in first and the groups below list only the exceptions, so a colour id missing
	// from them is still reset.
	for (int i = 0; i < COLOR_MAX; i++) {
		colors.values[i] = black;
	}
	struct ColorGroup {
		Color color;
		int ids[6];
		// The group of white fonts fills 5 of 6 places; counting the sixth, a zero, would turn
		// COLOR_TOOLTIP_FONT white too.
		int count;
	};
	const ColorGroup color_groups[] = {
		{ Color(255, 255, 255), { COLOR_WINDOWTOP_FONT, COLOR_LINE_EDIT_FONT_SELECTED, COLOR_TEXT_EDIT_FONT_SELECTED, COLOR_LIST_FONT_SELECTED, COLOR_TREE_FONT_SELECTED }, 5 },
		{ Color(170, 170, 170), { COLOR_LABEL_FONT_SHADOW }, 1 },
		{ Color(110, 110, 110), { COLOR_BUTTON_SHORTCUT_FONT, COLOR_CHECKBUTTON_SHORTCUT_FONT, COLOR_MENUBUTTON_SHORTCUT_FONT, COLOR_OPTIONBUTTON_SHORTCUT_FONT, COLOR_OPTIONBOX_SHORTCUT_FONT, COLOR_KNOB_BG }, 6 },
		{ Color(200, 200, 200), { COLOR_TREE_GRID }, 1 },
		{ blue, { COLOR_LINE_EDIT_SELECTION, COLOR_TEXT_EDIT_SELECTION }, 2 },
	};
	for (const ColorGroup &g : color_groups) {
		for (int i = 0; i < g.count; i++) {
			colors.values[g.ids[i]] = g.color;
		}
	}
}

// The id is unsigned, so one comparison covers both ends: -1 arrives as the largest unsigned value
// and fails it. The reference points into the table, so a later set_stylebox or set_default
// changes what the holder sees, and it ends with the skin.
const StyleBox &Skin::get_stylebox(unsigned int p_id) const {
	return p_id < (unsigned int)styleboxes.count ? styleboxes.values[p_id] : error_stylebox();
}

int Skin::get_constant(unsigned int p_id) const {
	return p_id < (unsigned int)constants.count ? constants.values[p_id] : 0;
}

int Skin::get_bitmap(unsigned int p_id) const {
	return p_id < (unsigned int)bitmaps.count ? bitmaps.values[p_id] : -1;
}

// The fallback is the same font 0 that set_default_values gives every default id.
int Skin::get_font(unsigned int p_id) const {
	return p_id < (unsigned int)fonts.count ? fonts.values[p_id] : 0;
}

const Color &Skin::get_color(unsigned int p_id) const {
	return p_id < (unsigned int)colors.count ? colors.values[p_id] : error_color();
}

// Body shared by the value and the name setters; m_field picks the array. The id is signed here,
// unlike in the getters, so the negative side needs its own test.
#define SKIN_SETTER(m_name, m_table, m_type, m_field) \
	void Skin::m_name(int p_id, m_type p_value) {     \
		if (p_id < 0 || p_id >= m_table.count) {      \
			return;                                   \
		}                                             \
		m_table.m_field[p_id] = p_value;              \
	}

SKIN_SETTER(set_stylebox, styleboxes, const StyleBox &, values)
SKIN_SETTER(set_constant, constants, int, values)
SKIN_SETTER(set_bitmap, bitmaps, int, values)
SKIN_SETTER(set_font, fonts, int, values)
SKIN_SETTER(set_color, colors, const Color &, values)
SKIN_SETTER(set_stylebox_name, styleboxes, const String &, names)
SKIN_SETTER(set_constant_name, constants, const String &, names)
SKIN_SETTER(set_bitmap_name, bitmaps, const String &, names)
SKIN_SETTER(set_font_name, fonts, const String &, names)
SKIN_SETTER(set_color_name, colors, const String &, names)

#undef SKIN_SETTER

int Skin::find_stylebox(const String &p_name) const {
	// A result of -1 may go straight to get_stylebox, which then answers with the shared fallback
	// box.
	return find_name(styleboxes, p_name);
}

int Skin::find_constant(const String &p_name) const {
	return find_name(constants, p_name);
}

int Skin::find_bitmap(const String &p_name) const {
	return find_name(bitmaps, p_name);
}

int Skin::find_font(const String &p_name) const {
	return find_name(fonts, p_name);
}

int Skin::find_color(const String &p_name) const {
	return find_name(colors, p_name);
}

} // namespace GUI
