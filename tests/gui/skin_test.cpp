/*
 * Pins the default GUI theme entry by entry and checks how a Skin handles lengths, names, bad
 * indices and resets. The expected theme sits in constant tables at the top. One test walks each
 * table, looks an entry up by name, compares the id it gets, and then reads the value back by that
 * id. The other tests build skins of different sizes, change entries and call set_default to see
 * what is restored and what is kept. HookSkin shows when the set_default_extra hook runs. A change
 * to a theme id, name or value needs the same change in its row here.
 */
#include <gtest/gtest.h>

#include "gui/base/skin.h"
#include "support/error_capture.h"

using namespace GUI;

namespace {

// The default theme, id by id: constructor (0 default, 3 or 5 arguments),
// flat margin, centre, up-left, down-right and blend.
struct StyleBoxRow {
	// Looked up in the skin and also used as the trace label, so a failed check names the entry it
	// belongs to.
	const char *name;
	int id;
	// Selects which checks apply to the row. With 0 the test expects MODE_NONE and stops early,
	// with 3 it expects a flat frame whose centre is not drawn, and with 5 a flat box whose centre
	// is drawn.
	int ctor;
	// Compared with flat.margin and with each of the four entries in margins, because the flat
	// constructors fill both from one argument.
	int margin;
	Color center, upleft, downright;
	// False in the rows with ctor 3, as that constructor leaves blending off, and true in the rows
	// with ctor 5.
	bool blend;
};

// One row for each id from 0 to 79. The test compares the row count with SB_MAX, so a new style
// box id needs a new row. Where ctor is 0, the margin, colours and blend are fillers that no check
// reads. Where ctor is 3, the centre is black because the constructor takes no centre colour, and
// the test still compares it.
const StyleBoxRow stylebox_rows[] = {
	{ "SB_EMPTY", 0, 0, 0, Color(0, 0, 0), Color(0, 0, 0), Color(0, 0, 0), false },
	{ "SB_ROOT_CONTAINER", 1, 5, 0, Color(200, 200, 200), Color(250, 250, 250), Color(90, 90, 90), true },
	{ "SB_CONTAINER", 2, 0, 0, Color(0, 0, 0), Color(0, 0, 0), Color(0, 0, 0), false },
	{ "SB_POPUP_BG", 3, 5, 2, Color(200, 200, 200), Color(250, 250, 250), Color(90, 90, 90), true },
	{ "SB_POPUP_MENU_BG", 4, 5, 2, Color(200, 200, 200), Color(250, 250, 250), Color(90, 90, 90), true },
	{ "SB_TOOLTIP_BG", 5, 5, 1, Color(230, 230, 200), Color(80, 80, 0), Color(80, 80, 0), true },
	{ "SB_SEPARATOR", 6, 5, 2, Color(160, 160, 160), Color(130, 130, 130), Color(200, 200, 200), true },
	{ "SB_WINDOWTOP", 7, 5, 0, Color(20, 50, 255), Color(0, 0, 0), Color(0, 0, 0), true },
	{ "SB_BUTTON_NORMAL", 8, 5, 2, Color(150, 150, 150), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_BUTTON_PRESSED", 9, 5, 2, Color(110, 110, 110), Color(50, 50, 50), Color(200, 200, 200), true },
	{ "SB_BUTTON_HOVER", 10, 5, 2, Color(190, 190, 190), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_BUTTON_FOCUS", 11, 3, 1, Color(0, 0, 0), Color(255, 50, 50), Color(255, 50, 50), false },
	{ "SB_BUTTON_CHECKED", 12, 0, 0, Color(0, 0, 0), Color(0, 0, 0), Color(0, 0, 0), false },
	{ "SB_BUTTON_UNCHECKED", 13, 0, 0, Color(0, 0, 0), Color(0, 0, 0), Color(0, 0, 0), false },
	{ "SB_BUTTON_DISABLED", 14, 5, 2, Color(110, 110, 110), Color(50, 50, 50), Color(200, 200, 200), true },
	{ "SB_CHECKBUTTON_NORMAL", 15, 0, 0, Color(0, 0, 0), Color(0, 0, 0), Color(0, 0, 0), false },
	{ "SB_CHECKBUTTON_PRESSED", 16, 0, 0, Color(0, 0, 0), Color(0, 0, 0), Color(0, 0, 0), false },
	{ "SB_CHECKBUTTON_HOVER", 17, 5, 0, Color(190, 190, 190), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_CHECKBUTTON_FOCUS", 18, 3, 1, Color(0, 0, 0), Color(255, 50, 50), Color(255, 50, 50), false },
	{ "SB_CHECKBUTTON_CHECKED", 19, 5, 2, Color(0, 0, 0), Color(240, 240, 240), Color(240, 240, 240), true },
	{ "SB_CHECKBUTTON_UNCHECKED", 20, 5, 1, Color(240, 240, 240), Color(0, 0, 0), Color(0, 0, 0), true },
	{ "SB_MENUBUTTON_NORMAL", 21, 0, 0, Color(0, 0, 0), Color(0, 0, 0), Color(0, 0, 0), false },
	{ "SB_MENUBUTTON_PRESSED", 22, 5, 2, Color(110, 110, 110), Color(50, 50, 50), Color(200, 200, 200), true },
	{ "SB_MENUBUTTON_HOVER", 23, 5, 0, Color(190, 190, 190), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_MENUBUTTON_FOCUS", 24, 3, 1, Color(0, 0, 0), Color(255, 50, 50), Color(255, 50, 50), false },
	{ "SB_MENUBUTTON_CHECKED", 25, 5, 2, Color(0, 0, 0), Color(240, 240, 240), Color(240, 240, 240), true },
	{ "SB_MENUBUTTON_UNCHECKED", 26, 5, 1, Color(240, 240, 240), Color(0, 0, 0), Color(0, 0, 0), true },
	{ "SB_OPTIONBUTTON_NORMAL", 27, 5, 2, Color(150, 150, 150), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_OPTIONBUTTON_PRESSED", 28, 5, 2, Color(110, 110, 110), Color(50, 50, 50), Color(200, 200, 200), true },
	{ "SB_OPTIONBUTTON_HOVER", 29, 5, 2, Color(190, 190, 190), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_OPTIONBUTTON_FOCUS", 30, 3, 1, Color(0, 0, 0), Color(255, 50, 50), Color(255, 50, 50), false },
	{ "SB_OPTIONBOX_NORMAL", 31, 5, 2, Color(150, 150, 150), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_OPTIONBOX_PRESSED", 32, 5, 2, Color(110, 110, 110), Color(50, 50, 50), Color(200, 200, 200), true },
	{ "SB_OPTIONBOX_HOVER", 33, 5, 2, Color(190, 190, 190), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_OPTIONBOX_FOCUS", 34, 3, 1, Color(0, 0, 0), Color(255, 50, 50), Color(255, 50, 50), false },
	{ "SB_MENUBOX_NORMAL", 35, 0, 0, Color(0, 0, 0), Color(0, 0, 0), Color(0, 0, 0), false },
	{ "SB_MENUBOX_PRESSED", 36, 5, 2, Color(110, 110, 110), Color(50, 50, 50), Color(200, 200, 200), true },
	{ "SB_MENUBOX_HOVER", 37, 5, 0, Color(190, 190, 190), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_MENUBOX_FOCUS", 38, 3, 1, Color(0, 0, 0), Color(255, 50, 50), Color(255, 50, 50), false },
	{ "SB_ARROWBUTTON_NORMAL", 39, 5, 2, Color(150, 150, 150), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_ARROWBUTTON_PRESSED", 40, 5, 2, Color(110, 110, 110), Color(50, 50, 50), Color(200, 200, 200), true },
	{ "SB_ARROWBUTTON_HOVER", 41, 5, 2, Color(190, 190, 190), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_ARROWBUTTON_FOCUS", 42, 3, 1, Color(0, 0, 0), Color(255, 50, 50), Color(255, 50, 50), false },
	{ "SB_WINDOWBUTTON_NORMAL", 43, 5, 2, Color(150, 150, 150), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_WINDOWBUTTON_PRESSED", 44, 5, 2, Color(110, 110, 110), Color(50, 50, 50), Color(200, 200, 200), true },
	{ "SB_WINDOWBUTTON_HOVER", 45, 5, 2, Color(190, 190, 190), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_WINDOWBUTTON_FOCUS", 46, 3, 1, Color(0, 0, 0), Color(255, 50, 50), Color(255, 50, 50), false },
	{ "SB_LIST_NORMAL", 47, 5, 2, Color(240, 240, 240), Color(60, 60, 60), Color(150, 150, 150), true },
	{ "SB_LIST_FOCUS", 48, 3, 1, Color(0, 0, 0), Color(255, 80, 80), Color(255, 80, 80), false },
	{ "SB_LIST_SELECTED", 49, 5, 0, Color(70, 100, 255), Color(70, 100, 255), Color(70, 100, 255), true },
	{ "SB_LIST_CURSOR", 50, 3, 1, Color(0, 0, 0), Color(0, 0, 0), Color(0, 0, 0), false },
	{ "SB_LIST_EDITOR_BG", 51, 5, 0, Color(150, 150, 150), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_TREE_NORMAL", 52, 5, 2, Color(240, 240, 240), Color(60, 60, 60), Color(150, 150, 150), true },
	{ "SB_TREE_FOCUS", 53, 5, 1, Color(0, 0, 0), Color(255, 80, 80), Color(255, 80, 80), true },
	{ "SB_TREE_SELECTED", 54, 5, 0, Color(70, 100, 255), Color(70, 100, 255), Color(70, 100, 255), true },
	{ "SB_TREE_CURSOR", 55, 5, 1, Color(0, 0, 0), Color(0, 0, 0), Color(0, 0, 0), true },
	{ "SB_TREE_EDITOR_BG", 56, 5, 0, Color(150, 150, 150), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_SLIDER_NORMAL_H", 57, 5, 2, Color(120, 120, 120), Color(60, 60, 60), Color(180, 180, 180), true },
	{ "SB_SLIDER_NORMAL_V", 58, 5, 2, Color(120, 120, 120), Color(60, 60, 60), Color(180, 180, 180), true },
	{ "SB_SLIDER_FOCUS", 59, 3, 1, Color(0, 0, 0), Color(255, 80, 80), Color(255, 80, 80), false },
	{ "SB_SLIDER_GRABBER_H", 60, 5, 2, Color(150, 150, 150), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_SLIDER_GRABBER_V", 61, 5, 2, Color(150, 150, 150), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_SCROLLBAR_NORMAL_H", 62, 5, 2, Color(120, 120, 120), Color(60, 60, 60), Color(180, 180, 180), true },
	{ "SB_SCROLLBAR_NORMAL_V", 63, 5, 2, Color(120, 120, 120), Color(60, 60, 60), Color(180, 180, 180), true },
	{ "SB_SCROLLBAR_FOCUS", 64, 3, 1, Color(0, 0, 0), Color(255, 80, 80), Color(255, 80, 80), false },
	{ "SB_SCROLLBAR_GRABBER_H", 65, 5, 2, Color(150, 150, 150), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_SCROLLBAR_GRABBER_V", 66, 5, 2, Color(150, 150, 150), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_LINE_EDIT_NORMAL", 67, 5, 2, Color(240, 240, 240), Color(60, 60, 60), Color(150, 150, 150), true },
	{ "SB_LINE_EDIT_FOCUS", 68, 3, 1, Color(0, 0, 0), Color(255, 80, 80), Color(255, 80, 80), false },
	{ "SB_TEXT_EDIT", 69, 5, 2, Color(240, 240, 240), Color(60, 60, 60), Color(150, 150, 150), true },
	{ "SB_TEXT_EDIT_FOCUS", 70, 3, 1, Color(0, 0, 0), Color(255, 80, 80), Color(255, 80, 80), false },
	{ "SB_PROGRESSBAR_FRAME", 71, 5, 2, Color(200, 200, 200), Color(60, 60, 60), Color(150, 150, 150), true },
	{ "SB_PROGRESSBAR_PROGRESS", 72, 5, 0, Color(70, 100, 255), Color(70, 100, 255), Color(70, 100, 255), true },
	{ "SB_TABBAR_LEFT", 73, 0, 0, Color(0, 0, 0), Color(0, 0, 0), Color(0, 0, 0), false },
	{ "SB_TABBAR_RIGHT", 74, 0, 0, Color(0, 0, 0), Color(0, 0, 0), Color(0, 0, 0), false },
	{ "SB_TABBAR_TAB", 75, 5, 1, Color(150, 150, 150), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_TABBAR_RAISED", 76, 5, 2, Color(190, 190, 190), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_TABBAR_FOCUS", 77, 3, 1, Color(0, 0, 0), Color(255, 50, 50), Color(255, 50, 50), false },
	{ "SB_COMBO_POPUP", 78, 5, 2, Color(150, 150, 150), Color(250, 250, 250), Color(50, 50, 50), true },
	{ "SB_TABBOX", 79, 5, 2, Color(200, 200, 200), Color(250, 250, 250), Color(90, 90, 90), true },
};

// Ties a constant's name to its id and its default. The id is checked by lookup, so a renumbered
// constant fails even if its value is unchanged.
struct ConstantRow {
	const char *name;
	int id;
	int value;
};

// Needs exactly C_MAX rows. Many neighbours share a value, so reading by id alone could miss two
// swapped entries; the name lookup catches them. For example, ids 2, 3 and 4 all hold 2.
const ConstantRow constant_rows[] = {
	{ "C_TOOLTIP_DISPLACEMENT", 0, 10 },
	{ "C_SEPARATOR_EXTRA_MARGIN", 1, 3 },
	{ "C_BOX_CONTAINER_DEFAULT_SEPARATION", 2, 2 },
	{ "C_BUTTON_SEPARATION", 3, 2 },
	{ "C_BUTTON_EXTRA_MARGIN", 4, 2 },
	{ "C_BUTTON_DISPLACEMENT", 5, 1 },
	{ "C_BUTTON_HAS_CHECKBOX", 6, 0 },
	{ "C_BUTTON_LABEL_ALIGN_CENTER", 7, 1 },
	{ "C_BUTTON_CHECKBOX_SIZE", 8, 0 },
	{ "C_CHECKBUTTON_SEPARATION", 9, 8 },
	{ "C_CHECKBUTTON_EXTRA_MARGIN", 10, 4 },
	{ "C_CHECKBUTTON_DISPLACEMENT", 11, 0 },
	{ "C_CHECKBUTTON_CHECKBOX_SIZE", 12, 8 },
	{ "C_MENUBUTTON_SEPARATION", 13, 8 },
	{ "C_MENUBUTTON_EXTRA_MARGIN", 14, 4 },
	{ "C_MENUBUTTON_DISPLACEMENT", 15, 0 },
	{ "C_MENUBUTTON_CHECKBOX_SIZE", 16, 8 },
	{ "C_OPTIONBUTTON_SEPARATION", 17, 2 },
	{ "C_OPTIONBUTTON_EXTRA_MARGIN", 18, 2 },
	{ "C_OPTIONBUTTON_DISPLACEMENT", 19, 1 },
	{ "C_OPTIONBOX_SEPARATION", 20, 2 },
	{ "C_OPTIONBOX_EXTRA_MARGIN", 21, 2 },
	{ "C_OPTIONBOX_DISPLACEMENT", 22, 1 },
	{ "C_MENUBOX_SEPARATION", 23, 8 },
	{ "C_MENUBOX_EXTRA_MARGIN", 24, 4 },
	{ "C_MENUBOX_DISPLACEMENT", 25, 0 },
	{ "C_ARROWBUTTON_ARROW_SIZE", 26, 12 },
	{ "C_ARROWBUTTON_DISPLACEMENT", 27, 0 },
	{ "C_LABEL_MARGIN", 28, 3 },
	{ "C_LIST_SPACING", 29, 2 },
	{ "C_LIST_HMARGIN", 30, 3 },
	{ "C_TREE_HSPACING", 31, 3 },
	{ "C_TREE_VSPACING", 32, 2 },
	{ "C_TREE_GUIDE_WIDTH", 33, 10 },
	{ "C_TREE_CHECK_SIZE", 34, 9 },
	{ "C_TREE_GUIDE_BOX_SIZE", 35, 8 },
	{ "C_LINE_EDIT_MARGIN", 36, 1 },
	{ "C_LINE_EDIT_MIN_WIDTH", 37, 70 },
	{ "C_TEXT_EDIT_LINE_SPACING", 38, 1 },
	{ "C_SLIDER_GRABBER_SIZE", 39, 14 },
	{ "C_SCROLLBAR_GRABBER_SIZE", 40, 10 },
	{ "C_UPDOWN_ARROW_SIZE", 41, 10 },
	{ "C_UPDOWN_MARGIN", 42, 2 },
	{ "C_PROGRESSBAR_MARGIN", 43, 2 },
	{ "C_COMBOBOX_POPUP_MAX_HEIGHT", 44, 200 },
	{ "C_MARGIN_GROUP_SPACER_SIZE", 45, 10 },
	{ "C_TABBAR_CENTERED", 46, 0 },
	{ "C_TABBAR_TAB_SEPARATOR", 47, 0 },
	{ "C_TABBOX_SEPARATION", 48, 0 },
	{ "C_WINDOWBUTTON_DISPLACEMENT", 49, 1 },
	{ "C_WINDOWBOX_SPACER", 50, 10 },
	{ "C_KNOB_SIZE", 51, 48 },
	{ "C_KNOB_HANDLE_AT_RADIUS", 52, 16 },
	{ "C_KNOB_HANDLE_SIZE", 53, 8 },
	{ "C_KNOB_ANGLE_BEGIN", 54, 30 },
	{ "C_SPINBOX_LINE_EDIT_MIN_WIDTH", 55, 35 },
};

// The colour counterpart of ConstantRow, compared through the equality operator of Color.
struct ColorRow {
	const char *name;
	int id;
	Color color;
};

// Needs exactly COLOR_MAX rows. Many entries are plain black, so for those it is mainly the name
// and id check that tells them apart.
const ColorRow color_rows[] = {
	{ "COLOR_TOOLTIP_FONT", 0, Color(0, 0, 0) },
	{ "COLOR_WINDOWTOP_FONT", 1, Color(255, 255, 255) },
	{ "COLOR_WINDOWBUTTON_FONT", 2, Color(0, 0, 0) },
	{ "COLOR_LABEL_FONT", 3, Color(0, 0, 0) },
	{ "COLOR_LABEL_FONT_SHADOW", 4, Color(170, 170, 170) },
	{ "COLOR_BUTTON_FONT", 5, Color(0, 0, 0) },
	{ "COLOR_BUTTON_FONT_HOVER", 6, Color(0, 0, 0) },
	{ "COLOR_BUTTON_SHORTCUT_FONT", 7, Color(110, 110, 110) },
	{ "COLOR_CHECKBUTTON_FONT", 8, Color(0, 0, 0) },
	{ "COLOR_CHECKBUTTON_SHORTCUT_FONT", 9, Color(110, 110, 110) },
	{ "COLOR_CHECKBUTTON_FONT_HOVER", 10, Color(0, 0, 0) },
	{ "COLOR_MENUBUTTON_FONT", 11, Color(0, 0, 0) },
	{ "COLOR_MENUBUTTON_SHORTCUT_FONT", 12, Color(110, 110, 110) },
	{ "COLOR_MENUBUTTON_FONT_HOVER", 13, Color(0, 0, 0) },
	{ "COLOR_OPTIONBUTTON_FONT", 14, Color(0, 0, 0) },
	{ "COLOR_OPTIONBUTTON_SHORTCUT_FONT", 15, Color(110, 110, 110) },
	{ "COLOR_OPTIONBOX_FONT", 16, Color(0, 0, 0) },
	{ "COLOR_OPTIONBOX_SHORTCUT_FONT", 17, Color(110, 110, 110) },
	{ "COLOR_OPTIONBOX_FONT_HOVER", 18, Color(0, 0, 0) },
	{ "COLOR_MENUBOX_FONT", 19, Color(0, 0, 0) },
	{ "COLOR_LINE_EDIT_FONT", 20, Color(0, 0, 0) },
	{ "COLOR_LINE_EDIT_FONT_SELECTED", 21, Color(255, 255, 255) },
	{ "COLOR_TEXT_EDIT_FONT", 22, Color(0, 0, 0) },
	{ "COLOR_TEXT_EDIT_FONT_SELECTED", 23, Color(255, 255, 255) },
	{ "COLOR_LIST_FONT", 24, Color(0, 0, 0) },
	{ "COLOR_LIST_FONT_SELECTED", 25, Color(255, 255, 255) },
	{ "COLOR_TREE_FONT", 26, Color(0, 0, 0) },
	{ "COLOR_TREE_FONT_SELECTED", 27, Color(255, 255, 255) },
	{ "COLOR_TREE_GUIDES", 28, Color(0, 0, 0) },
	{ "COLOR_TREE_GRID", 29, Color(200, 200, 200) },
	{ "COLOR_PROGRESSBAR_FONT", 30, Color(0, 0, 0) },
	{ "COLOR_PROGRESSBAR_FONT_PROGRESS", 31, Color(0, 0, 0) },
	{ "COLOR_TABBAR_FONT", 32, Color(0, 0, 0) },
	{ "COLOR_TABBAR_FONT_RAISED", 33, Color(0, 0, 0) },
	{ "COLOR_ARROWBUTTON_ARROW_COLOR", 34, Color(0, 0, 0) },
	{ "COLOR_LINE_EDIT_SELECTION", 35, Color(70, 100, 255) },
	{ "COLOR_LINE_EDIT_CURSOR", 36, Color(0, 0, 0) },
	{ "COLOR_TEXT_EDIT_SELECTION", 37, Color(70, 100, 255) },
	{ "COLOR_TEXT_EDIT_CURSOR", 38, Color(0, 0, 0) },
	{ "COLOR_UPDOWN", 39, Color(0, 0, 0) },
	{ "COLOR_TEXT_VIEW_FONT", 40, Color(0, 0, 0) },
	{ "COLOR_KNOB_BG", 41, Color(110, 110, 110) },
	{ "COLOR_KNOB_HANDLE", 42, Color(0, 0, 0) },
};

// The position in this list is the expected font id, so a name must be added at the place its id
// has. FONT_LABEL at index 1 has to be found as font 1. There is no value column because each
// default font is expected to be 0.
static const char *const font_names[] = {
	"FONT_TOOLTIP",
	"FONT_LABEL",
	"FONT_BUTTON",
	"FONT_CHECKBUTTON",
	"FONT_MENUBUTTON",
	"FONT_OPTIONBUTTON",
	"FONT_OPTIONBOX",
	"FONT_MENUBOX",
	"FONT_LIST",
	"FONT_TREE",
	"FONT_LINE_EDIT",
	"FONT_TEXT_EDIT",
	"FONT_PROGRESSBAR",
	"FONT_TABBAR",
	"FONT_WINDOWTOP",
	"FONT_WINDOWBUTTON",
	"FONT_TEXT_VIEW",
};

// Here too the position is the expected id. Inserting a name in the middle shifts the expected id
// of those after it, and the test then fails unless the ids in the skin moved in the same way.
static const char *const bitmap_names[] = {
	"BITMAP_BUTTON_DEFAULT_ICON",
	"BITMAP_BUTTON_CHECKED",
	"BITMAP_BUTTON_UNCHECKED",
	"BITMAP_CHECKBUTTON_CHECKED",
	"BITMAP_CHECKBUTTON_UNCHECKED",
	"BITMAP_MENUBUTTON_CHECKED",
	"BITMAP_MENUBUTTON_UNCHECKED",
	"BITMAP_SLIDER_GRABBER_H",
	"BITMAP_SLIDER_GRABBER_V",
	"BITMAP_UPDOWN",
	"BITMAP_WINDOWBUTTON_CLOSE",
	"BITMAP_WINDOWBUTTON_MAXIMIZE",
	"BITMAP_WINDOWBUTTON_MINIMIZE",
	"BITMAP_SCROLLBAR_GRIP_V",
	"BITMAP_SCROLLBAR_GRIP_H",
	"BITMAP_ARROW_UP",
	"BITMAP_ARROW_DOWN",
	"BITMAP_ARROW_LEFT",
	"BITMAP_ARROW_RIGHT",
	"BITMAP_BUTTON_NORMAL",
	"BITMAP_BUTTON_PRESSED",
	"BITMAP_BUTTON_HOVER",
	"BITMAP_BUTTON_DISABLED",
	"BITMAP_BUTTON_ICON",
	"BITMAP_ICON_DEFAULT",
	"BITMAP_KNOB_ANIMATION",
};

// A skin with its own additions to the default theme. It counts the calls to the hook and
// overwrites one themed constant, so a test can tell both whether the hook ran and whether it ran
// after the defaults were stored.
class HookSkin : public Skin {
public:
	int hooks = 0;
	void set_default_extra() override {
		hooks++;
		// 99 differs from the themed 70, so the value read back shows which of the two was written
		// last.
		set_constant(C_LINE_EDIT_MIN_WIDTH, 99);
	}
};

} // namespace

// Compares a freshly constructed Skin with the tables, without calling set_default first, so it
// also shows that the constructor itself loads the theme.
TEST(GuiSkin, DefaultThemeTable) {
	Skin skin;
	// An assertion that stops the test, because a table of the wrong length would leave ids
	// unchecked or name ids that do not exist. The same guard stands before each of the other
	// tables.
	ASSERT_EQ(sizeof(stylebox_rows) / sizeof(stylebox_rows[0]), (size_t)SB_MAX);
	for (const StyleBoxRow &r : stylebox_rows) {
		SCOPED_TRACE(r.name);
		EXPECT_EQ(skin.find_stylebox(r.name), r.id);
		const StyleBox &b = skin.get_stylebox(r.id);
		// Checked before the split on ctor, since no style box of the default theme refers to a
		// bitmap, whatever its mode.
		EXPECT_EQ(b.bitmap, -1);
		if (r.ctor == 0) {
			EXPECT_EQ(b.mode, StyleBox::MODE_NONE);
			// An untouched box keeps -1 as its margin, which stands for "not set" and is not the
			// same as a margin of 0.
			EXPECT_EQ(b.margins[MARGIN_LEFT], -1);
			// The remaining columns of such a row are fillers, and comparing them with the box
			// would give false failures.
			continue;
		}
		EXPECT_EQ(b.mode, StyleBox::MODE_FLAT);
		EXPECT_EQ(b.flat.margin, r.margin);
		// One constructor argument has to reach all four sides: SB_LIST_NORMAL with margin 2 must
		// read 2 for each of them.
		for (int m = 0; m < 4; m++) {
			EXPECT_EQ(b.margins[m], r.margin);
		}
		EXPECT_EQ(b.flat.center, r.center);
		EXPECT_EQ(b.flat.border_upleft, r.upleft);
		EXPECT_EQ(b.flat.border_downright, r.downright);
		EXPECT_EQ(b.flat.blend, r.blend);
		// Only the constructor with a centre colour turns the centre on. SB_BUTTON_FOCUS, built
		// from three arguments, is an outline that leaves what lies beneath it visible.
		EXPECT_EQ(b.draw_center, r.ctor == 5);
	}
	ASSERT_EQ(sizeof(constant_rows) / sizeof(constant_rows[0]), (size_t)C_MAX);
	for (const ConstantRow &r : constant_rows) {
		SCOPED_TRACE(r.name);
		// The lookup runs from name to id, and the next check uses the id from the row and not the
		// one found, so a wrong name and a wrong value show up as separate failures.
		EXPECT_EQ(skin.find_constant(r.name), r.id);
		EXPECT_EQ(skin.get_constant(r.id), r.value);
	}
	ASSERT_EQ(sizeof(color_rows) / sizeof(color_rows[0]), (size_t)COLOR_MAX);
	for (const ColorRow &r : color_rows) {
		SCOPED_TRACE(r.name);
		EXPECT_EQ(skin.find_color(r.name), r.id);
		EXPECT_EQ(skin.get_color(r.id), r.color);
	}
	ASSERT_EQ(sizeof(font_names) / sizeof(font_names[0]), (size_t)FONT_MAX);
	for (int i = 0; i < FONT_MAX; i++) {
		EXPECT_EQ(skin.find_font(font_names[i]), i);
		// The default theme brings no font of its own, so each id reads as 0, the same value that
		// an index out of range gives.
		EXPECT_EQ(skin.get_font(i), 0);
	}
	ASSERT_EQ(sizeof(bitmap_names) / sizeof(bitmap_names[0]), (size_t)BITMAP_MAX);
	for (int i = 0; i < BITMAP_MAX; i++) {
		EXPECT_EQ(skin.find_bitmap(bitmap_names[i]), i);
		// BITMAP_UPDOWN is the one id expected to hold 0. The others hold -1, the value a style
		// box also uses for no bitmap.
		EXPECT_EQ(skin.get_bitmap(i), i == BITMAP_UPDOWN ? 0 : -1);
	}
	// Spot checks of the ids the layout relies on.
	EXPECT_EQ(BITMAP_UPDOWN, 9);
	EXPECT_EQ(skin.get_constant(C_LINE_EDIT_MIN_WIDTH), 70);
	EXPECT_EQ(skin.get_constant(55), 35);
	EXPECT_EQ(C_BOX_CONTAINER_DEFAULT_SEPARATION, 2);
	// Unlike most focus boxes in the table, this one is built from five arguments, so its black
	// centre really is painted. Turning it into a three-argument frame would change how it draws.
	EXPECT_EQ(skin.get_stylebox(SB_TREE_FOCUS).flat.center, Color(0, 0, 0));
	EXPECT_TRUE(skin.get_stylebox(SB_TREE_FOCUS).draw_center);
}

// Covers the edges of the interface: lengths below the theme's size, indices past the end, writes
// that must have no effect, and a reset after changes.
TEST(GuiSkin, LengthsFallbacksAndSetters) {
	Skin small(10, 10, 10, 10, 10);
	// A requested length of 10 is raised to the number of themed ids, so each built-in id has a
	// slot however small the request is.
	EXPECT_EQ(small.get_stylebox_count(), 80);
	EXPECT_EQ(small.get_constant_count(), 56);
	EXPECT_EQ(small.get_bitmap_count(), 26);
	EXPECT_EQ(small.get_font_count(), 17);
	EXPECT_EQ(small.get_color_count(), 43);

	// Counts the errors reported from here on. The accesses below are out of range on purpose and
	// are expected to stay silent.
	ErrorCapture cap;
	Skin skin;
	// Each index here is the first one past the end: fonts run from 0 to 16, bitmaps to 25,
	// constants to 55 and style boxes to 79. The fallback differs by table, with -1 for bitmaps
	// and 0 for fonts and constants.
	EXPECT_EQ(skin.get_font(17), 0);
	EXPECT_EQ(skin.get_bitmap(26), -1);
	EXPECT_EQ(skin.get_constant(56), 0);
	EXPECT_EQ(skin.get_stylebox(80).mode, StyleBox::MODE_NONE);
	// Compares addresses, not contents. Two different skins return the same fallback object, and a
	// negative index turned unsigned becomes a huge one that takes the same path.
	EXPECT_EQ(&skin.get_stylebox(80), &small.get_stylebox((unsigned int)-1));
	// Converted to unsigned, -3 is far past the last colour, so the answer is the fallback, opaque
	// black.
	EXPECT_EQ(skin.get_color((unsigned int)-3), Color(0, 0, 0, 255));
	EXPECT_EQ(&skin.get_color(43), &small.get_color(1000));

	// Writes out of range must be dropped and not moved to a nearby slot. The checks that follow
	// read constant 0, which still holds its themed 10, and look for the name "x", which must not
	// have been stored.
	skin.set_constant(-1, 5);
	skin.set_constant(56, 5);
	skin.set_color(43, Color(1));
	skin.set_stylebox(80, StyleBox(1, Color(1), Color(2)));
	skin.set_font_name(17, "x");
	EXPECT_EQ(skin.get_constant(0), 10);
	EXPECT_EQ(skin.find_font("x"), -1);
	// Covers the reads as well as the writes above: none of them may report an error.
	EXPECT_EQ(cap.count(), 0u);

	skin.set_color(COLOR_LABEL_FONT, Color(9, 9, 9));
	skin.set_color_name(COLOR_LABEL_FONT, "mine");
	// Lookup ignores case, so "MINE" finds the entry renamed to "mine", and the id 3 stays with
	// the slot whatever its name is.
	EXPECT_EQ(skin.find_color("MINE"), 3);
	// Has to undo both changes, the colour and the name. If it restored values only, the lookup by
	// the themed name below would fail.
	skin.set_default();
	EXPECT_EQ(skin.get_color(COLOR_LABEL_FONT), Color(0, 0, 0, 255));
	EXPECT_EQ(skin.find_color("color_label_font"), 3);
	EXPECT_EQ(skin.find_stylebox(""), -1);
	EXPECT_EQ(skin.find_bitmap("nothing"), -1);
}

// Slots beyond the themed ids belong to the user of the skin, and a reset must leave them alone.
TEST(GuiSkin, LargerSkinKeepsExtraEntries) {
	// Only the first length is given. The theme fills style boxes 0 to 79, which leaves 80 to 99
	// as extra slots.
	Skin skin(100);
	EXPECT_EQ(skin.find_stylebox(""), 80);
	skin.set_stylebox(90, StyleBox(1, Color(1), Color(2)));
	skin.set_stylebox_name(90, "extra");
	// Rewrites the themed ids only, so the box and the name stored at 90 survive, where the same
	// change at an id below 80 would be undone.
	skin.set_default();
	EXPECT_EQ(skin.find_stylebox("Extra"), 90);
	EXPECT_EQ(skin.get_stylebox(90).mode, StyleBox::MODE_FLAT);
}

// A length past the bound is cut to it, with a report: the tables' memory
// stays bounded whatever a caller asks for.
TEST(GuiSkin, LengthsPastTheBoundAreCutToIt) {
	// Must exist before the skin, since the reports come from inside the constructor.
	ErrorCapture cap;
	// Mixes lengths above the bound, exactly on it and below the theme's minimum, to show which of
	// them are reported.
	Skin skin(100000000, Skin::MAX_SLOTS + 1, Skin::MAX_SLOTS, 10, 2000000000);
	EXPECT_EQ(skin.get_stylebox_count(), (int)Skin::MAX_SLOTS);
	EXPECT_EQ(skin.get_constant_count(), (int)Skin::MAX_SLOTS);
	EXPECT_EQ(skin.get_bitmap_count(), (int)Skin::MAX_SLOTS);
	EXPECT_EQ(skin.get_font_count(), 17);
	EXPECT_EQ(skin.get_color_count(), (int)Skin::MAX_SLOTS);
	// Three lengths exceed the bound: the first, MAX_SLOTS + 1 and the last. A length equal to
	// MAX_SLOTS is accepted as it is, and the 10 is raised to 17 without a report.
	EXPECT_EQ(cap.count(), 3u);
	// Writes the last slot and reads it back, so the count returned is backed by real storage. The
	// fallback could not pass this check, because an out-of-range write is dropped.
	skin.set_color(Skin::MAX_SLOTS - 1, Color(1));
	EXPECT_EQ(skin.get_color(Skin::MAX_SLOTS - 1), Color(1));
}

// While the Skin constructor runs, the object is not yet a HookSkin, and a virtual call made there
// could not reach the override. A derived skin therefore has its extras only once set_default is
// called on the finished object.
TEST(GuiSkin, DefaultExtraRunsLastButNotFromTheConstructor) {
	HookSkin skin;
	EXPECT_EQ(skin.hooks, 0);
	EXPECT_EQ(skin.get_constant(C_LINE_EDIT_MIN_WIDTH), 70);
	skin.set_default();
	EXPECT_EQ(skin.hooks, 1);
	// The hook's 99 wins over the themed 70, so the hook runs after the constants are written. Run
	// earlier, its change would be lost.
	EXPECT_EQ(skin.get_constant(C_LINE_EDIT_MIN_WIDTH), 99);
}
