/*
 * Turns the text of skin.cfg into skin constants, colours, bitmaps, fonts and styleboxes through
 * handlers that ConfigFile signals drive during load(). section_begin() sets section_kind, and
 * read_entry() uses it to decide what a key means. Styleboxes are first gathered in a linked list
 * by name, then assigned to skin slots by a later stylebox_list section, so the order of sections
 * matters. Font files are read by a nested ConfigFile whose handlers pass their results through
 * the font_ members. The lists and caches live for one open() call.
 */
#include "gui_bindings/theme_loader.h"

#include <cmath>

#include "gui/base/painter.h"
#include "gui/base/skin.h"
#include "os/file_access.h"
#include "os/memory.h"

namespace GUI {

// Bounds numbers on both sides, so that sums such as x + w in read_font_entry() stay at 8192 or
// less and cannot overflow an int.
static const int THEME_INT_LIMIT = 4096;
// The highest Unicode code point.
static const unsigned int THEME_MAX_CODE = 0x10FFFF;

enum {
	KIND_NONE = 0,
	KIND_STYLEBOX = 1,
	KIND_CONSTANT_LIST = 2,
	KIND_BITMAP_LIST = 3,
	KIND_COLOR_LIST = 4,
	KIND_FONT_LIST = 5,
	KIND_STYLEBOX_LIST = 6
};

static void theme_report(const String &p_text) {
	GUI_ERR_PRINT(p_text.ascii().get_data());
}

// The handlers are connected here, before open() calls load(); a null config leaves open() with
// only the skin reset to do.
ThemeLoader::ThemeLoader(ConfigFile *p_config, Window *p_window) :
		window(p_window), config(p_config), section_kind(KIND_NONE), styleboxes(nullptr), current(nullptr), bitmap_cache(nullptr), font_cache(nullptr), font_id(-1), font_height(-1), font_ascent(-1) {
	if (config) {
		config->read_entry_signal.connect(this, &ThemeLoader::read_entry);
		config->read_section_begin_signal.connect(this, &ThemeLoader::section_begin);
		config->read_section_end_signal.connect(this, &ThemeLoader::section_end);
	}
}

ThemeLoader::~ThemeLoader() {
	free_lists();
}

Painter *ThemeLoader::painter() {
	return window ? window->get_painter() : nullptr;
}

Skin *ThemeLoader::skin() {
	return window ? window->get_skin() : nullptr;
}

void ThemeLoader::free_lists() {
	while (styleboxes) {
		StyleBoxList *r = styleboxes;
		styleboxes = r->next;
		memdelete(r);
	}
	// current points into the list just deleted, so it must not outlive it.
	current = nullptr;
	// Holding the addresses of the two head pointers lets one loop empty both caches and leave
	// each head null.
	CacheEntry **caches[2] = { &bitmap_cache, &font_cache };
	for (CacheEntry **list : caches) {
		while (*list) {
			CacheEntry *e = *list;
			*list = e->next;
			memdelete(e);
		}
	}
}

// Accepts relative names such as "icons/ok.png". An empty name, a leading slash, a colon or
// backslash anywhere, or a ".." path component is refused. The empty test comes first so that
// p_file[0] is not read from an empty string. Only a whole component counts: "a..b.png" passes,
// "a/../b.png" does not.
bool ThemeLoader::safe_name(const String &p_file) {
	bool bad = p_file.empty() || p_file[0] == '/' || p_file[0] == '\\' || p_file.find(":", 0) >= 0;
	int parts = p_file.get_slice_count("/");
	for (int i = 0; !bad && i < parts; i++) {
		String part = p_file.get_slice("/", i);
		bad = part == ".." || part.find("\\", 0) >= 0;
	}
	if (bad) {
		theme_report(String("Theme file name refused, it leaves the theme directory: ") + p_file);
	}
	return !bad;
}

// Truncates toward zero, then clamps: "-3.9" gives -3 and "5000" gives 4096 with a report. p_key
// only serves the report.
int ThemeLoader::read_int(const String &p_text, const String &p_key) {
	double v = std::trunc(p_text.to_double());
	// The negated test also catches NaN, which fails both comparisons and ends up as 0; converting
	// it to int would be undefined.
	if (!(v >= -THEME_INT_LIMIT && v <= THEME_INT_LIMIT)) {
		theme_report(String("Theme number out of range, clamped: ") + reading_file + " " + p_key);
		return v > 0 ? THEME_INT_LIMIT : (v < 0 ? -THEME_INT_LIMIT : 0);
	}
	return (int)v;
}

void ThemeLoader::open(const String &p_theme) {
	// Cache keys are file names relative to the theme directory, so entries left from another
	// theme would match the same name and return the wrong id.
	free_lists();
	section_kind = KIND_NONE;
	theme_dir = theme_path + "/" + p_theme;
	// Set before load() because read_int() names this file in its reports.
	reading_file = theme_dir + "/skin.cfg";
	if (skin()) {
		skin()->set_default();
	}
	if (config) {
		config->set_path(theme_dir + "/skin.cfg");
		config->load();
	}
	free_lists();
}

void ThemeLoader::section_begin(String p_section) {
	if (p_section == "stylebox") {
		section_kind = KIND_STYLEBOX;
	} else if (p_section == "constant_list") {
		section_kind = KIND_CONSTANT_LIST;
	} else if (p_section == "bitmap_list") {
		section_kind = KIND_BITMAP_LIST;
	} else if (p_section == "color_list") {
		section_kind = KIND_COLOR_LIST;
	} else if (p_section == "font_list") {
		section_kind = KIND_FONT_LIST;
	} else if (p_section == "stylebox_list") {
		section_kind = KIND_STYLEBOX_LIST;
	} else {
		section_kind = KIND_NONE;
	}
}

void ThemeLoader::section_end(String) {
	// Keys of the next stylebox section are then ignored until its own "name" entry, instead of
	// changing the previous box.
	current = nullptr;
}

// One number makes an opaque grey and three make an opaque RGB colour; any other count gives
// opaque black. Each component keeps its low eight bits, so "300" becomes grey 44.
Color ThemeLoader::parse_color(const String &p_text) {
	int parts = p_text.get_slice_count(",");
	if (parts == 1) {
		uint8_t n = (uint8_t)(p_text.to_int() & 0xFF);
		return Color(n, n, n, 255);
	}
	if (parts == 3) {
		return Color((uint8_t)(p_text.get_slice(",", 0).to_int() & 0xFF), (uint8_t)(p_text.get_slice(",", 1).to_int() & 0xFF),
				(uint8_t)(p_text.get_slice(",", 2).to_int() & 0xFF), 255);
	}
	return Color(0, 0, 0, 255);
}

void ThemeLoader::read_sb_margins(StyleBox *p_box, const String &p_value) {
	if (p_value.get_slice_count(",") != 4) {
		return;
	}
	for (int i = 0; i < 4; i++) {
		p_box->margins[i] = read_int(p_value.get_slice(",", i), "margins");
	}
}

// Expects four margins and then a file name, as in "3,3,4,4,panel.png". The box is changed only
// once the bitmap has loaded, so a refused name or failed load leaves its earlier bitmap and
// margins as they were.
void ThemeLoader::read_sb_bitmaps(StyleBox *p_box, const String &p_value) {
	if (p_value.get_slice_count(",") != 5 || !painter()) {
		return;
	}
	String file = p_value.get_slice(",", 4);
	if (!safe_name(file)) {
		return;
	}
	int id = painter()->load_bitmap(theme_dir + "/" + file);
	if (id < 0) {
		return;
	}
	p_box->bitmap = id;
	for (int i = 0; i < 4; i++) {
		p_box->bitmap_margins[i] = read_int(p_value.get_slice(",", i), "bitmaps");
	}
}

void ThemeLoader::read_entry(String, String p_key, String p_value) {
	Skin *s = skin();
	if (!s) {
		return;
	}
	switch (section_kind) {
		case KIND_STYLEBOX: {
			if (p_key == "name") {
				// A "name" entry starts a new box, and the keys after it apply to that box through
				// current. Boxes are added at the head of the list.
				StyleBoxList *r = memnew(StyleBoxList);
				r->name = p_value;
				r->next = styleboxes;
				styleboxes = r;
				current = r;
				return;
			}
			if (!current) {
				return;
			}
			StyleBox &box = current->box;
			if (p_key == "mode") {
				if (p_value == "flat") {
					box.mode = StyleBox::MODE_FLAT;
				} else if (p_value == "flat_bitmap") {
					box.mode = StyleBox::MODE_FLAT_BITMAP;
				} else if (p_value == "bitmap") {
					box.mode = StyleBox::MODE_BITMAP;
				} else {
					box.mode = StyleBox::MODE_NONE;
				}
			} else if (p_key == "color_upleft") {
				box.flat.border_upleft = parse_color(p_value);
			} else if (p_key == "color_downright") {
				box.flat.border_downright = parse_color(p_value);
			} else if (p_key == "color_center") {
				box.flat.center = parse_color(p_value);
			} else if (p_key == "flat_margin") {
				box.flat.margin = read_int(p_value, p_key);
			} else if (p_key == "margins") {
				read_sb_margins(&box, p_value);
			} else if (p_key == "bitmaps") {
				read_sb_bitmaps(&box, p_value);
			} else if (p_key == "draw_center") {
				box.draw_center = p_value == "true";
			}
		} break;
		case KIND_CONSTANT_LIST: {
			// The file's keys lack the prefix that skin names carry: "X" is looked up as "C_X".
			// The other list sections do the same with their own prefixes, and unknown names are
			// skipped.
			int id = s->find_constant(String("C_") + p_key);
			if (id >= 0) {
				s->set_constant(id, read_int(p_value, p_key));
			}
		} break;
		case KIND_BITMAP_LIST: {
			int id = s->find_bitmap(String("BITMAP_") + p_key);
			if (id >= 0) {
				int b = get_bitmap_cache_for(p_value);
				if (b >= 0) {
					s->set_bitmap(id, b);
				}
			}
		} break;
		case KIND_COLOR_LIST: {
			int id = s->find_color(String("COLOR_") + p_key);
			if (id >= 0) {
				s->set_color(id, parse_color(p_value));
			}
		} break;
		case KIND_FONT_LIST: {
			int id = s->find_font(String("FONT_") + p_key);
			if (id >= 0) {
				int f = get_font_cache_for(p_value);
				if (f >= 0) {
					s->set_font(id, f);
				}
			}
		} break;
		case KIND_STYLEBOX_LIST: {
			int id = s->find_stylebox(String("SB_") + p_key);
			if (id < 0) {
				return;
			}
			// Only boxes read so far can be found, so stylebox sections must precede this one.
			// With duplicate names the latest wins, as it is nearer the head.
			for (StyleBoxList *r = styleboxes; r; r = r->next) {
				if (r->name == p_value) {
					s->set_stylebox(id, r->box);
					return;
				}
			}
		} break;
		default:
			break;
	}
}

// Returns the painter's id for an image, loading it on first use, or -1. Failures are not cached,
// so a bad name is tried and reported again at each use. Skin bitmaps and font glyphs share this
// cache, so glyphs cut from one image load it once.
int ThemeLoader::get_bitmap_cache_for(const String &p_file) {
	for (CacheEntry *e = bitmap_cache; e; e = e->next) {
		if (e->file == p_file) {
			return e->id;
		}
	}
	if (!painter() || !safe_name(p_file)) {
		return -1;
	}
	int id = painter()->load_bitmap(theme_dir + "/" + p_file);
	if (id < 0) {
		return -1;
	}
	CacheEntry *e = memnew(CacheEntry);
	e->file = p_file;
	e->id = id;
	e->next = bitmap_cache;
	bitmap_cache = e;
	return id;
}

int ThemeLoader::get_font_cache_for(const String &p_file) {
	for (CacheEntry *e = font_cache; e; e = e->next) {
		if (e->file == p_file) {
			return e->id;
		}
	}
	if (!painter() || !safe_name(p_file)) {
		return -1;
	}
	// The font handlers report back through these members, so values from the previous font must
	// be cleared first.
	font_id = -1;
	font_height = -1;
	font_ascent = -1;
	FileAccess *fa = FileAccess::create();
	if (!fa) {
		return -1;
	}
	// This runs inside the load of skin.cfg, so the name used in reports is put back once the font
	// file is done.
	String previous_file = reading_file;
	reading_file = theme_dir + "/" + p_file;
	ConfigFile *font_file = memnew(ConfigFile(fa));
	font_file->set_path(theme_dir + "/" + p_file);
	font_file->read_entry_signal.connect(this, &ThemeLoader::read_font_entry);
	font_file->read_section_end_signal.connect(this, &ThemeLoader::read_font_section);
	Error err = font_file->load();
	// font_file was built on fa, so it is deleted first.
	memdelete(font_file);
	memdelete(fa);
	reading_file = previous_file;
	if (err != OK || font_id < 0) {
		return -1;
	}
	CacheEntry *e = memnew(CacheEntry);
	e->file = p_file;
	e->id = font_id;
	e->next = font_cache;
	font_cache = e;
	return font_id;
}

// Connected to the section end signal, so height and ascent have both been read whatever their
// order. The font_id test keeps a second "info" section from creating another font.
void ThemeLoader::read_font_section(String p_section) {
	if (p_section == "info" && font_id < 0 && font_height > 0 && font_ascent > 0 && painter()) {
		font_id = painter()->create_font(font_height, font_ascent);
	}
}

void ThemeLoader::read_font_entry(String p_section, String p_key, String p_value) {
	if (p_section == "info") {
		if (p_key == "height") {
			font_height = read_int(p_value, p_key);
		} else if (p_key == "ascent") {
			font_ascent = read_int(p_value, p_key);
		}
		return;
	}
	// Glyphs need an existing font, so a "characters" section placed before "info" is ignored.
	if (p_section != "characters" || font_id < 0) {
		return;
	}
	// The value is x, y, width, height, an optional top and the image file. "0,0,8,12,2,f.png" has
	// six parts and top 2; without the 2 it has five and top is 0.
	int parts = p_value.get_slice_count(",");
	if (parts != 5 && parts != 6) {
		return;
	}
	double code = std::trunc(p_key.to_double());
	// Checked before the cast below, since converting a negative, oversized or NaN double to
	// unsigned int is undefined.
	if (!(code >= 0 && code <= THEME_MAX_CODE)) {
		theme_report(String("Theme glyph code out of range: ") + reading_file + " " + p_key);
		return;
	}
	int b = get_bitmap_cache_for(p_value.get_slice(",", parts - 1));
	if (b < 0) {
		return;
	}
	int x = read_int(p_value.get_slice(",", 0), p_key);
	int y = read_int(p_value.get_slice(",", 1), p_key);
	int w = read_int(p_value.get_slice(",", 2), p_key);
	int h = read_int(p_value.get_slice(",", 3), p_key);
	int top = parts == 6 ? read_int(p_value.get_slice(",", 4), p_key) : 0;
	if (w <= 0 || h <= 0) {
		return;
	}
	Point image = painter()->get_bitmap_size(b);
	// The rectangle may touch the image's edge: x 56 with width 8 fits an image 64 wide, x 57 does
	// not.
	if (x < 0 || y < 0 || x + w > image.x || y + h > image.y) {
		theme_report(String("Theme glyph outside its image: ") + reading_file + " " + p_key);
		return;
	}
	painter()->font_add_char(font_id, (unsigned int)code, b, Rect(Point(x, y), Point(w, h)), top < 0 ? 0 : (unsigned int)top);
}

} // namespace GUI
