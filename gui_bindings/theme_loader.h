#ifndef GUI_BINDINGS_THEME_LOADER_H
#define GUI_BINDINGS_THEME_LOADER_H

#include "fileio/config_file.h"
#include "gui/base/style_box.h"
#include "gui/base/window.h"

namespace GUI {

// Loads a theme directory ("skin.cfg", images and font files) into the skin
// and painter of a window. Theme files are outside data: names leaving the
// theme directory, numbers out of range and glyphs outside their images are
// reported and refused or clamped.
class ThemeLoader : public SignalTarget {
public:
	struct StyleBoxList {
		String name;
		StyleBox box;
		StyleBoxList *next;
	};

private:
	struct CacheEntry {
		String file;
		int id;
		CacheEntry *next;
	};

	Window *window;
	ConfigFile *config;
	int section_kind;
	StyleBoxList *styleboxes;
	StyleBoxList *current;
	CacheEntry *bitmap_cache;
	CacheEntry *font_cache;
	String theme_path;
	String theme_dir;
	int font_id;
	int font_height;
	int font_ascent;
	String reading_file; // named in reports

	void free_lists();
	bool safe_name(const String &p_file);
	int read_int(const String &p_text, const String &p_key);
	Painter *painter();
	Skin *skin();

public:
	void set_theme_path(const String &p_path) { theme_path = p_path; }
	void open(const String &p_theme);
	void cleanup_previous_theme() {}

	void section_begin(String p_section);
	void section_end(String p_section);
	void read_entry(String p_section, String p_key, String p_value);
	void read_font_section(String p_section);
	void read_font_entry(String p_section, String p_key, String p_value);

	int get_bitmap_cache_for(const String &p_file);
	int get_font_cache_for(const String &p_file);
	static Color parse_color(const String &p_text);
	void read_sb_margins(StyleBox *p_box, const String &p_value);
	void read_sb_bitmaps(StyleBox *p_box, const String &p_value);

	ThemeLoader(ConfigFile *p_config, Window *p_window);
	~ThemeLoader();
};

} // namespace GUI

#endif
